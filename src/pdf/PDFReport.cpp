/*
 * Lays out marked-up text, lines, bitmaps and tables into pages and renders them to PDF through a
 * report device. Font metrics come from a process-wide cache keyed by face, weight and italic,
 * filled by a replaceable source that reads TrueType data by default. TReportText turns those
 * metrics into per-character advances. TReportRenderer parses the tag markup, splits text into
 * measured runs, wraps them at the bounds and aligns finished lines. TPDFReportBuilder stacks
 * renderer output into paragraphs and table rows at PosY, opening pages and footers as space runs
 * out, and BuildPDF hands every page to TPDFReport::Render.
 */
#include "pdf/PDFReport.h"

#include "platform/LocaleFormat.h"
#include "base/Assert.h"
#include "pdf/FontInformation.h"
#include "pdf/TextShaper.h"
#include "base/AsciiText.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace {
// Unit tag passed to every assertion in this file.
const char *const kUnit = "UnitPDFReport";
}

// Computes a*b/c in 64 bits, rounding halves away from zero: MulDiv(7, 3, 2) gives 21/2 = 10.5, so
// 11, and MulDiv(-7, 3, 2) gives -11. A zero divisor yields -1 instead of dividing.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    // Rounds on magnitudes so the sign is applied only once, after rounding.
    const long long ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<long long>(c) : c;
    const long long q = (ap + ac / 2) / ac;
    return static_cast<int>(negative ? -q : q);
}

// ---- fonts and metrics ---------------------------------------------------------------------------------

namespace {

// Asks fontconfig for the best installed match to a family name and returns the matched family, or
// an empty string when initialisation, parsing or matching fails.
std::string matchFamily(const char *family)
{
    std::string result;
    if (!FcInit())
        return result;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    if (!pattern)
        return result;
    // The config and default substitutions must run before matching, or the match ignores aliases
    // and default properties.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &res);
    FcChar8 *name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        result = reinterpret_cast<const char *>(name);
    // Both patterns are owned here and destroyed on every path after the name has been copied out.
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return result;
}

class TTrueTypeMetrics final : public TReportFontMetrics {
public:
    explicit TTrueTypeMetrics(std::shared_ptr<const TFontInformation> info) : m_info(std::move(info)) {}
    // A zero units-per-em falls back to 1000, so later MulDiv scaling never divides by zero.
    int UnitsPerEm() const override { return m_info->UnitsPerEm ? m_info->UnitsPerEm : 1000; }
    int WinAscent() const override { return m_info->WinAscent; }
    int WinDescent() const override { return m_info->WinDescent; }
    int UnderlineThickness() const override { return m_info->UnderlineThickness; }
    int XHeight() const override { return m_info->XHeight; }
    int CapHeight() const override { return m_info->CapHeight; }
    unsigned Glyph(char16_t c) const override { return m_info->GlyphIndex(c); }
    int Advance(unsigned glyph) const override { return m_info->GlyphAdvance(static_cast<uint16_t>(glyph)); }
    int Kerning(unsigned left, unsigned right) const override
    {
        return m_info->Kerning(static_cast<uint16_t>(left), static_cast<uint16_t>(right));
    }
    // Exposes the underlying face so measuring can shape with the same data the canvas uses.
    const std::shared_ptr<const TFontInformation> &Face() const { return m_info; }

private:
    std::shared_ptr<const TFontInformation> m_info;
};

std::shared_ptr<const TReportFontMetrics> trueTypeSource(const std::string &name, int weight, bool italic)
{
    return std::make_shared<TTrueTypeMetrics>(TFontInformation::ForFace(name, weight, italic));
}

// Process-wide metrics state; the mutex guards both the source and the entries map.
struct TMetricsCache {
    std::mutex lock;
    TReportMetricsSource source = trueTypeSource;
    std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const TReportFontMetrics>> entries;
};

TMetricsCache &metricsCache()
{
    static TMetricsCache cache;
    return cache;
}

} // namespace

// Returns the cached metrics for a face, weight and italic flag, creating them through the current
// source on the first request. The lock is held while the source runs, so a source must not call
// back into this function.
std::shared_ptr<const TReportFontMetrics> ReportFontMetrics(const std::string &name, int weight, bool italic)
{
    // Names must be shorter than 32 characters.
    TW_ASSERT(name.size() < 32, kUnit);
    TMetricsCache &cache = metricsCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto key = std::make_tuple(name, weight, italic);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end())
        return it->second;
    auto metrics = cache.source(name, weight, italic);
    TW_ASSERT(metrics != nullptr, kUnit);
    cache.entries.emplace(std::move(key), metrics);
    return metrics;
}

void SetReportMetricsSource(TReportMetricsSource source)
{
    TMetricsCache &cache = metricsCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // A null source restores the TrueType reader. The cache is cleared so no metrics from the
    // previous source are handed out again.
    cache.source = source ? std::move(source) : TReportMetricsSource(trueTypeSource);
    cache.entries.clear();
}

