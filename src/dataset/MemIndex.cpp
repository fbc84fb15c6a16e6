// The intrusive indexes of TMemDataSet: hash tables whose chains run through the records, and AVL
// trees whose nodes live inside the records. Nothing here allocates except a hash-table rebuild.
#include "dataset/MemDataSetInternal.h"
#include "base/Assert.h"
#include "dataset/MemDataSet.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string>

using namespace memds;

namespace {

// Unit name passed with each EInternalError thrown here, so the messages name this source.
const char *const kUnit = "UnitDataSet";

// ---- node access (packed, unaligned)
// hash node: [next record][stored hash u32]
// tree node: [left][right][parent][balance u8]; balance 1 left-heavy, 2 balanced, 3 right-heavy
constexpr std::size_t P = sizeof(void *);

// Views one tree index's node area inside each record. Left, right and parent are raw record
// pointers read and written unaligned through load/store. The descriptor holds only Root and
// Count, so every walk starts from ix.Root and follows these links.
struct Tree {
    TMemIndexDescriptor &ix;
    std::uint8_t *node(const TMemRecord *r) const { return const_cast<TMemRecord *>(r)->Data() + ix.NodeOffset; }
    TMemRecord *L(const TMemRecord *r) const { return load<TMemRecord *>(node(r)); }
    TMemRecord *R(const TMemRecord *r) const { return load<TMemRecord *>(node(r) + P); }
    TMemRecord *Par(const TMemRecord *r) const { return load<TMemRecord *>(node(r) + 2 * P); }
    // The byte holds balance + 2, so -1..+1 are stored as 1..3 in an unsigned byte. B and setB
    // apply the offset both ways, and ±2 appears only briefly before rebalance.
    int B(const TMemRecord *r) const { return static_cast<int>(node(r)[3 * P]) - 2; }
    void setL(TMemRecord *r, TMemRecord *v) const { store(node(r), v); }
    void setR(TMemRecord *r, TMemRecord *v) const { store(node(r) + P, v); }
    void setPar(TMemRecord *r, TMemRecord *v) const { store(node(r) + 2 * P, v); }
    void setB(TMemRecord *r, int b) const { node(r)[3 * P] = static_cast<std::uint8_t>(b + 2); }

    // Points whatever referred to oldChild at newChild: ix.Root when there is no parent, otherwise
    // whichever child slot of parent held oldChild. Callers set the parent links of the moved
    // nodes themselves.
    void replaceChild(TMemRecord *parent, TMemRecord *oldChild, TMemRecord *newChild) const
    {
        if (parent == nullptr)
            ix.Root = newChild;
        else if (L(parent) == oldChild)
            setL(parent, newChild);
        else
            setR(parent, newChild);
    }

    // Rotations keep the balance factors (height(right) - height(left)) exact.
    TMemRecord *rotateLeft(TMemRecord *x) const
    {
        // y, the right child, becomes the subtree root, and its left subtree (inner) moves under x
        // as x's right subtree, so the in-order sequence is unchanged.
        TMemRecord *y = R(x);
        TMemRecord *parent = Par(x);
        TMemRecord *inner = L(y);
        setR(x, inner);
        if (inner)
            setPar(inner, x);
        setL(y, x);
        setPar(x, y);
        setPar(y, parent);
        replaceChild(parent, x, y);
        const int bx = B(x), by = B(y);
        // New factors come from the old ones without knowing heights. Example: bx = +2, by = +1
        // gives nbx = 0, nby = 0. With bx = +2, by = 0 the result is nbx = +1, nby = -1, and the
        // subtree keeps its height.
        const int nbx = bx - 1 - std::max(by, 0);
        const int nby = by - 1 + std::min(nbx, 0);
        setB(x, nbx);
        setB(y, nby);
        return y;
    }
    TMemRecord *rotateRight(TMemRecord *x) const
    {
        TMemRecord *y = L(x);
        TMemRecord *parent = Par(x);
        TMemRecord *inner = R(y);
        setL(x, inner);
        if (inner)
            setPar(inner, x);
        setR(y, x);
        setPar(x, y);
        setPar(y, parent);
        replaceChild(parent, x, y);
        const int bx = B(x), by = B(y);
        // Mirror of rotateLeft. bx = -2, by = -1 gives nbx = 0, nby = 0; bx = -2, by = 0 gives nbx
        // = -1, nby = +1.
        const int nbx = bx + 1 - std::min(by, 0);
        const int nby = by + 1 + std::max(nbx, 0);
        setB(x, nbx);
        setB(y, nby);
        return y;
    }
    // p has balance +-2: single or double rotation; returns the subtree's new root.
    TMemRecord *rebalance(TMemRecord *p) const
    {
        // Right-heavy p whose right child is left-heavy first gets that child rotated right (the
        // right-left case), so the final left rotation leaves every factor in -1..+1. The
        // left-heavy branch mirrors this.
        if (B(p) > 0) {
            if (B(R(p)) < 0)
                rotateRight(R(p));
            return rotateLeft(p);
        }
        if (B(L(p)) > 0)
            rotateLeft(L(p));
        return rotateRight(p);
    }

