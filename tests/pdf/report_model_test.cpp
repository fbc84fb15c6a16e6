#include "report_fakes.h"
#include "data/CountingReportBuilder.h"

#include "base/Assert.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Only direct children are looked at, so the text of a paragraph or table row needs that group
// itself passed in.
std::vector<TReportText *> texts(const TReportGroup &group)
{
    std::vector<TReportText *> out;
    for (TBaseItem *item : group.Items)
        if (auto *t = dynamic_cast<TReportText *>(item))
            out.push_back(t);
    return out;
}

std::vector<TReportLine *> lines(const TReportGroup &group)
{
    std::vector<TReportLine *> out;
    for (TBaseItem *item : group.Items)
        if (auto *l = dynamic_cast<TReportLine *>(item))
            out.push_back(l);
    return out;
}

// The group's text, one string per baseline (runs joined), in order.
std::vector<std::u16string> textLines(const TReportGroup &group)
{
    std::vector<std::u16string> out;
    int lastBaseline = 0;
    bool first = true;
    for (TReportText *t : texts(group)) {
        // Y is the top of a run, so runs of different heights on one line differ in Y; what they
        // share is the baseline, Y plus Ascent.
        const int baseline = t->Y + t->Ascent;
        if (first || baseline != lastBaseline)
            out.emplace_back();
        out.back() += t->Text();
        lastBaseline = baseline;
        first = false;
    }
    return out;
}

// Runs are joined with nothing between them, so a <br> leaves no trace in the result: x<br>y<BR>z
// gives xyz.
std::u16string allText(const TReportGroup &group)
{
    std::u16string s;
    for (TReportText *t : texts(group))
        s += t->Text();
    return s;
}

// The builder owns the recording device; pass a state to read its calls and pages afterwards.
std::unique_ptr<TPDFReportBuilder> recordingBuilder(std::shared_ptr<TRecordingDevice::State> state = nullptr)
{
    if (!state)
        state = std::make_shared<TRecordingDevice::State>();
    return std::make_unique<TMyReportBuilder>("", std::make_unique<TRecordingDevice>(state));
}

} // namespace

