#include "framework/base/alloc_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool SameParams(const AllocParams& a, const AllocParams& b)
{
    return a.heap == b.heap && a.category == b.category && a.flags == b.flags && a.tag == b.tag &&
           a.mode == b.mode && a.pool == b.pool;
}

TEST(FrameworkAllocTable, InitWithNullSetsEverySlotToDefaultPolicy)
{
    InitFrameworkAllocTable(nullptr);
    EXPECT_STREQ(kDefaultFrameworkPolicy.category, "Default Framework Policy");
    EXPECT_EQ(kDefaultFrameworkPolicy.heap, nullptr);
    EXPECT_EQ(kDefaultFrameworkPolicy.flags, 3u);
    EXPECT_EQ(kDefaultFrameworkPolicy.tag, 1);
    EXPECT_EQ(kDefaultFrameworkPolicy.mode, 3u);
    EXPECT_EQ(kDefaultFrameworkPolicy.pool, nullptr);
    for (int32_t id = 0; id < kFrameworkAllocSlots; ++id) {
        EXPECT_EQ(GetFrameworkAllocSource(id), &kDefaultFrameworkPolicy) << id;
        EXPECT_TRUE(SameParams(*GetFrameworkAllocParams(id), kDefaultFrameworkPolicy)) << id;
        // A copy, not the record itself.
        EXPECT_NE(GetFrameworkAllocParams(id), &kDefaultFrameworkPolicy);
    }
}

TEST(FrameworkAllocTable, InitWithGivenRecordCopiesItEverywhere)
{
    const AllocParams game = {nullptr, "Game Framework", 0x11, 7, 2, nullptr};
    InitFrameworkAllocTable(&game);
    EXPECT_EQ(GetFrameworkAllocSource(kFrameworkAllocModes), &game);
    EXPECT_TRUE(SameParams(*GetFrameworkAllocParams(kFrameworkAllocModes), game));
    EXPECT_TRUE(SameParams(*GetFrameworkAllocParams(22), game));
    InitFrameworkAllocTable(nullptr);
}

TEST(FrameworkAllocTable, IndexOutsideTheTableIsZero)
{
    const struct {
        int32_t id, expected;
    } cases[] = {{0, 0}, {17, 17}, {22, 22}, {23, 0}, {-1, 0}, {INT32_MIN, 0}, {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFrameworkAllocIndex(c.id), c.expected) << c.id;
}

TEST(ClassFactoryAllocParams, GivenRecordIsCopiedOtherwiseClassFactoryCategory)
{
    AllocParams out{};
    GetClassFactoryAllocParams(nullptr, nullptr, nullptr, &out);
    EXPECT_STREQ(out.category, "Class Factory");

    const AllocParams mine = {nullptr, "Mine", 1, 2, 1, nullptr};
    GetClassFactoryAllocParams(&out, &mine, &mine, &out);
    EXPECT_TRUE(SameParams(out, mine));
}

} // namespace
