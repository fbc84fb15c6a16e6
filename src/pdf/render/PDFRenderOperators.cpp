// The content stream operators: one table from an operator's name to the number of operands it
// takes and what it does, looked up once per operator.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

// Passed to each operator's run function: the operator's name for error messages, plus the lexer
// and content text, which only BI uses to read the inline image that follows it. The references
// are only valid during that one call.
struct TPDFRenderer::OperatorCall {
    const std::string &op;
    TPDFLexer &lexer;
    const std::string &content;
};

// One row of the operator table. Execute checks the operand count (unless it is kAnyCount) and
// charges pathPoints to the page budget before it calls run.
struct TPDFRenderer::OperatorEntry {
    static constexpr int kAnyCount = -1;
    int operands = kAnyCount; // checked before the operator runs
    int pathPoints = 0;       // spent against the page's budget first
    void (*run)(TPDFRenderer &, const OperatorCall &) = nullptr;
};

namespace {

// Any value other than 1 or 2 gives the flat cap or the miter join.
Qt::PenCapStyle capStyle(int v) { return v == 1 ? Qt::RoundCap : v == 2 ? Qt::SquareCap : Qt::FlatCap; }
Qt::PenJoinStyle joinStyle(int v) { return v == 1 ? Qt::RoundJoin : v == 2 ? Qt::BevelJoin : Qt::MiterJoin; }

} // namespace

