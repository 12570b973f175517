// The beam effect's particles: filled from the shared seed in the written order (two runs from
// one seed equal), the flight's ring, fall, flight and fade at 1/60 s, the burst's fade, the
// quads within the room given, and a flight that has nowhere to go.

#include "display/text/font.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/beam_effect.h"
#include "game/player/wendral_player.h"
#include "maths/fast_maths.h"
#include "maths/scalar.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

// The seed put back after each test: the generator is the program's.
class SeedKeeper {
public:
    explicit SeedKeeper(uint32_t seed) : saved_(bkRandomSeed) { bkRandomSeed = seed; }
    ~SeedKeeper() { bkRandomSeed = saved_; }
    SeedKeeper(const SeedKeeper&) = delete;
    SeedKeeper& operator=(const SeedKeeper&) = delete;

private:
    uint32_t saved_;
};

// The generator written out: the next draw's bits 16-30 over 32767.
struct OwnDraws {
    uint32_t seed;
    uint32_t Next()
    {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7fffu;
    }
    float R() { return float(Next()) / 32767.0f; }
};

TEST(BeamEffectFill, FlightParticlesTakeTheirDrawsInTheWrittenOrder)
{
    SeedKeeper keep(20261229u);
    BeamParticle first[kBeamParticleRoom], second[kBeamParticleRoom];
    ASSERT_EQ(FillBeamParticles(0, 100.0f, 200.0f, first), 32);
    bkRandomSeed = 20261229u;
    ASSERT_EQ(FillBeamParticles(0, 100.0f, 200.0f, second), 32);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].extraX, second[i].extraX) << "two runs from one seed";
        EXPECT_EQ(first[i].clock, second[i].clock);
    }
    OwnDraws own{20261229u};
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const float a = float(i) * 6.2831855f / 32.0f;
        const float c = bFastCos(a), s = bFastSin(a);
        EXPECT_NEAR(first[i].ringX, 62.0f * c, 1e-3f);
        EXPECT_NEAR(first[i].x, 100.0f + 62.0f * c, 1e-3f);
        EXPECT_NEAR(first[i].y, 200.0f + 62.0f * s, 1e-3f);
        const float ex = 10.0f * own.R() + 5.0f;
        const float ey = 10.0f * own.R() + 5.0f;
        const float clock = own.R() - 2.0f;
        EXPECT_NEAR(first[i].extraX, c * ex, 1e-4f);
        EXPECT_NEAR(first[i].extraY, s * ey, 1e-4f);
        EXPECT_NEAR(first[i].clock, clock, 1e-5f);
        EXPECT_NEAR(first[i].endPoint, clock + 3.0f, 1e-5f);
        EXPECT_EQ(first[i].active, 1);
    }
    EXPECT_EQ(own.seed, bkRandomSeed) << "three draws a particle, no more";
}

struct BurstFillCase {
    const char* name;
    int32_t variant;
    int32_t count;
    float ring;
    float speedLow, speedHigh;
};

void PrintTo(const BurstFillCase& c, std::ostream* out)
{
    *out << c.name;
}

class BeamEffectBurstFill : public testing::TestWithParam<BurstFillCase> {};

