// The texture frame grid: rectangles row by row, counts past 8 bits, the option and set-up
// marks, and what Invalidate and Clear keep.

#include "engine/effects/frame_animation.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct GridCase {
    const char* name;
    int columns;
    int rows;
    int option;
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class FrameGrid : public testing::TestWithParam<GridCase> {};

TEST_P(FrameGrid, CutsTheTextureRowByRow)
{
    const GridCase& c = GetParam();
    FrameAnimationState state;
    EXPECT_EQ(state.SetUp(c.columns, c.rows, c.option, 12.0f, 3), 1);
    const int frames = c.columns * c.rows;
    EXPECT_EQ(state.FrameCount, frames);
    ASSERT_EQ(state.FrameRects.Count(), uint32_t(frames));
    // Each frame's corners from its place in the grid, worked out in double precision.
    for (int i = 0; i < frames; ++i) {
        const int x = i % c.columns;
        const int y = i / c.columns;
        const FrameUvRect& r = state.FrameRects[uint32_t(i)];
        EXPECT_FLOAT_EQ(r.left, float(double(x) / c.columns)) << i;
        EXPECT_FLOAT_EQ(r.top, float(double(y) / c.rows)) << i;
        EXPECT_FLOAT_EQ(r.right, float(double(x + 1) / c.columns)) << i;
        EXPECT_FLOAT_EQ(r.bottom, float(double(y + 1) / c.rows)) << i;
    }
    EXPECT_EQ(state.FrameFlags, c.option == 1 ? 0x3 : 0x2);
    EXPECT_EQ(state.FrameRate, 12.0f);
    EXPECT_EQ(state.AnimationCount, 3);
}

const GridCase kGrids[] = {
    {"OneFrame", 1, 1, 0},
    {"FourByTwo", 4, 2, 1},
    {"ThreeByThree", 3, 3, 0},
    // 256 frames: the count is not cut to 0.
    {"SixteenBySixteen", 16, 16, 1},
    // Only option 1 sets the option bit.
    {"OptionTwoIsNotTheOption", 2, 5, 2},
};
INSTANTIATE_TEST_SUITE_P(Effects, FrameGrid, testing::ValuesIn(kGrids), test_support::CaseNameFrom(&GridCase::name));

TEST(FrameAnimation, StartsAsOneWholeFrameAtThirtyFramesASecond)
{
    FrameAnimationState state;
    ASSERT_EQ(state.FrameRects.Count(), 1u);
    EXPECT_EQ(state.FrameRects[0].left, 0.0f);
    EXPECT_EQ(state.FrameRects[0].top, 0.0f);
    EXPECT_EQ(state.FrameRects[0].right, 1.0f);
    EXPECT_EQ(state.FrameRects[0].bottom, 1.0f);
    EXPECT_EQ(state.FrameRate, 30.0f);
    EXPECT_EQ(state.AnimationCount, 1);
    EXPECT_EQ(state.FramesX, 1);
    EXPECT_EQ(state.FramesY, 1);
    EXPECT_EQ(state.FrameCount, 1);
    EXPECT_EQ(state.FrameFlags, 0x2);
}

TEST(FrameAnimation, InvalidateKeepsTheOptionAndStorageClearDropsBoth)
{
    FrameAnimationState state;
    state.SetUp(4, 2, 1, 24.0f, 2);
    state.Invalidate();
    EXPECT_EQ(state.FrameRects.Count(), 0u);
    EXPECT_GE(state.FrameRects.Capacity(), 8u);
    EXPECT_EQ(state.FrameFlags, 0x1);
    EXPECT_EQ(state.FrameCount, 8);
    EXPECT_EQ(state.FrameRate, 24.0f);
    state.SetUp(4, 2, 1, 24.0f, 2);
    state.Clear();
    EXPECT_EQ(state.FrameRects.Count(), 0u);
    EXPECT_EQ(state.FrameRects.Capacity(), 0u);
    EXPECT_EQ(state.FrameFlags, 0);
    // Set up again after a clear, the grid is whole.
    state.SetUp(2, 2, 0, 30.0f, 1);
    EXPECT_EQ(state.FrameRects.Count(), 4u);
    EXPECT_EQ(state.FrameRects[3].left, 0.5f);
    EXPECT_EQ(state.FrameRects[3].top, 0.5f);
}

} // namespace
