#include "app/viewer/PDFViewer.h"

#include "app/services/DesktopLinks.h"
#include "base/Assert.h"
#include "pdf/cache/PageCompression.h"
#include "pdf/print/PDFPrinting.h"
#include "pdf/PDFLimits.h"
#include "pdf/PDFOutline.h"
#include "pdf/render/PDFRenderer.h"
#include "platform/PlatformTrace.h"
#include "shell/Translations.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <typeinfo>

namespace {

constexpr const char *kUnit = "UnitPDFViewer";
constexpr int kPageMargin = 5;
constexpr int kQuality = 2;

// The class name of an exception, as the page image shows it.
std::string ClassNameOf(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return name;
}

std::size_t RowBytes(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TPDFPageCache

std::vector<std::uint8_t> TPDFPageCache::CompressBitmap(const QImage &bitmap)
{
    TW_ASSERT(bitmap.format() == QImage::Format_RGB888, kUnit);
    const int w = bitmap.width(), h = bitmap.height();
    const std::size_t row = RowBytes(w);
    std::vector<std::uint8_t> rows(row * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.data() + row * static_cast<std::size_t>(h - 1 - y), bitmap.constScanLine(y),
                    static_cast<std::size_t>(w) * 3);
    return pagecache::Compress(rows);
}

QImage TPDFPageCache::DecompressBitmap(const std::vector<std::uint8_t> &data, int width, int height)
{
    const std::size_t row = RowBytes(width);
    std::vector<std::uint8_t> rows(row * static_cast<std::size_t>(height));
    const std::size_t written = pagecache::Decompress(data, rows);
    if (written != rows.size())
        throw EInternalError(kUnit, "decompressed page image has the wrong size");
    QImage bitmap(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.scanLine(y), rows.data() + row * static_cast<std::size_t>(height - 1 - y),
                    static_cast<std::size_t>(width) * 3);
    return bitmap;
}

void TPDFPageCache::Clear()
{
    m_items.clear();
    m_index.clear();
    m_compressedTotal = 0;
}

void TPDFPageCache::Compress(TPDFPagePartCacheItem &item)
{
    item.Width = item.Bitmap.width();
    item.Height = item.Bitmap.height();
    item.Compressed = CompressBitmap(item.Bitmap);
    item.Bitmap = QImage();
    m_compressedTotal += item.Compressed.size();
}

const QImage *TPDFPageCache::Find(int key)
{
    auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    if (found->second->HoldsBitmap())
        return &found->second->Bitmap;
    auto entry = found->second;
    entry->Bitmap = DecompressBitmap(entry->Compressed, entry->Width, entry->Height);
    TW_ASSERT(m_compressedTotal >= entry->Compressed.size(), kUnit);
    m_compressedTotal -= entry->Compressed.size();
    entry->Compressed.clear();
    entry->Compressed.shrink_to_fit();
    m_items.splice(m_items.begin(), m_items, entry);
    Settle();
    return &m_items.front().Bitmap;
}

const QImage &TPDFPageCache::Put(int key, QImage bitmap)
{
    TW_ASSERT(!bitmap.isNull(), kUnit);
    if (auto found = m_index.find(key); found != m_index.end()) {
        if (!found->second->HoldsBitmap())
            m_compressedTotal -= found->second->Compressed.size();
        m_items.erase(found->second);
        m_index.erase(found);
    }
    TPDFPagePartCacheItem item;
    item.Key = key;
    item.Bitmap = std::move(bitmap);
    ++m_renderCount;
    m_items.push_front(std::move(item));
    m_index[key] = m_items.begin();
    Settle();
    return m_items.front().Bitmap;
}

const QImage &TPDFPageCache::Get(int key)
{
    if (const QImage *bitmap = Find(key))
        return *bitmap;
    TW_ASSERT(static_cast<bool>(m_render), kUnit);
    return Put(key, m_render(key));
}

void TPDFPageCache::Settle()
{
    // Three recent bitmaps behind the current one stay as they are; the one after them is squeezed.
    auto next = std::next(m_items.begin());
    bool recentAreBitmaps = true;
    for (int i = 0; i < 3 && recentAreBitmaps; ++i, ++next)
        recentAreBitmaps = next != m_items.end() && next->HoldsBitmap();
    if (recentAreBitmaps && next != m_items.end() && next->HoldsBitmap())
        Compress(*next);
    Trim();
}

void TPDFPageCache::Trim()
{
    while (m_compressedTotal > m_cacheSize) {
        TW_ASSERT(!m_items.empty(), kUnit);
        TPDFPagePartCacheItem &last = m_items.back();
        if (last.HoldsBitmap())
            throw EInternalError(kUnit, "the least recently used page image is not compressed");
        m_compressedTotal -= last.Compressed.size();
        m_index.erase(last.Key);
        m_items.pop_back();
    }
}

void TPDFPageCache::SetCacheSize(std::size_t bytes)
{
    m_cacheSize = bytes;
    while (m_compressedTotal > m_cacheSize && !m_items.empty() && !m_items.back().HoldsBitmap()) {
        m_compressedTotal -= m_items.back().Compressed.size();
        m_index.erase(m_items.back().Key);
        m_items.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// TPDFViewer

// The worker's side of one document. Only the one page in the worker touches Reader and
// Renderer; Target is cleared, under Lock, by a viewer that lets go (closed, another document,
// another zoom while a page renders), after which the worker's result is thrown away.
struct TPDFRenderChannel {
    std::mutex Lock;
    TPDFViewer *Target = nullptr;
    std::atomic<bool> Abandoned{false};
    std::shared_ptr<const std::string> Bytes;
    std::unique_ptr<TPDFReader> Reader;
    std::unique_ptr<TPDFRenderer> Renderer;
};

namespace {

// The first count numbers of an array (references followed); false when one is missing or no number.
bool Numbers(TPDFReader &document, TPDFObject *object, double *out, int count)
{
    auto *array = document.ResolveAs<TPDFArray>(object);
    if (!array || array->Count() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        auto *number = document.ResolveAs<TPDFNumeric>(array->Item(i));
        if (!number)
            return false;
        out[i] = static_cast<double>(number->AsFloat());
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

// Draws why a page cannot be shown in its place, in red: the error's class and its message.
void DrawError(QPainter &painter, QImage &bitmap, const QFont &font, const std::exception &e)
{
    painter.resetTransform();
    painter.setClipping(false);
    painter.fillRect(bitmap.rect(), Qt::white);
    painter.setPen(Qt::red);
    painter.setFont(font);
    const int line = painter.fontMetrics().lineSpacing();
    const QRect text = bitmap.rect().adjusted(4, 4, -4, -4);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(ClassNameOf(e)));
    painter.drawText(text.adjusted(0, line, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromUtf8(e.what()));
}

// One page in the worker thread, with the channel's own reader and renderer. The bitmap is
// reused when it has the size (the renderer writes every pixel of the destination).
QImage RenderInWorker(TPDFRenderChannel &channel, int page, const TPDFRect &box, QSize size, double dpiX, double dpiY,
                      const QFont &font, QImage bitmap)
{
    if (bitmap.size() != size || bitmap.format() != QImage::Format_RGB888)
        bitmap = QImage(size, QImage::Format_RGB888);
    if (bitmap.isNull()) {
        // Out of memory for this page: a small white stand-in keeps the rest of the viewer going.
        bitmap = QImage(1, 1, QImage::Format_RGB888);
        bitmap.fill(Qt::white);
        return bitmap;
    }
    QPainter painter(&bitmap);
    try {
        if (!channel.Renderer) {
            channel.Reader = std::make_unique<TPDFReader>(*channel.Bytes);
            channel.Renderer = std::make_unique<TPDFRenderer>();
            channel.Renderer->SetDocument(channel.Reader.get());
            // A viewer that lets go stops the page at its next operator instead of waiting for it.
            channel.Renderer->SetCancelFlag(&channel.Abandoned);
        }
        channel.Renderer->SetPage(page);
        channel.Renderer->SetDevice(&painter, dpiX, dpiY);
        channel.Renderer->Render(box, QRect(QPoint(0, 0), size), kQuality);
    } catch (const EPDFRenderCancelled &) {
        // Nobody waits for this page any more; its bitmap is thrown away.
    } catch (const std::exception &e) {
        // A page that cannot be drawn shows why instead of stopping the viewer.
        DrawError(painter, bitmap, font, e);
    }
    if (channel.Renderer)
        channel.Renderer->SetDevice(nullptr, dpiX, dpiY);
    return bitmap;
}

// Pages still in a worker when the application object goes finish first (its destructor runs
// this before Qt's font and image support are torn down), so that no worker draws after them or
// reaches freed memory; also where no event loop ran, as in tests. Each page is bounded by the
// renderer's work budget, and the windows are closed by then.
void FinishWorkersAtQuit()
{
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine([] { TPDFViewer::WorkerPool().waitForDone(); }); });
}

} // namespace

QString TPDFViewer::Text(const char *key, const QString &argument)
{
    const QString text = QString::fromStdString(TranslateIn("TfraPDFViewer", key));
    if (argument.isNull())
        return text;
    return text.contains(QLatin1String("%1")) ? text.arg(argument) : text + u' ' + argument;
}

TPDFViewer::TPDFViewer(QWidget *parent)
    : TBaseViewer(parent), m_renderer(std::make_unique<TPDFRenderer>()), m_cache(TPDFPageCache::Renderer())
{
    SetMode(TViewerMode::vmHandDrag);
    viewport()->setMouseTracking(true);
    setAccessibleName(Text("Document"));
    FinishWorkersAtQuit();
}

TPDFViewer::~TPDFViewer() { AbandonWorker(); }

double TPDFViewer::DpiX() const
{
    const QScreen *s = screen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

double TPDFViewer::DpiY() const
{
    const QScreen *s = screen();
    return s ? s->logicalDotsPerInchY() : 96.0;
}

void TPDFViewer::LoadFromStream(std::istream &stream)
{
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    auto reader = std::make_unique<TPDFReader>(bytes);
    TPDFReader *document = reader.release();
    SetDocument(document, true);
}

void TPDFViewer::SetDocument(TPDFReader *document, bool owned)
{
    AbandonWorker();
    m_hover = m_pressed = nullptr;
    m_owned.reset(owned ? document : nullptr);
    m_document = document;
    m_bytes = document ? std::make_shared<const std::string>(document->Bytes()) : nullptr;
    m_rendered = 0;
    // The renderer drops its caches with the old document but keeps its band bitmap, which is
    // then already in memory for the next page.
    m_renderer->SetDocument(m_document);
    Layout();
    ScrollTo(0, 0);
    ApplyFit();
}

void TPDFViewer::Clear() { SetDocument(nullptr, false); }

void TPDFViewer::AbandonWorker()
{
    for (const auto &channel : m_busy) {
        std::lock_guard<std::mutex> lock(channel->Lock);
        channel->Target = nullptr;
        channel->Abandoned = true;
    }
    m_busy.clear();
    m_idle.clear();
    m_inFlight.clear();
}

void TPDFViewer::Layout()
{
    // Pages in the worker were made for the old layout: let them go, so the new one starts now.
    if (!m_inFlight.empty())
        AbandonWorker();
    ++m_generation;
    m_borders.clear();
    // The newest page bitmap becomes the next page's, when no one else holds it and the size fits:
    // a fresh page-sized bitmap costs more to bring into memory than to draw on.
    // A layout without any page drawn since the last one keeps the spare it has.
    QImage newest;
    if (!m_cache.Items().empty() && m_cache.Items().front().HoldsBitmap())
        newest = m_cache.Items().front().Bitmap;
    m_cache.Clear();
    if (!m_document)
        m_spare = QImage();
    else if (newest.isDetached())
        m_spare = std::move(newest);
    m_pages.clear();
    int top = 0, widest = 0;
    if (m_document) {
        m_renderer->SetDevice(nullptr, DpiX(), DpiY());
        const int zoom = static_cast<int>(std::lround(m_zoom));
        for (int n = 0; n < m_document->PageCount(); ++n) {
            m_renderer->SetPage(n);
            const QSize size = m_renderer->PageSize(zoom);
            // A page too large for one bitmap at this zoom is shown smaller, whole, rather than not at all.
            const double width = std::max(1, size.width()), height = std::max(1, size.height());
            const double fit = std::min({1.0, pdflimits::kBitmapSide / width, pdflimits::kBitmapSide / height,
                                         std::sqrt(pdflimits::kPagePixels / (width * height))});
            const int w = std::max(1, static_cast<int>(width * fit)), h = std::max(1, static_cast<int>(height * fit));
            TPDFPageInfo info;
            const QRect image(kPageMargin, top + kPageMargin, w, h);
            info.Rect = image.adjusted(-1, -1, 1, 1);
            info.Parts.push_back({n, m_document->PageBox(n), image});
            m_pages.push_back(std::move(info));
            top += h + 2 * kPageMargin;
            widest = std::max(widest, w);
        }
    }
    SetContentSize(m_pages.empty() ? 0 : widest + 2 * kPageMargin, top);
    InvalidateAll();
    m_lastPage = -2; // the next scroll notice reports the new layout
    Scrolled();
}

void TPDFViewer::SetZoom(double zoom)
{
    if (!(zoom > 0))
        return;
    const double factor = m_zoom > 0 ? zoom / m_zoom : 1.0;
    const QPoint scaled(static_cast<int>(std::lround(ScrollPosition().x() * factor)),
                        static_cast<int>(std::lround(ScrollPosition().y() * factor)));
    m_zoom = zoom;
    Layout();
    ScrollTo(scaled.x(), scaled.y());
}

void TPDFViewer::ZoomIn()
{
    const double *next = std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), m_zoom + 0.5);
    m_zoomMode = TPDFZoomMode::zmPercentage;
    if (next != std::end(kZoomSteps) && m_document) {
        SetZoom(*next);
        if (OnZoomChanged)
            OnZoomChanged();
    }
}

void TPDFViewer::ZoomOut()
{
    const double *below = std::lower_bound(std::begin(kZoomSteps), std::end(kZoomSteps), m_zoom - 0.5);
    m_zoomMode = TPDFZoomMode::zmPercentage;
    if (below != std::begin(kZoomSteps) && m_document) {
        SetZoom(*std::prev(below));
        if (OnZoomChanged)
            OnZoomChanged();
    }
}

void TPDFViewer::SetZoomMode(TPDFZoomMode mode)
{
    m_zoomMode = mode;
    ApplyFit();
}

void TPDFViewer::ApplyFit()
{
    if (m_zoomMode != TPDFZoomMode::zmFitPageWidth || !m_document || m_pages.empty())
        return;
    // The pages' sizes at 100 %, in exact pixels (the layout rounds each page).
    double widest = 0, height = 0;
    const double dpiX = DpiX(), dpiY = DpiY();
    for (int n = 0; n < static_cast<int>(m_pages.size()); ++n) {
        const TPDFRect box = m_document->PageBox(n);
        const bool turned = m_document->PageRotation(n) % 180 != 0;
        const double w = (turned ? box.Height() : box.Width()) * dpiX / 72.0;
        const double h = (turned ? box.Width() : box.Height()) * dpiY / 72.0;
        widest = std::max(widest, w);
        height += h;
    }
    if (!(widest > 0))
        return;
    const QSize area = contentsRect().size();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (area.width() <= 2 * kPageMargin + bar + 1)
        return; // not laid out yet: fitted when it gets its size
    // The page, its frame and the margins fill the width; one pixel spare against rounding.
    const auto fit = [&](int width) { return std::floor((width - 2 * kPageMargin - 1) * 100.0 / widest); };
    double zoom = fit(area.width());
    const double pages = static_cast<double>(m_pages.size());
    if (height * zoom / 100.0 + pages * 2 * kPageMargin > area.height())
        zoom = fit(area.width() - bar); // the vertical scroll bar takes its room
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    SetZoom(zoom);
    if (OnZoomChanged)
        OnZoomChanged();
}

void TPDFViewer::resizeEvent(QResizeEvent *event)
{
    TBaseViewer::resizeEvent(event);
    ApplyFit();
}

void TPDFViewer::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        TBaseViewer::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta > 0)
        ZoomIn();
    else if (delta < 0)
        ZoomOut();
    event->accept();
}

void TPDFViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomIn();
            event->accept();
            return;
        case Qt::Key_Minus:
            ZoomOut();
            event->accept();
            return;
        default:
            break;
        }
    }
    TBaseViewer::keyPressEvent(event);
}

