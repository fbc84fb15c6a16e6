// Hash and AVL indexes of TMemDataSet: definition rules, finds, growth, rollback of failed
// setters, and long randomized runs checked against a simple reference model.
#include "base/Assert.h"
#include "dataset/MemDataSet.h"

#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Dataset errors as their message; internal faults marked as such.
std::string messageOf(const std::function<void()> &f)
{
    // EInternalError is caught apart from dataset errors and gets the prefix "internal: ". This
    // lets tests tell assertion and not-implemented faults apart from ordinary rule violations.
    // The randomized test shows that a call which throws nothing yields "(no exception)".
    try {
        return ThrowMessage<EDatasetException>(f);
    } catch (const EInternalError &e) {
        return std::string("internal: ") + e.what();
    }
}

// Copies the records in the order that index `index` visits them through Records(index), so a walk
// can be compared as a vector or searched.
std::vector<TMemRecord *> inIndexOrder(const IMemDataSetPtr &ds, int index)
{
    std::vector<TMemRecord *> v;
    for (TMemRecord *r : ds->Records(index))
        v.push_back(r);
    return v;
}

// The checks are met in this order: the field number is in range, the kind is not mikNone, the
// kind suits the field type (Boolean cannot be hashed), and the field is not calculated. An
// unknown field name gives the same out-of-range message as a bad number.
TEST(IndexDefinition, RulesInOrder)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "I");
    ds->AddField(mftBoolean, "B");
    ds->AddCalculatedField(mftInteger, "C", [](const TMemRecord &, int, TMemValue &, bool &) {});
    EXPECT_EQ(messageOf([&] { ds->AddIndex(5, mikHash); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { ds->AddIndex(0, mikNone); }), "Invalid field/index type.");
    EXPECT_EQ(messageOf([&] { ds->AddIndex(1, mikHash); }), "Invalid index type for given field type.");
    EXPECT_EQ(messageOf([&] { ds->AddIndex(2, mikTree); }), "Indexes on calculated fields are not supported");
    EXPECT_EQ(messageOf([&] { ds->AddIndex("Missing", mikTree); }), "Field/index index out of range.");
    EXPECT_EQ(ds->AddIndex("I", mikTree), 0);
    // After the tree on field 0 exists, a second index on that field is refused, and IndexCount
    // stays 1.
    EXPECT_EQ(messageOf([&] { ds->AddIndex(0, mikHash); }), "Cannot add fields when dataset contains records.");
    EXPECT_EQ(ds->IndexCount(), 1);
    EXPECT_EQ(ds->IndexKind(0), mikTree);
    EXPECT_EQ(ds->IndexKeyType(0), mftInteger);
    EXPECT_EQ(ds->IndexField(0), 0);
    EXPECT_EQ(ds->IndexName(0), "");
    // IndexOfField maps a field to its index and gives -1 when the field has none.
    EXPECT_EQ(ds->IndexOfField(0), 0);
    EXPECT_EQ(ds->IndexOfField(1), -1);
    EXPECT_EQ(ds->IndexOfFieldName("I"), 0);
    EXPECT_EQ(ds->PrimaryIndex(), -1) << "a tree with equal keys is no primary index";
    EXPECT_EQ(messageOf([&] { ds->IndexKind(1); }), "Field/index index out of range.");
}

// Index 0 is a tree that allows equal keys, so it is skipped. Index 1, the unique tree, is primary
// even though the hash on index 2 is also unique.
TEST(IndexDefinition, PrimaryIndexIsFirstUniqueOne)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "A");
    ds->AddField(mftInteger, "B");
    ds->AddField(mftInteger, "C");
    ds->AddIndex(0, mikTree);
    ds->AddIndex(1, mikUniqueTree);
    ds->AddIndex(2, mikHash);
    EXPECT_EQ(ds->PrimaryIndex(), 1);
}

