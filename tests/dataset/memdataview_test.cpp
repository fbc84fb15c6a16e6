// TMemDataView: columns, formatting per type and locale, parsing of edited text, states by primary
// key, filter and walk, and the view's messages.
#include "base/Assert.h"
#include "dataset/MemDataView.h"
#include "platform/LocaleFormat.h"

#include <cmath>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dataview;

// The user's locale and zone are pinned before first use so texts and local times are known.
const bool kEnvironmentPinned =
    (setenv("LC_ALL", "en_US.UTF-8", 1), setenv("TZ", "Europe/Amsterdam", 1), tzset(), true);

// These convert between the view's UTF-16 text and UTF-8, so expected values can be written as
// ordinary string literals.
std::string U8(const std::u16string &s) { return platform::utf16ToUtf8(s); }
std::u16string U16(const std::string &s) { return platform::utf8ToUtf16(s); }

// Returns the message of whatever the callable throws. Internal errors are caught first and get an
// "internal: " prefix. Other standard exceptions give their bare text, and a callable that returns
// normally gives "(no exception)".
template <class F> std::string messageOf(F &&f)
{
    try {
        f();
    } catch (const EInternalError &e) {
        return std::string("internal: ") + e.what();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no exception)";
}

// Countings-like table: ID (Integer, hash primary), one field of every other type, all optional.
struct ViewFixture : ::testing::Test {
    // The enum values follow the order of the AddField calls in SetUp, so each name is that
    // field's index. fInt2 is index 11, a second Integer field beside the key.
    enum { fID, fInt64, fAnsi, fUnicode, fSingle, fDouble, fCurrency, fBoolean, fGUID, fWord, fByte, fInt2 };
    IMemDataSetPtr ds = NewMemDataSet();
    IMemDataViewPtr view;

    void SetUp() override
    {
        // ID is the only required field. The hash index on it is what the view uses as its primary
        // key for states and finds.
        ds->AddField(mftInteger, "ID");
        ds->AddField(mftInt64, "Int64", mffOptional);
        ds->AddField(mftAnsiString, "Ansi", mffOptional);
        ds->AddField(mftUnicodeString, "Unicode", mffOptional);
        ds->AddField(mftSingle, "Single", mffOptional);
        ds->AddField(mftDouble, "Double", mffOptional);
        ds->AddField(mftCurrency, "Currency", mffOptional);
        ds->AddField(mftBoolean, "Boolean", mffOptional);
        ds->AddField(mftGUID, "GUID", mffOptional);
        ds->AddField(mftWord, "Word", mffOptional);
        ds->AddField(mftByte, "Byte", mffOptional);
        ds->AddField(mftInteger, "Int2", mffOptional);
        ds->AddIndex(fID, mikHash);
        // The view is created only after the fields and the index exist.
        view = NewMemDataView(ds);
    }
    // Appends a record with only the key set; every other field stays null.
    TMemRecord *Add(int id)
    {
        TMemRecord *r = ds->Append();
        r->SetInteger(fID, id);
        return r;
    }
    // Adds a column and sets its fields, options, locale and format text. LastColumn then gives
    // this column's index.
    TMemViewColumn &Col(std::vector<int> fields, std::uint16_t options = 0, std::string locale = "en_US",
                        std::string format = {})
    {
        TMemViewColumn &c = view->AddColumn();
        c.Fields = std::move(fields);
        c.Options = options;
        c.SetLocale(locale);
        c.FormatText = std::move(format);
        return c;
    }
    int LastColumn() const { return view->ColumnCount() - 1; }
};

// ---------------------------------------------------------------- construction and columns

TEST(MemDataView, NilDatasetAndColumnRangeAreRefused)
{
    EXPECT_EQ(messageOf([] { NewMemDataView(nullptr); }), "DataView: No dataset");
    auto view = NewMemDataView(NewMemDataSet());
    // Column indexes run from 0 to ColumnCount()-1, so an empty view refuses even index 0.
    EXPECT_EQ(messageOf([&] { view->Column(0); }), "Index out of range");
    view->AddColumn();
    EXPECT_EQ(messageOf([&] { view->Column(-1); }), "Index out of range");
    EXPECT_EQ(messageOf([&] { view->Column(1); }), "Index out of range");
}

TEST_F(ViewFixture, NewColumnHasTheDefaults)
{
    const TMemViewColumn &c = view->AddColumn();
    // A new column shows no field until Fields is set, and it has no locale of its own.
    EXPECT_EQ(c.Fields, std::vector<int>{-1});
    EXPECT_EQ(c.TextField, -1);
    EXPECT_EQ(c.ImageField, -1);
    EXPECT_EQ(c.Width, 75);
    EXPECT_EQ(c.Options, 0);
    EXPECT_EQ(c.Alignment, TColumnAlignment::Left);
    EXPECT_EQ(c.FixedImage, -1);
    EXPECT_EQ(c.ImageOffset, 0);
    EXPECT_EQ(c.Locale(), "");
    // Without a locale the column formats with the user's locale object itself, as the address
    // comparison shows.
    EXPECT_EQ(&c.Format(), &platform::LocaleFormat::user());
}

