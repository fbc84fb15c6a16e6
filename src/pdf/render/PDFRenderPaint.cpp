// Patterns (tiling and shading), the `sh` operator, blend modes, soft masks and transparency
// groups. What QPainter cannot mix on its own is drawn into a layer of the device's size first.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"
#include "pdf/render/PDFResourceValues.h"
#include "pdf/render/PDFShading.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <cmath>

using pdfrender::NonSeparable;

namespace {

// The largest side of a pattern cell drawn at device resolution; finer cells are drawn smaller
// and enlarged.
constexpr int kMaxCellSide = 2048;

// Shadings, pattern cells and layers cost by their pixels: each is counted against the page's
// image budget as one image per 64K pixels, so that a page of many of them stops with a note.
long pixelWork(double pixels) { return 1 + static_cast<long>(std::min(pixels, 1e12) / 65536); }

// Luminosity of an RGB colour with weights 0.3, 0.59 and 0.11. The weights sum to 1, so the
// formula works on any scale, and SetSoftMask also applies it to 0..255 channel values.
double lum(double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; }

// Pulls channels that fall outside 0..1 back toward the colour's grey while keeping its
// luminosity: first the minimum is raised to 0, then the maximum is lowered to 1. The 1e-12 guards
// skip the division for a colour that is already grey. Example: (1.2, 0.5, 0.5) has lum 0.71, and
// scaling by 0.29/0.49 gives about (1.0, 0.59, 0.59).
void clipColor(double &r, double &g, double &b)
{
    const double l = lum(r, g, b), n = std::min({r, g, b}), x = std::max({r, g, b});
    if (n < 0 && l - n > 1e-12) {
        r = l + (r - l) * l / (l - n);
        g = l + (g - l) * l / (l - n);
        b = l + (b - l) * l / (l - n);
    }
    if (x > 1 && x - l > 1e-12) {
        r = l + (r - l) * (1 - l) / (x - l);
        g = l + (g - l) * (1 - l) / (x - l);
        b = l + (b - l) * (1 - l) / (x - l);
    }
}

// Shifts all channels by the same amount, which reaches luminosity l exactly because the weights
// sum to 1, and then clips the result back into range.
void setLum(double &r, double &g, double &b, double l)
{
    const double d = l - lum(r, g, b);
    r += d;
    g += d;
    b += d;
    clipColor(r, g, b);
}

// Saturation here is the spread between the largest and the smallest channel.
double sat(double r, double g, double b) { return std::max({r, g, b}) - std::min({r, g, b}); }

// Gives the colour saturation s while keeping the order of its channels. Sorting pointers lets the
// minimum become 0, the maximum become s, and the middle channel keep its relative place. Example:
// (0.2, 0.6, 0.4) with s 0.5 gives (0, 0.5, 0.25). A grey input becomes black.
void setSat(double &r, double &g, double &b, double s)
{
    double *c[3] = {&r, &g, &b};
    std::sort(c, c + 3, [](const double *x, const double *y) { return *x < *y; });
    if (*c[2] > *c[0]) {
        *c[1] = (*c[1] - *c[0]) * s / (*c[2] - *c[0]);
        *c[2] = s;
    } else {
        *c[1] = *c[2] = 0;
    }
    *c[0] = 0;
}

// The blend function of a non-separable mode for backdrop b and source s (0..1 each).
void blendNonSeparable(NonSeparable mode, const double b[3], double s[3])
{
    double r = s[0], g = s[1], bl = s[2];
    // Hue takes hue from the source and saturation and luminosity from the backdrop. Saturation
    // takes the source's saturation with the backdrop's hue and luminosity. Color takes the
    // source's hue and saturation with the backdrop's luminosity. Luminosity takes the backdrop
    // with the source's luminosity. The result is written back into s.
    switch (mode) {
    case NonSeparable::Hue:
        setSat(r, g, bl, sat(b[0], b[1], b[2]));
        setLum(r, g, bl, lum(b[0], b[1], b[2]));
        break;
    case NonSeparable::Saturation:
        r = b[0], g = b[1], bl = b[2];
        setSat(r, g, bl, sat(s[0], s[1], s[2]));
        setLum(r, g, bl, lum(b[0], b[1], b[2]));
        break;
    case NonSeparable::Color:
        setLum(r, g, bl, lum(b[0], b[1], b[2]));
        break;
    // Any other value, None included, is treated as Luminosity; CompositeLayer calls this only
    // when the mode is not None.
    default: // Luminosity
        r = b[0], g = b[1], bl = b[2];
        setLum(r, g, bl, lum(s[0], s[1], s[2]));
        break;
    }
    s[0] = r;
    s[1] = g;
    s[2] = bl;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shadings and patterns

std::shared_ptr<TPDFShading> TPDFRenderer::Shading(TPDFDictionary *dict)
{
    // One TPDFShading is built per dictionary pointer and kept for later uses. operator[] inserts
    // an empty pointer on the first lookup, and it is filled here.
    auto &cached = m_shadings[dict];
    if (!cached)
        cached = std::make_shared<TPDFShading>(*m_doc, dict, m_resources);
    return cached;
}

namespace {

// The device pixels worth painting for an area: inside the clip, the band and the device.
QRect paintArea(const QRectF &area, const QRectF &clip, const QRectF &cull, const QPaintDevice *device)
{
    // A null cull rectangle means there is no band limit. The result is rounded outward to whole
    // pixels, and an empty overlap gives a null QRect, which callers treat as nothing to paint.
    QRectF r = area.intersected(clip);
    if (!cull.isNull())
        r = r.intersected(cull);
    r = r.intersected(QRectF(0, 0, device->width(), device->height()));
    return r.isEmpty() ? QRect() : r.toAlignedRect();
}

} // namespace

void TPDFRenderer::ShadingOperator(const std::string &name)
{
    // sh fills the whole current clip, so the clip's bounds serve as both the area and the clip.
    TPDFDictionary *dict = ResourceDictionary("Shading", name);
    const std::shared_ptr<TPDFShading> shading = Shading(dict);
    GraphicState &s = *m_state;
    const QRect area = paintArea(s.clip->path.boundingRect(), s.clip->path.boundingRect(), m_cull, m_painter->device());
    if (area.isEmpty())
        return;
    // The area is charged before painting. Example: a 1000x1000 area counts 1 + 1000000/65536 = 16
    // images.
    Spend(m_work.images, pdflimits::kPageImages, pixelWork(double(area.width()) * area.height()), "images");
    // The shading is rendered through the CTM into device pixels covering that area, then drawn
    // with an identity painter transform at the area's corner.
    const QImage image = shading->Paint(s.ctm, area, false);
    Painting([&] {
        ApplyClip();
        m_painter->setTransform(QTransform());
        m_painter->setOpacity(s.fillAlpha);
        m_painter->drawImage(area.topLeft(), image);
        m_painter->setOpacity(1);
    });
}

// Fills a device-space area with the current fill or stroke pattern. A shading pattern (type 2) is
// rendered for the area and clipped to deviceArea. A tiling pattern (type 1) becomes a repeating
// brush, and any other type is an error. The pattern's Matrix is placed on patternBase, not on the
// current CTM.
void TPDFRenderer::PaintPattern(const QPainterPath &deviceArea, bool stroke)
{
    GraphicState &s = *m_state;
    TPDFDictionary *pattern = stroke ? s.strokePatternDict : s.fillPatternDict;
    if (!pattern) {
        const std::string &name = stroke ? s.strokePatternName : s.fillPatternName;
        throw EPDFRenderError(name.empty() ? std::string("Pattern colour used without a pattern")
                                           : formatMissing("Pattern", name, m_page));
    }
    const double alpha = stroke ? s.strokeAlpha : s.fillAlpha;
    const int type = pdflimits::ToInt(pdfres::numberOf(*m_doc, pattern->Find("PatternType"), 0), 1, 2, 0);
    QTransform matrix;
    // Matrix stays the identity when it is absent or has fewer than six numbers.
    if (const auto m = pdfres::numbersOf(*m_doc, pattern->Find("Matrix")); m.size() >= 6)
        matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    const QTransform toDevice = matrix * s.patternBase;
    if (type == 2) {
        auto *dict = m_doc->ResolveAs<TPDFDictionary>(pattern->Find("Shading"));
        if (!dict)
            throw EPDFRenderError("Shading pattern without a shading");
        const std::shared_ptr<TPDFShading> shading = Shading(dict);
        const QRect area =
            paintArea(deviceArea.boundingRect(), s.clip->path.boundingRect(), m_cull, m_painter->device());
        if (area.isEmpty())
            return;
        Spend(m_work.images, pdflimits::kPageImages, pixelWork(double(area.width()) * area.height()), "images");
        const QImage image = shading->Paint(toDevice, area, true);
        Painting([&] {
            ApplyClip();
            m_painter->setTransform(QTransform());
            // save and restore keep the deviceArea clip to this one drawing, where it is
            // intersected with the clip that ApplyClip set.
            m_painter->save();
            m_painter->setClipPath(deviceArea, Qt::IntersectClip);
            m_painter->setOpacity(alpha);
            m_painter->drawImage(area.topLeft(), image);
            m_painter->restore();
        });
        return;
    }
    if (type != 1)
        throw EPDFRenderError("Pattern of unknown type");
    // Copies: drawing the cell replaces the graphics state these live in until it is restored.
    const std::vector<double> color = stroke ? s.strokePatternColor : s.fillPatternColor;
    const std::shared_ptr<TPDFColorSpace> space = stroke ? s.strokeSpace : s.fillSpace;
    const QBrush brush = TilingBrush(pattern, toDevice, color, space);
    Painting([&] {
        ApplyClip();
        m_painter->setTransform(QTransform());
        m_painter->setOpacity(alpha);
        m_painter->fillPath(deviceArea, brush);
        m_painter->setOpacity(1);
    });
}

// Returns a brush that repeats one rendered pattern cell, taken from the cache when pattern,
// placement, colour and space all match. On a miss, the pattern's content is run in a fresh
// graphics state into an image of about device resolution. The brush transform then maps cell
// pixels back through pattern space to the device. At most 16 brushes are kept, and the oldest is
// dropped first.
QBrush TPDFRenderer::TilingBrush(TPDFDictionary *pattern, const QTransform &toDevice, const std::vector<double> &color,
                                 const std::shared_ptr<TPDFColorSpace> &space)
{
    // A pattern filling many shapes is drawn once for each placement and colour.
    for (const TilingCell &cached : m_tilingCells)
        if (cached.pattern == pattern && cached.toDevice == toDevice && cached.color == color && cached.space == space)
            return cached.brush;
    // A pattern without a stream is refused, and so is one already being drawn further up, which
    // stops recursion.
    if (pattern->GetStreamState() == pssNone)
        throw EPDFRenderError("Tiling pattern without content");
    if (m_formsInProgress.count(pattern))
        throw EPDFRenderError("pattern draws itself");
    // Parsed forms are cached by dictionary in m_forms and shared with any other use of the same
    // stream.
    auto &form = m_forms[pattern];
    if (!form)
        form = std::make_shared<TPDFResForm>(*m_doc, pattern);
    const double xStep = pdfres::numberOf(*m_doc, pattern->Find("XStep"), 0);
    const double yStep = pdfres::numberOf(*m_doc, pattern->Find("YStep"), 0);
    // PaintType defaults to 1. Uncoloured cells, PaintType 2, are recoloured after they are drawn.
    const bool uncoloured = pdfres::numberOf(*m_doc, pattern->Find("PaintType"), 1) == 2;
    // Steps that are near zero or huge are refused, so the scales w/xStep and h/yStep below stay
    // finite.
    if (std::fabs(xStep) < 1e-9 || std::fabs(yStep) < 1e-9 || std::fabs(xStep) > 1e7 || std::fabs(yStep) > 1e7)
        throw EPDFRenderError("Tiling pattern with an invalid step");
    // One cell at about device resolution.
    const double sx = std::hypot(toDevice.m11(), toDevice.m12()), sy = std::hypot(toDevice.m21(), toDevice.m22());
    const int w = std::clamp(static_cast<int>(std::ceil(std::fabs(xStep) * sx)), 1, kMaxCellSide);
    const int h = std::clamp(static_cast<int>(std::ceil(std::fabs(yStep) * sy)), 1, kMaxCellSide);
    const double x0 = form->BBox.Left, y0 = form->BBox.Bottom;
    // Pattern space to the cell's pixels: y down, the cell's origin at the box's corner.
    const QTransform toCell = QTransform::fromTranslate(-x0, -y0) * QTransform::fromScale(w / xStep, -h / yStep) *
                              QTransform::fromTranslate(0, h);
    QImage cell(w, h, QImage::Format_ARGB32_Premultiplied);
    if (cell.isNull())
        throw EPDFRenderError("Not enough memory for a pattern");
    cell.fill(Qt::transparent);
    Spend(m_work.forms, pdflimits::kPageForms, 1, "forms drawn");
    Spend(m_work.images, pdflimits::kPageImages, pixelWork(double(w) * h), "images");
    // The pattern is marked as in progress, a state is pushed, and the path, current point, text
    // flag and cull are saved. restore undoes all of this whether the drawing returns or throws.
    m_formsInProgress.insert(pattern);
    PushState();
    const QPainterPath path = m_path;
    const bool hadPoint = m_hasCurrentPoint, inText = m_inText;
    const QRectF cull = m_cull;
    auto restore = [&] {
        m_formsInProgress.erase(pattern);
        m_path = path;
        m_hasCurrentPoint = hadPoint;
        m_inText = inText;
        m_cull = cull;
        PopState();
    };
    try {
        // A cell starts from a fresh graphics state in the pattern's space, clipped to its box.
        *m_state = GraphicState();
        // patternBase is set to toCell as well, so any pattern used inside the cell is placed in
        // the cell's space.
        m_state->ctm = m_state->patternBase = toCell;
        m_state->strokeSpace = m_state->fillSpace = std::make_shared<TPDFDeviceGrayColorSpace>();
        auto clip = std::make_shared<Clip>();
        QPainterPath box;
        // The clip is the form's BBox when it has area; otherwise it is one step in each direction
        // from the BBox's corner.
        if (form->BBox.Width() > 0 && form->BBox.Height() > 0)
            box.addRect(QRectF(form->BBox.Left, form->BBox.Bottom, form->BBox.Width(), form->BBox.Height()));
        else
            box.addRect(QRectF(x0, y0, xStep, yStep));
        clip->path = toCell.map(box);
        clip->isRect = isRectPath(clip->path, clip->rect);
        m_state->clip = clip;
        m_path = QPainterPath();
        m_hasCurrentPoint = m_inText = false;
        // The cull is cleared, so the whole cell is drawn.
        m_cull = QRectF();
        Isolated(cell, [&] {
            // The depth is the number of forms in progress. A pattern without its own Resources
            // uses the renderer's current ones.
            RunContent(form->Content, form->Resources ? form->Resources : m_resources,
                       static_cast<int>(m_formsInProgress.size()));
        });
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (uncoloured) {
        // The cell gives the shape; the colour comes with the pattern's use.
        std::vector<double> c = color;
        // The colour goes through the pattern space's base, padded with zeros to the base's
        // component count. Without a base, the shape is painted black.
        const TPDFPatternColorSpace *patternSpace = dynamic_cast<const TPDFPatternColorSpace *>(space.get());
        const TPDFColorSpace *base = patternSpace ? patternSpace->Base().get() : nullptr;
        QRgb rgb = qRgb(0, 0, 0);
        if (base) {
            c.resize(std::max(c.size(), static_cast<std::size_t>(std::max(base->Components(), 1))), 0.0);
            rgb = base->ToRGB(c.data());
        }
        // Each pixel keeps its alpha and takes the colour, premultiplied again because the cell's
        // format is premultiplied.
        for (int y = 0; y < cell.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(cell.scanLine(y));
            for (int x = 0; x < cell.width(); ++x) {
                const int a = qAlpha(row[x]);
                row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
            }
        }
    }
    // The brush transform maps cell pixels back to pattern space and then to the device; a toCell
    // that cannot be inverted is refused.
    QBrush brush(cell);
    bool invertible = false;
    const QTransform fromCell = toCell.inverted(&invertible);
    if (!invertible)
        throw EPDFRenderError("Tiling pattern with an invalid step");
    brush.setTransform(fromCell * toDevice);
    // The cache is first in, first out: when it holds 16 entries, the oldest goes.
    if (m_tilingCells.size() >= 16)
        m_tilingCells.erase(m_tilingCells.begin());
    m_tilingCells.push_back({pattern, toDevice, color, space, brush});
    return brush;
}

// ---------------------------------------------------------------------------------------------
// Layers, blend modes and soft masks

void TPDFRenderer::Isolated(QImage &target, const std::function<void()> &draw)
{
    // Runs draw with m_painter pointing at an antialiased painter on target that also scales
    // images smoothly. The previous painter and the applied-clip bookkeeping come back whether
    // draw returns or throws. m_clipApplied starts false, so the first ApplyClip on the new
    // painter sets the clip again.
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainter *const saved = m_painter;
    const bool clipApplied = m_clipApplied;
    const std::shared_ptr<const void> appliedClip = m_appliedClip;
    m_painter = &painter;
    m_clipApplied = false;
    auto restore = [&] {
        m_painter = saved;
        m_clipApplied = clipApplied;
        m_appliedClip = appliedClip;
    };
    try {
        draw();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

QImage TPDFRenderer::NewLayer()
{
    // A device too large for a layer (a printer page at its full resolution) is drawn on without
    // one: what needs a layer is then drawn plainly, with a note.
    const QPaintDevice *device = m_painter->device();
    const double w = device->width(), h = device->height();
    // An empty device, or one above kPagePixels, gets a null image, which tells callers to draw
    // without a layer.
    if (!(w >= 1 && h >= 1 && w * h <= pdflimits::kPagePixels)) {
        Diagnostic("Soft masks, transparency groups and the blend modes Hue, Saturation, Color and Luminosity are "
                   "drawn plainly on a device this large");
        return {};
    }
    // The layer is charged like an image of the device's pixels. Example: 1920x1080 counts 1 + 31
    // = 32 images.
    Spend(m_work.images, pdflimits::kPageImages, pixelWork(w * h), "images");
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        throw EPDFRenderError("Not enough memory for transparency");
    // The layer starts transparent, so untouched pixels leave the backdrop as it is when the layer
    // is composited.
    layer.fill(Qt::transparent);
    return layer;
}

// Draws one painting operation. With a soft mask or a non-separable blend, it goes into a
// device-size layer that is composited afterwards. Otherwise, or when no layer can be had, it goes
// straight to the device in the state's composition mode.
void TPDFRenderer::Painting(const std::function<void()> &draw)
{
    GraphicState &s = *m_state;
    QImage layer;
    if (s.softMask || s.nonSeparable != NonSeparable::None)
        layer = NewLayer();
    if (layer.isNull()) {
        // Straight onto the device in the state's QPainter mode, set back however drawing ends.
        struct ModeReset {
            QPainter *painter;
            // The destructor restores SourceOver even when draw throws.
            ~ModeReset() { painter->setCompositionMode(QPainter::CompositionMode_SourceOver); }
        } reset{m_painter};
        m_painter->setCompositionMode(s.blend);
        draw();
        return;
    }
    Isolated(layer, draw);
    // The layer is composited at opacity 1: draw applies the operation's own opacity while drawing
    // into the layer.
    CompositeLayer(layer, 1, s.blend, static_cast<int>(s.nonSeparable), s.softMask);
}

void TPDFRenderer::CompositeLayer(QImage &layer, double alpha, QPainter::CompositionMode blend, int nonSeparable,
                                  const std::shared_ptr<const QImage> &softMask)
{
    // The mask scales all four premultiplied channels by mask/255 and is used only when its size
    // matches the layer. Example: a mask value of 128 turns alpha 255 into 128.
    if (softMask && softMask->size() == layer.size()) {
        for (int y = 0; y < layer.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
            const uchar *mask = softMask->constScanLine(y);
            for (int x = 0; x < layer.width(); ++x) {
                const unsigned m = mask[x];
                const QRgb p = row[x];
                row[x] = qRgba(qRed(p) * m / 255, qGreen(p) * m / 255, qBlue(p) * m / 255, qAlpha(p) * m / 255);
            }
        }
    }
    const auto mode = static_cast<NonSeparable>(nonSeparable);
    // Non-separable modes need to read the backdrop, which works only when the painter draws onto
    // a QImage the size of the layer. Otherwise the layer goes on with the given composition mode,
    // and a diagnostic is noted.
    const auto *backdrop = dynamic_cast<const QImage *>(m_painter->device());
    if (mode != NonSeparable::None && backdrop && backdrop->size() == layer.size()) {
        // Mixed here against the backdrop as drawn so far; the result goes on as plain colour.
        for (int y = 0; y < layer.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
            const auto *under = reinterpret_cast<const QRgb *>(backdrop->constScanLine(y));
            for (int x = 0; x < layer.width(); ++x) {
                // Fully transparent pixels are skipped. Each other pixel is unpremultiplied, mixed
                // with the backdrop's colour, and premultiplied again with its own alpha, so its
                // coverage is kept.
                const int a = qAlpha(row[x]);
                if (a == 0)
                    continue;
                const QRgb src = qUnpremultiply(row[x]);
                const double b[3] = {qRed(under[x]) / 255.0, qGreen(under[x]) / 255.0, qBlue(under[x]) / 255.0};
                double mixed[3] = {qRed(src) / 255.0, qGreen(src) / 255.0, qBlue(src) / 255.0};
                blendNonSeparable(mode, b, mixed);
                auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); };
                row[x] = qPremultiply(qRgba(channel(mixed[0]), channel(mixed[1]), channel(mixed[2]), a));
            }
        }
        blend = QPainter::CompositionMode_SourceOver;
    } else if (mode != NonSeparable::None) {
        Diagnostic("Blend modes Hue, Saturation, Color and Luminosity are drawn as Normal on this device");
    }
    // The layer is drawn in device pixels with clipping switched off, using the given mode and
    // opacity. save and restore put the painter back afterwards.
    m_painter->save();
    m_painter->setTransform(QTransform());
    m_painter->setClipping(false);
    m_painter->setCompositionMode(blend);
    m_painter->setOpacity(alpha);
    m_painter->drawImage(QPointF(0, 0), layer);
    m_painter->restore();
}

void TPDFRenderer::DrawGroup(TPDFResForm &form, int depth)
{
    // The group is drawn whole into its own layer and then mixed in once with the state's
    // opacity, blend mode and soft mask; inside it those start afresh.
    GraphicState &s = *m_state;
    const double alpha = s.fillAlpha;
    const QPainter::CompositionMode blend = s.blend;
    const int nonSeparable = static_cast<int>(s.nonSeparable);
    const std::shared_ptr<const QImage> softMask = s.softMask;
    // Without a layer, the group is drawn directly. The state's opacity, blend and mask then apply
    // to each object inside it instead of to the group as a whole.
    QImage layer = NewLayer();
    if (layer.isNull()) {
        DrawForm(form, QTransform(), depth);
        return;
    }
    // The outer values were copied above. The pushed state keeps the reset inside the group, and
    // it is popped whether drawing returns or throws.
    PushState();
    m_state->fillAlpha = m_state->strokeAlpha = 1;
    m_state->blend = QPainter::CompositionMode_SourceOver;
    m_state->nonSeparable = NonSeparable::None;
    m_state->softMask.reset();
    try {
        Isolated(layer, [&] { DrawForm(form, QTransform(), depth); });
    } catch (...) {
        PopState();
        throw;
    }
    PopState();
    ApplyClip();
    CompositeLayer(layer, alpha, blend, nonSeparable, softMask);
}

// Sets or clears the state's soft mask from an SMask value. For a dictionary, its group G is drawn
// over the page clip into a device-size layer. The layer becomes an 8-bit mask through the
// transfer function TR and is stored in the state, where Painting and DrawGroup pick it up. A
// value that does not resolve to a dictionary clears the mask.
void TPDFRenderer::SetSoftMask(TPDFObject *object)
{
    GraphicState &s = *m_state;
    auto *mask = m_doc->ResolveAs<TPDFDictionary>(object);
    if (!mask) {
        s.softMask.reset(); // /None
        return;
    }
    const std::string kind = pdfres::nameOf(*m_doc, mask->Find("S"));
    auto *group = m_doc->ResolveAs<TPDFDictionary>(mask->Find("G"));
    // Only Luminosity and Alpha masks whose group is a stream are accepted. A group that is
    // already being drawn is refused, which stops recursion.
    if ((kind != "Luminosity" && kind != "Alpha") || !group || group->GetStreamState() == pssNone)
        throw EPDFRenderError("Soft mask not supported");
    if (m_formsInProgress.count(group))
        throw EPDFRenderError("soft mask draws itself");
    auto &form = m_forms[group];
    if (!form)
        form = std::make_shared<TPDFResForm>(*m_doc, group);
    // The backdrop a luminosity mask's group is drawn over (black unless BC says otherwise).
    QRgb backdrop = qRgb(0, 0, 0);
    if (kind == "Luminosity") {
        // BC is read in the group's colour space, Group/CS, padded with zeros. With no space, or
        // with a pattern space, the backdrop stays black.
        auto bc = pdfres::numbersOf(*m_doc, mask->Find("BC"));
        if (!bc.empty()) {
            std::shared_ptr<TPDFColorSpace> space;
            if (auto *groupDict = m_doc->ResolveAs<TPDFDictionary>(group->Find("Group")))
                space = PDFMakeColorSpace(*m_doc, groupDict->Find("CS"), form->Resources);
            if (space && !space->IsPattern()) {
                bc.resize(std::max(bc.size(), static_cast<std::size_t>(space->Components())), 0.0);
                backdrop = space->ToRGB(bc.data());
            }
        }
    }
    // When TR is missing or has no output, the levels below stay the identity.
    std::unique_ptr<TPDFFunction> transfer = TPDFFunction::Make(*m_doc, mask->Find("TR"));
    QImage layer = NewLayer();
    // With no layer, the mask is dropped and later drawing is unmasked.
    if (layer.isNull()) {
        s.softMask.reset();
        return;
    }
    // Only a luminosity mask is filled with the backdrop. An alpha mask starts transparent, so
    // uncovered areas give 0.
    if (kind == "Luminosity")
        layer.fill(backdrop);
    PushState();
    m_state->fillAlpha = m_state->strokeAlpha = 1;
    m_state->blend = QPainter::CompositionMode_SourceOver;
    m_state->nonSeparable = NonSeparable::None;
    m_state->softMask.reset();
    // The mask covers the whole page, not only the current clip.
    m_state->clip = m_pageClip->clip;
    m_formsInProgress.insert(group);
    try {
        // The depth passed on is the number of forms in progress, this group included.
        Isolated(layer, [&] { DrawForm(*form, QTransform(), static_cast<int>(m_formsInProgress.size())); });
    } catch (...) {
        m_formsInProgress.erase(group);
        PopState();
        throw;
    }
    m_formsInProgress.erase(group);
    PopState();
    auto mask8 = std::make_shared<QImage>(layer.size(), QImage::Format_Grayscale8);
    if (mask8->isNull())
        throw EPDFRenderError("Not enough memory for transparency");
    // The transfer function is sampled once per level into a 256-entry table, with outputs clamped
    // to 0..255. Example: a TR computing 1 - x maps level 51 (0.2) to 204.
    std::array<uchar, 256> levels{};
    for (int v = 0; v < 256; ++v) {
        double in = v / 255.0, out = in;
        if (transfer && transfer->Outputs() >= 1)
            transfer->Evaluate(&in, &out);
        levels[v] = static_cast<uchar>(std::clamp(static_cast<int>(std::lround(out * 255)), 0, 255));
    }
    for (int y = 0; y < layer.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        uchar *out = mask8->scanLine(y);
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = row[x];
            // The layer holds the group over an opaque backdrop: its colour is already mixed.
            const int v =
                kind == "Luminosity" ? static_cast<int>(std::lround(lum(qRed(p), qGreen(p), qBlue(p)))) : qAlpha(p);
            out[x] = levels[std::clamp(v, 0, 255)];
        }
    }
    // The new mask replaces any earlier one in this state; states saved before keep their own
    // masks.
    s.softMask = std::move(mask8);
}