// Every type in every index kind: set, find, miss, wrong-type find.
TEST(IndexFinds, EveryTypeInEveryKind)
{
    // Each kind gets the same ten optional fields in the order of `types`, with one index per
    // field. AddIndex returns f each time, so field numbers and index numbers coincide for the
    // Find calls below.
    for (TMemIndexKind kind : {mikHash, mikUniqueTree, mikTree}) {
        auto ds = NewMemDataSet();
        const TMemFieldType types[] = {mftInteger, mftInt64,    mftAnsiString, mftUnicodeString, mftSingle,
                                       mftDouble,  mftCurrency, mftGUID,       mftWord,          mftByte};
        for (TMemFieldType t : types) {
            int f = ds->AddField(t, MemTypeName(t), mffOptional);
            ASSERT_EQ(ds->AddIndex(f, kind), f);
        }
        // Over 50 records every field's values are distinct. Word i*1000 stays at or below 49000,
        // Byte i*5 at or below 245, and GUIDs differ in byte 15. Int64 keys lie above 32 bits, so
        // a narrowed key would collide.
        for (int i = 0; i < 50; ++i) {
            TMemRecord *r = ds->Append();
            TGUID g;
            g.bytes[0] = static_cast<std::uint8_t>(i * 37);
            g.bytes[3] = static_cast<std::uint8_t>(i * 7);
            g.bytes[15] = static_cast<std::uint8_t>(i);
            r->SetInteger(0, i * 3 - 70);
            r->SetInt64(1, (static_cast<std::int64_t>(i) << 40) - 5);
            r->SetAnsiString(2, "k" + std::to_string(i));
            r->SetUnicodeString(3, u"\u00FC" + std::u16string(static_cast<std::size_t>(i), u'x'));
            r->SetSingle(4, static_cast<float>(i) / 4);
            r->SetDouble(5, -static_cast<double>(i) / 3);
            r->SetCurrency(6, i * 10000LL);
            r->SetGUID(7, g);
            r->SetWord(8, static_cast<std::uint16_t>(i * 1000));
            r->SetByte(9, static_cast<std::uint8_t>(i * 5));
        }
        ds->Impl()->VerifyIndexes();
        for (TMemRecord *r = ds->First(); r; r = r->Next()) {
            EXPECT_EQ(ds->FindInteger(0, r->GetInteger(0)), r);
            EXPECT_EQ(ds->FindInt64(1, r->GetInt64(1)), r);
            EXPECT_EQ(ds->FindAnsiString(2, r->GetAnsiString(2)), r);
            EXPECT_EQ(ds->FindUnicodeString(3, r->GetUnicodeString(3)), r);
            EXPECT_EQ(ds->FindSingle(4, r->GetSingle(4)), r);
            EXPECT_EQ(ds->FindDouble(5, r->GetDouble(5)), r);
            EXPECT_EQ(ds->FindCurrency(6, r->GetCurrency(6)), r);
            EXPECT_EQ(ds->FindGUID(7, r->GetGUID(7)), r);
            EXPECT_EQ(ds->FindWord(8, r->GetWord(8)), r);
            EXPECT_EQ(ds->FindByte(9, r->GetByte(9)), r);
        }
        // Integer keys are i*3-70, and 71 is no multiple of 3, so 1 misses. Double keys -i/3 are
        // never positive, so 0.5 misses. "k" is a prefix of every key but equals none.
        EXPECT_EQ(ds->FindInteger(0, 1), nullptr);
        EXPECT_EQ(ds->FindAnsiString(2, "K1"), nullptr) << "case-sensitive";
        EXPECT_EQ(ds->FindAnsiString(2, "k"), nullptr);
        EXPECT_EQ(ds->FindDouble(5, 0.5), nullptr);
        // The Find type must match the index key type: Integer on AnsiString, Currency on Int64
        // and Int64 on Currency are all refused. Indexes 10 and -1 lie outside 0..9.
        EXPECT_EQ(messageOf([&] { ds->FindInteger(2, 1); }), "Invalid field/index type.");
        EXPECT_EQ(messageOf([&] { ds->FindCurrency(1, 1); }), "Invalid field/index type.");
        EXPECT_EQ(messageOf([&] { ds->FindInt64(6, 1); }), "Invalid field/index type.");
        EXPECT_EQ(messageOf([&] { ds->FindInteger(10, 1); }), "Field/index index out of range.");
        EXPECT_EQ(messageOf([&] { ds->FindInteger(-1, 1); }), "Field/index index out of range.");
        if (kind == mikHash)
            EXPECT_NE(ds->FindInteger(0, -70, 1), nullptr) << "hash indexes ignore the option";
        else
            EXPECT_EQ(messageOf([&] { ds->FindInteger(0, -70, 1); }),
                      "internal: Internal error in UnitDataSet: Not implemented yet.");
        // Tree indexes walk in key order.
        if (kind != mikHash) {
            // Field 5 holds -i/3, which falls as i grows, so key order is the reverse of append
            // order. All keys differ, so each step must be strictly less.
            auto order = inIndexOrder(ds, 5);
            ASSERT_EQ(order.size(), 50u);
            for (std::size_t i = 1; i < order.size(); ++i)
                EXPECT_LT(order[i - 1]->GetDouble(5), order[i]->GetDouble(5));
            EXPECT_EQ(ds->FirstInIndex(5), order.front());
            EXPECT_EQ(ds->LastInIndex(5), order.back());
        } else {
            // For a hash index, FirstInIndex and LastInIndex give the same records as First and
            // Last.
            EXPECT_EQ(ds->FirstInIndex(0), ds->First());
            EXPECT_EQ(ds->LastInIndex(0), ds->Last());
        }
    }
}

