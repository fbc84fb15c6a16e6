// TBrenmarkDataSets as the IDataSets service: loading, saving, seeding and the link system.
// (Kept apart from the row tests: this file works through the service interface only.)
#include "base/Assert.h"
#include "DatabaseTestSupport.h"
#include "data/DataFolders.h"
#include "data/ReferenceDataSets.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class DataSetsTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    // bundled names the folder TW_BIN_DIR, from which copyBundled takes the dataset files.
    std::string bundled = std::string(TW_BIN_DIR);

    // Copies every name in DataSetFileNames into the test's own folder. copy_file with default
    // options throws if a target already exists, so call it once per test.
    void copyBundled()
    {
        for (const char *name : DataSetFileNames)
            std::filesystem::copy_file(bundled + "/" + name, dir.File(name));
    }
};

TEST_F(DataSetsTest, SaveWritesTablesZeroAndOneAndRefusesTheOfficialTable)
{
    copyBundled();
    // The folder is given with a trailing slash. The next test shows that the constructor fails
    // when a file is missing.
    TBrenmarkDataSets sets(dir.Path().string() + "/");
    IMemDataSetPtr denoms = sets.GetDataSet(dsDenominations);
    ASSERT_TRUE(denoms && sets.GetDataSet(dsCurrencies) && sets.GetDataSet(dsOfficial));
    // Removing the file first shows that Save writes it anew rather than leaving the copied one.
    std::filesystem::remove(dir.File("Denominations.dat"));
    sets.Save(dsDenominations);
    sets.Save(dsCurrencies);
    EXPECT_TRUE(std::filesystem::exists(dir.File("Denominations.dat")));
    try {
        sets.Save(dsOfficial);
        FAIL() << "the official table was saved";
    } catch (const EInternalError &e) {
        EXPECT_STREQ(e.what(), "Internal error: dataset not saveable!");
        EXPECT_EQ(e.unit(), "UnitDatasets");
    }
    // Load swaps in a new dataset object. The size check shows the saved file has the same length
    // as the bundled one.
    sets.Load(dsDenominations);
    EXPECT_NE(sets.GetDataSet(dsDenominations), denoms) << "Load replaces the dataset";
    EXPECT_EQ(std::filesystem::file_size(dir.File("Denominations.dat")),
              std::filesystem::file_size(bundled + "/Denominations.dat"));
}

TEST_F(DataSetsTest, ConstructorFailsNamingAMissingFile)
{
    copyBundled();
    std::filesystem::remove(dir.File("Official.dat"));
    try {
        // Here the folder is passed as a path without a trailing slash.
        TBrenmarkDataSets sets(dir.Path());
        FAIL() << "started without Official.dat";
    } catch (const EDataSetFileError &e) {
        EXPECT_NE(std::string(e.what()).find(dir.File("Official.dat")), std::string::npos) << e.what();
    }
}

TEST_F(DataSetsTest, FirstRunSeedsTheUserDataFolderAndKeepsExistingFiles)
{
    // The two variables decide where UserDataFolder points and where seeding copies from. They are
    // unset at the end, so later tests in the process don't see them.
    std::string home = dir.File("data");
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("TALLYWISE_DATA_DIR", bundled.c_str(), 1);
    EXPECT_EQ(UserDataFolder(), home + "/Tallywise");
    // Seeding returns the folder with a trailing slash, unlike UserDataFolder.
    std::string folder = TBrenmarkDataSets::SeedUserDataFolder();
    EXPECT_EQ(folder, home + "/Tallywise/");
    for (const char *name : DataSetFileNames)
        EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;

    // The user's own file is never replaced by a later seeding.
    std::ofstream(folder + "Denominations.dat", std::ios::trunc) << "mine";
    TBrenmarkDataSets::SeedUserDataFolder();
    std::ifstream in(folder + "Denominations.dat");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "mine");

    // A bundled folder without the files is a clear error.
    ::setenv("TALLYWISE_DATA_DIR", dir.File("nowhere").c_str(), 1);
    // Removing Official.dat makes seeding copy it again, which fails because the source folder
    // doesn't exist.
    std::filesystem::remove(folder + "Official.dat");
    EXPECT_THROW(TBrenmarkDataSets::SeedUserDataFolder(), std::runtime_error);
    ::unsetenv("TALLYWISE_DATA_DIR");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DataSetsTest, ServiceIsFoundThroughTheLinkSystem)
{
    copyBundled();
    TNoxSystem system;
    auto sets = std::make_shared<TBrenmarkDataSets>(dir.Path());
    // The registry hands back the same object through the IDataSets interface, and unregistering
    // removes the entry again.
    system.RegisterService(IDataSets::IID, sets);
    std::shared_ptr<IDataSets> found = system.GetService<IDataSets>();
    ASSERT_EQ(found.get(), static_cast<IDataSets *>(sets.get()));
    EXPECT_EQ(found->GetDataSet(dsCurrencies), sets->GetDataSet(dsCurrencies));
    system.UnregisterService(IDataSets::IID);
}

} // namespace
