// Programming the scale's currency tables and taking its weights back, against the simulated
// scale through the real driver: the lines reported, what the scale holds afterwards, faults,
// older firmware and the limited first kind.
#include "TablesFixture.h"

#include "devices/HidDevices.h"
#include "devices/KestrelSimulator.h"
#include "settings/ScaleProgramming.h"
#include "settings/WeightDownload.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace settings;
using namespace settingstest;

namespace {

// The translator handed to ProgramScale. It maps message keys to short tagged formats so the
// report lines can be compared exactly. An unknown key comes back as itself.
std::string Tr(std::string_view key)
{
    static const std::map<std::string, std::string, std::less<>> texts = {{"SuccesfulProgramming", "OK %s"},
                                                                          {"ErrorProgramming", "ERROR %s"},
                                                                          {"WarningForCurrency", "WARN %s"},
                                                                          {"UnofficialWeight", "OWN: %s"},
                                                                          {"EmptyWeight", "EMPTY: %s"},
                                                                          {"NoSupportWeight", "UNSUPPORTED: %s"},
                                                                          {"NoDenominations", "NONE %s"},
                                                                          {"coin", "coin"},
                                                                          {"banknote", "note"}};
    auto it = texts.find(key);
    return it == texts.end() ? std::string(key) : it->second;
}

// SetUp fills the tables. Start plugs a simulated scale into the simulated HID bus and connects
// the real driver to it. TearDown takes everything down in reverse order.
class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paired with DestroyNoxSystem at the end of TearDown.
        CreateNoxSystem();
        AddOfficial(official, "EUR", 0, 50, 78000);
        AddOfficial(official, "EUR", 0, 200, 85000);
        AddOfficial(official, "EUR", 0, 200, 85500);
        AddOfficial(official, "EUR", 1, 1000, 7000);
        AddOfficial(official, "USD", 0, 25, 56700);
        AddOfficial(official, "USD", 1, 100, 10000);
        AddOfficial(official, "GBP", 0, 100, 87500);
        AddOfficial(official, "GBP", 1, 500, 7800);
        // After a tab, the display name carries the package weight: the name is "50 cent", the
        // package weight 1950000, group type 1 and the group count 25. Both are read back after a
        // download.
        AddDenomination(denominations, {"EUR", 0, 50, 0, 0, "50 cent\t1950000", 1, 25});
        // The two 2-euro rows take the two published series in order and are sent as occurrences 1
        // and 2.
        AddDenomination(denominations, {"EUR", 0, 200, 0, 0, "2 euro", 0});
        AddDenomination(denominations, {"EUR", 0, 200, 0, 0, "2 euro (new)", 0});
        AddDenomination(denominations, {"EUR", 1, 1000, 0, 0, "10 euro\t700000", 2, 100});
        AddDenomination(denominations, {"EUR", 2, 1000, 0, 0, "Float", 0}); // extra line: never sent
        AddDenomination(denominations, {"EUR", 0, 100, 0, 2, "1 euro", 0}); // status "never": not sent
        AddDenomination(denominations, {"USD", 0, 25, 0, 0, "Quarter", 0});
        AddDenomination(denominations, {"USD", 1, 100, 0, 0, "1 dollar", 0});
        AddDenomination(denominations, {"GBP", 0, 100, 0, 0, "1 pound", 0});
        AddDenomination(denominations, {"GBP", 1, 500, 0, 0, "5 pounds", 0});
    }
    // The driver is released before the device list it was built on. The change handler is cleared
    // before unplugging, and the loop runs once more so pending unplug work completes before the
    // system is destroyed.
    void TearDown() override
    {
        driver.reset();
        hid.reset();
        bus.SetChangeHandler(nullptr);
        for (const std::string &p : bus.EnumeratePaths())
            bus.Unplug(p);
        loop.ProcessPending();
        DestroyNoxSystem();
    }
    // The third config value is the firmware the firmware-three test lowers to 3; {1,1,1} gives
    // the first-generation kind.
    void Start(KestrelSimulator::Config config)
    {
        scale = std::make_shared<KestrelSimulator>(config);
        bus.Plug(KestrelSimulator::Identity(config.productId), scale);
        hid = std::make_unique<THIDDevices>(bus, loop);
        driver = std::make_unique<TBrenmarkKestrel>(*hid);
        // Keeps each I/O wait short so that injected faults fail quickly.
        driver->SetIoTimeoutForTesting(50);
        // Lets the plug event reach the device list; without this, Connected would still be false.
        loop.ProcessPending();
        ASSERT_TRUE(driver->Connected());
        // Dropping the connection traffic leaves Requests holding only what the test itself
        // causes; the duplicate test relies on it being empty.
        scale->ClearRequests();
    }
    ProgramOutcome Program(std::array<std::string, 3> codes, bool defaults = false)
    {
        return ProgramScale(*driver, denominations, official, codes, defaults, Tr);
    }
    // Rows in insertion order. 0 to 3 are EUR 50, 2, 2 and 10; 4 is the extra line; 5 is the
    // "never" row; 6 and 7 are the USD quarter and dollar; 8 and 9 are the GBP pound and 5 pounds.
    TMemRecord *Row(int n) const
    {
        TMemRecord *r = denominations->First();
        while (n-- > 0)
            r = r->Next();
        return r;
    }

    IMemDataSetPtr denominations = NewDenominations();
    IMemDataSetPtr official = NewOfficial();
    platform::LoopDispatcher loop;
    platform::SimulatedHidBackend bus;
    std::shared_ptr<KestrelSimulator> scale;
    std::unique_ptr<THIDDevices> hid;
    std::unique_ptr<TBrenmarkKestrel> driver;
};

