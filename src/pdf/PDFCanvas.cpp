// TPDFCanvas: recording drawing operations into the display list.
#include "pdf/PDFCanvas.h"

#include "base/Assert.h"
#include "pdf/PDFFont.h"
#include "platform/LocaleFormat.h"

#include <cmath>
#include <stdexcept>

namespace {
// Unit name passed to the internal errors and assertions raised by the canvas.
const char *const kUnit = "UnitPDFCanvas";
}

// Product of two affine matrices in row-vector form. A point goes through a first and then through
// b, so r.Dx and r.Dy are a's translation carried through b's linear part plus b's own
// translation. With a a shift by (10, 0) and b a scale by 2, the result scales by 2 and shifts by
// 20.
TDLXForm TDLXForm::Combine(const TDLXForm &a, const TDLXForm &b)
{
    TDLXForm r;
    r.M11 = a.M11 * b.M11 + a.M12 * b.M21;
    r.M12 = a.M11 * b.M12 + a.M12 * b.M22;
    r.M21 = a.M21 * b.M11 + a.M22 * b.M21;
    r.M22 = a.M21 * b.M12 + a.M22 * b.M22;
    r.Dx = a.Dx * b.M11 + a.Dy * b.M21 + b.Dx;
    r.Dy = a.Dx * b.M12 + a.Dy * b.M22 + b.Dy;
    return r;
}

// Stores a negative height, which the canvas and the replay treat as the em height itself rather
// than a cell height. For 10 pt, 10 * 600 / 72 = 83.3, which rounds to 83, so Height becomes -83.
void TPDFCanvasFont::SetSize(double points)
{
    Height = -static_cast<int>(std::lround(points * TPDFCanvas::kResolution / 72.0));
}

// Reverses SetSize on the absolute height, so a positive cell height also reads back. A height of
// -83 gives 83 * 72 / 600 = 9.96 points; the rounding done in SetSize is not recovered.
double TPDFCanvasFont::Size() const { return std::abs(Height) * 72.0 / TPDFCanvas::kResolution; }

// Each canvas starts with a 10 pt font, so measuring works before any font is chosen.
TPDFCanvas::TPDFCanvas() { Font.SetSize(10); }
TPDFCanvas::~TPDFCanvas() = default;

// Starting a page discards whatever was recorded before, including an ended page that was never
// replayed, and restarts object numbering at 1.
void TPDFCanvas::StartPage(int width, int height)
{
    Reset();
    m_width = width;
    m_height = height;
    m_started = true;
    m_ended = false;
    TEmrRecord header;
    header.Type = TEmrType::Header;
    // Converts 1/7200 inch to hundredths of a millimetre by the factor 127/360. A letter-width
    // page of 61200 gives 21590, that is 215.90 mm.
    header.Rect = TDLRect{0, 0, width * 127 / 360, height * 127 / 360}; // frame in 0.01 mm
    m_records.push_back(std::move(header));
}

// Without an open page nothing is appended and PageEnded stays false, so WriteContent keeps
// refusing to write.
void TPDFCanvas::EndPage()
{
    if (!m_started)
        return;
    TEmrRecord eof;
    eof.Type = TEmrType::Eof;
    m_records.push_back(std::move(eof));
    m_ended = true;
    m_started = false;
}

// Forgetting the selected objects matters here: the cleared list no longer holds them, so the next
// drawing call must create and select the pen, brush and font again.
void TPDFCanvas::Reset()
{
    m_records.clear();
    m_width = m_height = 0;
    m_started = m_ended = false;
    m_havePen = m_haveBrush = m_haveFont = m_haveTextColor = false;
    m_penObject = m_brushObject = m_fontObject = 0;
    m_nextObject = 1;
}

void TPDFCanvas::SetTargets(TPDFFontCollection *fonts, TPDFImageCollection *images, TPDFDictionary *resources)
{
    m_fonts = fonts;
    m_images = images;
    m_resources = resources;
}

void TPDFCanvas::Recording()
{
    // Drawing outside a page is a caller fault; the page is recorded between StartPage and EndPage.
    if (!m_started)
        throw EInternalError(kUnit, "drawing on a canvas without an open page");
}

void TPDFCanvas::AddRecord(TEmrRecord record)
{
    Recording();
    m_records.push_back(std::move(record));
}

// Object numbers start at 1 and only grow within a page; 0 is kept to mean "nothing selected" in
// Select. This is only called from Require, which has already checked that a page is open.
uint32_t TPDFCanvas::CreateObject(TEmrRecord record)
{
    record.Value = static_cast<int>(m_nextObject);
    m_records.push_back(std::move(record));
    return m_nextObject++;
}