const std::string &DefaultReportFaceName()
{
    // Resolved once, on first use, with thread-safe static initialisation. Each candidate family
    // is tried through fontconfig, and the fixed name is used only when neither matches.
    static const std::string name = [] {
        std::string family = matchFamily("MS Shell Dlg 2");
        if (family.empty())
            family = matchFamily("Tahoma");
        if (family.empty())
            family = "DejaVu Sans";
        return family;
    }();
    return name;
}

TReportFont::TReportFont() : Name(DefaultReportFaceName()) {}

// ---- items ------------------------------------------------------------------------------------------------

TReportText::TReportText(const TReportFont &font, std::u16string text, int charSpacing, uint8_t script)
    : m_font(font), m_text(std::move(text)), m_charSpacing(charSpacing), m_script(script)
{}

// Each setter clears Advances, which makes MeasureIfNeeded measure again on the next draw or
// bounds query.
void TReportText::SetFont(const TReportFont &font)
{
    m_font = font;
    Advances.clear();
}

void TReportText::SetText(std::u16string text)
{
    m_text = std::move(text);
    Advances.clear();
}

void TReportText::SetCharSpacing(int spacing)
{
    m_charSpacing = spacing;
    Advances.clear();
}

void TReportText::SetScript(uint8_t script)
{
    m_script = script;
    Advances.clear();
}

// Fills Advances with one width per UTF-16 unit, in the font size times the script percent scaled
// by the face's em, then sets Ascent and Descent. Each advance is the difference of rounded
// cumulative positions, so the advances always sum to the rounded run width. Character spacing is
// added to every advance, including the last.
void TReportText::Measure()
{
    const auto metrics = ReportFontMetrics(m_font.Name, m_font.Bold ? 700 : 400, m_font.Italic);
    const int upem = metrics->UnitsPerEm();
    const int scaled = m_font.Size * ScriptPercent(m_script);
    Advances.assign(m_text.size(), 0);
    // Text the canvas sets in the Unicode variant is shaped there; measure it with the same shaping
    // (and the same fallback faces), so wrapping and alignment see the widths that are drawn.
    const auto *trueType = dynamic_cast<const TTrueTypeMetrics *>(metrics.get());
    const bool shaped = trueType && pdftext::NeedsUnicodeFont(m_text);
    if (shaped) {
        // Shaped advances are in thousandths of an em. Units beyond the shaper's output count as
        // zero width.
        const std::vector<double> units = pdftext::ShapeText(m_text, trueType->Face()).UnitAdvances();
        double thousandths = 0;
        int previous = 0;
        for (size_t i = 0; i < m_text.size(); ++i) {
            thousandths += i < units.size() ? units[i] : 0.0;
            const int position = static_cast<int>(std::lround(thousandths * scaled / 1000.0));
            Advances[i] = position - previous + m_charSpacing;
            previous = position;
        }
    }
    long long total = 0;
    int previous = 0; // kerned advances of the face's own tables otherwise
    // Looks one glyph ahead so the kerning between each pair is added to the left character's
    // position.
    unsigned glyph = m_text.empty() ? 0 : metrics->Glyph(m_text[0]);
    for (size_t i = 0; !shaped && i < m_text.size(); ++i) {
        total += metrics->Advance(glyph);
        unsigned next = 0;
        if (i + 1 < m_text.size()) {
            next = metrics->Glyph(m_text[i + 1]);
            total += metrics->Kerning(glyph, next);
        }
        // Example: a glyph advance of 500 in a 1000-unit em at size 12 with percent 100 gives
        // 500*1200/1000 = 600.
        const int position = MulDiv(static_cast<int>(total), scaled, upem);
        Advances[i] = position - previous + m_charSpacing;
        previous = position;
        glyph = next;
    }
    Ascent = MulDiv(metrics->WinAscent(), m_font.Size * 100, upem);
    Descent = MulDiv(metrics->WinDescent(), m_font.Size * 100, upem);
    // Superscript and subscript boxes shrink to 60% of the normal height and are shifted. With
    // ascent 900 and descent 300, superscript gives Ascent 990 and Descent 720-990 = -270, while
    // subscript gives Ascent 360 and Descent 360.
    if (m_script != TReportRenderer::scNormal) {
        const int raise = m_script == TReportRenderer::scSuper ? 110 : 40;
        const int ascent = Ascent;
        Descent = MulDiv(ascent + Descent, 60, 100) - MulDiv(ascent, raise, 100);
        Ascent = MulDiv(ascent, raise, 100);
    }
}

void TReportText::MeasureIfNeeded()
{
    // Empty text has zero advances and is never measured here, so its Ascent and Descent keep
    // their previous values.
    if (Advances.size() != m_text.size())
        Measure();
}

int TReportText::Width() const
{
    int sum = 0;
    for (int a : Advances)
        sum += a;
    return sum;
}

