// The settings rules without the scale: decimal rounding, translated formats, the password value,
// the currency filters, the weight column and saving the reference tables.
#include "TablesFixture.h"
#include "TempFolder.h"

#include "data/ReferenceDataSets.h"
#include "settings/DecimalRounding.h"
#include "settings/SettingsRules.h"
#include "shell/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace settings;
using namespace settingstest;

namespace {

// One rounding case. The expected value is the typed number scaled by 10^decimals, and nullopt
// stands for text that must be refused.
struct RoundCase {
    const char *text;
    int decimals;
    const char *separator;
    std::optional<std::int64_t> expected;
};

class RoundHalfEvenTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTest, RoundsTheDigitsAsTyped)
{
    const RoundCase &c = GetParam();
    // The message names the text and the decimals, so a failing case in the long list can be
    // found.
    EXPECT_EQ(RoundHalfEven(c.text, c.decimals, c.separator), c.expected) << c.text << " @" << c.decimals;
}

// Worked examples: "2.3" at 4 decimals gives 23000. "1.23455" sits exactly halfway between 12345
// and 12346, and 12346 is the even one. "1.23445" goes to the even 12344. "15E-5" is 0.00015,
// halfway between 1 and 2, so it gives 2. "1e-400" becomes 0 rather than being refused, while
// "1e400" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundHalfEvenTest,
    ::testing::Values(RoundCase{"2.3", 4, ".", 23000}, RoundCase{"0", 4, ".", 0},
                      // halfway: to the even neighbour
                      RoundCase{"0.00005", 4, ".", 0}, RoundCase{"0.00015", 4, ".", 2}, RoundCase{"0.00025", 4, ".", 2},
                      RoundCase{"1.23455", 4, ".", 12346}, RoundCase{"1.23445", 4, ".", 12344},
                      // beyond half rounds up even when the digit is a 5
                      RoundCase{"0.000050001", 4, ".", 1}, RoundCase{"0.00004999", 4, ".", 0},
                      RoundCase{"12.345", 2, ".", 1234}, RoundCase{"12.355", 2, ".", 1236},
                      RoundCase{"0.125", 2, ".", 12}, RoundCase{"0.135", 2, ".", 14}, RoundCase{"2.5", 0, ".", 2},
                      RoundCase{"3.5", 0, ".", 4},
                      // the locale's separator, blanks, sign, exponent, leading zeros
                      RoundCase{"7,25", 4, ",", 72500}, RoundCase{"7.25", 4, ",", std::nullopt},
                      RoundCase{"  3.1  ", 4, ".", 31000}, RoundCase{"-1.5", 0, ".", -2},
                      RoundCase{"1.5e2", 2, ".", 15000}, RoundCase{"15E-5", 4, ".", 2}, RoundCase{"0007.5", 1, ".", 75},
                      RoundCase{".5", 1, ".", 5}, RoundCase{"5.", 1, ".", 50},
                      // not numbers, or out of range
                      RoundCase{"", 4, ".", std::nullopt}, RoundCase{"abc", 4, ".", std::nullopt},
                      RoundCase{"1.2.3", 4, ".", std::nullopt}, RoundCase{"1e", 4, ".", std::nullopt},
                      RoundCase{"1x", 4, ".", std::nullopt}, RoundCase{".", 4, ".", std::nullopt},
                      RoundCase{"99999999999999999999", 0, ".", std::nullopt}, RoundCase{"1e400", 0, ".", std::nullopt},
                      RoundCase{"1e-400", 0, ".", 0}));

