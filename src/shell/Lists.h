// Owned item lists. Items carry their own links, so an item is in at most one list, leaves it
// without a search and takes itself out when destroyed. TNameList and TIDList add a hash lookup
// by name (CRC-32, exact byte comparison) or by 32-bit ID.
//
// Ownership: a list owns its items and frees them (FreeItem, by default `delete`) on Clear and on
// its own destruction. New items are handed over as std::unique_ptr (Add/Insert); if the list
// refuses one, the caller's pointer still frees it. The raw-pointer Add moves an item that a list
// already owns (loMoveFromOtherList) or re-adds one taken out with Remove.
#pragma once

#include "shell/ShellError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// CRC-32 (reflected IEEE 802.3 polynomial, initial value 0xFFFFFFFF, result complemented).
std::uint32_t Crc32(const void *data, std::size_t length, std::uint32_t crc = 0);
inline std::uint32_t Crc32(std::string_view text) { return Crc32(text.data(), text.size()); }

class EListException : public EShellError {
public:
    using EShellError::EShellError;
};

// Option bits of a list (all clear by default).
enum : std::uint32_t {
    loRaiseNotFound = 1,       // a failed lookup raises "%s: Item not found: %s"
    loMoveFromOtherList = 2,   // Add takes an item away from another list instead of refusing it
    loReplaceDuplicate = 4,    // Add of a taken name/ID frees the old item instead of refusing
    loRaiseOnOwnedDestroy = 8, // destroying an item still in a list raises (after unlinking it)
};

class TBaseList;

class TBaseItem {
public:
    TBaseItem() = default;
    // Leaves its list. With loRaiseOnOwnedDestroy the item still leaves the list (so the list never
    // keeps a dangling item) and the error is then raised.
    virtual ~TBaseItem() noexcept(false);
    TBaseItem(const TBaseItem &) = delete;
    TBaseItem &operator=(const TBaseItem &) = delete;

    TBaseList *List() const { return FList; }
    TBaseItem *Next() const { return FNext; }
    TBaseItem *Prior() const { return FPrior; }

protected:
    // Called by every level's destructor so the list sees the item while it is still of that level.
    void LeaveListOnDestroy();

private:
    friend class TBaseList;
    friend class TNameList;
    friend class TIDList;
    TBaseList *FList = nullptr;
    TBaseItem *FNext = nullptr;
    TBaseItem *FPrior = nullptr;
};

class TBaseList {
public:
    explicit TBaseList(std::uint32_t options = 0) : FOptions(options) {}
    virtual ~TBaseList();
    TBaseList(const TBaseList &) = delete;
    TBaseList &operator=(const TBaseList &) = delete;

    // Appends the item. An item already in this list stays where it is.
    void Add(TBaseItem *item);
    // Appends a new item and takes it over; returns it. Refused items stay with `item` (and are freed).
    template <class T> T *Add(std::unique_ptr<T> item)
    {
        static_assert(std::is_base_of_v<TBaseItem, T>, "lists hold TBaseItem descendants");
        T *raw = item.get();
        Add(static_cast<TBaseItem *>(raw));
        item.release(); // the list owns it now
        return raw;
    }
    // Puts a new item before `before` (an item of this list; nullptr appends) and takes it over.
    template <class T> T *Insert(TBaseItem *before, std::unique_ptr<T> item)
    {
        static_assert(std::is_base_of_v<TBaseItem, T>, "lists hold TBaseItem descendants");
        T *raw = item.get();
        InsertItem(before, raw);
        item.release();
        return raw;
    }
    // Unlinks the item without freeing it.
    virtual void Remove(TBaseItem *item);
    // Frees every item in list order and empties the list.
    virtual void Clear();
    // Unlinks the item and puts it before the first one (most recently used in front).
    void MoveToFront(TBaseItem *item);
    // Merge sort of the chain; mayStayBefore(a, b) answers whether a may stand before b.
    // runs: take maximal ordered runs first (fast on nearly sorted lists) instead of single items.
    using TCompare = std::function<bool(const TBaseItem *a, const TBaseItem *b)>;
    void Sort(const TCompare &mayStayBefore, bool runs = true);

    TBaseItem *First() const { return FFirst; }
    TBaseItem *Last() const { return FLast; }
    int Count() const { return FCount; }
    std::uint32_t Options() const { return FOptions; }
    void SetOptions(std::uint32_t options) { FOptions = options; }
    // The list's class name as it appears in its messages.
    std::string ClassName() const;

