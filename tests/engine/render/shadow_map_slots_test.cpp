// Shadow-map techniques by the options' value, the blur's pass sequence, atlas slots (cells,
// corners, pixels, claims and releases) and the order in which projectors claim room.

#include "engine/render/shadow_map_slots.h"
#include "platform/kernel/base/sort.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

struct TechniqueCase {
    const char* name;
    int32_t technique;
    bool highPrecision, momentsFilter;
    ShadowTechniqueKind kind;
    uint32_t clearColour;
    uint8_t flags;
    bool renderer;
    uint32_t options;
    int colourBits;
};

void PrintTo(const TechniqueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowTechniqueShapes : public testing::TestWithParam<TechniqueCase> {};

TEST_P(ShadowTechniqueShapes, TheOptionsValueChoosesClearFlagsRendererAndTargets)
{
    const TechniqueCase& c = GetParam();
    const ShadowTechniqueShape s = DescribeShadowMapTechnique(c.technique, c.highPrecision, c.momentsFilter);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.clearColour, c.clearColour);
    EXPECT_FLOAT_EQ(s.clearDepth, 1.0f);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.filterRenderer, c.renderer);
    EXPECT_EQ(s.targetOptions, c.options);
    EXPECT_EQ(s.colourBits, c.colourBits);
    EXPECT_EQ(s.depthBits, 24);
}

using ShadowKind = ShadowTechniqueKind;
INSTANTIATE_TEST_SUITE_P(
    Values, ShadowTechniqueShapes,
    testing::Values(TechniqueCase{"NoughtIsPlain", 0, false, false, ShadowKind::PlainDepth, 0xFFFFFFFF, 0x7, false, 0x6801, 32},
                    TechniqueCase{"ThreeIsPlain", 3, true, true, ShadowKind::PlainDepth, 0xFFFFFFFF, 0x7, false, 0x6801, 32},
                    TechniqueCase{"OneIsBlurred", 1, false, false, ShadowKind::BlurredDepth, 0xFFFFFFFF, 0xF, true, 0x6801, 32},
                    TechniqueCase{"TwoMoments", 2, false, false, ShadowKind::Moments, 0, 0x7, false, 0x6011, 32},
                    TechniqueCase{"TwoMomentsPrecise", 2, true, false, ShadowKind::Moments, 0, 0x7, false, 0x6011, 64},
                    TechniqueCase{"TwoMomentsFiltered", 2, false, true, ShadowKind::Moments, 0, 0x1F, true, 0x6011, 32},
                    TechniqueCase{"FourMoments", 4, false, false, ShadowKind::Moments, 0, 0x7, false, 0x4011, 64},
                    TechniqueCase{"FourMomentsPrecise", 4, true, true, ShadowKind::Moments, 0, 0x1F, true, 0x4011, 128}),
    test_support::CaseNameFrom(&TechniqueCase::name));

TEST(ShadowBlur, TwoIterationsDrawPassesNoughtTwoOneTwoAndNoneDrawNothing)
{
    uint8_t passes[8] = {};
    EXPECT_EQ(ShadowBlurPasses(0, passes, 8), 0);
    ASSERT_EQ(ShadowBlurPasses(2, passes, 8), 4);
    EXPECT_EQ(std::vector<uint8_t>(passes, passes + 4), (std::vector<uint8_t>{0, 2, 1, 2}));
    EXPECT_EQ(ShadowBlurPasses(3, passes, 5), 4) << "never beyond the room given";
}