// Weights are grams held as ten-thousandths. Empty or blank text gives 0, which stands for "use
// the official weight", rather than nullopt. For example, "7.5" gives 75000.
TEST(WeightAndValueText, WeightsAreTenThousandthsWithZeroForNothing)
{
    EXPECT_EQ(WeightFromText(""), 0) << "empty: the official weight";
    EXPECT_EQ(WeightFromText("   "), 0);
    EXPECT_EQ(WeightFromText("0"), 0);
    EXPECT_EQ(WeightFromText("0.00004"), 0) << "below 1/10000 g";
    EXPECT_EQ(WeightFromText("0.00005"), 0) << "halfway to even: 0";
    EXPECT_EQ(WeightFromText("0.00015"), 2);
    EXPECT_EQ(WeightFromText("7.5"), 75000);
    EXPECT_EQ(WeightFromText("7,5", ","), 75000);
    EXPECT_EQ(WeightFromText("-1"), std::nullopt);
    // 300000 g is 3,000,000,000 ten-thousandths, past 2,147,483,647.
    EXPECT_EQ(WeightFromText("300000"), std::nullopt) << "beyond a 32-bit field";
    EXPECT_EQ(WeightFromText("x"), std::nullopt);
}

// Values are hundredths with the same half-even rounding. Unlike weights, empty text is refused.
// "99999999" would be 9,999,999,900 hundredths, and that is refused too.
TEST(WeightAndValueText, ValuesAreHundredthsAndMustBeGiven)
{
    EXPECT_EQ(ValueFromText("12.345"), 1234);
    EXPECT_EQ(ValueFromText("12.355"), 1236);
    EXPECT_EQ(ValueFromText("0"), 0);
    EXPECT_EQ(ValueFromText(""), std::nullopt);
    EXPECT_EQ(ValueFromText("-1"), std::nullopt);
    EXPECT_EQ(ValueFromText("99999999"), std::nullopt);
}

// Rounds to whole units half-even: 150.5 goes down to the even 150 and 151.5 goes up to 152. Text
// that cannot be read, or is too large, gives 0 instead of nullopt.
TEST(WeightAndValueText, InitialDrawerIsWholeUnits)
{
    EXPECT_EQ(InitialDrawerFromText("150"), 150);
    EXPECT_EQ(InitialDrawerFromText("150.00"), 150);
    EXPECT_EQ(InitialDrawerFromText("150.5"), 150);
    EXPECT_EQ(InitialDrawerFromText("151.5"), 152);
    EXPECT_EQ(InitialDrawerFromText(""), 0);
    EXPECT_EQ(InitialDrawerFromText("many"), 0);
    EXPECT_EQ(InitialDrawerFromText("99999999999"), 0);
}

// Each directive takes the next argument as text, whatever its letter, so "%.2f" receives "0.50"
// unchanged. "%%" becomes one "%". Unknown directives, a trailing "%" and directives left without
// an argument are all kept as written.
TEST(FillFormatTest, FillsDirectivesInTurn)
{
    EXPECT_EQ(FillFormat("Programmed %s.", {"EUR"}), "Programmed EUR.");
    EXPECT_EQ(FillFormat("%.2f %s (%d)", {"0.50", "EUR", "2"}), "0.50 EUR (2)");
    EXPECT_EQ(FillFormat("100%% of %s", {"EUR"}), "100% of EUR");
    EXPECT_EQ(FillFormat("%s and %s", {"one"}), "one and %s") << "missing arguments stay as written";
    EXPECT_EQ(FillFormat("no directive", {"x"}), "no directive");
    EXPECT_EQ(FillFormat("odd %q end %", {"x"}), "odd %q end %");
}

// An empty password is stored as empty. Any other password gets the PBKDF2-SHA1 prefix with the
// round count and its own salt, so two calls on the same text differ. Matching is case-sensitive,
// and the plain digest must appear nowhere in the stored text.
TEST(PasswordValueTest, SaltedHashOrEmpty)
{
    EXPECT_EQ(PasswordValue(""), "");
    const std::string first = PasswordValue("geheim");
    const std::string second = PasswordValue("geheim");
    for (const std::string &stored : {first, second}) {
        EXPECT_EQ(stored.rfind("PBKDF2-SHA1:" + std::to_string(TSettings::PasswordHashRounds) + ":", 0), 0u) << stored;
        EXPECT_TRUE(TSettings::PasswordMatches("geheim", stored)) << stored;
        EXPECT_FALSE(TSettings::PasswordMatches("Geheim", stored)) << stored;
        EXPECT_EQ(stored.find(TSettings::PasswordDigest("geheim")), std::string::npos) << "not the unsalted SHA-1";
    }
    EXPECT_NE(first, second) << "each password gets a salt of its own";
}

