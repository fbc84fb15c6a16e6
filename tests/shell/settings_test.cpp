/*
 * Tests TSettings, which loads and saves program settings through a platform::SettingsStore kept
 * in a temporary folder, together with the placement helpers for window rectangles. Each fixture
 * test gets a fresh folder, store and TSettings. TearDown clears the update-lock releaser and
 * destroys any global translation table a test created, so later tests start without them. Tests
 * write raw store text with WriteConf in the "Name=type:value" line form to mimic hand-edited
 * files. They then load it through a new TSettings to check defaults, range rules and round trips.
 * The password tests drive a prompt callback and count how often it is asked.
 */
#include "platform/SettingsStore.h"
#include "../support/TempFolder.h"
#include "shell/Settings.h"
#include "shell/WindowPlacement.h"
#include "shell/Translations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is rooted in the temporary folder, so no test touches the real user settings.
        store = std::make_shared<platform::SettingsStore>(dir.Path().string());
        settings = std::make_unique<TSettings>(store);
    }
    void TearDown() override
    {
        // A releaser installed by a test captures that test's locals by reference, so it must not
        // outlive the test.
        SetUpdateLockReleaser(nullptr);
        if (Translations())
            DestroyTranslations();
    }
    void WriteConf(const std::string &text)
    {
        std::filesystem::create_directories(dir.Path() / "Tallywise");
        // Binary mode writes the text byte for byte, with no line-end translation.
        std::ofstream(store->FilePath(), std::ios::binary) << text;
    }
    testsupport::TempFolder dir;
    std::shared_ptr<platform::SettingsStore> store;
    std::unique_ptr<TSettings> settings;
};

} // namespace