TEST_P(BeamEffectBurstFill, SpritesBurstFromTheRingWithTheirOwnDraws)
{
    const BurstFillCase& c = GetParam();
    SeedKeeper keep(777u);
    BeamParticle p[kBeamParticleRoom];
    ASSERT_EQ(FillBeamParticles(c.variant, 0.0f, 0.0f, p), c.count);
    OwnDraws own{777u};
    for (int i = 0; i < c.count; ++i) {
        SCOPED_TRACE(i);
        const float a = float(i) * 6.2831855f / float(c.count);
        const float cs = bFastCos(a), sn = bFastSin(a);
        EXPECT_NEAR(p[i].x, c.ring * cs, 1e-3f);
        EXPECT_NEAR(p[i].y, c.ring * sn, 1e-3f);
        const float r1 = own.R(), r2 = own.R();
        const float s1 = c.speedLow + (c.speedHigh - c.speedLow) * r1;
        const float s2 = c.speedLow + (c.speedHigh - c.speedLow) * r2;
        EXPECT_NEAR(p[i].vx, cs * s1, 1e-2f);
        EXPECT_NEAR(p[i].vy, sn * s2, 1e-2f);
        EXPECT_NEAR(p[i].life, (0.5f * own.R() + 0.75f) * 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(p[i].u, 0.5f * float(own.Next() & 1u));
        EXPECT_FLOAT_EQ(p[i].v, 0.5f * float(own.Next() & 1u));
        EXPECT_NEAR(p[i].angle, a + 2.3561945f, 1e-5f);
        const float w1 = 2.0f * own.R() - 1.0f, w2 = 2.0f * own.R() - 1.0f;
        EXPECT_NEAR(p[i].spin, w1 * w2 * 6.2831855f * 1.5f, 1e-3f);
    }
    EXPECT_EQ(own.seed, bkRandomSeed);
}

INSTANTIATE_TEST_SUITE_P(Variants, BeamEffectBurstFill,
                         testing::Values(BurstFillCase{"charge_break", 1, 24, 68.5f, 120.0f, 200.0f},
                                         BurstFillCase{"trick_break", 3, 12, 29.0f, 180.0f, 300.0f}),
                         test_support::CaseNameFrom(&BurstFillCase::name));

// One flight particle with clock -1.5 and end point 1.5 at 1/60 s: it rides the ring for
// 0.225 s, falls into the player in 0.15 s, flies half-way to the target in 0.15 s, waits
// there 0.15 s at full alpha and fades over the next 0.15 s.
struct FlightCase {
    const char* name;
    int frames;
    float ringShare;    // of the ring and radial offsets round the player, else -1
    float targetShare;  // of the way to the target, else -1
    int alphaLow, alphaHigh;
    bool active;
};

void PrintTo(const FlightCase& c, std::ostream* out)
{
    *out << c.name;
}

class BeamEffectFlight : public testing::TestWithParam<FlightCase> {};

TEST_P(BeamEffectFlight, TheParticleRidesFallsFliesWaitsAndFades)
{
    const FlightCase& c = GetParam();
    constexpr float kStep = 1.0f / 60.0f;
    const float px = 100.0f, py = 50.0f, tx = 500.0f, ty = 250.0f;
    BeamParticle p{};
    p.ringX = 62.0f;
    p.extraX = 10.0f;
    p.extraY = 4.0f;
    p.clock = -1.5f;
    p.endPoint = 1.5f;
    p.active = 1;
    int32_t live = 1;
    for (int f = 0; f < c.frames; ++f)
        live = StepFlightParticles(&p, 1, kStep, px, py, tx, ty);
    EXPECT_EQ(p.active != 0, c.active);
    EXPECT_EQ(live, c.active ? 1 : 0);
    if (!c.active)
        return;
    if (c.ringShare >= 0.0f) {
        EXPECT_NEAR(p.x, px + c.ringShare * (62.0f + 10.0f), 0.5f);
        EXPECT_NEAR(p.y, py + c.ringShare * 4.0f, 0.5f);
    }
    if (c.targetShare >= 0.0f) {
        EXPECT_NEAR(p.x, px + c.targetShare * (tx - px) + 10.0f, 0.5f);
        EXPECT_NEAR(p.y, py + c.targetShare * (ty - py) + 4.0f, 0.5f);
    }
    TrailVertex v[6];
    ASSERT_EQ(WriteBeamQuads(0, &p, 1, v, 6), 6u);
    const uint32_t alphaOnly = v[0].colour;
    bool found = false;
    for (int a = c.alphaLow; a <= c.alphaHigh && !found; ++a)
        found = alphaOnly == bdPackColour7(127, 127, 127, a);
    EXPECT_TRUE(found) << "alpha between " << c.alphaLow << " and " << c.alphaHigh;
}

INSTANTIATE_TEST_SUITE_P(
    Times, BeamEffectFlight,
    testing::Values(FlightCase{"on_the_ring_at_0_2_s", 12, 1.0f, -1.0f, 127, 127, true},
                    FlightCase{"half_way_down_at_0_3_s", 18, 0.5f, -1.0f, 127, 127, true},
                    FlightCase{"waiting_half_way_at_0_6_s", 36, -1.0f, 0.5f, 127, 127, true},
                    FlightCase{"fading_at_0_75_s", 45, -1.0f, 0.5f, 1, 126, true},
                    FlightCase{"gone_at_0_85_s", 51, -1.0f, -1.0f, 0, 0, false}),
    test_support::CaseNameFrom(&FlightCase::name));

TEST(BeamEffectBurst, FullAlphaUntil0_15SecondsRemainThenALinearFadeUnderTheGravityShare)
{
    BeamParticle p{};
    p.active = 1;
    p.life = 0.375f;
    p.vx = 10.0f;
    const Vector4 gravity{0.0f, -1000.0f, 0.0f, 0.0f};
    ASSERT_EQ(StepBurstParticles(&p, 1, 0.175f, 0.2f, gravity), 1);
    EXPECT_NEAR(p.vy, -1000.0f * 0.2f * 0.175f, 1e-3f);
    EXPECT_NEAR(p.y, p.vy * 0.175f, 1e-3f);
    EXPECT_NEAR(p.x, 10.0f * 0.175f, 1e-4f);
    TrailVertex v[6];
    ASSERT_EQ(WriteBeamQuads(1, &p, 1, v, 6), 6u);
    EXPECT_EQ(v[0].colour, bdPackColour7(127, 127, 127, 127)) << "0.2 s left";
    ASSERT_EQ(StepBurstParticles(&p, 1, 0.125f, 0.2f, gravity), 1);
    ASSERT_EQ(WriteBeamQuads(1, &p, 1, v, 6), 6u);
    EXPECT_EQ(v[0].colour, bdPackColour7(127, 127, 127, 63)) << "0.075 s left: half";
    EXPECT_EQ(StepBurstParticles(&p, 1, 0.1f, 0.2f, gravity), 0);
    EXPECT_EQ(p.active, 0);
}

// Quads only for active particles in record order, and never more than the room.
TEST(BeamEffectQuads, OnlyWholeQuadsOfTheFirstParticlesFit)
{
    BeamParticle p[3] = {};
    for (int i = 0; i < 3; ++i) {
        p[i].active = 1;
        p[i].x = 100.0f * float(i);
        p[i].clock = 0.0f;
        p[i].endPoint = 1.5f;
    }
    p[1].active = 0;
    TrailVertex v[18];
    EXPECT_EQ(WriteBeamQuads(2, p, 3, v, 18), 12u) << "the inactive one left out";
    EXPECT_FLOAT_EQ(v[6].x, 200.0f - 8.0f) << "the trick beam's half size is 8";
    EXPECT_FLOAT_EQ(v[6].y, 8.0f);
    EXPECT_FLOAT_EQ(v[7].u, 1.0f);
    EXPECT_FLOAT_EQ(v[11].v, 1.0f);
    EXPECT_EQ(WriteBeamQuads(2, p, 3, v, 11), 6u);
    EXPECT_EQ(WriteBeamQuads(kBeamVariantNone, p, 3, v, 18), 0u);
    // A burst quad at angle 0: corners at the distance d along the axes.
    BeamParticle b{};
    b.active = 1;
    b.life = 1.0f;
    b.u = 0.5f;
    ASSERT_EQ(WriteBeamQuads(3, &b, 1, v, 6), 6u);
    EXPECT_NEAR(v[0].y, 42.42f, 1e-2f);
    EXPECT_NEAR(v[1].x, 42.42f, 1e-2f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[1].v, 0.5f);
    EXPECT_NEAR(v[5].x, -42.42f, 1e-2f);
}

// A flight with no nearest attach point changes nothing; with one it starts towards it, and a
// burst starts with its own count.
TEST(BeamEffectStart, AFlightNeedsANearestAttachPoint)
{
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(16);
    test_support::TestWorld world("BeamStart");
    SeedKeeper keep(5u);
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* playerNode = test_support::AddPlacedNode(sector);
    CQWorldNode* pointNode = test_support::AddPlacedNode(sector);
    CQWorldNode* effectNode = test_support::AddPlacedNode(sector);
    pointNode->TransformField()->position = Vector3{400.0f, 300.0f, 0.0f, 1.0f};
    effectNode->Show(0, 0);
    {
        CWendralPlayer player(playerNode);
        CWendralBeamEffect effect(effectNode);
        effect.StartFlight(&player, 0);
        EXPECT_EQ(effect.variant, kBeamVariantNone);
        EXPECT_EQ(effect.particleCount, 0);
        EXPECT_EQ(effectNode->Flags() & kNodeShown, 0u) << "the node stays as it was";
        player.nearestAttachPoint = pointNode;
        effect.StartFlight(&player, 2);
        EXPECT_EQ(effect.variant, 2);
        EXPECT_EQ(effect.particleCount, 32);
        EXPECT_EQ(effect.liveCount, 32);
        EXPECT_FLOAT_EQ(effect.targetX, 400.0f);
        EXPECT_FLOAT_EQ(effect.targetY, 300.0f);
        EXPECT_NE(effectNode->Flags() & kNodeShown, 0u);
        effect.StartBurst(&player, 3);
        EXPECT_EQ(effect.variant, 3);
        EXPECT_EQ(effect.particleCount, 12);
        effect.Reset();
        EXPECT_EQ(effect.variant, kBeamVariantNone);
        EXPECT_EQ(effect.particleCount, 0);
        player.nearestAttachPoint = nullptr;
    }
    for (CQWorldNode* n : {effectNode, pointNode, playerNode})
        n->Release();
}

} // namespace
