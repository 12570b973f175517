#include "engine/core/app_globals.h"

#include <gtest/gtest.h>

namespace {

int g_keyA;
int g_keyB;

CQAppGlobals::Key KeyOf(const void* address)
{
    return reinterpret_cast<CQAppGlobals::Key>(address);
}

TEST(AppGlobals, SetReplacesByKeyAndFindSearchesAll)
{
    CQAppGlobals globals;
    int objectA = 0;
    int objectB = 0;
    EXPECT_EQ(globals.Find(KeyOf(&g_keyA)), nullptr);
    globals.Set(KeyOf(&g_keyA), &objectA);
    globals.Set(KeyOf(&g_keyB), &objectB);
    globals.Set(KeyOf(&g_keyA), &objectB);
    EXPECT_EQ(globals.Count(), 2u);
    ASSERT_NE(globals.Find(KeyOf(&g_keyA)), nullptr);
    EXPECT_EQ(globals.Find(KeyOf(&g_keyA))->object, &objectB);
    EXPECT_EQ(globals.Find(KeyOf(&g_keyB))->object, &objectB);
}

TEST(AppGlobals, GrowsByHalfAgainAndReserveKeepsThePairs)
{
    CQAppGlobals globals;
    // 0 -> 1 -> 2 -> 3 -> 5 -> 8: c + (c + 1) / 2.
    const uint32_t expected[] = {1, 2, 3, 5, 5, 8};
    for (uint32_t i = 0; i < 6; ++i) {
        globals.Set(i + 1, nullptr);
        EXPECT_EQ(globals.Capacity(), expected[i]) << i;
    }
    globals.Reserve(100);
    EXPECT_EQ(globals.Capacity(), 100u);
    globals.Reserve(50);
    EXPECT_EQ(globals.Capacity(), 100u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_NE(globals.Find(i + 1), nullptr) << i;
}

} // namespace