TEST_F(SettingsTest, FirstRunKeepsDefaultsAndSaveWritesEveryValue)
{
    // On a first run Load finds no file and leaves every field at its constructor default, without
    // creating the file.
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

    // Save returns true after writing. The store is then read directly to check that the names
    // appear in this fixed order and that the last four, booleans included, are stored as
    // integers.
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

// A nullopt conf means the file is removed and not recreated, which LoadFirstRun reports as a
// fresh install answered with FreshInstallDevice; any existing file, even one lacking Device, is
// not fresh and keeps 0.
TEST_F(SettingsTest, AFreshInstallHasTheKestrelAndAnExistingStoreKeepsItsChoice)
{
    const struct {
        const char *name;
        std::optional<std::string> conf; // nullopt: no store yet
        bool fresh;
        std::int32_t device;
    } cases[] = {
        {"fresh install", std::nullopt, true, TSettings::FreshInstallDevice},
        {"stored: none chosen", "Device=int:0\n", false, 0},
        {"stored: Osprey", "Device=int:2\n", false, 2},
        {"stored without a Device value", "Company=string:Shop\n", false, 0},
    };
    for (const auto &c : cases) {
        // remove_all clears the previous case's file so each case starts only from its own conf.
        std::filesystem::remove_all(store->FilePath());
        if (c.conf)
            WriteConf(*c.conf);
        TSettings loaded(store);
        EXPECT_EQ(loaded.LoadFirstRun(), c.fresh) << c.name;
        EXPECT_EQ(loaded.Device, c.device) << c.name;
        // Saving and then reloading with a new object shows the fresh-install device is persisted,
        // so the second start reads it back instead of applying the fresh-install default again.
        ASSERT_TRUE(loaded.Save()) << c.name;
        TSettings again(store);
        EXPECT_FALSE(again.LoadFirstRun()) << c.name << ": the next start is no fresh install";
        EXPECT_EQ(again.Device, c.device) << c.name;
    }
    EXPECT_EQ(TSettings::FreshInstallDevice, 1) << "the Kestrel";
}

TEST_F(SettingsTest, LoadReadsWhatSaveWrote)
{
    settings->Datasets = "/srv/tallywise/data/";
    // The newline inside Company checks that multi-line strings survive the store's line-based
    // format.
    settings->Company = "Bakker & Zn.\nFiliaal Oost";
    settings->LogoFile = "/home/k/logo.png";
    settings->Database = "server:/db/msdata.fdb";
    settings->Language = "nlNL";
    // Password holds a digest, never the plain text, so the round trip compares digests.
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
    // ListLanguage follows Language on Load, so grid layouts are keyed by the loaded language.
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
    // Each line tests a separate rule: a string where an integer belongs is ignored, an int stored
    // for a boolean reads as non-zero, and a line without "=" is skipped without stopping the
    // load.
    WriteConf("Company=string:Shop\n"
              "InitialDrawer=string:150\n" // hand-edited with the wrong type
              "Device=int:1\n"
              "MustDrawer=int:7\n"
              "garbage line\n");
    // Set explicitly so the check after Load shows the mistyped value did not overwrite it.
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
    // The file's first section is deDE, even though nlNL is the translation table's starting
    // language.
    dir.Write("p.lang", "[deDE]\nGeneral=Allgemein\n[nlNL]\nGeneral=Algemeen\n");
    // The global table starts on nlNL with harvesting off; TearDown destroys it.
    CreateTranslations(TTranslations::TOptions{dir.File("p.lang"), std::string("nlNL"), false});
    ASSERT_EQ(Translations()->Language(), "nlNL");

    // No stored language: the file's first section, even though the system's language exists.
    settings->Load();
    EXPECT_EQ(Translations()->Language(), "deDE");
    EXPECT_EQ(Translate("General"), "Allgemein");
    // With no stored Language, ListLanguage stays empty, so layouts use value names without a
    // language code.
    EXPECT_EQ(settings->ListLanguage, "");

    WriteConf("Language=string:nlNL\n");
    // A new TSettings that reads the stored nlNL switches the global table to that section.
    TSettings stored(store);
    stored.Load();
    EXPECT_EQ(Translate("General"), "Algemeen");
    EXPECT_EQ(stored.ListLanguage, "nlNL");
}

TEST_F(SettingsTest, GridLayoutsAreStoredPerLanguage)
{
    // The value name is "List" + language code + number, so "enUS" and 41 give "ListenUS41" and an
    // empty code gives "List61".
    EXPECT_EQ(TSettings::ListValueName("enUS", 41), "ListenUS41");
    EXPECT_EQ(TSettings::ListValueName("", 61), "List61");

    settings->ListLanguage = "enUS";
    settings->WriteList(41, "col1:100;col2:80");
    // While no store file exists, WriteList does nothing and ReadList returns "".
    EXPECT_FALSE(std::filesystem::exists(store->FilePath())) << "WriteList does not create the key";
    EXPECT_EQ(settings->ReadList(41), "");

    // Save creates the key, and from then on WriteList writes straight into the store, as the
    // direct ReadString check below shows.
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
    // After another Save the earlier layout is still readable, so Save does not remove values it
    // does not write itself.
    settings->ListLanguage = "enUS";
    EXPECT_EQ(settings->ReadList(61), "date:90");
}

TEST_F(SettingsTest, CheckPasswordAsksUntilTheRightEntry)
{
    std::vector<std::string> entries = {"wrong", "geheim"};
    std::vector<std::string> events;
    // The releaser records "release" so the order of release and prompt can be checked.
    SetUpdateLockReleaser([&] { events.push_back("release"); });
    // Each call pops the next entry from the front; the vector holds exactly as many answers as
    // the test uses.
    settings->SetPasswordPrompt([&]() -> std::optional<std::string> {
        events.push_back("prompt");
        std::string e = entries.front();
        entries.erase(entries.begin());
        return e;
    });
    settings->Password = TSettings::PasswordDigest("geheim");

    // After one wrong entry, CheckPassword returns false following a single prompt rather than
    // asking again.
    EXPECT_FALSE(settings->CheckPassword());
    EXPECT_FALSE(settings->Unlocked);
    EXPECT_EQ(events, (std::vector<std::string>{"release", "prompt"})) << "asked once, after releasing the lock";

    EXPECT_TRUE(settings->CheckPassword()) << "a wrong entry asks again";
    EXPECT_TRUE(settings->Unlocked);
    // The second call adds another release and prompt, four events in all.
    EXPECT_EQ(events.size(), 4u);

    EXPECT_TRUE(settings->CheckPassword());
    EXPECT_EQ(events.size(), 4u) << "unlocked: no more questions";
}

TEST_F(SettingsTest, UnlockAsksAgainAfterEachWrongEntryUntilRightOrCancelled)
{
    struct Case {
        const char *name;
        std::string stored;
        std::vector<std::optional<std::string>> answers; // in turn; the prompt is never asked beyond them
        bool expected;
        int expectedPrompts;
        int expectedWrongNotices;
    } cases[] = {
        {"no password", "", {}, true, 0, 0},
        {"right at once", TSettings::PasswordDigest("pw"), {"pw"}, true, 1, 0},
        {"two wrong, then right", TSettings::PasswordDigest("pw"), {"x", "PW", "pw"}, true, 3, 2},
        {"wrong, then cancelled", TSettings::PasswordDigest("pw"), {"x", std::nullopt}, false, 2, 1},
        {"cancelled at once", TSettings::PasswordDigest("pw"), {std::nullopt}, false, 1, 0},
        {"empty entry is wrong", TSettings::PasswordDigest("pw"), {"", "pw"}, true, 2, 1},
    };
    // Unlock keeps prompting until the entry is right or cancelled, calling the wrong-entry
    // callback once per wrong entry; "x", "PW", "pw" gives 3 prompts and 2 notices, so case
    // matters and an empty entry counts as wrong.
    for (const Case &c : cases) {
        TSettings s(store);
        s.Password = c.stored;
        std::size_t prompts = 0;
        s.SetPasswordPrompt([&]() -> std::optional<std::string> {
            if (prompts >= c.answers.size()) {
                ADD_FAILURE() << c.name << ": asked once too often";
                return std::nullopt;
            }
            return c.answers[prompts++];
        });
        int wrong = 0;
        EXPECT_EQ(s.Unlock([&] { ++wrong; }), c.expected) << c.name;
        EXPECT_EQ(s.Unlocked, c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(prompts), c.expectedPrompts) << c.name;
        EXPECT_EQ(wrong, c.expectedWrongNotices) << c.name;
    }
}

TEST_F(SettingsTest, AskPasswordTellsWrongFromCancelled)
{
    settings->Password = TSettings::PasswordDigest("pw");
    // With no prompt installed, AskPassword reports Cancelled rather than Wrong.
    EXPECT_EQ(settings->AskPassword(), TSettings::PasswordAnswer::Cancelled) << "no prompt installed";
    std::optional<std::string> answer = "nope";
    settings->SetPasswordPrompt([&] { return answer; });
    EXPECT_EQ(settings->AskPassword(), TSettings::PasswordAnswer::Wrong);
    answer = std::nullopt;
    EXPECT_EQ(settings->AskPassword(), TSettings::PasswordAnswer::Cancelled);
    answer = "pw";
    EXPECT_EQ(settings->AskPassword(), TSettings::PasswordAnswer::Right);
    answer = "nope";
    // A Right answer sets Unlocked, and later calls return Right without calling the prompt.
    EXPECT_EQ(settings->AskPassword(), TSettings::PasswordAnswer::Right) << "unlocked: not asked again";
}

TEST_F(SettingsTest, CheckPasswordOutcomes)
{
    int prompts = 0;
    // promptWith captures the counter by reference and the answer by value, so each case's lambda
    // returns its own answer while all of them count into one counter that is reset per case.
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
    // The cases cover both stored forms, the PasswordDigest text and the salted PasswordHash text
    // with its colon-separated rounds field; a hash cut short or rounds that are not a number must
    // give false.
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
    // PasswordDigest("abc") equals the SHA-1 hex expected for "abc" in sha1_test, so the unsalted
    // form is upper-case SHA-1 hex of the entry.
    EXPECT_EQ(TSettings::PasswordDigest("abc"), "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
}

TEST_F(SettingsTest, UnwritableStoreIsSkippedSilently)
{
    // A plain file named "blocker" stands where the store needs a folder, so its writes fail.
    std::ofstream(dir.Path() / "blocker") << "a file where a folder must go";
    TSettings s(std::make_shared<platform::SettingsStore>((dir.Path() / "blocker").string()));
    s.Load();
    // Save reports the failure with false, while ReadList and WriteList do nothing and throw
    // nothing.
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
    // Store() returns the very store passed in.
    EXPECT_EQ(&s.Store(), store.get());
    // A second CreateSettings throws while an instance exists.
    EXPECT_ANY_THROW(CreateSettings(store));
    DestroySettings();
    EXPECT_EQ(Settings(), nullptr);
}

TEST(WindowPlacement, FormatAndParseTable)
{
    using placement::Placement;
    // Parse needs four comma-separated integers with positive width and height, optionally
    // followed by ",max"; anything else yields nullopt, including a missing or empty field, a
    // trailing comma, "min" and a number beyond int range.
    const struct {
        const char *text;
        std::optional<Placement> parsed;
    } cases[] = {
        {"10,20,800,600", Placement{{10, 20, 800, 600}, false}},
        {"-5,0,1366,850,max", Placement{{-5, 0, 1366, 850}, true}},
        {"10,20,800", std::nullopt},
        {"10,20,800,600,min", std::nullopt},
        {"10,20,0,600", std::nullopt},
        {"10,20,800,-1", std::nullopt},
        {"a,20,800,600", std::nullopt},
        {"10,20,800,600,", std::nullopt},
        {"10,,800,600", std::nullopt},
        {"99999999999,0,800,600", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(placement::Parse(c.text), c.parsed) << c.text;
        if (c.parsed) {
            // Format must reproduce the exact text of every case that parses.
            EXPECT_EQ(placement::Format(*c.parsed), c.text) << "round trip";
        }
    }
}

TEST(WindowPlacement, FitKeepsEveryWindowInsideTheAvailableArea)
{
    using placement::Rect;
    // With nothing stored, the wanted size is clamped to the area and centred: 900x700 in 1366x850
    // gives x=(1366-900)/2=233 and y=(850-700)/2=75. A stored rect is moved and shrunk to fit: x
    // 1200 with width 800 becomes 1366-800=566. An empty available Rect leaves the stored rect
    // unchanged.
    const Rect screen{0, 0, 1366, 850};
    const Rect panelLeft{64, 0, 1302, 850}; // a desktop panel on the left
    const struct {
        const char *name;
        std::optional<Rect> stored;
        int wantedWidth, wantedHeight;
        Rect available;
        Rect expected;
    } cases[] = {
        {"wanted and fitting: centred", std::nullopt, 900, 700, screen, {233, 75, 900, 700}},
        {"viewer taller than the screen", std::nullopt, 900, 1000, screen, {233, 0, 900, 850}},
        {"wider and taller", std::nullopt, 2000, 2000, screen, {0, 0, 1366, 850}},
        {"filling the area beside a panel", std::nullopt, 1302, 850, panelLeft, {64, 0, 1302, 850}},
        {"stored and fitting stays", Rect{100, 50, 800, 600}, 900, 1000, screen, {100, 50, 800, 600}},
        {"stored off to the right comes back", Rect{1200, 50, 800, 600}, 0, 0, screen, {566, 50, 800, 600}},
        {"stored above and left comes back", Rect{-300, -40, 800, 600}, 0, 0, screen, {0, 0, 800, 600}},
        {"stored on a larger screen shrinks", Rect{0, 0, 1920, 1200}, 0, 0, screen, {0, 0, 1366, 850}},
        {"stored under the panel moves out", Rect{0, 0, 800, 600}, 0, 0, panelLeft, {64, 0, 800, 600}},
        {"no area known: as stored", Rect{5, 5, 10, 10}, 0, 0, Rect{}, {5, 5, 10, 10}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(placement::Fit(c.stored, c.wantedWidth, c.wantedHeight, c.available), c.expected) << c.name;
}

TEST_F(SettingsTest, WindowPlacesAreKeptOnlyInAnExistingStore)
{
    // Before the first Save, WriteWindow writes nothing and ReadWindow returns "".
    settings->WriteWindow("Main", "1,2,3,4");
    EXPECT_FALSE(std::filesystem::exists(store->FilePath())) << "nothing is created for a place";
    EXPECT_EQ(settings->ReadWindow("Main"), "");
    ASSERT_TRUE(settings->Save());
    settings->WriteWindow("Main", "1,2,3,4,max");
    settings->WriteWindow("Viewer", "5,6,7,8");
    // A second TSettings on the same store reads both places, so once the file exists WriteWindow
    // stores them at once.
    TSettings other(store);
    EXPECT_EQ(other.ReadWindow("Main"), "1,2,3,4,max");
    EXPECT_EQ(other.ReadWindow("Viewer"), "5,6,7,8");
    ASSERT_TRUE(other.Save());
    EXPECT_EQ(other.ReadWindow("Main"), "1,2,3,4,max") << "a settings save keeps the places";
}