    // Membership without a search: a record is in the tree when it has a parent or is the root.
    // This holds only because insert sets the links and remove clears them on the record it takes
    // out.
    bool contains(const TMemRecord *r) const { return Par(r) != nullptr || ix.Root == r; }

    // cmp(node) compares the new key with the node's key.
    template <class Cmp> bool insert(TMemRecord *r, const Cmp &cmp) const
    {
        TMemRecord *parent = nullptr;
        TMemRecord *cur = ix.Root;
        bool left = false;
        // Every kind but mikTree refuses a second equal key; mikTree keeps duplicates.
        const bool unique = ix.Kind != mikTree;
        while (cur) {
            const int c = cmp(cur);
            if (c == 0 && unique)
                return false;
            parent = cur;
            left = c < 0; // equal keys go right: insertion order is kept
            cur = left ? L(cur) : R(cur);
        }
        // The new record becomes a leaf with balance 0, whatever its node bytes held before.
        setL(r, nullptr);
        setR(r, nullptr);
        setPar(r, parent);
        setB(r, 0);
        if (parent == nullptr) {
            ix.Root = r;
        } else {
            if (left)
                setL(parent, r);
            else
                setR(parent, r);
            // Retrace toward the root, moving each ancestor's factor one step toward the side that
            // grew. A factor of 0 means that subtree's height did not change, so the walk stops.
            // ±2 needs one rebalance, which restores the height the subtree had before the insert,
            // so the walk stops too. ±1 means the subtree grew, and the walk goes on to the
            // parent.
            TMemRecord *child = r;
            for (TMemRecord *p = parent; p; child = p, p = Par(p)) {
                setB(p, B(p) + (L(p) == child ? -1 : 1));
                if (B(p) == 0)
                    break;
                if (B(p) == 2 || B(p) == -2) {
                    rebalance(p);
                    break;
                }
            }
        }
        // Count grows only on a real link. The duplicate refusal returns before this line, and so
        // does the already-present case handled by callers.
        ++ix.Count;
        return true;
    }

