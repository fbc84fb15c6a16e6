#include "platform/SettingsStore.h"
#include "../support/TempFolder.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<platform::SettingsStore>(dir.Path().string());
        settings = std::make_unique<TSettings>(store);
    }
    void TearDown() override
    {
        SetUpdateLockReleaser(nullptr);
        if (Translations())
            DestroyTranslations();
    }
    void WriteConf(const std::string &text)
    {
        std::filesystem::create_directories(dir.Path() / "Tallywise");
        std::ofstream(store->FilePath(), std::ios::binary) << text;
    }
    testsupport::TempFolder dir;
    std::shared_ptr<platform::SettingsStore> store;
    std::unique_ptr<TSettings> settings;
};

} // namespace

TEST_F(SettingsTest, FirstRunKeepsDefaultsAndSaveWritesEveryValue)
{
    settings->Load();
    EXPECT_EQ(settings->Datasets, "");
    EXPECT_EQ(settings->Company, "");
    EXPECT_EQ(settings->Password, "");
    EXPECT_EQ(settings->InitialDrawer, 0);
    EXPECT_FALSE(settings->MustEmployee);
    EXPECT_FALSE(settings->MustDrawer);
    EXPECT_EQ(settings->Device, 0);
    EXPECT_FALSE(settings->Unlocked);
    EXPECT_FALSE(std::filesystem::exists(store->FilePath())) << "Load creates nothing";

    ASSERT_TRUE(settings->Save());
    auto key = store->OpenForRead();
    ASSERT_NE(key, nullptr) << "the key exists after the first run";
    EXPECT_EQ(key->ValueNames(),
              (std::vector<std::string>{"Datasets", "Company", "LogoFile", "Database", "Language", "Password",
                                        "InitialDrawer", "MustEmployee", "MustDrawer", "Device"}));
    for (const char *name : {"Datasets", "Company", "LogoFile", "Database", "Language", "Password"})
        EXPECT_EQ(key->ReadString(name), "") << name;
    for (const char *name : {"InitialDrawer", "MustEmployee", "MustDrawer", "Device"})
        EXPECT_EQ(key->ReadInteger(name), 0) << name << " is an integer";
}

TEST_F(SettingsTest, LoadReadsWhatSaveWrote)
{
    settings->Datasets = "/srv/tallywise/data/";
    settings->Company = "Bakker & Zn.\nFiliaal Oost";
    settings->LogoFile = "/home/k/logo.png";
    settings->Database = "server:/db/msdata.fdb";
    settings->Language = "nlNL";
    settings->Password = TSettings::PasswordDigest("geheim");
    settings->InitialDrawer = 150;
    settings->MustEmployee = true;
    settings->MustDrawer = false;
    settings->Device = 2;
    ASSERT_TRUE(settings->Save());

    TSettings loaded(store);
    loaded.Load();
    EXPECT_EQ(loaded.Datasets, "/srv/tallywise/data/");
    EXPECT_EQ(loaded.Company, "Bakker & Zn.\nFiliaal Oost");
    EXPECT_EQ(loaded.LogoFile, "/home/k/logo.png");
    EXPECT_EQ(loaded.Database, "server:/db/msdata.fdb");
    EXPECT_EQ(loaded.Language, "nlNL");
    EXPECT_EQ(loaded.ListLanguage, "nlNL");
    EXPECT_EQ(loaded.Password, TSettings::PasswordDigest("geheim"));
    EXPECT_EQ(loaded.InitialDrawer, 150);
    EXPECT_TRUE(loaded.MustEmployee);
    EXPECT_FALSE(loaded.MustDrawer);
    EXPECT_EQ(loaded.Device, 2);
}

TEST_F(SettingsTest, DatasetsGetsATrailingDelimiter)
{
    struct Case {
        const char *stored;
        const char *loaded;
    } cases[] = {{"/srv/data", "/srv/data/"}, {"/srv/data/", "/srv/data/"}, {"", ""}, {"relative", "relative/"}};
    for (const auto &c : cases) {
        WriteConf(std::string("Datasets=string:") + c.stored + "\n");
        TSettings s(store);
        s.Load();
        EXPECT_EQ(s.Datasets, c.loaded) << c.stored;
    }
}

