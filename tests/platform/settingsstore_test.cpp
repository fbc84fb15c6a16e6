/*
 * Tests of a store that keeps per-user settings in one file under a given root folder, opened as a
 * key for reading or for writing, with one name=type:value entry per line. Each fixture test
 * builds a fresh temporary root and a store on it, and WriteConf and ReadConf bypass the store to
 * plant or inspect the raw bytes. A write key gathers changes and writes the file on Close or when
 * it is destroyed, and only if a value really changed. Lines the key could not parse are kept as
 * they are. A missing file gives no key, while a file that is there but unreadable throws an error
 * naming its path.
 */
#include "platform/SettingsStore.h"

#include "platform/InputFile.h"

#include "../support/SystemHelpers.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new temporary root for every test, so no test sees another's settings file; TearDown
        // resets it once the test has run.
        folder = std::make_unique<testsupport::TempFolder>("tallywise-store");
        root = folder->Path();
        // Built on the temporary root, so FilePath is root/Tallywise/V1.conf, as the first test
        // checks.
        store = std::make_unique<platform::SettingsStore>(root.string());
    }
    void TearDown() override { folder.reset(); }
    void WriteConf(const std::string &text)
    {
        // The store's file sits inside this folder, and ofstream creates no folders, so it is made
        // first.
        fs::create_directories(root / "Tallywise");
        // Binary mode writes the text byte for byte, CRs and all, so tests can plant files from
        // other editors exactly.
        std::ofstream(store->FilePath(), std::ios::binary) << text;
    }
    std::string ReadConf()
    {
        // Reads the whole file as raw bytes, so tests can check its exact text rather than the
        // values the store reads back.
        std::ifstream in(store->FilePath(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<testsupport::TempFolder> folder;
    fs::path root;
    std::unique_ptr<platform::SettingsStore> store;
};

} // namespace

TEST_F(SettingsStoreTest, FileLivesUnderTallywise)
{
    EXPECT_EQ(store->FilePath(), (root / "Tallywise" / "V1.conf").string());
}

TEST_F(SettingsStoreTest, AbsentFileCannotBeOpenedForReading)
{
    EXPECT_EQ(store->OpenForRead(), nullptr);
    // With false, OpenForWrite does not create the file, so an absent file gives no key here just
    // as reading does.
    EXPECT_EQ(store->OpenForWrite(false), nullptr);
    EXPECT_FALSE(fs::exists(root / "Tallywise")) << "reading creates nothing";
}

TEST_F(SettingsStoreTest, OpenForWriteCreatesTheKey)
{
    {
        auto key = store->OpenForWrite();
        ASSERT_NE(key, nullptr);
        // Close reports success; even a key with no values writes a file, as the existence check
        // below shows.
        EXPECT_TRUE(key->Close());
    }
    ASSERT_TRUE(fs::exists(store->FilePath()));
    auto key = store->OpenForRead();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->ValueNames().empty());
    EXPECT_NE(store->OpenForWrite(false), nullptr) << "now it exists";
}

