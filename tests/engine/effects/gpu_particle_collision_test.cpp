// The GPU particles' collision gathering over a real simulation world: the texel layout of the
// five blocks through a pitch wider than the row, the spaces (turned into the emitter's space,
// or only shifted), capsules as two spheres, the limits of each block, planes without the
// overlap test, meshes and their size limit, the two-mesh triangle cap, zero edges, skipped
// bodies and a level too small for every texel.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/effects/gpu_particle_collision.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "support/collision_mesh_writer.h"
#include "support/mesh_queries.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::SimTestWorld;

constexpr int kGatherWidth = 64;
constexpr int kGatherHeight = 64;
// A pitch wider than the row: a copy that takes the rows as packed lands in the gap.
constexpr int kGatherPitch = kGatherWidth * 8 + 24;
constexpr uint8_t kUntouched = 0xCD;

struct GatherTexels {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kGatherPitch) * kGatherHeight, kUntouched);
    GpuTexelTarget target{bytes.data(), kGatherWidth, kGatherHeight, kGatherPitch};

    // Texel n as four floats, read by the pitch.
    Vector4 At(int n) const
    {
        uint16_t h[4];
        std::memcpy(h, bytes.data() + size_t(n / kGatherWidth) * kGatherPitch + size_t(n % kGatherWidth) * 8, 8);
        return {bHalfToFloat(h[0]), bHalfToFloat(h[1]), bHalfToFloat(h[2]), bHalfToFloat(h[3])};
    }
    bool GapsUntouched() const
    {
        for (int y = 0; y < kGatherHeight; ++y) {
            for (int x = kGatherWidth * 8; x < kGatherPitch; ++x) {
                if (bytes[size_t(y) * kGatherPitch + size_t(x)] != kUntouched)
                    return false;
            }
        }
        return true;
    }
};

// Halves keep 11 significant bits: the values here are chosen to be exact or near.
void ExpectTexel(const Vector4& actual, float x, float y, float z, float w, float tolerance = 0.02f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
    EXPECT_NEAR(actual.w, w, tolerance);
}

class GpuGatherTest : public BodyTest {
protected:
    SimActor* Add(int32_t kind, const void* data, const Vector3& position, uint32_t flags = 0)
    {
        CollShape* shape = Shape(kind, data, 0.0f);
        EXPECT_NE(shape, nullptr);
        SimActor* body = shape != nullptr ? Body(shape, flags, position) : nullptr;
        if (body != nullptr)
            world_.Add(body);
        return body;
    }
    SimActor* Ball(const Vector3& at, float radius = 2.0f)
    {
        const CollSphere sphere{{0.0f, 0.0f, 0.0f, 1.0f}, radius};
        return Add(kCollKindSphere, &sphere, at);
    }
    SimActor* Plane(float ny, float d)
    {
        const CollPlane plane{{0.0f, ny, 0.0f}, d};
        return Add(kCollKindPlane, &plane, {0.0f, 0.0f, 0.0f, 1.0f});
    }
    // A flat mesh of `quads` x 1 unit squares (two triangles each) along x at height 0.
    SimActor* Strip(int quads, float x0, float z0)
    {
        std::vector<Vector3> corners;
        std::vector<std::vector<uint16_t>> triangles;
        for (int i = 0; i <= quads; ++i) {
            corners.push_back({x0 + float(i), 0.0f, z0, 1.0f});
            corners.push_back({x0 + float(i), 0.0f, z0 + 1.0f, 1.0f});
        }
        for (int i = 0; i < quads; ++i) {
            const uint16_t a = uint16_t(2 * i);
            triangles.push_back({a, uint16_t(a + 1), uint16_t(a + 3)});
            triangles.push_back({a, uint16_t(a + 3), uint16_t(a + 2)});
        }
        test_support::CollisionMeshDesc desc = test_support::MakeTriangleMesh(corners, triangles);
        desc.form = 1;
        meshes_.push_back(std::make_unique<test_support::LoadedMesh>(desc));
        CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, meshes_.back()->get(), 0.0f, nullptr, 0, nullptr);
        EXPECT_NE(shape, nullptr);
        meshShapes_.push_back(shape);
        SimActor* body = Body(shape, 0, {0.0f, 0.0f, 0.0f, 1.0f});
        if (body != nullptr)
            world_.Add(body);
        return body;
    }
    void TearDown() override
    {
        BodyTest::TearDown();
        for (CollShape* shape : meshShapes_)
            collShapeRelease(shape);
        meshShapes_.clear();
        meshes_.clear();
    }

    // The emitter at `at`, turned by `turn`, with local bounds of +-`half`.
    static GpuCollisionSpace Space(const Vector3& at, const Quaternion& turn, float half)
    {
        GpuCollisionSpace s;
        Matrix44 world;
        bQuatToMatrix(&world, turn);
        world.m[3][0] = at.x;
        world.m[3][1] = at.y;
        world.m[3][2] = at.z;
        world.m[3][3] = 1.0f;
        bMatrixInverseAffineUnchecked(&s.inverse, world);
        s.position = at;
        s.region = GpuCollisionRegion({-half, -half, -half, 1.0f}, {half, half, half, 1.0f}, world, at);
        return s;
    }

    GpuCollisionCounts Gather(const GpuCollisionSpace& space, bool meshes = false, int32_t maxMeshSize = 300)
    {
        GpuMeshQuery query{meshes, maxMeshSize, triangles_.data(), scratch_.data()};
        return GpuGatherCollisions(&world_.world, space, query, &texels_.target);
    }

    SimTestWorld world_;
    GatherTexels texels_;
    std::vector<CollTriangle> triangles_ = std::vector<CollTriangle>(kGpuTriangleBufferRecords);
    std::vector<uint16_t> scratch_ = std::vector<uint16_t>(kGpuTriangleBufferRecords);
    std::vector<std::unique_ptr<test_support::LoadedMesh>> meshes_;
    std::vector<CollShape*> meshShapes_;
};

constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};

TEST_F(GpuGatherTest, EachBlockFollowsThePreviousWithItsTexelsInOrder)
{
    SimActor* ball = Ball({110.0f, 5.0f, 0.0f, 1.0f});
    ASSERT_NE(ball, nullptr);
    ball->velocity = {1.0f, 2.0f, 3.0f, 0.0f};
    const CollAABox aabox{{-1.0f, -2.0f, -3.0f, 1.0f}, {1.0f, 2.0f, 3.0f, 1.0f}};
    SimActor* boxBody = Add(kCollKindAABox, &aabox, {104.0f, 0.0f, 0.0f, 1.0f});
    const CollOrientedBox obox{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 4.0f, 0.0f}};
    SimActor* oboxBody = Add(kCollKindOrientedBox, &obox, {96.0f, 1.0f, 2.0f, 1.0f});
    Plane(1.0f, 5.0f);
    ASSERT_NE(boxBody, nullptr);
    ASSERT_NE(oboxBody, nullptr);

    const GpuCollisionCounts counts = Gather(Space({100.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 50.0f));
    EXPECT_EQ(counts.spheres, 1);
    EXPECT_EQ(counts.aaBoxes, 1);
    EXPECT_EQ(counts.boxes, 1);
    EXPECT_EQ(counts.planes, 1);
    EXPECT_EQ(counts.triangles, 0);

    // Sphere: the centre in the emitter's space with the radius, then the velocity.
    ExpectTexel(texels_.At(0), 10.0f, 5.0f, 0.0f, 2.0f);
    ExpectTexel(texels_.At(1), 1.0f, 2.0f, 3.0f, 0.0f);
    // Axis-aligned box: its placed corners less the emitter's position.
    void* placed = nullptr;
    simActorGetShape(boxBody, &placed, nullptr, 1);
    ASSERT_NE(placed, nullptr);
    const auto* p = static_cast<const CollAABox*>(placed);
    ExpectTexel(texels_.At(2), p->min.x - 100.0f, p->min.y, p->min.z, 1.0f);
    ExpectTexel(texels_.At(3), p->max.x - 100.0f, p->max.y, p->max.z, 1.0f);
    // Oriented box: centre shifted, then the extents and the orientation as stored.
    simActorGetShape(oboxBody, &placed, nullptr, 1);
    const auto* o = static_cast<const CollOrientedBox*>(placed);
    ExpectTexel(texels_.At(4), o->centre.x - 100.0f, o->centre.y, o->centre.z, 1.0f);
    ExpectTexel(texels_.At(5), 1.0f, 2.0f, 4.0f, 0.0f);
    ExpectTexel(texels_.At(6), 0.0f, 0.0f, 0.0f, 1.0f);
    // Plane: the distance along its normal from the emitter (y 0 here: unchanged).
    ExpectTexel(texels_.At(7), 0.0f, 1.0f, 0.0f, 5.0f);
    EXPECT_TRUE(texels_.GapsUntouched()) << "texels are placed by the pitch, rows never taken as packed";
}

