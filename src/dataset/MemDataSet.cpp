/*
 * Keeps the records of a table whose fields are defined at runtime in memory. Each record is one
 * zero-filled block: the record class instance comes first, then value slots, null-bit bytes and
 * index node areas, appended in the order fields and indexes are defined. Records form a doubly
 * linked chain owned by the dataset. Fields and indexes must be defined while no records exist,
 * and a nested dataset maps field names to numbers. TMemRecord's typed getters and setters work
 * through the owner's field descriptors, setters keep each index on the field current and roll
 * back on a unique-key clash, calculated and lookup fields are evaluated on every read, and
 * sorting relinks the chain with a stable merge sort.
 */
#include "dataset/MemDataSet.h"

#include "platform/LocaleFormat.h"
#include "dataset/MemDataSetInternal.h"
#include "base/Assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace memds;

namespace {

// Unit name passed to TW_ASSERT and EInternalError for internal faults.
const char *const kUnit = "UnitDataSet";

// Checks on caller input report through here as EDatasetException; internal faults throw
// EInternalError directly instead.
[[noreturn]] void fail(const char *message) { throw EDatasetException(message); }

// Indexed by TMemAnyType value, so the order of the names must follow the enumeration; MemTypeName
// and MemTypeFromName both depend on it.
const char *const kTypeNames[] = {"Integer",  "Int64",   "AnsiString", "UnicodeString", "Single", "Double",
                                  "Currency", "Boolean", "GUID",       "Word",          "Byte",   "None"};

// True for every type up to mftByte, the ones a field can have; mftNone is excluded.
bool isValueType(TMemAnyType type) { return type <= mftByte; }

} // namespace

// A type value past mftNone yields an empty string instead of reading past the table.
const char *MemTypeName(TMemAnyType type) { return type <= mftNone ? kTypeNames[type] : ""; }

// The match is exact and case-sensitive. When nothing matches, type is left unchanged and false is
// returned.
bool MemTypeFromName(std::string_view name, TMemAnyType &type)
{
    for (int i = 0; i <= mftNone; ++i)
        if (name == kTypeNames[i]) {
            type = static_cast<TMemAnyType>(i);
            return true;
        }
    return false;
}

// Bytes a field's value slot occupies in the record block. String fields hold one pointer to a
// separate buffer, so their size follows the pointer width. mftNone reports 4 and any value
// outside the enumeration 0.
int MemTypeSize(TMemAnyType type)
{
    switch (type) {
    case mftInteger:
        return 4;
    case mftInt64:
        return 8;
    case mftAnsiString:
    case mftUnicodeString:
        return static_cast<int>(sizeof(void *));
    case mftSingle:
        return 4;
    case mftDouble:
        return 8;
    case mftCurrency:
        return 8;
    case mftBoolean:
        return 1;
    case mftGUID:
        return 16;
    case mftWord:
        return 2;
    case mftByte:
        return 1;
    case mftNone:
        return 4;
    }
    return 0;
}

// ---------------------------------------------------------------- construction

IMemDataSetPtr NewMemDataSet() { return std::make_shared<TMemDataSet>(true); }

// Fields are placed after the record class instance, so the layout starts at InstanceSize. The
// name table is itself a dataset built with false, so it has no name table of its own. Its field 0
// is Number and field 1 is Name, and its index 0 is a unique tree on Name: FieldIndex searches it,
// and it rejects duplicate names.
TMemDataSet::TMemDataSet(bool withNameTable)
{
    FRecordClass = MemRecordClass<TMemRecord>();
    FRecordSize = FRecordClass.InstanceSize;
    if (withNameTable) {
        FNameTable = std::make_shared<TMemDataSet>(false);
        FNameTable->AddField(mftInteger, "Number", 0);
        FNameTable->AddField(mftAnsiString, "Name", 0);
        FNameTable->AddIndex(1, mikUniqueTree);
    }
}

TMemDataSet::~TMemDataSet()
{
    // Clear fails while FClearing is set, so the flag is dropped before the final clear. Any
    // exception is swallowed because a destructor must not throw.
    FClearing = false;
    try {
        Clear();
    } catch (...) {
    }
}

// Allowed only before any field, record or index exists. Resetting FNullOffset and FNextNullBit
// makes the next stored field open a fresh null byte after the new instance size.
void TMemDataSet::SetRecordClass(const TMemRecordClass &recordClass)
{
    if (!FFields.empty() || FRecordCount > 0 || !FIndexes.empty())
        fail("Cannot add fields when dataset contains records.");
    // Every block begins with the record class instance, so the class must be constructible and at
    // least as large as TMemRecord.
    TW_ASSERT(recordClass.Construct != nullptr && recordClass.InstanceSize >= sizeof(TMemRecord), kUnit);
    FRecordClass = recordClass;
    FRecordSize = recordClass.InstanceSize;
    FNullOffset = -1;
    FNextNullBit = 0;
}

void TMemDataSet::FailOutOfRange() { fail("Field/index index out of range."); }

void TMemDataSet::CheckIndexNumber(int index) const
{
    if (index < 0 || index >= static_cast<int>(FIndexes.size()))
        fail("Field/index index out of range.");
}

// Unnamed fields, and datasets without a name table, are skipped. The name is written before the
// number so the unique index on Name rejects a duplicate first. On any failure the half-filled row
// is deleted, and its destructor unlinks it from the table.
void TMemDataSet::RegisterName(const std::string &name, int number)
{
    if (name.empty() || !FNameTable)
        return;
    TMemRecord *row = FNameTable->Append();
    try {
        row->SetAnsiString(1, name);
        row->SetInteger(0, number);
    } catch (...) {
        delete row;
        throw;
    }
}

