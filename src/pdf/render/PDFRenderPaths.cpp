// Paths, clipping, the graphics state stack and colour.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
        if (auto *dict = m_doc->ResolveAs<TPDFDictionary>(font->Item(0)))
            s.font = Font(dict, "");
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

std::shared_ptr<TPDFResFont> TPDFRenderer::Font(TPDFDictionary *dict, const std::string &name)
{
    auto &cached = m_fonts[dict];
    if (!cached)
        cached = PDFMakeFont(*m_doc, dict, name);
    for (const auto &d : cached->Diagnostics)
        Diagnostic(d);
    return cached;
}

// ---------------------------------------------------------------------------------------------
// Colour

void TPDFRenderer::SetColorSpace(bool stroke, TPDFObject *operand, const std::string &op)
{
    auto *name = dynamic_cast<TPDFName *>(operand);
    if (!name)
        Fail(op);
    auto made = PDFMakeColorSpace(*m_doc, name, m_resources);
    if (!made)
        throw EPDFRenderError(formatMissing("ColorSpace", name->Value, m_page));
    GraphicState &s = *m_state;
    (stroke ? s.strokeSpace : s.fillSpace) = made;
    if (made->IsPattern())
        (stroke ? s.strokePattern : s.fillPattern) = true;
    else
        SetColorComponents(stroke, made->InitialColor());
}

void TPDFRenderer::SetColor(bool stroke, const std::string &op)
{
    GraphicState &s = *m_state;
    if ((stroke ? s.strokeSpace : s.fillSpace)->IsPattern() ||
        (!m_operands.empty() && dynamic_cast<TPDFName *>(m_operands.back().get()))) {
        (stroke ? s.strokePattern : s.fillPattern) = true;
        return;
    }
    if (m_operands.empty())
        Fail(op);
    SetColorComponents(stroke, NumberOperands());
}

void TPDFRenderer::SetDeviceColor(bool stroke, std::shared_ptr<TPDFColorSpace> space)
{
    (stroke ? m_state->strokeSpace : m_state->fillSpace) = std::move(space);
    SetColorComponents(stroke, NumberOperands());
}

void TPDFRenderer::SetColorComponents(bool stroke, std::vector<double> components)
{
    GraphicState &s = *m_state;
    const TPDFColorSpace &space = *(stroke ? s.strokeSpace : s.fillSpace);
    components.resize(std::max(components.size(), static_cast<std::size_t>(std::max(space.Components(), 1))), 0.0);
    (stroke ? s.stroke : s.fill) = QColor::fromRgb(space.ToRGB(components.data()));
    (stroke ? s.strokePattern : s.fillPattern) = false;
}

std::vector<double> TPDFRenderer::NumberOperands()
{
    std::vector<double> v;
    for (std::size_t i = 0; i < m_operands.size(); ++i)
        v.push_back(Num(static_cast<int>(i)));
    return v;
}