void TReportText::Draw(const TReportDrawContext &context, TReportCanvas &canvas)
{
    MeasureIfNeeded();
    // The canvas font is sized by the script percent; positions come from Advances, which already
    // include it.
    canvas.SetFont(m_font, MulDiv(m_font.Size, ScriptPercent(m_script), 100));
    // Convert cumulative positions, so rounding never drifts along a long run.
    std::vector<int> device(Advances.size());
    int position = 0, previous = 0;
    for (size_t i = 0; i < Advances.size(); ++i) {
        position += Advances[i];
        const int d = context.ToDevice(position);
        device[i] = d - previous;
        previous = d;
    }
    canvas.TextOut(context.ToDevice(X), context.ToDevice(Y), m_text, device);
}

// Returns the run's box for right-angle orientations only. Orientation is in tenths of a degree
// and is normalised into 0..3599, so -900 is treated as 2700; any other angle, or empty text,
// reports no bounds.
bool TReportText::GetBounds(TReportRect &rect)
{
    if (m_text.empty())
        return false;
    MeasureIfNeeded();
    const int length = Width(), height = Ascent + Descent;
    switch (((m_font.Orientation % 3600) + 3600) % 3600) {
    case 0:
        rect = {X, Y, X + length, Y + height};
        return true;
    case 900:
        rect = {X, Y - length, X + height, Y};
        return true;
    case 1800:
        rect = {X - length, Y - height, X, Y};
        return true;
    case 2700:
        rect = {X - height, Y, X, Y + length};
        return true;
    default:
        return false;
    }
}

void TReportLine::Draw(const TReportDrawContext &context, TReportCanvas &canvas)
{
    canvas.Line(context.ToDevice(X1), context.ToDevice(Y1), context.ToDevice(X2), context.ToDevice(Y2), Pen,
                context.ToDevice(Pen.Width));
}

void TReportLine::Offset(int dx, int dy)
{
    X1 += dx;
    X2 += dx;
    Y1 += dy;
    Y2 += dy;
}

