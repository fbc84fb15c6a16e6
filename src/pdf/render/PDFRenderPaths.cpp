// Paths, clipping, the graphics state stack and colour.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Sets the painter's clip from the current state's clip. The shared Clip is in device space and is
// dereferenced, so it must not be null. The work is skipped only when this same Clip object is
// already applied: the check compares pointers, so a new Clip with equal content is applied again.
void TPDFRenderer::ApplyClip()
{
    const std::shared_ptr<const Clip> &clip = m_state->clip;
    if (m_clipApplied && m_appliedClip == clip)
        return;
    // The clip is in device space, so the identity transform must be in place. Otherwise the
    // painter would map the clip through whatever transform it last had. Callers set their own
    // transform after this call.
    m_painter->setTransform(QTransform());
    if (clip->isRect)
        m_painter->setClipRect(clip->rect);
    else
        m_painter->setClipPath(clip->path);
    m_appliedClip = clip;
    m_clipApplied = true;
}

// Fills and then strokes m_path, which is in user space. After that it turns a pending clip into
// the state's clip, so the painting operator is not clipped by its own path. Finally it clears the
// path and the current point.
void TPDFRenderer::PaintPath(bool fill, bool stroke, bool evenOdd, bool close)
{
    if (close)
        m_path.closeSubpath();
    GraphicState &s = *m_state;
    // An empty path paints nothing, but a pending clip still applies. Intersecting with an empty
    // path leaves an empty clip.
    if ((fill || stroke) && !m_path.isEmpty()) {
        if (fill) {
            // The copy carries the fill rule, so m_path keeps its own rule for the stroke and the
            // clip below.
            QPainterPath path = m_path;
            path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            if (s.fillPattern) {
                PaintPattern(s.ctm.map(path), false);
            } else {
                QColor color = s.fill;
                // The state's alpha replaces any alpha the fill colour had.
                color.setAlphaF(s.fillAlpha);
                Painting([&] {
                    ApplyClip();
                    m_painter->setTransform(s.ctm);
                    m_painter->fillPath(path, color);
                });
            }
        }
        if (stroke) {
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
            // The state's miter value is halved and held at 1 or more, so the default 10 becomes
            // 5.
            pen.setMiterLimit(std::max(1.0, s.miter / 2));
            // An empty dash array or one of all zeros strokes a solid line. Only a positive entry
            // turns dashing on.
            bool dashed = false;
            for (double d : s.dash)
                dashed |= d > 0;
            if (dashed) {
                QList<qreal> pattern;
                // Qt dash entries are in pen widths, so user-space lengths are divided by the
                // width. For example, a dash of 3 with width 0.5 becomes 6. The 0.001 floor turns
                // zero entries into tiny positive ones.
                const double unit = width;
                for (double d : s.dash)
                    pattern << std::max(d / unit, 0.001);
                // Qt needs on/off pairs. Repeating an odd list gives the same cycle: [3] becomes
                // [3, 3], and [2, 1, 3] becomes [2, 1, 3, 2, 1, 3].
                if (pattern.size() % 2)
                    pattern << pattern;
                pen.setDashPattern(pattern);
                pen.setDashOffset(s.dashPhase / unit);
            }
            if (s.strokePattern) {
                // The stroke's outline, filled with the pattern.
                QPainterPathStroker stroker(pen);
                PaintPattern(s.ctm.map(stroker.createStroke(m_path)), true);
            } else {
                Painting([&] {
                    ApplyClip();
                    m_painter->setTransform(s.ctm);
                    m_painter->strokePath(m_path, pen);
                });
            }
        }
    }
    // A value of 2 selects even-odd and any other nonzero value selects nonzero winding. The
    // result is a new shared Clip, so ApplyClip applies it on the next paint, and it lasts until
    // PopState restores the saved state.
    if (m_pendingClip) {
        QPainterPath user = m_path;
        user.setFillRule(m_pendingClip == 2 ? Qt::OddEvenFill : Qt::WindingFill);
        s.clip = intersectClip(*s.clip, s.ctm.map(user));
        m_pendingClip = 0;
    }
    // This reset runs after every painting operator, including one that drew nothing.
    m_path = QPainterPath();
    m_hasCurrentPoint = false;
}