// Halves round away from zero: 3*1/2 = 1.5 gives 2 and -1*1/2 gives -1. The product 2000000000*3
// does not overflow, and a zero divisor gives -1.
TEST(ReportMulDiv, RoundsToNearestLikeTheWindowsCall)
{
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {{7200, 600, 7200, 600}, {1, 1, 2, 1},   {-1, 1, 2, -1}, {3, 1, 2, 2},
                          {5, 1, 3, 2},           {-5, 1, 3, -2}, {1, 1, 0, -1},  {2000000000, 3, 4, 1500000000},
                          {100, -3, 7, -43}};
    for (const auto &c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// ---- mark-up ---------------------------------------------------------------------------------------

TEST(ReportMarkup, ScanningEdgeCases)
{
    TFixedMetricsScope metrics;
    struct Case {
        std::string markup;
        std::u16string text;
    };
    const Case cases[] = {
        {"a<b", u"a<"}, // "<" plus a single last character: "<" is text, the rest dropped
        {"ab<", u"ab"}, // a trailing "<" is dropped
        {"a</", u"a</"},
        {"<x>hi</x>", u"<x>hi</x>"}, // unknown tags come out unchanged, opening and closing
        {"<B>x</I>", u"<B>x</I>"},   // tags are case-sensitive
        {"<b>bold</b> plain", u"bold plain"},
        {"x<br>y<BR>z", u"xyz"},
        {"&#65;&#x42;&#X43;", u"ABC"},       // numeric references, decimal and hexadecimal
        {"a&#6x5;b", u"a&#6x5;b"},           // a reference that does not parse stays
        {"&#65;&#zz;&#66;", u"A&#zz;&#66;"}, // and stops the replacing for the rest
        {"&#65", u"&#65"},                   // no ";"
        {"&#;", u"&#;"},
        {"&#x20AC;", u"\u20AC"},
        {"&#65601;", u"A"},          // low 16 bits
        {"<langABC>", u"<langABC>"}, // "lang" not followed by two letters and ">"
        {"<lang", u"<lang"},
        {"caf\xC3\xA9", u"caf\u00E9"}, // UTF-8 text
        {"<super>2</super><sub>x</sub>", u"2x"},
    };
    // A fresh renderer per case, since styles carry over between writes on one renderer; the wide
    // bounds keep every case on one line.
    for (const auto &c : cases) {
        TReportRenderer r;
        TReportGroup group;
        r.SetBounds(0, 0, 100000);
        r.Write(group, c.markup);
        EXPECT_EQ(allText(group), c.text) << c.markup;
    }
}

TEST(ReportMarkup, StylesPersistAcrossWritesButScriptDoesNot)
{
    TFixedMetricsScope metrics;
    TReportRenderer r;
    TReportGroup group;
    r.SetBounds(0, 0, 100000);
    // Styles opened here stay on through the next two writes, while the superscript opened in the
    // second write ends with it.
    r.Write(group, "<b><i><u><s>one");
    r.Write(group, "two<super>three");
    r.Write(group, "four</b></i></u></s>five");
    // Five runs: one, two, three (superscript), four, five.
    const auto t = texts(group);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_TRUE(t[1]->Font().Bold && t[1]->Font().Italic && t[1]->Font().Underline && t[1]->Font().StrikeOut);
    EXPECT_EQ(t[2]->Script(), TReportRenderer::scSuper);
    EXPECT_EQ(t[3]->Script(), TReportRenderer::scNormal); // a new Write starts unscripted
    EXPECT_TRUE(t[3]->Font().Bold);
    EXPECT_FALSE(t[4]->Font().Bold || t[4]->Font().Italic || t[4]->Font().Underline || t[4]->Font().StrikeOut);
    // Bold and italic faces are measured with their own metrics.
    EXPECT_NE(std::find(metrics.requested.begin(), metrics.requested.end(), r.Font.Name + "/700i"),
              metrics.requested.end());
}

TEST(ReportMarkup, LanguageFilter)
{
    TFixedMetricsScope metrics;
    TReportRenderer r;
    r.Language = "nl";
    TReportGroup group;
    r.SetBounds(0, 0, 100000);
    // Only the nl section passes the nl filter. The de section is dropped but the spaces around it
    // remain, giving two spaces.
    r.Write(group, "all <langnl>nl</langnl> <langde>de</langde> end");
    EXPECT_EQ(allText(group), u"all nl  end");

    TReportRenderer unfiltered; // no filter: every language passes
    TReportGroup group2;
    unfiltered.SetBounds(0, 0, 100000);
    unfiltered.Write(group2, "<langnl>nl</langnl><langde>de</langde>");
    EXPECT_EQ(allText(group2), u"nlde");
}

TEST(ReportMarkup, CharactersTheFontLacksUseTheFallbackFace)
{
    TFixedMetricsScope metrics;
    TReportRenderer r;
    r.Font.Name = "Main Face";
    r.FallbackFont = "Fallback Face";
    TReportGroup group;
    r.SetBounds(0, 0, 100000);
    // U+20AC has no glyph in the fixed metrics, so the two euro signs form one run in the fallback
    // face between two runs in the main face.
    r.Write(group, "ab&#x20AC;&#x20AC;cd");
    const auto t = texts(group);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->Text(), u"ab");
    EXPECT_EQ(t[0]->Font().Name, "Main Face");
    EXPECT_EQ(t[1]->Text(), u"\u20AC\u20AC");
    EXPECT_EQ(t[1]->Font().Name, "Fallback Face");
    EXPECT_EQ(t[2]->Font().Name, "Main Face");
    EXPECT_EQ(t[2]->X, t[1]->X + t[1]->Width()); // runs continue on the line
}

// ---- measuring and geometry --------------------------------------------------------------------------

TEST(ReportText, MeasuringWithKerningAndScripts)
{
    TFixedMetricsScope metrics;
    // Default font at 8 points: each glyph is 500 font units scaled by 0.8, with A before V kerned
    // by -100.
    TReportText text(TReportFont(), u"AVA", 0, TReportRenderer::scNormal);
    text.Measure();
    // Cumulative: 400 font units -> 320, 900 -> 720, 1400 -> 1120.
    EXPECT_EQ(text.Advances, (std::vector<int>{320, 400, 400}));
    EXPECT_EQ(text.Ascent, 640);
    EXPECT_EQ(text.Descent, 160);

    text.SetCharSpacing(10);
    EXPECT_TRUE(text.Advances.empty()); // changing the spacing clears the advances
    TReportRect bounds;
    ASSERT_TRUE(text.GetBounds(bounds)); // and bounds measure again
    // The width is 1120 plus 10 for each of the three characters; the height is 640 + 160.
    EXPECT_EQ(bounds, (TReportRect{0, 0, 1150, 800}));

    TReportText super(TReportFont(), u"2", 0, TReportRenderer::scSuper);
    super.Measure();
    // A script run is set at 60 % size: 400 * 0.6 = 240.
    EXPECT_EQ(super.Advances, (std::vector<int>{240}));
    EXPECT_EQ(super.Ascent, 704);        // 110 % of the normal ascent above the baseline
    EXPECT_EQ(super.Descent, 480 - 704); // 60 % high in all
    TReportText sub(TReportFont(), u"2", 0, TReportRenderer::scSub);
    sub.Measure();
    // A subscript's ascent is 40 % of 640, so its bottom lies 224 below the baseline.
    EXPECT_EQ(sub.Ascent, 256);
    EXPECT_EQ(sub.Descent, 480 - 256);
}

TEST(ReportItems, BoundsOfEveryKind)
{
    TFixedMetricsScope metrics;
    TReportText empty;
    TReportRect r;
    EXPECT_FALSE(empty.GetBounds(r));

    TReportFont rotated;
    struct Case {
        int orientation;
        bool has;
        TReportRect rect;
    };
    // The text ab is 800 wide and 800 high, placed at (100, 200). Each step of 900 swings the box
    // a quarter turn around that point; 450 lies between steps and gives no bounds.
    const Case cases[] = {{0, true, {100, 200, 900, 1000}},
                          {900, true, {100, -600, 900, 200}},
                          {1800, true, {-700, -600, 100, 200}},
                          {2700, true, {-700, 200, 100, 1000}},
                          {450, false, {}}};
    for (const auto &c : cases) {
        rotated.Orientation = c.orientation;
        TReportText t(rotated, u"ab", 0, 0);
        t.X = 100;
        t.Y = 200;
        TReportRect b;
        EXPECT_EQ(t.GetBounds(b), c.has) << c.orientation;
        if (c.has) {
            EXPECT_EQ(b, c.rect) << c.orientation;
        }
    }

    TReportLine line;
    line.X1 = 500;
    line.Y1 = 10;
    line.X2 = 100;
    line.Y2 = 90;
    ASSERT_TRUE(line.GetBounds(r));
    // Bounds are normalised whatever the order of the end points.
    EXPECT_EQ(r, (TReportRect{100, 10, 500, 90}));

    TReportBitmap bmp;
    bmp.Width = 100;
    bmp.Height = 50;
    EXPECT_FALSE(bmp.GetBounds(r)); // no picture
    bmp.Picture = TDIBitmap(2, 2, 24);
    ASSERT_TRUE(bmp.GetBounds(r));
    EXPECT_EQ(r, (TReportRect{0, 0, 100, 50}));
    bmp.Height = 0;
    EXPECT_FALSE(bmp.GetBounds(r));

    TReportGroup group;
    EXPECT_FALSE(group.GetBounds(r));
    group.Add(std::make_unique<TReportText>());
    EXPECT_FALSE(group.GetBounds(r)); // only items with bounds count
    auto *l = group.Add(std::make_unique<TReportLine>());
    l->X1 = -5;
    l->Y1 = 3;
    l->X2 = 10;
    l->Y2 = 4;
    auto *t = group.Add(std::make_unique<TReportText>(TReportFont(), u"a", 0, 0));
    t->X = 50;
    t->Y = 60;
    ASSERT_TRUE(group.GetBounds(r));
    // Union of the line from (-5, 3) to (10, 4) and the text a at (50, 60), which is 400 wide and
    // 800 high.
    EXPECT_EQ(r, (TReportRect{-5, 3, 450, 860}));
    group.Offset(10, 20);
    ASSERT_TRUE(group.GetBounds(r));
    EXPECT_EQ(r, (TReportRect{5, 23, 460, 880}));
    EXPECT_THROW(group.Add(std::unique_ptr<TReportText>()), EInternalError);
}

TEST(ReportItems, DrawConvertsToDeviceUnits)
{
    TFixedMetricsScope metrics;
    TRecordingCanvas canvas;
    // At 600 dots per inch a coordinate c becomes MulDiv(c, 600, 7200), one dot per 12 units.
    TReportDrawContext context{600};
    TReportGroup group;
    auto *t = group.Add(std::make_unique<TReportText>(TReportFont(), u"AVA", 0, TReportRenderer::scSuper));
    t->X = 7200;
    t->Y = 3600;
    TReportRenderer::AddLine(group, 0, 0, 7200, 12, 0xFF0000, 50);
    auto *b = group.Add(std::make_unique<TReportBitmap>());
    b->Picture = TDIBitmap(1, 1, 24);
    b->X = 720;
    b->Y = 720;
    b->Width = 7200;
    b->Height = 3600;
    // Items draw in order, and the text first sets its font, which gives four records.
    group.Draw(context, canvas);
    ASSERT_EQ(canvas.records.size(), 4u);
    EXPECT_EQ(canvas.records[0].kind, "font");
    EXPECT_EQ(canvas.records[0].a, 5); // 8 points at 60 %
    EXPECT_EQ(canvas.records[1].kind, "text");
    EXPECT_EQ(canvas.records[1].a, 600);
    // 3600 becomes 300: the text is placed by its top, Y, not by its baseline.
    EXPECT_EQ(canvas.records[1].b, 300);
    int sum = 0;
    for (int a : canvas.records[1].advances)
        sum += a;
    EXPECT_EQ(sum, MulDiv(t->Width(), 600, 7200)); // cumulative conversion: no drift
    EXPECT_EQ(canvas.records[2].kind, "line");
    EXPECT_EQ(canvas.records[2].c, 600);
    // Y2 = 12 units becomes exactly one dot.
    EXPECT_EQ(canvas.records[2].d, 1);
    EXPECT_EQ(canvas.records[2].advances[0], 4); // pen width 50 -> 4.17 dots
    EXPECT_EQ(canvas.records[3].kind, "bitmap");
    // 720 becomes 60. The right edge comes from X + Width = 7920, which becomes 660, and the
    // bottom from Y + Height = 4320, which becomes 360.
    EXPECT_EQ(canvas.records[3].a, 60);
    EXPECT_EQ(canvas.records[3].c, 660);
    EXPECT_EQ(canvas.records[3].d, 360);
}

// ---- wrapping and alignment -----------------------------------------------------------------------------

TEST(ReportWrap, BreaksAtSpacesAndInsideLongWords)
{
    TFixedMetricsScope metrics; // 400 per character at 8 points
    struct Case {
        const char *markup;
        int width;
        std::vector<std::u16string> lines;
    };
    // At 400 per character, aaa bbb needs 2800. A width of 2000 holds one word and 2800 holds two;
    // 1000 holds two characters of a word without spaces.
    const Case cases[] = {
        {"aaa bbb ccc", 2000, {u"aaa", u"bbb", u"ccc"}},
        {"aaa bbb ccc", 2800, {u"aaa bbb", u"ccc"}},
        {"abcdefgh", 1000, {u"ab", u"cd", u"ef", u"gh"}}, // no space: break before the overflowing character
        {"abcdefgh", 300, {u"abcdefgh"}},                 // fewer than two characters fit: stays whole
        {"ab", 800, {u"ab"}},                             // exactly full
        {"one<br>two", 100000, {u"one", u"two"}},
    };
    for (const auto &c : cases) {
        TReportRenderer r;
        TReportGroup group;
        r.SetBounds(0, 0, c.width);
        r.Write(group, c.markup);
        EXPECT_EQ(textLines(group), c.lines) << c.markup << " in " << c.width;
    }
}

TEST(ReportWrap, BaselinesAndHeight)
{
    TFixedMetricsScope metrics;
    TReportRenderer r;
    TReportGroup group;
    // The area runs from x 1000 to 3000, which is 2000 wide, so aaa bbb (2800) breaks after aaa;
    // the first baseline goes at the top, 500.
    r.SetBounds(1000, 500, 3000);
    r.Write(group, "aaa bbb<br>");
    const auto t = texts(group);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->X, 1000);
    EXPECT_EQ(t[0]->Y, 500 - 640); // the first baseline lies on the area's top
    EXPECT_EQ(t[1]->X, 1000);
    EXPECT_EQ(t[1]->Y, 500 + 1200 - 640);
    // Two lines at 1200 each; the trailing <br> adds no third line.
    EXPECT_EQ(r.Height(), 2400);
}

