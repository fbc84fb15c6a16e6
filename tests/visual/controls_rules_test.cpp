// The framework controls' rules that need no widget: validation per type and locale, colour pairs,
// title-button layout, splitter limits, combo keys, ItemIndex range and drop-down size.
#include "visual/ComboRules.h"
#include "visual/EditRules.h"
#include "visual/PanelGeometry.h"

#include "platform/LocaleFormat.h"

#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace visual;
using VT = ValidationType;

namespace {

// The forms of a locale as the edits see them, with 2024 as the current year.
const LocaleFormats &FormatsOf(const std::string &code)
{
    // Each locale is built once per process. References into a std::map stay valid when later
    // locales are inserted, so callers can keep the returned reference.
    static std::map<std::string, LocaleFormats> cache;
    auto found = cache.find(code);
    if (found == cache.end()) {
        platform::LocaleFormat locale(code);
        // The current year is fixed at 2024, so the date cases do not depend on the day the tests
        // run.
        found = cache.emplace(code, LocaleFormats::From(locale, 2024)).first;
    }
    return found->second;
}

} // namespace

// Checks that the decimal separator, the first field in date order, and the date and time
// separators come from each locale itself rather than from fixed constants.
TEST(LocaleFormatsTest, DerivedFromTheLocalesOwnForms)
{
    struct Case {
        const char *locale;
        const char *decimal;
        LocaleFormats::DateField first;
        const char *dateSeparator;
        const char *timeSeparator;
        bool twelveHour;
    };
    const Case cases[] = {
        {"en_US", ".", LocaleFormats::DateField::Month, "/", ":", true},
        {"nl_NL", ",", LocaleFormats::DateField::Day, "-", ":", false},
        {"de_DE", ",", LocaleFormats::DateField::Day, ".", ":", false},
    };
    for (const Case &c : cases) {
        const LocaleFormats &f = FormatsOf(c.locale);
        // Labels any failure in this iteration with its locale, because all three locales share
        // the same assertions.
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(f.decimalSeparator, c.decimal);
        EXPECT_EQ(f.dateOrder[0], c.first);
        EXPECT_EQ(f.dateSeparator, c.dateSeparator);
        EXPECT_EQ(f.timeSeparator, c.timeSeparator);
        // A locale counts as twelve-hour exactly when it has a non-empty PM designator. Here en_US
        // has one, while nl_NL and de_DE do not.
        EXPECT_EQ(!f.pmDesignator.empty(), c.twelveHour);
    }
}

