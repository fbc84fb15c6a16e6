// TBaseList / TNameList / TIDList: ownership, hashing, bucket growth and shrinking, options, sort.
#include "shell/Lists.h"

#include "../support/ThrowMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string messageOf(const std::function<void()> &f) { return ThrowMessage<EListException>(f); }

struct TPage : TIDItem {
    using TIDItem::TIDItem;
    static inline int Alive = 0;
    TPage(std::int32_t id) : TIDItem(id) { ++Alive; }
    ~TPage() override { --Alive; }
};

struct TFont : TNameItem {
    explicit TFont(std::string name, int order = 0) : TNameItem(std::move(name)), Order(order) {}
    int Order;
};

std::vector<std::string> names(const TBaseList &list)
{
    std::vector<std::string> v;
    for (TBaseItem *item : list)
        v.push_back(static_cast<TNameItem *>(item)->Name());
    // Walking backwards gives the same items.
    std::vector<std::string> back;
    for (TBaseItem *item = list.Last(); item; item = item->Prior())
        back.insert(back.begin(), static_cast<TNameItem *>(item)->Name());
    EXPECT_EQ(v, back);
    EXPECT_EQ(static_cast<int>(v.size()), list.Count());
    return v;
}

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc32("56789", 5, Crc32("1234")), 0xCBF43926u) << "chained";
}

TEST(BaseList, AddRemoveMoveToFrontAndMessages)
{
    TNameList list;
    auto *a = list.Add(std::make_unique<TFont>("a"));
    auto *b = list.Add(std::make_unique<TFont>("b"));
    auto *c = list.Add(std::make_unique<TFont>("c"));
    list.Add(b); // already here: stays where it is
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c"}));
    list.MoveToFront(c);
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "a", "b"}));
    list.Remove(a);
    EXPECT_EQ(a->List(), nullptr);
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(messageOf([&] { list.Remove(a); }), "TNameList.Remove: Cannot remove an item that is not in the list.");
    EXPECT_EQ(messageOf([&] { list.Remove(nullptr); }), "TNameList.Remove: Item not assigned.");
    EXPECT_EQ(messageOf([&] { list.Add(nullptr); }), "TNameList.Add: Item not assigned.");
    TBaseItem plain;
    EXPECT_EQ(messageOf([&] { list.Add(&plain); }), "TNameList.Add: Item is not of correct type (TBaseItem)");
    TBaseList base;
    base.Add(&plain);
    EXPECT_EQ(messageOf([&] { list.Remove(&plain); }),
              "TNameList.Remove: Cannot remove an item that is not in the list.");
    base.Remove(&plain);
    delete a;
}

TEST(BaseList, OwnershipAcrossLists)
{
    TNameList one, two;
    auto *item = one.Add(std::make_unique<TFont>("x"));
    EXPECT_EQ(messageOf([&] { two.Add(item); }), "TNameList.Add: Item already owned by another list.");
    EXPECT_EQ(one.Count(), 1);
    two.SetOptions(loMoveFromOtherList);
    two.Add(item);
    EXPECT_EQ(one.Count(), 0);
    EXPECT_EQ(one.Find("x"), nullptr);
    EXPECT_EQ(two.Find("x"), item);
}

TEST(NameList, LookupIsExactAndDuplicates)
{
    TNameList list;
    list.Add(std::make_unique<TFont>("abc"));
    EXPECT_NE(list.Find("abc"), nullptr);
    EXPECT_EQ(list.Find("ABC"), nullptr);
    EXPECT_EQ(messageOf([&] { list.Add(std::make_unique<TFont>("abc")); }),
              "TNameList.Add: Item with same Name already in list: abc");
    EXPECT_EQ(list.Count(), 1);
    list.SetOptions(loReplaceDuplicate | loRaiseNotFound);
    auto *replacement = list.Add(std::make_unique<TFont>("abc", 2));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Find("abc"), replacement);
    EXPECT_EQ(messageOf([&] { list.Find("zzz"); }), "TNameList: Item not found: zzz");
}