    // A record not in the tree is ignored, so removing it twice is harmless.
    void remove(TMemRecord *n) const
    {
        if (!contains(n))
            return;
        // fix is the lowest node whose subtree lost height, and fromLeft tells on which side. The
        // retrace below starts there; it stays null when the root is removed with at most one
        // child.
        TMemRecord *fix = nullptr; // where the height loss starts
        bool fromLeft = false;
        TMemRecord *parent = Par(n);
        // With two children, n's position is taken over by relinking its in-order successor s.
        // Pointers to records held elsewhere therefore stay valid.
        if (L(n) && R(n)) {
            // Replace n by its in-order successor s (the records themselves move, not values).
            TMemRecord *s = R(n);
            while (L(s))
                s = L(s);
            // When s is n's direct right child, it keeps its own right subtree. The height loss is
            // then on s's right side.
            if (s == R(n)) {
                fix = s;
                fromLeft = false;
            } else {
                // Otherwise s is cut out of its parent sp, whose left slot takes s's right child.
                // s then adopts n's right subtree, and sp has lost height on its left.
                TMemRecord *sp = Par(s);
                TMemRecord *sr = R(s);
                setL(sp, sr);
                if (sr)
                    setPar(sr, sp);
                setR(s, R(n));
                setPar(R(n), s);
                fix = sp;
                fromLeft = true;
            }
            setL(s, L(n));
            setPar(L(n), s);
            setPar(s, parent);
            // s inherits n's balance because it now stands over n's two subtrees; the retrace then
            // corrects it for the lost height.
            setB(s, B(n));
            replaceChild(parent, n, s);
        } else {
            // At most one child: that child is linked straight to n's parent, and the parent (if
            // any) becomes the retrace start on n's side.
            TMemRecord *child = L(n) ? L(n) : R(n);
            if (child)
                setPar(child, parent);
            if (parent) {
                fromLeft = L(parent) == n;
                fix = parent;
            }
            replaceChild(parent, n, child);
        }
        // Clearing n's links is what makes contains report it as absent afterwards.
        setL(n, nullptr);
        setR(n, nullptr);
        setPar(n, nullptr);
        setB(n, 0);
        --ix.Count;
        TMemRecord *p = fix;
        while (p) {
            // Losing height on the left raises the factor by one, and on the right lowers it. A
            // result of ±1 means this node's height is unchanged, so the walk stops. A result of 0
            // means the node shrank, and the walk continues upward.
            setB(p, B(p) + (fromLeft ? 1 : -1));
            const int b = B(p);
            if (b == 1 || b == -1)
                break; // height unchanged
            if (b == 2 || b == -2) {
                // ±2 is rebalanced. If the taller child was balanced (sb == 0), the rotation keeps
                // the subtree height and the walk stops. Otherwise the subtree shrank, and the
                // walk continues from the new subtree root.
                TMemRecord *sibling = b > 0 ? R(p) : L(p);
                const int sb = B(sibling);
                p = rebalance(p);
                if (sb == 0)
                    break; // the rotation kept the height
            }
            // p is the subtree root after any rotation, so the side is read from its parent's link
            // to it.
            TMemRecord *up = Par(p);
            if (up)
                fromLeft = L(up) == p;
            p = up;
        }
    }

    // cmp(node) gives the sign of the sought key against the node's key. A unique kind returns the
    // first match. For mikTree the search goes on left, so the result is the leftmost equal key:
    // the earliest inserted, since equal keys go right and rotations keep in-order.
    template <class Cmp> TMemRecord *find(const Cmp &cmp) const
    {
        TMemRecord *cur = ix.Root;
        TMemRecord *found = nullptr;
        while (cur) {
            const int c = cmp(cur);
            if (c == 0) {
                if (ix.Kind != mikTree)
                    return cur;
                found = cur; // keep looking left for the first of the equal keys
                cur = L(cur);
            } else {
                cur = c < 0 ? L(cur) : R(cur);
            }
        }
        return found;
    }

    TMemRecord *leftmost(TMemRecord *r) const
    {
        while (r && L(r))
            r = L(r);
        return r;
    }
    TMemRecord *rightmost(TMemRecord *r) const
    {
        while (r && R(r))
            r = R(r);
        return r;
    }
    // In-order successor: the leftmost record of the right subtree, or else the first ancestor
    // reached from its left side. Returns nullptr after the last record.
    TMemRecord *successor(TMemRecord *r) const
    {
        if (R(r))
            return leftmost(R(r));
        TMemRecord *p = Par(r);
        while (p && R(p) == r) {
            r = p;
            p = Par(p);
        }
        return p;
    }
};

// Views one hash index's node area: a next pointer that chains records sharing a bucket, then the
// key's 32-bit hash. HashResize and IndexRemove place records by that stored hash without reading
// keys.
struct Hash {
    TMemIndexDescriptor &ix;
    std::uint8_t *node(const TMemRecord *r) const { return const_cast<TMemRecord *>(r)->Data() + ix.NodeOffset; }
    TMemRecord *next(const TMemRecord *r) const { return load<TMemRecord *>(node(r)); }
    void setNext(TMemRecord *r, TMemRecord *v) const { store(node(r), v); }
    std::uint32_t hash(const TMemRecord *r) const { return load<std::uint32_t>(node(r) + P); }
    void setHash(TMemRecord *r, std::uint32_t h) const { store(node(r) + P, h); }