TEST(ReportWrap, AlignmentShiftsWholeLines)
{
    TFixedMetricsScope metrics;
    struct Case {
        uint8_t alignment;
        int charSpacing;
        int x;
    };
    // The two runs are 800 wide: right alignment puts them at 4000 - 800 = 3200, centring at 1600.
    // With spacing 50 they measure 900, but the last character's spacing is left out, giving 4000
    // - 850.
    const Case cases[] = {{TReportRenderer::alLeft, 0, 0},
                          {TReportRenderer::alRight, 0, 4000 - 800},
                          {TReportRenderer::alCenter, 0, (4000 - 800) / 2},
                          {TReportRenderer::alRight, 50, 4000 - 900 + 50}}; // trailing spacing ignored
    for (const auto &c : cases) {
        TReportRenderer r;
        r.Alignment = c.alignment;
        r.CharSpacing = c.charSpacing;
        TReportGroup group;
        r.SetBounds(0, 0, 4000);
        r.Write(group, "a<b>b</b><br>");
        const auto t = texts(group);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]->X, c.x) << int(c.alignment);
        EXPECT_EQ(t[1]->X, t[0]->X + t[0]->Width());
    }
}

TEST(ReportWrap, OverLinesAtXHeightAndCapHeight)
{
    TFixedMetricsScope metrics;
    TReportRenderer r;
    r.Font.Color = 0x123456;
    TReportGroup group;
    r.SetBounds(0, 0, 100000);
    // <o> draws a line over the x height and <O> one over the cap height; n gets none, so there
    // are two lines.
    r.Write(group, "<o>x</o><O>E</O>n");
    const auto l = lines(group);
    ASSERT_EQ(l.size(), 2u);
    const auto t = texts(group);
    // y = Y + Ascent - h * size * 1.2 / em: x-height 500 -> 480, cap height 700 -> 672.
    EXPECT_EQ(l[0]->Y1, t[0]->Y + 640 - 480);
    EXPECT_EQ(l[1]->Y1, t[1]->Y + 640 - 672);
    EXPECT_EQ(l[0]->X1, t[0]->X);
    EXPECT_EQ(l[0]->X2, t[0]->X + 400);
    EXPECT_EQ(l[0]->Pen.Width, 40); // underline thickness 50 at 8 points
    EXPECT_EQ(l[0]->Pen.Color, 0x123456u);
}