// Returns the table entry for an operator name, or nullptr for any name not in the table. The
// table is a function-local static, built on first use and then shared by every renderer. Entries
// hold plain function pointers, so the lambdas in it cannot capture anything and reach the
// renderer only through r.
const TPDFRenderer::OperatorEntry *TPDFRenderer::FindOperator(const std::string &op)
{
    using R = TPDFRenderer;
    using Call = OperatorCall;
    constexpr int any = OperatorEntry::kAnyCount;
    static const std::unordered_map<std::string, OperatorEntry> table = {
        // Path construction
        {"m", {2, 1,
               [](R &r, const Call &) {
                   // m starts a new subpath. It sets both the current point and the subpath start,
                   // which h later returns to.
                   r.m_currentPoint = r.m_subpathStart = QPointF(r.Num(0), r.Num(1));
                   r.m_path.moveTo(r.m_currentPoint);
                   r.m_hasCurrentPoint = true;
               }}},
        {"l", {2, 1,
               [](R &r, const Call &) {
                   // Segments need a current point, which only m or re provide. Without one, the
                   // page stops with an error.
                   r.NeedCurrentPoint("l");
                   r.m_currentPoint = QPointF(r.Num(0), r.Num(1));
                   r.m_path.lineTo(r.m_currentPoint);
               }}},
        {"c", {6, 3,
               [](R &r, const Call &) {
                   r.NeedCurrentPoint("c");
                   // c takes two control points and then the end point, and the end point becomes
                   // the current point.
                   r.m_path.cubicTo(r.Num(0), r.Num(1), r.Num(2), r.Num(3), r.Num(4), r.Num(5));
                   r.m_currentPoint = QPointF(r.Num(4), r.Num(5));
               }}},
        {"v", {4, 3,
               [](R &r, const Call &) {
                   r.NeedCurrentPoint("v");
                   // v uses the current point as the first control point.
                   r.m_path.cubicTo(r.m_currentPoint, QPointF(r.Num(0), r.Num(1)), QPointF(r.Num(2), r.Num(3)));
                   r.m_currentPoint = QPointF(r.Num(2), r.Num(3));
               }}},
        {"y", {4, 3,
               [](R &r, const Call &) {
                   r.NeedCurrentPoint("y");
                   // y repeats the end point as the second control point.
                   r.m_path.cubicTo(QPointF(r.Num(0), r.Num(1)), QPointF(r.Num(2), r.Num(3)),
                                    QPointF(r.Num(2), r.Num(3)));
                   r.m_currentPoint = QPointF(r.Num(2), r.Num(3));
               }}},
        {"h", {0, 1,
               [](R &r, const Call &) {
                   r.NeedCurrentPoint("h");
                   r.m_path.closeSubpath();
                   // After closing, the current point is the subpath's start, so the next segment
                   // continues from there.
                   r.m_currentPoint = r.m_subpathStart;
               }}},
        {"re", {4, 5,
                [](R &r, const Call &) {
                    // re adds a closed rectangle as its own subpath and costs 5 path points.
                    // Example: 10 20 30 40 gives corners (10,20), (40,20), (40,60), (10,60), and
                    // (10,20) becomes both the current point and the subpath start.
                    const double x = r.Num(0), y = r.Num(1), w = r.Num(2), h = r.Num(3);
                    r.m_path.moveTo(x, y);
                    r.m_path.lineTo(x + w, y);
                    r.m_path.lineTo(x + w, y + h);
                    r.m_path.lineTo(x, y + h);
                    r.m_path.closeSubpath();
                    r.m_currentPoint = r.m_subpathStart = QPointF(x, y);
                    r.m_hasCurrentPoint = true;
                }}},
        {"W", {0, 1, [](R &r, const Call &) { r.m_pendingClip = 1; }}},
        {"W*", {0, 1, [](R &r, const Call &) { r.m_pendingClip = 2; }}},
        // Path painting: fill, stroke, even-odd, close first
        {"S", {0, 1, [](R &r, const Call &) { r.PaintPath(false, true, false, false); }}},
        {"s", {0, 1, [](R &r, const Call &) { r.PaintPath(false, true, false, true); }}},
        {"f", {0, 1, [](R &r, const Call &) { r.PaintPath(true, false, false, false); }}},
        {"F", {0, 1, [](R &r, const Call &) { r.PaintPath(true, false, false, false); }}},
        {"f*", {0, 1, [](R &r, const Call &) { r.PaintPath(true, false, true, false); }}},
        {"B", {0, 1, [](R &r, const Call &) { r.PaintPath(true, true, false, false); }}},
        {"B*", {0, 1, [](R &r, const Call &) { r.PaintPath(true, true, true, false); }}},
        {"b", {0, 1, [](R &r, const Call &) { r.PaintPath(true, true, false, true); }}},
        {"b*", {0, 1, [](R &r, const Call &) { r.PaintPath(true, true, true, true); }}},
        {"n", {0, 1, [](R &r, const Call &) { r.PaintPath(false, false, false, false); }}},
        // Graphics state
        {"q", {0, 0,
               [](R &r, const Call &) {
                   // The limit counts only states saved above m_stackBase, so it applies to the
                   // content now running, as does the matching check in Q.
                   if (r.m_stack.size() - r.m_stackBase >= static_cast<std::size_t>(kMaxSavedStates))
                       throw EPDFRenderError("graphics state saved (q) more than 29 levels deep");
                   r.PushState();
               }}},
        {"Q", {0, 0,
               [](R &r, const Call &) {
                   // Q with nothing saved since m_stackBase is an error, so content cannot restore
                   // a state it did not save.
                   if (r.m_stack.size() <= r.m_stackBase)
                       throw EPDFRenderError("graphics state restored (Q) that was not saved");
                   // Inside BT..ET, Q may not restore a state that was saved before the text
                   // object began.
                   if (r.m_inText && !r.m_stack.back()->savedInText)
                       throw EPDFRenderError(
                           "graphics state restored (Q) inside a text object begun after it was saved");
                   r.PopState();
               }}},
        {"cm", {6, 0,
                [](R &r, const Call &) {
                    // The new matrix is multiplied in front of the CTM, so coordinates go through
                    // the cm matrix first and then through the existing CTM.
                    r.m_state->ctm =
                        QTransform(r.Num(0), r.Num(1), r.Num(2), r.Num(3), r.Num(4), r.Num(5)) * r.m_state->ctm;
                }}},
        {"w", {1, 0, [](R &r, const Call &) { r.m_state->lineWidth = std::fabs(r.Num(0)); }}},
        {"J", {1, 0,
               [](R &r, const Call &) { r.m_state->cap = capStyle(pdflimits::ClampToInt(r.Num(0), -1, 3)); }}},
        {"j", {1, 0,
               [](R &r, const Call &) { r.m_state->join = joinStyle(pdflimits::ClampToInt(r.Num(0), -1, 3)); }}},
        {"M", {1, 0, [](R &r, const Call &) { r.m_state->miter = r.Num(0); }}},
        {"d", {2, 0,
               [](R &r, const Call &call) {
                   // d takes a dash array and a phase. Anything other than an array fails the
                   // operator, and so does any element that is not a number. At most 64 lengths
                   // are read, and negative lengths are made positive.
                   auto *array = dynamic_cast<TPDFArray *>(r.m_operands[0].get());
                   if (!array)
                       r.Fail(call.op);
                   GraphicState &s = *r.m_state;
                   s.dash.clear();
                   for (int i = 0; i < array->Count() && i < 64; ++i) {
                       auto *n = dynamic_cast<TPDFNumeric *>(array->Item(i));
                       if (!n)
                           r.Fail(call.op);
                       s.dash.push_back(std::fabs(static_cast<double>(n->AsFloat())));
                   }
                   s.dashPhase = r.Num(1);
               }}},
        {"ri", {1, 0, [](R &, const Call &) {}}},
        {"i", {1, 0, [](R &r, const Call &) { r.Num(0); }}},
        {"gs", {1, 0, [](R &r, const Call &call) { r.SetExtGState(r.NameOperand(0, call.op)); }}},
        // Colour: upper case for strokes, lower case for fills
        {"CS", {1, 0, [](R &r, const Call &call) { r.SetColorSpace(true, r.m_operands[0].get(), call.op); }}},
        {"cs", {1, 0, [](R &r, const Call &call) { r.SetColorSpace(false, r.m_operands[0].get(), call.op); }}},
        {"SC", {any, 0, [](R &r, const Call &call) { r.SetColor(true, call.op); }}},
        {"sc", {any, 0, [](R &r, const Call &call) { r.SetColor(false, call.op); }}},
        {"SCN", {any, 0, [](R &r, const Call &call) { r.SetColor(true, call.op); }}},
        {"scn", {any, 0, [](R &r, const Call &call) { r.SetColor(false, call.op); }}},
        {"G", {1, 0, [](R &r, const Call &) { r.SetDeviceColor(true, std::make_shared<TPDFDeviceGrayColorSpace>()); }}},
        {"g", {1, 0, [](R &r, const Call &) { r.SetDeviceColor(false, std::make_shared<TPDFDeviceGrayColorSpace>()); }}},
        {"RG", {3, 0, [](R &r, const Call &) { r.SetDeviceColor(true, std::make_shared<TPDFDeviceRGBColorSpace>()); }}},
        {"rg", {3, 0, [](R &r, const Call &) { r.SetDeviceColor(false, std::make_shared<TPDFDeviceRGBColorSpace>()); }}},
        {"K", {4, 0, [](R &r, const Call &) { r.SetDeviceColor(true, std::make_shared<TPDFDeviceCMYKColorSpace>()); }}},
        {"k", {4, 0, [](R &r, const Call &) { r.SetDeviceColor(false, std::make_shared<TPDFDeviceCMYKColorSpace>()); }}},
        // Text objects, state and positioning
        {"BT", {0, 0,
                [](R &r, const Call &) {
                    // BT resets both text matrices to identity and starts an empty text clip.
                    r.m_inText = true;
                    r.m_textMatrix = r.m_lineMatrix = QTransform();
                    r.m_textClip = QPainterPath();
                }}},
        {"ET", {0, 0,
                [](R &r, const Call &) {
                    // ET intersects any clip collected from text with the current clip. It
                    // installs a new Clip object instead of editing the current one, so other
                    // states holding the old Clip keep it unchanged.
                    r.m_inText = false;
                    if (!r.m_textClip.isEmpty()) {
                        auto clip = std::make_shared<Clip>();
                        clip->path = r.m_state->clip->path.intersected(r.m_textClip);
                        r.m_state->clip = clip;
                        r.m_textClip = QPainterPath();
                    }
                }}},
        {"Tc", {1, 0, [](R &r, const Call &) { r.m_state->charSpacing = r.Num(0); }}},
        {"Tw", {1, 0, [](R &r, const Call &) { r.m_state->wordSpacing = r.Num(0); }}},
        {"Tz", {1, 0, [](R &r, const Call &) { r.m_state->hScale = r.Num(0) / 100.0; }}},
        {"TL", {1, 0, [](R &r, const Call &) { r.m_state->leading = r.Num(0); }}},
        {"Tr", {1, 0, [](R &r, const Call &) { r.m_state->renderMode = pdflimits::ClampToInt(r.Num(0), 0, 7); }}},
        {"Ts", {1, 0, [](R &r, const Call &) { r.m_state->rise = r.Num(0); }}},
        {"Tf", {2, 0,
                [](R &r, const Call &call) {
                    const std::string &name = r.NameOperand(0, call.op);
                    GraphicState &s = *r.m_state;
                    s.fontSize = r.Num(1);
                    // A font that cannot be had leaves none selected: its text is not drawn in the
                    // previous one.
                    s.font = nullptr;
                    s.font = r.Font(r.ResourceDictionary("Font", name), name);
                }}},
        {"Td", {2, 0, [](R &r, const Call &) { r.MoveTextLine(r.Num(0), r.Num(1)); }}},
        {"TD", {2, 0,
                [](R &r, const Call &) {
                    // TD also sets the leading to the negated ty, so a later T* moves by the same
                    // step. Example: TD 0 -14 sets leading 14, and T* then moves by (0,-14).
                    r.m_state->leading = -r.Num(1);
                    r.MoveTextLine(r.Num(0), r.Num(1));
                }}},
        {"Tm", {6, 0,
                [](R &r, const Call &) {
                    // Tm sets both matrices outright; it does not combine them with the current
                    // ones.
                    r.m_textMatrix = r.m_lineMatrix =
                        QTransform(r.Num(0), r.Num(1), r.Num(2), r.Num(3), r.Num(4), r.Num(5));
                }}},
        {"T*", {0, 0, [](R &r, const Call &) { r.MoveTextLine(0, -r.m_state->leading); }}},
        // Showing text
        {"Tj", {1, 0, [](R &r, const Call &call) { r.ShowText(r.StringOperand(0, call.op)); }}},
        {"'", {1, 0,
               [](R &r, const Call &call) {
                   // The string is fetched before the line moves, so a bad operand fails the
                   // operator before the text position changes.
                   const std::string &text = r.StringOperand(0, call.op);
                   r.MoveTextLine(0, -r.m_state->leading);
                   r.ShowText(text);
               }}},
        {"\"", {3, 0,
                [](R &r, const Call &call) {
                    // The operands of " are word spacing, character spacing and the string, in
                    // that order. Both spacings stay in the state after the text is shown.
                    const std::string &text = r.StringOperand(2, call.op);
                    r.m_state->wordSpacing = r.Num(0);
                    r.m_state->charSpacing = r.Num(1);
                    r.MoveTextLine(0, -r.m_state->leading);
                    r.ShowText(text);
                }}},
        {"TJ", {1, 0,
                [](R &r, const Call &call) {
                    // TJ shows its strings in turn. A number moves the text matrix left by
                    // number/1000 of the font size, times the horizontal scale. Elements of any
                    // other kind are skipped. Example: -250 at size 12 with Tz 100 moves 3 units
                    // to the right.
                    auto *array = dynamic_cast<TPDFArray *>(r.m_operands[0].get());
                    if (!array)
                        r.Fail(call.op);
                    const GraphicState &s = *r.m_state;
                    for (int i = 0; i < array->Count(); ++i) {
                        TPDFObject *item = array->Item(i);
                        if (auto *text = dynamic_cast<TPDFString *>(item))
                            r.ShowText(text->Value);
                        else if (auto *n = dynamic_cast<TPDFNumeric *>(item))
                            r.m_textMatrix = QTransform::fromTranslate(-static_cast<double>(n->AsFloat()) / 1000.0 *
                                                                           s.fontSize * s.hScale,
                                                                       0) *
                                             r.m_textMatrix;
                    }
                }}},
        // XObjects and inline images
        {"Do", {1, 0, [](R &r, const Call &call) { r.DoXObject(r.NameOperand(0, call.op)); }}},
        {"BI", {0, 0, [](R &r, const Call &call) { r.InlineImage(call.lexer, call.content); }}},
        // Marked content does not change what is drawn.
        {"BDC", {any, 0, [](R &, const Call &) {}}},
        {"BMC", {any, 0, [](R &, const Call &) {}}},
        {"EMC", {any, 0, [](R &, const Call &) {}}},
        {"MP", {any, 0, [](R &, const Call &) {}}},
        {"DP", {any, 0, [](R &, const Call &) {}}},
        // Compatibility sections: unknown operators are ignored inside.
        {"BX", {any, 0, [](R &r, const Call &) { ++r.m_compatibility; }}},
        {"EX", {any, 0, [](R &r, const Call &) { r.m_compatibility = std::max(0, r.m_compatibility - 1); }}},
        // Glyph metrics of Type3 procedures: the widths come from the font.
        {"d0", {any, 0, [](R &, const Call &) {}}},
        {"d1", {any, 0, [](R &, const Call &) {}}},
        {"sh", {1, 0, [](R &r, const Call &call) { r.ShadingOperator(r.NameOperand(0, call.op)); }}},
    };
    const auto it = table.find(op);
    return it == table.end() ? nullptr : &it->second;
}

