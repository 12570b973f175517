// The water sheet: points at rest 5 units off their pins, the edges pulled into place by the
// first step while the last column stays free, the height of a squeezed point, untangling, the
// shades of the strips against their reference points and the plane's grid at load.

#include "engine/effects/water_plane.h"

#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(WaterSheet, TheFirstStepPinsTheEdgesAndLeavesTheRestWhereItLay)
{
    const WaterGrid g;
    std::vector<WaterPoint> points(size_t(g.GridWidth * g.GridHeight));
    WaterReset(g, points.data());
    WaterStep(g, points.data());
    // Every point was moved alike, so no spring pulls and nothing rises.
    for (int32_t r = 0; r < g.GridHeight; ++r) {
        for (int32_t c = 0; c < g.GridWidth; ++c) {
            const WaterPoint& p = points[size_t(r * g.GridWidth + c)];
            const float x = c == 0 ? 0.0f : 100.0f * float(c) + 5.0f;
            const float z = r == 0 ? 0.0f : r == g.GridHeight - 1 ? 4900.0f : 100.0f * float(r) + 5.0f;
            ASSERT_EQ(p.position.x, x) << c << "," << r;
            ASSERT_EQ(p.position.z, z) << c << "," << r;
            ASSERT_EQ(p.position.y, 0.0f) << c << "," << r;
        }
    }
    EXPECT_EQ(points[size_t(g.GridWidth - 1)].position.x, 4905.0f) << "the last column is not pinned";
    // The next step feels the pins: column 1 is stretched 5 from column 0 and sinks.
    WaterStep(g, points.data());
    EXPECT_LT(points[size_t(5 * g.GridWidth + 1)].position.y, 0.0f);
}

TEST(WaterSheet, SqueezingEveryNeighbourByOneRaisesAPointByFour)
{
    WaterGrid g;
    g.GridWidth = 3;
    g.GridHeight = 3;
    std::vector<WaterPoint> points(9);
    const double diagonal = 100.0 * std::sqrt(2.0) - 1.0;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            const int dc = c - 1;
            const int dr = r - 1;
            double reach = dc != 0 && dr != 0 ? diagonal / std::sqrt(2.0) : 99.0;
            WaterPoint& p = points[size_t(r * 3 + c)];
            p.position = Vector3{float(100.0 + dc * reach), 0.0f, float(100.0 + dr * reach), 1.0f};
            p.velocity = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
    WaterStep(g, points.data());
    const WaterPoint& centre = points[4];
    EXPECT_NEAR(centre.position.y, 4.0f, 1e-3f);
    EXPECT_NEAR(centre.position.x, 100.0f, 1e-4f) << "the pushes cancel out";
    EXPECT_NEAR(centre.position.z, 100.0f, 1e-4f);
}

TEST(WaterSheet, PointsThatCrossedAreSetEitherSideOfTheirMean)
{
    WaterGrid g;
    g.GridWidth = 5;
    g.GridHeight = 5;
    g.Stiffness = 0.0f;  // no springs: only the untangling moves anything
    std::vector<WaterPoint> points(25);
    WaterReset(g, points.data());
    WaterPoint& p = points[size_t(1 * 5 + 1)];
    WaterPoint& right = points[size_t(1 * 5 + 2)];
    p.position.x = 260.0f;  // past its right neighbour at 205
    WaterStep(g, points.data());
    EXPECT_EQ(p.position.x, 231.5f);
    EXPECT_EQ(right.position.x, 233.5f);
}

TEST(WaterSheet, ShadesAgainstTheReferencePointsOfTheStrip)
{
    EXPECT_EQ(WaterShade(7.0f, 7.0f), 128);
    EXPECT_EQ(WaterShade(200.0f, 0.0f), 255);
    EXPECT_EQ(WaterShade(-200.0f, 0.0f), 0);
    EXPECT_EQ(WaterShade(10.5f, 0.0f), 138);

    WaterGrid g;
    g.GridWidth = 3;
    g.GridHeight = 3;
    std::vector<WaterPoint> points(9);
    WaterReset(g, points.data());
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            points[size_t(r * 3 + c)].position.y = float(10 * c + 3 * r);
    WaterStripVertex strip[6];
    struct {
        int32_t c, r;
        int first, second;
    } const cases[] = {
        {0, 0, 128, 128},  // the points themselves
        {0, 1, 131, 131},  // up, and the one right of it
        {1, 0, 138, 138},  // left, and the point itself
        {1, 2, 141, 141},  // up-left, and up
    };
    for (const auto& k : cases) {
        WaterWriteStrip(g, points.data(), k.c, strip);
        const WaterStripVertex* row = strip + 2 * k.r;
        const int shades[2] = {k.first, k.second};
        for (int v = 0; v < 2; ++v) {
            const int s = shades[v];
            const auto byte = [](int x) { return x >= 127 ? 0xFFu : uint32_t(x * 2); };
            EXPECT_EQ(row[v].colour, 0xFF000000u | byte(s / 2) << 16 | byte(s / 2) << 8 | byte(s))
                << k.c << "," << k.r << " vertex " << v;
            EXPECT_FLOAT_EQ(row[v].u, float(k.c + v) * 0.2f);
            EXPECT_FLOAT_EQ(row[v].v, float(k.r) * 0.2f);
            EXPECT_EQ(row[v].y, points[size_t(k.r * 3 + k.c + v)].position.y);
        }
    }
}

TEST(WaterSheet, ThePlaneMakesItsGridAtLoadAndAResetPutsItAtRest)
{
    test_support::BehaviourFixture fixture{16};
    test_support::TestWorld world("Water");
    CQSector* sector = world.MakeSector("World", 3);
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    auto* water = new CQBehaviourWaterPlane(node);
    node->AddBehaviour(water);
    EXPECT_TRUE(water->IsA(CQBehaviourEffect::GetTypeId()));
    EXPECT_EQ(water->WaterPoints, nullptr);
    water->Notify(&world, 0);
    ASSERT_NE(water->WaterPoints, nullptr);
    EXPECT_EQ(node->Bounds().min[1], -0.5f);
    EXPECT_EQ(node->Bounds().max[0], 5000.0f);
    EXPECT_EQ(node->Bounds().max[2], 5000.0f);
    EXPECT_FLOAT_EQ(node->Radius(), std::sqrt(2.0f) * 5000.0f);
    water->ActiveTime = 100.0f;
    for (int i = 0; i < 3; ++i)
        water->OnSectorUpdate();
    EXPECT_EQ(water->WaterPoints[0].position.x, 0.0f);
    water->Reset();
    EXPECT_EQ(water->WaterPoints[0].position.x, 5.0f);
    EXPECT_EQ(water->WaterPoints[2499].position.z, 4905.0f);
    node->Release();
}

} // namespace