void TPDFViewer::GotoPage(int page)
{
    if (page < 0 || page >= static_cast<int>(m_pages.size()))
        return;
    ScrollTo(std::nullopt, m_pages[static_cast<std::size_t>(page)].Rect.top());
}

int TPDFViewer::CurrentPage() const
{
    const int y = ScrollPosition().y();
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].Rect.bottom() + kPageMargin >= y)
            return static_cast<int>(i);
    return m_pages.empty() ? -1 : static_cast<int>(m_pages.size()) - 1;
}

int TPDFViewer::PageInView() const
{
    const QRect visible(ScrollPosition(), VisibleSize());
    int best = CurrentPage(), most = 0;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const int shown = (m_pages[i].Rect & visible).height();
        if (shown > most) {
            most = shown;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void TPDFViewer::Scrolled()
{
    // Placeholders are drawn for the view as it is; after a move they are drawn whole again.
    if (MissingPage() >= 0)
        InvalidateAll();
    const int current = PageInView();
    if (current != m_lastPage) {
        m_lastPage = current;
        if (OnViewChanged)
            OnViewChanged();
    }
}

void TPDFViewer::Print(QPrinter &printer)
{
    TPDFPrinting printing(m_document);
    printing.Print(printer, QString());
}

int TPDFViewer::MissingPage() const
{
    const QRect visible(ScrollPosition(), VisibleSize());
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const int key = m_pages[i].Parts.front().CacheKey;
        if (m_pages[i].Rect.intersects(visible) && !m_cache.Holds(key) &&
            std::find(m_inFlight.begin(), m_inFlight.end(), key) == m_inFlight.end())
            return static_cast<int>(i);
    }
    return -1;
}

bool TPDFViewer::Rendering() const { return m_document && isVisible() && (!m_inFlight.empty() || MissingPage() >= 0); }

QThreadPool &TPDFViewer::WorkerPool()
{
    // Not the global pool: Qt's raster engine hands parts of large fills on the GUI thread to that
    // one and waits for them, so long pages there would freeze the window after all. Never
    // deleted: pages still in it at the end are waited for when the application quits.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        // A page let go (closed, zoomed) still finishes in its thread, as the renderer cannot be
        // stopped; spare threads keep new pages from queueing behind such pages.
        created->setMaxThreadCount(std::max(4, 2 * QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

void TPDFViewer::RenderNext()
{
    if (!m_document || !m_bytes)
        return;
    while (static_cast<int>(m_inFlight.size()) < kPagesAtOnce) {
        const int wanted = MissingPage();
        if (wanted < 0)
            return;
        // Each page in the worker has a reader and renderer of its own; idle ones are reused.
        std::shared_ptr<TPDFRenderChannel> channel;
        if (!m_idle.empty()) {
            channel = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            channel = std::make_shared<TPDFRenderChannel>();
            channel->Target = this;
            channel->Bytes = m_bytes;
        }
        m_busy.push_back(channel);
        const TPDFPagePart &part = m_pages[static_cast<std::size_t>(wanted)].Parts.front();
        m_inFlight.push_back(part.CacheKey);
        QImage spare = std::move(m_spare);
        m_spare = QImage();
        auto job = [channel, key = part.CacheKey, generation = m_generation, box = part.PageBox,
                    size = part.Rect.size(), dpiX = DpiX(), dpiY = DpiY(), font = font(), spare = std::move(spare),
                    before = BeforeRender]() mutable {
            if (before)
                before(key);
            if (channel->Abandoned)
                return;
            QImage bitmap = RenderInWorker(*channel, key, box, size, dpiX, dpiY, font, std::move(spare));
            std::lock_guard<std::mutex> lock(channel->Lock);
            if (TPDFViewer *target = channel->Target)
                QMetaObject::invokeMethod(
                    target,
                    [target, channel, key, generation, bitmap = std::move(bitmap)]() mutable {
                        target->PageRendered(channel, key, generation, std::move(bitmap));
                    },
                    Qt::QueuedConnection);
        };
        WorkerPool().start(std::move(job));
    }
}

void TPDFViewer::PageRendered(const std::shared_ptr<TPDFRenderChannel> &channel, int key, unsigned generation,
                              QImage bitmap)
{
    auto busy = std::find(m_busy.begin(), m_busy.end(), channel);
    if (busy == m_busy.end())
        return; // abandoned after it posted its result
    m_busy.erase(busy);
    m_idle.push_back(channel);
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), key), m_inFlight.end());
    if (generation == m_generation && key >= 0 && key < static_cast<int>(m_pages.size())) {
        m_cache.Put(key, std::move(bitmap));
        ++m_rendered;
        InvalidateContent(m_pages[static_cast<std::size_t>(key)].Rect);
    }
    RenderNext();
}

void TPDFViewer::DrawPlaceholder(QPainter &painter, const QRect &rect, int page) const
{
    painter.fillRect(rect, QColor(0xD8, 0xD8, 0xD8));
    // The text sits in the middle of the part of the page in view, so that it is seen.
    const QRect shown = rect & QRect(ScrollPosition(), VisibleSize());
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setFont(font());
    painter.drawText(shown.isEmpty() ? rect : shown, Qt::AlignCenter | Qt::TextWordWrap,
                     Text("RenderingPage", QString::number(page + 1)));
}

void TPDFViewer::PaintContent(QPainter &painter, const QRect &rect)
{
    bool missing = false;
    for (std::size_t n = 0; n < m_pages.size(); ++n) {
        const TPDFPageInfo &page = m_pages[n];
        if (!page.Rect.intersects(rect))
            continue;
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(page.Rect.adjusted(0, 0, -1, -1));
        for (const TPDFPagePart &part : page.Parts) {
            if (!part.Rect.intersects(rect))
                continue;
            if (const QImage *bitmap = m_cache.Find(part.CacheKey)) {
                painter.drawImage(part.Rect.topLeft(), *bitmap);
                for (const LinkBorder &border : LinkBorders(static_cast<int>(n))) {
                    const double dots = std::max(1.0, border.Width * m_zoom / 100.0 * DpiX() / 72.0);
                    QPen pen(border.Color, dots);
                    pen.setStyle(border.Dashed ? Qt::DashLine : Qt::SolidLine);
                    painter.setPen(pen);
                    if (border.Underline && border.Outline.size() == 4)
                        painter.drawLine(border.Outline[3], border.Outline[2]);
                    else
                        painter.drawPolygon(border.Outline);
                }
            } else {
                DrawPlaceholder(painter, part.Rect, static_cast<int>(n));
                missing = true;
            }
        }
    }
    if (missing)
        RenderNext();
}

const std::vector<TPDFViewer::LinkBorder> &TPDFViewer::LinkBorders(int page)
{
    auto found = m_borders.find(page);
    if (found != m_borders.end())
        return found->second;
    std::vector<LinkBorder> &borders = m_borders[page];
    try {
        TPDFDictionary *pageDict = m_document ? m_document->Page(page) : nullptr;
        auto *annots = pageDict ? m_document->ResolveAs<TPDFArray>(pageDict->Find("Annots")) : nullptr;
        for (int i = 0; annots && i < annots->Count(); ++i) {
            auto *annot = m_document->ResolveAs<TPDFDictionary>(annots->Item(i));
            // A link with an appearance of its own is drawn by the renderer as it says.
            if (!annot || annot->NameOf("Subtype") != "Link" || annot->Find("AP"))
                continue;
            double rect[4];
            if (!Numbers(*m_document, annot->Find("Rect"), rect, 4))
                continue;
            LinkBorder border;
            // The border style dictionary, else the Border array; without either a 1-point border.
            if (auto *style = m_document->ResolveAs<TPDFDictionary>(annot->Find("BS"))) {
                auto *width = m_document->ResolveAs<TPDFNumeric>(style->Find("W"));
                border.Width = width ? static_cast<double>(width->AsFloat()) : 1.0;
                border.Dashed = style->NameOf("S") == "D";
                border.Underline = style->NameOf("S") == "U";
            } else if (auto *array = m_document->ResolveAs<TPDFArray>(annot->Find("Border"))) {
                double values[3];
                border.Width = Numbers(*m_document, array, values, 3) ? values[2] : 0.0;
                border.Dashed = m_document->ResolveAs<TPDFArray>(array->Item(3)) != nullptr;
            }
            // No colour, or an empty one, draws nothing; otherwise grey, RGB or CMYK.
            double colour[4] = {0, 0, 0, 0};
            auto *c = m_document->ResolveAs<TPDFArray>(annot->Find("C"));
            if (!(border.Width > 0) || !std::isfinite(border.Width) || !c || c->Count() == 0)
                continue;
            if (c->Count() == 1 && Numbers(*m_document, c, colour, 1))
                border.Color = QColor::fromRgbF(float(colour[0]), float(colour[0]), float(colour[0]));
            else if (c->Count() == 3 && Numbers(*m_document, c, colour, 3))
                border.Color = QColor::fromRgbF(float(colour[0]), float(colour[1]), float(colour[2]));
            else if (c->Count() == 4 && Numbers(*m_document, c, colour, 4))
                border.Color =
                    QColor::fromCmykF(float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3]));
            else
                continue;
            border.Width = std::min(border.Width, 100.0);
            const double left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
            const double bottom = std::min(rect[1], rect[3]), top = std::max(rect[1], rect[3]);
            // Inside the rectangle, as the width says: half the pen inwards on each side.
            const double inset = border.Width / 2;
            border.Outline << PageToContent(page, {left + inset, top - inset})
                           << PageToContent(page, {right - inset, top - inset})
                           << PageToContent(page, {right - inset, bottom + inset})
                           << PageToContent(page, {left + inset, bottom + inset});
            borders.push_back(std::move(border));
        }
    } catch (const EPDFError &e) {
        Diagnostic(std::string("Link borders not drawn: ") + e.what());
    }
    return borders;
}

