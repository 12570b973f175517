// Start-up facts kept by the kernel for other layers: the resource-stream window.

#include "platform/kernel/base/kernel_config.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamWindow, SizesAreReplacedButTheAlignmentOnlyGrows)
{
    int size = 0, shared = 0, before = 0;
    bkGetStreamWindow(&size, &shared, &before);
    const int larger = before + 64;
    bkSetStreamWindow(4096, 8, larger);
    int alignment = 0;
    bkGetStreamWindow(&size, &shared, &alignment);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(shared, 8);
    EXPECT_EQ(alignment, larger);

    bkSetStreamWindow(8192, 16, 16);
    bkGetStreamWindow(&size, &shared, &alignment);
    EXPECT_EQ(size, 8192);
    EXPECT_EQ(shared, 16);
    EXPECT_EQ(alignment, larger) << "a smaller alignment is not taken";
}

} // namespace