// Any repeated code makes the set fail, two empty slots included. The comparison is
// case-sensitive, so "EUR" and "eur" count as different.
TEST(CurrenciesDistinct, EverySlotItsOwnCurrency)
{
    const struct {
        std::array<std::string, 3> codes;
        bool distinct;
    } cases[] = {
        {{"EUR", "USD", "GBP"}, true},  {{"EUR", "EUR", "GBP"}, false}, {{"EUR", "USD", "EUR"}, false},
        {{"GBP", "USD", "USD"}, false}, {{"", "", "EUR"}, false},       {{"EUR", "eur", "USD"}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CurrenciesDistinct(c.codes), c.distinct) << c.codes[0] << "/" << c.codes[1] << "/" << c.codes[2];
}

// A text that is still its key, such as "Device.Kestrel", or one shorter than two characters hides
// the choice. Two characters are enough to show it.
TEST(DeviceChoice, HiddenWhenUntranslatedOrTooShort)
{
    EXPECT_FALSE(DeviceChoiceVisible("Device.Kestrel"));
    EXPECT_FALSE(DeviceChoiceVisible("K"));
    EXPECT_FALSE(DeviceChoiceVisible(""));
    EXPECT_TRUE(DeviceChoiceVisible("Kestrel (USB)"));
    EXPECT_TRUE(DeviceChoiceVisible("KU"));
}

// Per currency: EUR's type 0 and 1 rows all have published weights, and its type 2 row does not
// count. USD's 10 is unpublished but carries its own weight. GBP's 100 has no weight anywhere. XXX
// has no rows.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddCurrency(currencies, "EUR", "Euro", "Europe");
        AddCurrency(currencies, "USD", "US Dollar", "United States");
        AddCurrency(currencies, "XXX", "No rows", "");
        AddCurrency(currencies, "GBP", "Pound", "United Kingdom");
        AddOfficial(official, "EUR", 0, 200, 85000);
        // Same currency, type and value as the row above: the second 2-euro row matches this one
        // by occurrence.
        AddOfficial(official, "EUR", 0, 200, 85500); // a second series
        AddOfficial(official, "EUR", 1, 500, 6000);
        AddOfficial(official, "USD", 0, 25, 56700);
        // EUR: all official (the two 2-euro series as occurrences 1 and 2)
        AddDenomination(denominations, {"EUR", 0, 200, 0});
        AddDenomination(denominations, {"EUR", 0, 200, 0});
        AddDenomination(denominations, {"EUR", 1, 500, 0});
        AddDenomination(denominations, {"EUR", 2, 1000, 0}); // an extra line never counts
        // USD: one coin without an official weight but with its own
        AddDenomination(denominations, {"USD", 0, 25, 0});
        // 22680 ten-thousandths is 2.2680 g, the text WeightColumnText shows for this row.
        AddDenomination(denominations, {"USD", 0, 10, 22680});
        // GBP: a coin with no weight at all
        AddDenomination(denominations, {"GBP", 0, 100, 0});
    }
    // The members are initialised before SetUp runs, so every test starts from fresh, empty
    // tables.
    IMemDataSetPtr currencies = NewCurrencies();
    IMemDataSetPtr denominations = NewDenominations();
    IMemDataSetPtr official = NewOfficial();
};