TEST(ValidationTest, PerTypeAndLocale)
{
    struct Case {
        const char *locale;
        VT type;
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        // Anything goes for vtNone.
        {"en_US", VT::vtNone, "what ever 1,2.3", true},
        // Identifiers.
        {"en_US", VT::vtIdent, "_Till2", true},
        {"en_US", VT::vtIdent, "2Till", false},
        {"en_US", VT::vtIdent, "till no", false},
        {"en_US", VT::vtIdent, "kas\xC3\xA9", false},
        // Integers: "-1" valid, not for the positive type; "0" for both; 32 bits.
        {"en_US", VT::vtInteger, "-1", true},
        {"en_US", VT::vtIntegerPositive, "-1", false},
        {"en_US", VT::vtInteger, "0", true},
        {"en_US", VT::vtIntegerPositive, "0", true},
        {"en_US", VT::vtInteger, "+17", true},
        {"en_US", VT::vtInteger, " 42 ", true},
        {"en_US", VT::vtInteger, "2147483647", true},
        {"en_US", VT::vtInteger, "2147483648", false},
        {"en_US", VT::vtInteger, "-2147483648", true},
        {"en_US", VT::vtInteger, "1.0", false},
        {"en_US", VT::vtInteger, "12a", false},
        {"en_US", VT::vtInteger, "-", false},
        // Floats with each locale's decimal separator and no other.
        {"en_US", VT::vtFloat, "1.5", true},
        {"en_US", VT::vtFloat, "1,5", false},
        {"nl_NL", VT::vtFloat, "1,5", true},
        {"nl_NL", VT::vtFloat, "1.5", false},
        {"de_DE", VT::vtFloat, "-0,25", true},
        {"de_DE", VT::vtFloat, "1.000,5", false},
        {"en_US", VT::vtFloat, ".5", true},
        {"en_US", VT::vtFloat, "5.", true},
        {"en_US", VT::vtFloat, ".", false},
        {"en_US", VT::vtFloat, "1e3", true},
        {"en_US", VT::vtFloat, "1e", false},
        {"en_US", VT::vtFloat, "1e999", false},
        {"nl_NL", VT::vtFloatPositive, "0,0", true},
        {"nl_NL", VT::vtFloatPositive, "-0,5", false},
        {"en_US", VT::vtFloatPositive, "3.25", true},
        // Dates in the locale's order and separator; real calendar days only.
        {"en_US", VT::vtDate, "11/22/2033", true},
        {"en_US", VT::vtDate, "22/11/2033", false},
        {"en_US", VT::vtDate, "2/29/2024", true},
        {"en_US", VT::vtDate, "2/29/2023", false},
        {"en_US", VT::vtDate, "11/22", true},
        {"en_US", VT::vtDate, "11-22-2033", false},
        {"nl_NL", VT::vtDate, "22-11-2033", true},
        {"nl_NL", VT::vtDate, "31-4-2033", false},
        {"nl_NL", VT::vtDate, "22/11/2033", false},
        {"de_DE", VT::vtDate, "22.11.33", true},
        {"de_DE", VT::vtDate, "22.11.2033", true},
        {"de_DE", VT::vtDate, "22.13.2033", false},
        {"de_DE", VT::vtDate, "22.11", true},
        // Times: 24-hour forms everywhere, AM / PM where the locale has them.
        {"en_US", VT::vtTime, "1:45 PM", true},
        {"en_US", VT::vtTime, "1:45pm", true},
        {"en_US", VT::vtTime, "13:45", true},
        {"en_US", VT::vtTime, "13:45 PM", false},
        {"nl_NL", VT::vtTime, "13:45", true},
        {"nl_NL", VT::vtTime, "13:45:59", true},
        {"nl_NL", VT::vtTime, "1:45 PM", false},
        {"de_DE", VT::vtTime, "24:00", false},
        {"de_DE", VT::vtTime, "12:60", false},
        {"de_DE", VT::vtTime, "12", false},
        // Date-times: a date, a time, or both.
        {"en_US", VT::vtDateTime, "11/22/33, 1:45 PM", true},
        {"en_US", VT::vtDateTime, "11/22/33 13:45", true},
        {"en_US", VT::vtDateTime, "11/22/33", true},
        {"en_US", VT::vtDateTime, "13:45", true},
        {"nl_NL", VT::vtDateTime, "22-11-2033 13:45", true},
        {"nl_NL", VT::vtDateTime, "22-11-2033 25:45", false},
        {"de_DE", VT::vtDateTime, "22.11.33, 13:45", true},
        {"de_DE", VT::vtDateTime, "morgen", false},
    };
    // Every case passes allowEmpty as true, so none of them exercises the empty-text rule. The
    // failure message prints the type as a number next to the locale and the text.
    for (const Case &c : cases)
        EXPECT_EQ(IsValidText(c.text, c.type, true, FormatsOf(c.locale)), c.valid)
            << c.locale << " type " << static_cast<int>(c.type) << " \"" << c.text << "\"";
}

// The empty string is tested apart from the table. It must be valid exactly when allowEmpty is
// true, whatever the validation type.
TEST(ValidationTest, EmptyTextFollowsAllowEmptyForEveryType)
{
    // Walks every integer value from 0 up to and including vtTime's value, cast back to the enum.
    for (int t = 0; t <= static_cast<int>(VT::vtTime); ++t) {
        EXPECT_TRUE(IsValidText("", static_cast<VT>(t), true, FormatsOf("en_US"))) << t;
        EXPECT_FALSE(IsValidText("", static_cast<VT>(t), false, FormatsOf("en_US"))) << t;
    }
}

