/*
 * Tests TTranslations, which reads a sectioned "Key=value" text file into per-language tables and
 * answers lookups from the selected section, plus the global table with its Translate, TranslateIn
 * and TranslateDesigned helpers. The fixture writes the file text into a temporary folder and
 * builds a table with a chosen system language and harvest flag. The system language picks the
 * starting section, falling back to the file's first section. A lookup that finds nothing returns
 * the key itself. With harvesting on, such keys are added to the current section and the file is
 * rewritten once the table is destroyed.
 */
#include "../support/TempFolder.h"
#include "shell/Translations.h"

#include <unicode/uloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class TranslationsTest : public ::testing::Test {
protected:
    // A table over the given file text, the system language being systemLanguage.
    std::unique_ptr<TTranslations> Load(const std::string &text, const std::string &systemLanguage = "enUS",
                                        bool harvest = false)
    {
        // Each call overwrites program.lang, so every Load sees only its own text.
        dir.Write("program.lang", text);
        return std::make_unique<TTranslations>(
            TTranslations::TOptions{dir.File("program.lang"), systemLanguage, harvest});
    }
    testsupport::TempFolder dir;
};

// The text mixes every kind of line the parser meets; the trailing "[enus]" repeats "enUS" in
// another case to show the first section of a name wins.
const char *const kFile = "; comment line before any section\n"
                          "Orphan=ignored before the first section\n"
                          "[enUS]\n"
                          "General=General\n"
                          "  Spaced   =   text with blanks   \t\n"
                          "Formula=a=b=c\n"
                          "Quoted=\"kept\" \\n as written\n"
                          "CaseKey=first\n"
                          "casekey=second\n"
                          "TfrmMain.Title=Tallywise\n"
                          "Z\xC3\xA4hlen=Counting\n"
                          "a line without an equals sign\n"
                          "\n"
                          "; a comment inside a section\n"
                          "[ nlNL ]\n"
                          "General=Algemeen\n"
                          "[enus]\n"
                          "General=shadowed by the first enUS section\n";

} // namespace

TEST_F(TranslationsTest, ParsesKeysAndValuesByTheLineRules)
{
    auto t = Load(kFile);
    struct Case {
        const char *key;
        const char *expected;
    } cases[] = {
        {"General", "General"},
        {"Spaced", "text with blanks"},        // key, "=" and text trimmed
        {"Formula", "a=b=c"},                  // the value is everything after the first "="
        {"Quoted", "\"kept\" \\n as written"}, // literal: no quotes or escapes processed
        {"CASEKEY", "first"},                  // keys without case; the first occurrence wins
        {"casekey", "first"},
        {"tfrmmain.title", "Tallywise"},
        {"Z\xC3\x84HLEN", "Counting"}, // case folding beyond ASCII
        {"Orphan", "Orphan"},          // lines before the first section are ignored
        {"a line without an equals sign", "a line without an equals sign"}, // defines no key
        {"Missing", "Missing"},                                             // a missing key yields the key itself
    };
    for (const auto &c : cases)
        EXPECT_EQ(t->Translate(c.key), c.expected) << c.key;
    // Sections keeps file order and original spelling, duplicates included; Keys finds its section
    // without regard to case and lists the keys in their first spelling, without the repeated
    // "casekey".
    EXPECT_EQ(t->Sections(), (std::vector<std::string>{"enUS", "nlNL", "enus"}));
    EXPECT_EQ(t->Keys("ENUS"), (std::vector<std::string>{"General", "Spaced", "Formula", "Quoted", "CaseKey",
                                                         "TfrmMain.Title", "Z\xC3\xA4hlen"}));
    EXPECT_EQ(t->Keys("nlNL"), std::vector<std::string>{"General"});
    // An unknown section gives an empty list, not an exception.
    EXPECT_TRUE(t->Keys("frFR").empty());
}

TEST_F(TranslationsTest, AcceptsEveryLineEnd)
{
    for (const char *eol : {"\r\n", "\n", "\r"}) {
        // One line-end style is used throughout each file, so mixed line ends are not covered
        // here.
        const std::string text = std::string("[deDE]") + eol + "Count=Zählen" + eol + "Users=Benutzer" + eol;
        auto t = Load(text, "deDE");
        EXPECT_EQ(t->Translate("Count"), "Zählen");
        EXPECT_EQ(t->Translate("Users"), "Benutzer");
    }
}

TEST_F(TranslationsTest, ByteOrderMarkIsNotPartOfTheFirstSection)
{
    // The three bytes before the bracket must be skipped, or the section would not be named
    // "nlNL".
    auto t = Load("\xEF\xBB\xBF[nlNL]\r\nGeneral=Algemeen\r\n", "nlNL");
    EXPECT_EQ(t->Sections(), std::vector<std::string>{"nlNL"});
    EXPECT_EQ(t->Translate("General"), "Algemeen");
}