// ---------------------------------------------------------------------------------------------
// Graphics state

void TPDFRenderer::PushState()
{
    // The copy shares the state's shared_ptr members (clip, font, colour spaces, soft mask) with
    // the current state. It also records whether the push happened inside a text object.
    auto copy = std::make_unique<GraphicState>(*m_state);
    copy->savedInText = m_inText;
    m_stack.push_back(std::move(copy));
}

// Needs a matching PushState, since back() on an empty stack is undefined. Restoring the saved
// clip pointer makes ApplyClip notice that the clip changed.
void TPDFRenderer::PopState()
{
    // The current state object keeps its identity (callers may hold a reference to it).
    *m_state = *m_stack.back();
    m_stack.pop_back();
}

// Only keys that are present and of the right type change the state; all others keep their current
// values. gs is dereferenced, so the lookup must yield a dictionary.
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
    // The -1 sentinel separates an absent key from a given value. Any value other than 1 or 2, for
    // example 0 or 5, gives a flat cap or a miter join.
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
    // Both alphas are clamped whether or not they were set: 1.5 becomes 1 and -0.2 becomes 0.
    s.strokeAlpha = std::clamp(s.strokeAlpha, 0.0, 1.0);
    s.fillAlpha = std::clamp(s.fillAlpha, 0.0, 1.0);
    if (TPDFObject *bm = m_doc->Resolve(gs->Find("BM")))
        SetBlendMode(bm);
    // The soft mask entry is passed on unresolved.
    if (gs->Has("SMask"))
        SetSoftMask(gs->Find("SMask"));
    // The entry is [font dictionary, size]. The name is empty because the font comes from no
    // resource name, and it is cached by dictionary like any other font.
    if (auto *font = m_doc->ResolveAs<TPDFArray>(gs->Find("Font")); font && font->Count() >= 2) {
        if (auto *dict = m_doc->ResolveAs<TPDFDictionary>(font->Item(0)))
            s.font = Font(dict, "");
        if (auto *size = m_doc->ResolveAs<TPDFNumeric>(font->Item(1)))
            s.fontSize = static_cast<double>(size->AsFloat());
    }
    // The entry is [dash array, phase]. The dash is cleared even when the first item is not an
    // array, which gives a solid line. At most 64 numeric entries are kept, and negative entries
    // are made positive.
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

// Builds each font once per dictionary pointer; the name matters only on that first build. The
// font's diagnostics are reported again on every call.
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
    // The message gives the page number counted from 1.
    if (!made)
        throw EPDFRenderError(formatMissing("ColorSpace", name->Value, m_page));
    GraphicState &s = *m_state;
    (stroke ? s.strokeSpace : s.fillSpace) = made;
    // A pattern space clears any pattern chosen before, so nothing paints until a pattern is
    // named. Any other space resets the colour to the space's initial colour.
    if (made->IsPattern()) {
        (stroke ? s.strokePattern : s.fillPattern) = true;
        (stroke ? s.strokePatternDict : s.fillPatternDict) = nullptr;
        (stroke ? s.strokePatternName : s.fillPatternName).clear();
    } else
        SetColorComponents(stroke, made->InitialColor());
}

void TPDFRenderer::SetColor(bool stroke, const std::string &op)
{
    GraphicState &s = *m_state;
    auto *patternName = m_operands.empty() ? nullptr : dynamic_cast<TPDFName *>(m_operands.back().get());
    // The pattern branch is taken when the current space is a pattern space or when the last
    // operand is a name. In a pattern space without a name, the pattern stays set and the earlier
    // dictionary is kept.
    if ((stroke ? s.strokeSpace : s.fillSpace)->IsPattern() || patternName) {
        (stroke ? s.strokePattern : s.fillPattern) = true;
        if (patternName) {
            // A missing pattern is reported where it would paint: setting it alone draws nothing.
            TPDFDictionary *pattern = nullptr;
            if (m_resources)
                if (auto *patterns = m_doc->ResolveAs<TPDFDictionary>(m_resources->Find("Pattern")))
                    pattern = m_doc->ResolveAs<TPDFDictionary>(patterns->Find(patternName->Value));
            (stroke ? s.strokePatternName : s.fillPatternName) = patternName->Value;
            std::vector<double> color;
            // The last operand is the name, so only the operands before it become components.
            // These are the colour of an uncoloured tiling pattern.
            for (std::size_t i = 0; i + 1 < m_operands.size(); ++i)
                color.push_back(Num(static_cast<int>(i)));
            (stroke ? s.strokePatternDict : s.fillPatternDict) = pattern;
            (stroke ? s.strokePatternColor : s.fillPatternColor) = std::move(color);
        }
        return;
    }
    // Without operands, the operator is reported through Fail.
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
    // Pads with zeros to at least the space's component count (1 or more) so ToRGB never reads
    // past the end. Extra operands are kept. For example, one operand 0.5 in a three-component
    // space becomes [0.5, 0, 0].
    components.resize(std::max(components.size(), static_cast<std::size_t>(std::max(space.Components(), 1))), 0.0);
    (stroke ? s.stroke : s.fill) = QColor::fromRgb(space.ToRGB(components.data()));
    (stroke ? s.strokePattern : s.fillPattern) = false;
}