TEST(NameList, RenameMovesBucketAndRefusesTakenNames)
{
    TNameList list;
    auto *a = list.Add(std::make_unique<TFont>("a"));
    list.Add(std::make_unique<TFont>("b"));
    a->SetName("renamed");
    EXPECT_EQ(list.Find("a"), nullptr);
    EXPECT_EQ(list.Find("renamed"), a);
    EXPECT_EQ(messageOf([&] { a->SetName("b"); }), "TNameList.Add: Item with same Name already in list: b");
    EXPECT_EQ(a->Name(), "renamed");
    a->SetName("renamed"); // its own name: nothing changes
    EXPECT_EQ(list.Find("renamed"), a);
}

TEST(NameList, BucketGrowthAndShrink)
{
    TNameList list;
    EXPECT_EQ(list.BucketCount(), 16);
    std::vector<TFont *> items;
    for (int i = 0; i < 8; ++i) {
        items.push_back(list.Add(std::make_unique<TFont>("n" + std::to_string(i))));
    }
    EXPECT_EQ(list.BucketCount(), 16);
    items.push_back(list.Add(std::make_unique<TFont>("n8")));
    EXPECT_EQ(list.BucketCount(), 32) << "the ninth item doubles the table";
    for (int i = 9; i < 64; ++i) {
        items.push_back(list.Add(std::make_unique<TFont>("n" + std::to_string(i))));
    }
    EXPECT_EQ(list.BucketCount(), 128);
    // 128 entries: shrink threshold 16; below it the table becomes 32.
    while (list.Count() >= 16) {
        EXPECT_EQ(list.BucketCount(), 128);
        delete items.back();
        items.pop_back();
    }
    EXPECT_EQ(list.Count(), 15);
    EXPECT_EQ(list.BucketCount(), 32);
    // 32 entries never shrink.
    while (list.Count() > 0) {
        delete items.back();
        items.pop_back();
    }
    EXPECT_EQ(list.BucketCount(), 32);
    list.Add(std::make_unique<TFont>("again"));
    list.Clear();
    EXPECT_EQ(list.BucketCount(), 16);
}

TEST(NameList, ManyItemsStayFindable)
{
    TNameList list;
    for (int i = 0; i < 5000; ++i)
        list.Add(std::make_unique<TFont>("font-" + std::to_string(i)));
    for (int i = 0; i < 5000; i += 7)
        ASSERT_NE(list.Find("font-" + std::to_string(i)), nullptr);
    for (int i = 0; i < 5000; i += 2)
        delete list.Find("font-" + std::to_string(i));
    EXPECT_EQ(list.Count(), 2500);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(list.Find("font-" + std::to_string(i)) != nullptr, i % 2 == 1);
}

TEST(IDList, HashLookupReIDAndClearFreesItems)
{
    TPage::Alive = 0;
    {
        TIDList list;
        for (int id : {5, -1, 1000000, 0})
            list.Add(std::make_unique<TPage>(id));
        EXPECT_EQ(list.HashOf(0x12345678), 0x12345678u ^ 0x01234567u ^ 0x00123456u);
        EXPECT_EQ(static_cast<TPage *>(list.Find(-1))->ID(), -1);
        EXPECT_EQ(list.Find(6), nullptr);
        EXPECT_EQ(messageOf([&] { list.Add(std::make_unique<TPage>(5)); }),
                  "TIDList.Add/ReID: Item with same ID already in list: 5");
        EXPECT_EQ(TPage::Alive, 4) << "the refused item is freed by its pointer";
        list.Find(5)->SetID(6);
        EXPECT_EQ(list.Find(5), nullptr);
        EXPECT_NE(list.Find(6), nullptr);
        EXPECT_EQ(messageOf([&] { list.Find(6)->SetID(0); }), "TIDList.Add/ReID: Item with same ID already in list: 0");
        EXPECT_EQ(TPage::Alive, 4);
        list.Clear();
        EXPECT_EQ(TPage::Alive, 0);
        EXPECT_EQ(list.Count(), 0);
        for (int id = 0; id < 100; ++id)
            list.Add(std::make_unique<TPage>(id));
    }
    EXPECT_EQ(TPage::Alive, 0) << "destroying the list frees its items";
}

