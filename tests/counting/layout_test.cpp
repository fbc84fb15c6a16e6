// Where the cash sheet's controls go.
#include "CountingTestData.h"
#include "counting/SheetLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace counting;
using namespace countingtest;

namespace {

using K = SheetItemKind;

// A flat copy of a SheetItem with its Rect taken apart, so whole vectors compare with == and a
// mismatch prints field by field.
struct Placed {
    K Kind;
    int Section;
    int Line;
    int X, Y, Width, Height;
    std::string Key;
    bool operator==(const Placed &) const = default;
};

// Lets gtest print a Placed in failure messages instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Placed &p)
{
    return out << "{kind " << static_cast<int>(p.Kind) << ", s" << p.Section << ", line " << p.Line << ", " << p.X
               << "," << p.Y << " " << p.Width << "x" << p.Height << ", \"" << p.Key << "\"}";
}

// Keeps the layout's order of items, so the expected vectors below also check the order of the
// items of each kind.
std::vector<Placed> Items(const SheetLayout &layout, K kind)
{
    std::vector<Placed> out;
    for (const SheetItem &i : layout.Items)
        if (i.Kind == kind)
            out.push_back({i.Kind, i.Section, i.Line, i.Rect.X, i.Rect.Y, i.Rect.Width, i.Rect.Height, i.Key});
    return out;
}

// Coins 0.50 and 1.00, a 5.00 note, a roll of 0.50 coins (beside its coin), tokens of a fixed
// value with a roll of their own (no coin line to stand beside: moved to the others), the initial cash.
TCountInfos FullSheet()
{
    // The counting item {50, 2, 100} is the group the 0.50 roll line comes from; the Token
    // denomination adds a roll of 25 tokens.
    return BuildSheetLines(Counting({{50, 0, 10}, {100, 0, 5}, {500, 1, 2}, {50, 2, 100}}),
                           Denominations({{"EUR", 0, 50, 0, "", 1, 50}, {"EUR", 2, 200, 0, "Token", 1, 25}}),
                           Options(100));
}

TEST(SheetLayoutTest, FullSheetPositions)
{
    TCountInfos lines = FullSheet();
    ASSERT_EQ(Captions(lines), (std::vector<std::string>{"0.50", "1.00", "5.00", "Roll 50 x 0.50", "Roll 25 x Token",
                                                         "Token", "Initial cash"}));
    SheetLayout layout = LayOutSheet(lines);

    EXPECT_EQ(lines[4].Section, SectionOthers); // no 2.00 coin line to stand beside
    // Coins and banknotes share the first column (x 30) and are stacked; the packaged and others
    // columns follow 305 apart.
    EXPECT_EQ(layout.ColumnX, (std::array<int, 4>{30, 30, 335, 640}));

    // The notes box starts at y 145, where the coins box ends (25 + 120). The packaged box spans
    // both (210), and the others box is wider, ending at x 1020, the layout's width.
    EXPECT_EQ(Items(layout, K::GroupBox), (std::vector<Placed>{{K::GroupBox, 0, -1, 15, 25, 295, 120, ""},
                                                               {K::GroupBox, 1, -1, 15, 145, 295, 90, ""},
                                                               {K::GroupBox, 2, -1, 320, 25, 295, 210, ""},
                                                               {K::GroupBox, 3, -1, 625, 25, 395, 150, ""}}));
    std::vector<Placed> headers = Items(layout, K::HeaderLabel);
    // Each of the four sections has four headers, so the BankNotes, Packaged and Others headers
    // sit at indexes 4, 8 and 12.
    ASSERT_EQ(headers.size(), 16u);
    // Header columns: caption at the column's x with width 98, quantity 100 further right, total
    // 170 further right; the fourth header has an empty key.
    EXPECT_EQ(headers[0], (Placed{K::HeaderLabel, 0, -1, 30, 32, 98, 22, "Coins"}));
    EXPECT_EQ(headers[1], (Placed{K::HeaderLabel, 0, -1, 130, 32, 65, 22, "Quantity"}));
    EXPECT_EQ(headers[2], (Placed{K::HeaderLabel, 0, -1, 200, 32, 100, 22, "Total"}));
    EXPECT_EQ(headers[3], (Placed{K::HeaderLabel, 0, -1, 305, 32, 100, 22, ""}));
    EXPECT_EQ(headers[4].Key, "BankNotes");
    // A header sits 7 below its box's top: 25 + 7 = 32 for coins, 145 + 7 = 152 for notes.
    EXPECT_EQ(headers[4].Y, 152);
    EXPECT_EQ(headers[8].Key, "Packaged");
    EXPECT_EQ(headers[8].X, 335);
    EXPECT_EQ(headers[12].Key, "Others");
    EXPECT_EQ(headers[12].X, 640);

    std::vector<int> tops;
    for (const TCountInfo &l : lines)
        tops.push_back(l.Top);
    // Lines are 30 apart from y 60 in each box; the note line starts at 180 in the notes box, and
    // the others column starts again at 60.
    EXPECT_EQ(tops, (std::vector<int>{60, 90, 180, 60, 60, 90, 120})); // the 0.50 roll beside the 0.50 coin

    // Caption labels sit 2 below the line's top and are 22 high, so they centre against the
    // 24-high edits.
    EXPECT_EQ(Items(layout, K::CaptionLabel), (std::vector<Placed>{{K::CaptionLabel, 0, 0, 30, 62, 98, 22, ""},
                                                                   {K::CaptionLabel, 0, 1, 30, 92, 98, 22, ""},
                                                                   {K::CaptionLabel, 1, 2, 30, 182, 98, 22, ""},
                                                                   {K::CaptionLabel, 2, 3, 335, 62, 98, 22, ""},
                                                                   {K::CaptionLabel, 3, 4, 640, 62, 98, 22, ""},
                                                                   {K::CaptionLabel, 3, 5, 640, 92, 98, 22, ""},
                                                                   {K::CaptionLabel, 3, 6, 640, 122, 98, 22, ""}}));
    EXPECT_EQ(Items(layout, K::QuantityEdit), (std::vector<Placed>{{K::QuantityEdit, 0, 0, 130, 60, 65, 24, ""},
                                                                   {K::QuantityEdit, 0, 1, 130, 90, 65, 24, ""},
                                                                   {K::QuantityEdit, 1, 2, 130, 180, 65, 24, ""},
                                                                   {K::QuantityEdit, 2, 3, 435, 60, 65, 24, ""},
                                                                   {K::QuantityEdit, 3, 4, 740, 60, 65, 24, ""},
                                                                   {K::QuantityEdit, 3, 5, 740, 90, 65, 24, ""}}));
    // The initial cash amount sits at x 915, further right than the other amounts of its column at
    // 810.
    EXPECT_EQ(Items(layout, K::AmountEdit), (std::vector<Placed>{{K::AmountEdit, 0, 0, 200, 60, 100, 24, ""},
                                                                 {K::AmountEdit, 0, 1, 200, 90, 100, 24, ""},
                                                                 {K::AmountEdit, 1, 2, 200, 180, 100, 24, ""},
                                                                 {K::AmountEdit, 2, 3, 505, 60, 100, 24, ""},
                                                                 {K::AmountEdit, 3, 4, 810, 60, 100, 24, ""},
                                                                 {K::AmountEdit, 3, 5, 810, 90, 100, 24, ""},
                                                                 {K::AmountEdit, 3, 6, 915, 120, 100, 24, ""}}));
    // A subtotal field is placed under its section's lines: coins 90 → 120, others 120 → 150. The
    // packaged subtotal lines up with the notes' subtotal at 210.
    EXPECT_EQ(Items(layout, K::SubtotalField), (std::vector<Placed>{{K::SubtotalField, 0, -1, 200, 120, 100, 24, ""},
                                                                    {K::SubtotalField, 1, -1, 200, 210, 100, 24, ""},
                                                                    {K::SubtotalField, 2, -1, 505, 210, 100, 24, ""},
                                                                    {K::SubtotalField, 3, -1, 810, 150, 100, 24, ""}}));
    EXPECT_EQ(Items(layout, K::SubtotalLabel)[2], (Placed{K::SubtotalLabel, 2, -1, 335, 212, 165, 22, "Subtotal"}));
    EXPECT_EQ(layout.TotalSection, SectionOthers);
    EXPECT_EQ(Items(layout, K::TotalLabel), (std::vector<Placed>{{K::TotalLabel, 3, -1, 740, 242, 65, 22, "Total"}}));
    EXPECT_EQ(Items(layout, K::TotalField), (std::vector<Placed>{{K::TotalField, 3, -1, 810, 240, 140, 24, ""}}));
    EXPECT_EQ(layout.Width, 1020);
    EXPECT_EQ(Items(layout, K::ExpectedLabel),
              (std::vector<Placed>{{K::ExpectedLabel, 3, -1, 640, 272, 165, 22, "Expected"}}));
    // Expected and difference follow the total at steps of 30 (240, 270, 300), and the height of
    // 324 is the difference field's 300 + 24.
    EXPECT_EQ(Items(layout, K::ExpectedEdit), (std::vector<Placed>{{K::ExpectedEdit, 3, -1, 810, 270, 100, 24, ""}}));
    EXPECT_EQ(Items(layout, K::DifferenceLabel),
              (std::vector<Placed>{{K::DifferenceLabel, 3, -1, 640, 302, 165, 22, "Difference"}}));
    EXPECT_EQ(Items(layout, K::DifferenceField),
              (std::vector<Placed>{{K::DifferenceField, 3, -1, 810, 300, 100, 24, ""}}));
    EXPECT_EQ(layout.Height, 324);
}

TEST(SheetLayoutTest, ReadOnlyAndEditableFields)
{
    TCountInfos lines = FullSheet();
    SheetLayout layout = LayOutSheet(lines);
    for (const SheetItem &item : layout.Items) {
        if (item.Kind == K::QuantityEdit) {
            // Quantity edits are read-only exactly when the line is QuantityLocked; amount edits
            // are editable only on AmountTyped lines; subtotals and the total are never editable.
            EXPECT_EQ(item.ReadOnly, (lines[item.Line].LineFlags & QuantityLocked) != 0) << item.Line;
        } else if (item.Kind == K::AmountEdit) {
            EXPECT_EQ(item.ReadOnly, (lines[item.Line].LineFlags & AmountTyped) == 0) << item.Line;
        } else if (item.Kind == K::SubtotalField || item.Kind == K::TotalField) {
            EXPECT_TRUE(item.ReadOnly);
        }
    }
    // The scale's lines are locked; the roll counted from the scale's items is not.
    EXPECT_EQ(lines[0].LineFlags, QuantityLocked);
    EXPECT_EQ(lines[3].LineFlags, 0);
}

TEST(SheetLayoutTest, EditableCaptionIsAField)
{
    // Kind 10 with the caption "Own" gives a line whose caption is an edit field, not a label.
    TCountInfos lines = BuildSheetLines(Counting({}), Denominations({{"EUR", 10, 300, 0, "Own", 0, 0}}), Options());
    SheetLayout layout = LayOutSheet(lines);
    std::vector<Placed> edits = Items(layout, K::CaptionEdit);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], (Placed{K::CaptionEdit, 3, 0, 335, 60, 101, 24, ""})); // no packaged lines: x 335
    EXPECT_TRUE(Items(layout, K::CaptionLabel).empty());
}

