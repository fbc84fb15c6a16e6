// Fields, values, null flags, calculated and lookup fields, structure operations, sorting and
// comparison of TMemDataSet.
#include "base/Assert.h"
#include "dataset/MemDataSet.h"

#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Text forms follow the user's locale: pin it for the whole program before first use.
const bool kLocalePinned = (setenv("LC_ALL", "nl_NL.UTF-8", 1), true);

// Dataset errors as their message; internal faults marked as such.
std::string messageOf(const std::function<void()> &f)
{
    // Runs f through ThrowMessage, and also turns any EInternalError into its message with an
    // "internal: " prefix, so a test can expect either a dataset error or an internal fault as one
    // string.
    try {
        return ThrowMessage<EDatasetException>(f);
    } catch (const EInternalError &e) {
        return std::string("internal: ") + e.what();
    }
}

// One field of every type, all optional.
struct AllTypes : ::testing::Test {
    // gtest builds a new fixture object for each test, so every test starts from an empty dataset
    // that has only the eleven fields added in SetUp.
    IMemDataSetPtr ds = NewMemDataSet();
    void SetUp() override
    {
        // The assertion makes each field's index equal to its type's enumerator value, so later
        // tests can reach the Boolean field as 7 and the GUID field as 8. The field names come
        // from MemTypeName, which is why names such as "Integer" and "AnsiString" work in lookups
        // by name.
        const TMemFieldType types[] = {mftInteger,  mftInt64,   mftAnsiString, mftUnicodeString, mftSingle, mftDouble,
                                       mftCurrency, mftBoolean, mftGUID,       mftWord,          mftByte};
        for (TMemFieldType t : types)
            ASSERT_EQ(ds->AddField(t, MemTypeName(t), mffOptional), static_cast<int>(t));
    }
};

TEST_F(AllTypes, NewRecordIsNullAndReadsZero)
{
    // Every field here is optional, so a fresh record starts null in each column and reads as
    // zero, empty or false.
    TMemRecord *r = ds->Append();
    for (int f = 0; f < ds->FieldCount(); ++f) {
        EXPECT_TRUE(r->IsNull(f)) << f;
        // A null field gives empty text for every type, including Boolean, whose non-null text
        // form is "False".
        EXPECT_EQ(r->GetAsText(f), "") << f;
    }
    EXPECT_EQ(r->GetInteger(0), 0);
    EXPECT_EQ(r->GetAnsiString(2), "");
    EXPECT_EQ(r->GetGUID(8), TGUID{});
    EXPECT_FALSE(r->GetBoolean(7));
}

TEST_F(AllTypes, SettersAndGettersRoundTrip)
{
    TMemRecord *r = ds->Append();
    TGUID g;
    // TryParse reports success instead of throwing, so the test stops here if the literal does not
    // parse.
    ASSERT_TRUE(TGUID::TryParse("{B84BC84B-14FC-451F-A0BF-7C19BCFCB5C6}", g));
    // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int.
    r->SetInteger(0, -2147483647 - 1);
    r->SetInt64(1, 9223372036854775807LL);
    // The string has an embedded NUL and a length of 3; the round trip shows that the stored
    // length is kept and the bytes are not treated as a C string.
    r->SetAnsiString(2, std::string("a\0b", 3));
    r->SetUnicodeString(3, u"\u20ACuro");
    r->SetSingle(4, 1.5f);
    r->SetDouble(5, -0.1);
    r->SetCurrency(6, 123456);
    r->SetGUID(8, g);
    r->SetWord(9, 65535);
    r->SetByte(10, 255);
    EXPECT_EQ(r->GetInteger(0), -2147483647 - 1);
    EXPECT_EQ(r->GetInt64(1), 9223372036854775807LL);
    EXPECT_EQ(r->GetAnsiString(2), std::string("a\0b", 3));
    EXPECT_EQ(r->GetUnicodeString(3), u"\u20ACuro");
    EXPECT_EQ(r->GetSingle(4), 1.5f);
    // The double is compared exactly, so the stored value must keep every bit of the one that was
    // set.
    EXPECT_EQ(r->GetDouble(5), -0.1);
    EXPECT_EQ(r->GetCurrency(6), 123456);
    EXPECT_EQ(r->GetGUID(8), g);
    EXPECT_EQ(r->GetWord(9), 65535);
    EXPECT_EQ(r->GetByte(10), 255);
    // By name.
    r->SetInteger("Integer", 7);
    EXPECT_EQ(r->GetInteger("Integer"), 7);
    // An empty string that is set explicitly counts as a value, not as null.
    r->SetAnsiString("AnsiString", "");
    EXPECT_FALSE(r->IsNull("AnsiString"));
    EXPECT_EQ(r->GetAnsiString("AnsiString"), "");
}