// Converts every operand, in order, through Num.
std::vector<double> TPDFRenderer::NumberOperands()
{
    std::vector<double> v;
    for (std::size_t i = 0; i < m_operands.size(); ++i)
        v.push_back(Num(static_cast<int>(i)));
    return v;
}

void TPDFRenderer::SetBlendMode(TPDFObject *mode)
{
    using pdfrender::NonSeparable;
    struct Mode {
        const char *name;
        QPainter::CompositionMode composition;
        NonSeparable nonSeparable;
    };
    // The four non-separable modes keep SourceOver and carry a NonSeparable tag instead.
    // "Compatible" maps the same as "Normal".
    static constexpr Mode kModes[] = {
        {"Normal", QPainter::CompositionMode_SourceOver, NonSeparable::None},
        {"Compatible", QPainter::CompositionMode_SourceOver, NonSeparable::None},
        {"Multiply", QPainter::CompositionMode_Multiply, NonSeparable::None},
        {"Screen", QPainter::CompositionMode_Screen, NonSeparable::None},
        {"Overlay", QPainter::CompositionMode_Overlay, NonSeparable::None},
        {"Darken", QPainter::CompositionMode_Darken, NonSeparable::None},
        {"Lighten", QPainter::CompositionMode_Lighten, NonSeparable::None},
        {"ColorDodge", QPainter::CompositionMode_ColorDodge, NonSeparable::None},
        {"ColorBurn", QPainter::CompositionMode_ColorBurn, NonSeparable::None},
        {"HardLight", QPainter::CompositionMode_HardLight, NonSeparable::None},
        {"SoftLight", QPainter::CompositionMode_SoftLight, NonSeparable::None},
        {"Difference", QPainter::CompositionMode_Difference, NonSeparable::None},
        {"Exclusion", QPainter::CompositionMode_Exclusion, NonSeparable::None},
        {"Hue", QPainter::CompositionMode_SourceOver, NonSeparable::Hue},
        {"Saturation", QPainter::CompositionMode_SourceOver, NonSeparable::Saturation},
        {"Color", QPainter::CompositionMode_SourceOver, NonSeparable::Color},
        {"Luminosity", QPainter::CompositionMode_SourceOver, NonSeparable::Luminosity},
    };
    // An array lists modes in order of preference: the first one known is used.
    std::vector<std::string> names;
    // A name gives one candidate, and an array gives up to 16 name items. Any other object yields
    // no candidates, so the state stays as it is and nothing is reported.
    if (auto *name = dynamic_cast<TPDFName *>(mode))
        names.push_back(name->Value);
    else if (auto *list = dynamic_cast<TPDFArray *>(mode))
        for (int i = 0; i < list->Count() && i < 16; ++i)
            if (auto *n = m_doc->ResolveAs<TPDFName>(list->Item(i)))
                names.push_back(n->Value);
    for (const std::string &n : names)
        for (const Mode &m : kModes)
            if (n == m.name) {
                m_state->blend = m.composition;
                m_state->nonSeparable = m.nonSeparable;
                return;
            }
    // The state's blend fields are not changed here; only the first name is reported.
    if (!names.empty())
        Diagnostic("Unknown blend mode drawn as Normal: " + names.front());
}
