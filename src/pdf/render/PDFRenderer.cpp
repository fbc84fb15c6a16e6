#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

TPDFRenderer::TPDFRenderer() = default;
TPDFRenderer::~TPDFRenderer() = default;

void TPDFRenderer::SetDocument(TPDFReader *document)
{
    // Always dropped: a new document may sit at the address of a freed one.
    m_fonts.clear();
    m_images.clear();
    m_forms.clear();
    m_shadings.clear();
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
    m_state->ctm = m_state->patternBase = pageToDevice;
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
    m_tilingCells.clear();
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
        m_state->ctm = m_state->patternBase = m_pageToDevice;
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
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw EPDFRenderCancelled();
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