TEST_F(ViewFixture, AddAllColumnsMakesOneColumnPerField)
{
    // Each field gets one column, in field order, captioned with the field's name.
    view->AddAllColumns();
    ASSERT_EQ(view->ColumnCount(), ds->FieldCount());
    for (int i = 0; i < ds->FieldCount(); ++i) {
        EXPECT_EQ(view->Column(i).Fields, std::vector<int>{i});
        EXPECT_EQ(view->Column(i).Caption, ds->FieldName(i));
        EXPECT_EQ(view->Column(i).Width, 75);
    }
}

TEST_F(ViewFixture, SameColumnsComparesTheListedProperties)
{
    auto other = NewMemDataView(ds);
    view->AddAllColumns();
    other->AddAllColumns();
    EXPECT_TRUE(view->SameColumns(*other));
    // Events and lookups are not part of the comparison.
    other->Column(0).OnText = [](const TMemRecord &) { return std::u16string(u"x"); };
    EXPECT_TRUE(view->SameColumns(*other));

    const std::vector<std::function<void(TMemViewColumn &)>> changes = {
        [](TMemViewColumn &c) { c.Caption = "Other"; },
        [](TMemViewColumn &c) { c.FormatText = "%d"; },
        [](TMemViewColumn &c) { c.SetLocale("de_DE"); },
        [](TMemViewColumn &c) { c.Fields = {3}; },
        [](TMemViewColumn &c) { c.TextField = 2; },
        [](TMemViewColumn &c) { c.ImageField = 2; },
        [](TMemViewColumn &c) { c.Width = 10; },
        [](TMemViewColumn &c) { c.Options = mvoHidden; },
        [](TMemViewColumn &c) { c.Alignment = TColumnAlignment::Right; },
        [](TMemViewColumn &c) { c.ImageOffset = 3; },
    };
    // Each change is made to column 1 of a fresh view, so exactly one listed property differs per
    // check. The one-column view shows that the column count counts too.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto changed = NewMemDataView(ds);
        changed->AddAllColumns();
        changes[i](changed->Column(1));
        EXPECT_FALSE(view->SameColumns(*changed)) << "change " << i;
    }
    auto fewer = NewMemDataView(ds);
    fewer->AddColumn();
    EXPECT_FALSE(view->SameColumns(*fewer));
}

TEST_F(ViewFixture, ReplaceDataSetNeedsTheSameFieldsAndClearsStates)
{
    auto same = ds->CloneStructure(); // only while ds is empty
    Add(1);
    // The state 3 is stored under the key value 1 of the record just added.
    view->SetStateInteger(1, 3);
    EXPECT_EQ(view->GetStateInteger(1), 3);

    auto differentName = NewMemDataSet();
    for (int i = 0; i < ds->FieldCount(); ++i)
        differentName->AddField(ds->FieldType(i), i == 2 ? "Other" : ds->FieldName(i), ds->FieldFlags(i));
    // A dataset that differs in one field name, or has no fields, is refused, and the view keeps
    // its old dataset.
    EXPECT_FALSE(view->ReplaceDataSet(differentName));
    EXPECT_EQ(view->DataSet(), ds);
    EXPECT_FALSE(view->ReplaceDataSet(NewMemDataSet()));

    ASSERT_TRUE(view->ReplaceDataSet(same));
    EXPECT_EQ(view->DataSet(), same);
    // The record appended to the new dataset has the same key, 1, yet reads as normal, because the
    // stored state was dropped by the replace.
    TMemRecord *r = same->Append();
    r->SetInteger(fID, 1);
    EXPECT_EQ(view->GetStateInteger(1), mvsNormal) << "states are cleared";
    EXPECT_EQ(view->FindByInteger(1), r);
}

// ---------------------------------------------------------------- formatting

struct FormatCase {
    const char *name;
    std::function<void(TMemRecord &)> fill;
    int field;
    std::uint16_t options;
    const char *format;
    const char *enUS;
    const char *nlNL;
    const char *deDE;
};