TEST_F(AllTypes, TextForms)
{
    TMemRecord *r = ds->Append();
    TGUID g;
    // The GUID is parsed from lower-case text, but its text form in the cases below is upper case
    // and in braces.
    ASSERT_TRUE(TGUID::TryParse("{b84bc84b-14fc-451f-a0bf-7c19bcfcb5c6}", g));
    r->SetInteger(0, -42);
    r->SetInt64(1, 1234567890123LL);
    r->SetAnsiString(2, "caf\xC3\xA9");
    r->SetUnicodeString(3, u"\u00E9t\u00E9");
    r->SetSingle(4, 2.5f);
    r->SetDouble(5, 1234.5);
    // With the locale pinned, the currency text uses a dot as thousands separator and a comma for
    // decimals, giving "1.234,5678".
    r->SetCurrency(6, 12345678); // 1234.5678
    // Clearing the null flag without setting a value leaves the Boolean at its zero value, which
    // shows as "False".
    r->SetNull(7, false);
    r->SetGUID(8, g);
    r->SetWord(9, 600);
    r->SetByte(10, 7);
    const struct {
        int field;
        const char *text;
    } cases[] = {{0, "-42"},
                 {1, "1234567890123"},
                 {2, "caf\xC3\xA9"},
                 {3, "\xC3\xA9t\xC3\xA9"},
                 {4, "2,5"},
                 {5, "1234,5"},
                 {6, "1.234,5678"},
                 {7, "False"},
                 {8, "{B84BC84B-14FC-451F-A0BF-7C19BCFCB5C6}"},
                 {9, "600"},
                 {10, "7"}};
    for (const auto &c : cases)
        EXPECT_EQ(r->GetAsText(c.field), c.text) << c.field;
    // -50000 scaled by 10000 is -5; the text keeps two decimals even though the fraction is zero.
    r->SetCurrency(6, -50000);
    EXPECT_EQ(r->GetAsText(6), "-5,00");
}