// ---- builder ---------------------------------------------------------------------------------------------

TEST(ReportBuilder, FirstPageMarginsAndParagraphs)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    EXPECT_EQ(b->PosY, 7200); // first baseline one inch down
    EXPECT_EQ(b->Bottom, 84189 - 7200);
    b->Renderer->SetBounds(0, 0, 20000);
    b->Write("hello<br>world<br>");
    b->EndParagraph(100);
    // Two lines make 2400, then EndParagraph(100) adds 1200, a full line.
    EXPECT_EQ(b->PosY, 7200 + 2400 + 1200);
    const auto t = texts(*b->Page->Root);
    EXPECT_TRUE(t.empty()); // the paragraph is a group of its own
    ASSERT_EQ(b->Page->Root->Items.Count(), 1);
    auto *paragraph = static_cast<TReportGroup *>(b->Page->Root->Items.First());
    // The paragraph's first baseline lies on the PosY it started at.
    EXPECT_EQ(texts(*paragraph)[0]->Y + 640, 7200);
    // AddSpace(-1) adds one line, 1200, and AddSpace(50) adds half of one, 600.
    b->AddSpace(-1);
    EXPECT_EQ(b->PosY, 7200 + 3600 + 1200);
    b->AddSpace(50);
    EXPECT_EQ(b->PosY, 7200 + 4800 + 600);
}

