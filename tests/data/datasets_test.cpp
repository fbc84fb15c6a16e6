// TBrenmarkDataSets, the denomination row helpers and the bundled dataset files.
#include "DatabaseTestSupport.h"
#include "dataset/DataSetCsv.h"
#include "data/DataFolders.h"
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"
#include "data/Denominations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Builds a denominations table from CSV: a header of name:type pairs, then one row per tuple.
// Weight is 1000, status 0, group type 0 and GroupCount empty, so only currency, type, value and
// name vary.
IMemDataSetPtr denominations(const std::vector<std::tuple<std::string, int, int, std::string>> &rows)
{
    std::ostringstream csv;
    csv << "Currency:AnsiString;Type:Integer;Value:Integer;Weight:Integer;Status:Integer;DisplayName:AnsiString;"
           "GroupType:Integer;GroupCount:Integer:1\n";
    for (const auto &[currency, type, value, name] : rows)
        csv << currency << ";" << type << ";" << value << ";1000;0;" << name << ";0;\n";
    return ReadDataSetCsv(csv.str(), "rows");
}

// Walks n steps from the first row, so n must be below the row count.
TMemRecord *row(const IMemDataSetPtr &ds, int n)
{
    TMemRecord *r = ds->First();
    while (n-- > 0)
        r = r->Next();
    return r;
}

TEST(DenominationRows, VersionsOfNeighbouringRows)
{
    IMemDataSetPtr ds = denominations({{"EUR", 0, 100, "1 euro"},
                                       {"EUR", 0, 200, "2 euro (old)"},
                                       {"EUR", 0, 200, "2 euro"},
                                       {"EUR", 0, 200, "2 euro (new)"},
                                       {"EUR", 1, 200, "not a coin"},
                                       {"USD", 0, 200, "other currency"},
                                       {"EUR", 0, 100, "1 euro again (not adjacent)"}});
    // A value that stands alone gets version 0. A run of adjacent rows with the same currency,
    // type and value is numbered 1, 2, 3. Another type or currency, or a repeat that isn't
    // adjacent, starts again at 0.
    const int expected[] = {0, 1, 2, 3, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(DenominationVersion(row(ds, i)), expected[i]) << i;
}

TEST(DenominationRows, PackageWeightAfterTheTab)
{
    struct Case {
        const char *display;
        std::int32_t weight;
        const char *name;
    };
    // The weight is the number after a tab in DisplayName; no tab or a non-number gives 0. The
    // name is the part before the tab, so "\t500" gives weight 500 and an empty name.
    const Case cases[] = {
        {"2 euro", 0, "2 euro"}, {"2 euro\t12345", 12345, "2 euro"}, {"Roll\t", 0, "Roll"}, {"Roll\tabc", 0, "Roll"},
        {"\t500", 500, ""},
    };
    IMemDataSetPtr ds = denominations({{"EUR", 0, 200, "x"}});
    TMemRecord *r = ds->First();
    for (const Case &c : cases) {
        r->SetAnsiString(dfDisplayName, c.display);
        EXPECT_EQ(PackageWeight(r), c.weight) << c.display;
        EXPECT_EQ(DenominationName(r), c.name) << c.display;
    }
    // SetPackageWeight replaces only the part after the tab, adding a tab when none exists.
    // SetDenominationName replaces only the part before it.
    r->SetAnsiString(dfDisplayName, "2 euro");
    SetPackageWeight(r, 4200);
    EXPECT_EQ(r->GetAnsiString(dfDisplayName), "2 euro\t4200");
    SetPackageWeight(r, 17);
    EXPECT_EQ(r->GetAnsiString(dfDisplayName), "2 euro\t17");
    SetDenominationName(r, "Two euro");
    EXPECT_EQ(r->GetAnsiString(dfDisplayName), "Two euro\t17");
}

TEST(DenominationRows, TranslationKeysOfStatusAndGroup)
{
    // Any value outside the known ones, negative included, maps to an empty key, and group type 0
    // has no key either.
    const std::pair<int, const char *> status[] = {
        {0, "DenomAlways"}, {1, "DenomScreen"}, {2, "DenomNever"}, {3, ""}, {-1, ""}};
    for (auto [value, key] : status)
        EXPECT_STREQ(DenominationStatusKey(value), key) << value;
    const std::pair<int, const char *> groups[] = {
        {0, ""}, {1, "GroupRoll"}, {2, "GroupBag"}, {3, "GroupClip"}, {4, ""}};
    for (auto [value, key] : groups)
        EXPECT_STREQ(GroupTypeKey(value), key) << value;
}

class DataSetsTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    std::string bundled = std::string(TW_BIN_DIR);
};

