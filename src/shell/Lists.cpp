/*
 * Implements lists whose items carry their own links, plus two hashed lists that index their items
 * by name or by ID through chains kept inside the items. Every insertion goes through Link, which
 * calls the virtual BeforeAdd hook (type check, duplicate handling, table growth) before linking
 * and AfterAdd after it; this is how the hashed lists keep their tables in step. The hashed lists
 * override Remove so an item is unhashed before Unlink. Clear and the destructor detach each item
 * before freeing it, so the item's own destructor does not call back into the list. Sort merges
 * along the next links only and rebuilds the prior links at the end.
 */
#include "shell/Lists.h"

#include <zlib.h>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// __cxa_demangle returns a malloc'd buffer, so it is freed with std::free. When demangling fails,
// the raw type name is returned.
std::string demangle(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Merge of two chains linked through `next`; a's items come first on ties (stable).
template <class Node, class Next, class Less> Node *mergeChains(Node *a, Node *b, Next next, const Less &mayStayBefore)
{
    // A local dummy node serves as the head of the merged chain, so the first pick needs no
    // special case; only its link field is used. For a TBaseItem its destructor finds no list and
    // does nothing.
    Node head{};
    Node *tail = &head;
    while (a && b) {
        // Taking a whenever it may stay before b keeps equal items in their input order.
        if (mayStayBefore(a, b)) {
            next(tail) = a;
            tail = a;
            a = next(a);
        } else {
            next(tail) = b;
            tail = b;
            b = next(b);
        }
    }
    next(tail) = a ? a : b;
    return next(&head);
}

} // namespace

std::uint32_t Crc32(const void *data, std::size_t length, std::uint32_t crc)
{
    // zlib's CRC-32 is the same function (reflected 0xEDB88320, pre- and post-inverted, chainable).
    return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef *>(data), length));
}

// ---------------------------------------------------------------- TBaseItem

TBaseItem::~TBaseItem() noexcept(false) { LeaveListOnDestroy(); }

void TBaseItem::LeaveListOnDestroy()
{
    TBaseList *list = FList;
    if (list == nullptr)
        return;
    // The option is read before Remove, while the item is still known to be in the list.
    const bool raise = (list->Options() & loRaiseOnOwnedDestroy) != 0;
    list->Remove(this);
    // Throwing while another exception is already unwinding would terminate the program, so in
    // that case the item only leaves the list.
    if (raise && std::uncaught_exceptions() == 0)
        throw EListException(demangle(typeid(*this).name()) + ".Destroy: Item owned by list and is being destroyed!");
}

// ---------------------------------------------------------------- TBaseList

TBaseList::~TBaseList()
{
    // Items freed here must not find their way back into this half-destroyed list.
    TBaseItem *item = FFirst;
    FFirst = FLast = nullptr;
    FCount = 0;
    while (item) {
        TBaseItem *next = item->FNext;
        // With FList cleared, the item's destructor finds no list in LeaveListOnDestroy, so
        // loRaiseOnOwnedDestroy does not fire and nothing calls back into this list.
        item->FList = nullptr;
        item->FNext = item->FPrior = nullptr;
        try {
            FreeItem(item);
        } catch (...) {
            // A destructor cannot report it; the item is gone either way.
        }
        item = next;
    }
}

std::string TBaseList::ClassName() const { return demangle(typeid(*this).name()); }

void TBaseList::Raise(const std::string &message) const { throw EListException(message); }

void TBaseList::FreeItem(TBaseItem *item) { delete item; }

void TBaseList::BeforeAdd(TBaseItem *) {}
void TBaseList::AfterAdd(TBaseItem *) {}

void TBaseList::Add(TBaseItem *item)
{
    // Adding an item that is already here changes nothing and does not raise, unlike Insert.
    if (item != nullptr && item->FList == this)
        return;
    // A null FInsertBefore makes Link append.
    FInsertBefore = nullptr;
    Link(item, "Add");
}

void TBaseList::InsertItem(TBaseItem *before, TBaseItem *item)
{
    // Both checks run before anything changes, so a refused Insert leaves both lists as they were.
    if (before != nullptr && before->FList != this)
        Raise(ClassName() + ".Insert: Cannot insert before an item that is not in the list.");
    if (item != nullptr && item->FList == this)
        Raise(ClassName() + ".Insert: Item already in the list.");
    FInsertBefore = before;
    Link(item, "Insert");
}