bool TReportLine::GetBounds(TReportRect &rect)
{
    // Normalised, so the box is valid whichever way the line was drawn.
    rect = {std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
    return true;
}

void TReportBitmap::Draw(const TReportDrawContext &context, TReportCanvas &canvas)
{
    // A zero-sized or empty bitmap draws nothing and, below, reports no bounds.
    if (Width < 1 || Height < 1 || Picture.Empty())
        return;
    canvas.StretchDraw(context.ToDevice(X), context.ToDevice(Y), context.ToDevice(X + Width),
                       context.ToDevice(Y + Height), Picture);
}

bool TReportBitmap::GetBounds(TReportRect &rect)
{
    if (Width < 1 || Height < 1 || Picture.Empty())
        return false;
    rect = {X, Y, X + Width, Y + Height};
    return true;
}

void TReportGroup::AddItem(std::unique_ptr<TReportItem> item)
{
    TW_ASSERT(item != nullptr, kUnit);
    Items.Add(std::move(item));
}

// Every entry of Items is treated as a TReportItem.
void TReportGroup::Draw(const TReportDrawContext &context, TReportCanvas &canvas)
{
    for (TBaseItem *item : Items)
        static_cast<TReportItem *>(item)->Draw(context, canvas);
}

// Moves every child, and the group's own Rect with them.
void TReportGroup::Offset(int dx, int dy)
{
    for (TBaseItem *item : Items)
        static_cast<TReportItem *>(item)->Offset(dx, dy);
    Rect.Left += dx;
    Rect.Right += dx;
    Rect.Top += dy;
    Rect.Bottom += dy;
}

// Union of the children's bounds, skipping children without any. Returns false, leaving rect
// untouched, when no child has bounds.
bool TReportGroup::GetBounds(TReportRect &rect)
{
    bool any = false;
    for (TBaseItem *item : Items) {
        TReportRect r;
        if (!static_cast<TReportItem *>(item)->GetBounds(r))
            continue;
        if (!any) {
            rect = r;
            any = true;
        } else {
            rect.Left = std::min(rect.Left, r.Left);
            rect.Top = std::min(rect.Top, r.Top);
            rect.Right = std::max(rect.Right, r.Right);
            rect.Bottom = std::max(rect.Bottom, r.Bottom);
        }
    }
    return any;
}

// Every page gets an empty root group at construction, which CheckRoot and Render rely on.
TReportPage::TReportPage(int number, int width, int height)
    : Number(number), Width(width), Height(height), Root(std::make_unique<TReportGroup>())
{}

void TReportPage::CheckRoot() const { TW_ASSERT(Root != nullptr, kUnit); }

// ---- document ----------------------------------------------------------------------------------------------

TPDFReport::TPDFReport(std::unique_ptr<TReportDevice> device)
    : m_printer(device ? std::move(device) : NewPDFPrinterDevice())
{}

TPDFReport::~TPDFReport() = default;

TReportPage *TPDFReport::AddPage()
{
    // Pages are numbered from 1 in insertion order and take the report's page size as it stands
    // when they are added.
    return Pages.Add(std::make_unique<TReportPage>(Pages.Count() + 1, PageWidth, PageHeight));
}

// Linear search by 1-based position; returns nullptr when the number is out of range.
TReportPage *TPDFReport::Page(int number) const
{
    int n = 1;
    for (TBaseItem *item : Pages)
        if (n++ == number)
            return static_cast<TReportPage *>(item);
    return nullptr;
}

// Prepares every page before output starts, then draws the pages in order onto the device. The
// first page begins the document and later ones start new pages. Any print already in progress is
// aborted first, and with no pages nothing is begun.
void TPDFReport::Render()
{
    m_printer->SetCompress(true);
    if (m_printer->Printing())
        m_printer->Abort();
    if (Pages.Count() == 0)
        return;
    bool abort = false;
    // All preparation runs before BeginDoc, so aborting here leaves no document started.
    if (OnPreparePage)
        for (TBaseItem *item : Pages) {
            OnPreparePage(*this, *static_cast<TReportPage *>(item), abort);
            if (abort)
                return;
        }
    bool first = true;
    for (TBaseItem *item : Pages) {
        auto &page = *static_cast<TReportPage *>(item);
        if (OnPage) {
            OnPage(*this, page, abort);
            if (abort) {
                // Aborting from OnPage drops the document already begun.
                if (m_printer->Printing())
                    m_printer->Abort();
                return;
            }
        }
        TW_ASSERT(page.Root != nullptr, kUnit);
        m_printer->SetPageSize(page.Width, page.Height);
        if (first)
            m_printer->BeginDoc();
        else
            m_printer->NewPage();
        first = false;
        // Resolution is read after the page starts, and the draw context converts layout units
        // with it.
        Resolution = m_printer->Resolution();
        TReportDrawContext context{Resolution};
        page.Root->Draw(context, m_printer->Canvas());
    }
    // OnFinished runs while the document is still open, before EndDoc.
    if (OnFinished)
        OnFinished(*this);
    m_printer->EndDoc();
}

// ---- typesetter ----------------------------------------------------------------------------------------------

TReportRenderer::TReportRenderer() : FallbackFont(Font.Name) {}

// Flushes the pending line first, so its alignment uses the old width, then sets the new frame. X
// and Y are relative to Left and Top.
void TReportRenderer::SetBounds(int left, int top, int right)
{
    EndLine();
    Left = left;
    Top = top;
    Width = right - left;
    X = 0;
    Y = 0;
}

void TReportRenderer::EndLine()
{
    if (LineStart)
        NewLine();
}

// Moves the items of the finished line right for centred or right alignment, then starts the next
// line one LineHeight lower.
void TReportRenderer::NewLine()
{
    if (Alignment != alLeft && LineStart && m_group) {
        // The trailing spacing of the line's last run does not count.
        int lastSpacing = 0;
        // Only the last text item of the group is looked at, searching backwards.
        for (TBaseItem *item = m_group->Items.Last(); item; item = item->Prior())
            if (auto *text = dynamic_cast<TReportText *>(item)) {
                lastSpacing = text->CharSpacing();
                break;
            }
        // Each advance carries the character spacing, so the last one's spacing is given back.
        // Example: Width 5000, X 4000, spacing 20 gives a shift of 1020 for right alignment or 510
        // centred.
        int shift = Width - X + lastSpacing;
        if (Alignment == alCenter)
            shift /= 2;
        // Items added after the line's first run, overlines included, shift with it.
        for (TBaseItem *item = LineStart; item; item = item->Next())
            static_cast<TReportItem *>(item)->Offset(shift, 0);
    }
    LineStart = nullptr;
    X = 0;
    Y += LineHeight;
}

void TReportRenderer::AddLine(TReportGroup &group, int x1, int y1, int x2, int y2, uint32_t color, int width)
{
    auto line = std::make_unique<TReportLine>();
    line->X1 = x1;
    line->Y1 = y1;
    line->X2 = x2;
    line->Y2 = y2;
    line->Pen.Color = color;
    line->Pen.Width = width;
    group.Add(std::move(line));
}

// Parses a small tag set and sends the text between tags to Emit. Bold, italic, underline and
// strike-out state carries over between calls, but the script is reset to normal at the start of
// each call. Tags are case-sensitive except br; o and O set separate overline bits.
void TReportRenderer::Write(TReportGroup &group, const std::string &markup)
{
    Script = scNormal;
    m_group = &group;
    const size_t n = markup.size();
    size_t p = 0;
    auto startsWith = [&](size_t at, std::string_view tag) { return markup.compare(at, tag.size(), tag) == 0; };
    for (;;) {
        size_t lt = markup.find('<', p);
        if (lt == std::string::npos)
            lt = n;
        // Text before the next tag, or the rest of the input when no tag follows.
        Emit(std::string_view(markup).substr(p, lt - p));
        if (lt + 1 >= n)
            return; // no "<", or it is the last character (dropped)
        size_t q = lt + 1;
        const bool closing = markup[q] == '/';
        if (closing)
            ++q;
        const std::string_view opener = closing ? "</" : "<";
        if (n - q <= 1) {
            Emit(opener); // the one character left is dropped
            return;
        }
        struct Tag {
            std::string_view name;
            int action;
        };
        // Names include the closing ">"; the first entry that matches is used.
        static const Tag tags[] = {{"b>", 0}, {"i>", 1},  {"u>", 2},  {"s>", 3},     {"o>", 4},
                                   {"O>", 5}, {"br>", 6}, {"BR>", 6}, {"super>", 7}, {"sub>", 8}};
        bool handled = false;
        for (const Tag &tag : tags) {
            if (!startsWith(q, tag.name))
                continue;
            switch (tag.action) {
            case 0:
                Font.Bold = !closing;
                break;
            case 1:
                Font.Italic = !closing;
                break;
            case 2:
                Font.Underline = !closing;
                break;
            case 3:
                Font.StrikeOut = !closing;
                break;
            case 4:
                OverLines = closing ? (OverLines & ~1u) : (OverLines | 1u);
                break;
            case 5:
                OverLines = closing ? (OverLines & ~2u) : (OverLines | 2u);
                break;
            case 6:
                NewLine();
                break;
            case 7:
                Script = closing ? scNormal : scSuper;
                break;
            case 8:
                Script = closing ? scNormal : scSub;
                break;
            }
            p = q + tag.name.size();
            handled = true;
            break;
        }
        if (handled)
            continue;
        // The form is "<langxx>" with a two-letter code: "<langde>" keeps only text for that
        // language, and "</langxx>" clears the filter. Any other "<lang" is emitted as text and
        // scanning resumes after it.
        if (startsWith(q, "lang")) {
            if (q + 6 < n && markup[q + 6] == '>') {
                m_tagLanguage = closing ? std::string() : markup.substr(q + 4, 2);
                p = q + 7;
            } else {
                Emit(opener);
                Emit("lang");
                p = q + 4;
            }
            continue;
        }
        // Not a tag of ours: "<" (or "</") is text and scanning goes on right after it.
        Emit(opener);
        p = q;
    }
}

// Replaces decimal (&#65;) and hexadecimal (&#x41;) character references with the UTF-16 unit they
// name. At the first malformed reference, everything from its "&#" on is copied unchanged, and no
// later references are replaced.
std::u16string ReplaceCharacterReferences(const std::u16string &text)
{
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        const size_t k = text.find(u"&#", i);
        if (k == std::u16string::npos) {
            out.append(text, i, std::u16string::npos);
            return out;
        }
        out.append(text, i, k - i);
        size_t j = k + 2;
        const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
        if (hex)
            ++j;
        uint32_t value = 0;
        size_t digits = 0;
        for (; j < n; ++j, ++digits) {
            const int d = HexDigitValue(text[j]);
            if (d < 0 || (!hex && d > 9))
                break;
            // Unsigned wrap-around keeps the low 16 bits exact, because 2^16 divides 2^32.
            value = value * (hex ? 16u : 10u) + static_cast<unsigned>(d); // only the low 16 bits matter
        }
        if (digits == 0 || j >= n || text[j] != u';') {
            out.append(text, k, std::u16string::npos);
            return out;
        }
        out.push_back(static_cast<char16_t>(value & 0xFFFFu));
        i = j + 1;
    }
}