    // Searches only the bucket named by the record's stored hash.
    bool contains(const TMemRecord *r) const
    {
        for (TMemRecord *cur = ix.Buckets[hash(r) & ix.Mask]; cur; cur = next(cur))
            if (cur == r)
                return true;
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------- maintenance

void TMemDataSet::IndexReset(int index)
{
    // Forgets all entries of one index. A tree just drops its root. A hash index gets a fresh
    // MinBuckets table, and ShrinkThreshold -1 turns shrinking off.
    TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    ix.Count = 0;
    ix.Root = nullptr;
    if (ix.Kind == mikHash) {
        ix.Buckets.assign(TMemIndexDescriptor::MinBuckets, nullptr);
        ix.Buckets.shrink_to_fit();
        ix.Mask = TMemIndexDescriptor::MinBuckets - 1;
        ix.GrowThreshold = TMemIndexDescriptor::MinBuckets;
        ix.ShrinkThreshold = -1;
    } else {
        ix.Buckets.clear();
        ix.Buckets.shrink_to_fit();
    }
}

// Rebuilds the bucket table at a new size from the stored hashes. Each record is pushed onto the
// head of bucket hash & mask, so the order within a chain reverses. The new table is allocated
// before any link changes, so a failed allocation leaves the index as it was.
void TMemDataSet::HashResize(int index, int buckets)
{
    TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    // Sizes must be powers of two, because hash & (size - 1) picks the bucket. For example, 48 is
    // refused because 48 & 47 is 32.
    if (ix.Kind != mikHash || buckets < TMemIndexDescriptor::MinBuckets || (buckets & (buckets - 1)) != 0)
        throw EInternalError(kUnit, "HashResize invalid!");
    Hash h{ix};
    std::vector<TMemRecord *> table(static_cast<std::size_t>(buckets), nullptr);
    const std::uint32_t mask = static_cast<std::uint32_t>(buckets - 1);
    for (TMemRecord *chain : ix.Buckets) {
        while (chain) {
            TMemRecord *next = h.next(chain);
            TMemRecord *&bucket = table[h.hash(chain) & mask];
            h.setNext(chain, bucket);
            bucket = chain;
            chain = next;
        }
    }
    ix.Buckets.swap(table);
    ix.Mask = mask;
    ix.GrowThreshold = buckets;
    // The shrink threshold is a quarter of the size, or -1 (never shrink) once that quarter would
    // not exceed MinBuckets. For example, 256 buckets give 64, if 64 > MinBuckets.
    ix.ShrinkThreshold = buckets / 4 > TMemIndexDescriptor::MinBuckets ? buckets / 4 : -1;
}

int TMemDataSet::HashBucketCount(int index) const
{
    CheckIndexNumber(index);
    return static_cast<int>(FIndexes[static_cast<std::size_t>(index)].Buckets.size());
}

int TMemDataSet::IndexEntryCount(int index) const
{
    CheckIndexNumber(index);
    return FIndexes[static_cast<std::size_t>(index)].Count;
}

// Whether the record belongs in the index: the key field's null-mask bit is set, or for a
// composite index every member field's bit is set.
bool TMemDataSet::InIndexByKey(int index, const TMemRecord *record) const noexcept
{
    const TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    const std::uint8_t *data = record->Data();
    if (ix.KeyField >= 0) {
        const TMemFieldDescriptor &fd = FFields[static_cast<std::size_t>(ix.KeyField)];
        return (data[fd.NullOffset] & fd.NullMask) != 0;
    }
    for (int m : ix.CompositeFields) {
        const TMemFieldDescriptor &fd = FFields[static_cast<std::size_t>(m)];
        if ((data[fd.NullOffset] & fd.NullMask) == 0)
            return false;
    }
    return true;
}

// Whether the record is linked in now. VerifyIndexes compares this with InIndexByKey.
bool TMemDataSet::IndexContains(int index, const TMemRecord *record) const noexcept
{
    auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(index)]);
    if (ix.Kind == mikHash)
        return Hash{ix}.contains(record);
    return Tree{ix}.contains(record);
}

namespace {

// Compares the composite key of record a with that of b (or with probe raws when b is null).
int compareComposite(const std::vector<TMemFieldDescriptor> &fields, const TMemIndexDescriptor &ix, const TMemRecord *a,
                     const TMemRecord *b, const std::uint8_t *const *probe)
{
    // Fields are compared in the index's order, and the first difference decides, so earlier
    // fields weigh more.
    for (std::size_t i = 0; i < ix.CompositeFields.size(); ++i) {
        const TMemFieldDescriptor &fd = fields[static_cast<std::size_t>(ix.CompositeFields[i])];
        const std::uint8_t *pa = a->Data() + fd.Offset;
        // With b null, the i-th probe pointer supplies b's field, in the same raw layout as a
        // record.
        const std::uint8_t *pb = b ? b->Data() + fd.Offset : probe[i];
        const int c = withTraits(fd.Type, [&](auto traits) {
            using Tr = decltype(traits);
            return Tr::cmp(Tr::read(pa), Tr::read(pb));
        });
        if (c != 0)
            return c;
    }
    return 0;
}

} // namespace

// Links a record into one index. Returns true when it was linked or was already there. Returns
// false, changing nothing, when a unique index already holds another record with an equal key.
bool TMemDataSet::IndexInsert(int index, TMemRecord *record)
{
    TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    // KeyType mftNone marks a composite index, which is handled as a tree ordered by
    // compareComposite.
    if (ix.KeyType == mftNone) {
        Tree t{ix};
        if (t.contains(record))
            return true;
        return t.insert(record,
                        [&](const TMemRecord *node) { return compareComposite(FFields, ix, record, node, nullptr); });
    }
    const std::uint8_t *keyPtr = record->Data() + ix.KeyOffset;
    return withTraits(ix.KeyType, [&](auto traits) -> bool {
        using Tr = decltype(traits);
        const auto key = Tr::read(keyPtr);
        if (ix.Kind == mikHash) {
            Hash h{ix};
            // Doubles the table once entries reach the bucket count, before the new entry is
            // added. For example, 16 entries in 16 buckets grow the table to 32.
            if (ix.Count >= static_cast<int>(ix.Buckets.size()))
                HashResize(index, static_cast<int>(ix.Buckets.size()) * 2);
            const std::uint32_t hv = Tr::hash(key);
            // The bucket reference is taken only after any resize, because the resize swaps in a
            // new vector.
            TMemRecord *&bucket = ix.Buckets[hv & ix.Mask];
            // Stops on the record itself (already linked) or on another record with an equal key.
            // For the latter, the stored hash is checked before the other key is read.
            for (TMemRecord *cur = bucket; cur; cur = h.next(cur)) {
                if (cur == record)
                    return true;
                if (h.hash(cur) == hv && Tr::eq(Tr::read(cur->Data() + ix.KeyOffset), key))
                    return false;
            }
            // The record is pushed onto the front of its chain, with its hash stored for later
            // removal and resizes.
            h.setHash(record, hv);
            h.setNext(record, bucket);
            bucket = record;
            ++ix.Count;
            return true;
        }
        Tree t{ix};
        if (t.contains(record))
            return true;
        const std::int32_t offset = ix.KeyOffset;
        // The key is read once; each node's key is read from its record data at KeyOffset.
        return t.insert(record, [&](const TMemRecord *node) { return Tr::cmp(key, Tr::read(node->Data() + offset)); });
    });
}

// Unlinks a record from one index; a record not found there is ignored.
void TMemDataSet::IndexRemove(int index, TMemRecord *record) noexcept
{
    TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    if (ix.Kind != mikHash) {
        Tree{ix}.remove(record);
        return;
    }
    Hash h{ix};
    // The bucket comes from the stored hash, so the key is not read again.
    TMemRecord *&bucket = ix.Buckets[h.hash(record) & ix.Mask];
    TMemRecord *prev = nullptr;
    TMemRecord *cur = bucket;
    while (cur && cur != record) {
        prev = cur;
        cur = h.next(cur);
    }
    if (cur == nullptr)
        return;
    if (prev)
        h.setNext(prev, h.next(record));
    else
        bucket = h.next(record);
    h.setNext(record, nullptr);
    --ix.Count;
    // The table shrinks to a quarter once Count falls below ShrinkThreshold. For example, 256
    // buckets with threshold 64 go to 64 buckets when Count reaches 63.
    if (ix.ShrinkThreshold > 0 && ix.Count < ix.ShrinkThreshold) {
        try {
            HashResize(index, static_cast<int>(ix.Buckets.size()) / 4);
        } catch (...) {
            // Out of memory while shrinking: the larger table stays valid.
        }
    }
}

// ---------------------------------------------------------------- finds

namespace {

// The tree half of a find, kept out of line so the hash path stays a short frameless function.
template <class Tr> [[gnu::noinline]] TMemRecord *findInTree(TMemIndexDescriptor &ix, typename Tr::Key key, int option)
{
    if (option & 1)
        throw EInternalError(kUnit, "Not implemented yet.");
    const std::int32_t offset = ix.KeyOffset;
    return Tree{ix}.find([&](const TMemRecord *node) { return Tr::cmp(key, Tr::read(node->Data() + offset)); });
}

// The find of one index, specialised per key type so a lookup is a short straight path.
// Keys are at most 16 bytes (string views, GUIDs): passed by value they stay in registers.
template <class Tr> inline TMemRecord *findIn(const TMemIndexDescriptor &cix, typename Tr::Key key, int option)
{
    // The Hash and Tree helpers take a mutable descriptor; a find only reads through them.
    auto &ix = const_cast<TMemIndexDescriptor &>(cix);
    if (ix.Kind != mikHash)
        return findInTree<Tr>(ix, key, option);
    const std::int32_t offset = ix.KeyOffset;
    Hash h{ix};
    // Hash indexes are unique, so the first match in the chain is the answer.
    const std::uint32_t hv = Tr::hash(key);
    // Fixed-size keys are compared directly: the key sits before the node in the record and
    // often on another cache line, so a hit then never touches the node. Strings check the
    // stored hash first to skip most byte comparisons.
    constexpr bool cheapKey = !std::is_same_v<Tr, AnsiTraits> && !std::is_same_v<Tr, UnicodeTraits>;
    for (TMemRecord *cur = ix.Buckets[hv & ix.Mask]; cur; cur = h.next(cur)) {
        if constexpr (cheapKey) {
            if (Tr::eq(Tr::read(cur->Data() + offset), key))
                return cur;
        } else if (h.hash(cur) == hv && Tr::eq(Tr::read(cur->Data() + offset), key)) {
            return cur;
        }
    }
    return nullptr;
}

// Out of line so that a find saves no registers: an inline throw makes every find push and
// pop them for the exception path.
[[noreturn, gnu::noinline, gnu::cold]] void failKeyType() { throw EDatasetException("Invalid field/index type."); }

} // namespace

// Inline in this unit: it is the whole prologue of every find.
inline const TMemIndexDescriptor &TMemDataSet::FindIndex(int index, TMemAnyType type) const
{
    // Checks both the index number and that the caller's key type equals the index's. Only after
    // that do the traits read keys in that layout.
    if (static_cast<std::size_t>(index) >= FIndexes.size()) [[unlikely]]
        FailOutOfRange();
    const TMemIndexDescriptor &ix = FIndexes[static_cast<std::size_t>(index)];
    if (ix.KeyType != type) [[unlikely]]
        failKeyType();
    return ix;
}

TMemRecord *TMemDataSet::FindInteger(int index, std::int32_t value, int option) const
{
    return findIn<IntegerTraits>(FindIndex(index, mftInteger), value, option);
}

// An Integer-keyed index also takes Int64 values. Values outside the int32 range throw, and others
// are narrowed and looked up as Integer. Any other index must have an Int64 key.
TMemRecord *TMemDataSet::FindInt64(int index, std::int64_t value, int option) const
{
    CheckIndexNumber(index);
    if (FIndexes[static_cast<std::size_t>(index)].KeyType == mftInteger) {
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            throw EDatasetException("Field/index index out of range.");
        return FindInteger(index, static_cast<std::int32_t>(value), option);
    }
    return findIn<Int64Traits>(FindIndex(index, mftInt64), value, option);
}

TMemRecord *TMemDataSet::FindAnsiString(int index, std::string_view value, int option) const
{
    return findIn<AnsiTraits>(FindIndex(index, mftAnsiString), value, option);
}
TMemRecord *TMemDataSet::FindUnicodeString(int index, std::u16string_view value, int option) const
{
    return findIn<UnicodeTraits>(FindIndex(index, mftUnicodeString), value, option);
}
TMemRecord *TMemDataSet::FindSingle(int index, float value, int option) const
{
    return findIn<SingleTraits>(FindIndex(index, mftSingle), value, option);
}
TMemRecord *TMemDataSet::FindDouble(int index, double value, int option) const
{
    return findIn<DoubleTraits>(FindIndex(index, mftDouble), value, option);
}
TMemRecord *TMemDataSet::FindCurrency(int index, std::int64_t value, int option) const
{
    // Currency keys are read and compared through Int64Traits but require an mftCurrency index.
    return findIn<Int64Traits>(FindIndex(index, mftCurrency), value, option);
}
TMemRecord *TMemDataSet::FindGUID(int index, const TGUID &value, int option) const
{
    return findIn<GUIDTraits>(FindIndex(index, mftGUID), value, option);
}
TMemRecord *TMemDataSet::FindWord(int index, std::uint16_t value, int option) const
{
    return findIn<WordTraits>(FindIndex(index, mftWord), value, option);
}
TMemRecord *TMemDataSet::FindByte(int index, std::uint8_t value, int option) const
{
    return findIn<ByteTraits>(FindIndex(index, mftByte), value, option);
}

// Exact lookup on a composite index. Each value is written in the raw layout of its field, and the
// tree is then searched with those probes.
TMemRecord *TMemDataSet::FindComposite(int index, const TMemConstArray &values, int option) const
{
    CheckIndexNumber(index);
    auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(index)]);
    if (ix.KeyType != mftNone)
        throw EDatasetException("Invalid field/index type.");
    if (values.size() != ix.CompositeFields.size())
        throw EDatasetException("Invalid lookup fields in multifield index.");
    if (option & 1)
        throw EInternalError(kUnit, "Not implemented yet.");
    // One 8-byte buffer per value holds the widest supported field, Int64.
    std::vector<std::array<std::uint8_t, 8>> raws(values.size());
    std::vector<const std::uint8_t *> probe(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t v = 0;
        if (auto *i32 = std::get_if<std::int32_t>(&values[i]))
            v = *i32;
        else if (auto *i64 = std::get_if<std::int64_t>(&values[i]))
            v = *i64;
        else
            throw EDatasetException("Unsupported eaaray element type.");
        const TMemFieldDescriptor &fd = FFields[static_cast<std::size_t>(ix.CompositeFields[i])];
        std::uint8_t *raw = raws[i].data();
        // A value that does not fit its field can equal no record, so the find returns nullptr
        // instead of throwing. For example, 70000 for a Word field.
        switch (fd.Type) {
        case mftInteger:
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return nullptr;
            store(raw, static_cast<std::int32_t>(v));
            break;
        case mftInt64:
            store(raw, v);
            break;
        case mftWord:
            if (v < 0 || v > 0xFFFF)
                return nullptr;
            store(raw, static_cast<std::uint16_t>(v));
            break;
        case mftByte:
            if (v < 0 || v > 0xFF)
                return nullptr;
            raw[0] = static_cast<std::uint8_t>(v);
            break;
        default:
            throw EDatasetException("Unsupported eaaray element type.");
        }
        probe[i] = raw;
    }
    // compareComposite compares the node against the probe, while find wants the key against the
    // node, so the sign is flipped.
    return Tree{ix}.find(
        [&](const TMemRecord *node) { return -compareComposite(FFields, ix, node, nullptr, probe.data()); });
}