// The scale items of one case, with the section and the position expected for the total field.
struct TotalCase {
    const char *Name;
    std::vector<ScaleItem> Items;
    int Section;
    int X, Y;
};

class TotalPlacement : public ::testing::TestWithParam<TotalCase> {};

TEST_P(TotalPlacement, FollowsTheLastColumn)
{
    const TotalCase &c = GetParam();
    // No denominations are passed, so only coin and note lines from the scale take part.
    TCountInfos lines = BuildSheetLines(Counting(c.Items), nullptr, Options());
    SheetLayout layout = LayOutSheet(lines);
    EXPECT_EQ(layout.TotalSection, c.Section);
    std::vector<Placed> field = Items(layout, K::TotalField);
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field[0].X, c.X);
    EXPECT_EQ(field[0].Y, c.Y);
}

INSTANTIATE_TEST_SUITE_P(Cases, TotalPlacement,
                         ::testing::Values(
                             // Coins 30 (header), 60, 90, subtotal 120; notes header at 150, line 180, subtotal 210.
                             TotalCase{"CoinsAndNotes", {{50, 0, 1}, {100, 0, 1}, {500, 1, 1}}, 1, 200, 240},
                             // Only coins: the notes' column is empty and the total follows the coins' subtotal.
                             TotalCase{"CoinsOnly", {{50, 0, 1}, {100, 0, 1}}, 1, 200, 150},
                             TotalCase{"Nothing", {}, 1, 200, 90}, TotalCase{"NotesOnly", {{500, 1, 1}}, 1, 200, 180}),
                         [](const ::testing::TestParamInfo<TotalCase> &info) { return std::string(info.param.Name); });