// Converts a span of markup text to UTF-16 and passes it to SetRun. Text is suppressed when both
// the renderer's Language and the tag language are set and differ.
void TReportRenderer::Emit(std::string_view text)
{
    if (text.empty())
        return;
    if (!Language.empty() && !m_tagLanguage.empty() && Language != m_tagLanguage)
        return;
    const std::u16string wide = ReplaceCharacterReferences(platform::utf8ToUtf16(text));
    // Without a fallback face of its own the text stays one run: the canvas and the measuring take
    // what the face lacks from the installed faces, and a run cut at a missing character would
    // lose its shaping context (joining, ligatures, direction).
    if (FallbackFont.empty() || FallbackFont == Font.Name) {
        SetRun(wide);
        return;
    }
    // Runs the current face can set, and runs it lacks, which go to the fallback face.
    const auto metrics = ReportFontMetrics(Font.Name, Font.Bold ? 700 : 400, Font.Italic);
    size_t start = 0;
    while (start < wide.size()) {
        const bool present = metrics->Glyph(wide[start]) != 0;
        size_t end = start + 1;
        while (end < wide.size() && (metrics->Glyph(wide[end]) != 0) == present)
            ++end;
        std::u16string run = wide.substr(start, end - start);
        if (present || FallbackFont.empty() || FallbackFont == Font.Name) {
            SetRun(std::move(run));
        } else {
            // The face name is swapped only for this run and restored on both the normal and the
            // exception path, so later runs keep the main face.
            const std::string name = Font.Name;
            Font.Name = FallbackFont;
            try {
                SetRun(std::move(run));
            } catch (...) {
                Font.Name = name;
                throw;
            }
            Font.Name = name;
        }
        start = end;
    }
}