void TBaseList::Link(TBaseItem *item, const char *operation)
{
    if (item == nullptr)
        Raise(ClassName() + "." + operation + ": Item not assigned.");
    // Without loMoveFromOtherList, an item owned by another list is refused before any hook runs.
    if (item->FList != nullptr && (FOptions & loMoveFromOtherList) == 0)
        Raise(ClassName() + "." + operation + ": Item already owned by another list.");
    // BeforeAdd may free a duplicate, even the one we insert before (Unlink then moves FInsertBefore on).
    try {
        BeforeAdd(item);
    } catch (...) {
        // Clearing the pending position keeps a later Add from inserting at a stale spot.
        FInsertBefore = nullptr;
        throw;
    }
    // The item leaves its old list only after BeforeAdd accepted it, so a refused item stays where
    // it was. Remove is virtual, so a hashed source list also unhashes it.
    if (item->FList != nullptr)
        item->FList->Remove(item);
    TBaseItem *before = FInsertBefore;
    FInsertBefore = nullptr;
    item->FList = this;
    item->FNext = before;
    // When before is null, the prior item is FLast and the item is appended; otherwise it takes
    // before's place and before follows it.
    item->FPrior = before ? before->FPrior : FLast;
    if (item->FPrior)
        item->FPrior->FNext = item;
    else
        FFirst = item;
    if (before)
        before->FPrior = item;
    else
        FLast = item;
    ++FCount;
    // AfterAdd runs only once the item is linked and counted.
    AfterAdd(item);
}

void TBaseList::CheckRemovable(TBaseItem *item, const char *operation)
{
    if (item == nullptr)
        Raise(ClassName() + "." + operation + ": Item not assigned.");
    if (item->FList != this)
        Raise(ClassName() + "." + operation + ": Cannot remove an item that is not in the list.");
}

void TBaseList::Unlink(TBaseItem *item)
{
    // If the item a pending Insert targets is unlinked (a duplicate freed in BeforeAdd), the
    // target moves to its successor, or to null, which appends.
    if (item == FInsertBefore)
        FInsertBefore = item->FNext;
    if (item->FPrior)
        item->FPrior->FNext = item->FNext;
    else
        FFirst = item->FNext;
    if (item->FNext)
        item->FNext->FPrior = item->FPrior;
    else
        FLast = item->FPrior;
    item->FNext = item->FPrior = nullptr;
    item->FList = nullptr;
    --FCount;
}

void TBaseList::Remove(TBaseItem *item)
{
    CheckRemovable(item, "Remove");
    Unlink(item);
}

