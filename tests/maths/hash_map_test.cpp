#include "maths/hash_map.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The type index's value: position in the module's table and the module's index.
struct TypeIndexValue {
    uint16_t index;
    uint16_t module;
};
using TypeIndex = CQHashMap<TypeIndexValue>;
using Map = CQHashMap<uint32_t>;

// Frees what a map owns: the owner's job, not the map's.
struct OwnedMap {
    Map map;
    ~OwnedMap() { bkFree(map.entries, 1); }
};

uint32_t* Insert(Map& map, uint32_t key, uint32_t value)
{
    Map::Cursor c = Map::CursorFor(&map, key);
    return Map::Insert(c, value);
}

uint32_t* Find(Map& map, uint32_t key)
{
    Map::Cursor c = Map::CursorFor(&map, key);
    return Map::Find(c);
}

std::vector<uint32_t> KeysInSlotOrder(Map& map)
{
    std::vector<uint32_t> keys;
    Map::Cursor c;
    for (Map::Begin(c, &map); !Map::AtEnd(c); Map::Next(c))
        keys.push_back(Map::EntryAt(c)->key);
    return keys;
}

TEST(HashMap, CollidingKeysProbeOnwardAndAreFound)
{
    OwnedMap m;
    ASSERT_EQ(m.map.Rebuild(8, nullptr, nullptr), &m.map);
    Insert(m.map, 5, 50);
    Insert(m.map, 13, 130);  // 13 mod 8 = 5: goes to slot 6
    EXPECT_EQ(m.map.entries[5].key, 5u);
    EXPECT_EQ(m.map.entries[6].key, 13u);
    Map::Cursor c = Map::CursorFor(&m.map, 13);
    ASSERT_NE(Map::Find(c), nullptr);
    EXPECT_EQ(*Map::Find(c), 130u);
    EXPECT_EQ(c.slot, 6);
}

TEST(HashMap, LastSlotWrapsToSlotZero)
{
    OwnedMap m;
    m.map.Rebuild(4, nullptr, nullptr);
    Insert(m.map, 3, 1);
    Insert(m.map, 7, 2);
    EXPECT_EQ(m.map.entries[0].key, 7u);
    EXPECT_EQ(*Find(m.map, 7), 2u);
}

TEST(HashMap, InsertingExistingKeyReplacesValueKeepsCount)
{
    OwnedMap m;
    m.map.Rebuild(8, nullptr, nullptr);
    Insert(m.map, 42, 1);
    Insert(m.map, 42, 2);
    EXPECT_EQ(m.map.count, 1u);
    EXPECT_EQ(*Find(m.map, 42), 2u);
    EXPECT_EQ(Find(m.map, 43), nullptr);
}

TEST(HashMap, CursorRemembersSlotBetweenFindAndInsert)
{
    OwnedMap m;
    m.map.Rebuild(8, nullptr, nullptr);
    Map::Cursor c = Map::CursorFor(&m.map, 21);
    EXPECT_EQ(Map::Find(c), nullptr);
    EXPECT_EQ(c.slot, 5);
    ASSERT_NE(Map::Insert(c, 7), nullptr);
    EXPECT_EQ(m.map.entries[5].key, 21u);
}

TEST(HashMap, RebuildLargerKeepsKeysAndSmallerThanCountEmpties)
{
    OwnedMap small, big, tiny;
    small.map.Rebuild(4, nullptr, nullptr);
    for (uint32_t k : {1u, 5u, 9u})
        Insert(small.map, k, k * 10);
    ASSERT_EQ(big.map.Rebuild(16, nullptr, &small.map), &big.map);
    EXPECT_EQ(big.map.count, 3u);
    for (uint32_t k : {1u, 5u, 9u}) {
        ASSERT_NE(Find(big.map, k), nullptr) << k;
        EXPECT_EQ(*Find(big.map, k), k * 10);
    }
    // Re-probed under the new capacity: each key sits in its own home slot now.
    EXPECT_EQ(big.map.entries[9].key, 9u);

    tiny.map.Rebuild(2, nullptr, &small.map);
    EXPECT_EQ(tiny.map.count, 0u);
    EXPECT_EQ(tiny.map.capacity, 2u);
    EXPECT_EQ(Find(tiny.map, 1), nullptr);
}

TEST(HashMap, IterationIsInSlotOrderAndEmptyStartsAtEnd)
{
    OwnedMap m;
    m.map.Rebuild(8, nullptr, nullptr);
    Map::Cursor c;
    Map::Begin(c, &m.map);
    EXPECT_EQ(c.slot, 8);
    for (uint32_t k : {6u, 2u, 12u})  // 12 lands in slot 4
        Insert(m.map, k, 0);
    EXPECT_EQ(KeysInSlotOrder(m.map), (std::vector<uint32_t>{2, 12, 6}));
}

TEST(HashMap, ZeroCapacityFindsNothingAndRefusesInserts)
{
    Map empty;
    EXPECT_EQ(Find(empty, 5), nullptr);
    EXPECT_EQ(Insert(empty, 5, 1), nullptr);
    Map::Cursor c;
    Map::Begin(c, &empty);
    EXPECT_TRUE(Map::AtEnd(c));
}

TEST(HashMap, FullTableStopsProbingAndReportsFailure)
{
    OwnedMap m;
    m.map.Rebuild(3, nullptr, nullptr);
    for (uint32_t k : {1u, 2u, 3u})
        ASSERT_NE(Insert(m.map, k, k), nullptr);
    EXPECT_EQ(Find(m.map, 4), nullptr);
    EXPECT_EQ(Insert(m.map, 4, 4), nullptr);
    EXPECT_EQ(m.map.count, 3u);
    // Keys it holds are still found and replaced.
    ASSERT_NE(Insert(m.map, 2, 20), nullptr);
    EXPECT_EQ(*Find(m.map, 2), 20u);
}

TEST(HashMap, KeyZeroIsNeverStored)
{
    OwnedMap m;
    m.map.Rebuild(4, nullptr, nullptr);
    EXPECT_EQ(Insert(m.map, 0, 1), nullptr);
    EXPECT_EQ(m.map.count, 0u);
}

TEST(HashMap, FailedRebuildLeavesTableWithoutStorage)
{
    OwnedMap m;
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    EXPECT_EQ(m.map.Rebuild(8, &params, nullptr), nullptr);
    EXPECT_EQ(m.map.capacity, 0u);
    EXPECT_EQ(m.map.entries, nullptr);
    EXPECT_EQ(Find(m.map, 1), nullptr);
}

TEST(HashMap, TypeIndexValuesRoundTrip)
{
    TypeIndex index;
    index.Rebuild(1024, nullptr, nullptr);
    TypeIndex::Cursor c = TypeIndex::CursorFor(&index, 0xDEADBEEFu);
    TypeIndex::Insert(c, TypeIndexValue{17, 3});
    TypeIndex::Cursor again = TypeIndex::CursorFor(&index, 0xDEADBEEFu);
    TypeIndexValue* v = TypeIndex::Find(again);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->index, 17);
    EXPECT_EQ(v->module, 3);
    EXPECT_EQ(again.slot, int32_t(0xDEADBEEFu % 1024));
    bkFree(index.entries, 1);
}

} // namespace
