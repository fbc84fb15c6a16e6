#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace {

constexpr int kMaxFormDepth = 12;
constexpr int kMaxType3Depth = 4;

// A clip region in device space; rectangles are kept as such because intersecting them is cheap
// and exact.
struct Clip {
    QPainterPath path;
    bool isRect = false;
    QRectF rect;
};

bool isRectPath(const QPainterPath &path, QRectF &rect)
{
    if (path.elementCount() < 4 || path.elementCount() > 5)
        return false;
    QPolygonF poly;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (i > 0 && e.type != QPainterPath::LineToElement)
            return false;
        poly << QPointF(e.x, e.y);
    }
    if (poly.size() == 5 && poly.front() != poly.back())
        return false;
    for (int i = 0; i < 4; ++i) {
        const QPointF a = poly[i], b = poly[(i + 1) % 4];
        if (std::fabs(a.x() - b.x()) > 1e-6 && std::fabs(a.y() - b.y()) > 1e-6)
            return false;
    }
    rect = poly.boundingRect();
    return true;
}

// An operand of the wrong kind or out of range; the operator that took it reports the failure.
class EPDFOperandError : public EPDFRenderError {
public:
    EPDFOperandError() : EPDFRenderError("invalid") {}
};

std::string formatMissing(const char *category, const std::string &name, int page)
{
    char text[512];
    std::snprintf(text, sizeof text, "PDF Renderer: %s resource not found: %s on page %d", category, name.c_str(),
                  page + 1);
    return text;
}

// The page's work budget is spent: drawing stops where it is, the page keeps what it drew.
class EPDFWorkBudget : public EPDFRenderError {
public:
    using EPDFRenderError::EPDFRenderError;
};

} // namespace

struct TPDFRenderer::PageClip {
    std::shared_ptr<const Clip> clip;
};

struct TPDFRenderer::GraphicState {
    QTransform ctm;
    double lineWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miter = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    std::shared_ptr<TPDFColorSpace> strokeSpace, fillSpace;
    QColor stroke = Qt::black, fill = Qt::black;
    bool strokePattern = false, fillPattern = false;
    double strokeAlpha = 1, fillAlpha = 1;
    double charSpacing = 0, wordSpacing = 0, hScale = 1, leading = 0, fontSize = 0, rise = 0;
    int renderMode = 0;
    std::shared_ptr<TPDFResFont> font;
    std::shared_ptr<const Clip> clip;
    bool savedInText = false;
};

TPDFRenderer::TPDFRenderer() = default;
TPDFRenderer::~TPDFRenderer() = default;

void TPDFRenderer::SetDocument(TPDFReader *document)
{
    // Always dropped: a new document may sit at the address of a freed one.
    m_fonts.clear();
    m_images.clear();
    m_forms.clear();
    m_inlineImages.clear();
    m_doc = document;
}

void TPDFRenderer::SetPage(int page) { m_page = page; }

void TPDFRenderer::SetDevice(QPainter *painter, double dpiX, double dpiY)
{
    m_device = painter;
    m_dpiX = dpiX > 0 ? dpiX : 96;
    m_dpiY = dpiY > 0 ? dpiY : 96;
}

QSize TPDFRenderer::PageSize(double zoomPercent) const
{
    if (!m_doc)
        throw EPDFRenderError("no document to draw");
    const TPDFRect box = m_doc->PageBox(m_page);
    const int zoom = pdflimits::ClampToInt(std::round(zoomPercent), 0, 100000);
    const int rotation = m_doc->PageRotation(m_page);
    const bool turned = rotation == 90 || rotation == 270;
    const double w = turned ? box.Height() : box.Width();
    const double h = turned ? box.Width() : box.Height();
    // A page box may be any size; the pixel size saturates instead of overflowing an int.
    constexpr int kLargest = std::numeric_limits<int>::max() / 4;
    return QSize(pdflimits::ClampToInt(std::round(m_dpiX * w * zoom / 100.0 / 72.0), 0, kLargest),
                 pdflimits::ClampToInt(std::round(m_dpiY * h * zoom / 100.0 / 72.0), 0, kLargest));
}

namespace {

// User space of the page box to device pixels of a rectangle, turned clockwise by rotation.
QTransform pageTransform(const TPDFRect &box, const QRectF &dest, int rotation)
{
    const double bw = box.Width() > 0 ? box.Width() : 1, bh = box.Height() > 0 ? box.Height() : 1;
    const double x0 = box.Left, y0 = box.Bottom, x1 = box.Right, y1 = box.Top;
    const double W = dest.width(), H = dest.height();
    QTransform t;
    switch (rotation) {
    case 90: // device x grows with user y, device y with user x
        t = QTransform(0, H / bw, W / bh, 0, -y0 * W / bh, -x0 * H / bw);
        break;
    case 180:
        t = QTransform(-W / bw, 0, 0, H / bh, x1 * W / bw, -y0 * H / bh);
        break;
    case 270:
        t = QTransform(0, -H / bw, -W / bh, 0, y1 * W / bh, x1 * H / bw);
        break;
    default:
        t = QTransform(W / bw, 0, 0, -H / bh, -x0 * W / bw, y1 * H / bh);
        break;
    }
    return t * QTransform::fromTranslate(dest.left(), dest.top());
}

// Rows of supersampled drawing per band: the band bitmap (a few megabytes) stays in the cache
// and is touched once per page instead of faulting in a bitmap of four times the page.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// Averages blocks of factor x factor pixels of `big` (rows 0 .. rows * factor) into `rows` rows of
// `out` from row `top`. Two 8-bit channels are summed at a time in 16-bit lanes; blocks that are
// all white (most of a page) are written without arithmetic.
void reduce(const QImage &big, int factor, int rows, QImage &out, int top)
{
    const int width = out.width();
    constexpr std::uint32_t kLanes = 0x00FF00FFu;
    for (int y = 0; y < rows; ++y) {
        auto *dst = reinterpret_cast<std::uint32_t *>(out.scanLine(top + y));
        if (factor == 2) {
            const auto *r0 = reinterpret_cast<const std::uint32_t *>(big.constScanLine(2 * y));
            const auto *r1 = reinterpret_cast<const std::uint32_t *>(big.constScanLine(2 * y + 1));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
                if ((a & b & c & d) == 0xFFFFFFFFu) {
                    dst[x] = 0xFFFFFFFFu;
                    continue;
                }
                const std::uint32_t rb = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
                const std::uint32_t ga =
                    ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) + 0x00020002u;
                dst[x] = ((rb >> 2) & kLanes) | (((ga >> 2) & kLanes) << 8) | 0xFF000000u;
            }
            continue;
        }
        const unsigned area = static_cast<unsigned>(factor * factor);
        for (int x = 0; x < width; ++x) {
            std::uint32_t rb = 0, ga = 0, all = 0xFFFFFFFFu; // lanes hold up to 16 x 255
            for (int dy = 0; dy < factor; ++dy) {
                const auto *row =
                    reinterpret_cast<const std::uint32_t *>(big.constScanLine(y * factor + dy)) + x * factor;
                for (int dx = 0; dx < factor; ++dx) {
                    all &= row[dx];
                    rb += row[dx] & kLanes;
                    ga += (row[dx] >> 8) & kLanes;
                }
            }
            if (all == 0xFFFFFFFFu) {
                dst[x] = 0xFFFFFFFFu;
                continue;
            }
            auto avg = [area](std::uint32_t sum) { return ((sum & 0xFFFFu) + area / 2) / area; };
            dst[x] = qRgb(static_cast<int>(avg(rb >> 16)), static_cast<int>(avg(ga)), static_cast<int>(avg(rb)));
        }
    }
}