TEST_F(SettingsTest, AbsentAndMistypedValuesKeepTheirDefaults)
{
    WriteConf("Company=string:Shop\n"
              "InitialDrawer=string:150\n" // hand-edited with the wrong type
              "Device=int:1\n"
              "MustDrawer=int:7\n"
              "garbage line\n");
    settings->InitialDrawer = 0;
    settings->Load();
    EXPECT_EQ(settings->Company, "Shop");
    EXPECT_EQ(settings->InitialDrawer, 0);
    EXPECT_EQ(settings->Device, 1);
    EXPECT_TRUE(settings->MustDrawer) << "any non-zero integer is true";
    EXPECT_EQ(settings->LogoFile, "");
}

TEST_F(SettingsTest, ValuesOutsideTheirRangeCountAsAbsent)
{
    const struct {
        const char *line;
        std::int32_t device;
    } cases[] = {{"Device=int:99\n", 0}, {"Device=int:-1\n", 0}, {"Device=int:3\n", 0}, {"Device=int:2\n", 2}};
    for (const auto &c : cases) {
        WriteConf(std::string(c.line) + "InitialDrawer=int:-20\n");
        TSettings loaded(store);
        loaded.Load();
        EXPECT_EQ(loaded.Device, c.device) << c.line;
        EXPECT_EQ(loaded.InitialDrawer, -20) << "kept: an opening cash not above 0 adds no line";
    }
}

TEST_F(SettingsTest, LoadSelectsTheLanguageInTheTranslationTable)
{
    dir.Write("p.lang", "[deDE]\nGeneral=Allgemein\n[nlNL]\nGeneral=Algemeen\n");
    CreateTranslations(TTranslations::TOptions{dir.File("p.lang"), std::string("nlNL"), false});
    ASSERT_EQ(Translations()->Language(), "nlNL");

    // No stored language: the file's first section, even though the system's language exists.
    settings->Load();
    EXPECT_EQ(Translations()->Language(), "deDE");
    EXPECT_EQ(Translate("General"), "Allgemein");
    EXPECT_EQ(settings->ListLanguage, "");

    WriteConf("Language=string:nlNL\n");
    TSettings stored(store);
    stored.Load();
    EXPECT_EQ(Translate("General"), "Algemeen");
    EXPECT_EQ(stored.ListLanguage, "nlNL");
}

TEST_F(SettingsTest, GridLayoutsAreStoredPerLanguage)
{
    EXPECT_EQ(TSettings::ListValueName("enUS", 41), "ListenUS41");
    EXPECT_EQ(TSettings::ListValueName("", 61), "List61");

    settings->ListLanguage = "enUS";
    settings->WriteList(41, "col1:100;col2:80");
    EXPECT_FALSE(std::filesystem::exists(store->FilePath())) << "WriteList does not create the key";
    EXPECT_EQ(settings->ReadList(41), "");

    settings->Save();
    settings->WriteList(41, "col1:100;col2:80");
    settings->WriteList(61, "date:90");
    EXPECT_EQ(settings->ReadList(41), "col1:100;col2:80");
    EXPECT_EQ(settings->ReadList(61), "date:90");
    EXPECT_EQ(settings->ReadList(31), "");
    EXPECT_EQ(store->OpenForRead()->ReadString("ListenUS41"), "col1:100;col2:80");

    settings->ListLanguage = "nlNL";
    EXPECT_EQ(settings->ReadList(41), "") << "another language has its own layouts";

    // Saving the settings keeps the layouts.
    settings->Save();
    settings->ListLanguage = "enUS";
    EXPECT_EQ(settings->ReadList(61), "date:90");
}