TEST_F(GpuGatherTest, ATurnedEmitterTurnsSpheresAndVelocitiesButOnlyShiftsBoxesAndPlanes)
{
    // A quarter turn about +y: the emitter's x axis points along world -z.
    const float s = std::sqrt(0.5f);
    const Quaternion quarter = {0.0f, s, 0.0f, s};
    SimActor* ball = Ball({0.0f, 3.0f, -10.0f, 1.0f}, 1.0f);
    ASSERT_NE(ball, nullptr);
    ball->velocity = {0.0f, 0.0f, -4.0f, 0.0f};
    const CollAABox aabox{{-1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    SimActor* boxBody = Add(kCollKindAABox, &aabox, {0.0f, 0.0f, -10.0f, 1.0f});
    ASSERT_NE(boxBody, nullptr);
    Plane(1.0f, 2.0f);

    const GpuCollisionSpace space = Space({0.0f, 1.0f, 0.0f, 1.0f}, quarter, 20.0f);
    Matrix44 world;
    bQuatToMatrix(&world, quarter);
    // Independently: a world direction d in the emitter's frame is (d . row0, d . row1, d . row2)
    // of its world matrix, since the rows are its axes.
    auto local = [&](float x, float y, float z) {
        return Vector3{x * world.m[0][0] + y * world.m[0][1] + z * world.m[0][2],
                       x * world.m[1][0] + y * world.m[1][1] + z * world.m[1][2],
                       x * world.m[2][0] + y * world.m[2][1] + z * world.m[2][2], 0.0f};
    };
    const GpuCollisionCounts counts = Gather(space);
    ASSERT_EQ(counts.spheres, 1);
    ASSERT_EQ(counts.aaBoxes, 1);
    ASSERT_EQ(counts.planes, 1);
    const Vector3 centre = local(0.0f, 2.0f, -10.0f);
    const Vector3 velocity = local(0.0f, 0.0f, -4.0f);
    EXPECT_GT(std::fabs(centre.x), 9.0f) << "the turn moves the sphere onto the emitter's x axis";
    ExpectTexel(texels_.At(0), centre.x, centre.y, centre.z, 1.0f);
    ExpectTexel(texels_.At(1), velocity.x, velocity.y, velocity.z, 0.0f);
    void* placed = nullptr;
    simActorGetShape(boxBody, &placed, nullptr, 1);
    const auto* p = static_cast<const CollAABox*>(placed);
    ExpectTexel(texels_.At(2), p->min.x, p->min.y - 1.0f, p->min.z, 1.0f);
    ExpectTexel(texels_.At(3), p->max.x, p->max.y - 1.0f, p->max.z, 1.0f);
    // The plane y = 2 seen from height 1 is one unit up.
    ExpectTexel(texels_.At(4), 0.0f, 1.0f, 0.0f, 1.0f);
}

TEST_F(GpuGatherTest, ACapsuleIsTwoSpheresAndTheThirtiethEndsTheBlockBetweenThem)
{
    for (int i = 0; i < 29; ++i)
        ASSERT_NE(Ball({float(i % 6) * 3.0f, 0.0f, float(i / 6) * 3.0f, 1.0f}, 0.5f), nullptr);
    const CollCapsule capsule{{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 4.0f};
    SimActor* body = Add(kCollKindCapsule, &capsule, {-5.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_NE(body, nullptr);
    // A box after the spheres starts right after the 30 written.
    const CollAABox aabox{{-1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    ASSERT_NE(Add(kCollKindAABox, &aabox, {5.0f, 5.0f, 5.0f, 1.0f}), nullptr);
    const GpuCollisionCounts counts = Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 40.0f));
    EXPECT_EQ(counts.spheres, 30) << "only the capsule's first sphere fits";
    EXPECT_EQ(counts.aaBoxes, 1);
    void* placed = nullptr;
    simActorGetShape(body, &placed, nullptr, 1);
    const auto* c = static_cast<const CollCapsule*>(placed);
    ExpectTexel(texels_.At(58), c->base.x, c->base.y, c->base.z, 0.5f);
    SCOPED_TRACE("the box block follows 30 spheres");
    ExpectTexel(texels_.At(60), 4.0f, 4.0f, 4.0f, 1.0f);
}

TEST_F(GpuGatherTest, ACapsuleWithRoomWritesItsFarEndAlongItsAxis)
{
    const float s = std::sqrt(0.5f);
    // Turned a quarter about +z: its axis +y points along world -x.
    const CollCapsuleFrame capsule{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, s, s}, 0.5f, 4.0f};
    SimActor* body = Add(kCollKindCapsuleFrame, &capsule, {3.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_NE(body, nullptr);
    const GpuCollisionCounts counts = Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 20.0f));
    ASSERT_EQ(counts.spheres, 2);
    void* placed = nullptr;
    simActorGetShape(body, &placed, nullptr, 1);
    const auto* c = static_cast<const CollCapsuleFrame*>(placed);
    Vector3 axis;
    bQuatRotateVector(&axis, c->rotation, Vector3{0.0f, 4.0f, 0.0f, 0.0f});
    EXPECT_NEAR(std::fabs(axis.x), 4.0f, 1e-4) << "the turned axis";
    ExpectTexel(texels_.At(0), c->base.x, c->base.y, c->base.z, 0.5f);
    ExpectTexel(texels_.At(2), c->base.x + axis.x, c->base.y + axis.y, c->base.z + axis.z, 0.5f);
}

TEST_F(GpuGatherTest, BlocksStopAtTheirLimitsAndPlanesCountWhereverTheyAre)
{
    for (int i = 0; i < 22; ++i) {
        const CollAABox box{{-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};
        ASSERT_NE(Add(kCollKindAABox, &box, {float(i), 0.0f, 0.0f, 1.0f}), nullptr);
    }
    for (int i = 0; i < 11; ++i)
        ASSERT_NE(Plane(1.0f, 1000.0f + float(i)), nullptr);
    // Far from the emitter: not gathered.
    ASSERT_NE(Ball({500.0f, 0.0f, 0.0f, 1.0f}), nullptr);
    // Taking no part in collisions: not gathered.
    const CollSphere sphere{{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f};
    ASSERT_NE(Add(kCollKindSphere, &sphere, {1.0f, 1.0f, 1.0f, 1.0f}, kGpuSkippedBodyFlag), nullptr);
    const GpuCollisionCounts counts = Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 30.0f));
    EXPECT_EQ(counts.spheres, 0);
    EXPECT_EQ(counts.aaBoxes, 20);
    EXPECT_EQ(counts.planes, 10) << "the eleventh plane is ignored, far planes count";
    ExpectTexel(texels_.At(40 + 9), 0.0f, 1.0f, 0.0f, 1009.0f, 1.0f);
}

TEST_F(GpuGatherTest, TwoMeshesOfTwoHundredTrianglesGiveExactlyTwoHundredFifty)
{
    ASSERT_NE(Strip(100, -50.0f, 0.0f), nullptr);
    ASSERT_NE(Strip(100, -50.0f, 2.0f), nullptr);
    EXPECT_EQ(Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 60.0f), false).triangles, 0)
        << "meshes only when asked";
    const GpuCollisionCounts counts = Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 60.0f), true);
    EXPECT_EQ(counts.triangles, 250);
    // The first triangle: corner A, then the unit edges to B and C with their reciprocal lengths.
    const Vector4 a = texels_.At(0);
    const Vector4 e1 = texels_.At(1);
    const Vector4 e2 = texels_.At(2);
    const Vector4 n = texels_.At(3);
    EXPECT_NEAR(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z, 1.0f, 0.01f);
    EXPECT_NEAR(e2.x * e2.x + e2.y * e2.y + e2.z * e2.z, 1.0f, 0.01f);
    EXPECT_TRUE(e1.w == 1.0f || std::fabs(e1.w - std::sqrt(0.5f)) < 0.01f) << e1.w;
    EXPECT_NEAR(std::fabs(n.y), 1.0f, 0.01f) << "a flat strip's normal";
    EXPECT_EQ(a.y, 0.0f);
}