// FindInt64 on an Integer index works across the whole int32 range. A value one beyond INT_MIN or
// INT_MAX throws the out-of-range message instead of simply missing.
TEST(IndexFinds, FindInt64OnIntegerIndex)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "I");
    ds->AddIndex(0, mikUniqueTree);
    TMemRecord *lo = ds->Append();
    lo->SetInteger(0, INT_MIN);
    TMemRecord *hi = ds->Append();
    hi->SetInteger(0, INT_MAX);
    EXPECT_EQ(ds->FindInt64(0, INT_MIN), lo);
    EXPECT_EQ(ds->FindInt64(0, INT_MAX), hi);
    EXPECT_EQ(messageOf([&] { ds->FindInt64(0, static_cast<std::int64_t>(INT_MIN) - 1); }),
              "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { ds->FindInt64(0, static_cast<std::int64_t>(INT_MAX) + 1); }),
              "Field/index index out of range.");
}

TEST(IndexFinds, StringOrderIsSignedBytesPrefixFirst)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftAnsiString, "S");
    ds->AddIndex(0, mikUniqueTree);
    for (const char *s : {"b", "\xC3\xA9", "a", "ab", "", "A"})
        ds->Append()->SetAnsiString(0, s);
    std::vector<std::string> got;
    for (TMemRecord *r : ds->Records(0))
        got.push_back(r->GetAnsiString(0));
    // The empty string is a prefix of all; bytes >= 0x80 are negative, so they come next.
    EXPECT_EQ(got, (std::vector<std::string>{"", "\xC3\xA9", "A", "a", "ab", "b"}));
}

// i = 1, 4 and 7 get key 7 and keep their Seq i. Seq is set before K, so each record enters the
// tree with its key already given.
TEST(IndexTree, EqualKeysKeepInsertionOrder)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "K", mffOptional);
    ds->AddField(mftInteger, "Seq");
    ds->AddIndex(0, mikTree);
    std::vector<TMemRecord *> sevens;
    for (int i = 0; i < 9; ++i) {
        TMemRecord *r = ds->Append();
        r->SetInteger(1, i);
        r->SetInteger(0, i % 3 == 1 ? 7 : i);
        if (i % 3 == 1)
            sevens.push_back(r);
    }
    ASSERT_EQ(sevens.size(), 3u);
    EXPECT_EQ(ds->FindInteger(0, 7), sevens[0]);
    std::vector<TMemRecord *> inTree;
    for (TMemRecord *r : ds->Records(0))
        if (r->GetInteger(0) == 7)
            inTree.push_back(r);
    EXPECT_EQ(inTree, sevens);
    sevens[0]->SetInteger(0, 7); // re-setting moves it behind its equals
    EXPECT_EQ(ds->FindInteger(0, 7), sevens[1]);
    delete sevens[1];
    EXPECT_EQ(ds->FindInteger(0, 7), sevens[2]);
    ds->Impl()->VerifyIndexes();
}