// Index 0 is unused and entries start at 1. Coins come before notes, and single items before
// packages. Flags are 0 for a coin, 1 for a note, 2 for a coin package and 3 for a note package.
// Repeated values get variants 1 and 2. The extra line and the "never" row are left out, so four
// singles plus two packages make 6 entries.
TEST_F(ScaleTest, SlotTableOrderWeightsAndPackages)
{
    const SlotTable t = BuildSlotTable(denominations, official, "EUR", {2, 4});
    ASSERT_EQ(t.entries, 6);
    const std::vector<std::tuple<std::int32_t, int, std::int32_t, int, int>> expected = {
        // value, flags, weight, group size, variant
        {50, 0, 78000, 0, 0},  {200, 0, 85000, 0, 1},   {200, 0, 85500, 0, 2},
        {1000, 1, 7000, 0, 0}, {50, 2, 1950000, 25, 0}, {1000, 3, 700000, 100, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto [value, flags, weight, size, variant] = expected[i];
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(t.table.Value[i + 1], value);
        EXPECT_EQ(t.table.Flags[i + 1], flags);
        EXPECT_EQ(t.table.Weight[i + 1], weight);
        EXPECT_EQ(t.table.GroupSize[i + 1], size);
        EXPECT_EQ(t.table.Variant[i + 1], variant);
    }
    EXPECT_EQ(t.table.Value[7], 0) << "the end of the list";
    EXPECT_TRUE(t.unofficial.empty());
    EXPECT_TRUE(t.emptyWeight.empty());
}

// A package entry needs firmware 4, a package weight after the tab, a non-zero and non-null group
// count, and a count of at most 65535. Each case is one row, so one entry plus any package entry.
TEST_F(ScaleTest, PackageRulesAndTheEntryLimit)
{
    struct Case {
        const char *name;
        DenomRow row;
        int firmware;
        int packages;
    };
    const Case cases[] = {
        {"firmware 3 sends no packages", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 1, 10}, 3, 0},
        {"firmware 4 sends the package", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 1, 10}, 4, 1},
        {"no package weight", {"CHF", 0, 100, 0, 0, "1 Fr", 1, 10}, 4, 0},
        {"group count 0 (group type none)", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 0, 0}, 4, 0},
        {"null group count", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 1, -1}, 4, 0},
        {"group count beyond 65535", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 1, 70000}, 4, 0},
        {"largest group count", {"CHF", 0, 100, 0, 0, "1 Fr\t100000", 1, 65535}, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IMemDataSetPtr d = NewDenominations();
        AddDenomination(d, c.row);
        // The second abilities value is the firmware the case varies.
        const SlotTable t = BuildSlotTable(d, official, "CHF", {2, c.firmware});
        EXPECT_EQ(t.entries, 1 + c.packages);
        if (c.packages) {
            EXPECT_EQ(t.table.GroupSize[2], c.row.groupCount);
        }
    }
    // Seventy weighed rows overflow the slot. Entries stop at MaxSlotEntries, and index 63 still
    // holds 0.
    IMemDataSetPtr many = NewDenominations();
    for (int i = 1; i <= 70; ++i)
        AddDenomination(many, {"CHF", 0, i, 1000, 0, "x"});
    const SlotTable full = BuildSlotTable(many, official, "CHF", {2, 4});
    EXPECT_EQ(full.entries, MaxSlotEntries);
    EXPECT_EQ(full.table.Value[63], 0) << "room for the end marker";
}