// A bitmap for drawing a page or a band of it, refused before it is allocated when larger than
// the limits, and reported when memory runs out.
QImage pageBitmap(double width, double height)
{
    char text[160];
    if (!(width >= 1 && height >= 1 && width <= pdflimits::kBitmapSide && height <= pdflimits::kBitmapSide &&
          width * height <= pdflimits::kPagePixels)) {
        std::snprintf(text, sizeof text, "The page is too large to draw at this size (%.0f x %.0f pixels)", width,
                      height);
        throw EPDFRenderError(text);
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull()) {
        std::snprintf(text, sizeof text, "Not enough memory to draw the page (%.0f x %.0f pixels)", width, height);
        throw EPDFRenderError(text);
    }
    return image;
}

} // namespace

void TPDFRenderer::RenderBands(const TPDFRect &pageBox, QSize size, int quality, int rotation, QImage &out, int outTop)
{
    if (size.width() < 1 || size.height() < 1 || out.isNull())
        throw EPDFRenderError("The page has no area to draw into");
    // Supersampling is lowered (down to none) where the enlarged band would pass the side limit.
    const int q = std::clamp(pdflimits::kBitmapSide / std::max(size.width(), size.height()), 1, quality);
    const QSize bigSize(size.width() * q, size.height() * q);
    const std::size_t bigRowBytes = static_cast<std::size_t>(bigSize.width()) * 4;
    int bandRows =
        std::clamp(static_cast<int>(kBandBytes / bigRowBytes / static_cast<std::size_t>(q)), 1, size.height());
    // The band bitmap is kept between renders; drawing it band by band replays the page's content
    // for each band, which costs far less than filling and faulting in the whole supersampled page.
    const QSize bandSize(bigSize.width(), bandRows * q);
    if (m_bitmap.size() != bandSize) {
        m_bitmap = QImage();
        m_bitmap = pageBitmap(bandSize.width(), bandSize.height());
    }
    const QTransform toBig = pageTransform(pageBox, QRectF(0, 0, bigSize.width(), bigSize.height()), rotation);
    m_minimumLine = q;
    struct CullReset {
        QRectF &cull;
        ~CullReset() { cull = QRectF(); }
    } reset{m_cull};
    QImage tallBand; // for pages that cost much to replay
    QImage *band = &m_bitmap;
    for (int top = 0; top < size.height();) {
        const int rows = std::min(bandRows, size.height() - top);
        band->fill(Qt::white);
        m_cull = QRectF(0, 0, band->width(), rows * q);
        {
            QPainter painter(band);
            DrawPage(painter, toBig * QTransform::fromTranslate(0, -static_cast<double>(top) * q));
        }
        reduce(*band, q, rows, out, outTop + top);
        top += rows;
        // A page whose one pass spent a good part of its work budget is not replayed band after
        // band (forms drawing forms multiply): the rest is drawn in as few bands as the page
        // bitmap limit allows.
        const bool heavy = m_work.operators > pdflimits::kPageOperators / 64 ||
                           m_work.images > pdflimits::kPageImages / 64 || m_work.forms > pdflimits::kPageForms / 64 ||
                           m_work.points > pdflimits::kPagePathPoints / 64;
        if (band == &m_bitmap && heavy && top < size.height()) {
            const double fit = std::min(pdflimits::kPagePixels / bigSize.width(), double(pdflimits::kBitmapSide)) / q;
            const int tallRows = std::min(size.height() - top, static_cast<int>(std::min(fit, 1e9)));
            if (tallRows > bandRows) {
                tallBand = pageBitmap(bigSize.width(), static_cast<double>(tallRows) * q);
                band = &tallBand;
                bandRows = tallRows;
            }
        }
    }
}

void TPDFRenderer::Render(const TPDFRect &pageBox, const QRect &destination, int quality, int extraRotation)
{
    if (!m_doc || !m_device)
        throw EPDFRenderError("no document or device to draw on");
    const int rotation = (m_doc->PageRotation(m_page) + ((extraRotation % 360) + 360) % 360) % 360;
    if (destination.width() <= 0 || destination.height() <= 0)
        return;
    if (quality >= 2) {
        QImage reduced = pageBitmap(destination.width(), destination.height()); // every pixel written by the bands
        RenderBands(pageBox, destination.size(), std::min(quality, 4), rotation, reduced, 0);
        m_device->drawImage(destination.topLeft(), reduced);
        return;
    }
    m_device->save();
    m_minimumLine = 1;
    try {
        m_device->fillRect(destination, Qt::white);
        DrawPage(*m_device, pageTransform(pageBox, QRectF(destination), rotation));
    } catch (...) {
        m_device->restore();
        throw;
    }
    m_device->restore();
}