TEST_F(FilterTest, OfficialAndWeighedCurrencies)
{
    // The two checks differ on USD: its 10 has no published weight, but it is weighed through its
    // own weight.
    EXPECT_TRUE(AllRowsOfficial(denominations, official, "EUR"));
    EXPECT_FALSE(AllRowsOfficial(denominations, official, "USD"));
    EXPECT_TRUE(AllRowsOfficial(denominations, official, "XXX")) << "no rows: nothing fails";
    EXPECT_TRUE(AllRowsWeighed(denominations, official, "USD"));
    EXPECT_FALSE(AllRowsWeighed(denominations, official, "GBP"));
    // The result keeps the order of the currencies table. With the flag set, only GBP is dropped,
    // the one currency failing AllRowsWeighed. XXX stays because it has no rows that could fail.
    EXPECT_EQ(ScaleCurrencyCodes(currencies, denominations, official, true),
              (std::vector<std::string>{"EUR", "USD", "XXX"}));
    EXPECT_EQ(ScaleCurrencyCodes(currencies, denominations, official, false),
              (std::vector<std::string>{"EUR", "USD", "XXX", "GBP"}));
}

// These rows extend the fixture only for this test, since SetUp rebuilds the tables for each test.
TEST_F(FilterTest, OnlyOfficialKeepsPublishedConfiguredAndKeptCurrencies)
{
    // CHF: published but without rows; JPY: rows of no weight at all and nothing published; EUR as
    // bundled: coins with official weights, a note without any.
    AddCurrency(currencies, "CHF", "Franc", "Switzerland");
    AddCurrency(currencies, "JPY", "Yen", "Japan");
    AddOfficial(official, "CHF", 0, 100, 44000);
    AddDenomination(denominations, {"JPY", 0, 100, 0});
    // A second EUR note with no own weight and no published row, since the published EUR type 1
    // row is for 500.
    AddDenomination(denominations, {"EUR", 1, 1000, 0});
    const struct {
        const char *currency;
        std::vector<std::string> kept;
        bool shown;
    } cases[] = {
        {"EUR", {}, true},      // configured, although a note has no weight
        {"USD", {}, true},      // published and configured
        {"CHF", {}, true},      // published only
        {"GBP", {}, false},     // a row without any weight, nothing published
        {"JPY", {}, false},     // likewise
        {"XXX", {}, false},     // no rows, nothing published: no longer passes for lack of rows
        {"XXX", {"XXX"}, true}, // held by the scale
        {"JPY", {"EUR", "JPY"}, true},
        {"GBP", {"JPY"}, false},
    };
    // A code in the kept list is shown even when its rows would hide it, but other kept codes do
    // not help: GBP stays hidden when only JPY is kept.
    for (const auto &c : cases)
        EXPECT_EQ(ShownWhileOnlyOfficial(denominations, official, c.currency, c.kept), c.shown)
            << c.currency << " kept " << c.kept.size();
    // Kept codes take their place in the currencies-table order: GBP comes before CHF, not at the
    // end.
    EXPECT_EQ(OnlyOfficialCodes(currencies, denominations, official, true, {}),
              (std::vector<std::string>{"EUR", "USD", "CHF"}));
    EXPECT_EQ(OnlyOfficialCodes(currencies, denominations, official, true, {"GBP"}),
              (std::vector<std::string>{"EUR", "USD", "GBP", "CHF"}));
    EXPECT_EQ(OnlyOfficialCodes(currencies, denominations, official, false, {}),
              (std::vector<std::string>{"EUR", "USD", "XXX", "GBP", "CHF", "JPY"}));
}

// The nth denominations row with a given currency, type and value takes the nth matching published
// row, so the second 2-euro row gets 85500. The column shows "OK" for a published weight, "?" for
// no weight, and otherwise the row's own weight in grams to four places.
TEST_F(FilterTest, WeightColumnShowsOwnWeightOrOfficialState)
{
    TMemRecord *eur2a = denominations->First();
    TMemRecord *eur2b = eur2a->Next();
    EXPECT_EQ(RowOfficialWeight(eur2a, official), 85000);
    EXPECT_EQ(RowOfficialWeight(eur2b, official), 85500) << "second occurrence, second official row";
    EXPECT_EQ(WeightColumnText(eur2a, official), "OK");
    // Last is GBP 100, and Prior from there is USD 10.
    TMemRecord *gbp = denominations->Last();
    EXPECT_EQ(WeightColumnText(gbp, official), "?");
    TMemRecord *usd10 = gbp->Prior();
    EXPECT_EQ(WeightColumnText(usd10, official), "2.2680");
}