// Draws overline bars for the active OverLines bits, using the face's underline thickness and the
// text colour. Bit 1 sits 1.2 x-heights above the baseline and bit 2 sits 1.2 cap heights above
// it.
void TReportRenderer::AddOverLines(const TReportText &text)
{
    if (OverLines == 0 || !m_group)
        return;
    const auto metrics = ReportFontMetrics(text.Font().Name, text.Font().Bold ? 700 : 400, text.Font().Italic);
    const int upem = metrics->UnitsPerEm();
    const int width = MulDiv(metrics->UnderlineThickness(), text.Font().Size * 100, upem);
    const int right = text.X + text.Width();
    if (OverLines & 1) {
        // Baseline is Y plus Ascent, because SetRun placed the run's top Ascent above the line's
        // baseline.
        const int y = text.Y + text.Ascent - MulDiv(metrics->XHeight(), text.Font().Size * 120, upem);
        AddLine(*m_group, text.X, y, right, y, text.Font().Color, width);
    }
    if (OverLines & 2) {
        const int y = text.Y + text.Ascent - MulDiv(metrics->CapHeight(), text.Font().Size * 120, upem);
        AddLine(*m_group, text.X, y, right, y, text.Font().Color, width);
    }
}

// Adds a run as text items at the current pen position and wraps it. It breaks at the last space
// at or before the first overflowing character, or else at that character, and carries the
// remainder to the next lines.
void TReportRenderer::SetRun(std::u16string run)
{
    TW_ASSERT(m_group != nullptr, kUnit);
    while (!run.empty()) {
        auto *text = m_group->Add(std::make_unique<TReportText>(Font, run, CharSpacing, Script));
        if (!LineStart)
            LineStart = text;
        text->Measure();
        text->X = Left + X;
        // Aligns the baseline of runs of different sizes on the line's Y.
        text->Y = Top + Y - text->Ascent;

        const int lineStartX = X;
        size_t overflow = run.size();
        for (size_t k = 0; k < run.size(); ++k) {
            X += text->Advances[k];
            // Allowing one character spacing beyond Width means the trailing spacing of the last
            // character never causes a break.
            if (X > Width + CharSpacing) {
                overflow = k;
                break;
            }
        }
        if (overflow == run.size()) {
            AddOverLines(*text);
            return;
        }
        // Pen position after the character at lastIncluded, using the widths measured for the
        // whole run.
        auto advanceUpTo = [&](size_t lastIncluded) {
            int sum = lineStartX;
            for (size_t k = 0; k <= lastIncluded; ++k)
                sum += text->Advances[k];
            return sum;
        };
        size_t space = std::u16string::npos;
        for (size_t j = overflow + 1; j-- > 0;)
            if (run[j] == u' ') {
                space = j;
                break;
            }
        std::u16string rest;
        // The space itself is dropped from both parts, but X includes its advance. A space at
        // index 0 leaves an empty item on this line.
        if (space != std::u16string::npos) {
            X = advanceUpTo(space);
            rest = run.substr(space + 1);
            text->SetText(run.substr(0, space));
        } else if (overflow < 2) {
            // Nothing sensible to break at: the run stays whole and runs past the edge.
            X = advanceUpTo(run.size() - 1);
            AddOverLines(*text);
            return;
        } else {
            // Hard break: the overflowing character starts the next line.
            X = advanceUpTo(overflow) - text->Advances[overflow];
            rest = run.substr(overflow);
            text->SetText(run.substr(0, overflow));
        }
        // Measured again because SetText cleared the advances of the shortened run.
        text->Measure();
        AddOverLines(*text);
        NewLine();
        run = std::move(rest);
    }
}

// ---- flow layout ---------------------------------------------------------------------------------------------

TPDFReportBuilder::TPDFReportBuilder(std::string language, std::unique_ptr<TReportDevice> device)
    : Renderer(std::make_unique<TReportRenderer>()), Report(std::make_unique<TPDFReport>(std::move(device))),
      Language(std::move(language))
{
    Renderer->Language = Language;
    // Paragraph spacing is a percent of the line height.
    ParagraphSpacing = 100;
    ResetStyle();
}

TPDFReportBuilder::~TPDFReportBuilder() = default;

// These hooks do nothing here; NewPage and BuildPDF call them at margin setup, page numbering and
// page end.
void TPDFReportBuilder::GetMargins(int &, int &) {}
void TPDFReportBuilder::PageStarted(int) {}
void TPDFReportBuilder::PageEnding() {}

void TPDFReportBuilder::ResetStyle()
{
    Renderer->Font.Bold = Renderer->Font.Italic = Renderer->Font.Underline = Renderer->Font.StrikeOut = false;
    Renderer->CharSpacing = 0;
    // Line height in layout units; AddSpace and the table rules scale it by percentages.
    Renderer->LineHeight = 1200;
    Renderer->Alignment = TReportRenderer::alLeft;
}

