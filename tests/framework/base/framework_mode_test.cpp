#include "framework/base/framework_mode.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameworkModeBase, ConstructionMakesCurrentAndDestructionLeavesNone)
{
    auto* first = new FrameworkMode;
    EXPECT_EQ(GetCurrentFrameworkMode(), first);
    auto* second = new FrameworkMode;
    EXPECT_EQ(GetCurrentFrameworkMode(), second);
    // Destroying a mode that is not the current one still clears the pointer.
    delete first;
    EXPECT_EQ(GetCurrentFrameworkMode(), nullptr);
    delete second;
    EXPECT_EQ(GetCurrentFrameworkMode(), nullptr);
}

} // namespace