TEST_F(TranslationsTest, TranslateInPrefixesTheContext)
{
    auto t = Load(kFile);
    EXPECT_EQ(t->TranslateIn("TfrmMain", "Title"), "Tallywise");
    // An empty context adds no leading dot.
    EXPECT_EQ(t->TranslateIn("", "General"), "General");
    // A missing key comes back as context + "." + key.
    EXPECT_EQ(t->TranslateIn("TAboutBox", "Version"), "TAboutBox.Version");
}

TEST_F(TranslationsTest, SetLanguageFallsBackToTheFirstSection)
{
    auto t = Load(kFile, "deDE"); // no German section: the first one is used
    EXPECT_EQ(t->Language(), "enUS");
    EXPECT_EQ(t->SystemLanguage(), "deDE");

    t->SetLanguage("NLNL"); // section names without case
    EXPECT_EQ(t->Language(), "nlNL");
    EXPECT_EQ(t->Translate("General"), "Algemeen");
    EXPECT_EQ(t->Translate("Formula"), "Formula") << "no fallback to another section for a key";

    t->SetLanguage("");
    // An empty name falls back to the first section, as an unknown one does.
    EXPECT_EQ(t->Language(), "enUS");
    t->SetLanguage("enus"); // a repeated section name: the first section of that name
    EXPECT_EQ(t->Translate("General"), "General");

    auto nl = Load(kFile, "nlNL");
    EXPECT_EQ(nl->Translate("General"), "Algemeen");
}

TEST_F(TranslationsTest, FileWithoutSectionsKeepsTheCode)
{
    // Keys with no section header give no sections, so Language keeps whatever code was asked for
    // and every lookup returns the key.
    auto t = Load("General=no section\n; only a comment\n", "frFR");
    EXPECT_TRUE(t->Sections().empty());
    EXPECT_EQ(t->Language(), "frFR");
    t->SetLanguage("itIT");
    EXPECT_EQ(t->Language(), "itIT");
    EXPECT_EQ(t->Translate("General"), "General");
}

TEST_F(TranslationsTest, MissingFileGivesAnEmptyTable)
{
    TTranslations t(TTranslations::TOptions{dir.File("absent.lang"), std::string("enUS"), false});
    EXPECT_TRUE(t.Sections().empty());
    EXPECT_EQ(t.Translate("General"), "General");
    EXPECT_EQ(t.TranslateIn("TfrmMain", "Title"), "TfrmMain.Title");
    EXPECT_FALSE(std::filesystem::exists(dir.File("absent.lang"))) << "nothing is written without harvest";
}

TEST_F(TranslationsTest, HarvestCollectsKeysAndRewritesTheFile)
{
    {
        // The rewrite keeps lines inside sections, including the note without a key, writes
        // "General = General" as "General=General", drops the comment before the first section,
        // appends new keys to the current section and ends each section with an empty line.
        auto t = Load("; dropped comment\n[enUS]\nGeneral = General\nnote without key\n[nlNL]\nGeneral=Algemeen\n",
                      "enUS", true);
        EXPECT_TRUE(t->Harvesting());
        EXPECT_EQ(t->Translate("general"), "General");
        // TranslateIn collects the combined key "TfrmMain.Title", not the bare "Title".
        EXPECT_EQ(t->TranslateIn("TfrmMain", "Title"), "TfrmMain.Title");
        EXPECT_EQ(t->Translate("TfrmMain.Title"), "TfrmMain.Title") << "collected once";
    }
    EXPECT_EQ(dir.Read("program.lang"), "[enUS]\n"
                                        "General=General\n"
                                        "note without key\n"
                                        "TfrmMain.Title=TfrmMain.Title\n"
                                        "\n"
                                        "[nlNL]\n"
                                        "General=Algemeen\n"
                                        "\n");
    // The rewritten file reads back the same.
    auto again = Load(dir.Read("program.lang"), "enUS");
    EXPECT_EQ(again->Translate("TfrmMain.Title"), "TfrmMain.Title");
    EXPECT_EQ(again->Sections(), (std::vector<std::string>{"enUS", "nlNL"}));
}

TEST_F(TranslationsTest, HarvestIntoAnEmptyFileMakesTheCurrentSection)
{
    {
        // Harvesting into a missing file creates a section named after the system language.
        TTranslations t(TTranslations::TOptions{dir.File("new.lang"), std::string("nlNL"), true});
        t.Translate("Count");
    }
    EXPECT_EQ(dir.Read("new.lang"), "[nlNL]\nCount=Count\n\n");
}