// The hash on ID also refuses duplicates. Each failed setter must leave the old value and the old
// index entries in place.
TEST(IndexUnique, DuplicateRollsBackEverything)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID", mffOptional);
    ds->AddField(mftAnsiString, "Code", mffOptional);
    ds->AddIndex(0, mikHash);
    ds->AddIndex(1, mikUniqueTree);
    TMemRecord *a = ds->Append();
    a->SetInteger(0, 1);
    a->SetAnsiString(1, "EUR");
    TMemRecord *b = ds->Append();
    b->SetInteger(0, 2);
    b->SetAnsiString(1, "USD");
    TMemRecord *c = ds->Append(); // all null

    EXPECT_EQ(messageOf([&] { b->SetInteger(0, 1); }), "Duplicate value in unique index.");
    EXPECT_EQ(b->GetInteger(0), 2);
    EXPECT_EQ(ds->FindInteger(0, 2), b);
    EXPECT_EQ(ds->FindInteger(0, 1), a);

    EXPECT_EQ(messageOf([&] { b->SetAnsiString(1, "EUR"); }), "Duplicate value in unique index.");
    EXPECT_EQ(b->GetAnsiString(1), "USD");
    EXPECT_EQ(ds->FindAnsiString(1, "USD"), b);

    EXPECT_EQ(messageOf([&] { c->SetAnsiString(1, "USD"); }), "Duplicate value in unique index.");
    EXPECT_TRUE(c->IsNull(1)) << "a null field stays null";
    // Only a and b are in index 1, because c's Code is still null.
    EXPECT_EQ(ds->Impl()->IndexEntryCount(1), 2);
    ds->Impl()->VerifyIndexes();

    // SetNull(false) inserts the empty value; a second empty one is a duplicate.
    c->SetNull(1, false);
    EXPECT_EQ(ds->FindAnsiString(1, ""), c);
    TMemRecord *d = ds->Append();
    EXPECT_EQ(messageOf([&] { d->SetNull(1, false); }), "Duplicate value in unique index.");
    EXPECT_TRUE(d->IsNull(1));
    c->SetNull(1, true);
    EXPECT_EQ(ds->FindAnsiString(1, ""), nullptr) << "a null key is in no index";
    ds->Impl()->VerifyIndexes();
}

// The 256 byte values fill every possible key, so any further value is a duplicate. The original
// holder of 200 is still found afterwards.
TEST(IndexHash, ByteHashHoldsOneRecordPerValue)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftByte, "B");
    ds->AddIndex(0, mikHash);
    for (int v = 0; v < 256; ++v)
        ds->Append()->SetByte(0, static_cast<std::uint8_t>(v));
    TMemRecord *extra = ds->Append();
    EXPECT_EQ(messageOf([&] { extra->SetByte(0, 200); }), "Duplicate value in unique index.");
    EXPECT_EQ(ds->FindByte(0, 200)->GetByte(0), 200);
    ds->Impl()->VerifyIndexes();
}

// The table starts with 256 buckets. Only records with a key count toward growth, and the 257th
// keyed insert doubles it to 512. Deleting every record never takes it below 256.
TEST(IndexHash, GrowsBefore257thInsertAndNeverBelow256)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "I");
    ds->AddIndex(0, mikHash);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 256);
    for (int i = 0; i < 256; ++i)
        ds->Append()->SetInteger(0, i);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 256);
    TMemRecord *r = ds->Append();
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 256) << "a record without key is not counted";
    r->SetInteger(0, 256);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 512);
    while (ds->RecordCount() > 0) {
        ds->First()->Delete();
        EXPECT_GE(ds->Impl()->HashBucketCount(0), 256);
    }
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 512) << "a quarter of 512 is not above 256: no shrink";
}

// Doubling from 256 happens at the 257th, 513th, 1025th and 2049th key, so 2049 keys end at 4096
// buckets.
TEST(IndexHash, ShrinksToAQuarterWhenAboveMinimum)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "I");
    ds->AddIndex(0, mikHash);
    for (int i = 0; i < 2049; ++i)
        ds->Append()->SetInteger(0, i);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 4096);
    // Shrink threshold of 4096 buckets is 1024: below it the table becomes 1024 buckets.
    while (ds->RecordCount() >= 1024)
        ds->First()->Delete();
    // The loop stops at 1023 records, the first count below the 1024 threshold. By then the table
    // has been rebuilt at 1024 buckets, and every key must still be found.
    EXPECT_EQ(ds->RecordCount(), 1023);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 1024);
    ds->Impl()->VerifyIndexes();
    for (TMemRecord *r = ds->First(); r; r = r->Next())
        ASSERT_EQ(ds->FindInteger(0, r->GetInteger(0)), r);
}