TEST_F(AllTypes, TypeAndRangeErrors)
{
    TMemRecord *r = ds->Append();
    // Field 1 is Int64, so the Integer setter is refused; integer types are not widened or
    // narrowed for each other.
    EXPECT_EQ(messageOf([&] { r->SetInteger(1, 1); }), "Invalid field/index type.");
    EXPECT_EQ(messageOf([&] { r->GetDouble(0); }), "Invalid field/index type.");
    // There are eleven fields, so only indices 0 to 10 are valid; both 11 and -1 give the same
    // range error.
    EXPECT_EQ(messageOf([&] { r->SetInteger(11, 1); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { r->SetInteger(-1, 1); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { r->IsNull(99); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { r->GetInteger("nope"); }), "Field not found.");
    EXPECT_EQ(messageOf([&] { ds->FieldByName("nope"); }), "Field not found.");
    EXPECT_TRUE(r->IsNull(0)) << "a failed setter leaves the record as it was";
}

TEST_F(AllTypes, SetNullBothWays)
{
    TMemRecord *r = ds->Append();
    r->SetAnsiString(2, "text");
    r->SetNull(2, true);
    EXPECT_TRUE(r->IsNull(2));
    // A null string reads as empty, the same as a string that was set to "".
    EXPECT_EQ(r->GetAnsiString(2), "");
    r->SetNull(2, false);
    EXPECT_FALSE(r->IsNull(2));
    // Clearing the null flag again does not bring back "text"; the value is gone.
    EXPECT_EQ(r->GetAnsiString(2), "");
    r->SetDouble(5, 3.25);
    r->SetNull(5, true);
    r->SetNull(5, false);
    EXPECT_EQ(r->GetDouble(5), 0.0) << "the value is zeroed when made null";
}

TEST(DataSetFields, DefinitionErrorsInOrder)
{
    auto ds = NewMemDataSet();
    // Passing mffCalculated to plain AddField is refused even on an empty dataset; calculated
    // fields come only from AddCalculatedField.
    EXPECT_EQ(messageOf([&] { ds->AddField(mftInteger, "A", mffCalculated); }), "Invalid field flags.");
    ds->AddField(mftInteger, "A");
    EXPECT_EQ(messageOf([&] { ds->AddField(mftInteger, "A"); }), "Fieldname already in use.");
    EXPECT_EQ(messageOf([&] { ds->AddField(mftNone, "N"); }), "Invalid field/index type.");
    // From the first record on, the structure is frozen: no new plain fields, no indexes and no
    // new record class.
    ds->Append();
    // Flags are checked before records, records before the name.
    EXPECT_EQ(messageOf([&] { ds->AddField(mftInteger, "A", mffCalculated); }), "Invalid field flags.");
    EXPECT_EQ(messageOf([&] { ds->AddField(mftInteger, "A"); }), "Cannot add fields when dataset contains records.");
    // AddIndex and SetRecordClass are refused with the same message as adding a field.
    EXPECT_EQ(messageOf([&] { ds->AddIndex(0, mikHash); }), "Cannot add fields when dataset contains records.");
    EXPECT_EQ(messageOf([&] { ds->SetRecordClass(MemRecordClass<TMemRecord>()); }),
              "Cannot add fields when dataset contains records.");
}

TEST(DataSetFields, NamesAreCaseSensitiveAndEmptyNamesUnfindable)
{
    // Names are compared case-sensitively, so "Amount" and "amount" can both exist; two fields
    // with empty names are also accepted.
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "Amount");
    ds->AddField(mftInteger, "");
    ds->AddField(mftInteger, "amount");
    ds->AddField(mftInteger, "");
    EXPECT_EQ(ds->FieldIndex("Amount"), 0);
    EXPECT_EQ(ds->FieldIndex("amount"), 2);
    EXPECT_EQ(ds->FieldIndex("AMOUNT"), -1);
    // FieldIndex returns -1 for a name that is not found, while FieldByName throws. An empty name
    // is never found, even when fields with that name exist.
    EXPECT_EQ(ds->FieldIndex(""), -1);
    EXPECT_EQ(messageOf([&] { ds->FieldByName(""); }), "Field not found.");
    EXPECT_EQ(ds->FieldName(1), "");
}

TEST(DataSetFields, NullBitsAndRecordSize)
{
    auto ds = NewMemDataSet();
    // base is the record size with no fields, so the checks below measure only what the fields
    // add.
    const std::size_t base = ds->Impl()->RecordSize();
    for (int i = 0; i < 9; ++i)
        ds->AddField(mftByte, "B" + std::to_string(i));
    // Nine 1-byte values and two null-flag bytes (the ninth field starts a new one).
    EXPECT_EQ(ds->Impl()->RecordSize(), base + 9 + 2);
    const auto &f0 = ds->Impl()->FieldDescriptor(0);
    const auto &f7 = ds->Impl()->FieldDescriptor(7);
    const auto &f8 = ds->Impl()->FieldDescriptor(8);
    // Null flags are packed eight to a byte: field 0 gets mask 1 and field 7 gets 1<<7 = 128 in
    // the same byte, and field 8 starts a new byte with mask 1.
    EXPECT_EQ(f0.NullMask, 1);
    EXPECT_EQ(f7.NullMask, 128);
    EXPECT_EQ(f7.NullOffset, f0.NullOffset);
    EXPECT_EQ(f8.NullMask, 1);
    EXPECT_NE(f8.NullOffset, f0.NullOffset);
    ds->AddIndex(0, mikHash);
    ds->AddIndex(1, mikTree);
    // Index node storage follows the values and null bytes, so the first index starts at base + 9
    // + 2 = base + 11.
    EXPECT_EQ(ds->Impl()->IndexDescriptor(0).NodeOffset, static_cast<std::int32_t>(base + 11));
    EXPECT_GT(ds->Impl()->IndexDescriptor(1).NodeOffset, ds->Impl()->IndexDescriptor(0).NodeOffset);
}

TEST(DataSetFields, IsCompleteFollowsRequiredFieldsOnly)
{
    auto ds = NewMemDataSet();
    // i % 3 == 1 makes fields 1, 4 and 7 optional; fields 0, 2, 3, 5, 6, 8 and 9 are required.
    for (int i = 0; i < 10; ++i)
        ds->AddField(mftInteger, "F" + std::to_string(i), (i % 3 == 1) ? mffOptional : 0);
    TMemRecord *r = ds->Append();
    EXPECT_FALSE(r->IsComplete());
    for (int i = 0; i < 10; ++i)
        if (i % 3 != 1) {
            EXPECT_FALSE(r->IsComplete()) << i;
            r->SetInteger(i, i);
        }
    EXPECT_TRUE(r->IsComplete());
    r->SetNull(9, true); // the last required field lives in the second null byte
    EXPECT_FALSE(r->IsComplete());
    r->SetInteger(9, 0);
    // Making optional field 1 null again, or setting optional field 4, does not change
    // completeness.
    r->SetNull(1, true);
    r->SetInteger(4, 4);
    EXPECT_TRUE(r->IsComplete());
}

TEST(DataSetFields, CalculatedField)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "Qty");
    ds->AddField(mftCurrency, "Price");
    int calls = 0;
    const int total =
        ds->AddCalculatedField(mftCurrency, "Total", [&](const TMemRecord &r, int field, TMemValue &v, bool &isNull) {
            ++calls;
            EXPECT_EQ(field, 2);
            isNull = r.IsNull(0) || r.IsNull(1);
            // The quantity is widened to 64 bits before the multiply. 3 × 25000 gives 75000 in the
            // currency's scaled units.
            v.AsInt64 = static_cast<std::int64_t>(r.GetInteger(0)) * r.GetCurrency(1);
        });
    const int label =
        ds->AddCalculatedField(mftAnsiString, "Label", [](const TMemRecord &r, int, TMemValue &v, bool &) {
            EXPECT_TRUE(v.AsAnsiString.empty()) << "string out-values start empty";
            v.AsAnsiString = "x" + std::to_string(r.GetInteger(0));
        });
    // A calculated field is always optional as well as calculated, so it never keeps IsComplete
    // from being true.
    EXPECT_EQ(ds->FieldFlags(total), mffOptional | mffCalculated);
    TMemRecord *r = ds->Append();
    // With Qty and Price both null, the callback sets isNull, so the total reads as null.
    EXPECT_TRUE(r->IsNull(total));
    r->SetInteger(0, 3);
    r->SetCurrency(1, 25000);
    // The total follows the inputs set after Append, with no explicit recalculation step.
    EXPECT_FALSE(r->IsNull(total));
    EXPECT_EQ(r->GetCurrency(total), 75000);
    EXPECT_EQ(r->GetAnsiString(label), "x3");
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(r->IsComplete());
    // Calculated fields are read-only; SetNull is refused as well as the value setters.
    EXPECT_EQ(messageOf([&] { r->SetCurrency(total, 1); }), "Cannot set value of a calculated field.");
    EXPECT_EQ(messageOf([&] { r->SetNull(total, true); }), "Cannot set value of a calculated field.");
    // A calculated field needs a callback; nullptr is refused.
    EXPECT_EQ(messageOf([&] { ds->AddCalculatedField(mftInteger, "Nothing", nullptr); }),
              "No event specified for field.");
    // The records check applies to AddIndex even when the field is calculated.
    EXPECT_EQ(messageOf([&] { ds->AddIndex(total, mikTree); }), "Cannot add fields when dataset contains records.");
    // Calculated fields may be added while records exist.
    EXPECT_NO_THROW(ds->AddCalculatedField(mftInteger, "Late",
                                           [](const TMemRecord &, int, TMemValue &v, bool &) { v.AsInteger = 9; }));
    // A calculated field added after records exist is seen at once by those records.
    EXPECT_EQ(r->GetInteger("Late"), 9);
}

