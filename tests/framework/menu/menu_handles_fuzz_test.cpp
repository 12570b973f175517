// Damaged pointer-handle records on a menu page from fixed seeds, driven by a scripted cursor
// under random clock steps (support/handle_world_fuzz.h): every result stays defined.

#include "support/handle_world_fuzz.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(HandleWorldFuzz, DamagedHandleRecordsKeepEveryResultDefined)
{
    bool anyHeld = false;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const test_support::HandleWorldCaseResult result = test_support::RunHandleWorldCase(random);
        EXPECT_EQ(result.fault, "");
        EXPECT_GE(result.handles, 1u);
        anyHeld = anyHeld || result.held;
    }
    EXPECT_TRUE(anyHeld) << "the cases reach a held handle";
}

} // namespace