// Appends a value slot at the current end of the record layout. For example, with an instance size
// of 32, a first Integer field gets offset 32 and a null byte at 36 with mask 1, and the size
// becomes 37. A following Double field then gets offset 37 with mask 2 in the same byte, and the
// size becomes 45.
int TMemDataSet::AddStoredFieldRaw(TMemFieldType type, const std::string &name, std::uint8_t flags)
{
    if (!isValueType(type))
        fail("Invalid field/index type.");
    if (flags & mffCalculated)
        fail("Invalid field flags.");
    if (FRecordCount > 0)
        fail("Cannot add fields when dataset contains records.");
    if (!name.empty() && FieldIndex(name) >= 0)
        fail("Fieldname already in use.");
    TMemFieldDescriptor fd;
    fd.Type = type;
    fd.Flags = flags;
    fd.Offset = static_cast<std::int32_t>(FRecordSize);
    FRecordSize += static_cast<std::size_t>(MemTypeSize(type));
    // The null byte is opened lazily. The mask doubles from 1 to 0x80 and then wraps to 0, so the
    // ninth stored field opens a new byte.
    if (FNextNullBit == 0) {
        FNullOffset = static_cast<std::int32_t>(FRecordSize);
        FRecordSize += 1;
        FNextNullBit = 1;
    }
    fd.NullOffset = FNullOffset;
    fd.NullMask = FNextNullBit;
    FNextNullBit = static_cast<std::uint8_t>(FNextNullBit << 1);
    fd.Name = name;
    fd.Number = static_cast<int>(FFields.size());
    RegisterName(name, fd.Number);
    // FRequired keeps one entry per null byte, holding the OR of the masks of its non-optional
    // fields. Required fields with masks 1 and 4 in the same byte give a single entry with mask 5,
    // so IsComplete tests that byte once.
    if (!(flags & mffOptional)) {
        auto it = std::find_if(FRequired.begin(), FRequired.end(), [&](auto &p) { return p.first == fd.NullOffset; });
        if (it == FRequired.end())
            FRequired.emplace_back(fd.NullOffset, fd.NullMask);
        else
            it->second = static_cast<std::uint8_t>(it->second | fd.NullMask);
    }
    // String slot offsets are listed separately so ReleaseStrings can free every buffer without
    // walking the descriptors.
    if (type == mftAnsiString)
        FAnsiOffsets.push_back(fd.Offset);
    if (type == mftUnicodeString)
        FUnicodeOffsets.push_back(fd.Offset);
    FFields.push_back(std::move(fd));
    return FFields.back().Number;
}

int TMemDataSet::AddField(TMemFieldType type, const std::string &name, std::uint8_t flags)
{
    return AddStoredFieldRaw(type, name, flags);
}

// A calculated field takes no room in the record: it has Offset -1 and no null bit, it is always
// optional, and its value comes from getter in ReadCalculated. Since the layout does not change,
// existing records do not block it.
int TMemDataSet::AddCalculatedField(TMemFieldType type, const std::string &name, TMemGetterEvent getter)
{
    if (!isValueType(type))
        fail("Invalid field/index type.");
    if (!getter)
        fail("No event specified for field.");
    if (!name.empty() && FieldIndex(name) >= 0)
        fail("Fieldname already in use.");
    TMemFieldDescriptor fd;
    fd.Type = type;
    fd.Flags = mffOptional | mffCalculated;
    fd.Offset = -1;
    fd.Getter = std::move(getter);
    fd.Name = name;
    fd.Number = static_cast<int>(FFields.size());
    RegisterName(name, fd.Number);
    FFields.push_back(std::move(fd));
    return FFields.back().Number;
}

// A lookup field searches sourceIndex of source for the value of this record's keyField, and reads
// sourceField of the record found. Its type is copied from the source field when it is defined.
int TMemDataSet::AddLookupField(const std::string &name, const IMemDataSetPtr &source, int sourceField, int sourceIndex,
                                int keyField)
{
    if (!source)
        fail("Source is not assigned.");
    if (keyField < 0 || keyField >= FieldCount() || sourceField < 0 || sourceField >= source->FieldCount() ||
        sourceIndex < 0 || sourceIndex >= source->IndexCount())
        fail("Field/index index out of range.");
    if (!name.empty() && FieldIndex(name) >= 0)
        fail("Fieldname already in use.");
    TMemFieldDescriptor fd;
    fd.Type = source->FieldType(sourceField);
    fd.Flags = mffOptional | mffCalculated;
    fd.Offset = -1;
    fd.LookupSource = source;
    fd.LookupSourceField = sourceField;
    fd.LookupSourceIndex = sourceIndex;
    fd.LookupKeyField = keyField;
    fd.Name = name;
    fd.Number = static_cast<int>(FFields.size());
    RegisterName(name, fd.Number);
    FFields.push_back(std::move(fd));
    return FFields.back().Number;
}

// ---------------------------------------------------------------- records

TMemRecord *TMemDataSet::NewRecord()
{
    // The block is zero-filled, so every null bit starts clear and every field of a new record
    // reads as null. If Construct throws, no destructor has run, so the raw block is released
    // here.
    void *block = ::operator new(FRecordSize);
    std::memset(block, 0, FRecordSize);
    try {
        return FRecordClass.Construct(block, this);
    } catch (...) {
        ::operator delete(block);
        throw;
    }
}

TMemRecord *TMemDataSet::Append() { return Insert(nullptr); }

// Links a new record in front of before, or at the tail when before is null; a record of another
// dataset is rejected. The new record is only linked and counted here, not entered into any index.
TMemRecord *TMemDataSet::Insert(TMemRecord *before)
{
    if (before != nullptr && before->FOwner != this)
        fail("Error.");
    TMemRecord *record = NewRecord();
    if (before == nullptr) {
        record->FPrior = FLast;
        if (FLast)
            FLast->FNext = record;
        else
            FFirst = record;
        FLast = record;
    } else {
        record->FNext = before;
        record->FPrior = before->FPrior;
        if (before->FPrior)
            before->FPrior->FNext = record;
        else
            FFirst = record;
        before->FPrior = record;
    }
    ++FRecordCount;
    return record;
}

// Frees the buffer of every stored string field, looked up by the offsets gathered in
// AddStoredFieldRaw. It is noexcept because it runs on the record destructor path.
void TMemDataSet::ReleaseStrings(TMemRecord *record) noexcept
{
    std::uint8_t *data = record->Data();
    for (std::int32_t offset : FAnsiOffsets)
        freeStrSlot(data + offset);
    for (std::int32_t offset : FUnicodeOffsets)
        freeStrSlot(data + offset);
}

// Runs from ~TMemRecord. During Clear it skips the indexes, because Clear resets every index once
// all records are gone. When unlinking, neighbours are joined and FFirst or FLast move on only
// when the record stood at that end.
void TMemDataSet::DestroyRecord(TMemRecord *record) noexcept
{
    if (!FClearing)
        for (int i = 0; i < IndexCount(); ++i)
            IndexRemove(i, record);
    ReleaseStrings(record);
    if (record->FPrior)
        record->FPrior->FNext = record->FNext;
    else if (FFirst == record)
        FFirst = record->FNext;
    if (record->FNext)
        record->FNext->FPrior = record->FPrior;
    else if (FLast == record)
        FLast = record->FPrior;
    // Links are cleared so the detached record no longer points into the chain.
    record->FNext = record->FPrior = nullptr;
    --FRecordCount;
}

// Deleting a record that has an owner removes it from the indexes, releases its strings and
// unlinks it before the memory is freed.
TMemRecord::~TMemRecord()
{
    if (FOwner)
        FOwner->DestroyRecord(this);
}

// Pairs with the ::operator new in NewRecord, because the block is FRecordSize bytes rather than
// sizeof(TMemRecord).
void TMemRecord::operator delete(void *block) { ::operator delete(block); }