// Optionally ends the current line, sets the footer of the page being left, adds a page, and
// resets the vertical position to one line height with the bottom at the page height. GetMargins
// may then adjust both.
TReportPage *TPDFReportBuilder::NewPage(bool endLine, bool resetStyle, bool startPage)
{
    if (endLine)
        Renderer->EndLine();
    if (startPage && Page && !InFooter) {
        // Content for the bottom of the page being left, set just below its last line.
        std::unique_ptr<TReportRenderer> saved = std::move(Renderer);
        std::unique_ptr<TReportGroup> savedParagraph = std::move(Paragraph);
        // The footer gets its own renderer and paragraph so the body's pending line and paragraph
        // survive. InFooter keeps EndParagraph and this function from breaking the page again
        // while it is set.
        Renderer = std::make_unique<TReportRenderer>();
        Renderer->Language = Language;
        Renderer->SetBounds(saved->Left, 0, saved->Left + saved->Width);
        Paragraph = std::make_unique<TReportGroup>();
        InFooter = true;
        try {
            PageEnding();
            EndParagraph(0);
        } catch (...) {
            InFooter = false;
            Renderer = std::move(saved);
            Paragraph = std::move(savedParagraph);
            throw;
        }
        InFooter = false;
        Renderer = std::move(saved);
        Paragraph = std::move(savedParagraph);
    }
    if (startPage) {
        Page = Report->AddPage();
        Pages.push_back(Page);
    }
    if (resetStyle)
        ResetStyle();
    TW_ASSERT(Page != nullptr, kUnit);
    // Starts one line down because text Y marks the baseline.
    PosY = Renderer->LineHeight;
    Bottom = Page->Height;
    GetMargins(PosY, Bottom);
    if (endLine)
        EndParagraph(0);
    return Page;
}

void TPDFReportBuilder::Write(const std::string &markup)
{
    if (!Paragraph)
        Paragraph = std::make_unique<TReportGroup>();
    Renderer->Write(*Paragraph, markup);
}

// Ends the pending line, moves the paragraph to the page at PosY, and opens a fresh paragraph
// followed by the given spacing. A paragraph that would pass Bottom first starts a new page; this
// is skipped while in the footer. Empty paragraphs are not added.
void TPDFReportBuilder::EndParagraph(int spacing)
{
    if (Paragraph) {
        Renderer->EndLine();
        const int height = Renderer->Height();
        if (Bottom < PosY + Renderer->Top + height && !InFooter)
            NewPage(false, false, true);
        TW_ASSERT(Page != nullptr, kUnit);
        Paragraph->Offset(0, PosY);
        if (Paragraph->Items.Count() > 0)
            Page->Add(std::move(Paragraph));
        // Advances even when nothing was added, so an empty paragraph still takes the renderer's
        // Height plus Top.
        PosY += height + Renderer->Top;
    }
    Paragraph = std::make_unique<TReportGroup>();
    Renderer->SetBounds(Renderer->Left, 0, Renderer->Left + Renderer->Width);
    AddSpace(spacing);
}

// Advances by a percent of the line height; -1 takes ParagraphSpacing. Example: 50 with LineHeight
// 1200 adds 600.
void TPDFReportBuilder::AddSpace(int percent)
{
    if (percent == -1)
        percent = ParagraphSpacing;
    PosY += percent * Renderer->LineHeight / 100;
    Renderer->SetBounds(Renderer->Left, 0, Renderer->Left + Renderer->Width);
}

// Adds the rule for boundary edge (0 above the first row, n below row n) when rowRules enables it.
// The rule sits a line height above the offset, lowered by half of rowSpacing percent: with
// LineHeight 1200 and rowSpacing 50, y is offset - 900.
void TPDFReportBuilder::HorizontalRule(TReportGroup &group, const std::vector<int> &edges,
                                       const std::vector<bool> &rowRules, size_t edge, int offset, int ruleWidth,
                                       int rowSpacing)
{
    if (edge >= rowRules.size() || !rowRules[edge])
        return;
    const int lineHeight = Renderer->LineHeight;
    const int y = offset + MulDiv(rowSpacing, lineHeight, 200) - lineHeight;
    TReportRenderer::AddLine(group, edges.front(), y, edges.back(), y, 0, ruleWidth);
}

// Draws the enabled column rules directly onto the page, from tableTop to PosY, with the same
// shift as the row rules. Nothing is drawn when no row has been placed since tableTop.
void TPDFReportBuilder::VerticalRules(const std::vector<int> &edges, const std::vector<bool> &columnRules, int tableTop,
                                      int ruleWidth, int rowSpacing)
{
    if (PosY <= tableTop)
        return;
    const int lineHeight = Renderer->LineHeight;
    const int d = MulDiv(rowSpacing, lineHeight, 200) - lineHeight;
    for (size_t k = 0; k < edges.size() && k < columnRules.size(); ++k)
        if (columnRules[k]) {
            auto line = std::make_unique<TReportLine>();
            line->X1 = line->X2 = edges[k];
            line->Y1 = tableTop + d;
            line->Y2 = PosY + d;
            line->Pen.Width = ruleWidth;
            Page->Add(std::move(line));
        }
}