TEST_F(GpuGatherTest, MeshesAboveTheSizeLimitAreNotQueried)
{
    ASSERT_NE(Strip(10, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 30.0f), true, 19).triangles, 0);
    EXPECT_EQ(Gather(Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 30.0f), true, 20).triangles, 20);
}

TEST_F(GpuGatherTest, NothingIsWrittenPastASmallLevel)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(Plane(1.0f, float(i)), nullptr);
    std::vector<uint8_t> bytes(4 * 8 + 64, kUntouched);
    GpuTexelTarget small{bytes.data(), 2, 2, 16};
    GpuMeshQuery none{false, 0, nullptr, nullptr};
    const GpuCollisionCounts counts =
        GpuGatherCollisions(&world_.world, Space({0.0f, 0.0f, 0.0f, 1.0f}, kNoTurn, 5.0f), none, &small);
    EXPECT_EQ(counts.planes, 10) << "the counts are what was gathered";
    for (size_t i = 32; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], kUntouched) << i;
}

TEST(GpuGatherEdges, AZeroEdgeHasNoReciprocalAndOthersAreUnitWithTheirs)
{
    const struct {
        const char* what;
        Vector3 a, b;
        bool ok;
        float inverse;
    } cases[] = {
        {"along x", {1, 0, 0, 1}, {5, 0, 0, 1}, true, 0.25f},
        {"diagonal", {0, 0, 0, 1}, {3, 4, 0, 1}, true, 0.2f},
        {"zero", {2, 2, 2, 1}, {2, 2, 2, 1}, false, 0.0f},
        {"not finite", {0, 0, 0, 1}, {INFINITY, 0, 0, 1}, false, 0.0f},
        {"NaN", {0, 0, 0, 1}, {NAN, 0, 0, 1}, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(GpuTriangleEdge(c.a, c.b, &out), c.ok);
        if (c.ok) {
            EXPECT_NEAR(out.w, c.inverse, 1e-6);
            EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z, 1.0f, 1e-6);
        }
    }
}