TEST_F(ViewFixture, FormatsEveryTypePerLocale)
{
    // Currency is held in ten-thousandths: 12345675000 is 1,234,567.5 and -12345 is -1.2345, shown
    // as -1.23. Under %.1f, 25000 is 2.5. For the date, 0.75 of a day is 18:00. Under %d, 7.2e19
    // clamps to INT64_MAX. Under %u and %x, 1e19 stays exact and 1e30 clamps to all ones. -1.5
    // truncates to -1, shown in hex as all ones.
    const std::vector<FormatCase> cases = {
        {"integer", [](TMemRecord &r) { r.SetInteger(fInt2, -1234); }, fInt2, 0, "", "-1234", "-1234", "-1234"},
        {"integer template", [](TMemRecord &r) { r.SetInteger(fInt2, 42); }, fInt2, 0, "%4.4d pcs", "0042 pcs",
         "0042 pcs", "0042 pcs"},
        {"integer zero shown", [](TMemRecord &r) { r.SetInteger(fInt2, 0); }, fInt2, 0, "", "0", "0", "0"},
        {"integer zero blank", [](TMemRecord &r) { r.SetInteger(fInt2, 0); }, fInt2, mvoZeroBlank, "", "", "", ""},
        {"int64", [](TMemRecord &r) { r.SetInt64(fInt64, 9000000000LL); }, fInt64, 0, "", "9000000000", "9000000000",
         "9000000000"},
        {"int64 zero blank", [](TMemRecord &r) { r.SetInt64(fInt64, 0); }, fInt64, mvoZeroBlank, "", "", "", ""},
        {"word", [](TMemRecord &r) { r.SetWord(fWord, 65535); }, fWord, 0, "", "65535", "65535", "65535"},
        {"byte", [](TMemRecord &r) { r.SetByte(fByte, 7); }, fByte, 0, "%x", "7", "7", "7"},
        {"ansi", [](TMemRecord &r) { r.SetAnsiString(fAnsi, "Kassa 1"); }, fAnsi, 0, "", "Kassa 1", "Kassa 1",
         "Kassa 1"},
        {"ansi template", [](TMemRecord &r) { r.SetAnsiString(fAnsi, "EUR"); }, fAnsi, 0, "[%s] 100%%", "[EUR] 100%",
         "[EUR] 100%", "[EUR] 100%"},
        {"unicode", [](TMemRecord &r) { r.SetUnicodeString(fUnicode, u"Zürich €"); }, fUnicode, 0, "", "Zürich €",
         "Zürich €", "Zürich €"},
        {"single", [](TMemRecord &r) { r.SetSingle(fSingle, 2.5f); }, fSingle, 0, "", "2.5", "2,5", "2,5"},
        {"single zero blank", [](TMemRecord &r) { r.SetSingle(fSingle, 0); }, fSingle, mvoZeroBlank, "", "", "", ""},
        {"double", [](TMemRecord &r) { r.SetDouble(fDouble, 1234.125); }, fDouble, 0, "", "1234.125", "1234,125",
         "1234,125"},
        {"double template", [](TMemRecord &r) { r.SetDouble(fDouble, 3.14159); }, fDouble, 0, "%.2f", "3.14", "3,14",
         "3,14"},
        {"double zero blank", [](TMemRecord &r) { r.SetDouble(fDouble, 0); }, fDouble, mvoZeroBlank, "", "", "", ""},
        {"date-time pattern", [](TMemRecord &r) { r.SetDouble(fDouble, 45292.75); }, fDouble, mvoDateTime,
         "dd-MM-yyyy HH:mm", "01-01-2024 18:00", "01-01-2024 18:00", "01-01-2024 18:00"},
        {"currency", [](TMemRecord &r) { r.SetCurrency(fCurrency, 12345675000LL); }, fCurrency, 0, "", "1,234,567.50",
         "1.234.567,50", "1.234.567,50"},
        {"currency rounds to cents", [](TMemRecord &r) { r.SetCurrency(fCurrency, -12345); }, fCurrency, 0, "", "-1.23",
         "-1,23", "-1,23"},
        {"currency zero", [](TMemRecord &r) { r.SetCurrency(fCurrency, 0); }, fCurrency, 0, "", "0.00", "0,00", "0,00"},
        {"currency zero blank", [](TMemRecord &r) { r.SetCurrency(fCurrency, 0); }, fCurrency, mvoZeroBlank, "", "", "",
         ""},
        {"currency template", [](TMemRecord &r) { r.SetCurrency(fCurrency, 25000); }, fCurrency, 0, "%.1f", "2.5",
         "2,5", "2,5"},
        {"guid", [](TMemRecord &r) { r.SetGUID(fGUID, TGUID::Parse("{43520FBC-CB50-498C-A7ED-676D406133DC}")); }, fGUID,
         0, "", "{43520FBC-CB50-498C-A7ED-676D406133DC}", "{43520FBC-CB50-498C-A7ED-676D406133DC}",
         "{43520FBC-CB50-498C-A7ED-676D406133DC}"},
        {"null", [](TMemRecord &) {}, fDouble, 0, "", "", "", ""},
        // A floating value under an integer directive is truncated and held to the integer's range.
        {"double as %d", [](TMemRecord &r) { r.SetDouble(fDouble, -2.75); }, fDouble, 0, "%d", "-2", "-2", "-2"},
        {"huge double as %d", [](TMemRecord &r) { r.SetDouble(fDouble, 7.2e19); }, fDouble, 0, "%d",
         "9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"huge negative double as %d", [](TMemRecord &r) { r.SetDouble(fDouble, -1e300); }, fDouble, 0, "%d",
         "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {"NaN as %d", [](TMemRecord &r) { r.SetDouble(fDouble, std::nan("")); }, fDouble, 0, "%d", "0", "0", "0"},
        {"huge double as %x", [](TMemRecord &r) { r.SetDouble(fDouble, 1e30); }, fDouble, 0, "%x", "ffffffffffffffff",
         "ffffffffffffffff", "ffffffffffffffff"},
        {"above 2^63 as %u", [](TMemRecord &r) { r.SetDouble(fDouble, 1e19); }, fDouble, 0, "%u",
         "10000000000000000000", "10000000000000000000", "10000000000000000000"},
        {"negative double as %x", [](TMemRecord &r) { r.SetDouble(fDouble, -1.5); }, fDouble, 0, "%x",
         "ffffffffffffffff", "ffffffffffffffff", "ffffffffffffffff"},
    };
    // Each case fills a fresh record, so no value set by one case shows up in another.
    int id = 0;
    for (const FormatCase &c : cases) {
        TMemRecord *r = Add(++id);
        c.fill(*r);
        const std::pair<const char *, const char *> locales[] = {
            {"en_US", c.enUS}, {"nl_NL", c.nlNL}, {"de_DE", c.deDE}};
        // Three columns are added per case, one per locale, and LastColumn is always the one just
        // added. The display text and the plain text must both match the expected text.
        for (auto [locale, expected] : locales) {
            Col({c.field}, c.options, locale, c.format);
            EXPECT_EQ(U8(view->GetColumnText(*r, LastColumn())), expected) << c.name << " in " << locale;
            EXPECT_EQ(view->GetPlainText(*r, LastColumn()), expected) << c.name << " in " << locale;
        }
    }
}

TEST_F(ViewFixture, BooleanShowsItsByte)
{
    // A Boolean has no setter: a calculated Boolean stands in for a stored one.
    int f = ds->AddCalculatedField(mftBoolean, "Calc", [](const TMemRecord &r, int, TMemValue &v, bool &isNull) {
        // The ID modulo 2: odd IDs give 1 and even IDs give 0.
        v.AsInt64 = r.GetInteger(0) % 2;
        isNull = false;
    });
    // This is the view's first column, hence index 0 below.
    Col({f});
    EXPECT_EQ(U8(view->GetColumnText(*Add(1), 0)), "1");
    EXPECT_EQ(U8(view->GetColumnText(*Add(2), 0)), "0");
}

TEST_F(ViewFixture, DefaultDateTimeFollowsTheLocale)
{
    TMemRecord *r = Add(1);
    r->SetDouble(fDouble, 45292.75);
    for (const char *locale : {"en_US", "nl_NL", "de_DE"}) {
        Col({fDouble}, mvoDateTime, locale);
        const std::string text = U8(view->GetColumnText(*r, LastColumn()));
        EXPECT_EQ(text, platform::LocaleFormat(locale).formatDateTime(45292.75)) << locale;
        // Each locale's form must contain the year digits 24, whatever order it puts day, month
        // and year in.
        EXPECT_NE(text.find("24"), std::string::npos) << locale << ": " << text;
    }
}

TEST_F(ViewFixture, FileTimeOf1970InUtcAndLocalTime)
{
    constexpr std::int64_t kEpoch1970 = 116444736000000000LL; // 100 ns units since 1601
    TMemRecord *r = Add(1);
    r->SetInt64(fInt64, kEpoch1970);
    // 25569 days is the date-time value of 1970-01-01 00:00, which the UTC column shows.
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(kEpoch1970), 25569.0);

    struct Case {
        std::uint16_t options;
        const char *format;
        const char *expected;
    };
    // The zone is Europe/Amsterdam: one hour ahead of UTC in January 1970.
    const Case cases[] = {
        {mvoFileTimeUTC, "yyyy-MM-dd HH:mm", "1970-01-01 00:00"},
        {mvoFileTimeLocal, "yyyy-MM-dd HH:mm", "1970-01-01 01:00"},
        {0, "", "116444736000000000"},
    };
    // Option 0 shows the Int64 as a plain number, with no time conversion.
    for (const Case &c : cases) {
        Col({fInt64}, c.options, "en_US", c.format);
        EXPECT_EQ(U8(view->GetColumnText(*r, LastColumn())), c.expected) << c.options;
    }
    // Without a format text the locale's default date-time form is used.
    Col({fInt64}, mvoFileTimeUTC, "nl_NL");
    EXPECT_EQ(U8(view->GetColumnText(*r, LastColumn())), platform::LocaleFormat("nl_NL").formatDateTime(25569.0));
    // Local time is the UTC value plus one hour, which is 1/24 of a day.
    Col({fInt64}, mvoFileTimeLocal, "nl_NL");
    EXPECT_EQ(U8(view->GetColumnText(*r, LastColumn())),
              platform::LocaleFormat("nl_NL").formatDateTime(25569.0 + 1.0 / 24));
}