// Runs one operator on the operands collected in m_operands. An unknown name is an error, except
// inside BX..EX where it is skipped. Path points are charged first, then the operand count is
// checked, then run is called. EPDFOperandError and std::out_of_range from operand access both
// become Fail for this operator.
void TPDFRenderer::Execute(const std::string &op, TPDFLexer &lexer, const std::string &content)
{
    const OperatorEntry *entry = FindOperator(op);
    if (!entry) {
        if (m_compatibility == 0)
            throw EPDFRenderError("Error parsing PDF content: Unknown command: " + op);
        return;
    }
    if (entry->pathPoints > 0)
        Spend(m_work.points, pdflimits::kPagePathPoints, entry->pathPoints, "path points");
    if (entry->operands != OperatorEntry::kAnyCount)
        Need(op, static_cast<std::size_t>(entry->operands));
    // Other exceptions, such as EPDFRenderError thrown by the operators, pass through unchanged.
    try {
        entry->run(*this, OperatorCall{op, lexer, content});
    } catch (const EPDFOperandError &) {
        Fail(op);
    } catch (const std::out_of_range &) {
        Fail(op);
    }
}

void TPDFRenderer::NeedCurrentPoint(const char *op) const
{
    if (!m_hasCurrentPoint)
        throw EPDFRenderError(std::string("path segment (") + op + ") without a current point");
}

// Returns the value of the name operand at index. A missing index or an operand of another type
// fails the operator. The returned reference lives in the operand object, so it stays valid only
// while m_operands holds that object.
const std::string &TPDFRenderer::NameOperand(std::size_t index, const std::string &op)
{
    auto *name = index < m_operands.size() ? dynamic_cast<TPDFName *>(m_operands[index].get()) : nullptr;
    if (!name)
        Fail(op);
    return name->Value;
}

// Works like NameOperand, but for string operands.
const std::string &TPDFRenderer::StringOperand(std::size_t index, const std::string &op)
{
    auto *text = index < m_operands.size() ? dynamic_cast<TPDFString *>(m_operands[index].get()) : nullptr;
    if (!text)
        Fail(op);
    return text->Value;
}

// Starts a new line: the translation is applied in line-matrix space, and the text matrix restarts
// at the new line. Example: after Tm 1 0 0 1 72 700, Td 0 -14 puts both matrices at (72,686).
void TPDFRenderer::MoveTextLine(double tx, double ty)
{
    m_lineMatrix = QTransform::fromTranslate(tx, ty) * m_lineMatrix;
    m_textMatrix = m_lineMatrix;
}