// shared_from_this requires the dataset to be owned by a shared_ptr, as NewMemDataSet and
// CloneStructure create it.
IMemDataSetPtr TMemRecord::OwnerIntf() const { return FOwner->shared_from_this(); }

// A record is complete when all bits of each FRequired mask are set in their null byte, meaning
// every non-optional stored field has a value.
bool TMemRecord::IsComplete() const
{
    const std::uint8_t *data = Data();
    for (const auto &[offset, mask] : FOwner->FRequired)
        if ((data[offset] & mask) != mask)
            return false;
    return true;
}

// Starting a Clear while one is running fails. The next pointer is read before delete because
// deleting a record unlinks it.
void TMemDataSet::Clear()
{
    if (FClearing)
        fail("Error.");
    FClearing = true;
    TMemRecord *record = FFirst;
    while (record) {
        TMemRecord *next = record->FNext;
        delete record;
        record = next;
    }
    FFirst = FLast = nullptr;
    FRecordCount = 0;
    for (int i = 0; i < IndexCount(); ++i)
        IndexReset(i);
    FClearing = false;
}

// Copies the layout and the definitions but no records, so it is allowed only on an empty dataset.
// The clone's indexes are reset so it starts with empty index state of its own. The record class
// is shared as given.
IMemDataSetPtr TMemDataSet::CloneStructure() const
{
    if (FRecordCount > 0)
        fail("Cannot add fields when dataset contains records.");
    auto clone = std::make_shared<TMemDataSet>(false);
    clone->FRecordClass = FRecordClass;
    clone->FRecordSize = FRecordSize;
    clone->FFields = FFields;
    clone->FAnsiOffsets = FAnsiOffsets;
    clone->FUnicodeOffsets = FUnicodeOffsets;
    clone->FNullOffset = FNullOffset;
    clone->FNextNullBit = FNextNullBit;
    clone->FRequired = FRequired;
    clone->FIndexes = FIndexes;
    for (int i = 0; i < clone->IndexCount(); ++i)
        clone->IndexReset(i);
    clone->FName = FName;
    clone->FStamp = FStamp;
    clone->FTag = FTag;
    // A name table of its own with the same rows, so fields added later to one of the two
    // never show up in the other.
    if (FNameTable) {
        clone->FNameTable = std::make_shared<TMemDataSet>(false);
        clone->FNameTable->AddField(mftInteger, "Number", 0);
        clone->FNameTable->AddField(mftAnsiString, "Name", 0);
        clone->FNameTable->AddIndex(1, mikUniqueTree);
        // RegisterName skips unnamed fields, so the clone's table receives exactly the named
        // entries, with the same field numbers.
        for (const auto &fd : FFields)
            clone->RegisterName(fd.Name, fd.Number);
    }
    return clone;
}

// ---------------------------------------------------------------- field information

TMemFieldType TMemDataSet::FieldType(int field) const { return CheckField(field).Type; }
std::uint8_t TMemDataSet::FieldFlags(int field) const { return CheckField(field).Flags; }
std::string TMemDataSet::FieldName(int field) const { return CheckField(field).Name; }
std::int32_t TMemDataSet::FieldTag(int field) const { return CheckField(field).Tag; }
// The tag is a free value stored in the descriptor. It takes no part in the layout, but
// SameStructure compares it.
void TMemDataSet::SetFieldTag(int field, std::int32_t value)
{
    CheckField(field);
    FFields[static_cast<std::size_t>(field)].Tag = value;
}

// An empty name never matches, so unnamed fields cannot be found by name. With a name table, the
// unique Name index (index 0 of the table) is searched and its Number returned. Datasets built
// without one, such as the name tables themselves, fall back to a linear scan that returns the
// first match.
int TMemDataSet::FieldIndex(std::string_view name) const
{
    if (name.empty())
        return -1;
    if (FNameTable) {
        TMemRecord *row = FNameTable->FindAnsiString(0, name);
        return row ? row->GetInteger(0) : -1;
    }
    for (const auto &fd : FFields)
        if (fd.Name == name)
            return fd.Number;
    return -1;
}

// Same lookup as FieldIndex, but an unknown or empty name throws instead of returning -1.
int TMemDataSet::FieldByName(std::string_view name) const
{
    int field = FieldIndex(name);
    if (field < 0)
        fail("Field not found.");
    return field;
}

TMemIndexKind TMemDataSet::IndexKind(int index) const
{
    CheckIndexNumber(index);
    return FIndexes[static_cast<std::size_t>(index)].Kind;
}
TMemAnyType TMemDataSet::IndexKeyType(int index) const
{
    CheckIndexNumber(index);
    return FIndexes[static_cast<std::size_t>(index)].KeyType;
}
int TMemDataSet::IndexField(int index) const
{
    CheckIndexNumber(index);
    return FIndexes[static_cast<std::size_t>(index)].KeyField;
}
// The AddIndex overloads accept index names but never store them, so after the range check the
// result is always empty.
std::string TMemDataSet::IndexName(int index) const
{
    CheckIndexNumber(index);
    return {};
}
const TMemIndexDescriptor &TMemDataSet::IndexDescriptor(int index) const
{
    CheckIndexNumber(index);
    return FIndexes[static_cast<std::size_t>(index)];
}

// Returns the first hash or unique tree index in definition order, or -1. A composite index is a
// unique tree as well, so it can be the one returned.
int TMemDataSet::PrimaryIndex() const
{
    for (int i = 0; i < IndexCount(); ++i)
        if (FIndexes[static_cast<std::size_t>(i)].Kind == mikHash ||
            FIndexes[static_cast<std::size_t>(i)].Kind == mikUniqueTree)
            return i;
    return -1;
}

// Composite indexes store KeyField -1 and so never match a valid field. AddIndex allows only one
// single-field index per field, so a valid field matches at most once.
int TMemDataSet::IndexOfField(int field) const
{
    for (int i = 0; i < IndexCount(); ++i)
        if (FIndexes[static_cast<std::size_t>(i)].KeyField == field)
            return i;
    return -1;
}

int TMemDataSet::IndexOfFieldName(std::string_view name) const
{
    int field = FieldIndex(name);
    return field < 0 ? -1 : IndexOfField(field);
}

// Fields are compared by position on type, flags, name and tag, and indexes on kind, name and key
// field. Composite member lists and the record class are not compared.
bool TMemDataSet::SameStructure(const IMemDataSetPtr &other) const
{
    if (!other || other->FieldCount() != FieldCount() || other->IndexCount() != IndexCount())
        return false;
    for (int f = 0; f < FieldCount(); ++f)
        if (other->FieldType(f) != FieldType(f) || other->FieldFlags(f) != FieldFlags(f) ||
            other->FieldName(f) != FieldName(f) || other->FieldTag(f) != FieldTag(f))
            return false;
    for (int i = 0; i < IndexCount(); ++i)
        if (other->IndexKind(i) != IndexKind(i) || other->IndexName(i) != IndexName(i) ||
            other->IndexField(i) != IndexField(i))
            return false;
    return true;
}