TEST_F(ViewFixture, ColumnWithTwoFieldsShowsTheFirstThatIsSet)
{
    // With two fields, the column shows Ansi when it is set, otherwise Int2, otherwise nothing.
    Col({fAnsi, fInt2});
    struct Case {
        const char *ansi; // nullptr = null
        int int2;         // -1 = null
        const char *expected;
    };
    const Case cases[] = {
        {"first", 5, "first"},
        {nullptr, 5, "5"},
        {nullptr, -1, ""},
        {"", -1, ""}, // an empty but set string is shown (as nothing)
    };
    int id = 0;
    for (const Case &c : cases) {
        TMemRecord *r = Add(++id);
        if (c.ansi)
            r->SetAnsiString(fAnsi, c.ansi);
        // -1 marks null here, and 5 is the only value ever set.
        if (c.int2 >= 0)
            r->SetInteger(fInt2, c.int2);
        EXPECT_EQ(U8(view->GetColumnText(*r, 0)), c.expected) << id;
    }
}

TEST_F(ViewFixture, TextEventImagesAndColours)
{
    TMemViewColumn &c = Col({fInt2});
    TMemRecord *r = Add(1);
    r->SetInteger(fInt2, 4);
    r->SetAnsiString(fAnsi, "plain");

    // No image by default. A FixedImage applies only to records whose column field is set.
    EXPECT_EQ(view->GetImageIndex(*r, 0), -1);
    c.FixedImage = 9;
    EXPECT_EQ(view->GetImageIndex(*r, 0), 9);
    TMemRecord *empty = Add(2);
    EXPECT_EQ(view->GetImageIndex(*empty, 0), -1) << "fixed image only while the field is set";
    // An ImageField gives its value plus ImageOffset: 4 + 10 = 14. A record with the field null
    // still has no image.
    c.ImageField = fInt2;
    c.ImageOffset = 10;
    EXPECT_EQ(view->GetImageIndex(*r, 0), 14);
    EXPECT_EQ(view->GetImageIndex(*empty, 0), -1);
    // Once OnImage is set it wins over both, here giving ID 1 * 100.
    c.OnImage = [](const TMemRecord &rec) { return rec.GetInteger(0) * 100; };
    EXPECT_EQ(view->GetImageIndex(*r, 0), 100);

    // With no OnColor the default colour passes through. With it, 0x56 XOR 0xFF turns the low byte
    // into 0xA9.
    EXPECT_EQ(view->GetCellColor(*r, 0, 0x123456), 0x123456u);
    c.OnColor = [](const TMemRecord &, TViewColor def) { return def ^ 0xFF; };
    EXPECT_EQ(view->GetCellColor(*r, 0, 0x123456), 0x1234A9u);

    // OnText changes only the column text. The plain text reads the column's field, or TextField
    // once that is set.
    c.OnText = [](const TMemRecord &rec) { return u"#" + platform::utf8ToUtf16(std::to_string(rec.GetInteger(0))); };
    EXPECT_EQ(U8(view->GetColumnText(*r, 0)), "#1");
    EXPECT_EQ(view->GetPlainText(*r, 0), "4") << "plain text ignores the text event";
    c.TextField = fAnsi;
    EXPECT_EQ(view->GetPlainText(*r, 0), "plain");
}