// The report has one line per slot, with empty lines between slots. A single release ends
// programming mode for the whole run. Set 1 of each slot, the default set, stays empty unless
// defaults are requested.
TEST_F(ScaleTest, ThreeOfficialCurrenciesAreSentWithoutWarnings)
{
    Start({2, 2, 4});
    const ProgramOutcome out = Program({"EUR", "USD", "GBP"});
    EXPECT_FALSE(out.duplicate);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"OK EUR", "", "OK USD", "", "OK GBP"}));
    EXPECT_EQ(out.written, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(scale->Releases(), 1) << "programming mode ended";
    const char *codes[] = {"EUR", "USD", "GBP"};
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        TBrenmarkResult read;
        ASSERT_TRUE(driver->ReadCurrencyTable(slot, read));
        EXPECT_EQ(read, BuildSlotTable(denominations, official, codes[slot - 1], {2, 4}).table);
        EXPECT_EQ(scale->Table(slot, 1).ItemCount(), 0) << "the default set is left alone";
    }
}

// The WARN line comes first, then the detail lines, and the slot is still sent and reported OK.
TEST_F(ScaleTest, WarningsListOwnAndMissingWeights)
{
    Start({2, 2, 4});
    // 56800 differs from the published 56700, so the quarter is listed as its own weight.
    Row(6)->SetInteger(dfWeight, 56800);                                // USD quarter: its own weight
    AddDenomination(denominations, {"USD", 1, 200, 0, 0, "2 dollars"}); // no weight anywhere
    AddDenomination(denominations, {"USD", 0, 1, 0, 0, "1 cent"});
    const ProgramOutcome out = Program({"GBP", "USD", "EUR"});
    // The EMPTY line lists rows in table order, which is why the 2-dollar note, added first, comes
    // before the cent.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"OK GBP", "", "WARN USD", "OWN: coin 0.25",
                                                   "EMPTY: note 2.00, coin 0.01", "OK USD", "", "OK EUR"}));
    const TBrenmarkResult usd = scale->Table(2);
    EXPECT_EQ(usd.Weight[1], 56800);
    EXPECT_EQ(usd.Weight[3], 10000) << "no weight: sent as 1 g";
    EXPECT_EQ(usd.Weight[4], 10000);
}

// Duplicates are refused before any traffic: no request reaches the scale and no release is sent.
TEST_F(ScaleTest, DuplicateCurrencySendsNothing)
{
    Start({2, 2, 4});
    for (auto codes : {std::array<std::string, 3>{"EUR", "EUR", "USD"}, std::array<std::string, 3>{"EUR", "USD", "EUR"},
                       std::array<std::string, 3>{"GBP", "USD", "USD"}}) {
        const ProgramOutcome out = Program(codes);
        EXPECT_TRUE(out.duplicate);
        EXPECT_TRUE(out.lines.empty());
    }
    EXPECT_TRUE(scale->Requests().empty());
    EXPECT_EQ(scale->Releases(), 0);
}

// A failed slot gives an ERROR line and false in written, but the next slot is still programmed
// and programming mode still ends once.
TEST_F(ScaleTest, FailedSlotIsReportedAndTheNextStillProgrammed)
{
    Start({2, 2, 4});
    // Slot 1 writes three letters first; the fourth letter write opens slot 2.
    scale->InjectFault(KestrelSimulator::Fault::BadCrc, 3, 0xFF);
    const ProgramOutcome out = Program({"EUR", "USD", "GBP"});
    EXPECT_EQ(out.lines, (std::vector<std::string>{"OK EUR", "", "ERROR USD", "", "OK GBP"}));
    EXPECT_EQ(out.written, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(scale->Table(3).Currency, "GBP");
    EXPECT_EQ(scale->Table(3), BuildSlotTable(denominations, official, "GBP", {2, 4}).table);
    EXPECT_EQ(scale->Releases(), 1);
}

// CHF has no denomination rows, so the report says NONE and the demo table set into slot 2 stays
// in place.
TEST_F(ScaleTest, CurrencyWithoutDenominationsIsNotSent)
{
    Start({2, 2, 4});
    scale->SetTable(2, KestrelSimulator::DemoTable("USD"));
    const ProgramOutcome out = Program({"EUR", "CHF", "GBP"});
    EXPECT_EQ(out.lines, (std::vector<std::string>{"OK EUR", "", "NONE CHF", "", "OK GBP"}));
    EXPECT_EQ(scale->Table(2).Currency, "USD") << "slot 2 untouched";
}

// With defaults, each slot is written twice, to set 0 and to set 1, with one OK line per write,
// and both sets end up equal.
TEST_F(ScaleTest, DefaultValuesAreWrittenToo)
{
    Start({2, 2, 4});
    const ProgramOutcome out = Program({"EUR", "USD", "GBP"}, true);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"OK EUR", "", "OK EUR", "", "OK USD", "", "OK USD", "", "OK GBP", "",
                                                   "OK GBP"}));
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(scale->Table(slot, 1), scale->Table(slot, 0)) << slot;
}

