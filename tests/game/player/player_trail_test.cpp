// The player's trail: the blink after a valuable trick, the texture scroll with the player's
// speed, the pause after teleports, death and spawn, and the colours taken from the trail
// resource with no more keys than it may hold.

#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/player_trail.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

namespace {

// A player trail on a node of its own (no player above it, no camera: the ribbon's own update
// stops at once, the player trail's steps run).
class PlayerTrailRig {
public:
    PlayerTrailRig() : fixture_(16), world_("PlayerTrail")
    {
        test_support::EnsureMemorySystem();
        sector_ = world_.MakeSector("World", 7);
        node_ = test_support::AddPlacedNode(sector_);
        trail = std::make_unique<CPlayerTrail>(node_);
    }
    ~PlayerTrailRig()
    {
        trail.reset();
        node_->Release();
    }
    PlayerTrailRig(const PlayerTrailRig&) = delete;
    PlayerTrailRig& operator=(const PlayerTrailRig&) = delete;

    std::unique_ptr<CPlayerTrail> trail;

private:
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* node_ = nullptr;
};

struct BlinkCase {
    const char* name;
    int32_t value;
    bool blinks;
};

void PrintTo(const BlinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlayerTrailBlink : public testing::TestWithParam<BlinkCase> {};

// Ten steps of 0.07 s, the alpha off on the even counts: five times off over 0.7 s, at 1 after.
TEST_P(PlayerTrailBlink, OnlyTricksWorthMoreThanTenBlinkTheTrail)
{
    const BlinkCase& c = GetParam();
    PlayerTrailRig rig;
    CPlayerTrail& t = *rig.trail;
    t.spare.alphaFactor = 1.0f;
    t.OnOwnTrick(c.value);
    int offFrames = 0, offRuns = 0;
    bool wasOff = false;
    for (int frame = 0; frame < 60; ++frame) {  // 0.8 s in 75ths
        t.Refresh(0.0f, 0.8f / 60.0f);
        const bool off = t.spare.alphaFactor == 0.0f;
        offFrames += off ? 1 : 0;
        offRuns += (off && !wasOff) ? 1 : 0;
        wasOff = off;
    }
    if (c.blinks) {
        EXPECT_EQ(offRuns, 5);
        EXPECT_GT(offFrames, 20);
    } else {
        EXPECT_EQ(offFrames, 0);
    }
    EXPECT_EQ(t.blinkCount, 0);
    EXPECT_FLOAT_EQ(t.spare.alphaFactor, 1.0f) << "the multiplier is left at 1";
}

INSTANTIATE_TEST_SUITE_P(Values, PlayerTrailBlink,
                         testing::Values(BlinkCase{"value_10", 10, false}, BlinkCase{"value_11", 11, true}),
                         test_support::CaseNameFrom(&BlinkCase::name));

struct ScrollCase {
    const char* name;
    float speed;
    float factor;
    float seconds;
    float offset;
};

void PrintTo(const ScrollCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlayerTrailScroll : public testing::TestWithParam<ScrollCase> {};

TEST_P(PlayerTrailScroll, TheTextureScrollsBackwardsWithSpeedTimesFactor)
{
    const ScrollCase& c = GetParam();
    PlayerTrailRig rig;
    CPlayerTrail& t = *rig.trail;
    Vector4 velocity{c.speed * 0.6f, c.speed * 0.8f, 0.0f, 0.0f};
    float factor = c.factor;
    t.velocity = &velocity;
    t.resource.scrollFactor = &factor;
    t.hasResource = true;
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i)
        t.Refresh(0.0f, c.seconds / float(kFrames));
    EXPECT_NEAR(t.scrollOffset, c.offset, 1e-4f);
    EXPECT_GE(t.scrollOffset, 0.0f);
    EXPECT_LT(t.scrollOffset, 1.0f);
}

// At 960 with factor 960 one full turn a second, negative: a quarter second leaves 0.75.
INSTANTIATE_TEST_SUITE_P(Speeds, PlayerTrailScroll,
                         testing::Values(ScrollCase{"at_rest", 0.0f, 960.0f, 1.0f, 0.0f},
                                         ScrollCase{"a_quarter_second_at_960", 960.0f, 960.0f, 0.25f, 0.75f},
                                         ScrollCase{"a_second_and_a_quarter_at_960", 960.0f, 960.0f, 1.25f, 0.75f},
                                         ScrollCase{"half_the_factor", 960.0f, 480.0f, 0.5f, 0.75f}),
                         test_support::CaseNameFrom(&ScrollCase::name));

TEST(PlayerTrailEmission, ASecondTeleportWithinThePauseRestartsIt)
{
    PlayerTrailRig rig;
    CPlayerTrail& t = *rig.trail;
    t.OnOwnSpawn();
    EXPECT_EQ(t.spare.emit, 1);
    t.OnOwnTeleport();
    EXPECT_EQ(t.spare.emit, 0);
    t.Refresh(0.0f, 0.03f);
    EXPECT_EQ(t.spare.emit, 0);
    t.OnOwnTeleport();
    t.Refresh(0.0f, 0.03f);
    EXPECT_EQ(t.spare.emit, 0) << "0.06 s after the first, 0.03 after the second";
    t.Refresh(0.0f, 0.03f);
    EXPECT_EQ(t.spare.emit, 1) << "0.05 s after the second";
    t.OnOwnDeath();
    EXPECT_EQ(t.spare.emit, 0);
    EXPECT_EQ(t.ribbon->count, 0);
}

TEST(PlayerTrailResource, ColoursAreCopiedWithTheirCountClampedToTheKeys)
{
    PlayerTrailRig rig;
    CPlayerTrail& t = *rig.trail;
    uint8_t count = 9;
    uint8_t colours[kTrailColourKeys][4];
    for (int i = 0; i < kTrailColourKeys; ++i)
        for (int ch = 0; ch < 4; ++ch)
            colours[i][ch] = uint8_t(10 * i + ch);
    t.resource.colourCount = &count;
    for (int i = 0; i < kTrailColourKeys; ++i)
        t.resource.colours[i] = &colours[i];
    t.hasResource = true;
    t.TakeResourceColours();
    EXPECT_EQ(t.spare.colourCount, kTrailColourKeys);
    EXPECT_EQ(std::memcmp(t.spare.colours, colours, sizeof colours), 0);
    count = 2;
    t.TakeResourceColours();
    EXPECT_EQ(t.spare.colourCount, 2);
}

} // namespace
