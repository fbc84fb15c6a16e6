// TLocales over ICU: the table, its codes and numbers, names, formats and the look-ups.
#include "shell/locales/Locales.h"

#include "platform/LocaleFormat.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Converts the UTF-16 names TLocale returns into UTF-8 so they compare with the plain string
// literals below.
std::string utf8(const std::u16string &text) { return platform::utf16ToUtf8(text); }

class LocalesTest : public ::testing::Test {
protected:
    // Built with "en_US" as the user-interface locale, so the English names in the cases below
    // come from it; tests that need another interface language construct their own TLocales.
    TLocales locales{"en_US"};
};

TEST_F(LocalesTest, TableHasTheSixFieldsAndTwoUniqueIndexes)
{
    // The reference is to the table owned by the fixture's TLocales, so it is valid only while
    // that object lives.
    const IMemDataSetPtr &ds = locales.DataSet();
    const std::pair<const char *, TMemFieldType> fields[] = {
        {"LCID", mftInteger},
        {"Code", mftAnsiString},
        {"Language", mftUnicodeString},
        {"Country", mftUnicodeString},
        {"Language Native", mftUnicodeString},
        {"Country Native", mftUnicodeString},
    };
    ASSERT_EQ(ds->FieldCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ds->FieldName(i), fields[i].first);
        EXPECT_EQ(ds->FieldType(i), fields[i].second);
        // Masking with mffOptional leaves zero only when that flag is clear on the field.
        EXPECT_EQ(ds->FieldFlags(i) & mffOptional, 0) << "all fields are required";
    }
    ASSERT_EQ(ds->IndexCount(), 2);
    // The index handles come from the TLocales accessors rather than fixed numbers, so the checks
    // hold whatever order the indexes were added in; field 0 is LCID and field 1 is Code, as in
    // the table above.
    EXPECT_EQ(ds->IndexKind(locales.LCIDIndex()), mikUniqueTree);
    EXPECT_EQ(ds->IndexField(locales.LCIDIndex()), 0);
    EXPECT_EQ(ds->IndexKind(locales.CodeIndex()), mikUniqueTree);
    EXPECT_EQ(ds->IndexField(locales.CodeIndex()), 1);
    EXPECT_GT(ds->RecordCount(), 50);
}

TEST_F(LocalesTest, EveryRowHasAFourLetterCodeAUniqueNumberAndCompleteNames)
{
    std::set<std::int32_t> numbers;
    std::set<std::string> codes;
    for (TMemRecord *r = locales.DataSet()->First(); r; r = r->Next()) {
        auto *locale = dynamic_cast<TLocale *>(r);
        ASSERT_NE(locale, nullptr) << "records are of class TLocale";
        std::string code = locale->Code();
        ASSERT_EQ(code.size(), 4u) << code;
        // Only two positions are checked: language in lower case at 0 and country in upper case at
        // 2, as in "enUS"; positions 1 and 3 are not tested.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(code[0])) &&
                    std::isupper(static_cast<unsigned char>(code[2])))
            << code;
        // set::insert returns false in .second for a value already present, so a repeated number
        // or code fails on the row that repeats it.
        EXPECT_TRUE(numbers.insert(locale->LCID()).second) << code;
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_TRUE(r->IsComplete()) << code;
        EXPECT_FALSE(locale->DecimalSeparator.empty()) << code;
        EXPECT_FALSE(locale->ShortDateFormat.empty()) << code;
    }
}

TEST_F(LocalesTest, KnownLocalesWithTheirNumbersNamesAndFormats)
{
    struct Case {
        const char *code;
        std::int32_t lcid;
        const char *language, *country, *languageNative, *countryNative;
        const char *decimal;
    };
    const Case cases[] = {
        {"enUS", 0x0409, "English", "United States", "English", "United States", "."},
        {"nlNL", 0x0413, "Dutch", "Netherlands", "Nederlands", "Nederland", ","},
        {"deDE", 0x0407, "German", "Germany", "Deutsch", "Deutschland", ","},
        {"frFR", 0x040C, "French", "France", "français", "France", ","},
    };
    for (const Case &c : cases) {
        // LocaleByCode throws ELocaleError for an unknown code, so a missing row ends the loop
        // with an exception rather than a null dereference.
        TLocale *l = locales.LocaleByCode(c.code);
        EXPECT_EQ(l->LCID(), c.lcid) << c.code;
        EXPECT_EQ(utf8(l->GetUnicodeString(TLocales::fLanguage)), c.language);
        EXPECT_EQ(utf8(l->GetUnicodeString(TLocales::fCountry)), c.country);
        EXPECT_EQ(utf8(l->GetUnicodeString(TLocales::fLanguageNative)), c.languageNative);
        EXPECT_EQ(utf8(l->GetUnicodeString(TLocales::fCountryNative)), c.countryNative);
        EXPECT_EQ(l->DecimalSeparator, c.decimal) << c.code;
        // FindLCID must return the very same record pointer, showing that both indexes reach one
        // row.
        EXPECT_EQ(locales.FindLCID(c.lcid), l);
    }
}

TEST(Locales, NamesFollowTheUserInterfaceLanguage)
{
    TLocales dutch("nl_NL");
    TLocale *de = dutch.LocaleByCode("deDE");
    // With "nl_NL" as the interface locale, the Language column holds the Dutch name, while the
    // native column stays in the locale's own language.
    EXPECT_EQ(utf8(de->GetUnicodeString(TLocales::fLanguage)), "Duits");
    EXPECT_EQ(utf8(de->GetUnicodeString(TLocales::fLanguageNative)), "Deutsch");
}

TEST(Locales, CurrentLocaleExactThenPrimaryLanguageThenError)
{
    // Exact match: the interface locale's own number is present in the table.
    EXPECT_EQ(TLocales("nl_NL").CurrentLocale()->Code(), "nlNL");
    EXPECT_EQ(TLocales("de_AT").CurrentLocale()->Code(), "deAT");
    // A locale without a number of its own (ICU answers English's 0x0009): the primary language
    // with the default sublanguage, 0x0409.
    TLocales international("en_150");
    ASSERT_EQ(international.UiLCID(), 0x0009u);
    EXPECT_EQ(international.CurrentLocale()->Code(), "enUS");
    try {
        // The number in the expected message is the one the lookup failed on, and the message text
        // is pinned exactly.
        TLocales("xx_YY").CurrentLocale();
        FAIL() << "an unknown thread locale was accepted";
    } catch (const ELocaleError &e) {
        EXPECT_STREQ(e.what(), "Unknown locale: 0x0400");
    }
}

TEST_F(LocalesTest, LocaleByCodeRejectsUnknownCodes)
{
    // The cases are an unknown code, an empty one, one too short, the wrong case and decorated
    // text; each must throw with the code echoed verbatim after "Unknown locale: ".
    for (const char *code : {"xxXX", "", "en", "enus", "[enUS]"}) {
        try {
            locales.LocaleByCode(code);
            FAIL() << code;
        } catch (const ELocaleError &e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown locale: ") + code);
        }
    }
}

TEST(Locales, GlobalInstance)
{
    // The global starts out null, so this test relies on no earlier test leaving a global instance
    // alive.
    EXPECT_EQ(Locales(), nullptr);
    TLocales &created = CreateLocales("en_US");
    EXPECT_EQ(Locales(), &created);
    DestroyLocales();
    EXPECT_EQ(Locales(), nullptr);
}

} // namespace