// 1000 keys have grown the hash to 1024 buckets. Clear resets it to 256, empties both indexes, and
// leaves the dataset ready for new records.
TEST(IndexAll, ClearEmptiesEveryIndex)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "I");
    ds->AddField(mftAnsiString, "S");
    ds->AddIndex(0, mikHash);
    ds->AddIndex(1, mikTree);
    for (int i = 0; i < 1000; ++i) {
        TMemRecord *r = ds->Append();
        r->SetInteger(0, i);
        r->SetAnsiString(1, std::to_string(i % 10));
    }
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 1024);
    ds->Clear();
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_EQ(ds->FirstInIndex(1), nullptr);
    EXPECT_EQ(ds->LastInIndex(1), nullptr);
    EXPECT_EQ(ds->Impl()->HashBucketCount(0), 256);
    EXPECT_EQ(ds->Impl()->IndexEntryCount(0), 0);
    EXPECT_EQ(ds->Impl()->IndexEntryCount(1), 0);
    EXPECT_EQ(ds->FindInteger(0, 5), nullptr);
    TMemRecord *r = ds->Append();
    r->SetInteger(0, 5);
    EXPECT_EQ(ds->FindInteger(0, 5), r);
    ds->Impl()->VerifyIndexes();
}

// A composite definition accepts field numbers and names mixed together. It refuses an empty list,
// a non-integer non-string element such as 1.5, an unknown field, and a Boolean member. A hash
// kind trips an internal assertion.
TEST(IndexComposite, DefinitionAndFind)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "Till");
    ds->AddField(mftWord, "Slot");
    ds->AddField(mftAnsiString, "Name");
    ds->AddField(mftBoolean, "Flag");
    EXPECT_EQ(messageOf([&] { ds->AddCompositeIndex({}, mikUniqueTree); }), "No index field specified.");
    EXPECT_EQ(messageOf([&] { ds->AddCompositeIndex({0, 1.5}, mikUniqueTree); }), "Unsupported eaaray element type.");
    EXPECT_EQ(messageOf([&] { ds->AddCompositeIndex({0, 9}, mikUniqueTree); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] { ds->AddCompositeIndex({0, "Nope"}, mikUniqueTree); }), "Field/index index out of range.");
    EXPECT_EQ(messageOf([&] {
                  ds->AddCompositeIndex({0, 1}, mikHash);
              }),
              "internal: Internal error in UnitDataSet: Assertion failure");
    EXPECT_EQ(messageOf([&] {
                  ds->AddCompositeIndex({0, 3}, mikUniqueTree);
              }),
              "Invalid index type for given field type.");
    // A composite index has no single key type or field. Being the first unique index, it becomes
    // primary.
    const int ix = ds->AddCompositeIndex({std::string("Till"), 1}, mikUniqueTree);
    EXPECT_EQ(ds->IndexKeyType(ix), mftNone);
    EXPECT_EQ(ds->IndexField(ix), -1);
    EXPECT_EQ(ds->PrimaryIndex(), ix);
    // Twelve records, one for each pair of till 1..3 and slot 0..3, so every (Till, Slot) key is
    // unique.
    for (int till = 1; till <= 3; ++till)
        for (int slot = 0; slot < 4; ++slot) {
            TMemRecord *r = ds->Append();
            r->SetInteger(0, till);
            r->SetWord(1, static_cast<std::uint16_t>(slot));
            r->SetAnsiString(2, std::to_string(till) + "/" + std::to_string(slot));
        }
    ds->Impl()->VerifyIndexes();
    // FindComposite accepts int or int64 elements. 70000 does not fit a Word and misses without an
    // error. A wrong element count or a string element is refused.
    EXPECT_EQ(ds->FindComposite(ix, {2, 3})->GetAnsiString(2), "2/3");
    EXPECT_EQ(ds->FindComposite(ix, {std::int64_t{3}, std::int64_t{0}})->GetAnsiString(2), "3/0");
    EXPECT_EQ(ds->FindComposite(ix, {2, 70000}), nullptr) << "out of the Word range";
    EXPECT_EQ(ds->FindComposite(ix, {4, 0}), nullptr);
    EXPECT_EQ(messageOf([&] { ds->FindComposite(ix, {2}); }), "Invalid lookup fields in multifield index.");
    EXPECT_EQ(messageOf([&] { ds->FindComposite(ix, {2, std::string("x")}); }), "Unsupported eaaray element type.");
    // dup has only Till set, so it stays out of the index. Setting Slot 3 completes the key (2,3),
    // which is taken, so the setter is undone and Slot stays null.
    TMemRecord *dup = ds->Append();
    dup->SetInteger(0, 2);
    EXPECT_EQ(ds->Impl()->IndexEntryCount(ix), 12) << "in the index only with every member set";
    EXPECT_EQ(messageOf([&] { dup->SetWord(1, 3); }), "Duplicate value in unique index.");
    EXPECT_TRUE(dup->IsNull(1));
    ds->Impl()->VerifyIndexes();

    auto plain = NewMemDataSet();
    plain->AddField(mftInteger, "I");
    plain->AddIndex(0, mikHash);
    // FindComposite on a single-field index is refused as the wrong index type.
    EXPECT_EQ(messageOf([&] { plain->FindComposite(0, {1}); }), "Invalid field/index type.");
}