TEST(DataSetFields, LookupField)
{
    auto currencies = NewMemDataSet();
    currencies->AddField(mftInteger, "ID");
    currencies->AddField(mftAnsiString, "Code");
    // The hash index on ID gives the lookup a way to find source records by key.
    currencies->AddIndex(0, mikHash);
    for (auto [id, code] : {std::pair{1, "EUR"}, std::pair{2, "USD"}}) {
        TMemRecord *c = currencies->Append();
        c->SetInteger(0, id);
        c->SetAnsiString(1, code);
    }
    // ID 3 exists but its Code stays null, so a lookup on 3 finds a record and still yields null.
    currencies->Append()->SetInteger(0, 3); // code left null

    auto values = NewMemDataSet();
    values->AddField(mftInteger, "CurrencyID", mffOptional);
    const int code = values->AddLookupField("Code", currencies, 1, 0, 0);
    // The lookup field takes the type of the source field it reads, here AnsiString.
    EXPECT_EQ(values->FieldType(code), mftAnsiString);
    const struct {
        int id; // -1: leave the key null
        bool isNull;
        const char *text;
    } cases[] = {{1, false, "EUR"}, {2, false, "USD"}, {3, true, ""}, {99, true, ""}, {-1, true, ""}};
    // A key found with a value gives that value. A key found with a null value, a missing key (99)
    // and a null key all give null and read as "".
    for (const auto &c : cases) {
        TMemRecord *r = values->Append();
        if (c.id >= 0)
            r->SetInteger(0, c.id);
        EXPECT_EQ(r->IsNull(code), c.isNull) << c.id;
        EXPECT_EQ(r->GetAnsiString(code), c.text) << c.id;
    }
    // A null source is refused before any index is checked.
    EXPECT_EQ(messageOf([&] { values->AddLookupField("X", nullptr, 0, 0, 0); }), "Source is not assigned.");
    // Each of the three index arguments is range-checked, and any one of them out of range gives
    // the same message.
    EXPECT_EQ(messageOf([&] { values->AddLookupField("X", currencies, 5, 0, 0); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { values->AddLookupField("X", currencies, 1, 1, 0); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { values->AddLookupField("X", currencies, 1, 0, 7); }), "Field/index index out of range.");

    // Key types without a find are an internal error.
    auto byDouble = NewMemDataSet();
    byDouble->AddField(mftDouble, "K");
    // Adding a lookup on a Double key succeeds; the failure shows only when the value is read.
    const int lk = byDouble->AddLookupField("L", currencies, 1, 0, 0);
    TMemRecord *d = byDouble->Append();
    d->SetDouble(0, 1.0);
    EXPECT_EQ(messageOf([&] { d->GetAnsiString(lk); }), "internal: Internal error in UnitDataSet: NOT IMPLEMENTED YET");
}

TEST(DataSetStructure, CloneAndSameStructure)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftAnsiString, "Name", mffOptional);
    ds->AddIndex(0, mikHash);
    ds->AddIndex("Name", mikTree);
    ds->SetFieldTag(1, 77);
    ds->SetName("Denominations");
    ds->SetStamp(45000.5);
    ds->SetTag(3);
    // The clone copies fields, indexes, field tags, name, stamp and tag, but no records.
    auto clone = ds->CloneStructure();
    // SameStructure gives the same answer in both directions for identical structures.
    EXPECT_TRUE(ds->SameStructure(clone));
    EXPECT_TRUE(clone->SameStructure(ds));
    EXPECT_EQ(clone->Name(), "Denominations");
    EXPECT_EQ(clone->Stamp(), 45000.5);
    EXPECT_EQ(clone->Tag(), 3);
    EXPECT_EQ(clone->FieldByName("Name"), 1);
    EXPECT_EQ(clone->RecordCount(), 0);
    TMemRecord *r = clone->Append();
    r->SetInteger(0, 5);
    // The clone has its own index, so a record appended to it is found only through the clone.
    EXPECT_EQ(clone->FindInteger(0, 5), r);
    EXPECT_EQ(ds->FindInteger(0, 5), nullptr);
    // A field added later to the clone does not appear in the original.
    clone->AddCalculatedField(mftInteger, "Extra", [](const TMemRecord &, int, TMemValue &, bool &) {});
    EXPECT_EQ(ds->FieldIndex("Extra"), -1);
    // One extra calculated field is enough to make the structures differ.
    EXPECT_FALSE(ds->SameStructure(clone));

    auto other = ds->CloneStructure();
    // A different field tag alone also makes SameStructure false.
    other->SetFieldTag(1, 78);
    EXPECT_FALSE(ds->SameStructure(other));
    EXPECT_FALSE(ds->SameStructure(nullptr));
    ds->Append();
    // Cloning counts as adding fields, so a dataset with records cannot be cloned.
    EXPECT_EQ(messageOf([&] { ds->CloneStructure(); }), "Cannot add fields when dataset contains records.");
}

