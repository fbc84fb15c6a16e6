#include "app/viewer/PDFViewer.h"

#include "app/services/DesktopLinks.h"
#include "base/Assert.h"
#include "pdf/cache/PageCompression.h"
#include "pdf/print/PDFPrinting.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderer.h"
#include "platform/PlatformTrace.h"
#include "shell/Translations.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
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

const QImage &TPDFPageCache::Get(int key)
{
    auto found = m_index.find(key);
    if (found != m_index.end() && found->second->HoldsBitmap())
        return found->second->Bitmap;

    std::list<TPDFPagePartCacheItem>::iterator entry;
    if (found != m_index.end()) {
        entry = found->second;
        entry->Bitmap = DecompressBitmap(entry->Compressed, entry->Width, entry->Height);
        TW_ASSERT(m_compressedTotal >= entry->Compressed.size(), kUnit);
        m_compressedTotal -= entry->Compressed.size();
        entry->Compressed.clear();
        entry->Compressed.shrink_to_fit();
        m_items.splice(m_items.begin(), m_items, entry);
    } else {
        TPDFPagePartCacheItem item;
        item.Key = key;
        item.Bitmap = m_render(key);
        ++m_renderCount;
        TW_ASSERT(!item.Bitmap.isNull(), kUnit);
        m_items.push_front(std::move(item));
        m_index[key] = m_items.begin();
    }
    entry = m_items.begin();

    // Three recent bitmaps behind the current one stay as they are; the one after them is squeezed.
    auto next = std::next(entry);
    bool recentAreBitmaps = true;
    for (int i = 0; i < 3 && recentAreBitmaps; ++i, ++next)
        recentAreBitmaps = next != m_items.end() && next->HoldsBitmap();
    if (recentAreBitmaps && next != m_items.end() && next->HoldsBitmap())
        Compress(*next);
    Trim();
    return entry->Bitmap;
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

TPDFViewer::TPDFViewer(QWidget *parent)
    : TBaseViewer(parent), m_renderer(std::make_unique<TPDFRenderer>()),
      m_cache([this](int key) { return RenderPart(key); })
{
    SetMode(TViewerMode::vmHandDrag);
    viewport()->setMouseTracking(true);
    setAccessibleName(QString::fromStdString(TranslateIn("TfraPDFViewer", "Document")));
}

TPDFViewer::~TPDFViewer() = default;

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
    m_hover = m_pressed = nullptr;
    m_owned.reset(owned ? document : nullptr);
    m_document = document;
    // The renderer drops its caches with the old document but keeps its band bitmap, which is
    // then already in memory for the next page.
    m_renderer->SetDocument(m_document);
    Layout();
    ScrollTo(0, 0);
}

void TPDFViewer::Clear() { SetDocument(nullptr, false); }

void TPDFViewer::Layout()
{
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

void TPDFViewer::Print(QPrinter &printer)
{
    TPDFPrinting printing(m_document);
    printing.Print(printer, QString());
}

QImage TPDFViewer::RenderPart(int key)
{
    TW_ASSERT(key >= 0 && key < static_cast<int>(m_pages.size()), kUnit);
    const TPDFPagePart &part = m_pages[static_cast<std::size_t>(key)].Parts.front();
    // The renderer writes every pixel of the destination, so the bitmap needs no white first.
    QImage bitmap = std::move(m_spare);
    m_spare = QImage();
    if (bitmap.size() != part.Rect.size() || bitmap.format() != QImage::Format_RGB888)
        bitmap = QImage(part.Rect.size(), QImage::Format_RGB888);
    QPainter painter(&bitmap);
    try {
        m_renderer->SetPage(key);
        m_renderer->SetDevice(&painter, DpiX(), DpiY());
        m_renderer->Render(part.PageBox, QRect(QPoint(0, 0), part.Rect.size()), kQuality);
    } catch (const std::exception &e) {
        // A page that cannot be drawn shows why instead of stopping the viewer.
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillRect(bitmap.rect(), Qt::white);
        painter.setPen(Qt::red);
        painter.setFont(font());
        const int line = painter.fontMetrics().lineSpacing();
        const QRect text = bitmap.rect().adjusted(4, 4, -4, -4);
        painter.drawText(text.adjusted(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(ClassNameOf(e)));
        painter.drawText(text.adjusted(0, line, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromUtf8(e.what()));
    }
    m_renderer->SetDevice(nullptr, DpiX(), DpiY());
    return bitmap;
}

void TPDFViewer::PaintContent(QPainter &painter, const QRect &rect)
{
    for (const TPDFPageInfo &page : m_pages) {
        if (!page.Rect.intersects(rect))
            continue;
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(page.Rect.adjusted(0, 0, -1, -1));
        for (const TPDFPagePart &part : page.Parts)
            if (part.Rect.intersects(rect))
                painter.drawImage(part.Rect.topLeft(), m_cache.Get(part.CacheKey));
    }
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
    }
}

void TPDFViewer::GotoDestination(TPDFObject *destination)
{
    // A named destination leads through the catalog's "Dests"; nesting is bounded so that a
    // damaged file cannot loop.
    for (int depth = 0; depth < 8 && destination; ++depth) {
        TPDFObject *target = m_document->Resolve(destination);
        if (auto *name = dynamic_cast<TPDFName *>(target); name || dynamic_cast<TPDFString *>(target)) {
            const std::string key = name ? name->Value : static_cast<TPDFString *>(target)->Value;
            auto *root = m_document->ResolveAs<TPDFDictionary>(m_document->Trailer().Find("Root"));
            auto *dests = root ? m_document->ResolveAs<TPDFDictionary>(root->Find("Dests")) : nullptr;
            destination = dests ? dests->Find(key) : nullptr;
            if (!destination)
                Diagnostic("Unknown destination: " + key);
            continue;
        }
        if (auto *dict = dynamic_cast<TPDFDictionary *>(target)) {
            destination = dict->Find("D");
            continue;
        }
        auto *array = dynamic_cast<TPDFArray *>(target);
        if (!array || array->Count() == 0)
            return;
        TPDFObject *first = array->Item(0);
        int page = -1;
        if (auto *ref = dynamic_cast<TPDFReference *>(first))
            page = m_document->PageOfObject(ref->Number);
        else if (auto *number = dynamic_cast<TPDFInteger *>(first))
            page = number->Value;
        else if (auto *object = m_document->Resolve(first)) {
            int32_t n = 0, g = 0;
            if (m_document->NumberOf(object, n, g))
                page = m_document->PageOfObject(n);
        }
        GotoPage(page);
        return;
    }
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
        return;
    }
    DesktopLinks::Open(url.toString());
}

void TPDFViewer::Diagnostic(const std::string &text)
{
    platform::trace("PDF viewer: " + text);
    if (m_diagnostics.size() >= 100)
        m_diagnostics.erase(m_diagnostics.begin());
    m_diagnostics.push_back(text);
}