TEST_F(TranslationsTest, HarvestIsOffWithoutTheEnvironmentVariable)
{
    ::unsetenv("TALLYWISE_HARVEST");
    dir.Write("program.lang", "[enUS]\nA=1\n");
    {
        // With the harvest option given as nullopt, the TALLYWISE_HARVEST environment variable
        // decides; with it unset, harvesting is off and the file stays unchanged.
        TTranslations t(TTranslations::TOptions{dir.File("program.lang"), std::string("enUS"), std::nullopt});
        EXPECT_FALSE(t.Harvesting());
        t.Translate("B");
    }
    EXPECT_EQ(dir.Read("program.lang"), "[enUS]\nA=1\n");
    ::setenv("TALLYWISE_HARVEST", "1", 1);
    {
        // With the variable set to "1", harvesting is on.
        TTranslations t(TTranslations::TOptions{dir.File("program.lang"), std::string("enUS"), std::nullopt});
        EXPECT_TRUE(t.Harvesting());
    }
    ::unsetenv("TALLYWISE_HARVEST");
}

TEST_F(TranslationsTest, LookupsFromThreadsWhileTheLanguageChanges)
{
    // Three readers call Translate in a loop while the main thread switches the language 2000
    // times; any answer other than the two section values counts as bad. The test can reveal a
    // race but cannot prove there is none.
    auto t = Load("[enUS]\nGeneral=General\n[nlNL]\nGeneral=Algemeen\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string s = t->Translate("General");
                if (s != "General" && s != "Algemeen")
                    ++bad;
            }
        });
    for (int i = 0; i < 2000; ++i)
        t->SetLanguage(i % 2 ? "nlNL" : "enUS");
    stop = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(bad, 0);
}

TEST(DesignedTexts, BracketRule)
{
    testsupport::TempFolder dir;
    dir.Write("p.lang", "[enUS]\nTfrmMain.Title=Tallywise\nTfrmMain.X=Ex\n");
    // TranslateDesigned uses the global table, so it is created here and destroyed at the end.
    CreateTranslations(TTranslations::TOptions{dir.File("p.lang"), std::string("enUS"), false});
    struct Case {
        const char *value;
        const char *expected;
    } cases[] = {
        {"[Title]", "Tallywise"},
        {"[X]", "Ex"},         // a one-letter key
        {"[Y]", "TfrmMain.Y"}, // missing: class name + "." + key
        {"[]", "[]"},          // only the brackets: unchanged
        {"[A", "[A"},          // not closed: unchanged
        {"A]", "A]"},
        {"Plain text", "Plain text"},
        {"", ""},
        {"[[Nested]]", "TfrmMain.[Nested]"}, // the key is the text between the outer brackets
    };
    // Only a value wholly enclosed in "[" and "]" with text between is translated, looked up as
    // class + "." + inner text; a missing key returns that combined key.
    for (const auto &c : cases)
        EXPECT_EQ(TranslateDesigned("TfrmMain", c.value), c.expected) << c.value;
    DestroyTranslations();
    EXPECT_EQ(Translations(), nullptr);
}

TEST(GlobalTranslations, WithoutATableTheKeyIsShown)
{
    // Relies on earlier tests having destroyed their global table.
    ASSERT_EQ(Translations(), nullptr);
    EXPECT_EQ(Translate("General"), "General");
    EXPECT_EQ(TranslateIn("TfrmMain", "Title"), "TfrmMain.Title");
    EXPECT_EQ(TranslateIn("", "Title"), "Title");
    // Even without a table, a bracketed value yields class + "." + inner text.
    EXPECT_EQ(TranslateDesigned("TdmMainFormFiller", "[Count]"), "TdmMainFormFiller.Count");
}

TEST(GlobalTranslations, OnlyOneTableAtATime)
{
    testsupport::TempFolder dir;
    TTranslations &t = CreateTranslations(TTranslations::TOptions{dir.File("x.lang"), std::string("enUS"), false});
    EXPECT_EQ(Translations(), &t);
    // A second CreateTranslations throws while one exists, and the first table stays in place.
    EXPECT_ANY_THROW(CreateTranslations(TTranslations::TOptions{dir.File("x.lang"), std::string("enUS"), false}));
    DestroyTranslations();
}

TEST(SystemLanguage, CodeIsLanguageThenCountry)
{
    struct Case {
        const char *locale;
        const char *code;
    } cases[] = {{"en_US", "enUS"}, {"nl_NL", "nlNL"}, {"de_DE@euro", "deDE"}, {"fr", "fr"}};
    // The ICU default locale is process-wide, so it is saved here and restored after the cases.
    const std::string saved = uloc_getDefault();
    // An "@euro" variant is dropped from the code, and a locale without a country gives only the
    // language.
    for (const auto &c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(c.locale, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(TTranslations::SystemLanguageCode(), c.code) << c.locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &status);
}

TEST(SystemLanguage, FileIsNamedAfterTheProgram)
{
    const std::string name = TTranslations::DefaultFileName();
    // The name ends in the running program's name plus ".lang", so under this test binary it is
    // translations_test.lang.
    EXPECT_TRUE(name.ends_with("/translations_test.lang")) << name;
}