// Accepts field numbers or names in several forms. An Int64 outside -1..0x7FFFFFFF becomes -1, so
// 2147483648 fails the range check. A char is looked up as a one-letter field name. A null const
// char * gives -1. A UTF-16 name is converted to UTF-8 first. Duplicates are kept in their order.
std::vector<int> TMemDataSet::ResolveFieldRefs(const TMemConstArray &fields, bool forIndex) const
{
    if (fields.empty())
        fail(forIndex ? "No index field specified." : "No field specified.");
    std::vector<int> result;
    for (const auto &element : fields) {
        int number = -1;
        if (auto *i = std::get_if<std::int32_t>(&element))
            number = *i;
        else if (auto *l = std::get_if<std::int64_t>(&element))
            number = (*l < -1 || *l > 0x7FFFFFFF) ? -1 : static_cast<int>(*l);
        else if (auto *c = std::get_if<char>(&element))
            number = FieldIndex(std::string(1, *c));
        else if (auto *p = std::get_if<const char *>(&element))
            number = *p ? FieldIndex(*p) : -1;
        else if (auto *s = std::get_if<std::string>(&element))
            number = FieldIndex(*s);
        else if (auto *u = std::get_if<std::u16string>(&element))
            number = FieldIndex(platform::utf16ToUtf8(*u));
        else
            fail("Unsupported eaaray element type.");
        // Every resolved number must name an existing stored field; calculated ones are refused
        // for both sorting and indexing.
        if (number < 0 || number >= FieldCount())
            fail("Field/index index out of range.");
        if (FFields[static_cast<std::size_t>(number)].Flags & mffCalculated)
            fail("Indexes on calculated fields are not supported");
        result.push_back(number);
    }
    return result;
}

// ---------------------------------------------------------------- index definition

int TMemDataSet::AddIndex(const std::string &, int field, TMemIndexKind kind)
{
    // Defines a single-field index; the index name is ignored. Each index adds a node area to
    // every record, so the dataset must be empty.
    if (FRecordCount > 0)
        fail("Cannot add fields when dataset contains records.");
    const TMemFieldDescriptor &fd = CheckField(field);
    // Valid kinds lie above mikNone and up to mikTree.
    if (kind == mikNone || kind > mikTree)
        fail("Invalid field/index type.");
    // A field can carry only one single-field index. A second attempt is reported with the same
    // message as the record check.
    if (fd.IndexKind != mikNone)
        fail("Cannot add fields when dataset contains records.");
    // Boolean fields cannot be index keys.
    if (fd.Type == mftBoolean)
        fail("Invalid index type for given field type.");
    if (fd.Flags & mffCalculated)
        fail("Indexes on calculated fields are not supported");
    TMemIndexDescriptor ix;
    ix.NodeOffset = static_cast<std::int32_t>(FRecordSize);
    // A hash node takes one pointer plus 4 bytes, and a tree node three pointers plus one byte.
    // With 8-byte pointers that is 12 and 25 bytes.
    FRecordSize += kind == mikHash ? sizeof(void *) + 4 : 3 * sizeof(void *) + 1;
    ix.KeyOffset = fd.Offset;
    // The key slot lies before the node area, so this value is negative: a key at 40 with the node
    // at 60 gives -20.
    ix.KeyOffsetFromNode = fd.Offset - ix.NodeOffset;
    ix.Kind = kind;
    ix.KeyType = fd.Type;
    ix.KeyField = field;
    const int number = IndexCount();
    FIndexes.push_back(std::move(ix));
    // IndexReset prepares empty state for the new index. The field descriptor then records the
    // kind and the number, so setters on that field know which indexes to update.
    IndexReset(number);
    FFields[static_cast<std::size_t>(field)].IndexKind = kind;
    FFields[static_cast<std::size_t>(field)].Indexes.push_back(number);
    return number;
}

int TMemDataSet::AddIndex(int field, TMemIndexKind kind) { return AddIndex(std::string(), field, kind); }

// An unknown field name turns into -1, which the numeric overload's field check rejects.
int TMemDataSet::AddIndex(const std::string &indexName, const std::string &fieldName, TMemIndexKind kind)
{
    if (FRecordCount > 0)
        fail("Cannot add fields when dataset contains records.");
    return AddIndex(indexName, FieldIndex(fieldName), kind);
}

int TMemDataSet::AddIndex(const std::string &fieldName, TMemIndexKind kind)
{
    return AddIndex(std::string(), fieldName, kind);
}

int TMemDataSet::AddCompositeIndex(const TMemConstArray &fields, TMemIndexKind kind)
{
    return AddCompositeIndex(std::string(), fields, kind);
}

// Composite indexes join two or more fields into one unique tree key. The index name is ignored.
int TMemDataSet::AddCompositeIndex(const std::string &, const TMemConstArray &fields, TMemIndexKind kind)
{
    if (FRecordCount > 0)
        fail("Cannot add fields when dataset contains records.");
    std::vector<int> members = ResolveFieldRefs(fields, true);
    if (kind == mikNone || kind > mikTree)
        fail("Invalid field/index type.");
    // Only unique trees over two or more fields are defined for composite keys.
    if (kind != mikUniqueTree || members.size() < 2)
        throw EInternalError(kUnit, "Assertion failure");
    // No member field may be Boolean.
    for (int m : members)
        if (FFields[static_cast<std::size_t>(m)].Type == mftBoolean)
            fail("Invalid index type for given field type.");
    TMemIndexDescriptor ix;
    ix.NodeOffset = static_cast<std::int32_t>(FRecordSize);
    // Always sized as a tree node. KeyType mftNone and KeyField -1 mark the index as composite,
    // and CompositeFields supplies its key.
    FRecordSize += 3 * sizeof(void *) + 1;
    ix.Kind = kind;
    ix.KeyType = mftNone;
    ix.KeyField = -1;
    ix.CompositeFields = members;
    const int number = IndexCount();
    FIndexes.push_back(std::move(ix));
    IndexReset(number);
    // Each member field lists the index once, even when it was named twice, so a setter updates it
    // once per change. The members' IndexKind is left alone, so each can still get its own
    // single-field index.
    for (int m : members) {
        auto &list = FFields[static_cast<std::size_t>(m)].Indexes;
        if (std::find(list.begin(), list.end(), number) == list.end())
            list.push_back(number);
    }
    return number;
}

// ---------------------------------------------------------------- reading values