TEST(ReportBuilder, ParagraphThatDoesNotFitStartsANewPage)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    // Leaves 1000 units, less than the 2400 the two-line paragraph needs.
    b->PosY = b->Bottom - 1000;
    b->Renderer->SetBounds(0, 0, 20000);
    b->Write("one<br>two<br>");
    b->EndParagraph(0);
    ASSERT_EQ(b->Pages.size(), 2u);
    // The paragraph moved whole to the second page, starting at the top margin, and the first page
    // keeps nothing.
    EXPECT_EQ(b->PosY, 7200 + 2400);
    EXPECT_EQ(b->Pages[0]->Root->Items.Count(), 0);
}

TEST(ReportTable, EmptyCellsTakeOneLineAndRulesFollowTheFlags)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    const std::vector<int> edges = {1000, 5000, 9000};
    // Row 1 empty, row 2 two lines in its second cell, row 3 one line.
    const std::vector<std::string> cells = {"", "", "a", "<b>x</b><br>", "b", "c"};
    // Two columns and three rows. Column rules are all off; the row rules, from the top edge down,
    // are none, under row 1, none and under row 3. The 50 is the rule width, 100 the cell inset,
    // and 20 the padding as a percent of a line, here 240.
    b->AddTable(edges, cells, nullptr, {false, false, false}, {false, true, false, true}, 50, 100, 20, 0);
    ASSERT_EQ(b->Page->Root->Items.Count(), 3);
    std::vector<TReportGroup *> rows;
    for (TBaseItem *item : b->Page->Root->Items)
        rows.push_back(static_cast<TReportGroup *>(item));
    // Row heights: 1200 + 240, 2400 + 240, 1200 + 240.
    EXPECT_EQ(b->PosY, 7200 + 1440 + 2640 + 1440);
    // Rule under row 1 (above the two-line row) and under row 3; none at the top.
    const auto rule1 = lines(*rows[0]);
    ASSERT_EQ(rule1.size(), 1u);
    // The rule sits at the next row's first baseline, 7200 + 1440, moved by 120 (half of the 240
    // padding) minus one 1200 line, i.e. by -1080.
    EXPECT_EQ(rule1[0]->Y1, 7200 + 1440 + MulDiv(20, 1200, 200) - 1200);
    EXPECT_EQ(rule1[0]->X1, 1000);
    EXPECT_EQ(rule1[0]->X2, 9000);
    EXPECT_EQ(rule1[0]->Pen.Width, 50);
    EXPECT_TRUE(lines(*rows[1]).empty());
    EXPECT_EQ(lines(*rows[2]).size(), 1u);
    // Cell text starts at the left edge (no column rule) and the cell inset keeps it off the right one.
    const auto t = texts(*rows[1]);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->X, 1000);
    EXPECT_EQ(t[1]->X, 5000);
    // The row's first baseline follows row 1's 1440.
    EXPECT_EQ(t[0]->Y + 640, 7200 + 1440);
}