// Each test starts from three table files written to a temporary folder and loaded back through
// TBrenmarkDataSets, so saving goes through real files.
class SaveTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IMemDataSetPtr d = NewDenominations();
        AddDenomination(d, {"EUR", 0, 100, 0, 0, "1 euro"});
        IMemDataSetPtr c = NewCurrencies();
        AddCurrency(c, "EUR", "Euro", "Europe");
        IMemDataSetPtr o = NewOfficial();
        AddOfficial(o, "EUR", 0, 100, 75000);
        SaveDataSetTable(dsDenominations, d, folder.File("Denominations.dat"));
        SaveDataSetTable(dsCurrencies, c, folder.File("Currencies.dat"));
        SaveDataSetTable(dsOfficial, o, folder.File("Official.dat"));
        // Loaded only after all three files exist, because the constructor reads them from the
        // folder.
        sets = std::make_unique<TBrenmarkDataSets>(folder.Path().string());
    }
    // One change to each table, so a save has to rewrite both the denominations file and the
    // currencies file.
    void EditBoth()
    {
        sets->GetDataSet(dsDenominations)->First()->SetInteger(dfWeight, 75100);
        AddCurrency(sets->GetDataSet(dsCurrencies), "USD", "US Dollar", "United States");
    }
    // Puts a non-empty folder where a file was, so replacing it must fail.
    void BlockFile(const std::string &name)
    {
        std::filesystem::remove(folder.File(name));
        std::filesystem::create_directory(folder.File(name));
        folder.Write(name + "/keep", "x");
    }
    testsupport::TempFolder folder{"tallywise-settings"};
    std::unique_ptr<TBrenmarkDataSets> sets;
};

TEST_F(SaveTablesTest, BothTablesReachTheirFiles)
{
    EditBoth();
    SaveTables(*sets);
    // A fresh load from disk, so the checks see what reached the files rather than the edited
    // objects. The two currency records are EUR and the added USD.
    TBrenmarkDataSets reloaded(folder.Path().string());
    EXPECT_EQ(reloaded.GetDataSet(dsDenominations)->First()->GetInteger(dfWeight), 75100);
    EXPECT_EQ(reloaded.GetDataSet(dsCurrencies)->RecordCount(), 2);
}

// Even though nothing blocks the denominations file, it keeps its old bytes when the currencies
// file cannot be replaced.
TEST_F(SaveTablesTest, FailedCurrenciesLeaveBothFilesAsTheyWere)
{
    const std::string oldDenominations = folder.Read("Denominations.dat");
    EditBoth();
    BlockFile("Currencies.dat");
    EXPECT_ANY_THROW(SaveTables(*sets));
    EXPECT_EQ(folder.Read("Denominations.dat"), oldDenominations);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("Currencies.dat")));
}

TEST_F(SaveTablesTest, FailedDenominationsKeepTheOldFile)
{
    EditBoth();
    BlockFile("Denominations.dat");
    EXPECT_ANY_THROW(SaveTables(*sets));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("Denominations.dat")));
    // The directory and its file are both untouched, so the save neither wrote into the blocked
    // path nor replaced it.
    EXPECT_EQ(folder.Read("Denominations.dat/keep"), "x") << "nothing written into or over it";
    // No temporary file is left behind in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // Three entries: the blocked Denominations.dat directory, Currencies.dat and Official.dat.
    EXPECT_EQ(entries, 3);
}

} // namespace
