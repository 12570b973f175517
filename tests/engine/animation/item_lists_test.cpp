// Item lists: clearing hands the items to the item callback last first with the count lowered
// before each call, then zeroes both counts and the word array; release also tells the list
// callback (code 1), unlinks and frees the record; null clears or releases every list.

#include "engine/animation/item_lists.h"

#include "platform/kernel/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCapacity = 4;

struct ListCalls {
    std::vector<std::pair<uintptr_t, uint32_t>> items;  // item, count seen during the call
    std::vector<int> codes;
    std::vector<ItemList*> lists;
};
ListCalls* g_listCalls = nullptr;

void RecordItem(ItemList* list, uintptr_t item)
{
    g_listCalls->items.emplace_back(item, list->itemCount);
    g_listCalls->lists.push_back(list);
}

void RecordList(ItemList* list, int code)
{
    g_listCalls->codes.push_back(code);
    g_listCalls->lists.push_back(list);
}

class ItemLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_listCalls = &seen;
        bInitItemLists();
    }
    void TearDown() override
    {
        bShutdownItemLists();
        g_listCalls = nullptr;
    }
    // A list as callers make them: from bkAlloc, so that release can free it.
    ItemList* Make(std::vector<uintptr_t> items)
    {
        auto* list = static_cast<ItemList*>(
            bkAlloc(sizeof(ItemList), nullptr, kAllocKindRaw, alignof(ItemList), __FILE__, __LINE__));
        *list = ItemList{};
        list->capacity = kCapacity;
        storage.emplace_back(new uintptr_t[kCapacity]());
        words.emplace_back(new uint32_t[kCapacity]);
        list->items = storage.back().get();
        list->words = words.back().get();
        for (uint32_t w = 0; w < kCapacity; ++w)
            list->words[w] = 0xA5A5A5A5u;
        for (size_t i = 0; i < items.size(); ++i)
            list->items[i] = items[i];
        list->itemCount = uint32_t(items.size());
        list->secondCount = 9;
        list->itemCallback = RecordItem;
        list->listCallback = RecordList;
        EXPECT_EQ(bLinkItemList(list), 1);
        return list;
    }

    ListCalls seen;
    std::vector<std::unique_ptr<uintptr_t[]>> storage;
    std::vector<std::unique_ptr<uint32_t[]>> words;
};

TEST_F(ItemLists, ClearingHandsTheItemsOverLastFirstWithTheCountAlreadyLowered)
{
    ItemList* list = Make({11, 22, 33});
    bClearItemList(list);
    const std::vector<std::pair<uintptr_t, uint32_t>> expected = {{33, 2}, {22, 1}, {11, 0}};
    EXPECT_EQ(seen.items, expected);
    EXPECT_EQ(list->itemCount, 0u);
    EXPECT_EQ(list->secondCount, 0u);
    for (uint32_t w = 0; w < kCapacity; ++w)
        EXPECT_EQ(list->words[w], 0u) << w;
    EXPECT_TRUE(seen.codes.empty()) << "clearing does not tell the list callback";
    EXPECT_EQ(bItemListCount(), 1);
}

TEST_F(ItemLists, AnEmptyListIsNotTouchedAndAListWithoutItemCallbackIsStillEmptied)
{
    ItemList* empty = Make({});
    bClearItemList(empty);
    EXPECT_EQ(empty->secondCount, 9u) << "nothing to clear";
    EXPECT_EQ(empty->words[0], 0xA5A5A5A5u);

    ItemList* silent = Make({5, 6});
    silent->itemCallback = nullptr;
    bClearItemList(silent);
    EXPECT_EQ(silent->itemCount, 0u);
    EXPECT_EQ(silent->words[1], 0u);
    EXPECT_TRUE(seen.items.empty());
}

TEST_F(ItemLists, ACountPastTheCapacityHandsOverOnlyTheArraysItems)
{
    ItemList* list = Make({1, 2, 3, 4});
    list->itemCount = 1000;
    bClearItemList(list);
    const std::vector<std::pair<uintptr_t, uint32_t>> expected = {{4, 3}, {3, 2}, {2, 1}, {1, 0}};
    EXPECT_EQ(seen.items, expected);
}

TEST_F(ItemLists, NullClearsEveryListOfTheRegistry)
{
    ItemList* a = Make({1});
    ItemList* b = Make({2, 3});
    bClearItemList(nullptr);
    EXPECT_EQ(a->itemCount, 0u);
    EXPECT_EQ(b->itemCount, 0u);
    EXPECT_EQ(seen.items.size(), 3u);
    EXPECT_EQ(bItemListCount(), 2);
}

TEST_F(ItemLists, ReleaseClearsThenTellsTheListCallbackThenUnlinks)
{
    ItemList* a = Make({7, 8});
    ItemList* b = Make({9});
    bReleaseItemList(a);
    const std::vector<std::pair<uintptr_t, uint32_t>> expected = {{8, 1}, {7, 0}};
    EXPECT_EQ(seen.items, expected);
    EXPECT_EQ(seen.codes, std::vector<int>{kItemListReleased});
    // The callback came after both items.
    ASSERT_EQ(seen.lists.size(), 3u);
    EXPECT_EQ(bItemListCount(), 1);

    seen = ListCalls{};
    bReleaseItemList(nullptr);
    EXPECT_EQ(seen.items.size(), 1u);
    EXPECT_EQ(seen.items[0].first, 9u);
    EXPECT_EQ(seen.codes, std::vector<int>{kItemListReleased});
    EXPECT_EQ(seen.lists.back(), b);
    EXPECT_EQ(bItemListCount(), 0);
}

} // namespace