// ---------------------------------------------------------------- randomized model check

struct ModelRow {
    // The model's copy of one record's three indexed fields; nullopt stands for a null field.
    TMemRecord *record;
    std::optional<int> id;            // unique hash
    std::optional<int> code;          // unique tree
    std::optional<std::string> group; // tree with equal keys
};

// Parameterized by the seed of the random generator, so each seed replays the same run.
class RandomizedIndexes : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomizedIndexes, MatchReferenceModelAfterEveryStep)
{
    std::mt19937 rng(GetParam());
    auto ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID", mffOptional);
    ds->AddField(mftInteger, "Code", mffOptional);
    ds->AddField(mftAnsiString, "Group", mffOptional);
    ds->AddIndex(0, mikHash);
    ds->AddIndex(1, mikUniqueTree);
    ds->AddIndex(2, mikTree);
    std::vector<ModelRow> rows;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Other rows only: setting a record's own current value again is expected to succeed.
    auto takenId = [&](int v, TMemRecord *self) {
        return std::any_of(rows.begin(), rows.end(), [&](auto &m) { return m.record != self && m.id == v; });
    };
    auto takenCode = [&](int v, TMemRecord *self) {
        return std::any_of(rows.begin(), rows.end(), [&](auto &m) { return m.record != self && m.code == v; });
    };
    const int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        // With 10 choices: ops 0..2 append, 3..5 set a value, 6..7 change nullness, 8..9 delete.
        // An empty model always appends.
        const int op = rows.empty() ? 0 : pick(10);
        if (op <= 2) {
            rows.push_back({ds->Append(), {}, {}, {}});
        } else if (op <= 5) {
            ModelRow &m = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
            const int field = pick(3);
            // v lies in -200..199, so values on the unique fields collide often between rows.
            const int v = pick(400) - 200;
            if (field == 0) {
                const bool dup = takenId(v, m.record);
                EXPECT_EQ(messageOf([&] { m.record->SetInteger(0, v); }),
                          dup ? "Duplicate value in unique index." : "(no exception)");
                if (!dup)
                    m.id = v;
            } else if (field == 1) {
                const bool dup = takenCode(v, m.record);
                EXPECT_EQ(messageOf([&] { m.record->SetInteger(1, v); }),
                          dup ? "Duplicate value in unique index." : "(no exception)");
                if (!dup)
                    m.code = v;
            } else {
                // v%7 keeps the sign of v, so groups run from g-6 to g6, giving 13 keys.
                m.group = "g" + std::to_string(v % 7);
                m.record->SetAnsiString(2, *m.group);
            }
        } else if (op <= 7) {
            ModelRow &m = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
            const int field = pick(3);
            // Two times in three the field is set to null. Otherwise only a null field is made
            // non-null, and a field that already has a value is left as it is.
            const bool makeNull = pick(3) != 0;
            if (makeNull) {
                m.record->SetNull(field, true);
                if (field == 0)
                    m.id.reset();
                if (field == 1)
                    m.code.reset();
                if (field == 2)
                    m.group.reset();
            } else if (m.record->IsNull(field)) {
                // SetNull(field, false) stores 0 (or "" for Group), so it clashes on a unique
                // index when another row already holds 0.
                bool dup = (field == 0 && takenId(0, m.record)) || (field == 1 && takenCode(0, m.record));
                EXPECT_EQ(messageOf([&] { m.record->SetNull(field, false); }),
                          dup ? "Duplicate value in unique index." : "(no exception)");
                if (!dup) {
                    if (field == 0)
                        m.id = 0;
                    if (field == 1)
                        m.code = 0;
                    if (field == 2)
                        m.group = "";
                }
            }
        } else {
            const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(rows.size())));
            // Deleting the record removes it from the dataset; the model row is erased to match.
            delete rows[at].record;
            rows.erase(rows.begin() + static_cast<long>(at));
        }

        // Check the whole state after every step.
        ASSERT_NO_THROW(ds->Impl()->VerifyIndexes()) << "step " << step;
        ASSERT_EQ(ds->RecordCount(), static_cast<int>(rows.size()));
        std::multimap<std::string, TMemRecord *> groups;
        for (const ModelRow &m : rows) {
            ASSERT_EQ(m.record->IsNull(0), !m.id.has_value());
            ASSERT_EQ(m.record->IsNull(1), !m.code.has_value());
            ASSERT_EQ(m.record->IsNull(2), !m.group.has_value());
            if (m.id) {
                ASSERT_EQ(ds->FindInteger(0, *m.id), m.record);
            }
            if (m.code) {
                ASSERT_EQ(ds->FindInteger(1, *m.code), m.record);
            }
            if (m.group)
                groups.emplace(*m.group, m.record);
        }
        // The equal-key tree visits each group's records in the order they entered it; the model
        // tracks only membership, so compare as sets per key and check the key order.
        std::vector<TMemRecord *> walk = inIndexOrder(ds, 2);
        // Null groups are in no index, so the walk holds exactly the rows whose group is set.
        ASSERT_EQ(walk.size(), groups.size());
        for (std::size_t i = 1; i < walk.size(); ++i)
            ASSERT_LE(walk[i - 1]->GetAnsiString(2), walk[i]->GetAnsiString(2));
        // upper_bound jumps to the next key, so each distinct group is checked once.
        for (auto it = groups.begin(); it != groups.end(); it = groups.upper_bound(it->first)) {
            TMemRecord *first = ds->FindAnsiString(2, it->first);
            ASSERT_NE(first, nullptr);
            ASSERT_EQ(first->GetAnsiString(2), it->first);
            // It is the first of its key in tree order.
            auto pos = std::find(walk.begin(), walk.end(), first);
            ASSERT_TRUE(pos == walk.begin() || (*(pos - 1))->GetAnsiString(2) != it->first);
        }
    }
    // After any earlier non-fatal failure, the final Clear check is skipped.
    if (::testing::Test::HasFailure())
        return;
    ds->Clear();
    ds->Impl()->VerifyIndexes();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomizedIndexes, ::testing::Values(1u, 2u, 3u, 42u, 20261212u));