// The new object is selected before the old one is deleted, so the display list never deletes an
// object that is still selected.
void TPDFCanvas::Select(uint32_t &selected, uint32_t object)
{
    TEmrRecord select;
    select.Type = TEmrType::SelectObject;
    select.Value = static_cast<int>(object);
    m_records.push_back(std::move(select));
    if (selected != 0) {
        TEmrRecord del;
        del.Type = TEmrType::DeleteObject;
        del.Value = static_cast<int>(selected);
        m_records.push_back(std::move(del));
    }
    selected = object;
}

// Compares the current public state with what the display list last selected. It records a
// create-and-select only for the parts that differ, so repeated drawing with unchanged state adds
// just the drawing record itself.
void TPDFCanvas::Require(bool pen, bool brush, bool font)
{
    Recording();
    if (pen && (!m_havePen || !(m_recordedPen == Pen))) {
        TEmrRecord r;
        r.Type = TEmrType::CreatePen;
        r.Value2 = Pen.Style;
        r.Value3 = Pen.Width;
        r.Rect.Left = static_cast<int>(Pen.Color);
        Select(m_penObject, CreateObject(std::move(r)));
        m_recordedPen = Pen;
        m_havePen = true;
    }
    if (brush && (!m_haveBrush || !(m_recordedBrush == Brush))) {
        TEmrRecord r;
        r.Type = TEmrType::CreateBrushIndirect;
        r.Value2 = Brush.Style;
        r.Rect.Left = static_cast<int>(Brush.Color);
        Select(m_brushObject, CreateObject(std::move(r)));
        m_recordedBrush = Brush;
        m_haveBrush = true;
    }
    if (font) {
        // Slicing to the logical font leaves out the colour, which is tracked separately through
        // the SetTextColor record below.
        const TPDFLogFont &logical = Font;
        if (!m_haveFont || !(m_recordedFont == logical)) {
            TEmrRecord r;
            r.Type = TEmrType::ExtCreateFontIndirectW;
            r.Font = logical;
            Select(m_fontObject, CreateObject(std::move(r)));
            m_recordedFont = logical;
            m_haveFont = true;
        }
        if (!m_haveTextColor || m_recordedTextColor != Font.Color) {
            TEmrRecord r;
            r.Type = TEmrType::SetTextColor;
            r.Value = static_cast<int>(Font.Color);
            m_records.push_back(std::move(r));
            m_recordedTextColor = Font.Color;
            m_haveTextColor = true;
        }
    }
}

std::shared_ptr<const TFontInformation> TPDFCanvas::FontInformation() const
{
    return TFontInformation::ForFace(Font.FaceName, Font.Weight, Font.Italic);
}

// Returns advances in device units, one entry per UTF-16 unit, so the result lines up with the
// text as ExtTextOut requires.
std::vector<int> TPDFCanvas::Advances(const std::u16string &text) const
{
    auto info = FontInformation();
    // A negative height is the em size. A positive height is a cell height and is scaled to an em
    // size by UnitsPerEm / (WinAscent + WinDescent).
    const double height =
        Font.Height < 0 ? -Font.Height
                        : Font.Height * static_cast<double>(info->UnitsPerEm) / (info->WinAscent + info->WinDescent);
    std::vector<int> advances;
    advances.reserve(text.size());
    double reached = 0;
    long placed = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by another unit is joined into one code point. Its advance
        // goes on the high unit and the low unit gets 0, which keeps the one-entry-per-unit rule.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            reached += info->CharAdvance(c) * height / info->UnitsPerEm;
            const long next = std::lround(reached);
            advances.push_back(static_cast<int>(next - placed));
            advances.push_back(0);
            placed = next;
            ++i;
            continue;
        }
        reached += info->CharAdvance(c) * height / info->UnitsPerEm;
        // Rounded on the running total so that errors do not add up along a line.
        const long next = std::lround(reached);
        // With exact advances of 10.4, the running totals 10.4, 20.8 and 31.2 round to 10, 21 and
        // 31. The entries are then 10, 11 and 10, and their sum stays within half a unit of the
        // true width.
        advances.push_back(static_cast<int>(next - placed));
        placed = next;
    }
    return advances;
}

// Sums the natural advances, so the result equals the rounded running total at the last character.
int TPDFCanvas::TextWidth(const std::u16string &text) const
{
    int width = 0;
    for (int a : Advances(text))
        width += a;
    return width;
}

// A positive height is already the cell height. A negative em height is scaled up by (WinAscent +
// WinDescent) / UnitsPerEm and rounded.
int TPDFCanvas::TextHeight() const
{
    auto info = FontInformation();
    if (Font.Height > 0)
        return Font.Height;
    return static_cast<int>(
        std::lround(-Font.Height * static_cast<double>(info->WinAscent + info->WinDescent) / info->UnitsPerEm));
}

