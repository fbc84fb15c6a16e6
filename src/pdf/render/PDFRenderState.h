// The renderer's interpreter state shared by its parts (page, operators, paths, text, XObjects):
// the graphics state, clips and the renderer's own faults.
#pragma once

#include "pdf/render/PDFRenderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pdfrender {

constexpr int kMaxFormDepth = 12;
constexpr int kMaxType3Depth = 4;

// The blend modes that mix hue, saturation and luminosity, which QPainter has no mode for.
enum class NonSeparable { None, Hue, Saturation, Color, Luminosity };

// A clip region in device space; rectangles are kept as such because intersecting them is cheap
// and exact.
struct Clip {
    QPainterPath path;
    bool isRect = false;
    QRectF rect;
};

inline bool isRectPath(const QPainterPath &path, QRectF &rect)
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

// The clip `current` narrowed by a path in device space; rectangles stay rectangles (a cheap clip).
inline std::shared_ptr<Clip> intersectClip(const Clip &current, const QPainterPath &device)
{
    auto clip = std::make_shared<Clip>();
    QRectF rect;
    if (isRectPath(device, rect) && current.isRect) {
        clip->rect = rect.intersected(current.rect);
        clip->path.addRect(clip->rect);
        clip->isRect = true;
    } else {
        clip->path = current.path.intersected(device);
    }
    return clip;
}

// An operand of the wrong kind or out of range; the operator that took it reports the failure.
class EPDFOperandError : public EPDFRenderError {
public:
    EPDFOperandError() : EPDFRenderError("invalid") {}
};

inline std::string formatMissing(const char *category, const std::string &name, int page)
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

} // namespace pdfrender

using pdfrender::Clip;
using pdfrender::EPDFOperandError;
using pdfrender::EPDFWorkBudget;
using pdfrender::formatMissing;
using pdfrender::intersectClip;
using pdfrender::isRectPath;
using pdfrender::kMaxFormDepth;
using pdfrender::kMaxType3Depth;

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
    // The pattern set by SCN/scn (nullptr: none named yet) and, for uncoloured tiling patterns,
    // the colour's components in the pattern space's base space.
    TPDFDictionary *strokePatternDict = nullptr, *fillPatternDict = nullptr;
    std::vector<double> strokePatternColor, fillPatternColor;
    std::string strokePatternName, fillPatternName;
    // Patterns are placed in the default space of the page or form they are used in.
    QTransform patternBase;
    QPainter::CompositionMode blend = QPainter::CompositionMode_SourceOver;
    pdfrender::NonSeparable nonSeparable = pdfrender::NonSeparable::None;
    // A soft mask: coverage per pixel of the device being drawn on (Grayscale8), or none.
    std::shared_ptr<const QImage> softMask;
    double strokeAlpha = 1, fillAlpha = 1;
    double charSpacing = 0, wordSpacing = 0, hScale = 1, leading = 0, fontSize = 0, rise = 0;
    int renderMode = 0;
    std::shared_ptr<TPDFResFont> font;
    std::shared_ptr<const Clip> clip;
    bool savedInText = false;
};