QImage TPDFRenderer::RenderPage(int page, double dpi, int quality)
{
    SetPage(page);
    const TPDFRect box = m_doc->PageBox(page);
    const int rotation = m_doc->PageRotation(page);
    const bool turned = rotation == 90 || rotation == 270;
    const double w = std::max(1.0, std::round((turned ? box.Height() : box.Width()) * dpi / 72.0));
    const double h = std::max(1.0, std::round((turned ? box.Width() : box.Height()) * dpi / 72.0));
    QImage image = pageBitmap(w, h);
    m_dpiX = m_dpiY = dpi;
    if (quality >= 2) {
        // The bands are averaged straight into the result, which needs no white fill first.
        RenderBands(box, image.size(), std::min(quality, 4), rotation, image, 0);
        return image;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    QPainter *previous = m_device;
    SetDevice(&painter, dpi, dpi);
    try {
        Render(box, image.rect(), quality);
    } catch (...) {
        m_device = previous;
        throw;
    }
    m_device = previous;
    return image;
}

void TPDFRenderer::Diagnostic(const std::string &text)
{
    if (m_diagnostics.size() < 200 &&
        std::find(m_diagnostics.begin(), m_diagnostics.end(), text) == m_diagnostics.end())
        m_diagnostics.push_back(text);
}

// ---------------------------------------------------------------------------------------------
// Page

void TPDFRenderer::DrawPage(QPainter &painter, const QTransform &pageToDevice)
{
    m_painter = &painter;
    m_pageToDevice = pageToDevice;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_operands.clear();
    m_stack.clear();
    m_stackBase = 0;
    m_state = std::make_unique<GraphicState>();
    m_state->ctm = pageToDevice;
    m_state->strokeSpace = m_state->fillSpace = std::make_shared<TPDFDeviceGrayColorSpace>();
    auto clip = std::make_shared<Clip>();
    const TPDFRect box = m_doc->PageBox(m_page);
    clip->path.addPolygon(pageToDevice.map(QPolygonF(QRectF(box.Left, box.Bottom, box.Width(), box.Height()))));
    clip->path.closeSubpath();
    clip->isRect = isRectPath(clip->path, clip->rect);
    m_state->clip = clip;
    m_pageClip = std::make_unique<PageClip>();
    m_pageClip->clip = clip;
    m_clipApplied = false;
    m_appliedClip.reset();
    m_path = QPainterPath();
    m_hasCurrentPoint = false;
    m_inText = false;
    m_pendingClip = 0;
    m_compatibility = 0;
    m_formsInProgress.clear();
    m_work = Work();
    m_skipOperator = false;

    TPDFDictionary *page = m_doc->Page(m_page);
    TPDFObject *contents = m_doc->Resolve(page->Find("Contents"));
    std::string content;
    // A content stream that cannot be decoded is left out; the others still draw.
    auto append = [&](TPDFDictionary &stream) {
        try {
            content += m_doc->StreamData(stream);
            content += '\n';
        } catch (const EPDFError &e) {
            Skipped(std::string("a content stream that cannot be read (") + e.what() + ")");
        }
    };
    if (auto *stream = dynamic_cast<TPDFDictionary *>(contents)) {
        append(*stream);
    } else if (auto *array = dynamic_cast<TPDFArray *>(contents)) {
        for (int i = 0; i < array->Count(); ++i)
            if (auto *part = m_doc->ResolveAs<TPDFDictionary>(array->Item(i));
                part && part->GetStreamState() != pssNone)
                append(*part);
    }
    // Inline images are cached by position in this content; a new render of another page drops them.
    m_inlineImages.erase(std::remove_if(m_inlineImages.begin(), m_inlineImages.end(),
                                        [&](const TPDFInlineImageCacheItem &item) { return item.Content != page; }),
                         m_inlineImages.end());
    try {
        RunContent(content, m_doc->PageResources(m_page), 0);
        DrawAnnotations(0);
    } catch (const EPDFWorkBudget &e) {
        Diagnostic(e.what());
    } catch (...) {
        m_painter = nullptr;
        throw;
    }
    m_painter = nullptr;
}

void TPDFRenderer::DrawAnnotations(int depth)
{
    TPDFDictionary *page = m_doc->Page(m_page);
    auto *annots = m_doc->ResolveAs<TPDFArray>(page->Find("Annots"));
    if (!annots)
        return;
    for (int i = 0; i < annots->Count() && i < 10000; ++i) {
        auto *annot = m_doc->ResolveAs<TPDFDictionary>(annots->Item(i));
        if (!annot)
            continue;
        const int flags = [&] {
            auto *n = m_doc->ResolveAs<TPDFNumeric>(annot->Find("F"));
            // Flags are a 32-bit field; a number outside it sets none rather than converting unchecked.
            const long double v = n ? n->AsFloat() : 0;
            return v >= 0 && v <= 0xFFFFFFFFu ? static_cast<int>(static_cast<std::uint32_t>(v)) : 0;
        }();
        if (flags & 2) // hidden
            continue;
        auto *ap = m_doc->ResolveAs<TPDFDictionary>(annot->Find("AP"));
        if (!ap)
            continue;
        TPDFObject *normal = m_doc->Resolve(ap->Find("N"));
        auto *stream = dynamic_cast<TPDFDictionary *>(normal);
        if (stream && stream->GetStreamState() == pssNone) {
            // Appearance states: the one named by "AS".
            auto *state = m_doc->ResolveAs<TPDFName>(annot->Find("AS"));
            stream = state ? m_doc->ResolveAs<TPDFDictionary>(stream->Find(state->Value)) : nullptr;
        }
        if (!stream || stream->GetStreamState() == pssNone)
            continue;
        auto *rectArray = m_doc->ResolveAs<TPDFArray>(annot->Find("Rect"));
        double r[4];
        bool valid = rectArray && rectArray->Count() >= 4;
        for (int k = 0; valid && k < 4; ++k) {
            auto *n = m_doc->ResolveAs<TPDFNumeric>(rectArray->Item(k));
            valid = n && std::isfinite(static_cast<double>(n->AsFloat()));
            r[k] = valid ? static_cast<double>(n->AsFloat()) : 0;
        }
        if (!valid) {
            Skipped("an annotation with an invalid Rect");
            continue;
        }
        std::shared_ptr<TPDFResForm> form;
        try {
            form = std::make_shared<TPDFResForm>(*m_doc, stream);
        } catch (const EPDFWorkBudget &) {
            throw;
        } catch (const EPDFError &e) {
            Skipped(std::string("an annotation's appearance (") + e.what() + ")");
            continue;
        }
        const QRectF rect = QRectF(QPointF(r[0], r[1]), QPointF(r[2], r[3])).normalized();
        const QRectF box = form->Matrix.mapRect(
            QRectF(QPointF(form->BBox.Left, form->BBox.Bottom), QPointF(form->BBox.Right, form->BBox.Top)));
        if (box.width() <= 0 || box.height() <= 0)
            continue;
        // The transformed box is mapped onto the annotation rectangle.
        const QTransform fit = QTransform::fromTranslate(-box.left(), -box.top()) *
                               QTransform::fromScale(rect.width() / box.width(), rect.height() / box.height()) *
                               QTransform::fromTranslate(rect.left(), rect.top());
        // Each appearance starts from the page's initial state (its clip included).
        m_state = std::make_unique<GraphicState>();
        m_state->ctm = m_pageToDevice;
        m_state->strokeSpace = m_state->fillSpace = std::make_shared<TPDFDeviceGrayColorSpace>();
        m_state->clip = m_pageClip->clip;
        try {
            DrawForm(*form, fit, depth + 1);
        } catch (const EPDFWorkBudget &) {
            throw;
        } catch (const EPDFError &e) {
            Skipped(std::string("an annotation's appearance (") + e.what() + ")");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Interpreter

void TPDFRenderer::RunContent(const std::string &content, TPDFDictionary *resources, int depth)
{
    if (depth > kMaxFormDepth)
        throw EPDFRenderError("forms nested more than 12 deep");
    TPDFDictionary *savedResources = m_resources;
    const std::size_t savedBase = m_stackBase;
    const std::size_t stackAtStart = m_stack.size();
    m_resources = resources;
    m_stackBase = m_stack.size();
    // The caller's operands (the name of a form being drawn, the string of a Type3 glyph) stay
    // alive and untouched while this content runs.
    auto callerOperands = std::move(m_operands);
    m_operands.clear();
    auto restore = [&] {
        // A content stream that leaves states saved gets them popped, as viewers do.
        while (m_stack.size() > stackAtStart)
            PopState();
        m_stackBase = savedBase;
        m_resources = savedResources;
        m_operands = std::move(callerOperands);
    };
    try {
        TPDFLexer lexer(content);
        TPDFObjectParser parser(lexer, false);
        for (;;) {
            TPDFToken t = lexer.Next();
            if (t.Kind == TPDFTokenKind::End)
                break;
            if ((t.Kind == TPDFTokenKind::Keyword && t.Text != "true" && t.Text != "false" && t.Text != "null") ||
                t.Kind == TPDFTokenKind::ProcOpen || t.Kind == TPDFTokenKind::ProcClose) {
                const std::string op =
                    t.Kind == TPDFTokenKind::Keyword ? t.Text : (t.Kind == TPDFTokenKind::ProcOpen ? "{" : "}");
                Spend(m_work.operators, pdflimits::kPageOperators, 1, "operators");
                // One bad operator spoils only itself: it is skipped with a note and the rest draws.
                try {
                    if (!m_skipOperator)
                        Execute(op, lexer, content);
                } catch (const EPDFWorkBudget &) {
                    throw;
                } catch (const EPDFSyntaxError &e) {
                    Skipped(std::string("Error parsing PDF content: ") + e.what());
                } catch (const EPDFError &e) {
                    Skipped(e.what());
                }
                m_skipOperator = false;
                m_operands.clear();
                continue;
            }
            if (m_operands.size() >= static_cast<std::size_t>(kMaxOperands)) {
                Skipped("more than 10 operands for one operator");
                m_operands.clear();
                m_skipOperator = true;
            }
            m_operands.push_back(parser.ParseFrom(std::move(t), 0));
        }
        if (!m_operands.empty())
            Skipped("operands without an operator at the end of the content");
    } catch (const EPDFSyntaxError &e) {
        // The rest of the content cannot be read; what came before it stays drawn.
        Skipped(std::string("Error parsing PDF content: ") + e.what());
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TPDFRenderer::Skipped(const std::string &what)
{
    char page[32];
    std::snprintf(page, sizeof page, "Page %d: skipped: ", m_page + 1);
    Diagnostic(page + what);
}

void TPDFRenderer::Spend(long &used, long limit, long amount, const char *what)
{
    used += amount;
    if (used > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "Page %d: drawing stopped: the page needs more than %ld %s", m_page + 1, limit,
                      what);
        throw EPDFWorkBudget(text);
    }
}

void TPDFRenderer::Fail(const std::string &op)
{
    throw EPDFRenderError("Error parsing PDF content: invalid parameters for command: " + op);
}

void TPDFRenderer::Need(const std::string &op, std::size_t count)
{
    if (m_operands.size() != count)
        Fail(op);
}

double TPDFRenderer::Num(int index)
{
    auto *n = dynamic_cast<TPDFNumeric *>(m_operands.at(static_cast<std::size_t>(index)).get());
    if (!n)
        throw EPDFOperandError();
    const double v = static_cast<double>(n->AsFloat());
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        throw EPDFOperandError();
    return v;
}

TPDFDictionary *TPDFRenderer::ResourceDictionary(const char *category, const std::string &name)
{
    TPDFDictionary *resources = m_resources;
    if (resources)
        if (auto *group = m_doc->ResolveAs<TPDFDictionary>(resources->Find(category)))
            if (auto *d = m_doc->ResolveAs<TPDFDictionary>(group->Find(name)))
                return d;
    throw EPDFRenderError(formatMissing(category, name, m_page));
}

void TPDFRenderer::Execute(const std::string &op, TPDFLexer &lexer, const std::string &content)
{
    using Group = void (TPDFRenderer::*)(const std::string &);
    static const std::unordered_map<std::string, Group> groups = [] {
        std::unordered_map<std::string, Group> g;
        for (const char *o :
             {"m", "l", "c", "v", "y", "h", "re", "S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n", "W", "W*"})
            g[o] = &TPDFRenderer::PathOperator;
        for (const char *o : {"q", "Q", "cm", "w", "J", "j", "M", "d", "ri", "i", "gs"})
            g[o] = &TPDFRenderer::StateOperator;
        for (const char *o : {"CS", "cs", "SC", "sc", "SCN", "scn", "G", "g", "RG", "rg", "K", "k"})
            g[o] = &TPDFRenderer::ColorOperator;
        for (const char *o :
             {"BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts", "Td", "TD", "Tm", "T*", "Tj", "TJ", "'", "\""})
            g[o] = &TPDFRenderer::TextOperator;
        return g;
    }();
    auto it = groups.find(op);
    if (it != groups.end()) {
        try {
            (this->*(it->second))(op);
        } catch (const EPDFOperandError &) {
            Fail(op);
        } catch (const std::out_of_range &) {
            Fail(op);
        }
        return;
    }
    if (op == "Do") {
        auto *name = m_operands.size() == 1 ? dynamic_cast<TPDFName *>(m_operands[0].get()) : nullptr;
        if (!name)
            Fail(op);
        DoXObject(name->Value);
    } else if (op == "BI") {
        if (!m_operands.empty())
            Fail(op);
        InlineImage(lexer, content);
    } else if (op == "BDC" || op == "BMC" || op == "EMC" || op == "MP" || op == "DP") {
        // marked content does not change what is drawn
    } else if (op == "BX") {
        ++m_compatibility;
    } else if (op == "EX") {
        m_compatibility = std::max(0, m_compatibility - 1);
    } else if (op == "d0" || op == "d1") {
        // glyph metrics of Type3 procedures: the widths come from the font
    } else if (op == "sh") {
        Diagnostic("Shadings are not drawn");
    } else if (m_compatibility == 0) {
        throw EPDFRenderError("Error parsing PDF content: Unknown command: " + op);
    }
}

// ---------------------------------------------------------------------------------------------
// Paths and clipping

void TPDFRenderer::PathOperator(const std::string &op)
{
    Spend(m_work.points, pdflimits::kPagePathPoints,
          op == "c" || op == "v" || op == "y" ? 3
          : op == "re"                        ? 5
                                              : 1,
          "path points");
    auto needStart = [&](const char *which) {
        if (!m_hasCurrentPoint)
            throw EPDFRenderError(std::string("path segment (") + which + ") without a current point");
    };
    if (op == "m") {
        Need(op, 2);
        m_currentPoint = m_subpathStart = QPointF(Num(0), Num(1));
        m_path.moveTo(m_currentPoint);
        m_hasCurrentPoint = true;
    } else if (op == "l") {
        Need(op, 2);
        needStart("l");
        m_currentPoint = QPointF(Num(0), Num(1));
        m_path.lineTo(m_currentPoint);
    } else if (op == "c") {
        Need(op, 6);
        needStart("c");
        m_path.cubicTo(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
        m_currentPoint = QPointF(Num(4), Num(5));
    } else if (op == "v") {
        Need(op, 4);
        needStart("v");
        m_path.cubicTo(m_currentPoint, QPointF(Num(0), Num(1)), QPointF(Num(2), Num(3)));
        m_currentPoint = QPointF(Num(2), Num(3));
    } else if (op == "y") {
        Need(op, 4);
        needStart("y");
        m_path.cubicTo(QPointF(Num(0), Num(1)), QPointF(Num(2), Num(3)), QPointF(Num(2), Num(3)));
        m_currentPoint = QPointF(Num(2), Num(3));
    } else if (op == "h") {
        Need(op, 0);
        needStart("h");
        m_path.closeSubpath();
        m_currentPoint = m_subpathStart;
    } else if (op == "re") {
        Need(op, 4);
        const double x = Num(0), y = Num(1), w = Num(2), h = Num(3);
        m_path.moveTo(x, y);
        m_path.lineTo(x + w, y);
        m_path.lineTo(x + w, y + h);
        m_path.lineTo(x, y + h);
        m_path.closeSubpath();
        m_currentPoint = m_subpathStart = QPointF(x, y);
        m_hasCurrentPoint = true;
    } else if (op == "W" || op == "W*") {
        Need(op, 0);
        m_pendingClip = op == "W" ? 1 : 2;
    } else {
        Need(op, 0);
        const bool evenOdd = op.size() == 2 && op[1] == '*';
        const char c = op[0];
        if (c == 'S')
            PaintPath(false, true, false, false);
        else if (c == 's')
            PaintPath(false, true, false, true);
        else if (c == 'f' || c == 'F')
            PaintPath(true, false, evenOdd, false);
        else if (c == 'B')
            PaintPath(true, true, evenOdd, false);
        else if (c == 'b')
            PaintPath(true, true, evenOdd, true);
        else
            PaintPath(false, false, false, false); // n
    }
}

void TPDFRenderer::ApplyClip()
{
    const std::shared_ptr<const Clip> &clip = m_state->clip;
    if (m_clipApplied && m_appliedClip == clip)
        return;
    m_painter->setTransform(QTransform());
    if (clip->isRect)
        m_painter->setClipRect(clip->rect);
    else
        m_painter->setClipPath(clip->path);
    m_appliedClip = clip;
    m_clipApplied = true;
}

void TPDFRenderer::PaintPath(bool fill, bool stroke, bool evenOdd, bool close)
{
    if (close)
        m_path.closeSubpath();
    GraphicState &s = *m_state;
    if ((fill || stroke) && !m_path.isEmpty()) {
        ApplyClip();
        m_painter->setTransform(s.ctm);
        if (fill && !s.fillPattern) {
            QPainterPath path = m_path;
            path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            QColor color = s.fill;
            color.setAlphaF(s.fillAlpha);
            m_painter->fillPath(path, color);
        } else if (fill) {
            Diagnostic("Pattern fills are not drawn");
        }
        if (stroke && !s.strokePattern) {
            QColor color = s.stroke;
            color.setAlphaF(s.strokeAlpha);
            QPen pen(color);
            // Lines thinner than one output pixel (width 0 included) are drawn one output pixel
            // wide, as viewers do; with supersampling that is `quality` pixels of the bitmap.
            const double scale = std::sqrt(std::fabs(s.ctm.determinant()));
            const double width =
                s.lineWidth * scale < m_minimumLine ? m_minimumLine / std::max(scale, 1e-9) : s.lineWidth;
            pen.setWidthF(width);
            pen.setCapStyle(s.cap);
            pen.setJoinStyle(s.join);
            pen.setMiterLimit(std::max(1.0, s.miter / 2));
            bool dashed = false;
            for (double d : s.dash)
                dashed |= d > 0;
            if (dashed) {
                QList<qreal> pattern;
                const double unit = width;
                for (double d : s.dash)
                    pattern << std::max(d / unit, 0.001);
                if (pattern.size() % 2)
                    pattern << pattern;
                pen.setDashPattern(pattern);
                pen.setDashOffset(s.dashPhase / unit);
            }
            m_painter->strokePath(m_path, pen);
        } else if (stroke) {
            Diagnostic("Pattern strokes are not drawn");
        }
    }
    if (m_pendingClip) {
        QPainterPath user = m_path;
        user.setFillRule(m_pendingClip == 2 ? Qt::OddEvenFill : Qt::WindingFill);
        QPainterPath device = s.ctm.map(user);
        auto clip = std::make_shared<Clip>();
        QRectF rect;
        if (isRectPath(device, rect) && s.clip->isRect) {
            clip->rect = rect.intersected(s.clip->rect);
            clip->path.addRect(clip->rect);
            clip->isRect = true;
        } else {
            clip->path = s.clip->path.intersected(device);
        }
        s.clip = clip;
        m_pendingClip = 0;
    }
    m_path = QPainterPath();
    m_hasCurrentPoint = false;
}

// ---------------------------------------------------------------------------------------------
// Graphics state

void TPDFRenderer::PushState()
{
    auto copy = std::make_unique<GraphicState>(*m_state);
    copy->savedInText = m_inText;
    m_stack.push_back(std::move(copy));
}

void TPDFRenderer::PopState()
{
    // The current state object keeps its identity (callers may hold a reference to it).
    *m_state = *m_stack.back();
    m_stack.pop_back();
}

void TPDFRenderer::StateOperator(const std::string &op)
{
    GraphicState &s = *m_state;
    if (op == "q") {
        Need(op, 0);
        if (m_stack.size() - m_stackBase >= static_cast<std::size_t>(kMaxSavedStates))
            throw EPDFRenderError("graphics state saved (q) more than 29 levels deep");
        PushState();
    } else if (op == "Q") {
        Need(op, 0);
        if (m_stack.size() <= m_stackBase)
            throw EPDFRenderError("graphics state restored (Q) that was not saved");
        if (m_inText && !m_stack.back()->savedInText)
            throw EPDFRenderError("graphics state restored (Q) inside a text object begun after it was saved");
        PopState();
    } else if (op == "cm") {
        Need(op, 6);
        s.ctm = QTransform(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)) * s.ctm;
    } else if (op == "w") {
        Need(op, 1);
        s.lineWidth = std::fabs(Num(0));
    } else if (op == "J") {
        Need(op, 1);
        const int v = pdflimits::ClampToInt(Num(0), -1, 3);
        s.cap = v == 1 ? Qt::RoundCap : v == 2 ? Qt::SquareCap : Qt::FlatCap;
    } else if (op == "j") {
        Need(op, 1);
        const int v = pdflimits::ClampToInt(Num(0), -1, 3);
        s.join = v == 1 ? Qt::RoundJoin : v == 2 ? Qt::BevelJoin : Qt::MiterJoin;
    } else if (op == "M") {
        Need(op, 1);
        s.miter = Num(0);
    } else if (op == "d") {
        Need(op, 2);
        auto *array = dynamic_cast<TPDFArray *>(m_operands[0].get());
        if (!array)
            Fail(op);
        s.dash.clear();
        for (int i = 0; i < array->Count() && i < 64; ++i) {
            auto *n = dynamic_cast<TPDFNumeric *>(array->Item(i));
            if (!n)
                Fail(op);
            s.dash.push_back(std::fabs(static_cast<double>(n->AsFloat())));
        }
        s.dashPhase = Num(1);
    } else if (op == "ri") {
        Need(op, 1);
    } else if (op == "i") {
        Need(op, 1);
        Num(0);
    } else if (op == "gs") {
        Need(op, 1);
        auto *name = dynamic_cast<TPDFName *>(m_operands[0].get());
        if (!name)
            Fail(op);
        SetExtGState(name->Value);
    }
}

void TPDFRenderer::SetExtGState(const std::string &name)
{
    TPDFDictionary *gs = ResourceDictionary("ExtGState", name);
    GraphicState &s = *m_state;
    auto num = [&](const char *key, double &target) {
        if (auto *n = m_doc->ResolveAs<TPDFNumeric>(gs->Find(key)))
            target = static_cast<double>(n->AsFloat());
    };
    num("LW", s.lineWidth);
    num("ML", s.miter);
    double v = -1;
    num("LC", v);
    if (v >= 0)
        s.cap = v == 1 ? Qt::RoundCap : v == 2 ? Qt::SquareCap : Qt::FlatCap;
    v = -1;
    num("LJ", v);
    if (v >= 0)
        s.join = v == 1 ? Qt::RoundJoin : v == 2 ? Qt::BevelJoin : Qt::MiterJoin;
    num("CA", s.strokeAlpha);
    num("ca", s.fillAlpha);
    s.strokeAlpha = std::clamp(s.strokeAlpha, 0.0, 1.0);
    s.fillAlpha = std::clamp(s.fillAlpha, 0.0, 1.0);
    if (auto *font = m_doc->ResolveAs<TPDFArray>(gs->Find("Font")); font && font->Count() >= 2) {
        if (auto *dict = m_doc->ResolveAs<TPDFDictionary>(font->Item(0))) {
            auto &cached = m_fonts[dict];
            if (!cached)
                cached = PDFMakeFont(*m_doc, dict, "");
            for (const auto &d : cached->Diagnostics)
                Diagnostic(d);
            s.font = cached;
        }
        if (auto *size = m_doc->ResolveAs<TPDFNumeric>(font->Item(1)))
            s.fontSize = static_cast<double>(size->AsFloat());
    }
    if (auto *d = m_doc->ResolveAs<TPDFArray>(gs->Find("D")); d && d->Count() >= 2) {
        s.dash.clear();
        if (auto *array = m_doc->ResolveAs<TPDFArray>(d->Item(0)))
            for (int i = 0; i < array->Count() && i < 64; ++i)
                if (auto *n = m_doc->ResolveAs<TPDFNumeric>(array->Item(i)))
                    s.dash.push_back(std::fabs(static_cast<double>(n->AsFloat())));
        if (auto *phase = m_doc->ResolveAs<TPDFNumeric>(d->Item(1)))
            s.dashPhase = static_cast<double>(phase->AsFloat());
    }
}

// ---------------------------------------------------------------------------------------------
// Colour

void TPDFRenderer::ColorOperator(const std::string &op)
{
    GraphicState &s = *m_state;
    const bool stroke = std::isupper(static_cast<unsigned char>(op[0])) != 0;
    std::shared_ptr<TPDFColorSpace> &space = stroke ? s.strokeSpace : s.fillSpace;
    QColor &color = stroke ? s.stroke : s.fill;
    bool &pattern = stroke ? s.strokePattern : s.fillPattern;
    auto setFrom = [&](const std::vector<double> &comps) {
        std::vector<double> c = comps;
        c.resize(std::max<std::size_t>(c.size(), static_cast<std::size_t>(std::max(space->Components(), 1))), 0.0);
        color = QColor::fromRgb(space->ToRGB(c.data()));
        pattern = false;
    };
    auto numbers = [&] {
        std::vector<double> v;
        for (std::size_t i = 0; i < m_operands.size(); ++i)
            v.push_back(Num(static_cast<int>(i)));
        return v;
    };
    const std::string lower = op == "CS"    ? "cs"
                              : op == "SC"  ? "sc"
                              : op == "SCN" ? "scn"
                              : op == "G"   ? "g"
                              : op == "RG"  ? "rg"
                              : op == "K"   ? "k"
                                            : op;
    if (lower == "cs") {
        Need(op, 1);
        auto *name = dynamic_cast<TPDFName *>(m_operands[0].get());
        if (!name)
            Fail(op);
        auto made = PDFMakeColorSpace(*m_doc, name, m_resources);
        if (!made)
            throw EPDFRenderError(formatMissing("ColorSpace", name->Value, m_page));
        space = made;
        if (space->IsPattern()) {
            pattern = true;
        } else {
            setFrom(space->InitialColor());
        }
    } else if (lower == "sc" || lower == "scn") {
        if (space->IsPattern() || (!m_operands.empty() && dynamic_cast<TPDFName *>(m_operands.back().get()))) {
            pattern = true;
            return;
        }
        if (m_operands.empty())
            Fail(op);
        setFrom(numbers());
    } else if (lower == "g") {
        Need(op, 1);
        space = std::make_shared<TPDFDeviceGrayColorSpace>();
        setFrom(numbers());
    } else if (lower == "rg") {
        Need(op, 3);
        space = std::make_shared<TPDFDeviceRGBColorSpace>();
        setFrom(numbers());
    } else if (lower == "k") {
        Need(op, 4);
        space = std::make_shared<TPDFDeviceCMYKColorSpace>();
        setFrom(numbers());
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void TPDFRenderer::TextOperator(const std::string &op)
{
    GraphicState &s = *m_state;
    if (op == "BT") {
        Need(op, 0);
        m_inText = true;
        m_textMatrix = m_lineMatrix = QTransform();
        m_textClip = QPainterPath();
    } else if (op == "ET") {
        Need(op, 0);
        m_inText = false;
        if (!m_textClip.isEmpty()) {
            auto clip = std::make_shared<Clip>();
            clip->path = s.clip->path.intersected(m_textClip);
            s.clip = clip;
            m_textClip = QPainterPath();
        }
    } else if (op == "Tc") {
        Need(op, 1);
        s.charSpacing = Num(0);
    } else if (op == "Tw") {
        Need(op, 1);
        s.wordSpacing = Num(0);
    } else if (op == "Tz") {
        Need(op, 1);
        s.hScale = Num(0) / 100.0;
    } else if (op == "TL") {
        Need(op, 1);
        s.leading = Num(0);
    } else if (op == "Tr") {
        Need(op, 1);
        s.renderMode = pdflimits::ClampToInt(Num(0), 0, 7);
    } else if (op == "Ts") {
        Need(op, 1);
        s.rise = Num(0);
    } else if (op == "Tf") {
        Need(op, 2);
        auto *name = dynamic_cast<TPDFName *>(m_operands[0].get());
        if (!name)
            Fail(op);
        s.fontSize = Num(1);
        // A font that cannot be had leaves none selected: its text is not drawn in the previous one.
        s.font = nullptr;
        TPDFDictionary *dict = ResourceDictionary("Font", name->Value);
        auto &cached = m_fonts[dict];
        if (!cached)
            cached = PDFMakeFont(*m_doc, dict, name->Value);
        for (const auto &d : cached->Diagnostics)
            Diagnostic(d);
        s.font = cached;
    } else if (op == "Td" || op == "TD") {
        Need(op, 2);
        if (op == "TD")
            s.leading = -Num(1);
        m_lineMatrix = QTransform::fromTranslate(Num(0), Num(1)) * m_lineMatrix;
        m_textMatrix = m_lineMatrix;
    } else if (op == "Tm") {
        Need(op, 6);
        m_textMatrix = m_lineMatrix = QTransform(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
    } else if (op == "T*") {
        Need(op, 0);
        m_lineMatrix = QTransform::fromTranslate(0, -s.leading) * m_lineMatrix;
        m_textMatrix = m_lineMatrix;
    } else if (op == "Tj" || op == "'" || op == "\"") {
        const std::size_t count = op == "\"" ? 3 : 1;
        Need(op, count);
        auto *text = dynamic_cast<TPDFString *>(m_operands[count - 1].get());
        if (!text)
            Fail(op);
        if (op == "\"") {
            s.wordSpacing = Num(0);
            s.charSpacing = Num(1);
        }
        if (op != "Tj") {
            m_lineMatrix = QTransform::fromTranslate(0, -s.leading) * m_lineMatrix;
            m_textMatrix = m_lineMatrix;
        }
        ShowText(text->Value);
    } else if (op == "TJ") {
        Need(op, 1);
        auto *array = dynamic_cast<TPDFArray *>(m_operands[0].get());
        if (!array)
            Fail(op);
        for (int i = 0; i < array->Count(); ++i) {
            TPDFObject *item = array->Item(i);
            if (auto *text = dynamic_cast<TPDFString *>(item))
                ShowText(text->Value);
            else if (auto *n = dynamic_cast<TPDFNumeric *>(item))
                m_textMatrix =
                    QTransform::fromTranslate(-static_cast<double>(n->AsFloat()) / 1000.0 * s.fontSize * s.hScale, 0) *
                    m_textMatrix;
        }
    }
}

void TPDFRenderer::ShowText(const std::string &bytes)
{
    GraphicState &s = *m_state;
    if (!s.font) {
        Diagnostic("Text shown without a font");
        return;
    }
    TPDFResFont &font = *s.font;
    const bool fill = s.renderMode == 0 || s.renderMode == 2 || s.renderMode == 4 || s.renderMode == 6;
    const bool stroke = s.renderMode == 1 || s.renderMode == 2 || s.renderMode == 5 || s.renderMode == 6;
    const bool clip = s.renderMode >= 4;
    QPainterPath glyphs;
    glyphs.setFillRule(Qt::WindingFill);
    auto *type3 = font.IsType3() ? static_cast<TPDFResFontType3 *>(&font) : nullptr;
    for (const TPDFCharCode &c : font.Codes(bytes)) {
        const QTransform textToUser = QTransform(s.fontSize * s.hScale, 0, 0, s.fontSize, 0, s.rise) * m_textMatrix;
        if (type3) {
            if (s.renderMode != 3 && s.renderMode != 7)
                DrawType3Glyph(*type3, c.Code, type3->FontMatrix() * textToUser * s.ctm);
        } else if (const QPainterPath *outline = font.Outline(c.Code)) {
            Spend(m_work.points, pdflimits::kPagePathPoints, outline->elementCount(), "path points");
            glyphs.addPath((QTransform::fromScale(font.GlyphCondensation(), 1) * textToUser * s.ctm).map(*outline));
        }
        const double w0 = font.Width(c.Code) / 1000.0;
        const double spacing = s.charSpacing + (c.Bytes == 1 && c.Code == 32 ? s.wordSpacing : 0);
        const double tx = w0 * s.fontSize + spacing;
        m_textMatrix = QTransform::fromTranslate(tx * s.hScale, 0) * m_textMatrix;
    }
    if (glyphs.isEmpty())
        return;
    ApplyClip();
    m_painter->setTransform(QTransform());
    if (fill && !s.fillPattern) {
        QColor color = s.fill;
        color.setAlphaF(s.fillAlpha);
        m_painter->fillPath(glyphs, color);
    }
    if (stroke && !s.strokePattern) {
        QColor color = s.stroke;
        color.setAlphaF(s.strokeAlpha);
        QPen pen(color);
        pen.setWidthF(std::max(0.0, s.lineWidth * std::sqrt(std::fabs(s.ctm.determinant()))));
        m_painter->strokePath(glyphs, pen);
    }
    if ((fill && s.fillPattern) || (stroke && s.strokePattern))
        Diagnostic("Pattern-filled text is not drawn");
    if (clip)
        m_textClip.addPath(glyphs);
}

void TPDFRenderer::DrawType3Glyph(TPDFResFontType3 &font, unsigned code, const QTransform &glyphToDevice)
{
    TPDFDictionary *proc = font.CharProc(code);
    if (!proc || proc->GetStreamState() == pssNone)
        return;
    if (m_type3Depth >= kMaxType3Depth)
        throw EPDFRenderError("Type3 glyphs nested more than 4 deep");
    Spend(m_work.forms, pdflimits::kPageForms, 1, "forms drawn");
    auto &form = m_forms[proc];
    if (!form)
        form = std::make_shared<TPDFResForm>(*m_doc, proc);
    const std::string &content = form->Content;
    PushState();
    m_state->ctm = glyphToDevice;
    const bool inText = m_inText;
    const QTransform tm = m_textMatrix, lm = m_lineMatrix;
    const QPainterPath path = m_path;
    m_inText = false;
    ++m_type3Depth;
    try {
        RunContent(content, font.Resources() ? font.Resources() : m_resources, m_type3Depth + 1);
    } catch (...) {
        --m_type3Depth;
        m_inText = inText;
        PopState();
        throw;
    }
    --m_type3Depth;
    m_inText = inText;
    m_textMatrix = tm;
    m_lineMatrix = lm;
    m_path = path;
    PopState();
}

// ---------------------------------------------------------------------------------------------
// XObjects and images

void TPDFRenderer::DoXObject(const std::string &name)
{
    TPDFDictionary *xobject = ResourceDictionary("XObject", name);
    TPDFObject *subtype = m_doc->Resolve(xobject->Find("Subtype"));
    const std::string kind = dynamic_cast<TPDFName *>(subtype) ? static_cast<TPDFName *>(subtype)->Value : "";
    if (kind == "Image") {
        auto &cached = m_images[xobject];
        if (!cached)
            cached = std::make_shared<TPDFResImage>(*m_doc, xobject, m_resources);
        for (const auto &d : cached->Diagnostics)
            Diagnostic(d);
        DrawImage(*cached);
    } else if (kind == "Form") {
        if (m_formsInProgress.count(xobject))
            throw EPDFRenderError("form draws itself: " + name);
        auto &cached = m_forms[xobject];
        if (!cached)
            cached = std::make_shared<TPDFResForm>(*m_doc, xobject);
        m_formsInProgress.insert(xobject);
        try {
            DrawForm(*cached, QTransform(), static_cast<int>(m_formsInProgress.size()));
        } catch (...) {
            m_formsInProgress.erase(xobject);
            throw;
        }
        m_formsInProgress.erase(xobject);
    } else {
        Diagnostic("XObject of unknown type not drawn: " + kind);
    }
}

void TPDFRenderer::DrawImage(TPDFResImage &image)
{
    if (image.Image.isNull())
        return;
    Spend(m_work.images, pdflimits::kPageImages, 1, "images");
    GraphicState &s = *m_state;
    const int w = image.Image.width(), h = image.Image.height();
    // An image wholly outside the band being drawn is not reduced or coloured for nothing.
    if (!m_cull.isNull() && !s.ctm.mapRect(QRectF(0, 0, 1, 1)).intersects(m_cull))
        return;
    ApplyClip();
    const QTransform unit = QTransform(1.0 / w, 0, 0, -1.0 / h, 0, 1) * s.ctm;
    m_painter->setTransform(unit);
    // Smoothing only where the image is reduced: enlarged pixels stay sharp, as in other viewers
    // (which also leave "Interpolate" aside when enlarging).
    const QRectF onDevice = s.ctm.mapRect(QRectF(0, 0, 1, 1));
    const bool smooth = onDevice.width() < w || onDevice.height() < h;
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Reduced a lot, an image is first averaged down to about its device size: sampling alone
    // (even bilinear) would alias fine patterns.
    const QImage *source = &image.Image;
    QImage reduced;
    const bool axisAligned = std::fabs(s.ctm.m12()) < 1e-9 && std::fabs(s.ctm.m21()) < 1e-9;
    if (!image.IsMask && axisAligned && onDevice.width() * 1.5 < w && onDevice.height() * 1.5 < h) {
        // Both are below the image's own size here (checked above), so they fit an int.
        const int rw = pdflimits::ClampToInt(std::ceil(onDevice.width()), 1, w);
        const int rh = pdflimits::ClampToInt(std::ceil(onDevice.height()), 1, h);
        reduced = image.Image.scaled(rw, rh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_painter->setTransform(QTransform(1.0 / rw, 0, 0, -1.0 / rh, 0, 1) * s.ctm);
        source = &reduced;
    }
    if (image.IsMask) {
        if (s.fillPattern) {
            Diagnostic("Pattern fills are not drawn");
            return;
        }
        QColor color = s.fill;
        QImage colored(w, h, QImage::Format_ARGB32_Premultiplied);
        const QRgb premultiplied = qPremultiply(qRgba(color.red(), color.green(), color.blue(), 255));
        for (int y = 0; y < h; ++y) {
            const uchar *mask = image.Image.constScanLine(y);
            auto *row = reinterpret_cast<QRgb *>(colored.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = mask[x] ? premultiplied : 0;
        }
        m_painter->setOpacity(s.fillAlpha);
        m_painter->drawImage(QPointF(0, 0), colored);
    } else {
        m_painter->setOpacity(s.fillAlpha);
        m_painter->drawImage(QPointF(0, 0), *source);
    }
    m_painter->setOpacity(1);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void TPDFRenderer::DrawForm(TPDFResForm &form, const QTransform &extra, int depth)
{
    if (depth > kMaxFormDepth)
        throw EPDFRenderError("forms nested more than 12 deep");
    // Forms drawing each other a few times on each level multiply: the total is what counts.
    Spend(m_work.forms, pdflimits::kPageForms, 1, "forms drawn");
    PushState();
    GraphicState &s = *m_state;
    s.ctm = form.Matrix * extra * s.ctm;
    // The form's bounding box clips what it draws.
    if (form.BBox.Width() > 0 && form.BBox.Height() > 0) {
        QPainterPath box;
        box.addRect(QRectF(form.BBox.Left, form.BBox.Bottom, form.BBox.Width(), form.BBox.Height()));
        const QPainterPath device = s.ctm.map(box);
        auto clip = std::make_shared<Clip>();
        QRectF rect;
        if (isRectPath(device, rect) && s.clip->isRect) {
            clip->rect = rect.intersected(s.clip->rect);
            clip->path.addRect(clip->rect);
            clip->isRect = true;
        } else {
            clip->path = s.clip->path.intersected(device);
        }
        s.clip = clip;
    }
    const bool inText = m_inText;
    m_inText = false;
    const QPainterPath path = m_path;
    const bool hadPoint = m_hasCurrentPoint;
    m_path = QPainterPath();
    try {
        RunContent(form.Content, form.Resources ? form.Resources : m_resources, depth);
    } catch (...) {
        m_inText = inText;
        PopState();
        throw;
    }
    m_inText = inText;
    m_path = path;
    m_hasCurrentPoint = hadPoint;
    PopState();
}

void TPDFRenderer::InlineImage(TPDFLexer &lexer, const std::string &content)
{
    const std::size_t start = lexer.Position();
    auto dict = std::make_unique<TPDFDictionary>();
    TPDFObjectParser parser(lexer, false);
    for (int guard = 0;; ++guard) {
        TPDFToken t = lexer.Next();
        if (t.Kind == TPDFTokenKind::Keyword && t.Text == "ID")
            break;
        if (t.Kind != TPDFTokenKind::Name || guard > 64)
            throw EPDFRenderError("Error parsing PDF content: invalid parameters for command: BI");
        TPDFToken v = lexer.Next();
        dict->Add(t.Text, parser.ParseFrom(std::move(v), 0));
    }
    // One white-space byte follows "ID"; the data runs to "EI" standing alone.
    std::size_t dataStart = lexer.Position() + 1;
    const std::string_view data(content);
    std::size_t end = dataStart;
    for (;;) {
        end = data.find("EI", end);
        if (end == std::string::npos)
            throw EPDFRenderError("Error parsing PDF content: inline image without EI");
        const bool before = end > 0 && PDFIsWhite(static_cast<unsigned char>(data[end - 1]));
        const bool after = end + 2 >= data.size() || PDFIsWhite(static_cast<unsigned char>(data[end + 2])) ||
                           PDFIsDelimiter(static_cast<unsigned char>(data[end + 2]));
        if (before && after)
            break;
        end += 2;
    }
    lexer.Seek(end + 2);
    std::shared_ptr<TPDFResImage> image;
    TPDFDictionary *page = m_doc->Page(m_page);
    // Keyed by page, position and content size (forms and the page have different sizes).
    const std::size_t key = start ^ (static_cast<std::size_t>(content.size()) << 32);
    for (const auto &item : m_inlineImages)
        if (item.Position == key && item.Content == page)
            image = item.Image;
    if (!image) {
        std::string raw(data.substr(dataStart, end > dataStart ? end - 1 - dataStart : 0));
        dict->SetStreamData(raw, pssEncoded);
        std::string imageFilter;
        const std::string decoded = m_doc->StreamData(*dict, true, &imageFilter);
        image = std::make_shared<TPDFResImage>(*m_doc, dict.get(), m_resources, &decoded);
        image->Dictionary = nullptr;
        if (m_inlineImages.size() < 4096)
            m_inlineImages.push_back({page, key, image});
    }
    DrawImage(*image);
}