TEST_F(SettingsStoreTest, ValuesRoundTripWithTheirTypes)
{
    // Each string stresses the escaping: '=', backslashes, CR, LF and tab, text that looks like a
    // comment or a type prefix, and multi-byte UTF-8. The NUL entry passes its length (22) because
    // the literal would otherwise stop at the NUL.
    const std::string strings[] = {
        "",
        "plain",
        "  leading and trailing blanks  ",
        "a=b=c",
        "back\\slash and \\n not a newline",
        "two\nlines\r\nand\ttab",
        std::string("nul\0byte and \x01 control", 22),
        "UTF-8: \xE2\x82\xAC 12,50 \xC3\xA9",
        "# not a comment",
        "string:int:7",
    };
    // The int32 extremes check that the full range survives the text form.
    const std::int32_t integers[] = {0, 1, -1, INT32_MAX, INT32_MIN, 150};
    {
        auto key = store->OpenForWrite();
        ASSERT_NE(key, nullptr);
        for (std::size_t i = 0; i < std::size(strings); ++i)
            key->WriteString("S" + std::to_string(i), strings[i]);
        for (std::size_t i = 0; i < std::size(integers); ++i)
            key->WriteInteger("I" + std::to_string(i), integers[i]);
        key->WriteBool("Flag", true);
        ASSERT_TRUE(key->Close());
    }
    auto key = store->OpenForRead();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->SkippedLines().empty());
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        EXPECT_EQ(key->ReadString("S" + std::to_string(i)), strings[i]) << i;
        // A value read with the other type's reader gives nullopt, so each value's stored type is
        // kept and checked.
        EXPECT_EQ(key->ReadInteger("S" + std::to_string(i)), std::nullopt) << "typed: " << i;
    }
    for (std::size_t i = 0; i < std::size(integers); ++i) {
        EXPECT_EQ(key->ReadInteger("I" + std::to_string(i)), integers[i]) << i;
        EXPECT_EQ(key->ReadString("I" + std::to_string(i)), std::nullopt) << "typed: " << i;
    }
    EXPECT_EQ(key->ReadBool("Flag"), true);
    // A bool is stored as an integer, so true also reads as the integer 1.
    EXPECT_EQ(key->ReadInteger("Flag"), 1);
    EXPECT_EQ(key->ReadBool("Absent"), std::nullopt);
    // One value per line: no raw newline made it into the file.
    std::size_t lines = 0;
    for (char c : ReadConf())
        lines += c == '\n';
    // Counting '\n' shows that escaping kept every value on one line; with 10 strings, 6 integers
    // and the flag the expected total is 18.
    EXPECT_EQ(lines, 1 + std::size(strings) + std::size(integers) + 1);
}

TEST_F(SettingsStoreTest, NamesCompareWithoutCaseAndKeepTheirSpelling)
{
    auto key = store->OpenForWrite();
    key->WriteString("Company", "A");
    key->WriteString("COMPANY", "B");
    // Names compare without case, so the second write replaces the first value while the spelling
    // first used stays in ValueNames.
    EXPECT_EQ(key->ReadString("company"), "B");
    EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"Company"});
    key->DeleteValue("coMpany");
    EXPECT_FALSE(key->ValueExists("Company"));
    // An empty name, or one holding '=' or a newline, could not be written as a name= line, so it
    // is refused with invalid_argument.
    EXPECT_THROW(key->WriteString("", "x"), std::invalid_argument);
    EXPECT_THROW(key->WriteString("a=b", "x"), std::invalid_argument);
    EXPECT_THROW(key->WriteString("line\nbreak", "x"), std::invalid_argument);
}

TEST_F(SettingsStoreTest, ReadOnlyKeyRefusesWrites)
{
    WriteConf("A=int:1\n");
    auto key = store->OpenForRead();
    ASSERT_NE(key, nullptr);
    // A key opened for reading throws logic_error on any change instead of ignoring it.
    EXPECT_THROW(key->WriteInteger("A", 2), std::logic_error);
    EXPECT_THROW(key->DeleteValue("A"), std::logic_error);
}