// ---------------------------------------------------------------- walking

TMemRecord *TMemDataSet::FirstInIndex(int index) const
{
    // A negative index walks the dataset's own record list. Hash indexes have no order of their
    // own, so they walk that list too.
    if (index < 0)
        return FFirst;
    CheckIndexNumber(index);
    auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(index)]);
    if (ix.Kind == mikHash)
        return FFirst;
    // For an empty tree, leftmost returns nullptr.
    return Tree{ix}.leftmost(ix.Root);
}

TMemRecord *TMemDataSet::LastInIndex(int index) const
{
    if (index < 0)
        return FLast;
    CheckIndexNumber(index);
    auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(index)]);
    if (ix.Kind == mikHash)
        return FLast;
    return Tree{ix}.rightmost(ix.Root);
}

TMemRecord *TMemDataSet::NextInIndex(int index, TMemRecord *record) const
{
    // A null record, as after the last one, stays null, so loops end cleanly.
    if (record == nullptr)
        return nullptr;
    if (index < 0)
        return record->Next();
    CheckIndexNumber(index);
    auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(index)]);
    if (ix.Kind == mikHash)
        return record->Next();
    return Tree{ix}.successor(record);
}

// The range starts at the first record in that index's order and advances through NextInIndex.
TMemRecordEnumeratorFactory TMemDataSet::Records(int index) const
{
    return TMemRecordEnumeratorFactory(this, FirstInIndex(index), index);
}