TEST(ReportTable, RowThatDoesNotFitMovesWholeWithTheRuleRepeated)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    const std::vector<int> edges = {0, 4000, 8000, 12000};
    std::vector<std::string> cells;
    const int rowsWanted = 60; // 60 x 1440 > one page of 69789 - 7200
    for (int i = 0; i < rowsWanted; ++i) {
        cells.push_back("row " + std::to_string(i + 1));
        cells.push_back("x");
        cells.push_back(std::to_string(i));
    }
    b->AddTable(edges, cells, &TMyReportBuilder::CellHook, {true, false, false, true},
                std::vector<bool>(rowsWanted + 1, true), 50, 100, 20, 0);
    ASSERT_EQ(b->Pages.size(), 2u);
    // Which rows went where, and where the rules are.
    auto rowGroups = [](TReportPage *page) {
        std::vector<TReportGroup *> out;
        for (TBaseItem *item : page->Root->Items)
            if (auto *g = dynamic_cast<TReportGroup *>(item))
                out.push_back(g);
        return out;
    };
    const auto first = rowGroups(b->Pages[0]), second = rowGroups(b->Pages[1]);
    // No row is split or lost: every row lands whole on one of the two pages.
    EXPECT_EQ(first.size() + second.size(), size_t(rowsWanted));
    // Rows fit while SpaceLeft() >= 1440: (84189 - 7200 - 7200 - 1440) / 1440 + 1 = 48 on the first page.
    EXPECT_EQ(first.size(), 48u);
    // The first row of page 2 starts at the top margin and carries the rule above it again.
    TReportGroup *moved = second.front();
    EXPECT_EQ(texts(*moved)[0]->Text(), u"row 49");
    const auto movedRules = lines(*moved);
    ASSERT_EQ(movedRules.size(), 2u); // the rule under it and the repeated one above it
    const int d = MulDiv(20, 1200, 200) - 1200;
    // The repeated rule lies at the top margin plus the same -1080 offset as every rule under a
    // row.
    EXPECT_EQ(movedRules[1]->Y1, 7200 + d);
    EXPECT_EQ(texts(*moved)[0]->Y + 640, 7200);
    // Vertical rules per page part: two column rules (edges 0 and 3) on each page.
    auto verticals = [](TReportPage *page) {
        std::vector<TReportLine *> out;
        for (TBaseItem *item : page->Root->Items)
            if (auto *l = dynamic_cast<TReportLine *>(item))
                out.push_back(l);
        return out;
    };
    const auto v1 = verticals(b->Pages[0]), v2 = verticals(b->Pages[1]);
    ASSERT_EQ(v1.size(), 2u);
    ASSERT_EQ(v2.size(), 2u);
    EXPECT_EQ(v1[0]->X1, 0);
    EXPECT_EQ(v1[1]->X1, 12000);
    EXPECT_EQ(v1[0]->Y1, 7200 + d);
    EXPECT_EQ(v1[0]->Y2, 7200 + int(first.size()) * 1440 + d);
    EXPECT_EQ(v2[0]->Y1, 7200 + d);
    // On the last page the column rules run down to the table's end, PosY after the last row.
    EXPECT_EQ(v2[0]->Y2, b->PosY + d);
    // Every row's bottom stays above the page bottom.
    EXPECT_LE(7200 + int(first.size()) * 1440, 84189 - 7200);
    // The hook keeps columns 1 and 2 left-aligned and right-aligns column 3 against its inset edge.
    const auto cellTexts = texts(*first[0]);
    ASSERT_EQ(cellTexts.size(), 3u);
    EXPECT_EQ(cellTexts[0]->X, 100); // column rule 0 set: left inset
    EXPECT_EQ(cellTexts[1]->X, 4000);
    EXPECT_EQ(cellTexts[2]->X + cellTexts[2]->Width(), 12000 - 100);
}

