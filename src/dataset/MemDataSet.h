// The typed in-memory table every screen works on.
//
// A dataset has a schema of typed fields (stored, calculated, or looked up in another dataset), a
// doubly linked list of records and optional intrusive indexes (hash, unique AVL tree, AVL tree
// with equal keys). Each record is ONE allocation holding the record object itself (TMemRecord or
// a registered subclass), the field values, the null-flag bytes and one node per index, so
// appending a record and keeping its indexes up to date allocate nothing else (string values
// aside). Values inside the block are packed without padding and read with memcpy.
//
// Callers hold datasets through std::shared_ptr<IMemDataSet> (NewMemDataSet). Records belong to
// their dataset; `delete record` (or record->Delete()) removes it from the list and every index.
// A dataset and its records carry no lock: one thread at a time.
#pragma once

#include "dataset/DataSetError.h"
#include "noxsystem/NoxGUID.h" // TGUID, shared with the link system

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

// Field types; the numeric values are stored in the dataset stream files.
enum TMemAnyType : std::uint8_t {
    mftInteger = 0,
    mftInt64 = 1,
    mftAnsiString = 2,
    mftUnicodeString = 3,
    mftSingle = 4,
    mftDouble = 5,
    mftCurrency = 6,
    mftBoolean = 7,
    mftGUID = 8,
    mftWord = 9,
    mftByte = 10,
    mftNone = 11, // no value; the key type of a composite index
};
using TMemFieldType = TMemAnyType; // mftInteger .. mftByte

// Field flags (one byte).
enum : std::uint8_t {
    mffOptional = 1,   // need not be set for the record to be complete
    mffCalculated = 2, // no stored value; a getter event supplies it
    mffKey = 4,        // the "ID" column of a query; stored and reported only
};

enum TMemIndexKind : std::uint8_t {
    mikNone = 0,       // never valid
    mikHash = 1,       // unique, hash table
    mikUniqueTree = 2, // unique, AVL tree in key order
    mikTree = 3,       // AVL tree in key order, equal keys kept in insertion order
};

// Name of a type without its prefix: "Integer", "AnsiString", ...; "" for values out of range.
const char *MemTypeName(TMemAnyType type);
// The reverse; returns false when the name is unknown.
bool MemTypeFromName(std::string_view name, TMemAnyType &type);
// Bytes a value of the type takes inside a record.
int MemTypeSize(TMemAnyType type);

// All dataset failures carry one of the fixed messages, e.g. "Duplicate value in unique index.".
class EDatasetException : public EDataSetError {
public:
    using EDataSetError::EDataSetError;
};

class TMemDataSet;
class IMemDataSet;
class TMemRecord;
using IMemDataSetPtr = std::shared_ptr<IMemDataSet>;

// A value handed to and from a calculated field's getter. Only the member matching the field's
// type is used (Currency in AsInt64 as 1/10000 units, Boolean/Word/Byte in AsInt64 too).
struct TMemValue {
    std::int32_t AsInteger = 0;
    std::int64_t AsInt64 = 0;
    float AsSingle = 0;
    double AsDouble = 0;
    std::string AsAnsiString;
    std::u16string AsUnicodeString;
    TGUID AsGUID;
};
// Getter event of a calculated field: fills value (of the field's type) and isNull.
using TMemGetterEvent = std::function<void(const TMemRecord &record, int field, TMemValue &value, bool &isNull)>;

// Elements of a field-reference array (composite index, SortByFields) and of FindComposite's
// values. Integers name fields by number; texts (char, C string, string) name them by name;
// other alternatives are refused with "Unsupported eaaray element type.".
using TMemConst = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, char, const char *,
                               std::string, std::u16string>;
using TMemConstArray = std::vector<TMemConst>;

// Sort predicate: true when a may stay before b.
using TMemSortPredicate = std::function<bool(const TMemRecord *a, const TMemRecord *b)>;

// The class of the records a dataset creates. A subclass of TMemRecord with a constructor taking
// (TMemDataSet *owner) is registered with MemRecordClass<T>(); its own members then live at the
// start of the same single allocation, before the field values.
struct TMemRecordClass {
    std::size_t InstanceSize = 0;
    TMemRecord *(*Construct)(void *block, TMemDataSet *owner) = nullptr;
    const char *Name = "";
};