void TMemDataSet::ReadCalculated(const TMemRecord *record, int field, TMemValue &value, bool &isNull) const
{
    // String members are cleared and isNull starts false, so no result carries values left over
    // from a previous use of value.
    const TMemFieldDescriptor &fd = FFields[static_cast<std::size_t>(field)];
    value.AsAnsiString.clear();
    value.AsUnicodeString.clear();
    isNull = false;
    if (fd.LookupSource) {
        // A null key gives a null result without searching the source.
        const int key = fd.LookupKeyField;
        if (record->IsNull(key)) {
            isNull = true;
            return;
        }
        // The key is read according to the key field's own type, and only Integer, Int64 and the
        // two string types are supported as lookup keys.
        TMemDataSet *src = fd.LookupSource->Impl();
        TMemRecord *found = nullptr;
        switch (FFields[static_cast<std::size_t>(key)].Type) {
        case mftInteger:
            found = src->FindInteger(fd.LookupSourceIndex, record->GetInteger(key));
            break;
        case mftInt64:
            found = src->FindInt64(fd.LookupSourceIndex, record->GetInt64(key));
            break;
        case mftAnsiString:
            found = src->FindAnsiString(fd.LookupSourceIndex, record->GetAnsiString(key));
            break;
        case mftUnicodeString:
            found = src->FindUnicodeString(fd.LookupSourceIndex, record->GetUnicodeString(key));
            break;
        default:
            throw EInternalError(kUnit, "NOT IMPLEMENTED YET");
        }
        // No matching record, or a null source field, yields null.
        if (found == nullptr || found->IsNull(fd.LookupSourceField)) {
            isNull = true;
            return;
        }
        const int sf = fd.LookupSourceField;
        // Currency, Boolean, Word and Byte are widened into AsInt64, with Boolean as 1 or 0, and
        // the getters narrow them back through toBool, toWord and toByte.
        switch (fd.Type) {
        case mftInteger:
            value.AsInteger = found->GetInteger(sf);
            break;
        case mftInt64:
            value.AsInt64 = found->GetInt64(sf);
            break;
        case mftAnsiString:
            value.AsAnsiString = found->GetAnsiString(sf);
            break;
        case mftUnicodeString:
            value.AsUnicodeString = found->GetUnicodeString(sf);
            break;
        case mftSingle:
            value.AsSingle = found->GetSingle(sf);
            break;
        case mftDouble:
            value.AsDouble = found->GetDouble(sf);
            break;
        case mftCurrency:
            value.AsInt64 = found->GetCurrency(sf);
            break;
        case mftBoolean:
            value.AsInt64 = found->GetBoolean(sf) ? 1 : 0;
            break;
        case mftGUID:
            value.AsGUID = found->GetGUID(sf);
            break;
        case mftWord:
            value.AsInt64 = found->GetWord(sf);
            break;
        case mftByte:
            value.AsInt64 = found->GetByte(sf);
            break;
        default:
            throw EInternalError(kUnit, "Not supported datatype");
        }
        return;
    }
    // A plain calculated field gets the record and the field number, and its getter fills in value
    // and isNull.
    fd.Getter(*record, field, value, isNull);
}

namespace {

// The checks every getter makes; returns the descriptor.
const TMemFieldDescriptor &getterField(const TMemDataSet *ds, int field, TMemAnyType type)
{
    const TMemFieldDescriptor &fd = ds->FieldDescriptor(field);
    // The type must match exactly, so there is no widening: GetInt64 on an Integer field fails.
    if (fd.Type != type)
        fail("Invalid field/index type.");
    return fd;
}

} // namespace

// A calculated field is evaluated in full, through a lookup search or its getter, just to learn
// whether it is null. A stored field is null while its bit is clear.
bool TMemRecord::IsNull(int field) const
{
    const TMemFieldDescriptor &fd = FOwner->CheckField(field);
    if (fd.Flags & mffCalculated) {
        if (!isValueType(fd.Type))
            fail("Unsupported field type!");
        TMemValue value;
        bool isNull = false;
        FOwner->ReadCalculated(this, field, value, isNull);
        return isNull;
    }
    return (Data()[fd.NullOffset] & fd.NullMask) == 0;
}

// A null calculated value yields a value-initialized R: 0, false or an empty string. noinline
// keeps this cold path out of every getter.
template <class R, class Convert> [[gnu::noinline]] R TMemRecord::ReadCalculatedAs(int field, Convert convert) const
{
    TMemValue value;
    bool isNull = false;
    FOwner->ReadCalculated(this, field, value, isNull);
    return isNull ? R{} : convert(value);
}

// Returns early for calculated fields. It reads the given TMemValue member, passes it through
// convert, and deduces the return type from convert's result. It needs fd and field in scope.
#define TW_CALC_READ(member, convert)                                                                                  \
    if (fd.Flags & mffCalculated) [[unlikely]]                                                                         \
        return ReadCalculatedAs<decltype(convert(std::declval<TMemValue &>().member))>(                                \
            field, [](const TMemValue &v) { return convert(v.member); });

namespace {
// same returns the member unchanged. toWord and toByte keep only the low 16 or 8 bits, so 65537
// becomes 1 as a Word. toBool treats any nonzero value as true.
template <class T> T same(const T &v) { return v; }
std::uint16_t toWord(std::int64_t v) { return static_cast<std::uint16_t>(v); }
std::uint8_t toByte(std::int64_t v) { return static_cast<std::uint8_t>(v); }
bool toBool(std::int64_t v) { return v != 0; }
} // namespace

// Stored values are loaded straight from the slot. A null non-string field holds zero bytes, so it
// reads 0.
std::int32_t TMemRecord::GetInteger(int field) const
{
    const auto &fd = getterField(FOwner, field, mftInteger);
    TW_CALC_READ(AsInteger, same)
    return load<std::int32_t>(Data() + fd.Offset);
}
std::int64_t TMemRecord::GetInt64(int field) const
{
    const auto &fd = getterField(FOwner, field, mftInt64);
    TW_CALC_READ(AsInt64, same)
    return load<std::int64_t>(Data() + fd.Offset);
}
// The slot holds a pointer to the buffer; ansiView reads it, and a copy of the text is returned.
std::string TMemRecord::GetAnsiString(int field) const
{
    const auto &fd = getterField(FOwner, field, mftAnsiString);
    TW_CALC_READ(AsAnsiString, same)
    return std::string(ansiView(Data() + fd.Offset));
}
std::u16string TMemRecord::GetUnicodeString(int field) const
{
    const auto &fd = getterField(FOwner, field, mftUnicodeString);
    TW_CALC_READ(AsUnicodeString, same)
    return std::u16string(unicodeView(Data() + fd.Offset));
}
float TMemRecord::GetSingle(int field) const
{
    const auto &fd = getterField(FOwner, field, mftSingle);
    TW_CALC_READ(AsSingle, same)
    return load<float>(Data() + fd.Offset);
}
double TMemRecord::GetDouble(int field) const
{
    const auto &fd = getterField(FOwner, field, mftDouble);
    TW_CALC_READ(AsDouble, same)
    return load<double>(Data() + fd.Offset);
}
std::int64_t TMemRecord::GetCurrency(int field) const
{
    const auto &fd = getterField(FOwner, field, mftCurrency);
    TW_CALC_READ(AsInt64, same)
    return load<std::int64_t>(Data() + fd.Offset);
}
// Any nonzero byte reads as true.
bool TMemRecord::GetBoolean(int field) const
{
    const auto &fd = getterField(FOwner, field, mftBoolean);
    TW_CALC_READ(AsInt64, toBool)
    return Data()[fd.Offset] != 0;
}
TGUID TMemRecord::GetGUID(int field) const
{
    const auto &fd = getterField(FOwner, field, mftGUID);
    TW_CALC_READ(AsGUID, same)
    return load<TGUID>(Data() + fd.Offset);
}
std::uint16_t TMemRecord::GetWord(int field) const
{
    const auto &fd = getterField(FOwner, field, mftWord);
    TW_CALC_READ(AsInt64, toWord)
    return load<std::uint16_t>(Data() + fd.Offset);
}
std::uint8_t TMemRecord::GetByte(int field) const
{
    const auto &fd = getterField(FOwner, field, mftByte);
    TW_CALC_READ(AsInt64, toByte)
    return Data()[fd.Offset];
}
#undef TW_CALC_READ