    // Range-for over the items in list order.
    class iterator {
    public:
        explicit iterator(TBaseItem *item) : FItem(item) {}
        TBaseItem *operator*() const { return FItem; }
        iterator &operator++()
        {
            FItem = FItem->Next();
            return *this;
        }
        bool operator!=(const iterator &other) const { return FItem != other.FItem; }

    private:
        TBaseItem *FItem;
    };
    iterator begin() const { return iterator(FFirst); }
    iterator end() const { return iterator(nullptr); }

protected:
    virtual void FreeItem(TBaseItem *item);
    // Hooks of the hashed lists: check the item before it is linked (type, duplicate) and keep
    // the hash table in step.
    virtual void BeforeAdd(TBaseItem *item);
    virtual void AfterAdd(TBaseItem *item);
    void Unlink(TBaseItem *item);
    void InsertItem(TBaseItem *before, TBaseItem *item);
    void Link(TBaseItem *item, const char *operation);
    void CheckRemovable(TBaseItem *item, const char *operation);
    [[noreturn]] void Raise(const std::string &message) const;

private:
    friend class TBaseItem;
    TBaseItem *FFirst = nullptr;
    int FCount = 0;
    TBaseItem *FLast = nullptr;
    std::uint32_t FOptions = 0;
    // Where a pending Insert links its item; follows the chain if that item is replaced meanwhile.
    TBaseItem *FInsertBefore = nullptr;
};

// Hash-table bookkeeping shared by TNameList and TIDList.
struct THashTableState {
    std::vector<class TBaseItem *> Buckets;
    std::uint32_t Mask = 0;
    int GrowThreshold = 0;
    int ShrinkThreshold = -1;
    static constexpr int MinLength = 16;
};

class TNameItem : public TBaseItem {
public:
    explicit TNameItem(std::string name = {});
    ~TNameItem() noexcept(false) override;
    const std::string &Name() const { return FName; }
    // Moves the item to its new bucket; a name another item of the list holds is refused.
    void SetName(const std::string &name);
    std::uint32_t Hash() const { return FHash; }

private:
    friend class TNameList;
    TNameItem *FNextInBucket = nullptr;
    std::string FName;
    std::uint32_t FHash = 0;
};

class TNameList : public TBaseList {
public:
    explicit TNameList(std::uint32_t options = 0);
    ~TNameList() override;
    void Remove(TBaseItem *item) override;
    void Clear() override;
    // The item with exactly this name (case-sensitive), or nullptr (loRaiseNotFound: raises).
    TNameItem *Find(std::string_view name) const;
    virtual std::uint32_t HashOf(std::string_view name) const { return Crc32(name); }
    int BucketCount() const { return static_cast<int>(FTable.Buckets.size()); }

protected:
    void BeforeAdd(TBaseItem *item) override;
    void AfterAdd(TBaseItem *item) override;

private:
    friend class TNameItem;
    TNameItem *FindInBucket(std::string_view name, std::uint32_t hash) const;
    void Rehash(int length);
    void UnhashItem(TNameItem *item);
    void HashItem(TNameItem *item);
    void Rename(TNameItem *item, const std::string &name);
    THashTableState FTable;
};

class TIDItem : public TBaseItem {
public:
    explicit TIDItem(std::int32_t id = 0);
    ~TIDItem() noexcept(false) override;
    std::int32_t ID() const { return FID; }
    void SetID(std::int32_t id);
    std::uint32_t Hash() const { return FHash; }

private:
    friend class TIDList;
    TIDItem *FNextInBucket = nullptr;
    std::int32_t FID = 0;
    std::uint32_t FHash = 0;
};

class TIDList : public TBaseList {
public:
    explicit TIDList(std::uint32_t options = 0);
    ~TIDList() override;
    void Remove(TBaseItem *item) override;
    void Clear() override;
    TIDItem *Find(std::int32_t id) const;
    virtual std::uint32_t HashOf(std::int32_t id) const;
    int BucketCount() const { return static_cast<int>(FTable.Buckets.size()); }

protected:
    void BeforeAdd(TBaseItem *item) override;
    void AfterAdd(TBaseItem *item) override;

private:
    friend class TIDItem;
    TIDItem *FindInBucket(std::int32_t id, std::uint32_t hash) const;
    void Rehash(int length);
    void UnhashItem(TIDItem *item);
    void HashItem(TIDItem *item);
    void ReID(TIDItem *item, std::int32_t id);
    THashTableState FTable;
};