class TMemRecord {
public:
    explicit TMemRecord(TMemDataSet *owner) : FOwner(owner) {}
    // Removes the record from every index and from the list, releases its strings.
    virtual ~TMemRecord();
    TMemRecord(const TMemRecord &) = delete;
    TMemRecord &operator=(const TMemRecord &) = delete;
    // Records live in blocks the dataset allocates; `delete record` frees the whole block.
    static void operator delete(void *block);
    void Delete() { delete this; }

    // True when every required (non-optional) stored field is set.
    virtual bool IsComplete() const;

    TMemDataSet *Owner() const { return FOwner; }
    IMemDataSetPtr OwnerIntf() const;
    TMemRecord *Next() const { return FNext; }
    TMemRecord *Prior() const { return FPrior; }

    bool IsNull(int field) const;
    bool IsNull(std::string_view fieldName) const;
    // SetNull(f, true) clears a set field (value zeroed, record out of its indexes);
    // SetNull(f, false) marks a null field set with its zero/empty value.
    void SetNull(int field, bool makeNull);
    void SetNull(std::string_view fieldName, bool makeNull);

    std::int32_t GetInteger(int field) const;
    std::int64_t GetInt64(int field) const;
    std::string GetAnsiString(int field) const;
    std::u16string GetUnicodeString(int field) const;
    float GetSingle(int field) const;
    double GetDouble(int field) const;
    std::int64_t GetCurrency(int field) const; // 1/10000 units
    bool GetBoolean(int field) const;
    TGUID GetGUID(int field) const;
    std::uint16_t GetWord(int field) const;
    std::uint8_t GetByte(int field) const;

    std::int32_t GetInteger(std::string_view fieldName) const;
    std::int64_t GetInt64(std::string_view fieldName) const;
    std::string GetAnsiString(std::string_view fieldName) const;
    std::u16string GetUnicodeString(std::string_view fieldName) const;
    float GetSingle(std::string_view fieldName) const;
    double GetDouble(std::string_view fieldName) const;
    std::int64_t GetCurrency(std::string_view fieldName) const;
    bool GetBoolean(std::string_view fieldName) const;
    TGUID GetGUID(std::string_view fieldName) const;
    std::uint16_t GetWord(std::string_view fieldName) const;
    std::uint8_t GetByte(std::string_view fieldName) const;

    // Setters keep the indexes up to date; a duplicate in a unique index raises
    // "Duplicate value in unique index." and leaves record and indexes exactly as they were.
    void SetInteger(int field, std::int32_t value);
    void SetInt64(int field, std::int64_t value);
    void SetAnsiString(int field, std::string_view value);
    void SetUnicodeString(int field, std::u16string_view value);
    void SetSingle(int field, float value);
    void SetDouble(int field, double value);
    void SetCurrency(int field, std::int64_t value);
    void SetGUID(int field, const TGUID &value);
    void SetWord(int field, std::uint16_t value);
    void SetByte(int field, std::uint8_t value);

    void SetInteger(std::string_view fieldName, std::int32_t value);
    void SetInt64(std::string_view fieldName, std::int64_t value);
    void SetAnsiString(std::string_view fieldName, std::string_view value);
    void SetUnicodeString(std::string_view fieldName, std::u16string_view value);
    void SetSingle(std::string_view fieldName, float value);
    void SetDouble(std::string_view fieldName, double value);
    void SetCurrency(std::string_view fieldName, std::int64_t value);
    void SetGUID(std::string_view fieldName, const TGUID &value);
    void SetWord(std::string_view fieldName, std::uint16_t value);
    void SetByte(std::string_view fieldName, std::uint8_t value);

    // Text form for display (numbers in the user's locale); "" when null.
    std::string GetAsText(int field) const;
    std::string GetAsText(std::string_view fieldName) const;