// ---------------------------------------------------------------- setting values

void TMemDataSet::SetRaw(TMemRecord *record, int field, TMemAnyType type, const void *value)
{
    // Every typed setter comes through here. The new value is prepared first, the old bytes are
    // saved, the record leaves the field's indexes, the slot and null bit are written, and then
    // the record is re-entered into each index.
    const TMemFieldDescriptor &fd = CheckField(field);
    if (fd.Type != type)
        fail("Invalid field/index type.");
    if (fd.Flags & mffCalculated)
        fail("Cannot set value of a calculated field.");
    std::uint8_t *data = record->Data();
    std::uint8_t *slot = data + fd.Offset;
    const std::size_t size = static_cast<std::size_t>(MemTypeSize(type));
    const bool isString = type == mftAnsiString || type == mftUnicodeString;

    // 16 bytes covers the largest slot, a GUID. The new string buffer is made, with element size 1
    // or 2, before anything in the record changes, so a failed allocation leaves the record
    // untouched.
    std::uint8_t newRaw[16] = {};
    if (type == mftAnsiString) {
        auto *text = static_cast<const std::string_view *>(value);
        store<void *>(newRaw, newStrBuf(text->data(), text->size(), 1));
    } else if (type == mftUnicodeString) {
        auto *text = static_cast<const std::u16string_view *>(value);
        store<void *>(newRaw, newStrBuf(text->data(), text->size(), 2));
    } else {
        std::memcpy(newRaw, value, size);
    }
    // The old slot bytes and the whole null byte are saved for the undo path.
    std::uint8_t oldRaw[16];
    std::memcpy(oldRaw, slot, size);
    const std::uint8_t oldNull = data[fd.NullOffset];
    const bool wasSet = (oldNull & fd.NullMask) != 0;

    const auto &indexes = fd.Indexes;
    // The record sits in the field's indexes only while the field is set, so it leaves them under
    // its old key before the write.
    if (wasSet)
        for (int ix : indexes)
            IndexRemove(ix, record);
    std::memcpy(slot, newRaw, size);
    data[fd.NullOffset] = static_cast<std::uint8_t>(oldNull | fd.NullMask);
    std::size_t done = 0;
    // The record is re-entered into each index that InIndexByKey accepts. The first failed insert
    // stops the loop, and done is its position.
    for (; done < indexes.size(); ++done)
        if (InIndexByKey(indexes[done], record) && !IndexInsert(indexes[done], record))
            break;
    if (done < indexes.size()) {
        // Undo: out of the indexes entered, old value and null state back, old places back.
        for (std::size_t i = 0; i < done; ++i)
            IndexRemove(indexes[i], record);
        std::memcpy(slot, oldRaw, size);
        data[fd.NullOffset] = oldNull;
        for (int ix : indexes)
            if (InIndexByKey(ix, record))
                IndexInsert(ix, record);
        // After the restore nothing refers to the new buffer, so it is freed; the old buffer is
        // back in the slot.
        if (isString)
            std::free(load<void *>(newRaw));
        fail("Duplicate value in unique index.");
    }
    // On success the old string buffer is no longer referenced by the slot.
    if (isString)
        std::free(load<void *>(oldRaw));
}

// Makes a stored field null, or marks it set without giving it a new value. A request for the
// state the field already has does nothing.
void TMemDataSet::SetNullImpl(TMemRecord *record, int field, bool makeNull)
{
    const TMemFieldDescriptor &fd = CheckField(field);
    if (fd.Flags & mffCalculated)
        fail("Cannot set value of a calculated field.");
    std::uint8_t *data = record->Data();
    const bool isSet = (data[fd.NullOffset] & fd.NullMask) != 0;
    // Going null, the record leaves the field's indexes, and a string buffer is freed or the value
    // bytes are zeroed, so the slot reads as zero or empty from then on.
    if (makeNull && isSet) {
        for (int ix : fd.Indexes)
            IndexRemove(ix, record);
        if (fd.Type == mftAnsiString || fd.Type == mftUnicodeString)
            freeStrSlot(data + fd.Offset);
        else
            std::memset(data + fd.Offset, 0, static_cast<std::size_t>(MemTypeSize(fd.Type)));
        data[fd.NullOffset] = static_cast<std::uint8_t>(data[fd.NullOffset] & ~fd.NullMask);
        // A composite index the record left may take it back only when all members are set.
        return;
    }
    if (!makeNull && !isSet) {
        // Composite indexes hold the record only while all members are set: leave them first.
        for (int ix : fd.Indexes)
            IndexRemove(ix, record);
        // The bit is set with the slot bytes left as the null state left them, so the value is
        // zero or empty.
        data[fd.NullOffset] = static_cast<std::uint8_t>(data[fd.NullOffset] | fd.NullMask);
        std::size_t done = 0;
        for (; done < fd.Indexes.size(); ++done)
            if (InIndexByKey(fd.Indexes[done], record) && !IndexInsert(fd.Indexes[done], record))
                break;
        // On a unique clash, the indexes already entered are left again and the bit is cleared, so
        // the record ends outside the field's indexes as before the call.
        if (done < fd.Indexes.size()) {
            for (std::size_t i = 0; i < done; ++i)
                IndexRemove(fd.Indexes[i], record);
            data[fd.NullOffset] = static_cast<std::uint8_t>(data[fd.NullOffset] & ~fd.NullMask);
            fail("Duplicate value in unique index.");
        }
    }
}

