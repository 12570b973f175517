#include "maths/detail/small_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Triple {
    uint32_t a, b, c;
};

TEST(SmallArray, PushBackOfOwnElementWhenFullCopiesItBeforeGrowing)
{
    containers_detail::SmallArray<Triple> array(containers_detail::CategoryParams(containers_detail::kCategoryDefault));
    array.PushBack(Triple{1, 2, 3});
    array.PushBack(Triple{4, 5, 6});
    ASSERT_EQ(array.Count(), array.Capacity());
    const Triple* before = array.begin();
    ASSERT_TRUE(array.PushBack(array[0]));
    EXPECT_NE(array.begin(), before);  // the storage did move
    EXPECT_EQ(array.Count(), 3u);
    EXPECT_EQ(array[2].a, 1u);
    EXPECT_EQ(array[2].b, 2u);
    EXPECT_EQ(array[2].c, 3u);
}

TEST(SmallArray, FailedGrowthLeavesArrayAsItWas)
{
    containers_detail::SmallArray<uint32_t> array(containers_detail::CategoryParams(containers_detail::kCategoryDefault));
    array.PushBack(7);
    containers_detail::FailNextAllocations(1);
    EXPECT_FALSE(array.PushBack(8));
    EXPECT_EQ(array.Count(), 1u);
    EXPECT_EQ(array.Capacity(), 1u);
    EXPECT_EQ(array[0], 7u);
}

} // namespace