TEST_F(ScaleTest, FirmwareThreeSendsNoPackages)
{
    // On firmware 3 the EUR table holds only its four single items, so every flag is below 2.
    Start({2, 2, 3});
    const ProgramOutcome out = Program({"EUR", "USD", "GBP"});
    EXPECT_EQ(out.lines.front(), "OK EUR");
    const TBrenmarkResult eur = scale->Table(1);
    EXPECT_EQ(eur.ItemCount(), 4);
    for (int i = 1; i <= 4; ++i)
        EXPECT_LT(eur.Flags[static_cast<std::size_t>(i)], 2) << i;
    for (const kestrel::Frame &f : scale->Requests())
        EXPECT_NE(f[1], 0xE8) << "no group size written";
}

// Values the first kind cannot hold are listed as UNSUPPORTED and left out, while the rest of the
// currency is still sent.
TEST_F(ScaleTest, FirstKindLeavesOutValuesItCannotHold)
{
    Start({1, 1, 1});
    ASSERT_EQ(driver->Kind(), kestrel::ScaleKind::FirstGeneration);
    AddDenomination(denominations, {"USD", 0, 3, 0, 0, "3 cent"});     // no standard position
    AddDenomination(denominations, {"USD", 1, 300, 0, 0, "3 dollar"}); // banknotes are negated
    const ProgramOutcome out = Program({"EUR", "USD", "GBP"});
    ASSERT_GE(out.lines.size(), 5u);
    EXPECT_EQ(out.lines[2], "WARN USD");
    EXPECT_EQ(out.lines[3], "UNSUPPORTED: coin 0.03, note 3.00") << "support is checked before the weight";
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "OK USD"), out.lines.end());
}

TEST_F(ScaleTest, FirstKindUnsupportedList)
{
    Start({1, 1, 1});
    AddDenomination(denominations, {"USD", 0, 3, 5000, 0, "3 cent"});
    const SlotTable t = BuildSlotTable(denominations, official, "USD", AbilitiesOf(*driver));
    // 3 cent is the only value without a standard position on this kind.
    EXPECT_EQ(t.unsupported, (std::vector<WeightListItem>{{false, false, 3}}));
    EXPECT_EQ(t.entries, 2) << "quarter and dollar are standard values";
    EXPECT_EQ(WarningLines(t, "USD", Tr), (std::vector<std::string>{"WARN USD", "UNSUPPORTED: coin 0.03"}));
}

// Consecutive entries with equal value and flags are numbered 1, 2, 3. The 100 coin and the 100
// coin package differ in flags, so both keep 0. A variant already set is left as it is.
TEST(NumberOccurrencesTest, RunsOfEqualEntriesAreNumbered)
{
    TBrenmarkResult t;
    const std::int32_t values[] = {200, 200, 200, 100, 100, 50};
    const std::uint8_t flags[] = {0, 0, 0, 0, 2, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        t.Value[i + 1] = values[i];
        t.Flags[i + 1] = flags[i];
    }
    t.Variant[6] = 3; // already numbered: kept
    NumberOccurrences(t);
    EXPECT_EQ((std::vector<int>{t.Variant[1], t.Variant[2], t.Variant[3], t.Variant[4], t.Variant[5], t.Variant[6]}),
              (std::vector<int>{1, 2, 3, 0, 0, 3}));
}