// ---------------------------------------------------------------------------------------------
// Links

int TPDFViewer::PageAt(const QPoint &content) const
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].Rect.adjusted(1, 1, -1, -1).contains(content))
            return static_cast<int>(i);
    return -1;
}

QPointF TPDFViewer::ContentToPage(int page, const QPoint &content) const
{
    const TPDFPageInfo &info = m_pages.at(static_cast<std::size_t>(page));
    const QRect image = info.Rect.adjusted(1, 1, -1, -1);
    const TPDFRect box = info.Parts.front().PageBox;
    const double fx = image.width() > 0 ? double(content.x() - image.left()) / image.width() : 0;
    const double fy = image.height() > 0 ? double(content.y() - image.top()) / image.height() : 0;
    // The inverse of the renderer's placement of a turned page.
    switch (m_document ? m_document->PageRotation(page) : 0) {
    case 90:
        return {box.Left + fy * box.Width(), box.Bottom + fx * box.Height()};
    case 180:
        return {box.Right - fx * box.Width(), box.Bottom + fy * box.Height()};
    case 270:
        return {box.Right - fy * box.Width(), box.Top - fx * box.Height()};
    default:
        return {box.Left + fx * box.Width(), box.Top - fy * box.Height()};
    }
}

TPDFDictionary *TPDFViewer::AnnotationAt(const QPoint &content) const
{
    const int page = PageAt(content);
    if (page < 0 || !m_document)
        return nullptr;
    const QPointF point = ContentToPage(page, content);
    TPDFDictionary *pageDict = m_document->Page(page);
    if (!pageDict)
        return nullptr;
    auto *annots = m_document->ResolveAs<TPDFArray>(pageDict->Find("Annots"));
    if (!annots)
        return nullptr;
    for (int i = 0; i < annots->Count(); ++i) {
        auto *annot = m_document->ResolveAs<TPDFDictionary>(annots->Item(i));
        if (!annot)
            continue;
        auto *rect = m_document->ResolveAs<TPDFArray>(annot->Find("Rect"));
        if (!rect || rect->Count() < 4)
            continue;
        double v[4];
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            auto *n = m_document->ResolveAs<TPDFNumeric>(rect->Item(k));
            ok = ok && n;
            v[k] = n ? static_cast<double>(n->AsFloat()) : 0;
        }
        if (!ok)
            continue;
        if (point.x() >= std::min(v[0], v[2]) && point.x() <= std::max(v[0], v[2]) &&
            point.y() >= std::min(v[1], v[3]) && point.y() <= std::max(v[1], v[3]))
            return annot;
    }
    return nullptr;
}