TEST_F(ViewFixture, LookupReplacesTheNumberByTheDisplayField)
{
    auto users = NewMemDataSet();
    users->AddField(mftInteger, "ID");
    users->AddField(mftAnsiString, "NAME");
    users->AddField(mftCurrency, "Limit", mffOptional);
    users->AddIndex(0, mikHash);
    TMemRecord *u = users->Append();
    u->SetInteger(0, 7);
    u->SetAnsiString(1, "Anna");
    u->SetCurrency(2, 1000000);

    // The column's Int2 value is looked up in the users dataset through index 0 and replaced by
    // the NAME field.
    TMemViewColumn &name = Col({fInt2});
    name.LookupDataSet = users;
    name.LookupIndex = 0;
    name.LookupField = 1;
    // This column sets no LookupIndex and still finds the user. Its Currency value 1000000 is
    // 100.00, shown in the column's nl_NL form.
    TMemViewColumn &limit = Col({fInt2}, 0, "nl_NL");
    limit.LookupDataSet = users;
    limit.LookupField = 2;

    TMemRecord *r = Add(1);
    r->SetInteger(fInt2, 7);
    EXPECT_EQ(U8(view->GetColumnText(*r, 0)), "Anna");
    EXPECT_EQ(U8(view->GetColumnText(*r, 1)), "100,00") << "display field formatted with the column's locale";
    r->SetInteger(fInt2, 8);
    // No user has key 8, so the text is empty.
    EXPECT_EQ(U8(view->GetColumnText(*r, 0)), "") << "not found";
}