TEST(ReportTable, InternalChecks)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    // A single edge gives no column; two equal edges with one cell and empty flag arrays are
    // refused as well.
    EXPECT_THROW(b->AddSimpleTable({100}, {"a"}, false, 0, 0), EInternalError);
    EXPECT_THROW(b->AddTable({100, 100}, {"a"}, nullptr, {}, {}, 50, 0, 0, 0), EInternalError);
    EXPECT_THROW(b->SaveToStream(nullptr), EInternalError);
    TReportPage page(1, 100, 100);
    // A page without a root group rejects items.
    page.Root.reset();
    EXPECT_THROW(page.Add(std::make_unique<TReportLine>()), EInternalError);
}

TEST(ReportTable, SimpleTableFillsBothRuleArrays)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    // Three edges make two columns, and four cells make two rows; true turns on every rule.
    b->AddSimpleTable({0, 3000, 6000}, {"a", "b", "c", "d"}, true, 0, 0);
    // Three horizontal rules (top, between, bottom) and three vertical ones.
    int horizontal = 0, vertical = 0;
    // Recurses into the row groups, since row rules live there while column rules sit directly in
    // the root; a line whose x ends are equal counts as vertical.
    std::function<void(TReportGroup &)> count = [&](TReportGroup &g) {
        for (TBaseItem *item : g.Items) {
            if (auto *sub = dynamic_cast<TReportGroup *>(item))
                count(*sub);
            else if (auto *l = dynamic_cast<TReportLine *>(item))
                (l->X1 == l->X2 ? vertical : horizontal)++;
        }
    };
    count(*b->Page->Root);
    EXPECT_EQ(horizontal, 3);
    EXPECT_EQ(vertical, 3);
    // Cell inset 300 with column rules: text starts 300 in.
    auto *row = static_cast<TReportGroup *>(b->Page->Root->Items.First());
    EXPECT_EQ(texts(*row)[0]->X, 300);
}

