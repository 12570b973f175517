#include "engine/physics/sheet_forces.h"

#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::P;
using test_support::SimWorldRecorder;
using test_support::SimTestWorld;
using test_support::WorldCall;

constexpr float kSheetTolerance = 1e-4f;

// Three particles with velocities (1, 2, 0), (0, -1, 3), (2, 0, 0) and normals y, z, x
// (normal speeds 2, 3, 2). Material parameter 0.5 times drag scale 2: b = 1; normal drag 2,
// tangential 3, pressure 4.
class SheetForces : public BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        world.world.sheetDragScale = 2.0f;
        // Material 0 drags with 0.5, material 1 not at all (per-material entries).
        world.world.materials = materials;
        world.world.materialCount = 2;
        const Vector3 velocities[3] = {P(1, 2, 0), P(0, -1, 3), P(2, 0, 0)};
        normals = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(float(i), 0, 0));
            world.Add(body);
            body->velocity = velocities[i];
            particles.push_back(body);
        }
        system.kind = kSimSystemSheet;
        system.bodies = particles.data();
        system.bodyCount = 3;
        system.sheet.normals = normals.data();
        system.normalDrag = 2.0f;
        system.tangentialDrag = 3.0f;
        system.pressure = 4.0f;
    }

    SimTestWorld world;
    SimWorldRecorder recorder;
    const float materials[10] = {0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f};
    SimSystemRecord system{};
    std::vector<SimActor*> particles;
    std::vector<Vector3> normals;
};

struct ForceCase {
    const char* name;
    uint32_t flags;
    Vector3 force[3];  // by hand
};

void PrintTo(const ForceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SheetForceCases : public SheetForces, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(SheetForceCases, DragAlongTheNormalsTangentialDragAndPressure)
{
    const ForceCase& c = GetParam();
    system.flags = c.flags;
    simSheetForces(&system);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near3(particles[size_t(i)]->force, c.force[i], kSheetTolerance)) << "particle " << i;
}

// Normal drag -2 (v.n) n: (0, -4, 0), (0, 0, -6), (-4, 0, 0). Tangential -3 (v - (v.n) n):
// (-3, 0, 0), (0, 3, 0), 0. Pressure -(mean v.n) 4 n: mean 7/3 over three (-28/3), 5/2 over
// two (-10).
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetForceCases,
    ::testing::Values(ForceCase{"NormalDragOnly", 0u, {P(0, -4, 0), P(0, 0, -6), P(-4, 0, 0)}},
                      ForceCase{"Paused", 0x8u, {P(0, 0, 0), P(0, 0, 0), P(0, 0, 0)}},
                      ForceCase{"DragAndPressure",
                                0x10u,
                                {P(-3, -4 - 28.0f / 3, 0), P(0, 3, -6 - 28.0f / 3), P(-4 - 28.0f / 3, 0, 0)}},
                      ForceCase{"PressureOnly", 0x18u, {P(0, -28.0f / 3, 0), P(0, 0, -28.0f / 3), P(-28.0f / 3, 0, 0)}},
                      ForceCase{"LastIsNoParticle", 0x50u, {P(-3, -14, 0), P(0, 3, -16), P(0, 0, 0)}},
                      ForceCase{"LastLeftOutOfNormalDrag", 0x40u, {P(0, -4, 0), P(0, 0, -6), P(0, 0, 0)}}),
    test_support::CaseNameFrom(&ForceCase::name));

TEST_F(SheetForces, TheMaterialParameterComesFromTheFirstParticlesOwnPair)
{
    system.flags = 0;
    particles[0]->material = 1;
    simSheetForces(&system);
    for (SimActor* body : particles)
        EXPECT_TRUE(Near3(body->force, P(0, 0, 0), 0.0f));
}

// A 1 x 1 sheet (particles 0 1 / 2 3 at (column, 0, row)) with its two triangles and a proxy.
class SheetNormals : public SheetForces {
protected:
    void SetUp() override
    {
        SheetForces::SetUp();
        SimActor* fourth = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(1, 0, 1));
        particles.push_back(fourth);
        for (int n = 0; n < 4; ++n) {
            particles[size_t(n)]->position = P(float(n % 2), 0, float(n / 2));
            particles[size_t(n)]->targetPosition = particles[size_t(n)]->position;
        }
        normals.assign(4, Vector3{9, 9, 9, 0});
        order = {0, 2, 1, 3, -1};
        triangles.assign(2, CollTriangle{});
        list.count = 2;
        list.triangles = triangles.data();
        system.bodies = particles.data();
        system.bodyCount = 4;
        system.sheet.width = 1;
        system.sheet.order = order.data();
        system.sheet.orderCount = int32_t(order.size());
        system.sheet.list = &list;
        system.sheet.normals = normals.data();
        proxy = Body(Sphere(1.0f, 1.0f), kSimActorDynamic, P(5, 5, 5));
        world.Add(proxy);
        proxy->velocity = P(3, 0, 0);
        system.sheetProxy = proxy;
    }

    std::vector<int32_t> order;
    std::vector<CollTriangle> triangles;
    CollTriList list{};
    SimActor* proxy = nullptr;
};

TEST_F(SheetNormals, TheProxyFollowsTheSurfaceAndTheParticlesGetNormals)
{
    system.flags = 0;
    simSheetNormals(&system);
    // The surface's centre is the middle of the unit square.
    EXPECT_TRUE(Near3(proxy->position, P(0.5f, 0, 0.5f), kSheetTolerance));
    EXPECT_TRUE(Near3(proxy->velocity, P(0, 0, 0), 0.0f));
    EXPECT_EQ(recorder.Count(WorldCall::RefreshLinks, proxy), 1);
    EXPECT_GT(list.radius, 0.0f);
    EXPECT_EQ(system.sheetShape.radius, list.radius);
    // A flat sheet in the x-z plane: every normal lies along y.
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(std::fabs(normals[size_t(n)].y), 1.0f, kSheetTolerance) << n;
        EXPECT_NEAR(normals[size_t(n)].x, 0.0f, kSheetTolerance) << n;
    }
}

TEST_F(SheetNormals, APausedSheetPlacesTheProxyButKeepsItsNormals)
{
    system.flags = 0x8;
    simSheetNormals(&system);
    EXPECT_TRUE(Near3(proxy->position, P(0.5f, 0, 0.5f), kSheetTolerance));
    for (const Vector3& n : normals)
        EXPECT_TRUE(Near3(n, Vector3{9, 9, 9, 0}, 0.0f));
    system.flags = 0x18;
    simSheetNormals(&system);
    EXPECT_NEAR(std::fabs(normals[0].y), 1.0f, kSheetTolerance) << "0x10 with 0x8 still computes them";
}

} // namespace