void TBaseList::Clear()
{
    TBaseItem *item = FFirst;
    FFirst = FLast = nullptr;
    FCount = 0;
    // Every item is freed even if some frees throw; only the first exception is kept and rethrown
    // once the list is empty.
    std::exception_ptr failure;
    while (item) {
        TBaseItem *next = item->FNext;
        item->FList = nullptr;
        item->FNext = item->FPrior = nullptr;
        try {
            FreeItem(item);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        item = next;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TBaseList::MoveToFront(TBaseItem *item)
{
    CheckRemovable(item, "MoveToFront");
    if (item == FFirst)
        return;
    // Unlink without touching the hash chains: the item stays in this list.
    item->FPrior->FNext = item->FNext;
    if (item->FNext)
        item->FNext->FPrior = item->FPrior;
    else
        FLast = item->FPrior;
    item->FPrior = nullptr;
    item->FNext = FFirst;
    FFirst->FPrior = item;
    FFirst = item;
}

void TBaseList::Sort(const TCompare &mayStayBefore, bool runs)
{
    if (FCount < 2)
        return;
    auto next = [](TBaseItem *n) -> TBaseItem *& { return n->FNext; };
    // Bottom-up merge sort using bins like a binary counter: bin k holds a merged chain built from
    // 2^k runs, or nothing. Each new run carries upward, merging with every occupied bin until it
    // reaches an empty one. For example, after three runs bins 0 and 1 are occupied; the fourth
    // run merges with both and lands in bin 2.
    TBaseItem *bins[32] = {};
    TBaseItem *rest = FFirst;
    while (rest) {
        TBaseItem *run = rest;
        TBaseItem *tail = rest;
        rest = rest->FNext;
        // With runs, the longest ordered stretch is taken, or two out-of-order items are swapped
        // into a run of two; otherwise each run is a single item.
        if (runs && rest) {
            if (mayStayBefore(tail, rest)) {
                while (rest && mayStayBefore(tail, rest)) {
                    tail = rest;
                    rest = rest->FNext;
                }
            } else {
                // Two out-of-order items become a run of two.
                TBaseItem *second = rest;
                rest = rest->FNext;
                second->FNext = run;
                run = second;
                // After the swap, the original first item is the tail of the run.
                tail = second->FNext;
            }
        }
        // Cutting the run's chain off from the rest keeps the merges from walking into unsorted
        // items.
        tail->FNext = nullptr;
        int k = 0;
        // The carry stops at bin 31, which then takes every further merge.
        for (; k < 31 && bins[k]; ++k) {
            run = mergeChains(bins[k], run, next, mayStayBefore);
            bins[k] = nullptr;
        }
        // A bin holds items that came earlier than the new run, so it is passed as the first chain
        // to keep ties stable.
        bins[k] = bins[k] ? mergeChains(bins[k], run, next, mayStayBefore) : run;
    }
    TBaseItem *result = nullptr;
    // Higher bins hold earlier items, and result holds the lower bins' later items, so each bin is
    // passed first to keep the sort stable.
    for (auto *bin : bins)
        if (bin)
            result = result ? mergeChains(bin, result, next, mayStayBefore) : bin;
    FFirst = result;
    // Merging set only the next links; the prior links and FLast are rebuilt in one pass.
    TBaseItem *prior = nullptr;
    for (TBaseItem *item = result; item; item = item->FNext) {
        item->FPrior = prior;
        prior = item;
    }
    FLast = prior;
}

// ---------------------------------------------------------------- hash table helpers

namespace {

// The length must be a power of two so that Mask = length-1 picks a bucket. With 16 buckets the
// table grows when the count reaches 8. Shrinking is off (-1) up to 64 buckets; with 128 buckets
// it shrinks once the count falls below 16.
void initTable(THashTableState &t, int length)
{
    t.Buckets.assign(static_cast<std::size_t>(length), nullptr);
    t.Mask = static_cast<std::uint32_t>(length - 1);
    t.GrowThreshold = length / 2;
    t.ShrinkThreshold = (THashTableState::MinLength / 2 >= length / 8) ? -1 : length / 8;
}

} // namespace

// ---------------------------------------------------------------- TNameItem / TNameList

TNameItem::TNameItem(std::string name) : FName(std::move(name)), FHash(Crc32(FName)) {}

TNameItem::~TNameItem() noexcept(false) { LeaveListOnDestroy(); }

void TNameItem::SetName(const std::string &name)
{
    if (name == FName)
        return;
    if (auto *list = dynamic_cast<TNameList *>(List()))
        list->Rename(this, name);
    else {
        FName = name;
        FHash = Crc32(FName);
    }
}

TNameList::TNameList(std::uint32_t options) : TBaseList(options) { initTable(FTable, THashTableState::MinLength); }

TNameList::~TNameList()
{
    // The base destructor frees the items; they must no longer reach this list's table.
    TBaseItem *item = First();
    while (item) {
        static_cast<TNameItem *>(item)->FNextInBucket = nullptr;
        item = item->Next();
    }
}

TNameItem *TNameList::FindInBucket(std::string_view name, std::uint32_t hash) const
{
    // The stored hash is compared first, so the strings are compared only when the hashes match.
    for (TNameItem *item = static_cast<TNameItem *>(FTable.Buckets[hash & FTable.Mask]); item;
         item = item->FNextInBucket)
        if (item->FHash == hash && item->FName == name)
            return item;
    return nullptr;
}

TNameItem *TNameList::Find(std::string_view name) const
{
    TNameItem *item = FindInBucket(name, HashOf(name));
    if (item == nullptr && (Options() & loRaiseNotFound))
        Raise(ClassName() + ": Item not found: " + std::string(name));
    return item;
}

void TNameList::Rehash(int length)
{
    initTable(FTable, length);
    for (TBaseItem *b = First(); b; b = b->Next()) {
        auto *item = static_cast<TNameItem *>(b);
        // Each item is pushed onto the front of its bucket's chain; the order within a bucket has
        // no meaning.
        TBaseItem *&bucket = FTable.Buckets[item->FHash & FTable.Mask];
        item->FNextInBucket = static_cast<TNameItem *>(bucket);
        bucket = item;
    }
}

void TNameList::HashItem(TNameItem *item)
{
    TBaseItem *&bucket = FTable.Buckets[item->FHash & FTable.Mask];
    item->FNextInBucket = static_cast<TNameItem *>(bucket);
    bucket = item;
}

void TNameList::UnhashItem(TNameItem *item)
{
    TBaseItem *&bucket = FTable.Buckets[item->FHash & FTable.Mask];
    // If the item is not in the chain, the bucket is left unchanged.
    TNameItem *prev = nullptr;
    for (auto *cur = static_cast<TNameItem *>(bucket); cur; prev = cur, cur = cur->FNextInBucket) {
        if (cur != item)
            continue;
        if (prev)
            prev->FNextInBucket = item->FNextInBucket;
        else
            bucket = item->FNextInBucket;
        item->FNextInBucket = nullptr;
        return;
    }
}

void TNameList::BeforeAdd(TBaseItem *base)
{
    auto *item = dynamic_cast<TNameItem *>(base);
    if (item == nullptr)
        Raise(ClassName() + ".Add: Item is not of correct type (" + demangle(typeid(*base).name()) + ")");
    // The hash is recomputed with the virtual HashOf, because the item's constructor used Crc32
    // and a subclass may hash differently.
    item->FHash = HashOf(item->FName);
    if (TNameItem *old = FindInBucket(item->FName, item->FHash)) {
        if ((Options() & loReplaceDuplicate) == 0)
            Raise(ClassName() + ".Add: Item with same Name already in list: " + item->FName);
        // Remove runs before FreeItem, so the old item's destructor finds no list and does not
        // raise. If old is the pending Insert target, Unlink moves that target on.
        Remove(old);
        FreeItem(old);
    }
    // The check runs before the new item is linked, so AfterAdd hashes it into the new table. For
    // example, adding the ninth item to a 16-bucket table (count 8, threshold 8) rebuilds it with
    // 32 buckets and a threshold of 16.
    if (Count() >= FTable.GrowThreshold)
        Rehash(FTable.GrowThreshold * 4);
}

void TNameList::AfterAdd(TBaseItem *base) { HashItem(static_cast<TNameItem *>(base)); }

void TNameList::Remove(TBaseItem *base)
{
    CheckRemovable(base, "Remove");
    auto *item = dynamic_cast<TNameItem *>(base);
    if (item == nullptr)
        Raise(ClassName() + ".Remove: Item is not of correct type (" + demangle(typeid(*base).name()) + ")");
    UnhashItem(item);
    Unlink(item);
    // For example, a 128-bucket table (shrink threshold 16) that drops to 15 items is rebuilt with
    // 32 buckets.
    if (Count() < FTable.ShrinkThreshold)
        Rehash(FTable.ShrinkThreshold * 2);
}

void TNameList::Clear()
{
    // The chains are cut and the table reset before the base Clear frees the items; the items are
    // freed with no list, so nothing unhashes them from the old buckets.
    for (TBaseItem *b = First(); b; b = b->Next())
        static_cast<TNameItem *>(b)->FNextInBucket = nullptr;
    initTable(FTable, THashTableState::MinLength);
    TBaseList::Clear();
}

void TNameList::Rename(TNameItem *item, const std::string &name)
{
    // The new name is checked before anything changes, so a refused rename leaves the item's name,
    // hash and bucket as they were.
    const std::uint32_t hash = HashOf(name);
    TNameItem *other = FindInBucket(name, hash);
    if (other != nullptr && other != item)
        Raise(ClassName() + ".Add: Item with same Name already in list: " + name);
    UnhashItem(item);
    item->FName = name;
    item->FHash = hash;
    HashItem(item);
}

// ---------------------------------------------------------------- TIDItem / TIDList

TIDItem::TIDItem(std::int32_t id) : FID(id) {}

TIDItem::~TIDItem() noexcept(false) { LeaveListOnDestroy(); }

void TIDItem::SetID(std::int32_t id)
{
    if (id == FID)
        return;
    if (auto *list = dynamic_cast<TIDList *>(List()))
        list->ReID(this, id);
    else
        FID = id;
}

TIDList::TIDList(std::uint32_t options) : TBaseList(options) { initTable(FTable, THashTableState::MinLength); }

TIDList::~TIDList()
{
    TBaseItem *item = First();
    while (item) {
        static_cast<TIDItem *>(item)->FNextInBucket = nullptr;
        item = item->Next();
    }
}

std::uint32_t TIDList::HashOf(std::int32_t id) const
{
    const auto a = static_cast<std::uint32_t>(id);
    // Bits 4 and up are folded into the low bits that the mask keeps. For example, IDs 0x10 and
    // 0x20 hash to 0x11 and 0x22, so they land in buckets 1 and 2 of a 16-bucket table instead of
    // both in 0.
    return a ^ (a >> 4) ^ (a >> 8);
}

TIDItem *TIDList::FindInBucket(std::int32_t id, std::uint32_t hash) const
{
    // The ID comparison alone decides, since equal IDs always give equal hashes.
    for (TIDItem *item = static_cast<TIDItem *>(FTable.Buckets[hash & FTable.Mask]); item; item = item->FNextInBucket)
        if (item->FID == id)
            return item;
    return nullptr;
}

TIDItem *TIDList::Find(std::int32_t id) const
{
    TIDItem *item = FindInBucket(id, HashOf(id));
    if (item == nullptr && (Options() & loRaiseNotFound))
        Raise(ClassName() + ": Item not found: " + std::to_string(id));
    return item;
}

void TIDList::Rehash(int length)
{
    initTable(FTable, length);
    for (TBaseItem *b = First(); b; b = b->Next())
        HashItem(static_cast<TIDItem *>(b));
}

void TIDList::HashItem(TIDItem *item)
{
    TBaseItem *&bucket = FTable.Buckets[item->FHash & FTable.Mask];
    item->FNextInBucket = static_cast<TIDItem *>(bucket);
    bucket = item;
}

void TIDList::UnhashItem(TIDItem *item)
{
    TBaseItem *&bucket = FTable.Buckets[item->FHash & FTable.Mask];
    TIDItem *prev = nullptr;
    for (auto *cur = static_cast<TIDItem *>(bucket); cur; prev = cur, cur = cur->FNextInBucket) {
        if (cur != item)
            continue;
        if (prev)
            prev->FNextInBucket = item->FNextInBucket;
        else
            bucket = item->FNextInBucket;
        item->FNextInBucket = nullptr;
        return;
    }
}

void TIDList::BeforeAdd(TBaseItem *base)
{
    auto *item = dynamic_cast<TIDItem *>(base);
    if (item == nullptr)
        Raise(ClassName() + ".Add: Item is not of correct type (" + demangle(typeid(*base).name()) + ")");
    item->FHash = HashOf(item->FID);
    // Handles duplicates and growth exactly as TNameList::BeforeAdd does, keyed by ID.
    if (TIDItem *old = FindInBucket(item->FID, item->FHash)) {
        if ((Options() & loReplaceDuplicate) == 0)
            Raise(ClassName() + ".Add/ReID: Item with same ID already in list: " + std::to_string(item->FID));
        Remove(old);
        FreeItem(old);
    }
    if (Count() >= FTable.GrowThreshold)
        Rehash(FTable.GrowThreshold * 4);
}

void TIDList::AfterAdd(TBaseItem *base) { HashItem(static_cast<TIDItem *>(base)); }

void TIDList::Remove(TBaseItem *base)
{
    CheckRemovable(base, "Remove");
    auto *item = dynamic_cast<TIDItem *>(base);
    if (item == nullptr)
        Raise(ClassName() + ".Remove: Item is not of correct type (" + demangle(typeid(*base).name()) + ")");
    UnhashItem(item);
    Unlink(item);
    // Shrinks on the same thresholds as TNameList::Remove.
    if (Count() < FTable.ShrinkThreshold)
        Rehash(FTable.ShrinkThreshold * 2);
}

void TIDList::Clear()
{
    for (TBaseItem *b = First(); b; b = b->Next())
        static_cast<TIDItem *>(b)->FNextInBucket = nullptr;
    initTable(FTable, THashTableState::MinLength);
    TBaseList::Clear();
}

void TIDList::ReID(TIDItem *item, std::int32_t id)
{
    const std::uint32_t hash = HashOf(id);
    TIDItem *other = FindInBucket(id, hash);
    // The ID is checked before the item is unhashed, so a refused ReID leaves it in place under
    // its old ID.
    if (other != nullptr && other != item)
        Raise(ClassName() + ".Add/ReID: Item with same ID already in list: " + std::to_string(id));
    UnhashItem(item);
    item->FID = id;
    item->FHash = hash;
    HashItem(item);
}