struct SlotCase {
    const char* name;
    uint32_t level, code;
    uint32_t cells;
    float x, y, side;
    int left, top, pixels;  // at 1024 across
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(ShadowSlots, CellsCornerSideAndPixelsFollowTheMortonCode)
{
    const SlotCase& c = GetParam();
    const ShadowSlot slot{c.level, c.code};
    EXPECT_EQ(ShadowSlotCells(slot), c.cells);
    float x = -1, y = -1, side = -1;
    ShadowSlotArea(slot, &x, &y, &side);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(side, c.side);
    const ShadowSlotRect r = ShadowSlotPixels(slot, 1024);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.side, c.pixels);
    uint32_t occupancy = 0xFFFF;
    ShadowSlot released = slot;
    ReleaseShadowSlot(&occupancy, &released);
    EXPECT_EQ(occupancy, 0xFFFFu & ~c.cells) << "the release gives back exactly its cells";
    EXPECT_EQ(released.level, kShadowSlotNone);
    EXPECT_EQ(released.code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ShadowSlots,
    testing::Values(SlotCase{"Whole", 0, 0, 0xFFFF, 0.0f, 0.0f, 1.0f, 0, 0, 1024},
                    SlotCase{"HalfCodeFourIsUpperRight", 1, 4, 0xF0, 0.5f, 0.0f, 0.5f, 512, 0, 512},
                    SlotCase{"HalfCodeEightIsLowerLeft", 1, 8, 0xF00, 0.0f, 0.5f, 0.5f, 0, 512, 512},
                    SlotCase{"HalfCodeTwelve", 1, 12, 0xF000, 0.5f, 0.5f, 0.5f, 512, 512, 512},
                    SlotCase{"QuarterCodeThree", 2, 3, 0x8, 0.25f, 0.25f, 0.25f, 256, 256, 256},
                    SlotCase{"QuarterCodeThirteen", 2, 13, 0x2000, 0.75f, 0.5f, 0.25f, 768, 512, 256},
                    SlotCase{"NoneCoversNothing", 3, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0}),
    test_support::CaseNameFrom(&SlotCase::name));

TEST(ShadowSlotClaims, ClaimsTakeTheFirstFreeAlignedSlotAndFailWhenFull)
{
    uint32_t occupancy = 0;
    ShadowSlot quarter, half, whole, more;
    ASSERT_TRUE(ClaimShadowSlot(&occupancy, kShadowSlotQuarter, &quarter));
    EXPECT_EQ(quarter.code, 0u);
    ASSERT_TRUE(ClaimShadowSlot(&occupancy, kShadowSlotHalf, &half));
    EXPECT_EQ(half.code, 4u) << "the quarter's half is taken";
    EXPECT_FALSE(ClaimShadowSlot(&occupancy, kShadowSlotWhole, &whole));
    EXPECT_EQ(whole.level, kShadowSlotNone) << "a light without room stays at level 3";
    EXPECT_FALSE(ClaimShadowSlot(&occupancy, kShadowSlotNone, &more));
    EXPECT_EQ(occupancy, 0xF1u);
    for (uint32_t code : {1u, 2u, 3u}) {
        ASSERT_TRUE(ClaimShadowSlot(&occupancy, kShadowSlotQuarter, &more));
        EXPECT_EQ(more.code, code);
    }
    ReleaseShadowSlot(&occupancy, &half);
    EXPECT_EQ(occupancy, 0xFu);
    ASSERT_TRUE(ClaimShadowSlot(&occupancy, kShadowSlotHalf, &half));
    EXPECT_EQ(half.code, 4u);
    for (uint32_t code : {8u, 12u}) {
        ASSERT_TRUE(ClaimShadowSlot(&occupancy, kShadowSlotHalf, &more));
        EXPECT_EQ(more.code, code);
    }
    EXPECT_EQ(occupancy, 0xFFFFu);
    EXPECT_FALSE(ClaimShadowSlot(&occupancy, kShadowSlotQuarter, &more));
}

TEST(ShadowProjectorOrder, LargerKeysClaimFirstAndEqualKeysLaterFirst)
{
    test_support::EnsureMemorySystem();
    SortBuffer* buffer = bkCreateSortBuffer(8, 0, nullptr);
    ASSERT_NE(buffer, nullptr);
    // Keys: 1 x 4 = 4; 4 x 4 >> 1 = 8; 2 x 4 = 8; 4 x 4 = 16; 3 x 4 >> 2 = 3.
    const uint8_t lights[] = {1, 4, 2, 4, 3};
    const uint8_t shifts[] = {0, 1, 0, 0, 2};
    uint32_t order[5] = {};
    ASSERT_EQ(OrderShadowProjectors(lights, shifts, 5, buffer, order), 5u);
    EXPECT_EQ(std::vector<uint32_t>(order, order + 5), (std::vector<uint32_t>{3, 2, 1, 0, 4}));
    EXPECT_EQ(OrderShadowProjectors(lights, shifts, 9, buffer, order), 0u) << "more than the buffer holds";
    std::free(buffer);
}

} // namespace