TEST(DataSetRecords, AppendInsertDeleteAndClear)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "N");
    // Walks the list forwards and backwards, checking that Next and Prior links match and that
    // RecordCount agrees with the walk.
    auto order = [&] {
        std::vector<int> v;
        for (TMemRecord *r = ds->First(); r; r = r->Next())
            v.push_back(r->GetInteger(0));
        std::vector<int> back;
        for (TMemRecord *r = ds->Last(); r; r = r->Prior())
            back.insert(back.begin(), r->GetInteger(0));
        EXPECT_EQ(v, back) << "prior links mirror next links";
        EXPECT_EQ(static_cast<int>(v.size()), ds->RecordCount());
        return v;
    };
    TMemRecord *two = ds->Append();
    two->SetInteger(0, 2);
    // Insert(x) places the new record before x: before 2, so 1 comes first.
    ds->Insert(two)->SetInteger(0, 1);
    // Insert(nullptr) adds at the end, giving 4.
    ds->Insert(nullptr)->SetInteger(0, 4);
    // Inserting before the last record (4) places 3 between 2 and 4, giving 1, 2, 3, 4.
    ds->Insert(ds->Last())->SetInteger(0, 3);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4}));
    // Owner returns the implementation object, and OwnerIntf returns the interface the test holds.
    EXPECT_EQ(two->Owner(), ds->Impl());
    EXPECT_EQ(two->OwnerIntf(), ds);
    // A plain delete on a record also unlinks it from the dataset, so the list and the count stay
    // consistent.
    delete two;
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 4}));
    ds->First()->Delete();
    ds->Last()->Delete();
    EXPECT_EQ(order(), (std::vector<int>{3}));
    // Clear leaves an empty list, in which both First and Last are nullptr.
    ds->Clear();
    EXPECT_EQ(order(), std::vector<int>{});
    EXPECT_EQ(ds->First(), nullptr);
    EXPECT_EQ(ds->Last(), nullptr);
}