void TMemRecord::SetNull(int field, bool makeNull) { FOwner->SetNullImpl(this, field, makeNull); }

// Each setter passes the address of its argument. String setters pass the address of the view,
// which SetRaw casts back to the view type.
void TMemRecord::SetInteger(int field, std::int32_t value) { FOwner->SetRaw(this, field, mftInteger, &value); }
void TMemRecord::SetInt64(int field, std::int64_t value) { FOwner->SetRaw(this, field, mftInt64, &value); }
void TMemRecord::SetAnsiString(int field, std::string_view value)
{
    FOwner->SetRaw(this, field, mftAnsiString, &value);
}
void TMemRecord::SetUnicodeString(int field, std::u16string_view value)
{
    FOwner->SetRaw(this, field, mftUnicodeString, &value);
}
void TMemRecord::SetSingle(int field, float value) { FOwner->SetRaw(this, field, mftSingle, &value); }
void TMemRecord::SetDouble(int field, double value) { FOwner->SetRaw(this, field, mftDouble, &value); }
void TMemRecord::SetCurrency(int field, std::int64_t value) { FOwner->SetRaw(this, field, mftCurrency, &value); }
void TMemRecord::SetGUID(int field, const TGUID &value) { FOwner->SetRaw(this, field, mftGUID, &value); }
void TMemRecord::SetWord(int field, std::uint16_t value) { FOwner->SetRaw(this, field, mftWord, &value); }
void TMemRecord::SetByte(int field, std::uint8_t value) { FOwner->SetRaw(this, field, mftByte, &value); }

// By-name variants.
#define TW_BY_NAME_GET(R, Name)                                                                                        \
    R TMemRecord::Name(std::string_view fieldName) const { return Name(FOwner->FieldByName(fieldName)); }
// The by-name variants resolve the name with FieldByName, which throws for an unknown name, and
// forward to the numbered form.
#define TW_BY_NAME_SET(T, Name)                                                                                        \
    void TMemRecord::Name(std::string_view fieldName, T value) { Name(FOwner->FieldByName(fieldName), value); }
TW_BY_NAME_GET(bool, IsNull)
TW_BY_NAME_GET(std::int32_t, GetInteger)
TW_BY_NAME_GET(std::int64_t, GetInt64)
TW_BY_NAME_GET(std::string, GetAnsiString)
TW_BY_NAME_GET(std::u16string, GetUnicodeString)
TW_BY_NAME_GET(float, GetSingle)
TW_BY_NAME_GET(double, GetDouble)
TW_BY_NAME_GET(std::int64_t, GetCurrency)
TW_BY_NAME_GET(bool, GetBoolean)
TW_BY_NAME_GET(TGUID, GetGUID)
TW_BY_NAME_GET(std::uint16_t, GetWord)
TW_BY_NAME_GET(std::uint8_t, GetByte)
TW_BY_NAME_GET(std::string, GetAsText)
TW_BY_NAME_SET(bool, SetNull)
TW_BY_NAME_SET(std::int32_t, SetInteger)
TW_BY_NAME_SET(std::int64_t, SetInt64)
TW_BY_NAME_SET(std::string_view, SetAnsiString)
TW_BY_NAME_SET(std::u16string_view, SetUnicodeString)
TW_BY_NAME_SET(float, SetSingle)
TW_BY_NAME_SET(double, SetDouble)
TW_BY_NAME_SET(std::int64_t, SetCurrency)
TW_BY_NAME_SET(const TGUID &, SetGUID)
TW_BY_NAME_SET(std::uint16_t, SetWord)
TW_BY_NAME_SET(std::uint8_t, SetByte)
#undef TW_BY_NAME_GET
#undef TW_BY_NAME_SET

std::string TMemRecord::GetAsText(int field) const
{
    // A null field gives an empty string, the same text an empty string value gives. Float types
    // are formatted by the user locale with 7 and 15 as the format argument, and currency by the
    // locale's currency format.
    const TMemFieldDescriptor &fd = FOwner->CheckField(field);
    if (IsNull(field))
        return {};
    const auto &locale = platform::LocaleFormat::user();
    switch (fd.Type) {
    case mftInteger:
        return std::to_string(GetInteger(field));
    case mftInt64:
        return std::to_string(GetInt64(field));
    case mftAnsiString:
        return GetAnsiString(field);
    case mftUnicodeString:
        return platform::utf16ToUtf8(GetUnicodeString(field));
    case mftSingle:
        return locale.formatFloat(GetSingle(field), 7);
    case mftDouble:
        return locale.formatFloat(GetDouble(field), 15);
    case mftCurrency:
        return locale.formatCurrency(GetCurrency(field));
    case mftBoolean:
        return GetBoolean(field) ? "True" : "False";
    case mftGUID:
        return GetGUID(field).ToString();
    case mftWord:
        return std::to_string(GetWord(field));
    case mftByte:
        return std::to_string(GetByte(field));
    default:
        return {};
    }
}

// ---------------------------------------------------------------- comparison

int CompareRecords(const TMemRecord *a, const TMemRecord *b, int field)
{
    // A missing or null a always gives -1, even when b is null too, so two nulls never compare
    // equal. A set a against a null b gives 1. Records of different datasets fail only after these
    // null checks.
    if (a == nullptr || a->IsNull(field))
        return -1;
    if (b == nullptr || b->IsNull(field))
        return 1;
    if (a->Owner() != b->Owner())
        fail("Error.");
    const TMemFieldDescriptor &fd = a->Owner()->CheckField(field);
    switch (fd.Type) {
    case mftInteger:
        return cmpNum(a->GetInteger(field), b->GetInteger(field));
    case mftInt64:
        return cmpNum(a->GetInt64(field), b->GetInt64(field));
    case mftCurrency:
        return cmpNum(a->GetCurrency(field), b->GetCurrency(field));
    case mftSingle:
        return cmpFloat(a->GetSingle(field), b->GetSingle(field));
    case mftDouble:
        return cmpFloat(a->GetDouble(field), b->GetDouble(field));
    case mftBoolean:
        return cmpNum(a->GetBoolean(field) ? 1 : 0, b->GetBoolean(field) ? 1 : 0);
    case mftWord:
        return cmpNum(a->GetWord(field), b->GetWord(field));
    case mftByte:
        return cmpNum(a->GetByte(field), b->GetByte(field));
    case mftGUID:
        return cmpGUID(a->GetGUID(field), b->GetGUID(field));
    case mftAnsiString: {
        // Calculated strings are read through the getters. Stored ones are compared on views of
        // their buffers without copying. Both use the user locale's comparison.
        if (fd.Flags & mffCalculated)
            return platform::LocaleFormat::user().compare(a->GetAnsiString(field), b->GetAnsiString(field));
        return platform::LocaleFormat::user().compare(ansiView(a->Data() + fd.Offset), ansiView(b->Data() + fd.Offset));
    }
    case mftUnicodeString: {
        if (fd.Flags & mffCalculated)
            return platform::LocaleFormat::user().compare(a->GetUnicodeString(field), b->GetUnicodeString(field));
        return platform::LocaleFormat::user().compare(unicodeView(a->Data() + fd.Offset),
                                                      unicodeView(b->Data() + fd.Offset));
    }
    default:
        throw EInternalError(kUnit, "Not supported datatype");
    }
}

