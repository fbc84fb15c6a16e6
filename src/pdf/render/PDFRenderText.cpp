// Showing text: glyph outlines at the widths the document gives, and Type 3 glyph procedures.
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

// Collects the device-space outlines of all glyphs into one path and advances the text matrix
// after each glyph. The path is then filled and stroked once, and render modes 4–7 add it to
// m_textClip. Type 3 glyphs are drawn at once by their procedures, except in modes 3 and 7, and
// add nothing to that path.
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
        // This is rebuilt for each glyph because m_textMatrix moves after every glyph. The font
        // size is scaled by hScale in x, and rise shifts y.
        const QTransform textToUser = QTransform(s.fontSize * s.hScale, 0, 0, s.fontSize, 0, s.rise) * m_textMatrix;
        if (type3) {
            if (s.renderMode != 3 && s.renderMode != 7)
                DrawType3Glyph(*type3, c.Code, type3->FontMatrix() * textToUser * s.ctm);
        } else if (const QPainterPath *outline = font.Outline(c.Code)) {
            Spend(m_work.points, pdflimits::kPagePathPoints, outline->elementCount(), "path points");
            // The condensation scales the outline in x before the text transform.
            glyphs.addPath((QTransform::fromScale(font.GlyphCondensation(), 1) * textToUser * s.ctm).map(*outline));
        }
        // Widths are in thousandths of text space. Word spacing applies only to a one-byte code
        // 32. For example, width 500 at size 12 with no spacing gives tx = 6, scaled by hScale, in
        // text space.
        const double w0 = font.Width(c.Code) / 1000.0;
        const double spacing = s.charSpacing + (c.Bytes == 1 && c.Code == 32 ? s.wordSpacing : 0);
        const double tx = w0 * s.fontSize + spacing;
        m_textMatrix = QTransform::fromTranslate(tx * s.hScale, 0) * m_textMatrix;
    }
    // When no outline was collected, for example all Type 3 glyphs, nothing is painted and nothing
    // is added to the clip.
    if (glyphs.isEmpty())
        return;
    if (fill && s.fillPattern) {
        PaintPattern(glyphs, false);
    } else if (fill) {
        QColor color = s.fill;
        color.setAlphaF(s.fillAlpha);
        Painting([&] {
            ApplyClip();
            // The glyphs are already in device space.
            m_painter->setTransform(QTransform());
            m_painter->fillPath(glyphs, color);
        });
    }
    if (stroke) {
        QColor color = s.stroke;
        color.setAlphaF(s.strokeAlpha);
        QPen pen(color);
        // The line width is taken to device units by the ctm's mean scale; unlike PaintPath, no
        // minimum width applies.
        pen.setWidthF(std::max(0.0, s.lineWidth * std::sqrt(std::fabs(s.ctm.determinant()))));
        if (s.strokePattern) {
            QPainterPathStroker stroker(pen);
            PaintPattern(stroker.createStroke(glyphs), true);
        } else {
            Painting([&] {
                ApplyClip();
                m_painter->setTransform(QTransform());
                m_painter->strokePath(glyphs, pen);
            });
        }
    }
    if (clip)
        m_textClip.addPath(glyphs);
}

// Runs the glyph's procedure as content with the ctm set to glyphToDevice. Each procedure is
// parsed once and cached in m_forms. The text state and the current path are saved around the run
// and restored after it.
void TPDFRenderer::DrawType3Glyph(TPDFResFontType3 &font, unsigned code, const QTransform &glyphToDevice)
{
    TPDFDictionary *proc = font.CharProc(code);
    // A code with no procedure, or one that is not a stream, draws nothing.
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
        // The glyph uses the font's resources, or the caller's when the font has none.
        RunContent(content, font.Resources() ? font.Resources() : m_resources, m_type3Depth + 1);
    } catch (...) {
        // On an error only the depth, the text flag and the graphics state are restored before the
        // error is rethrown.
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