// A record class with members of its own, kept in the same block as the values.
struct TLocaleLikeRecord : TMemRecord {
    using TMemRecord::TMemRecord;
    // This member lives in the same memory block as the field values; the record size has to leave
    // room for it.
    std::string Cached = "cached";
    static inline int Destroyed = 0;
    // Counts destructor runs, so the test can check that Clear destroys each record through its
    // subclass destructor.
    ~TLocaleLikeRecord() override { ++Destroyed; }
    // Adds a condition of the subclass's own to the base completeness check.
    bool IsComplete() const override { return TMemRecord::IsComplete() && !Cached.empty(); }
};

TEST(DataSetRecords, RecordSubclass)
{
    auto ds = NewMemDataSet();
    // The record class must be set before any records exist; here it is set even before the fields
    // are added.
    ds->SetRecordClass(MemRecordClass<TLocaleLikeRecord>());
    // The record size grows so that each block can hold the whole subclass object.
    EXPECT_GE(ds->Impl()->RecordSize(), sizeof(TLocaleLikeRecord));
    ds->AddField(mftAnsiString, "Code");
    ds->AddIndex(0, mikHash);
    TLocaleLikeRecord::Destroyed = 0;
    for (int i = 0; i < 100; ++i) {
        // The dynamic_cast checks that Append builds records of the chosen subclass.
        auto *r = dynamic_cast<TLocaleLikeRecord *>(ds->Append());
        ASSERT_NE(r, nullptr);
        r->SetAnsiString(0, "nl_NL" + std::to_string(i));
        r->Cached = "value " + std::to_string(i);
    }
    auto *found = dynamic_cast<TLocaleLikeRecord *>(ds->FindAnsiString(0, "nl_NL42"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Cached, "value 42");
    EXPECT_TRUE(found->IsComplete());
    found->Cached.clear();
    EXPECT_FALSE(found->IsComplete());
    // Deleting one found record runs the subclass destructor once.
    delete found;
    EXPECT_EQ(TLocaleLikeRecord::Destroyed, 1);
    ds->Clear();
    // Clear destroys the 99 remaining records: 1 + 99 = 100.
    EXPECT_EQ(TLocaleLikeRecord::Destroyed, 100);
    ds->Impl()->VerifyIndexes();
}

// A record whose destructor tries to clear its dataset while the dataset is clearing.
struct TClearingRecord : TMemRecord {
    using TMemRecord::TMemRecord;
    // Holds the message of the refused nested Clear so the test can read it afterwards.
    static inline std::string Seen;
    // Destructors are noexcept by default, so the exception from the nested Clear has to be caught
    // here; if it escaped, the program would terminate.
    ~TClearingRecord() override
    {
        try {
            Owner()->Clear();
        } catch (const EDatasetException &e) {
            Seen = e.what();
        }
    }
};

TEST(DataSetRecords, NestedClearIsRefused)
{
    auto ds = NewMemDataSet();
    ds->SetRecordClass(MemRecordClass<TClearingRecord>());
    ds->Append();
    ds->Append();
    ds->Clear();
    // The nested Clear fails with a dataset exception whose message is "Error.".
    EXPECT_EQ(TClearingRecord::Seen, "Error.");
    // The refused nested call does not stop the outer Clear, which still empties the dataset.
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_EQ(ds->First(), nullptr);
}

// ---------------------------------------------------------------- sorting

struct SortFixture : ::testing::Test {
    IMemDataSetPtr ds = NewMemDataSet();
    void SetUp() override
    {
        // Key is optional so that it can be null. Seq is required and records the order of
        // appending, which is how stability is checked. Text is used by the lexicographic test.
        ds->AddField(mftInteger, "Key", mffOptional);
        ds->AddField(mftInteger, "Seq");
        ds->AddField(mftAnsiString, "Text", mffOptional);
    }
    // Appends one record per key and numbers Seq from 0 within each call; a key of -999 leaves Key
    // null.
    void fill(const std::vector<int> &keys)
    {
        int seq = 0;
        for (int k : keys) {
            TMemRecord *r = ds->Append();
            if (k != -999)
                r->SetInteger(0, k);
            r->SetInteger(1, seq++);
        }
    }
    // Returns (Key, Seq) pairs in list order, where a null key reads as 0. It also checks that the
    // backward walk matches the forward one.
    std::vector<std::pair<int, int>> rows() const
    {
        std::vector<std::pair<int, int>> v;
        for (TMemRecord *r = ds->First(); r; r = r->Next())
            v.emplace_back(r->GetInteger(0), r->GetInteger(1));
        std::vector<std::pair<int, int>> back;
        for (TMemRecord *r = ds->Last(); r; r = r->Prior())
            back.insert(back.begin(), {r->GetInteger(0), r->GetInteger(1)});
        EXPECT_EQ(v, back);
        return v;
    }
};

TEST_F(SortFixture, StableAgainstStdStableSort)
{
    // A fixed seed makes the random keys the same on every run.
    std::srand(7);
    for (int n : {0, 1, 2, 3, 5, 31, 32, 33, 100, 1000, 5000}) {
        ds->Clear();
        std::vector<int> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(std::rand() % 10 - 5);
        fill(keys);
        auto expected = rows();
        // Compares by key only, so equal keys keep their Seq order; the dataset sort has to match
        // this exactly.
        std::stable_sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
        ds->SortByField(0);
        EXPECT_EQ(rows(), expected) << n;
    }
}

TEST_F(SortFixture, PresortedReversedAndEqual)
{
    // Covers sorted, reversed, all-equal and alternating inputs.
    const std::vector<std::vector<int>> inputs = {
        {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {2, 2, 2, 2}, {2, 1, 2, 1, 2, 1}};
    for (const auto &keys : inputs) {
        ds->Clear();
        fill(keys);
        auto expected = rows();
        std::stable_sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
        ds->SortByFieldName("Key");
        EXPECT_EQ(rows(), expected);
    }
}

TEST_F(SortFixture, NullCountsAsZeroAndOneRecordStays)
{
    // A single null record: sorting it must keep the very same record object first.
    fill({-999});
    TMemRecord *only = ds->First();
    ds->SortByField(0);
    EXPECT_EQ(ds->First(), only);
    // The second fill numbers Seq from 0 again, so the list holds null(0), 1(0), -1(1), null(2).
    fill({1, -1, -999});
    ds->SortByField(0);
    // null counts as 0 and keeps its place among the zeros: -1, null (seq 0), null (seq 2), 1
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{{-1, 1}, {0, 0}, {0, 2}, {1, 0}}));
}