// Only three rows change. Row 0 takes group count 40 and package weight 2000000, while its own
// weight stays 0 because the scale reports the published 78000. Row 2 takes 85600. Row 8's stale
// 90000 returns to 0. The 20-cent roll matches no row and is ignored.
TEST_F(ScaleTest, DownloadUpdatesExactlyTheMatchingRows)
{
    Start({2, 2, 4});
    ASSERT_EQ(Program({"EUR", "USD", "GBP"}).written, (std::array<bool, 3>{true, true, true}));
    // The scale's EUR table is changed on the scale itself.
    TBrenmarkResult eur = scale->Table(1);
    eur.Weight[3] = 85600;   // 2 euro, second series: a weight of its own
    eur.Weight[1] = 78000;   // 50 cent: still the official weight
    eur.Weight[5] = 2000000; // 50 cent roll weight
    eur.GroupSize[5] = 40;
    eur.Value[7] = 20; // a 20-cent roll the table has no single row for
    eur.Flags[7] = 2;
    eur.Weight[7] = 100000;
    eur.GroupSize[7] = 50;
    scale->SetTable(1, eur);
    TBrenmarkResult gbp = scale->Table(3);
    gbp.Weight[2] = 7800; // equal to the official weight
    scale->SetTable(3, gbp);
    Row(8)->SetInteger(dfWeight, 90000); // GBP 1 pound has a stale weight of its own
    // Read again after the first SetTable, so the change to entry 2 is kept.
    TBrenmarkResult gbpWithPound = scale->Table(3);
    gbpWithPound.Weight[1] = 87500; // the official weight: stored as 0
    scale->SetTable(3, gbpWithPound);

    const DownloadOutcome out = DownloadWeights(*driver, denominations, official);
    EXPECT_EQ(out.slotsRead, 3);
    EXPECT_EQ(out.rowsChanged, 3);
    EXPECT_EQ(Row(0)->GetInteger(dfWeight), 0) << "official weight stays 0";
    EXPECT_EQ(Row(0)->GetInteger(dfGroupCount), 40);
    EXPECT_EQ(PackageWeight(Row(0)), 2000000);
    EXPECT_EQ(DenominationName(Row(0)), "50 cent");
    EXPECT_EQ(Row(1)->GetInteger(dfWeight), 0);
    EXPECT_EQ(Row(2)->GetInteger(dfWeight), 85600);
    EXPECT_EQ(Row(8)->GetInteger(dfWeight), 0) << "equal to the official weight";
    EXPECT_EQ(Row(9)->GetInteger(dfWeight), 0);
    EXPECT_EQ(Row(6)->GetInteger(dfWeight), 0) << "USD untouched";
}

// A package on the scale for a row without one sets the group type from the flags: 2 gives a roll
// (1) and 3 gives a bag (2).
TEST_F(ScaleTest, DownloadSetsAGroupTypeForNewPackages)
{
    Start({2, 2, 4});
    TBrenmarkResult t;
    t.Currency = "USD";
    t.Value[1] = 25;
    t.Flags[1] = 2;
    t.Weight[1] = 1000000;
    t.GroupSize[1] = 40;
    t.Value[2] = 100;
    t.Flags[2] = 3;
    t.Weight[2] = 1000000;
    t.GroupSize[2] = 100;
    scale->SetTable(2, t);
    DownloadWeights(*driver, denominations, official);
    EXPECT_EQ(Row(6)->GetInteger(dfGroupType), 1) << "coins: roll";
    EXPECT_EQ(Row(6)->GetInteger(dfGroupCount), 40);
    EXPECT_EQ(Row(7)->GetInteger(dfGroupType), 2) << "banknotes: bag";
    EXPECT_EQ(PackageWeight(Row(7)), 1000000);
}

// A bad answer while reading slot 2 skips only that slot. Its weight of 50000 is not applied,
// while slot 3's 80000 reaches the GBP pound row.
TEST_F(ScaleTest, FailedReadSkipsTheSlot)
{
    Start({2, 2, 4});
    ASSERT_EQ(Program({"EUR", "USD", "GBP"}).written, (std::array<bool, 3>{true, true, true}));
    TBrenmarkResult usd = scale->Table(2);
    usd.Weight[1] = 50000;
    scale->SetTable(2, usd);
    TBrenmarkResult gbp = scale->Table(3);
    gbp.Weight[1] = 80000;
    scale->SetTable(3, gbp);
    // The letters of slot 1 are read with 0xFC: the fourth answer is slot 2's first letter.
    scale->InjectFault(KestrelSimulator::Fault::BadCrc, 3, 0xFC);
    const DownloadOutcome out = DownloadWeights(*driver, denominations, official);
    EXPECT_EQ(out.slotsRead, 2);
    EXPECT_EQ(Row(6)->GetInteger(dfWeight), 0) << "slot 2 skipped";
    EXPECT_EQ(Row(8)->GetInteger(dfWeight), 80000);
}

} // namespace