TEST(Items, DestroyingAnOwnedItem)
{
    TIDList list;
    auto *a = list.Add(std::make_unique<TPage>(1));
    auto *b = list.Add(std::make_unique<TPage>(2));
    auto *c = list.Add(std::make_unique<TPage>(3));
    delete b;
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Find(2), nullptr);
    EXPECT_EQ(a->Next(), c);
    EXPECT_EQ(c->Prior(), a);
    list.SetOptions(loRaiseOnOwnedDestroy);
    EXPECT_EQ(messageOf([&] { delete c; }), "TIDItem.Destroy: Item owned by list and is being destroyed!");
    // The item has left the list all the same, so nothing dangles.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Last(), a);
    EXPECT_EQ(list.Find(3), nullptr);
}

TEST(BaseList, InsertPlacesNewItemsAndFreesRefusedOnes)
{
    TNameList list;
    auto *b = list.Add(std::make_unique<TFont>("b"));
    list.Insert(b, std::make_unique<TFont>("a"));
    list.Insert(nullptr, std::make_unique<TFont>("d"));
    auto *c = list.Insert(list.Last(), std::make_unique<TFont>("c"));
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Find("c"), c);
    TNameList other;
    auto *stranger = other.Add(std::make_unique<TFont>("s"));
    struct TCase {
        TBaseItem *Before;
        const char *Name;
        const char *Message;
    } cases[] = {
        {stranger, "e", "TNameList.Insert: Cannot insert before an item that is not in the list."},
        {b, "a", "TNameList.Add: Item with same Name already in list: a"}, // the one duplicate message
    };
    for (const auto &t : cases)
        EXPECT_EQ(messageOf([&] { list.Insert(t.Before, std::make_unique<TFont>(t.Name)); }), t.Message);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "d"})) << "refused inserts change nothing";
    EXPECT_EQ(messageOf([&] { list.Insert(b, std::unique_ptr<TFont>()); }), "TNameList.Insert: Item not assigned.");
}

TEST(BaseList, InsertBeforeTheDuplicateItReplaces)
{
    TNameList list(loReplaceDuplicate);
    list.Add(std::make_unique<TFont>("a"));
    auto *b = list.Add(std::make_unique<TFont>("b", 1));
    list.Add(std::make_unique<TFont>("c"));
    // The old "b" is freed while the new one is linked before it: it takes its place.
    auto *fresh = list.Insert(b, std::make_unique<TFont>("b", 2));
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Find("b"), fresh);
    EXPECT_EQ(fresh->Order, 2);
}

TEST(Items, DestroyingAnOwnedItemWhileUnwindingDoesNotThrow)
{
    TIDList list(loRaiseOnOwnedDestroy);
    TPage::Alive = 0;
    auto *page = list.Add(std::make_unique<TPage>(7));
    // A guard that frees the item during unwinding: its destructor must not throw a second exception
    // (that would end the program), so only the first one arrives.
    struct TGuard {
        TPage *Page;
        ~TGuard() { delete Page; }
    };
    try {
        TGuard guard{page};
        throw std::runtime_error("first");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(list.Count(), 0) << "the item left the list all the same";
    EXPECT_EQ(TPage::Alive, 0);
    // Outside unwinding the option still reports.
    auto *again = list.Add(std::make_unique<TPage>(8));
    EXPECT_EQ(messageOf([&] { delete again; }), "TIDItem.Destroy: Item owned by list and is being destroyed!");
}

TEST(Sort, StableWithAndWithoutRuns)
{
    std::mt19937 rng(5);
    for (bool runs : {true, false})
        for (int n : {0, 1, 2, 3, 17, 100, 1000}) {
            TNameList list;
            std::vector<std::pair<int, std::string>> expected;
            for (int i = 0; i < n; ++i) {
                const int order = static_cast<int>(rng() % 8);
                const std::string name = "i" + std::to_string(i);
                list.Add(std::make_unique<TFont>(name, order));
                expected.emplace_back(order, name);
            }
            std::stable_sort(expected.begin(), expected.end(), [](auto &x, auto &y) { return x.first < y.first; });
            list.Sort(
                [](const TBaseItem *x, const TBaseItem *y) {
                    return static_cast<const TFont *>(x)->Order <= static_cast<const TFont *>(y)->Order;
                },
                runs);
            std::vector<std::string> want;
            for (auto &e : expected)
                want.push_back(e.second);
            EXPECT_EQ(names(list), want) << n << (runs ? " runs" : " singles");
            for (auto &e : expected)
                ASSERT_NE(list.Find(e.second), nullptr) << "hash lookups survive a sort";
        }
}

} // namespace