TEST_F(SettingsTest, CheckPasswordAsksUntilTheRightEntry)
{
    std::vector<std::string> entries = {"wrong", "geheim"};
    std::vector<std::string> events;
    SetUpdateLockReleaser([&] { events.push_back("release"); });
    settings->SetPasswordPrompt([&]() -> std::optional<std::string> {
        events.push_back("prompt");
        std::string e = entries.front();
        entries.erase(entries.begin());
        return e;
    });
    settings->Password = TSettings::PasswordDigest("geheim");

    EXPECT_FALSE(settings->CheckPassword());
    EXPECT_FALSE(settings->Unlocked);
    EXPECT_EQ(events, (std::vector<std::string>{"release", "prompt"})) << "asked once, after releasing the lock";

    EXPECT_TRUE(settings->CheckPassword()) << "a wrong entry asks again";
    EXPECT_TRUE(settings->Unlocked);
    EXPECT_EQ(events.size(), 4u);

    EXPECT_TRUE(settings->CheckPassword());
    EXPECT_EQ(events.size(), 4u) << "unlocked: no more questions";
}

TEST_F(SettingsTest, CheckPasswordOutcomes)
{
    int prompts = 0;
    auto promptWith = [&](std::optional<std::string> answer) {
        return [&prompts, answer]() {
            ++prompts;
            return answer;
        };
    };
    struct Case {
        const char *name;
        std::string stored;
        std::optional<std::string> answer;
        bool installPrompt;
        bool expected;
        int expectedPrompts;
    } cases[] = {
        {"no password", "", std::string("x"), true, true, 0},
        {"cancelled", TSettings::PasswordDigest("pw"), std::nullopt, true, false, 1},
        {"right", TSettings::PasswordDigest("pw"), std::string("pw"), true, true, 1},
        {"case matters", TSettings::PasswordDigest("pw"), std::string("PW"), true, false, 1},
        {"empty entry", TSettings::PasswordDigest("pw"), std::string(""), true, false, 1},
        {"lower-case digest never matches", "1A2B", std::string("pw"), true, false, 1},
        {"no prompt installed", TSettings::PasswordDigest("pw"), std::nullopt, false, false, 0},
        // The salted form new passwords are stored in.
        {"salted, right", TSettings::PasswordHash("pw"), std::string("pw"), true, true, 1},
        {"salted, wrong", TSettings::PasswordHash("pw"), std::string("pW"), true, false, 1},
        {"salted, cut short", TSettings::PasswordHash("pw").substr(0, 40), std::string("pw"), true, false, 1},
        {"salted, rounds not a number", "PBKDF2-SHA1:many:00:00", std::string("pw"), true, false, 1},
    };
    for (const auto &c : cases) {
        TSettings s(store);
        s.Password = c.stored;
        prompts = 0;
        if (c.installPrompt)
            s.SetPasswordPrompt(promptWith(c.answer));
        EXPECT_EQ(s.CheckPassword(), c.expected) << c.name;
        EXPECT_EQ(s.Unlocked, c.expected) << c.name;
        EXPECT_EQ(prompts, c.expectedPrompts) << c.name;
    }
    EXPECT_EQ(TSettings::PasswordDigest("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST_F(SettingsTest, UnwritableStoreIsSkippedSilently)
{
    std::ofstream(dir.Path() / "blocker") << "a file where a folder must go";
    TSettings s(std::make_shared<platform::SettingsStore>((dir.Path() / "blocker").string()));
    s.Load();
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(s.ReadList(41), "");
    s.WriteList(41, "x");
}

TEST(GlobalSettings, CreatedOnceAndDestroyed)
{
    testsupport::TempFolder dir;
    auto store = std::make_shared<platform::SettingsStore>(dir.Path().string());
    EXPECT_EQ(Settings(), nullptr);
    TSettings &s = CreateSettings(store);
    EXPECT_EQ(Settings(), &s);
    EXPECT_EQ(&s.Store(), store.get());
    EXPECT_ANY_THROW(CreateSettings(store));
    DestroySettings();
    EXPECT_EQ(Settings(), nullptr);
}