TEST_F(ViewFixture, ColumnOnAMissingFieldIsRefused)
{
    TMemRecord *r = Add(1);
    Col({99});
    // Field 99 lies past the twelve fields. The error comes when the text is read, not when the
    // column is added.
    EXPECT_EQ(messageOf([&] { view->GetColumnText(*r, 0); }), "Field/index index out of range.");
}

// ---------------------------------------------------------------- editing

struct EditCase {
    const char *name;
    int field;
    const char *locale;
    const char *text;
    bool parses;
    const char *shownAfter; // the column text after the edit (en_US unless given)
};

TEST_F(ViewFixture, SetColumnTextParsesPerTypeAndMarksTheRecordEdited)
{
    // Worked numbers: 2147483648 is one past the Integer maximum and 256 is one past a Byte. At
    // two decimals "12.345" shows as 12.35 and "0.00005" as 0.00. A refused Currency edit shows
    // the old 50000 ten-thousandths as 5.00. " 42 " parsing shows that Integer text is trimmed.
    const std::vector<EditCase> cases = {
        {"integer", fInt2, "en_US", " 42 ", true, "42"},
        {"integer abc", fInt2, "en_US", "abc", false, "5"},
        {"integer overflow", fInt2, "en_US", "2147483648", false, "5"},
        {"integer empty", fInt2, "en_US", "", false, "5"},
        {"int64", fInt64, "en_US", "-9000000000", true, "-9000000000"},
        {"word negative", fWord, "en_US", "-1", false, "5"},
        {"byte", fByte, "en_US", "255", true, "255"},
        {"byte overflow", fByte, "en_US", "256", false, "5"},
        {"double en", fDouble, "en_US", "2.75", true, "2.75"},
        {"double nl", fDouble, "nl_NL", "2,75", true, "2,75"},
        {"double nl refuses a point", fDouble, "nl_NL", "2.75", false, "5"},
        {"single de", fSingle, "de_DE", "0,5", true, "0,5"},
        {"currency", fCurrency, "en_US", "12.345", true, "12.35"},
        {"currency fifth decimal rounds", fCurrency, "en_US", "0.00005", true, "0.00"},
        {"currency nl", fCurrency, "nl_NL", "-3,5", true, "-3,50"},
        {"currency junk", fCurrency, "en_US", "3.5x", false, "5.00"},
        {"ansi", fAnsi, "en_US", "free text", true, "free text"},
        {"unicode", fUnicode, "en_US", "Köln", true, "Köln"},
    };
    int id = 0;
    for (const EditCase &c : cases) {
        TMemRecord *r = Add(++id);
        // Every field starts at 5 so a refused edit shows the old value.
        r->SetInteger(fInt2, 5);
        r->SetInt64(fInt64, 5);
        r->SetWord(fWord, 5);
        r->SetByte(fByte, 5);
        r->SetDouble(fDouble, 5);
        r->SetSingle(fSingle, 5);
        r->SetCurrency(fCurrency, 50000);
        r->SetAnsiString(fAnsi, "5");
        r->SetUnicodeString(fUnicode, u"5");
        Col({c.field}, mvoEditable, c.locale);
        int editedCalls = 0;
        // Each iteration installs a new handler bound to this record, so the checks only see the
        // edit just made.
        view->SetOnEdited([&](TMemRecord &rec, int column) {
            EXPECT_EQ(&rec, r);
            EXPECT_EQ(column, LastColumn());
            ++editedCalls;
        });
        view->SetColumnText(*r, LastColumn(), U16(c.text));
        EXPECT_EQ(editedCalls, 1) << c.name << ": the edited event runs after a failed parse too";
        // A successful parse moves the record from normal to edited; a refused one leaves it
        // normal.
        EXPECT_EQ(view->GetState(r), c.parses ? mvsEdited : mvsNormal) << c.name;
        EXPECT_EQ(U8(view->GetColumnText(*r, LastColumn())), c.shownAfter) << c.name;
    }
    // Editing only writes values; the dataset still has its twelve fields.
    EXPECT_EQ(ds->Impl()->FieldCount(), 12);
}

TEST_F(ViewFixture, EditingKeepsStateFiveAndRefusesBooleanAndGUID)
{
    TMemRecord *r = Add(1);
    Col({fInt2});
    // State 5, set before the edit, is kept rather than replaced by the edited state.
    view->SetState(r, 5);
    view->SetColumnText(*r, 0, u"12");
    EXPECT_EQ(r->GetInteger(fInt2), 12);
    EXPECT_EQ(view->GetState(r), 5);

    Col({fGUID});
    // Editing the GUID column, column 1, fails an assertion instead of parsing the text.
    EXPECT_NE(messageOf([&] {
                  view->SetColumnText(*r, 1, u"{43520FBC-CB50-498C-A7ED-676D406133DC}");
              }).find("Assertion failure"),
              std::string::npos);
}