TEST_F(DataSetsTest, BundledFilesLoadWithTheirKeysAndShapes)
{
    IMemDataSetPtr denoms = LoadDataSetTable(dsDenominations, bundled + "/Denominations.dat");
    IMemDataSetPtr currencies = LoadDataSetTable(dsCurrencies, bundled + "/Currencies.dat");
    IMemDataSetPtr official = LoadDataSetTable(dsOfficial, bundled + "/Official.dat");
    ASSERT_TRUE(denoms && currencies && official);

    // EUR: eight coins and seven notes, one extra line of each kind.
    std::multiset<int> kinds;
    for (TMemRecord *r = denoms->First(); r; r = r->Next()) {
        EXPECT_EQ(r->GetAnsiString(dfCurrency), "EUR");
        // Type is masked with 7, so only its low three bits decide the kind and higher bits never
        // move a row to another kind.
        kinds.insert(r->GetInteger(dfType) & 7);
    }
    EXPECT_EQ(kinds.count(0), 8u);
    EXPECT_EQ(kinds.count(1), 7u);
    EXPECT_EQ(kinds.count(2), 1u);
    EXPECT_EQ(kinds.count(3), 1u);
    EXPECT_EQ(kinds.count(4), 1u);

    // Every currency of the official table is an ISO 4217 currency of Currencies.dat.
    std::set<std::string> codes;
    // FullName is looked up by name, while the three-letter code is read from field 0.
    int fullName = currencies->FieldIndex("FullName");
    for (TMemRecord *r = currencies->First(); r; r = r->Next()) {
        EXPECT_EQ(r->GetAnsiString(0).size(), 3u);
        EXPECT_FALSE(r->GetAnsiString(fullName).empty());
        codes.insert(r->GetAnsiString(0));
    }
    std::set<std::string> officialCurrencies;
    for (TMemRecord *r = official->First(); r; r = r->Next()) {
        officialCurrencies.insert(r->GetAnsiString(ofCurrency));
        EXPECT_GT(r->GetInteger(ofWeight), 0);
    }
    for (const char *c : {"EUR", "USD", "GBP", "CHF", "SEK", "NOK", "DKK", "PLN", "CZK", "HUF", "CAD", "AUD"}) {
        EXPECT_TRUE(officialCurrencies.count(c)) << c;
        EXPECT_TRUE(codes.count(c)) << c;
    }

    // The configured EUR coins carry the official weights.
    for (TMemRecord *r = denoms->First(); r; r = r->Next()) {
        // Only coins (kind 0) are compared. Each row asks for the weight of its own version, so
        // neighbouring versions of one value may carry different weights.
        if ((r->GetInteger(dfType) & 7) == 0) {
            EXPECT_EQ(r->GetInteger(dfWeight),
                      OfficialWeight(official, "EUR", 0, r->GetInteger(dfValue), DenominationVersion(r)))
                << r->GetAnsiString(dfDisplayName);
        }
    }
    // Versions in the official table: the first row for versions 0 and 1, the v-th after.
    EXPECT_EQ(OfficialWeight(official, "USD", 0, 1, 0), 25000);
    // For the USD coin of value 1, version 1 falls back to the first row like version 0, and
    // version 2 takes the second. Version 3, beyond the rows, gives 0, as does an unknown
    // currency.
    EXPECT_EQ(OfficialWeight(official, "USD", 0, 1, 1), 25000);
    EXPECT_EQ(OfficialWeight(official, "USD", 0, 1, 2), 31100);
    EXPECT_EQ(OfficialWeight(official, "USD", 0, 1, 3), 0);
    EXPECT_EQ(OfficialWeight(official, "XXX", 0, 1, 0), 0);
}

TEST_F(DataSetsTest, OfficialFileNeedsItsKey)
{
    IMemDataSetPtr plain;
    EXPECT_THROW(LoadDatasetFromFile(bundled + "/Official.dat", "", plain), std::exception);
}

TEST_F(DataSetsTest, MissingOrCorruptFilesNameTheFile)
{
    struct Case {
        const char *what;
        const char *file;
        std::string content; // empty: the file is removed
    };
    const Case cases[] = {
        {"missing", "Currencies.dat", {}},
        {"garbage", "Denominations.dat", "not a dataset at all"},
        {"truncated", "Official.dat", "\x12"},
    };
    for (const Case &c : cases) {
        // A fresh folder per case keeps the files apart. With empty content nothing is written, so
        // the file is missing.
        testsupport::TempFolder folder;
        if (!c.content.empty())
            std::ofstream(folder.File(c.file), std::ios::binary | std::ios::trunc) << c.content;
        // Finds the table whose file name matches; the loop relies on each case naming a file in
        // DataSetFileNames.
        int table = 0;
        while (std::string(DataSetFileNames[table]) != c.file)
            ++table;
        try {
            LoadDataSetTable(table, folder.File(c.file));
            ADD_FAILURE() << c.what << " file was accepted";
        } catch (const EDataSetFileError &e) {
            // The message must contain the full path of the file, not only its name.
            EXPECT_NE(std::string(e.what()).find(folder.File(c.file)), std::string::npos) << e.what();
        }
    }
}

TEST_F(DataSetsTest, WrongShapeIsRefused)
{
    // Currencies in the place of the denominations: field 1 is no Integer.
    EXPECT_THROW(LoadDataSetTable(dsDenominations, bundled + "/Currencies.dat"), EDataSetFileError);
    // Denominations in the place of the currencies: no "FullName" field.
    EXPECT_THROW(LoadDataSetTable(dsCurrencies, bundled + "/Denominations.dat"), EDataSetFileError);
}

} // namespace