TEST(GpuGatherRegion, TheRegionSpreadsTheTurnedHalfExtentsAroundTheWorldCentre)
{
    // Half extents (2, 1, 0) turned a quarter about +z: x and y swap roles.
    Matrix44 world{};
    world.m[0][1] = 1.0f;
    world.m[1][0] = -1.0f;
    world.m[2][2] = 1.0f;
    world.m[3][3] = 1.0f;
    const AABox box = GpuCollisionRegion({-2.0f, -1.0f, 0.0f, 1.0f}, {2.0f, 3.0f, 0.0f, 1.0f}, world,
                                         {10.0f, 20.0f, 30.0f, 1.0f});
    // Local centre (0, 1, 0) plus the position; half extents (2, 2, 0): x = |2 * -1| = 2, y = |2 * 1| = 2.
    EXPECT_FLOAT_EQ(box.min.x, 10.0f - 2.0f);
    EXPECT_FLOAT_EQ(box.max.x, 10.0f + 2.0f);
    EXPECT_FLOAT_EQ(box.min.y, 21.0f - 2.0f);
    EXPECT_FLOAT_EQ(box.max.y, 21.0f + 2.0f);
    EXPECT_FLOAT_EQ(box.min.z, 30.0f);
    EXPECT_FLOAT_EQ(box.max.z, 30.0f);
}

} // namespace