TEST_F(SettingsStoreTest, CorruptLinesAreSkippedAndKept)
{
    const std::string text = "Company=string:Bakker\n"
                             "no equals sign\n"
                             "=string:no name\n"
                             "Weight=float:1.5\n"
                             "Big=int:99999999999\n"
                             "Trailing=int:12x\n"
                             "Empty=int:\n"
                             "BadEscape=string:a\\qb\n"
                             "Dangling=string:a\\\n"
                             "ShortHex=string:\\x4\n"
                             " Spaced=string:x\n"
                             "company=string:second\n"
                             "Device=int:2\r\n"
                             "# a comment\n"
                             "InitialDrawer=int:-25";
    WriteConf(text);
    auto key = store->OpenForRead();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString("Company"), "Bakker") << "the first of a repeated name";
    EXPECT_EQ(key->ReadInteger("Device"), 2) << "CR LF line end";
    EXPECT_EQ(key->ReadInteger("InitialDrawer"), -25) << "last line without a line end";
    EXPECT_EQ(key->SkippedLines(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (const char *name : {"Weight", "Big", "Trailing", "Empty", "BadEscape", "Dangling", "ShortHex", "Spaced"})
        EXPECT_FALSE(key->ValueExists(name)) << name;

    // A write keeps every line it did not understand, word for word.
    {
        // Opened without creating, since the file already exists; changing one value forces a
        // rewrite that must carry the skipped lines along.
        auto w = store->OpenForWrite(false);
        ASSERT_NE(w, nullptr);
        w->WriteInteger("Device", 1);
        ASSERT_TRUE(w->Close());
    }
    const std::string after = ReadConf();
    // Each expected line is searched with a newline on both sides, so it must still stand as a
    // whole line of its own.
    for (const char *line :
         {"\nno equals sign\n", "\nWeight=float:1.5\n", "\nBadEscape=string:a\\qb\n", "\n Spaced=string:x\n",
          "\ncompany=string:second\n", "\n# a comment\n", "\nDevice=int:1\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line;
}

TEST_F(SettingsStoreTest, AtomicWriteLeavesNoTemporaryFile)
{
    // Three rewrites in a row: any temporary file left behind by a replace would show up in the
    // folder listing below.
    for (int round = 0; round < 3; ++round) {
        auto key = store->OpenForWrite();
        ASSERT_NE(key, nullptr);
        key->WriteInteger("Round", round);
        ASSERT_TRUE(key->Close());
    }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(root / "Tallywise"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"V1.conf"});
    const fs::perms perms = fs::status(store->FilePath()).permissions();
    // Only owner read and write may remain; the bits masked by perms::all must match exactly.
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "the file holds the password digest";
    // The last round wrote 2, so the file holds the latest write.
    EXPECT_EQ(store->OpenForRead()->ReadInteger("Round"), 2);
}

TEST_F(SettingsStoreTest, NothingIsWrittenWithoutChanges)
{
    // The hand-made line with leading blanks would not survive an unneeded rewrite unchanged in
    // position and spacing, so it shows whether the file was touched.
    WriteConf("A=int:1\n   hand-made line\n");
    {
        auto key = store->OpenForWrite(false);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->ReadInteger("A"), 1);
    }
    // The key only read, so its destruction must leave every byte as it was.
    EXPECT_EQ(ReadConf(), "A=int:1\n   hand-made line\n");
}

// Writing the value a key already holds leaves the file as it is (start-up saves every setting);
// a changed value, a changed type or a new name rewrites it.
TEST_F(SettingsStoreTest, OnlyChangedValuesRewriteTheFile)
{
    // The name is planted as lowercase "a" so that writes to "A" also test the case-free match.
    const std::string original = "a=int:1\nB=string:x\n   hand-made line\n";
    struct Case {
        const char *what;
        // A plain function pointer is enough because none of the lambdas below capture anything.
        void (*write)(platform::SettingsKey &);
        bool rewritten;
    };
    const Case cases[] = {
        {"same integer, other spelling", [](platform::SettingsKey &k) { k.WriteInteger("A", 1); }, false},
        {"same string", [](platform::SettingsKey &k) { k.WriteString("B", "x"); }, false},
        {"same bool as integer", [](platform::SettingsKey &k) { k.WriteBool("a", true); }, false},
        {"changed integer", [](platform::SettingsKey &k) { k.WriteInteger("A", 2); }, true},
        {"changed string", [](platform::SettingsKey &k) { k.WriteString("B", "y"); }, true},
        {"integer written as string", [](platform::SettingsKey &k) { k.WriteString("A", "1"); }, true},
        {"string written as integer", [](platform::SettingsKey &k) { k.WriteInteger("B", 0); }, true},
        {"new name", [](platform::SettingsKey &k) { k.WriteInteger("C", 1); }, true},
        {"empty string for a new name", [](platform::SettingsKey &k) { k.WriteString("D", ""); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same original file, so one case's rewrite cannot change the
        // next case's result.
        WriteConf(original);
        auto key = store->OpenForWrite(false);
        ASSERT_NE(key, nullptr);
        c.write(*key);
        ASSERT_TRUE(key->Close());
        // Only whether the bytes changed is checked, not what the rewrite holds.
        if (c.rewritten)
            EXPECT_NE(ReadConf(), original);
        else
            EXPECT_EQ(ReadConf(), original);
    }
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeverOverwritten)
{
    // A folder where the file should be: it cannot be read as settings, and says so rather than
    // passing for "no settings yet".
    fs::create_directories(fs::path(store->FilePath()));
    // Both reading and writing must throw; neither may treat the folder as an absent file or
    // replace it.
    for (const bool write : {false, true}) {
        try {
            write ? store->OpenForWrite() : store->OpenForRead();
            ADD_FAILURE() << "a folder was opened as settings";
        } catch (const platform::NotAFileError &e) {
            EXPECT_EQ(std::string(e.what()), store->FilePath() + " is a folder");
        }
    }
    // The folder must still be there: a write key would otherwise have replaced it.
    EXPECT_TRUE(fs::is_directory(store->FilePath()));
}

// Only a missing file means "no settings yet": a file that is there and cannot be read is an error
// naming it, for reading and for writing alike, and it is left as it was.
TEST_F(SettingsStoreTest, ThereButUnreadableIsAnErrorNamingTheFile)
{
    // The path must appear in every message; each case also names the system reason it expects in
    // the text.
    const std::string path = store->FilePath();
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *reason;
    } cases[] = {
        {"no permission",
         [&] {
             WriteConf("Company=string:Shop\n");
             // Removing every permission makes a file that exists but cannot be opened.
             fs::permissions(path, fs::perms::none);
         },
         "Permission denied"},
        {"link loop", [&] { fs::create_symlink("V1.conf", path); }, "Too many levels of symbolic links"},
        {"dangling link", [&] { fs::create_symlink("gone.conf", path); }, "a link to a file that does not exist"},
        {"FIFO", [&] { testsupport::MakeFifo(path); }, "not a regular file"},
    };
    for (const auto &c : cases) {
        // Root ignores permission bits and would read the file, so that case cannot fail there.
        if (std::string(c.what) == "no permission" && testsupport::RunningAsRoot())
            continue; // root reads it all the same
        // The folder is rebuilt for each case so the previous case's link, FIFO or locked file is
        // gone.
        fs::remove_all(root / "Tallywise");
        fs::create_directories(root / "Tallywise");
        c.make();
        for (const bool write : {false, true}) {
            try {
                write ? store->OpenForWrite() : store->OpenForRead();
                ADD_FAILURE() << c.what << ": taken as settings (write " << write << ")";
            } catch (const std::runtime_error &e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
                EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
            }
        }
        std::error_code ec;
        // A write through the dangling link must not create its target.
        EXPECT_FALSE(fs::exists(root / "Tallywise" / "gone.conf", ec)) << c.what << ": nothing created behind a link";
    }
    fs::remove_all(root / "Tallywise");
    // After the folder is removed, an absent file again gives no key rather than an error.
    EXPECT_EQ(store->OpenForRead(), nullptr) << "a missing file is still no settings";
}

TEST_F(SettingsStoreTest, UncreatableFolderGivesNoKey)
{
    // A regular file stands where the store must create its Tallywise folder, so the folder cannot
    // be made.
    std::ofstream(root / "blocker") << "a file where a folder must go";
    platform::SettingsStore blocked((root / "blocker").string());
    // That failure gives a null key instead of an exception.
    EXPECT_EQ(blocked.OpenForWrite(), nullptr);
}

TEST_F(SettingsStoreTest, FailedWriteKeepsTheOldFileAndReportsIt)
{
    WriteConf("A=int:1\n");
    auto key = store->OpenForWrite(false);
    ASSERT_NE(key, nullptr);
    key->WriteInteger("A", 2);
    // The folder vanishes: the temporary file cannot be made.
    fs::remove_all(root / "Tallywise");
    // Close returns false and the old file is not replaced.
    EXPECT_FALSE(key->Close());
    fs::create_directories(root / "Tallywise");
    // The change was kept pending, so a second Close after the folder returns writes it.
    EXPECT_TRUE(key->Close()) << "the change stayed pending and is written now";
    EXPECT_EQ(store->OpenForRead()->ReadInteger("A"), 2);
}

TEST_F(SettingsStoreTest, ConcurrentWritersKeepEachOthersValues)
{
    WriteConf("Start=int:0\n");
    // Set once the first writer holds its key, so the second open is sure to overlap it.
    std::atomic<bool> firstOpen{false};
    std::thread first([&] {
        auto key = store->OpenForWrite(false);
        ASSERT_NE(key, nullptr);
        // The assertion above returns from the lambda early if the key is null, so this flag is
        // only set with a key in hand.
        firstOpen = true;
        // The second writer opens its key meanwhile; it must see this value once it gets the key.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        key->WriteString("Company", "first");
    });
    while (!firstOpen)
        std::this_thread::yield();
    {
        // Both values must survive, so this writer's change has to be applied to the file as the
        // first writer left it, not as it stood when this open began.
        auto key = store->OpenForWrite(false);
        ASSERT_NE(key, nullptr);
        key->WriteInteger("Device", 2);
    }
    // The first key is written when the thread's lambda ends, before this join returns.
    first.join();
    auto key = store->OpenForRead();
    EXPECT_EQ(key->ReadString("Company"), "first");
    EXPECT_EQ(key->ReadInteger("Device"), 2);
    // The planted value must outlive both rewrites.
    EXPECT_EQ(key->ReadInteger("Start"), 0);
}

TEST(SettingsStoreEscape, RoundTripsAndRejectsBadSequences)
{
    using platform::SettingsStore;
    // Backslash is doubled, CR, LF and tab take their letter forms, and other control bytes become
    // \x with two hex digits.
    EXPECT_EQ(SettingsStore::Escape("a\\b\nc\rd\te\x01"), "a\\\\b\\nc\\rd\\te\\x01");
    // A lone trailing backslash, an unknown letter, or \x without two hex digits is refused as a
    // whole, not partly decoded.
    for (const char *bad : {"\\", "a\\q", "\\x", "\\x4", "\\xG0"})
        EXPECT_EQ(SettingsStore::Unescape(bad), std::nullopt) << bad;
    // Hex escapes decode to the single byte they give, here 'A' and DEL.
    EXPECT_EQ(SettingsStore::Unescape("\\x41\\x7f"), "A\x7F");
}

// Files saved by other editors: every value is read as meant, and a rewrite by the program reads back
// with exactly the same values (no CR left inside a line to change the next reading).
TEST_F(SettingsStoreTest, OtherEditorsFilesKeepEveryValueThroughARewrite)
{
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"CR CR LF", "Company=string:Shop\nDevice=int:2\r\r\n"},
        {"CR LF everywhere", "Company=string:Shop\r\nDevice=int:2\r\n"},
        {"lone CRs", "Company=string:Shop\rDevice=int:2\r"},
        {"byte-order mark", "\xEF\xBB\xBF"
                            "Company=string:Shop\nDevice=int:2\n"},
        {"blanks around = and the number", "Company =\tstring:Shop\nDevice\t= int: 2 \r\n"},
        {"all at once", "\xEF\xBB\xBF"
                        "Company = string:Shop\r\r\n\r\nDevice= int:2 \r\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteConf(c.text);
        // Three passes check that each rewrite reads back the same and that repeated rewrites stay
        // stable.
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            auto key = store->OpenForRead();
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->ReadString("Company"), "Shop");
            EXPECT_EQ(key->ReadInteger("Device"), 2);
            // Exactly two names, so a byte-order mark or a stray CR never makes an extra or
            // altered name.
            EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"Company", "Device"}));
            key.reset();
            auto w = store->OpenForWrite(false);
            ASSERT_NE(w, nullptr);
            // Without MarkDirty the key would leave an unchanged file alone, as an earlier test
            // shows, and the rewrite would not be tested.
            w->MarkDirty(); // rewritten as the program writes it
            ASSERT_TRUE(w->Close());
            // No CR may remain anywhere once the store has written the file itself.
            EXPECT_EQ(ReadConf().find('\r'), std::string::npos);
        }
    }
    // Blanks inside a text value are the value's own.
    WriteConf("Company=string: Shop \r\n");
    // Blanks after the type prefix belong to the text; only the CR LF line end is removed.
    EXPECT_EQ(store->OpenForRead()->ReadString("Company"), " Shop ");
}

TEST(SettingsStoreRoot, FollowsXdgConfigHome)
{
    // The current values are saved so the test can put them back for later tests.
    const char *savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    const char *savedHomeText = std::getenv("HOME");
    const std::string savedHome = savedHomeText ? savedHomeText : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    // An absolute XDG_CONFIG_HOME is used as it is.
    EXPECT_EQ(platform::SettingsStore::DefaultConfigRoot(), "/tmp/xdg-config");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/cashier", 1);
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    EXPECT_EQ(platform::SettingsStore::DefaultConfigRoot(), "/home/cashier/.config");
    ::unsetenv("XDG_CONFIG_HOME");
    // A store built without a root uses DefaultConfigRoot, then adds Tallywise/V1.conf.
    EXPECT_EQ(platform::SettingsStore().FilePath(), "/home/cashier/.config/Tallywise/V1.conf");
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    if (savedHomeText)
        ::setenv("HOME", savedHome.c_str(), 1);
}