TEST_F(SortFixture, SortWithPredicateAndErrors)
{
    fill({3, 1, 2});
    // With >= as the predicate, larger keys come first: 3(0), 2(2), 1(1).
    ds->Sort([](const TMemRecord *a, const TMemRecord *b) { return a->GetInteger(0) >= b->GetInteger(0); });
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{{3, 0}, {2, 2}, {1, 1}}));
    // A null predicate fails an assertion, which messageOf reports as an internal error.
    EXPECT_EQ(messageOf([&] { ds->Sort(nullptr); }), "internal: Internal error in UnitDataSet: Assertion failure");
    EXPECT_EQ(messageOf([&] { ds->SortByField(9); }), "Field/index index out of range.");
    // An empty list of sort fields is refused.
    EXPECT_EQ(messageOf([&] { ds->SortByFields({}); }), "No field specified.");
    // Only field indices and field names are accepted as elements; a double is refused.
    EXPECT_EQ(messageOf([&] { ds->SortByFields({2.5}); }), "Unsupported eaaray element type.");
    // An unknown name in SortByFields gives the range error, not "Field not found.".
    EXPECT_EQ(messageOf([&] { ds->SortByFields({std::string("Missing")}); }), "Field/index index out of range.");
}

TEST_F(SortFixture, SortByFieldsIsLexicographic)
{
    // Keys 1 and 2, each with lower-case and upper-case texts, so both sort keys affect the
    // result.
    const std::vector<std::pair<const char *, int>> data = {{"b", 2}, {"a", 2}, {"b", 1}, {"a", 1}, {"B", 1}};
    for (auto [text, key] : data) {
        TMemRecord *r = ds->Append();
        r->SetInteger(0, key);
        r->SetAnsiString(2, text);
        r->SetInteger(1, 0);
    }
    // SortByFields orders texts in language order, while SortByField on the same column uses
    // ordinal order.
    ds->SortByFields({std::string("Key"), 2});
    std::vector<std::string> got;
    for (TMemRecord *r = ds->First(); r; r = r->Next())
        got.push_back(std::to_string(r->GetInteger(0)) + r->GetAnsiString(2));
    // Language order: lower case before upper case of the same letter.
    EXPECT_EQ(got, (std::vector<std::string>{"1a", "1b", "1B", "2a", "2b"}));
    ds->SortByField(2); // ordinal: "B" < "a" < "b"
    EXPECT_EQ(ds->First()->GetAnsiString(2), "B");
}