// Lays out cells row by row, row-major, with columns given by consecutive edges. Each row is a
// group whose height is the tallest cell plus rowSpacing percent of the line height; the last row
// may be short. A row that does not fit moves to a new page, and the vertical rules are closed on
// the page it leaves.
void TPDFReportBuilder::AddTable(const std::vector<int> &edges, const std::vector<std::string> &cells,
                                 const TCellHook &cellHook, const std::vector<bool> &columnRules,
                                 const std::vector<bool> &rowRules, int ruleWidth, int cellInset, int rowSpacing,
                                 int spacingAfter)
{
    TW_ASSERT(edges.size() >= 2, kUnit);
    TW_ASSERT(Page != nullptr, kUnit);
    const size_t columns = edges.size() - 1;
    Renderer->SetBounds(0, 0, 0);
    int tableTop = PosY;
    size_t c = 0;
    size_t row = 1;
    while (c < cells.size()) {
        auto group = std::make_unique<TReportGroup>();
        if (row == 1)
            HorizontalRule(*group, edges, rowRules, 0, 0, ruleWidth, rowSpacing);
        int rowHeight = 0;
        for (size_t k = 0; k < columns; ++k) {
            TW_ASSERT(edges[k] < edges[k + 1], kUnit);
            // The left inset applies only where a rule is drawn at that edge; the right inset
            // always applies. A cell at least one unit wide is kept.
            const int left = edges[k] + (k < columnRules.size() && columnRules[k] ? cellInset : 0);
            int right = edges[k + 1] - cellInset;
            if (right < left)
                right = left + 1;
            Renderer->SetBounds(left, 0, right);
            // Called with 1-based column and row before the cell is written, so it can change the
            // renderer's style for that cell.
            if (cellHook)
                cellHook(*this, static_cast<int>(k + 1), static_cast<int>(row));
            // The appended break ends the cell's last line, so Height includes it.
            Renderer->Write(*group, cells[c] + "<br>");
            ++c;
            rowHeight = std::max(rowHeight, Renderer->Height());
            if (c >= cells.size())
                break;
        }
        Renderer->SetBounds(0, 0, 0);
        rowHeight += MulDiv(rowSpacing, Renderer->LineHeight, 100);
        HorizontalRule(*group, edges, rowRules, row, rowHeight, ruleWidth, rowSpacing);
        if (SpaceLeft() < rowHeight) {
            // The row moves whole to the next page, with the rule above it repeated there.
            VerticalRules(edges, columnRules, tableTop, ruleWidth, rowSpacing);
            NewPage(true, false, true);
            // Added at offset 0 of the moved row, so the boundary above it is repeated at the top
            // of the new page.
            HorizontalRule(*group, edges, rowRules, row - 1, 0, ruleWidth, rowSpacing);
            tableTop = PosY;
        }
        group->Offset(0, PosY);
        Page->Add(std::move(group));
        PosY += rowHeight;
        ++row;
    }
    VerticalRules(edges, columnRules, tableTop, ruleWidth, rowSpacing);
    EndParagraph(spacingAfter);
}

// Applies one rule setting to every edge and boundary, with rule width 50 and inset 300. Only full
// rows get a bottom-rule entry: 3 columns and 7 cells give 3 row-rule entries, so the partial
// third row has no rule below it.
void TPDFReportBuilder::AddSimpleTable(const std::vector<int> &edges, const std::vector<std::string> &cells, bool rules,
                                       int rowSpacing, int spacingAfter)
{
    TW_ASSERT(edges.size() >= 2, kUnit);
    const size_t columns = edges.size() - 1;
    const std::vector<bool> columnRules(edges.size(), rules);
    const std::vector<bool> rowRules(cells.size() / columns + 1, rules);
    AddTable(edges, cells, nullptr, columnRules, rowRules, 50, 300, rowSpacing, spacingAfter);
}

// Discards any paragraph not yet ended, so its text never reaches a page. Then it calls
// PageStarted for each page with Page set and its 1-based number, renders, and returns the
// device's document.
std::string TPDFReportBuilder::BuildPDF()
{
    Paragraph.reset();
    int n = 1;
    for (TReportPage *page : Pages) {
        Page = page;
        PageStarted(n++);
    }
    Report->Render();
    return Report->Printer().Document();
}

void TPDFReportBuilder::SaveToStream(std::ostream *stream)
{
    // The whole document is built in memory before it is written.
    TW_ASSERT(stream != nullptr, kUnit);
    const std::string pdf = BuildPDF();
    stream->write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
}
