// Static property tables seen through per-class views, and the property interface that walks
// them.

#include "engine/registry/property_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint32_t kShared = 0x00000011;  // both classes have a property of this hash
constexpr uint32_t kFirstSpeed = 0x00000012;
constexpr uint32_t kTitle = 0x00000021;
constexpr uint32_t kFlagA = 0x00000031;
constexpr uint32_t kFlagB = 0x00000032;

struct FirstBlock {
    float shared;
    float speed;
    char title[64];
};
struct SecondBlock {
    uint32_t shared;
    uint32_t flags;  // two bit entries share the word
};

const AttributeRecord kRecords[] = {
    {kWholeValueMask, 1, kAttrStatic, nullptr},
    {kWholeValueMask, 64, kAttrStatic, nullptr},
    {0x1, 1, kAttrStatic, nullptr},
    {0x4, 1, kAttrStatic, nullptr},
};

// Entries 0-2 belong to the first class, 3-5 to the second.
const PropertyEntry kEntries[] = {
    {kShared, offsetof(FirstBlock, shared), 4, kPropFloat, 0, 0},
    {kFirstSpeed, offsetof(FirstBlock, speed), 4, kPropFloat, 0, 0},
    {kTitle, offsetof(FirstBlock, title), 64, kPropString, 0, 1},
    {kShared, offsetof(SecondBlock, shared), 4, kPropUInt32, 0, 0},
    {kFlagA, offsetof(SecondBlock, flags), 4, kPropBitfieldEntry, 0, 2},
    {kFlagB, offsetof(SecondBlock, flags), 4, kPropBitfieldEntry, 0, 3},
};

// 16 slots: every entry probes from hash & 15, so both kShared entries sit in one chain.
struct SlotTable {
    int16_t slots[16];
    PropertyTable table;
    SlotTable()
    {
        std::memset(slots, 0xff, sizeof slots);
        table = PropertyTable{slots, 0, kEntries, kRecords, 15};
        for (int16_t i = 0; i < int16_t(std::size(kEntries)); ++i) {
            uint32_t slot = kEntries[i].nameHash & 15;
            while (slots[slot] != kEmptySlot)
                slot = (slot + 1) & 15;
            slots[slot] = i;
        }
    }
};

TEST(PropertyView, EachViewFindsOnlyItsOwnEntryOfASharedName)
{
    SlotTable t;
    const PropertyView first{&t.table, 0, 3};
    const PropertyView second{&t.table, 3, 6};
    FirstBlock a{};
    SecondBlock b{};
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(first.Find(&ref, kShared, &a), 1);
    EXPECT_EQ(ref.address, &a.shared);
    EXPECT_EQ(ref.type.typeHash, kTypeFloat);
    ASSERT_EQ(second.Find(&ref, kShared, &b), 1);
    EXPECT_EQ(ref.address, &b.shared);
    EXPECT_EQ(ref.type.typeHash, kTypeUInt32);
    EXPECT_EQ(second.Find(&ref, kFirstSpeed, &b), 0);
    EXPECT_EQ(first.Find(&ref, kFlagA, &a), 0);
}

TEST(PropertyView, StringAndBitEntriesFillTheirReferences)
{
    SlotTable t;
    const PropertyView first{&t.table, 0, 3};
    const PropertyView second{&t.table, 3, 6};
    FirstBlock a{};
    SecondBlock b{};
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(first.Find(&ref, kTitle, &a), 1);
    EXPECT_EQ(ref.count, 64u);
    EXPECT_EQ(ref.type.typeHash, kTypeString);
    EXPECT_EQ(ref.type.size, 1u);
    ASSERT_EQ(second.Find(&ref, kFlagB, &b), 1);
    EXPECT_EQ(ref.address, &b.flags);
    EXPECT_EQ(ref.mask, 0x4u);
    ASSERT_EQ(second.Find(&ref, kFlagA, &b), 1);
    EXPECT_EQ(ref.address, &b.flags);
    EXPECT_EQ(ref.mask, 0x1u);
}

TEST(PropertyView, GetByIndexHandsBackWhatIsLeftOfTheIndex)
{
    SlotTable t;
    const PropertyView view{&t.table, 3, 6};
    SecondBlock b{};
    PropertyRef ref = PropertyRef::Init();
    uint32_t index = 2;
    ASSERT_EQ(view.GetByIndex(&ref, &index, &b), 1);
    EXPECT_EQ(ref.nameHash, kFlagB);
    index = 3;
    EXPECT_EQ(view.GetByIndex(&ref, &index, &b), 0);
    EXPECT_EQ(index, 0u);
    index = 6;
    EXPECT_EQ(view.GetByIndex(&ref, &index, &b), 0);
    EXPECT_EQ(index, 3u);
}

// A table whose every slot is taken has no empty slot to end a probe: the search ends after
// one lap instead of going round for ever.
TEST(PropertyView, ATableWithoutAnEmptySlotAnswersNotFound)
{
    int16_t slots[4] = {0, 1, 2, 0};
    const PropertyTable table{slots, 0, kEntries, kRecords, 3};
    const PropertyView view{&table, 0, 3};
    FirstBlock a{};
    PropertyRef ref = PropertyRef::Init();
    EXPECT_EQ(view.Find(&ref, 0x12345678, &a), 0);
    EXPECT_EQ(view.Find(&ref, kTitle, &a), 1);
}

// A parameter block answering through its view, walked with a type filter.
class Block : public PropertyBlock {
public:
    explicit Block(const PropertyView& view) : view_(view) {}
    int GetPropertyAt(uint32_t* index, PropertyRef* out) override { return view_.GetByIndex(out, index, &values); }
    FirstBlock values{};

private:
    PropertyView view_;
};

TEST(PropertyView, NextPropertyVisitsOnlyTheFilteredTypeAndEndsWithZero)
{
    SlotTable t;
    Block block(PropertyView{&t.table, 0, 3});
    PropertyIterator iterator{0, kTypeFloat, PropertyRef::Init()};
    std::vector<uint32_t> seen;
    while (block.NextProperty(&iterator) != 0)
        seen.push_back(iterator.current.nameHash);
    EXPECT_EQ(seen, (std::vector<uint32_t>{kShared, kFirstSpeed}));
    EXPECT_EQ(block.NextProperty(&iterator), 0);
    // The base lookup by name asks every position in turn.
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(block.FindProperty(kTitle, &ref), 1);
    EXPECT_EQ(ref.address, block.values.title);
    EXPECT_EQ(block.FindProperty(kFlagA, &ref), 0);
}

TEST(PropertyView, AnUnfilledReferenceIsStructuredWithAZeroHash)
{
    const PropertyRef ref = PropertyRef::Init();
    EXPECT_EQ(ref.nameHash, 0u);
    EXPECT_EQ(ref.address, nullptr);
    EXPECT_EQ(ref.flags, 1u);
    EXPECT_EQ(ref.mask, kWholeValueMask);
    EXPECT_EQ(ref.type.kind, kKindStructured);
    EXPECT_EQ(ref.type.typeHash, 0u);
}

} // namespace