void TPDFCanvas::TextOut(int x, int y, const std::u16string &text) { ExtTextOut(x, y, 0, nullptr, text, nullptr); }

void TPDFCanvas::TextOutUtf8(int x, int y, const std::string &utf8) { TextOut(x, y, platform::utf8ToUtf16(utf8)); }

void TPDFCanvas::ExtTextOut(int x, int y, int options, const TDLRect *rect, const std::u16string &text,
                            const std::vector<int> *advances)
{
    // Font and text colour are recorded even for empty text, because this runs before the early
    // return.
    Require(false, false, true);
    if (text.empty())
        return;
    TEmrRecord r;
    r.Type = TEmrType::ExtTextOutW;
    r.Points.push_back({x, y});
    r.Value = options;
    if (rect)
        r.Rect = *rect;
    r.Text = text;
    if (advances) {
        // Explicit advances must have one entry per UTF-16 unit of the text, so a surrogate pair
        // needs a trailing entry for its low unit.
        TW_ASSERT(advances->size() == text.size(), kUnit);
        r.Dx = *advances;
    } else if (options & kEtoGlyphIndex) {
        auto info = FontInformation();
        const double height = std::abs(Font.Height);
        for (char16_t g : text)
            r.Dx.push_back(static_cast<int>(std::lround(info->GlyphAdvance(g) * height / info->UnitsPerEm)));
    } else {
        r.Dx = Advances(text);
    }
    m_records.push_back(std::move(r));
}

void TPDFCanvas::SetBkMode(int mode)
{
    TEmrRecord r;
    r.Type = TEmrType::SetBkMode;
    r.Value = mode;
    AddRecord(std::move(r));
}

void TPDFCanvas::SetBkColor(uint32_t color)
{
    TEmrRecord r;
    r.Type = TEmrType::SetBkColor;
    r.Value = static_cast<int>(color);
    AddRecord(std::move(r));
}

void TPDFCanvas::MoveTo(int x, int y)
{
    TEmrRecord r;
    r.Type = TEmrType::MoveToEx;
    r.Points.push_back({x, y});
    AddRecord(std::move(r));
}

void TPDFCanvas::LineTo(int x, int y)
{
    Require(true, false, false);
    TEmrRecord r;
    r.Type = TEmrType::LineTo;
    r.Points.push_back({x, y});
    m_records.push_back(std::move(r));
}

// Shapes require both pen and brush; at replay a null pen or a null brush simply drops that part
// of the painting.
void TPDFCanvas::AddShape(TEmrType type, const TDLRect &rect, std::vector<TDLPoint> points, int v2, int v3)
{
    Require(true, true, false);
    TEmrRecord r;
    r.Type = type;
    r.Rect = rect;
    r.Points = std::move(points);
    r.Value2 = v2;
    r.Value3 = v3;
    m_records.push_back(std::move(r));
}

void TPDFCanvas::Rectangle(int l, int t, int r, int b) { AddShape(TEmrType::Rectangle, {l, t, r, b}); }
void TPDFCanvas::RoundRect(int l, int t, int r, int b, int w, int h)
{
    AddShape(TEmrType::RoundRect, {l, t, r, b}, {}, w, h);
}
void TPDFCanvas::Ellipse(int l, int t, int r, int b) { AddShape(TEmrType::Ellipse, {l, t, r, b}); }
void TPDFCanvas::Arc(int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    AddShape(TEmrType::Arc, {l, t, r, b}, {{xs, ys}, {xe, ye}});
}
void TPDFCanvas::Chord(int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    AddShape(TEmrType::Chord, {l, t, r, b}, {{xs, ys}, {xe, ye}});
}
void TPDFCanvas::Pie(int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    AddShape(TEmrType::Pie, {l, t, r, b}, {{xs, ys}, {xe, ye}});
}