// ---- rendering -------------------------------------------------------------------------------------------

TEST(ReportRender, PagesCallbacksAndAbort)
{
    TFixedMetricsScope metrics;
    auto state = std::make_shared<TRecordingDevice::State>();
    {
        // A report with no pages only sets compression, and is destroyed before the builder reuses
        // the same state.
        TPDFReport report(std::make_unique<TRecordingDevice>(state));
        report.Render();
        EXPECT_EQ(state->calls, (std::vector<std::string>{"compress"})); // no pages: nothing drawn
    }
    state->calls.clear();
    auto b = recordingBuilder(state);
    b->NewPage(true, true, true);
    b->Renderer->SetBounds(0, 0, 20000);
    b->Write("page one<br>");
    b->EndParagraph(0);
    b->NewPage(true, false, true);
    b->Write("page two<br>");
    b->EndParagraph(0);
    std::vector<std::string> events;
    b->Report->OnPreparePage = [&](TPDFReport &, TReportPage &p, bool &) {
        events.push_back("prepare " + std::to_string(p.Number));
    };
    b->Report->OnPage = [&](TPDFReport &, TReportPage &p, bool &) {
        events.push_back("page " + std::to_string(p.Number));
    };
    b->Report->OnFinished = [&](TPDFReport &) { events.push_back("final"); };
    EXPECT_EQ(b->BuildPDF(), "PDF with 2 pages");
    // All pages are prepared before any is drawn, and OnFinished comes last.
    EXPECT_EQ(events, (std::vector<std::string>{"prepare 1", "prepare 2", "page 1", "page 2", "final"}));
    // The page size is set before each page. The first page starts with begin, the second with
    // page, and a single end closes the document.
    EXPECT_EQ(state->calls,
              (std::vector<std::string>{"compress", "size 59528x84189", "begin", "size 59528x84189", "page", "end"}));
    EXPECT_EQ(b->Report->Resolution, 600);
    ASSERT_EQ(state->pages.size(), 2u);
    bool found = false;
    for (const auto &r : state->pages[1])
        if (r.kind == "text" && r.text == u"page two") {
            found = true;
            // The page-two text is placed at its top, baseline 7200 minus ascent 640, converted to
            // 600 dots per inch.
            EXPECT_EQ(r.b, MulDiv(7200 - 640, 600, 7200));
        }
    EXPECT_TRUE(found);

    // Aborting in the page callback stops at once.
    state->calls.clear();
    // Aborts only when page 2 comes up.
    b->Report->OnPage = [&](TPDFReport &, TReportPage &p, bool &abort) { abort = p.Number == 2; };
    b->Report->OnFinished = nullptr;
    b->Report->Render();
    // Aborting at page 2 calls Abort before the second page size is set, and end never follows.
    EXPECT_EQ(state->calls, (std::vector<std::string>{"compress", "size 59528x84189", "begin", "abort"}));
    // Aborting while preparing draws nothing.
    state->calls.clear();
    b->Report->OnPreparePage = [&](TPDFReport &, TReportPage &, bool &abort) { abort = true; };
    b->Report->Render();
    EXPECT_EQ(state->calls, (std::vector<std::string>{"compress"}));
}

TEST(ReportRender, SaveToStreamCopiesTheDocument)
{
    TFixedMetricsScope metrics;
    auto b = recordingBuilder();
    b->NewPage(true, true, true);
    b->Write("x<br>");
    std::ostringstream out;
    // Writes the device's Document() text, here the page count, to the stream.
    b->SaveToStream(&out);
    EXPECT_EQ(out.str(), "PDF with 1 pages");
}

// fontconfig keeps its configuration until the process ends; under LeakSanitizer that is not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