// LayOutSheet writes Top and Section into the lines it is given; a second run on those lines must
// neither change them nor move any item.
TEST(SheetLayoutTest, LayingOutTwiceGivesTheSameSheet)
{
    TCountInfos lines = FullSheet();
    SheetLayout first = LayOutSheet(lines);
    TCountInfos again = lines;
    SheetLayout second = LayOutSheet(again);
    EXPECT_EQ(again, lines);
    ASSERT_EQ(first.Items.size(), second.Items.size());
    for (std::size_t k = 0; k < first.Items.size(); ++k)
        EXPECT_EQ(first.Items[k].Rect, second.Items[k].Rect) << k;
}

// A roll of 0.50 coins and a package of 10.00 notes both go to the packaged column, each level
// with its own coin or note line, and the total follows that column.
TEST(SheetLayoutTest, PackagesWithTheirPiecesStayInTheirColumn)
{
    TCountInfos lines =
        BuildSheetLines(Counting({{50, 0, 1}, {1000, 1, 1}, {50, 2, 200}, {1000, 3, 300}}),
                        Denominations({{"EUR", 0, 50, 0, "", 1, 50}, {"EUR", 1, 1000, 0, "", 3, 100}}), Options());
    SheetLayout layout = LayOutSheet(lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].Section, SectionPackaged);
    EXPECT_EQ(lines[3].Section, SectionPackaged);
    EXPECT_EQ(lines[2].Top, lines[0].Top);
    EXPECT_EQ(lines[3].Top, lines[1].Top);
    EXPECT_EQ(layout.ColumnX[SectionOthers], 640);
    EXPECT_EQ(layout.TotalSection, SectionPackaged);
}

} // namespace