void TPDFCanvas::Polygon(const std::vector<TDLPoint> &points) { AddShape(TEmrType::Polygon, {}, points); }
void TPDFCanvas::Polyline(const std::vector<TDLPoint> &points) { AddShape(TEmrType::Polyline, {}, points); }
void TPDFCanvas::PolyPolygon(const std::vector<TDLPoint> &points, const std::vector<int> &counts)
{
    Require(true, true, false);
    TEmrRecord r;
    r.Type = TEmrType::PolyPolygon;
    r.Points = points;
    r.Counts = counts;
    // Each count is the number of points in one polygon, and together the counts must cover every
    // point.
    size_t total = 0;
    for (int c : counts)
        total += static_cast<size_t>(c);
    TW_ASSERT(total == points.size(), kUnit);
    m_records.push_back(std::move(r));
}
void TPDFCanvas::PolyBezier(const std::vector<TDLPoint> &points)
{
    // A start point plus three points per cubic segment, so the point count is 1, 4, 7 and so on.
    TW_ASSERT(points.size() % 3 == 1, kUnit);
    AddShape(TEmrType::PolyBezier, {}, points);
}
void TPDFCanvas::PolyBezierTo(const std::vector<TDLPoint> &points)
{
    // Continues from the current point, so there are three points per segment and no start point.
    TW_ASSERT(points.size() % 3 == 0, kUnit);
    AddShape(TEmrType::PolyBezierTo, {}, points);
}

namespace {
// Builds a record with only a type and an integer value, for the state and path records below.
TEmrRecord Simple(TEmrType type, int value = 0)
{
    TEmrRecord r;
    r.Type = type;
    r.Value = value;
    return r;
}
} // namespace

void TPDFCanvas::SetPolyFillMode(int mode) { AddRecord(Simple(TEmrType::SetPolyFillMode, mode)); }
void TPDFCanvas::SetArcDirection(int direction) { AddRecord(Simple(TEmrType::SetArcDirection, direction)); }
void TPDFCanvas::BeginPath() { AddRecord(Simple(TEmrType::BeginPath)); }
void TPDFCanvas::EndPath() { AddRecord(Simple(TEmrType::EndPath)); }
void TPDFCanvas::CloseFigure() { AddRecord(Simple(TEmrType::CloseFigure)); }
// Path painting selects only the state its operator uses: filling needs the brush, stroking the
// pen.
void TPDFCanvas::FillPath()
{
    Require(false, true, false);
    AddRecord(Simple(TEmrType::FillPath));
}
void TPDFCanvas::StrokePath()
{
    Require(true, false, false);
    AddRecord(Simple(TEmrType::StrokePath));
}
void TPDFCanvas::StrokeAndFillPath()
{
    Require(true, true, false);
    AddRecord(Simple(TEmrType::StrokeAndFillPath));
}
void TPDFCanvas::AbortPath() { AddRecord(Simple(TEmrType::AbortPath)); }

void TPDFCanvas::StretchDraw(const TDLRect &destination, std::shared_ptr<const TPDFBitmap> bitmap)
{
    // A bitmap is required; at replay, image records without one are skipped.
    TW_ASSERT(bitmap != nullptr, kUnit);
    TEmrRecord r;
    r.Type = TEmrType::StretchBlt;
    r.Rect = destination;
    r.Bitmap = std::move(bitmap);
    AddRecord(std::move(r));
}

void TPDFCanvas::SaveDC() { AddRecord(Simple(TEmrType::SaveDC)); }
void TPDFCanvas::RestoreDC(int level)
{
    // A negative level counts back from the latest save and a positive level names a save by
    // number; the translator's RestoreDC case resolves both.
    AddRecord(Simple(TEmrType::RestoreDC, level));
    // What is selected now is whatever was saved: select our state again before the next drawing.
    m_havePen = m_haveBrush = m_haveFont = m_haveTextColor = false;
}

// Replaces the world transform; at replay, the coordinates of later records pass through it.
void TPDFCanvas::SetWorldTransform(const TDLXForm &xform)
{
    TEmrRecord r = Simple(TEmrType::SetWorldTransform);
    r.XForm = xform;
    AddRecord(std::move(r));
}

// The mode chooses between resetting to identity and multiplying on the left or the right, as
// handled in the replay.
void TPDFCanvas::ModifyWorldTransform(const TDLXForm &xform, int mode)
{
    TEmrRecord r = Simple(TEmrType::ModifyWorldTransform, mode);
    r.XForm = xform;
    AddRecord(std::move(r));
}

void TPDFCanvas::SetMapMode(int mode) { AddRecord(Simple(TEmrType::SetMapMode, mode)); }
void TPDFCanvas::SetWindowOrg(int x, int y)
{
    TEmrRecord r = Simple(TEmrType::SetWindowOrgEx);
    r.Points.push_back({x, y});
    AddRecord(std::move(r));
}
void TPDFCanvas::SetRop2(int mode) { AddRecord(Simple(TEmrType::SetRop2, mode)); }
// At replay, only comments starting with "PDF\0" are copied into the content stream; any other
// comment is recorded but writes nothing.
void TPDFCanvas::Comment(const std::string &data)
{
    TEmrRecord r = Simple(TEmrType::GdiComment);
    r.Data = data;
    AddRecord(std::move(r));
}