bool TPDFViewer::RaiseAnnotation(TPDFDictionary *annotation, TPDFAnnotationKind kind)
{
    bool handled = false;
    if (OnAnnotation)
        OnAnnotation(*this, annotation, kind, handled);
    return handled;
}

void TPDFViewer::SetHover(TPDFDictionary *annotation)
{
    if (annotation == m_hover)
        return;
    bool handled = false;
    if (m_hover)
        handled = RaiseAnnotation(m_hover, TPDFAnnotationKind::akMouseLeave);
    m_hover = annotation;
    if (m_hover)
        handled = RaiseAnnotation(m_hover, TPDFAnnotationKind::akMouseEnter);
    if (!handled) {
        if (m_hover)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
    }
}

void TPDFViewer::mouseMoveEvent(QMouseEvent *event)
{
    TBaseViewer::mouseMoveEvent(event);
    if (m_interactive && m_document)
        SetHover(AnnotationAt(ViewportToContent(event->position().toPoint())));
}

void TPDFViewer::leaveEvent(QEvent *event)
{
    if (m_interactive)
        SetHover(nullptr);
    TBaseViewer::leaveEvent(event);
}

void TPDFViewer::mousePressEvent(QMouseEvent *event)
{
    if (m_interactive && m_document && event->button() == Qt::LeftButton) {
        TPDFDictionary *annotation = AnnotationAt(ViewportToContent(event->position().toPoint()));
        SetHover(annotation); // a press without a move before it still enters the annotation
        m_pressed = nullptr;
        if (annotation && !RaiseAnnotation(annotation, TPDFAnnotationKind::akMouseDown)) {
            // A press on a link is a click, not the start of a drag.
            m_pressed = annotation;
            SetMode(TViewerMode::vmUserDefined);
        }
    }
    TBaseViewer::mousePressEvent(event);
}