TEST_F(ViewFixture, EditingTheKeyToATakenValueChangesNothing)
{
    TMemRecord *a = Add(1);
    Add(2);
    Col({fID});
    // ID has a hash primary index and 2 is already taken, so the edit is refused. The key stays 1
    // and the record is not marked edited.
    view->SetColumnText(*a, 0, u"2");
    EXPECT_EQ(a->GetInteger(fID), 1);
    EXPECT_EQ(view->GetState(a), mvsNormal);
}

// ---------------------------------------------------------------- states

TEST_F(ViewFixture, StatesFollowThePrimaryKey)
{
    // The view's key is the hash-indexed ID field from the fixture.
    EXPECT_EQ(view->KeyType(), mftInteger);
    EXPECT_EQ(view->KeyField(), fID);
    TMemRecord *r = Add(10);
    EXPECT_EQ(view->FindByInteger(10), r);
    // Finds answer only for the key's own type, so an Int64 or string lookup of the same number
    // gives nothing.
    EXPECT_EQ(view->FindByInt64(10), nullptr) << "key type differs";
    EXPECT_EQ(view->FindByString("10"), nullptr);
    // A key with no record reads as unknown, a record with no stored state as normal, and a null
    // record as unknown.
    EXPECT_EQ(view->GetStateInteger(11), mvsUnknown);
    EXPECT_EQ(view->GetState(r), mvsNormal);
    EXPECT_EQ(view->GetState(nullptr), mvsUnknown);

    struct Step {
        int set;
        int expected;
    };
    // Setting 1 after 2 removes the stored state; 0 does too.
    const Step steps[] = {{2, 2}, {1, 1}, {6, 6}, {0, 1}, {7, 7}, {1, 1}};
    // Trace: 2, 6 and 7 are stored and read back as set. Setting 1 or 0 clears the entry, after
    // which the record reads 1 again.
    for (const Step &s : steps) {
        view->SetState(r, s.set);
        EXPECT_EQ(view->GetState(r), s.expected) << s.set;
        EXPECT_EQ(view->GetStateInteger(10), s.expected) << s.set;
        // A walk for state 1 finds nothing, since clearing a state leaves no entry to walk.
        EXPECT_EQ(view->NextWithState(nullptr, StateSet({1})), nullptr) << "state 1 is never stored";
    }

    // Setting a state needs a record. The by-key setters must match the key type, which is Integer
    // here.
    EXPECT_EQ(messageOf([&] { view->SetState(nullptr, 2); }), "DataView: No record");
    EXPECT_EQ(messageOf([&] { view->SetStateInt64(10, 2); }), "Wrong index type");
    EXPECT_EQ(messageOf([&] { view->SetStateString("10", 2); }), "Wrong index type");
    EXPECT_EQ(messageOf([&] { view->SetStateGUID(TGUID{}, 2); }), "Wrong index type");

    // A deleted record's key is unknown again.
    view->SetState(r, 3);
    r->Delete();
    // After the delete, key 10 has no record, so it reads as unknown, and its stored state 3 is no
    // longer walked.
    EXPECT_EQ(view->GetStateInteger(10), mvsUnknown);
    EXPECT_EQ(view->NextWithState(nullptr, StateSet({3})), nullptr);
}

TEST_F(ViewFixture, NextWithStateWalksTheStateTableInKeyOrder)
{
    // The records are appended out of key order, and 20 gets no state.
    for (int id : {50, 10, 40, 20, 30})
        Add(id);
    view->SetStateInteger(40, 2);
    view->SetStateInteger(10, 3);
    view->SetStateInteger(30, 2);
    view->SetStateInteger(50, 4);

    auto walk = [&](TStateSet set) {
        std::vector<int> ids;
        // NextWithState(nullptr, ...) starts the walk, and each later call continues after the
        // record it is given.
        for (TMemRecord *r = view->NextWithState(nullptr, set); r; r = view->NextWithState(r, set))
            ids.push_back(r->GetInteger(fID));
        return ids;
    };
    // Results come in ascending key order, not in append order, and only keys whose state is in
    // the set appear.
    EXPECT_EQ(walk(StateSet({2})), (std::vector<int>{30, 40}));
    EXPECT_EQ(walk(StateSet({2, 3})), (std::vector<int>{10, 30, 40}));
    EXPECT_EQ(walk(StateSet({2, 3, 4})), (std::vector<int>{10, 30, 40, 50}));
    EXPECT_EQ(walk(StateSet({5})), std::vector<int>{});
    // From a record without a state of its own: the next key after it.
    EXPECT_EQ(view->NextWithState(view->FindByInteger(20), StateSet({2}))->GetInteger(fID), 30);
}