// ---------------------------------------------------------------- sorting

namespace {

// Stable natural merge sort of the record chain (linked through Next) with 32 bins; nothing is
// allocated. mayStayBefore(a, b): a may stand before b.
template <class Rec, class NextRef, class Pred> Rec *sortChain(Rec *first, NextRef next, const Pred &mayStayBefore)
{
    // On a tie the element from a wins, and a always holds the earlier records, which keeps the
    // sort stable. tail points at the link to fill, so the head needs no special case.
    auto merge = [&](Rec *a, Rec *b) {
        Rec *head = nullptr;
        Rec **tail = &head;
        while (a && b) {
            if (mayStayBefore(a, b)) {
                *tail = a;
                tail = &next(a);
                a = next(a);
            } else {
                *tail = b;
                tail = &next(b);
                b = next(b);
            }
        }
        *tail = a ? a : b;
        return head;
    };
    // The bins work as a binary counter: bins[k] holds the merge of 2^k runs, and bin 31 takes
    // everything beyond that.
    Rec *bins[32] = {};
    Rec *rest = first;
    while (rest) {
        // Each step cuts one run off rest. An in-order stretch is extended as far as it goes, and
        // a strictly out-of-order pair is swapped into a two-element run, so equal elements are
        // never reversed.
        Rec *run = rest;
        Rec *tail = rest;
        rest = next(rest);
        if (rest) {
            if (mayStayBefore(tail, rest)) {
                while (rest && mayStayBefore(tail, rest)) {
                    tail = rest;
                    rest = next(rest);
                }
            } else {
                // For the list 3, 1, 2: the predicate fails for 3 before 1, so 1 is linked ahead
                // of 3 and the run becomes 1, 3 with rest at 2.
                Rec *second = rest;
                rest = next(rest);
                next(second) = run;
                run = second;
                tail = next(second);
            }
        }
        next(tail) = nullptr;
        int k = 0;
        // Carry: each full bin is merged ahead of the new run, because it holds earlier records.
        // For 3, 1, 2 the runs 1, 3 and 2 merge here into bin 1 as 1, 2, 3.
        for (; k < 31 && bins[k]; ++k) {
            run = merge(bins[k], run);
            bins[k] = nullptr;
        }
        bins[k] = bins[k] ? merge(bins[k], run) : run;
    }
    // Higher bins hold earlier records, so each bin goes first and the result gathered so far
    // follows as the later part.
    Rec *result = nullptr;
    for (Rec *bin : bins)
        if (bin)
            result = result ? merge(bin, result) : bin;
    return result;
}

} // namespace

// A predicate is required. sortChain relinks only FNext, so FPrior and FLast are rebuilt
// afterwards. No index is touched.
void TMemDataSet::Sort(const TMemSortPredicate &mayStayBefore)
{
    if (!mayStayBefore)
        throw EInternalError(kUnit, "Assertion failure");
    // Returns a reference so sortChain can rewrite the links in place.
    auto next = [](TMemRecord *r) -> TMemRecord *& { return r->FNext; };
    if (FRecordCount < 2)
        return;
    FFirst = sortChain(FFirst, next, [&](const TMemRecord *a, const TMemRecord *b) { return mayStayBefore(a, b); });
    TMemRecord *before = nullptr;
    for (TMemRecord *r = FFirst; r; r = r->FNext) {
        r->FPrior = before;
        before = r;
    }
    FLast = before;
}

// Sorts ascending by one field and keeps equal records in their current order.
void TMemDataSet::SortByField(int field)
{
    const TMemFieldDescriptor &fd = CheckField(field);
    if (FRecordCount < 2)
        return;
    // Calculated fields go through CompareRecords, which evaluates both values on every
    // comparison.
    if (fd.Flags & mffCalculated) {
        Sort([field](const TMemRecord *a, const TMemRecord *b) { return CompareRecords(a, b, field) <= 0; });
        return;
    }
    const std::int32_t offset = fd.Offset;
    auto next = [](TMemRecord *r) -> TMemRecord *& { return r->FNext; };
    auto run = [&](auto notGreater) {
        FFirst = sortChain(FFirst, next, notGreater);
        TMemRecord *before = nullptr;
        for (TMemRecord *r = FFirst; r; r = r->FNext) {
            r->FPrior = before;
            before = r;
        }
        FLast = before;
    };
    // Raw values: a null field reads as zero or empty; strings in ordinal (unsigned) order.
    switch (fd.Type) {
    case mftAnsiString:
        run([offset](TMemRecord *a, TMemRecord *b) {
            // !(a > b) means a is not greater than b, so equal keys keep their order. Strings
            // compare by code unit, not by locale.
            return !(ansiView(a->Data() + offset) > ansiView(b->Data() + offset));
        });
        break;
    case mftUnicodeString:
        run([offset](TMemRecord *a, TMemRecord *b) {
            return !(unicodeView(a->Data() + offset) > unicodeView(b->Data() + offset));
        });
        break;
    case mftGUID:
        run([offset](TMemRecord *a, TMemRecord *b) {
            return cmpGUID(load<TGUID>(a->Data() + offset), load<TGUID>(b->Data() + offset)) <= 0;
        });
        break;
    default:
        // withTraits picks the read and compare for the numeric type, and the predicate compares
        // the raw slot values.
        withTraits(fd.Type, [&](auto traits) {
            using Tr = decltype(traits);
            run([offset](TMemRecord *a, TMemRecord *b) {
                return Tr::cmp(Tr::read(a->Data() + offset), Tr::read(b->Data() + offset)) <= 0;
            });
        });
        break;
    }
}

void TMemDataSet::SortByFieldName(const std::string &name) { SortByField(FieldByName(name)); }

// A single field goes to SortByField, which orders raw slot values with strings by code unit.
// Several fields use CompareRecords, which puts nulls first and compares strings by the user
// locale, so the two paths can order the same data differently.
void TMemDataSet::SortByFields(const TMemConstArray &fields)
{
    std::vector<int> list = ResolveFieldRefs(fields, false);
    if (list.size() == 1) {
        SortByField(list.front());
        return;
    }
    Sort([&list](const TMemRecord *a, const TMemRecord *b) {
        for (int f : list) {
            int c = CompareRecords(a, b, f);
            if (c != 0)
                return c < 0;
        }
        // Records equal on every field may stay in order, which keeps the sort stable.
        return true;
    });
}