void TPDFViewer::mouseReleaseEvent(QMouseEvent *event)
{
    TBaseViewer::mouseReleaseEvent(event);
    if (!m_interactive || !m_document || event->button() != Qt::LeftButton)
        return;
    TPDFDictionary *annotation = AnnotationAt(ViewportToContent(event->position().toPoint()));
    TPDFDictionary *pressed = m_pressed;
    m_pressed = nullptr;
    SetMode(TViewerMode::vmHandDrag);
    if (!annotation)
        return;
    if (RaiseAnnotation(annotation, TPDFAnnotationKind::akMouseUp) || annotation != pressed)
        return;
    if (RaiseAnnotation(annotation, TPDFAnnotationKind::akMouseClick))
        return;
    FollowLink(annotation);
}

void TPDFViewer::FollowLink(TPDFDictionary *annotation)
{
    const std::string subtype = annotation->NameOf("Subtype");
    if (subtype != "Link") {
        Diagnostic("Unknown Annotation: " + subtype);
        return;
    }
    if (auto *action = m_document->ResolveAs<TPDFDictionary>(annotation->Find("A")))
        DoAction(action);
    else if (TPDFObject *dest = annotation->Find("Dest"))
        GotoDestination(dest);
}

void TPDFViewer::DoAction(TPDFDictionary *action)
{
    bool handled = false;
    if (OnAction)
        OnAction(*this, action, handled);
    if (handled)
        return;
    const std::string kind = action->NameOf("S");
    if (kind == "GoTo") {
        GotoDestination(action->Find("D"));
    } else if (kind == "URI") {
        auto *uri = m_document->ResolveAs<TPDFString>(action->Find("URI"));
        if (!uri) {
            Diagnostic("Unknown action: URI without address");
            return;
        }
        bool uriHandled = false;
        if (OnURIAction)
            OnURIAction(*this, uri->Value, uriHandled);
        if (!uriHandled)
            OpenURI(uri->Value);
    } else {
        Diagnostic("Unknown action: " + kind);
        Status(Text("ActionRefused", QString::fromStdString(kind)));
    }
}