TEST(EditColorsTest, PairPerLockedAndValidState)
{
    // A default set leaves every colour unset, so each state falls back to a system colour: Window
    // or BtnFace for the background, and WindowText for the text.
    const EditColorSet defaults;
    EditColorSet designed; // as the screens design them: invalid entries in light red
    designed.unlockInvalid = 0xFF8080;
    // The first four values are backgrounds for unlocked valid, unlocked invalid, locked valid and
    // locked invalid. The last four are the text colours in the same order. The "all set" cases
    // map them case by case, for example locked invalid gives 4 and 0x14.
    EditColorSet full{0x000001, 0x000002, 0x000003, 0x000004, 0x000011, 0x000012, 0x000013, 0x000014};
    // A ResolvedColor pairs an optional explicit RGB value with the system colour to use when no
    // value is set. A nullopt value means the system colour is shown.
    const ResolvedColor window{std::nullopt, SystemColor::Window};
    const ResolvedColor btnFace{std::nullopt, SystemColor::BtnFace};
    const ResolvedColor text{std::nullopt, SystemColor::WindowText};
    // Each helper builds an explicit colour on the same system slot it replaces, so the expected
    // pairs compare equal field by field.
    auto rgb = [](std::uint32_t v) { return ResolvedColor{v, SystemColor::Window}; };
    auto rgbFace = [](std::uint32_t v) { return ResolvedColor{v, SystemColor::BtnFace}; };
    auto rgbText = [](std::uint32_t v) { return ResolvedColor{v, SystemColor::WindowText}; };
    struct Case {
        const char *name;
        const EditColorSet *set;
        bool locked, valid;
        EditColorPair expected;
    };
    const Case cases[] = {
        {"defaults unlocked valid", &defaults, false, true, {window, text}},
        {"defaults unlocked invalid", &defaults, false, false, {window, text}},
        {"defaults locked valid", &defaults, true, true, {btnFace, text}},
        {"defaults locked invalid", &defaults, true, false, {btnFace, text}},
        {"designed invalid shows red", &designed, false, false, {rgb(0xFF8080), text}},
        {"designed valid keeps window", &designed, false, true, {window, text}},
        // A locked invalid edit shows the button face, not the invalid colour.
        {"designed locked invalid", &designed, true, false, {btnFace, text}},
        {"all set unlocked valid", &full, false, true, {rgb(1), rgbText(0x11)}},
        {"all set unlocked invalid", &full, false, false, {rgb(2), rgbText(0x12)}},
        {"all set locked valid", &full, true, true, {rgbFace(3), rgbText(0x13)}},
        {"all set locked invalid", &full, true, false, {rgbFace(4), rgbText(0x14)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseEditColors(*c.set, c.locked, c.valid), c.expected) << c.name;
}

// Buttons are placed right to left from the panel's right edge. Each is a square of titleHeight -
// 2 at y = 1, so a 22 title gives 20x20 buttons, and the last item sits at 180 on a 200-wide
// panel.
TEST(TitleLayoutTest, ButtonsFromTheRightUntilTheCaption)
{
    using Slots = std::vector<TitleButtonSlot>;
    const TitleButtonSlot button{true, false};
    const TitleButtonSlot hidden{false, false};
    const TitleButtonSlot separator{true, true};
    struct Case {
        const char *name;
        int width, titleHeight, textStart;
        Slots items;
        std::vector<QRect> expected;
    };
    // Separator case traced: the button takes 180..199, the separator 176..179 (4 wide), and the
    // first button 156..175. A hidden slot yields an empty QRect and takes no width.
    const Case cases[] = {
        {"three buttons, last item rightmost",
         200,
         22,
         10,
         Slots{button, button, button},
         {QRect(140, 1, 20, 20), QRect(160, 1, 20, 20), QRect(180, 1, 20, 20)}},
        {"a separator takes 4 pixels",
         200,
         22,
         10,
         Slots{button, separator, button},
         {QRect(156, 1, 20, 20), QRect(176, 1, 4, 20), QRect(180, 1, 20, 20)}},
        {"an invisible button takes no room",
         200,
         22,
         10,
         Slots{button, hidden, button},
         {QRect(160, 1, 20, 20), QRect(), QRect(180, 1, 20, 20)}},
        // Narrow: only the rightmost buttons that fit before the caption are shown.
        {"narrow panel drops the leftmost",
         60,
         22,
         15,
         Slots{button, button, button},
         {QRect(), QRect(20, 1, 20, 20), QRect(40, 1, 20, 20)}},
        {"exactly at the caption still fits",
         55,
         22,
         15,
         Slots{button, button},
         {QRect(15, 1, 20, 20), QRect(35, 1, 20, 20)}},
        {"one pixel short", 54, 22, 15, Slots{button, button}, {QRect(), QRect(34, 1, 20, 20)}},
        {"nothing fits", 20, 22, 5, Slots{button}, {QRect()}},
        {"title height 28", 100, 28, 0, Slots{button}, {QRect(74, 1, 26, 26)}},
    };
    // The narrow cases apply the caption rule. With textStart 15, a button may start no further
    // left than x = 15. At width 55 the second button lands exactly on 15 and fits; at width 54 it
    // would start at 14, so it is dropped.
    for (const Case &c : cases)
        EXPECT_EQ(LayoutTitleButtons(c.width, c.titleHeight, c.textStart, c.items), c.expected) << c.name;
}

// The title margin is the vertical slack between title height and font height, halved: (22 - 16) /
// 2 = 3. When the font is taller than the title, as with 10 against 16, the margin is clamped to
// 0.
TEST(TitleLayoutTest, CaptionStartsAfterIconMarginAndIndent)
{
    EXPECT_EQ(TitleMargin(22, 16), 3);
    EXPECT_EQ(TitleMargin(10, 16), 0);
    EXPECT_EQ(TitleTextStart(22, 16, 0, 0), 3);
    // A non-zero third argument adds its width plus a second margin after it. The fourth argument
    // is added last as an indent, giving 3 + 16 + 3 + 5 = 27.
    EXPECT_EQ(TitleTextStart(22, 16, 16, 0), 3 + 16 + 3);
    EXPECT_EQ(TitleTextStart(22, 16, 16, 5), 3 + 16 + 3 + 5);
}

// The limits are computed once per drag from the sizes at drag start. The minimum is the larger of
// minExtent and the splitter size, which is why minExtent 0 yields 7.
TEST(SplitterLimitsTest, LimitsFixedAtDragStart)
{
    using A = TNoxAlign;
    struct Case {
        const char *name;
        A align;
        int extent, minExtent, splitterSize, parentExtent;
        std::vector<SplitSibling> siblings;
        SplitLimits expected;
    };
    // More traces: a docked Left neighbour only takes room, and the Client's slack of 400 - 350 =
    // 50 allows 250. With no filling sibling, the maximum is parentExtent minus the others, 700 -
    // 100 = 600. A Client already at or below its minimum contributes no slack, so the maximum
    // stays at the current 200.
    const Case cases[] = {
        // A filling sibling of 500 that must keep 300: the panel may grow by its slack of 200.
        {"left panel, filling sibling", A::Left, 200, 50, 7, 700, {{A::Client, 500, 300}}, {50, 400}},
        {"right panel, filling sibling without minimum", A::Right, 200, 0, 7, 700, {{A::Client, 500, 0}}, {7, 700}},
        {"left panel, docked neighbour", A::Left, 200, 0, 7, 700, {{A::Left, 100, 0}, {A::Client, 400, 350}}, {7, 250}},
        {"left panel, no filling sibling", A::Left, 200, 10, 7, 700, {{A::Right, 100, 0}}, {10, 600}},
        {"top panel, side and client siblings",
         A::Top,
         100,
         0,
         7,
         600,
         {{A::Left, 500, 200}, {A::Client, 500, 450}, {A::Bottom, 50, 0}},
         {7, 150}},
        {"bottom panel, top-aligned siblings count as taken",
         A::Bottom,
         100,
         30,
         7,
         600,
         {{A::Top, 200, 0}},
         {30, 400}},
        {"filling sibling already at its minimum", A::Left, 200, 0, 7, 700, {{A::Client, 500, 500}}, {7, 200}},
        {"filling sibling below its minimum", A::Left, 200, 0, 7, 700, {{A::Client, 500, 600}}, {7, 200}},
        {"minimum above the possible maximum", A::Left, 200, 300, 7, 200, {}, {300, 300}},
        {"not aligned to a side", A::Client, 200, 0, 7, 700, {}, {200, 200}},
    };
    // When the minimum exceeds the reachable maximum, both limits become the minimum (300, 300). A
    // panel not aligned to a side gets its current extent as both limits.
    for (const Case &c : cases)
        EXPECT_EQ(SplitterLimits(c.align, c.extent, c.minExtent, c.splitterSize, c.parentExtent, c.siblings),
                  c.expected)
            << c.name;
}

// The result is the new ItemIndex. A value of -1 clears the selection, while nullopt means the key
// changes nothing: an empty list, Delete on a combo that is not list-only, or any key while
// locked.
TEST(ComboRulesTest, Keys)
{
    using K = ComboKey;
    struct Case {
        K key;
        int index, count;
        bool listOnly, locked;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {K::Up, -1, 3, true, false, 0}, // no selection: the first entry
        {K::Up, 0, 3, true, false, 0},  // not before the first
        {K::Up, 2, 3, true, false, 1},
        {K::Down, -1, 3, true, false, 0},
        {K::Down, 1, 3, true, false, 2},
        {K::Down, 2, 3, true, false, 2}, // the last entry keeps it
        {K::Up, -1, 0, true, false, std::nullopt},
        {K::Down, -1, 0, true, false, std::nullopt},
        {K::Delete, 1, 3, true, false, -1}, // list-only: clears the selection
        {K::Delete, 1, 3, false, false, std::nullopt},
        {K::Up, 2, 3, true, true, std::nullopt}, // locked: nothing changes
        {K::Down, 0, 3, true, true, std::nullopt},
        {K::Delete, 1, 3, true, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComboKeyIndex(c.key, c.index, c.count, c.listOnly, c.locked), c.expected)
            << "key " << static_cast<int>(c.key) << " index " << c.index << " count " << c.count;
}

// The valid range is -1 through count - 1. That makes -1 acceptable even for an empty list, while
// 0 of 0 throws.
TEST(ComboRulesTest, ItemIndexRange)
{
    struct Case {
        int index, count;
        const char *message;
    };
    const Case cases[] = {
        {-1, 0, "(no exception)"},
        {0, 1, "(no exception)"},
        {2, 3, "(no exception)"},
        {3, 3, "ItemIndex out of range error."},
        {-2, 3, "ItemIndex out of range error."},
        {0, 0, "ItemIndex out of range error."},
    };
    // Cases that expect no exception compare against the "(no exception)" text, so thrown and
    // non-thrown outcomes are checked in one comparison.
    for (const Case &c : cases)
        EXPECT_EQ(ThrowMessage<std::out_of_range>([&] { CheckItemIndex(c.index, c.count); }), c.message)
            << c.index << " of " << c.count;
}

// The width is the given width minus 2. The height is the line height times the item count, capped
// by the drop-down count, with a floor of one line.
TEST(ComboRulesTest, DropDownSize)
{
    EXPECT_EQ(DropDownSize(120, 16, 8, 3), QSize(118, 48));
    // Twenty items with a cap of 8 lines give 8 * 16 = 128.
    EXPECT_EQ(DropDownSize(120, 16, 8, 20), QSize(118, 128));
    EXPECT_EQ(DropDownSize(120, 16, 8, 0), QSize(118, 16)) << "at least one line";
    // A width of 1 would shrink to -1 and is clamped to 0. With a cap of 0, the height still keeps
    // one line of 16.
    EXPECT_EQ(DropDownSize(1, 16, 0, 5), QSize(0, 16));
}