TEST(IndexTree, LargeInsertDeleteKeepsAvlShape)
{
    auto ds = NewMemDataSet();
    ds->AddField(mftInt64, "K");
    ds->AddIndex(0, mikUniqueTree);
    std::mt19937_64 rng(99);
    std::set<std::int64_t> model;
    std::vector<TMemRecord *> records;
    // Keys are drawn from 100000 values, and repeats are skipped, so the dataset and the set hold
    // the same distinct keys. Deleting a random half then stresses removal throughout the tree.
    for (int i = 0; i < 20000; ++i) {
        std::int64_t k = static_cast<std::int64_t>(rng() % 100000) - 50000;
        if (!model.insert(k).second)
            continue;
        TMemRecord *r = ds->Append();
        r->SetInt64(0, k);
        records.push_back(r);
    }
    ds->Impl()->VerifyIndexes();
    std::shuffle(records.begin(), records.end(), rng);
    for (std::size_t i = 0; i < records.size() / 2; ++i) {
        model.erase(records[i]->GetInt64(0));
        delete records[i];
    }
    ds->Impl()->VerifyIndexes();
    std::vector<std::int64_t> keys;
    for (TMemRecord *r : ds->Records(0))
        keys.push_back(r->GetInt64(0));
    // The walk of the unique tree must equal the sorted survivors in the set.
    EXPECT_EQ(keys, std::vector<std::int64_t>(model.begin(), model.end()));
}

} // namespace