void TPDFViewer::GotoDestination(TPDFObject *destination)
{
    std::string unknown;
    const int page = pdfoutline::DestinationPage(*m_document, destination, &unknown);
    if (!unknown.empty()) {
        Diagnostic("Unknown destination: " + unknown);
        Status(Text("DestinationUnknown", QString::fromStdString(pdfoutline::TextToUtf8(unknown))));
    }
    GotoPage(page);
}

void TPDFViewer::OpenURI(const std::string &uri)
{
    // Only web and mail addresses go to the desktop: a "file:" or other address in a document
    // could start programs or open local files.
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))) {
        Diagnostic("Link not opened (only http, https and mailto addresses are): " + uri);
        Status(Text("LinkRefused", QString::fromStdString(pdfoutline::TextToUtf8(uri))));
        return;
    }
    DesktopLinks::Open(url.toString());
}

void TPDFViewer::Status(const QString &text)
{
    if (OnStatus)
        OnStatus(text);
}

QPointF TPDFViewer::PageToContent(int page, const QPointF &point) const
{
    const TPDFPageInfo &info = m_pages.at(static_cast<std::size_t>(page));
    const QRect image = info.Rect.adjusted(1, 1, -1, -1);
    const TPDFRect box = info.Parts.front().PageBox;
    const double w = box.Width() != 0 ? box.Width() : 1, h = box.Height() != 0 ? box.Height() : 1;
    double fx = 0, fy = 0;
    // The forward form of ContentToPage.
    switch (m_document ? m_document->PageRotation(page) : 0) {
    case 90:
        fy = (point.x() - box.Left) / w;
        fx = (point.y() - box.Bottom) / h;
        break;
    case 180:
        fx = (box.Right - point.x()) / w;
        fy = (point.y() - box.Bottom) / h;
        break;
    case 270:
        fy = (box.Right - point.x()) / w;
        fx = (box.Top - point.y()) / h;
        break;
    default:
        fx = (point.x() - box.Left) / w;
        fy = (box.Top - point.y()) / h;
        break;
    }
    return {image.left() + fx * image.width(), image.top() + fy * image.height()};
}

void TPDFViewer::Diagnostic(const std::string &text)
{
    platform::trace("PDF viewer: " + text);
    if (m_diagnostics.size() >= 100)
        m_diagnostics.erase(m_diagnostics.begin());
    m_diagnostics.push_back(text);
}