TEST(DataSetCompare, CompareRecordsRules)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "S", mffOptional);
    ds->AddField(mftDouble, "D", mffOptional);
    ds->AddField(mftWord, "W", mffOptional);
    // The clone is taken before any records exist, so it has the same structure but is a separate
    // dataset.
    auto other = ds->CloneStructure();
    TMemRecord *a = ds->Append();
    TMemRecord *b = ds->Append();
    EXPECT_EQ(CompareRecords(a, b, 0), -1) << "both null";
    // A null record on the left compares as -1, and a null value sorts before a set value.
    EXPECT_EQ(CompareRecords(nullptr, b, 0), -1);
    b->SetAnsiString(0, "x");
    EXPECT_EQ(CompareRecords(a, b, 0), -1);
    EXPECT_EQ(CompareRecords(b, a, 0), 1);
    EXPECT_EQ(CompareRecords(b, nullptr, 0), 1);
    const struct {
        const char *x, *y;
        int expected;
    } texts[] = {{"a", "b", -1},       {"b", "a", 1},  {"a", "a", 0},
                 {"a", "A", -1},       {"A", "b", -1}, {"\xC3\xA9t\xC3\xA9", "ez", -1},
                 {"Zaal", "appel", 1}, {"", "a", -1}};
    // Text comparison follows language order rather than byte order: "A" comes before "b", "Zaal"
    // comes after "appel", and the empty string comes first.
    for (const auto &t : texts) {
        a->SetAnsiString(0, t.x);
        b->SetAnsiString(0, t.y);
        EXPECT_EQ(CompareRecords(a, b, 0), t.expected) << t.x << " vs " << t.y;
    }
    a->SetDouble(1, -1.5);
    b->SetDouble(1, 2.0);
    EXPECT_EQ(CompareRecords(a, b, 1), -1);
    // 65535 must compare greater than 1, so the Word value is not read as signed.
    a->SetWord(2, 65535);
    b->SetWord(2, 1);
    EXPECT_EQ(CompareRecords(a, b, 2), 1) << "Word compares unsigned";

    TMemRecord *c = other->Append();
    c->SetAnsiString(0, "x");
    // Records from two different datasets cannot be compared, even when the structures are the
    // same.
    EXPECT_EQ(messageOf([&] { CompareRecords(a, c, 0); }), "Error.");
}

} // namespace