    // Raw access for the dataset internals.
    std::uint8_t *Data() { return reinterpret_cast<std::uint8_t *>(this); }
    const std::uint8_t *Data() const { return reinterpret_cast<const std::uint8_t *>(this); }

private:
    friend class TMemDataSet;
    // A getter's calculated or lookup read, out of line so stored reads stay frameless.
    template <class R, class Convert> R ReadCalculatedAs(int field, Convert convert) const;
    TMemDataSet *FOwner;
    TMemRecord *FNext = nullptr;
    TMemRecord *FPrior = nullptr;
};

template <class T> TMemRecordClass MemRecordClass()
{
    static_assert(std::is_base_of_v<TMemRecord, T>, "a record class derives from TMemRecord");
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned record classes are not supported");
    TMemRecordClass cls;
    cls.InstanceSize =
        (sizeof(T) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    cls.Construct = [](void *block, TMemDataSet *owner) -> TMemRecord * { return new (block) T(owner); };
    cls.Name = typeid(T).name();
    return cls;
}

// Walks an index in key order (tree) or the list order (hash, or index < 0).
class TMemRecordEnumeratorFactory {
public:
    TMemRecordEnumeratorFactory(const TMemDataSet *dataSet, TMemRecord *first, int index)
        : FDataSet(dataSet), FFirst(first), FIndex(index)
    {}
    class iterator {
    public:
        iterator(const TMemDataSet *ds, TMemRecord *r, int index) : FDataSet(ds), FRecord(r), FIndex(index) {}
        TMemRecord *operator*() const { return FRecord; }
        iterator &operator++();
        bool operator!=(const iterator &o) const { return FRecord != o.FRecord; }

    private:
        const TMemDataSet *FDataSet;
        TMemRecord *FRecord;
        int FIndex;
    };
    iterator begin() const { return iterator(FDataSet, FFirst, FIndex); }
    iterator end() const { return iterator(FDataSet, nullptr, FIndex); }
    TMemRecord *First() const { return FFirst; }
    int Index() const { return FIndex; }

private:
    const TMemDataSet *FDataSet;
    TMemRecord *FFirst;
    int FIndex;
};

// The reference-counted interface of a dataset. Field and index numbers are 0-based.
class IMemDataSet {
public:
    virtual ~IMemDataSet() = default;

    virtual void SetRecordClass(const TMemRecordClass &recordClass) = 0;
    virtual int AddField(TMemFieldType type, const std::string &name, std::uint8_t flags = 0) = 0;
    // One entry for the calculated fields of every type; flags become mffOptional + mffCalculated.
    virtual int AddCalculatedField(TMemFieldType type, const std::string &name, TMemGetterEvent getter) = 0;
    virtual int AddLookupField(const std::string &name, const IMemDataSetPtr &source, int sourceField, int sourceIndex,
                               int keyField) = 0;
    virtual TMemRecord *Append() = 0;
    virtual TMemRecord *Insert(TMemRecord *before) = 0;
    virtual void Clear() = 0;
    virtual IMemDataSetPtr CloneStructure() const = 0;
    virtual void Sort(const TMemSortPredicate &mayStayBefore) = 0;
    virtual void SortByField(int field) = 0;
    virtual void SortByFieldName(const std::string &name) = 0;
    virtual void SortByFields(const TMemConstArray &fields) = 0;
    virtual int AddIndex(const std::string &indexName, int field, TMemIndexKind kind) = 0;
    virtual int AddIndex(int field, TMemIndexKind kind) = 0;
    virtual int AddIndex(const std::string &indexName, const std::string &fieldName, TMemIndexKind kind) = 0;
    virtual int AddIndex(const std::string &fieldName, TMemIndexKind kind) = 0;
    virtual int AddCompositeIndex(const TMemConstArray &fields, TMemIndexKind kind) = 0;
    virtual int AddCompositeIndex(const std::string &indexName, const TMemConstArray &fields, TMemIndexKind kind) = 0;
    virtual int PrimaryIndex() const = 0;
    virtual TMemRecord *First() const = 0;
    virtual TMemRecord *FirstInIndex(int index) const = 0;
    virtual TMemRecord *Last() const = 0;
    virtual TMemRecord *LastInIndex(int index) const = 0;
    virtual TMemRecordEnumeratorFactory Records(int index = -1) const = 0;

    // option: bit 0 set is refused on tree indexes ("Not implemented yet."); hash indexes ignore it.
    virtual TMemRecord *FindInteger(int index, std::int32_t value, int option = 0) const = 0;
    // Also serves an Integer index (values outside 32 bits: "Field/index index out of range.").
    virtual TMemRecord *FindInt64(int index, std::int64_t value, int option = 0) const = 0;
    virtual TMemRecord *FindAnsiString(int index, std::string_view value, int option = 0) const = 0;
    virtual TMemRecord *FindUnicodeString(int index, std::u16string_view value, int option = 0) const = 0;
    virtual TMemRecord *FindSingle(int index, float value, int option = 0) const = 0;
    virtual TMemRecord *FindDouble(int index, double value, int option = 0) const = 0;
    virtual TMemRecord *FindCurrency(int index, std::int64_t value, int option = 0) const = 0;
    virtual TMemRecord *FindGUID(int index, const TGUID &value, int option = 0) const = 0;
    virtual TMemRecord *FindWord(int index, std::uint16_t value, int option = 0) const = 0;
    virtual TMemRecord *FindByte(int index, std::uint8_t value, int option = 0) const = 0;
    virtual TMemRecord *FindComposite(int index, const TMemConstArray &values, int option = 0) const = 0;

    virtual int RecordCount() const = 0;
    virtual int FieldCount() const = 0;
    virtual TMemFieldType FieldType(int field) const = 0;
    virtual std::uint8_t FieldFlags(int field) const = 0;
    virtual std::string FieldName(int field) const = 0;
    virtual std::int32_t FieldTag(int field) const = 0;
    virtual std::string Name() const = 0;
    virtual double Stamp() const = 0;
    virtual std::int32_t Tag() const = 0;
    virtual int FieldIndex(std::string_view name) const = 0;
    virtual int FieldByName(std::string_view name) const = 0;
    virtual int IndexCount() const = 0;
    virtual TMemIndexKind IndexKind(int index) const = 0;
    virtual TMemAnyType IndexKeyType(int index) const = 0;
    virtual int IndexField(int index) const = 0;
    virtual std::string IndexName(int index) const = 0;
    virtual void SetFieldTag(int field, std::int32_t value) = 0;
    virtual void SetName(const std::string &name) = 0;
    virtual void SetStamp(double stamp) = 0;
    virtual void SetTag(std::int32_t tag) = 0;
    virtual int IndexOfField(int field) const = 0;
    virtual int IndexOfFieldName(std::string_view name) const = 0;
    virtual bool SameStructure(const IMemDataSetPtr &other) const = 0;

    // The implementation behind the interface (records and CompareRecords work on it).
    virtual TMemDataSet *Impl() = 0;
    virtual const TMemDataSet *Impl() const = 0;
};

// A new empty dataset with record class TMemRecord and a field-name table.
IMemDataSetPtr NewMemDataSet();

// -1, 0 or 1. A missing record or a null field in a gives -1 (also when both are null), then one in
// b gives 1; records of different datasets raise "Error.". Strings compare by the user's locale
// collation (case-sensitive, language order); numbers by value.
int CompareRecords(const TMemRecord *a, const TMemRecord *b, int field);

struct TMemFieldDescriptor {
    TMemFieldType Type = mftInteger;
    std::uint8_t Flags = 0;
    std::uint8_t NullMask = 0;
    TMemIndexKind IndexKind = mikNone; // of the single-field index on this field
    std::int32_t Offset = -1;          // -1 for calculated fields
    std::int32_t NullOffset = 0;
    TMemGetterEvent Getter;
    IMemDataSetPtr LookupSource;
    int LookupSourceField = -1;
    int LookupKeyField = -1;
    int LookupSourceIndex = -1;
    std::int32_t Tag = 0;
    std::vector<int> Indexes; // every index that includes this field
    std::string Name;
    int Number = 0;
};

struct TMemIndexDescriptor {
    std::int32_t NodeOffset = 0;
    std::int32_t KeyOffsetFromNode = 0;
    std::int32_t KeyOffset = -1;
    TMemIndexKind Kind = mikNone;
    TMemAnyType KeyType = mftNone;
    int KeyField = -1;
    std::vector<int> CompositeFields;
    std::string Name; // never filled
    int Count = 0;
    TMemRecord *Root = nullptr;        // tree
    std::vector<TMemRecord *> Buckets; // hash
    std::uint32_t Mask = 0;
    int GrowThreshold = 0;
    int ShrinkThreshold = -1;
    static constexpr int MinBuckets = 256;
};

class TMemDataSet final : public IMemDataSet, public std::enable_shared_from_this<TMemDataSet> {
public:
    // withNameTable: false for the name table itself.
    explicit TMemDataSet(bool withNameTable = true);
    ~TMemDataSet() override;
    TMemDataSet(const TMemDataSet &) = delete;
    TMemDataSet &operator=(const TMemDataSet &) = delete;

    void SetRecordClass(const TMemRecordClass &recordClass) override;
    int AddField(TMemFieldType type, const std::string &name, std::uint8_t flags = 0) override;
    int AddCalculatedField(TMemFieldType type, const std::string &name, TMemGetterEvent getter) override;
    int AddLookupField(const std::string &name, const IMemDataSetPtr &source, int sourceField, int sourceIndex,
                       int keyField) override;
    TMemRecord *Append() override;
    TMemRecord *Insert(TMemRecord *before) override;
    void Clear() override;
    IMemDataSetPtr CloneStructure() const override;
    void Sort(const TMemSortPredicate &mayStayBefore) override;
    void SortByField(int field) override;
    void SortByFieldName(const std::string &name) override;
    void SortByFields(const TMemConstArray &fields) override;
    int AddIndex(const std::string &indexName, int field, TMemIndexKind kind) override;
    int AddIndex(int field, TMemIndexKind kind) override;
    int AddIndex(const std::string &indexName, const std::string &fieldName, TMemIndexKind kind) override;
    int AddIndex(const std::string &fieldName, TMemIndexKind kind) override;
    int AddCompositeIndex(const TMemConstArray &fields, TMemIndexKind kind) override;
    int AddCompositeIndex(const std::string &indexName, const TMemConstArray &fields, TMemIndexKind kind) override;
    int PrimaryIndex() const override;
    TMemRecord *First() const override { return FFirst; }
    TMemRecord *FirstInIndex(int index) const override;
    TMemRecord *Last() const override { return FLast; }
    TMemRecord *LastInIndex(int index) const override;
    TMemRecordEnumeratorFactory Records(int index = -1) const override;
    TMemRecord *FindInteger(int index, std::int32_t value, int option = 0) const override;
    TMemRecord *FindInt64(int index, std::int64_t value, int option = 0) const override;
    TMemRecord *FindAnsiString(int index, std::string_view value, int option = 0) const override;
    TMemRecord *FindUnicodeString(int index, std::u16string_view value, int option = 0) const override;
    TMemRecord *FindSingle(int index, float value, int option = 0) const override;
    TMemRecord *FindDouble(int index, double value, int option = 0) const override;
    TMemRecord *FindCurrency(int index, std::int64_t value, int option = 0) const override;
    TMemRecord *FindGUID(int index, const TGUID &value, int option = 0) const override;
    TMemRecord *FindWord(int index, std::uint16_t value, int option = 0) const override;
    TMemRecord *FindByte(int index, std::uint8_t value, int option = 0) const override;
    TMemRecord *FindComposite(int index, const TMemConstArray &values, int option = 0) const override;
    int RecordCount() const override { return FRecordCount; }
    int FieldCount() const override { return static_cast<int>(FFields.size()); }
    TMemFieldType FieldType(int field) const override;
    std::uint8_t FieldFlags(int field) const override;
    std::string FieldName(int field) const override;
    std::int32_t FieldTag(int field) const override;
    std::string Name() const override { return FName; }
    double Stamp() const override { return FStamp; }
    std::int32_t Tag() const override { return FTag; }
    int FieldIndex(std::string_view name) const override;
    int FieldByName(std::string_view name) const override;
    int IndexCount() const override { return static_cast<int>(FIndexes.size()); }
    TMemIndexKind IndexKind(int index) const override;
    TMemAnyType IndexKeyType(int index) const override;
    int IndexField(int index) const override;
    std::string IndexName(int index) const override;
    void SetFieldTag(int field, std::int32_t value) override;
    void SetName(const std::string &name) override { FName = name; }
    void SetStamp(double stamp) override { FStamp = stamp; }
    void SetTag(std::int32_t tag) override { FTag = tag; }
    int IndexOfField(int field) const override;
    int IndexOfFieldName(std::string_view name) const override;
    bool SameStructure(const IMemDataSetPtr &other) const override;
    TMemDataSet *Impl() override { return this; }
    const TMemDataSet *Impl() const override { return this; }

    // Inspection for tests and tools.
    const TMemFieldDescriptor &FieldDescriptor(int field) const { return CheckField(field); }
    const TMemIndexDescriptor &IndexDescriptor(int index) const;
    std::size_t RecordSize() const { return FRecordSize; }
    int HashBucketCount(int index) const;
    int IndexEntryCount(int index) const;
    // The next record in an index's key order (tree) or list order (hash, index < 0).
    TMemRecord *NextInIndex(int index, TMemRecord *record) const;
    // Checks every index against the records (AVL shape, balance, parents, order, hash chains,
    // counts, membership = key set) and throws EInternalError naming what is wrong.
    void VerifyIndexes() const;

private:
    friend class TMemRecord;
    friend int CompareRecords(const TMemRecord *, const TMemRecord *, int);

    // Inline: every getter runs this check, often right after a find.
    const TMemFieldDescriptor &CheckField(int field) const
    {
        if (static_cast<std::size_t>(field) >= FFields.size()) [[unlikely]]
            FailOutOfRange();
        return FFields[static_cast<std::size_t>(field)];
    }
    [[noreturn]] static void FailOutOfRange();
    void CheckIndexNumber(int index) const;
    int AddStoredFieldRaw(TMemFieldType type, const std::string &name, std::uint8_t flags);
    void RegisterName(const std::string &name, int number);
    std::vector<int> ResolveFieldRefs(const TMemConstArray &fields, bool forIndex) const;
    TMemRecord *NewRecord();
    void DestroyRecord(TMemRecord *record) noexcept;
    void ReleaseStrings(TMemRecord *record) noexcept;

    // Index maintenance (MemIndex.cpp).
    bool IndexInsert(int index, TMemRecord *record);
    void IndexRemove(int index, TMemRecord *record) noexcept;
    bool IndexContains(int index, const TMemRecord *record) const noexcept;
    bool InIndexByKey(int index, const TMemRecord *record) const noexcept;
    void IndexReset(int index);
    void HashResize(int index, int buckets);
    const TMemIndexDescriptor &FindIndex(int index, TMemAnyType type) const;

    // Value setting with full rollback (see TMemRecord setters).
    void SetRaw(TMemRecord *record, int field, TMemAnyType type, const void *value);
    void SetNullImpl(TMemRecord *record, int field, bool makeNull);
    void ReadCalculated(const TMemRecord *record, int field, TMemValue &value, bool &isNull) const;

    TMemRecord *FFirst = nullptr;
    TMemRecord *FLast = nullptr;
    int FRecordCount = 0;
    std::shared_ptr<TMemDataSet> FNameTable;
    std::size_t FRecordSize = 0;
    std::vector<TMemFieldDescriptor> FFields;
    std::vector<std::int32_t> FAnsiOffsets;
    std::vector<std::int32_t> FUnicodeOffsets;
    std::int32_t FNullOffset = -1;
    std::uint8_t FNextNullBit = 0; // 0: no free bit in the current null byte
    bool FClearing = false;
    std::vector<std::pair<std::int32_t, std::uint8_t>> FRequired;
    std::vector<TMemIndexDescriptor> FIndexes;
    TMemRecordClass FRecordClass;
    std::string FName;
    double FStamp = 0;
    std::int32_t FTag = 0;
};