// Moves to the next record in the same order; nullptr ends the walk.
TMemRecordEnumeratorFactory::iterator &TMemRecordEnumeratorFactory::iterator::operator++()
{
    FRecord = FDataSet->NextInIndex(FIndex, FRecord);
    return *this;
}

// ---------------------------------------------------------------- verification

void TMemDataSet::VerifyIndexes() const
{
    // Each broken rule throws an EInternalError naming the index and the check.
    auto bad = [](int index, const std::string &what) {
        throw EInternalError(kUnit, "index " + std::to_string(index) + ": " + what);
    };
    for (int i = 0; i < IndexCount(); ++i) {
        auto &ix = const_cast<TMemIndexDescriptor &>(FIndexes[static_cast<std::size_t>(i)]);
        int keyed = 0;
        // Every dataset record is checked: it must be linked exactly when its key fields are set.
        for (TMemRecord *r = FFirst; r; r = r->Next()) {
            const bool shouldBe = InIndexByKey(i, r);
            keyed += shouldBe ? 1 : 0;
            if (IndexContains(i, r) != shouldBe)
                bad(i, shouldBe ? "a record with its key set is missing" : "a record without key is indexed");
        }
        if (keyed != ix.Count)
            bad(i, "entry count " + std::to_string(ix.Count) + " but " + std::to_string(keyed) + " keyed records");
        if (ix.Kind == mikHash) {
            Hash h{ix};
            const std::size_t n = ix.Buckets.size();
            // The table must be a power of two, at least MinBuckets, with Mask one less than its
            // size.
            if (n < static_cast<std::size_t>(TMemIndexDescriptor::MinBuckets) || (n & (n - 1)) != 0 || ix.Mask != n - 1)
                bad(i, "bucket table size");
            int seen = 0;
            for (std::size_t b = 0; b < n; ++b)
                for (TMemRecord *cur = ix.Buckets[b]; cur; cur = h.next(cur)) {
                    ++seen;
                    if ((h.hash(cur) & ix.Mask) != b)
                        bad(i, "record in the wrong bucket");
                    // Recomputes the hash from the key to check the stored copy.
                    const std::uint32_t expect = withTraits(ix.KeyType, [&](auto traits) {
                        using Tr = decltype(traits);
                        return Tr::hash(Tr::read(cur->Data() + ix.KeyOffset));
                    });
                    if (expect != h.hash(cur))
                        bad(i, "stored hash differs from the key's hash");
                    // Stops on a chain that loops or runs longer than Count, instead of walking
                    // forever.
                    if (seen > ix.Count)
                        bad(i, "more chain entries than the count");
                }
            if (seen != ix.Count)
                bad(i, "chain entries differ from the count");
            continue;
        }
        Tree t{ix};
        // Only the root may have no parent; contains depends on this.
        if (ix.Root && t.Par(ix.Root) != nullptr)
            bad(i, "root has a parent");
        int nodes = 0;
        // Returns the height; checks parents, balance and order recursively.
        std::function<int(TMemRecord *)> walk = [&](TMemRecord *n) -> int {
            if (!n)
                return 0;
            // Counting nodes during the recursion also stops a cycle of child links.
            if (++nodes > ix.Count)
                bad(i, "more tree nodes than the count");
            for (TMemRecord *c : {t.L(n), t.R(n)})
                if (c && t.Par(c) != n)
                    bad(i, "wrong parent link");
            const int hl = walk(t.L(n));
            const int hr = walk(t.R(n));
            // Each stored factor must equal the real height difference (right minus left), within
            // -1..+1.
            if (hr - hl != t.B(n) || hr - hl > 1 || hl - hr > 1)
                bad(i, "balance byte wrong or tree out of balance");
            return 1 + std::max(hl, hr);
        };
        walk(ix.Root);
        if (nodes != ix.Count)
            bad(i, "tree nodes differ from the count");
        TMemRecord *prev = nullptr;
        for (TMemRecord *r = t.leftmost(ix.Root); r; r = t.successor(r)) {
            if (prev) {
                int c = ix.KeyType == mftNone ? compareComposite(FFields, ix, prev, r, nullptr)
                                              : withTraits(ix.KeyType, [&](auto traits) {
                                                    using Tr = decltype(traits);
                                                    return Tr::cmp(Tr::read(prev->Data() + ix.KeyOffset),
                                                                   Tr::read(r->Data() + ix.KeyOffset));
                                                });
                // Unique indexes need strictly rising keys; mikTree allows equal neighbours.
                if (c > 0 || (c == 0 && ix.Kind != mikTree))
                    bad(i, "keys out of order");
            }
            prev = r;
        }
    }
}