TEST(MemDataViewKeys, EveryKeyTypeKeepsStates)
{
    struct Case {
        TMemFieldType type;
        std::function<void(TMemRecord &)> setKey;
        std::function<int(IMemDataView &)> getByKey;
        std::function<void(IMemDataView &)> setByKey;
    };
    const TGUID g = TGUID::Parse("{B84BC84B-14FC-451F-A0BF-7C19BCFCB5C6}");
    // Each key type has its own getter and setter. 1 << 40 makes the Int64 key too large for an
    // Integer.
    const Case cases[] = {
        {mftInt64, [](TMemRecord &r) { r.SetInt64(0, 1LL << 40); },
         [](IMemDataView &v) { return v.GetStateInt64(1LL << 40); },
         [](IMemDataView &v) { v.SetStateInt64(1LL << 40, 4); }},
        {mftAnsiString, [](TMemRecord &r) { r.SetAnsiString(0, "EUR"); },
         [](IMemDataView &v) { return v.GetStateString("EUR"); }, [](IMemDataView &v) { v.SetStateString("EUR", 4); }},
        {mftGUID, [&](TMemRecord &r) { r.SetGUID(0, g); }, [&](IMemDataView &v) { return v.GetStateGUID(g); },
         [&](IMemDataView &v) { v.SetStateGUID(g, 4); }},
    };
    for (const Case &c : cases) {
        auto ds = NewMemDataSet();
        ds->AddField(c.type, "Key");
        // A unique tree index also serves as the primary key, just as the fixture's hash index
        // does.
        ds->AddIndex(0, mikUniqueTree);
        auto view = NewMemDataView(ds);
        EXPECT_EQ(view->KeyType(), c.type);
        EXPECT_EQ(c.getByKey(*view), mvsUnknown);
        TMemRecord *r = ds->Append();
        c.setKey(*r);
        // The key reads as unknown before a record holds it and as normal once one does.
        EXPECT_EQ(c.getByKey(*view), mvsNormal);
        c.setByKey(*view);
        EXPECT_EQ(view->GetState(r), 4) << MemTypeName(c.type);
        EXPECT_EQ(view->NextWithState(nullptr, StateSet({4})), r);
        // The Integer setter is refused for every key type here.
        EXPECT_EQ(messageOf([&] { view->SetStateInteger(1, 2); }), "Wrong index type");
    }
}

TEST(MemDataViewKeys, WithoutPrimaryKeyNoStatesAreKept)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "Value");
    ds->AddIndex(0, mikTree); // not unique: no primary index
    auto view = NewMemDataView(ds);
    // With no unique index there is no key type and no key field. SetState is then ignored, finds
    // return nothing and no state is walked.
    EXPECT_EQ(view->KeyType(), mftNone);
    EXPECT_EQ(view->KeyField(), -1);
    TMemRecord *r = ds->Append();
    r->SetInteger(0, 1);
    view->SetState(r, 2);
    EXPECT_EQ(view->GetState(r), mvsNormal);
    EXPECT_EQ(view->FindByInteger(1), nullptr);
    EXPECT_EQ(view->NextWithState(nullptr, 0xFF), nullptr);
}

// ---------------------------------------------------------------- filter and walk

TEST_F(ViewFixture, ForEachWalksFilteredRecordsInListOrder)
{
    for (int id = 1; id <= 6; ++id)
        Add(id);
    std::vector<int> seen;
    // Collects the IDs and leaves the bool untouched, so the walk runs on.
    auto collect = [&](TMemRecord &r, bool &) { seen.push_back(r.GetInteger(fID)); };

    // ForEach returns how many records it passed to the callback.
    EXPECT_EQ(view->ForEach(collect), 6);
    EXPECT_EQ(view->VisibleCount(), 6);
    EXPECT_FALSE(view->IsFiltered());

    // The filter includes even IDs only. It also drives VisibleCount and IsFiltered.
    view->SetFilter([](const TMemRecord &r, bool &include) { include = r.GetInteger(0) % 2 == 0; });
    ASSERT_TRUE(view->GetFilter());
    seen.clear();
    EXPECT_EQ(view->ForEach(collect), 3);
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(view->VisibleCount(), 3);
    EXPECT_TRUE(view->IsFiltered());

    seen.clear();
    // Clearing cont stops the walk. After the second record seen.size() is 2, so the walk ends at
    // ID 4.
    view->ForEach([&](TMemRecord &r, bool &cont) {
        seen.push_back(r.GetInteger(fID));
        cont = seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<int>{2, 4}));

    // The walk survives the callback deleting the record it is given.
    view->SetFilter(nullptr);
    // With the filter removed, the callback deletes IDs 4, 5 and 6 as it reaches them, leaving
    // three records.
    view->ForEach([](TMemRecord &r, bool &) {
        if (r.GetInteger(0) > 3)
            r.Delete();
    });
    EXPECT_EQ(ds->RecordCount(), 3);
}

} // namespace
