#include "engine/physics/sheet_surface.h"

#include "engine/collision/sim_actor.h"

#include "support/contact_probe.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using test_support::Near3;
using test_support::P;

constexpr int32_t kNoParticle = -1;

// A sheet of `width` cells by `rows` cells; particle n sits at (column, 0, row) unless moved.
class Sheet {
public:
    Sheet(int32_t width, int32_t rows) : width_(width), bodies_(size_t((width + 1) * (rows + 1)))
    {
        for (size_t n = 0; n < bodies_.size(); ++n) {
            simActorSetCreationValues(&bodies_[n], 0, 0, nullptr, nullptr);
            const float column = float(int32_t(n) % (width + 1));
            const float row = float(int32_t(n) / (width + 1));
            bodies_[n].position = {column, 0.0f, row, 1.0f};
            bodies_[n].targetPosition = bodies_[n].position;
            pointers_.push_back(&bodies_[n]);
        }
        // One strip per pair of rows: down and across, then an entry that is no vertex.
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c <= width; ++c) {
                order_.push_back(r * (width + 1) + c);
                order_.push_back((r + 1) * (width + 1) + c);
            }
            order_.push_back(kNoParticle);
        }
        triangles_.assign(size_t(2 * width * rows), CollTriangle{});
        list_.count = int32_t(triangles_.size());
        list_.triangles = triangles_.data();
        normals_.assign(bodies_.size(), Vector3{0, 0, 0, 0});
    }

    SimSheetSurface Surface()
    {
        SimSheetSurface s{};
        s.width = width_;
        s.order = order_.data();
        s.orderCount = int32_t(order_.size());
        s.particles = pointers_.data();
        s.particleCount = int32_t(pointers_.size());
        s.list = &list_;
        s.normals = normals_.data();
        return s;
    }

    int32_t width_;
    std::vector<SimActor> bodies_;
    std::vector<SimActor*> pointers_;
    std::vector<int32_t> order_;
    std::vector<CollTriangle> triangles_;
    CollTriList list_{};
    std::vector<Vector3> normals_;
};

TEST(SheetSurface, StripsTakeTheTargetPositionsAndAlternateTheirWinding)
{
    // One cell wide, two rows: particles 0 1 / 2 3 / 4 5; strips 0 2 1 3 and 2 4 3 5.
    Sheet sheet(1, 2);
    SimSheetSurface surface = sheet.Surface();
    simSheetUpdateSurface(&surface);
    struct Expected {
        Vector3 corner[3];
        Vector3 normal;  // (v1 - v0) x (v2 - v1), worked out by hand
    };
    const Expected expected[] = {
        {{P(0, 0, 0), P(0, 0, 1), P(1, 0, 0)}, {0, 1, 0, 0}},
        {{P(0, 0, 1), P(1, 0, 0), P(1, 0, 1)}, {0, -1, 0, 0}},
        {{P(0, 0, 1), P(0, 0, 2), P(1, 0, 1)}, {0, 1, 0, 0}},
        {{P(0, 0, 2), P(1, 0, 1), P(1, 0, 2)}, {0, -1, 0, 0}},
    };
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(Near3(sheet.triangles_[t].vertex[c], expected[t].corner[c], 0.0f)) << "corner " << c;
        EXPECT_TRUE(Near3(sheet.triangles_[t].normal, expected[t].normal, 1e-6f));
    }
    // The mean of the twelve corners, and the farthest of them, (0, 0, 0) or (1, 0, 2).
    EXPECT_TRUE(Near3(sheet.list_.centre, {0.5f, 0, 1, 1}, 1e-6f));
    EXPECT_NEAR(sheet.list_.radius, std::sqrt(1.25f), 1e-6f);
}

TEST(SheetSurface, TheTargetPositionIsWrittenNotThePosition)
{
    Sheet sheet(1, 1);
    sheet.bodies_[3].targetPosition = P(1, 2, 1);
    SimSheetSurface surface = sheet.Surface();
    simSheetUpdateSurface(&surface);
    // Strip 0 2 1 3: particle 3 is the third corner of triangle 1.
    EXPECT_TRUE(Near3(sheet.triangles_[1].vertex[2], P(1, 2, 1), 0.0f));
    // (1, 0, -1) x (0, 2, 1) = (2, -1, 2), normalised.
    EXPECT_TRUE(Near3(sheet.triangles_[1].normal, {2.0f / 3.0f, -1.0f / 3.0f, 2.0f / 3.0f, 0}, 1e-6f));
}

TEST(SheetSurface, AShortOrderListOrABadNumberLeavesTheirTrianglesAlone)
{
    Sheet sheet(1, 2);
    const CollTriangle marked = {{P(7, 7, 7), P(7, 7, 7), P(7, 7, 7)}, {0, 0, 1, 0}};
    for (CollTriangle& t : sheet.triangles_)
        t = marked;
    sheet.order_[1] = 99;                // particle 2 of the first strip is no particle
    SimSheetSurface surface = sheet.Surface();
    surface.orderCount = 5;              // only the first strip is there
    simSheetUpdateSurface(&surface);
    EXPECT_TRUE(Near3(sheet.triangles_[0].vertex[0], P(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(sheet.triangles_[0].vertex[1], P(7, 7, 7), 0.0f)) << "the bad number writes nothing";
    EXPECT_TRUE(Near3(sheet.triangles_[1].vertex[0], P(7, 7, 7), 0.0f));
    EXPECT_TRUE(Near3(sheet.triangles_[1].vertex[2], P(1, 0, 1), 0.0f));
    for (int t = 2; t < 4; ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(Near3(sheet.triangles_[t].vertex[c], P(7, 7, 7), 0.0f)) << "triangle " << t;
}

TEST(SheetSurface, AFlatSheetsNormalsAllPointOneWay)
{
    // Inside: (1, 0, 0) x (0, 0, 1) = (0, -1, 0). Row 0, column 0 and the corner take their
    // neighbours from the other side; the sign rule brings them to the same normal.
    Sheet sheet(2, 2);
    SimSheetSurface surface = sheet.Surface();
    simSheetComputeNormals(&surface);
    for (size_t n = 0; n < sheet.normals_.size(); ++n)
        EXPECT_TRUE(Near3(sheet.normals_[n], {0, -1, 0, 0}, 1e-6f)) << "particle " << n;
}

TEST(SheetSurface, ABentSheetTurnsItsNormalsAndADegenerateOneKeepsTheOld)
{
    Sheet sheet(1, 1);
    // Particle 2 (row 1, column 0) moved onto particle 0, its neighbour across the rows: a
    // zero cross product. Particle 3 (row 1, column 1) raised to (1, 1, 1):
    // (p3 - p2) x (p3 - p1) = (1, 1, 1) x (0, 1, 1) = (0, -1, 1).
    sheet.bodies_[3].position = P(1, 1, 1);
    sheet.bodies_[2].position = P(0, 0, 0);
    sheet.normals_[2] = {5, 5, 5, 0};
    SimSheetSurface surface = sheet.Surface();
    simSheetComputeNormals(&surface);
    EXPECT_TRUE(Near3(sheet.normals_[3], {0, -0.70710678f, 0.70710678f, 0}, 1e-6f));
    EXPECT_TRUE(Near3(sheet.normals_[2], {5, 5, 5, 0}, 0.0f));
}

} // namespace
