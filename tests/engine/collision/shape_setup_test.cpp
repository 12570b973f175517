#include "engine/collision/shape_setup.h"

#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/sphere_set.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include "support/collision_mesh_writer.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::kHalfSqrt2;
using test_support::kIdentity;
using test_support::kQuarterZ;
using test_support::Near3;
using test_support::Near4;
using test_support::NearQuat;
using test_support::ScopedHeap;

constexpr float kTolerance = 1e-5f;
constexpr uint64_t kSetupHeapBytes = 1 << 20;

// A quarter turn about y carries (x, y, z) to (-z, y, x) in the row convention; one about z
// (kQuarterZ) carries it to (y, -x, z).
constexpr Quaternion kQuarterY = {0.0f, kHalfSqrt2, 0.0f, kHalfSqrt2};

using Turn = Vector3 (*)(const Vector3&);
Vector3 TurnNone(const Vector3& v)
{
    return v;
}
Vector3 TurnY(const Vector3& v)
{
    return {-v.z, v.y, v.x, v.w};
}
Vector3 TurnZ(const Vector3& v)
{
    return {v.y, -v.x, v.z, v.w};
}

// A body placement and the turn it stands for, worked out by hand.
struct Placement {
    const char* name;
    Vector3 position;
    Quaternion quaternion;
    Turn turn;

    Vector3 Point(const Vector3& local) const
    {
        const Vector3 t = turn(local);
        return {t.x + position.x, t.y + position.y, t.z + position.z, 1.0f};
    }
};

const Placement kPlacements[] = {
    {"at rest", {1.0f, 2.0f, 3.0f, 1.0f}, kIdentity, &TurnNone},
    {"quarter turn about y", {10.0f, 0.0f, 0.0f, 1.0f}, kQuarterY, &TurnY},
    {"quarter turn about z", {0.0f, -2.0f, 5.0f, 1.0f}, kQuarterZ, &TurnZ},
};

// A body that has bound `shape` (only the fields placement reads).
struct Body {
    explicit Body(const CollShape* shape, uint32_t flags = 0)
    {
        simActorSetCreationValues(&body, flags, 0, nullptr, nullptr);
        body.shape = const_cast<CollShape*>(shape);
        body.state = kSimStatePlacementPending;
    }
    SimActor body;
};

// A shape record made by hand, so that its data stays exactly as given.
CollShape HandShape(int32_t kind, void* data, float radius)
{
    CollShape shape{};
    shape.kind = kind;
    shape.data = data;
    shape.radius = radius;
    return shape;
}

class PlacedShapeTest : public ::testing::Test {
protected:
    PlacedShapeTest() : heap_(kSetupHeapBytes) {}

    AllocParams Params() const
    {
        return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    }
    uint32_t Blocks() const { return heap_->blocksUsed; }

    // Creates, sizes and places a copy as binding does.
    void* Bind(SimActor* body, const CollShape* shape, const Placement& at)
    {
        const AllocParams params = Params();
        void* placed = collShapeCreatePlacedData(nullptr, shape, &params);
        collShapeCopySizes(shape, placed);
        collShapeSetupByKind(body, shape, placed, at.position, at.quaternion, nullptr, nullptr);
        return placed;
    }

    ScopedHeap heap_;
};

// Kinds that start with a position vector; the framed ones carry a quaternion after it.
// sizeWords: how many of the words after the position (and quaternion) are sizes.
struct GenericCase {
    int32_t kind;
    bool framed;
    int sizeWords;
};
const GenericCase kGenericKinds[] = {
    {kCollKindPoint, false, 0},          {kCollKindCylinder, false, 2},     {kCollKindCylinderFrame, true, 2},
    {kCollKindOrientedBox, true, 2},     {kCollKindSphere, false, 1},       {kCollKindCapsule, false, 2},
    {kCollKindCapsuleFrame, true, 2},    {kCollKindCone, false, 2},         {kCollKindConeFrame, true, 2},
};

TEST_F(PlacedShapeTest, PositionsArePlacedAsPointsAndFramesTakeTheBodysTurn)
{
    for (const GenericCase& c : kGenericKinds) {
        for (const Placement& at : kPlacements) {
            SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << at.name);
            // Position (1, -2, 4), then identity; the size words after them are 2.5 and 3.5.
            alignas(16) float local[12] = {1.0f, -2.0f, 4.0f, 1.0f, 0, 0, 0, 1, 0, 0, 0, 0};
            const size_t sizeWord = c.framed ? 8 : 4;
            local[sizeWord] = 2.5f;
            local[sizeWord + 1] = 3.5f;
            const CollShape shape = HandShape(c.kind, local, 1.0f);
            Body b(&shape);
            alignas(16) float placed[12] = {};
            collShapeCopySizes(&shape, placed);
            collShapeSetupByKind(&b.body, &shape, placed, at.position, at.quaternion, nullptr, nullptr);

            const auto* position = reinterpret_cast<const Vector3*>(placed);
            EXPECT_TRUE(Near4(*position, at.Point({1.0f, -2.0f, 4.0f, 1.0f}), kTolerance));
            if (c.framed) {
                const auto* turn = reinterpret_cast<const Quaternion*>(placed) + 1;
                EXPECT_TRUE(NearQuat(*turn, at.quaternion, kTolerance));
            }
            if (c.sizeWords >= 1) {
                EXPECT_EQ(placed[sizeWord], 2.5f) << "radius or first half extent";
            }
            if (c.sizeWords >= 2) {
                EXPECT_EQ(placed[sizeWord + 1], 3.5f) << "height or second half extent";
            }
            EXPECT_EQ(b.body.state & kSimStatePlacementPending, 0u);
        }
    }
}

TEST_F(PlacedShapeTest, AFramedShapeTurnsByItsOwnFrameThenByTheBody)
{
    // The capsule's core is turned from +y to -z by its frame (a quarter turn about x), and the
    // body's quarter turn about y carries -z to +x.
    CollCapsuleFrame local{};
    local.base = {0, 0, 0, 1};
    local.rotation = {kHalfSqrt2, 0.0f, 0.0f, kHalfSqrt2};
    local.radius = 0.5f;
    local.height = 2.0f;
    const CollShape shape = HandShape(kCollKindCapsuleFrame, &local, 1.5f);
    Body b(&shape);
    CollCapsuleFrame placed{};
    collShapeSetupByKind(&b.body, &shape, &placed, {0, 0, 0, 1}, kQuarterY, nullptr, nullptr);
    Vector3 axis;
    bQuatAxisY(&axis, placed.rotation);
    EXPECT_TRUE(Near3(axis, {1.0f, 0.0f, 0.0f, 1.0f}, kTolerance));
}

TEST_F(PlacedShapeTest, SegmentsAndTrianglesMoveEveryCornerAndTurnTheNormal)
{
    for (const Placement& at : kPlacements) {
        SCOPED_TRACE(at.name);
        const CollSegment segment = {{1, 0, 0, 1}, {0, 2, -1, 1}};
        const CollShape segmentShape = HandShape(kCollKindSegment, const_cast<CollSegment*>(&segment), 1.2f);
        Body b(&segmentShape);
        CollSegment placedSegment{};
        collShapeSetupByKind(&b.body, &segmentShape, &placedSegment, at.position, at.quaternion, nullptr, nullptr);
        EXPECT_TRUE(Near3(placedSegment.start, at.Point(segment.start), kTolerance));
        EXPECT_TRUE(Near3(placedSegment.end, at.Point(segment.end), kTolerance));

        const float n = 0.57735027f;
        const CollTriangle triangle = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {n, n, n, 0}};
        const CollShape triangleShape = HandShape(kCollKindTriangle, const_cast<CollTriangle*>(&triangle), 1.0f);
        Body t(&triangleShape);
        CollTriangle placedTriangle{};
        collShapeSetupByKind(&t.body, &triangleShape, &placedTriangle, at.position, at.quaternion, nullptr, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near3(placedTriangle.vertex[i], at.Point(triangle.vertex[i]), kTolerance)) << "corner " << i;
        EXPECT_TRUE(Near3(placedTriangle.normal, at.turn(triangle.normal), kTolerance)) << "turned, not moved";
    }
}

TEST_F(PlacedShapeTest, APlaneIsCarriedThroughItsTurnedPointMovedByTheBody)
{
    struct Case {
        const char* name;
        Vector3 position;
        Quaternion quaternion;
        float normal[3];
        float d;
        Vector3 placedNormal;
        float placedD;
    };
    const Case cases[] = {
        // y < 2, lifted by 3: y < 5.
        {"lifted", {0, 3, 0, 1}, kIdentity, {0, 1, 0}, 2.0f, {0, 1, 0, 0}, 5.0f},
        // The normal turns to +x and the point (0, 2, 0) to (2, 0, 0), then moves to (2, 3, 0).
        {"turned about z", {0, 3, 0, 1}, kQuarterZ, {0, 1, 0}, 2.0f, {1, 0, 0, 0}, 2.0f},
        // x < -1 turns to z < -1; the point (-1, 0, 0) goes to (0, 0, -1), then to (10, 0, -1).
        {"turned about y", {10, 0, 0, 1}, kQuarterY, {1, 0, 0}, -1.0f, {0, 0, 1, 0}, -1.0f},
        // Moved along the plane: the constant does not change.
        {"slid", {4, 0, -7, 1}, kIdentity, {0, 1, 0}, 2.0f, {0, 1, 0, 0}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollPlane local = {{c.normal[0], c.normal[1], c.normal[2]}, c.d};
        const CollShape shape = HandShape(kCollKindPlane, &local, 1e18f);
        Body b(&shape, kSimActorTightBounds);
        CollPlane placed{};
        collShapeCopySizes(&shape, &placed);
        collShapeSetupByKind(&b.body, &shape, &placed, c.position, c.quaternion, nullptr, nullptr);
        EXPECT_NEAR(placed.normal[0], c.placedNormal.x, kTolerance);
        EXPECT_NEAR(placed.normal[1], c.placedNormal.y, kTolerance);
        EXPECT_NEAR(placed.normal[2], c.placedNormal.z, kTolerance);
        EXPECT_NEAR(placed.d, c.placedD, kTolerance);
        // A plane has no box of its own: even with tight bounds the body keeps the cube.
        EXPECT_EQ(b.body.boundsMin.x, c.position.x - 1e18f);
        EXPECT_EQ(b.body.boundsMax.y, c.position.y + 1e18f);
    }
}

TEST_F(PlacedShapeTest, AnAxisAlignedBoxIsOnlyMovedWhateverTheTurn)
{
    for (const Placement& at : kPlacements) {
        SCOPED_TRACE(at.name);
        CollAABox local = {{-1, -2, -3, 1}, {1, 2, 3, 1}};
        const CollShape shape = HandShape(kCollKindAABox, &local, 3.75f);
        Body b(&shape);
        CollAABox placed{};
        collShapeSetupByKind(&b.body, &shape, &placed, at.position, at.quaternion, nullptr, nullptr);
        const Vector3& p = at.position;
        EXPECT_TRUE(Near3(placed.min, {p.x - 1, p.y - 2, p.z - 3, 1}, kTolerance));
        EXPECT_TRUE(Near3(placed.max, {p.x + 1, p.y + 2, p.z + 3, 1}, kTolerance));
        EXPECT_TRUE(Near3(b.body.boundsMin, {p.x - 3.75f, p.y - 3.75f, p.z - 3.75f, 1}, kTolerance));
        EXPECT_TRUE(Near3(b.body.boundsMax, {p.x + 3.75f, p.y + 3.75f, p.z + 3.75f, 1}, kTolerance));
    }
}

TEST_F(PlacedShapeTest, TheWorldBoxIsTheRadiusCubeUnlessTightBoundsAskForTheKindsBox)
{
    struct Case {
        const char* name;
        uint32_t flags;
        Vector3 min, max;
    };
    // A sphere of radius 0.5 centred (1, 0, 0) in its frame, in a shape of radius 2, at (3, 4, 5)
    // turned about y: the centre lies at (3, 4, 6).
    const Case cases[] = {
        {"loose", 0, {1, 2, 3, 1}, {5, 6, 7, 1}},
        {"tight", kSimActorTightBounds, {2.5f, 3.5f, 5.5f, 1}, {3.5f, 4.5f, 6.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollSphere local = {{1, 0, 0, 1}, 0.5f};
        const CollShape shape = HandShape(kCollKindSphere, &local, 2.0f);
        Body b(&shape, c.flags);
        CollSphere placed{};
        collShapeCopySizes(&shape, &placed);
        collShapeSetupByKind(&b.body, &shape, &placed, {3, 4, 5, 1}, kQuarterY, nullptr, nullptr);
        EXPECT_TRUE(Near3(placed.centre, {3, 4, 6, 1}, kTolerance));
        EXPECT_TRUE(Near3(b.body.boundsMin, c.min, kTolerance));
        EXPECT_TRUE(Near3(b.body.boundsMax, c.max, kTolerance));
        EXPECT_EQ(b.body.state & kSimStatePlacementPending, 0u);
    }
}

SimActor* g_boundsBody = nullptr;
SimActor* g_boundsOther = nullptr;
int g_boundsCalls = 0;

void UserBounds(SimActor* body, SimActor* other)
{
    ++g_boundsCalls;
    g_boundsBody = body;
    g_boundsOther = other;
    body->boundsMin = {-9, -9, -9, 1};
    body->boundsMax = {9, 9, 9, 1};
}

TEST_F(PlacedShapeTest, AUserShapeSharesItsRecordAndFillsTheBoxThroughItsCallback)
{
    g_boundsCalls = 0;
    g_boundsBody = g_boundsOther = nullptr;
    CollUserShape user{};
    user.boundsCallback = &UserBounds;
    const CollShape shape = HandShape(kCollKindUser, &user, 1.0f);
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    void* placed = collShapeCreatePlacedData(nullptr, &shape, &params);
    EXPECT_EQ(placed, &user);
    EXPECT_EQ(Blocks(), before);

    Body loose(&shape);
    collShapeSetupByKind(&loose.body, &shape, placed, {1, 1, 1, 1}, kIdentity, nullptr, nullptr);
    EXPECT_EQ(g_boundsCalls, 0) << "only with tight bounds";
    EXPECT_TRUE(Near3(loose.body.boundsMax, {2, 2, 2, 1}, kTolerance));

    Body tight(&shape, kSimActorTightBounds);
    collShapeSetupByKind(&tight.body, &shape, placed, {1, 1, 1, 1}, kIdentity, nullptr, nullptr);
    EXPECT_EQ(g_boundsCalls, 1);
    EXPECT_EQ(g_boundsBody, &tight.body);
    EXPECT_EQ(g_boundsOther, &tight.body);
    EXPECT_TRUE(Near3(tight.body.boundsMin, {-9, -9, -9, 1}, 0.0f));

    // Without a callback the cube stays.
    user.boundsCallback = nullptr;
    Body plain(&shape, kSimActorTightBounds);
    collShapeSetupByKind(&plain.body, &shape, placed, {1, 1, 1, 1}, kIdentity, nullptr, nullptr);
    EXPECT_TRUE(Near3(plain.body.boundsMin, {0, 0, 0, 1}, kTolerance));

    collShapeReleasePlacedData(&shape, placed);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(user.boundsCallback, nullptr) << "the record itself is untouched";
}

TEST_F(PlacedShapeTest, TriangleListsShareTheirRecordAndReleasingFreesNothingOfIt)
{
    CollTriangle triangle = {{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}};
    for (int32_t kind : {int32_t(kCollKindTriList), int32_t(kCollKindTriListAlt)}) {
        SCOPED_TRACE(kind);
        CollTriList list{};
        list.count = 1;
        list.triangles = &triangle;
        const CollShape shape = HandShape(kind, &list, 1.0f);
        const AllocParams params = Params();
        const uint32_t before = Blocks();
        void* placed = collShapeCreatePlacedData(nullptr, &shape, &params);
        EXPECT_EQ(placed, &list);
        Body b(&shape);
        collShapeSetupByKind(&b.body, &shape, placed, {5, 0, 0, 1}, kQuarterY, nullptr, nullptr);
        EXPECT_TRUE(Near3(triangle.vertex[1], {1, 0, 0, 1}, 0.0f)) << "never moved";
        collShapeReleasePlacedData(&shape, placed);
        EXPECT_EQ(Blocks(), before);
        EXPECT_EQ(list.count, 1);
    }
}

TEST_F(PlacedShapeTest, KindsWithoutARecordGetNoCopy)
{
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    for (int32_t kind : {int32_t(kCollKindNone), int32_t(kCollKindUnbounded), 21, 31, -1}) {
        SCOPED_TRACE(kind);
        const CollShape shape = HandShape(kind, nullptr, 0.0f);
        EXPECT_EQ(collShapeCreatePlacedData(nullptr, &shape, &params), nullptr);
        Body b(&shape);
        b.body.boundsMin = {7, 7, 7, 1};
        collShapeSetupByKind(&b.body, &shape, nullptr, {0, 0, 0, 1}, kIdentity, nullptr, nullptr);
        EXPECT_EQ(b.body.boundsMin.x, 7.0f) << "nothing happens without a record";
        EXPECT_NE(b.body.state & kSimStatePlacementPending, 0u);
    }
    EXPECT_EQ(Blocks(), before);
}

TEST_F(PlacedShapeTest, StorageGivenIsUsedAndANewCopyIsAZeroedBlockFreedOnRelease)
{
    CollCylinderFrame local{};
    local.radius = 1.0f;
    local.height = 2.0f;
    const CollShape shape = HandShape(kCollKindConeFrame, &local, 2.0f);
    const AllocParams params = Params();
    const uint32_t before = Blocks();

    CollCylinderFrame storage{};
    EXPECT_EQ(collShapeCreatePlacedData(&storage, &shape, &params), &storage);
    EXPECT_EQ(Blocks(), before);

    void* placed = collShapeCreatePlacedData(nullptr, &shape, &params);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed, static_cast<void*>(&local));
    EXPECT_EQ(Blocks(), before + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(placed) % 16, 0u);
    const auto* bytes = static_cast<const unsigned char*>(placed);
    for (size_t i = 0; i < sizeof(CollCylinderFrame); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    collShapeReleasePlacedData(&shape, placed);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(PlacedShapeTest, ACopyThatCannotBeAllocatedIsNullWithAMessage)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    CollSphere local = {{0, 0, 0, 1}, 1.0f};
    const CollShape shape = HandShape(kCollKindSphere, &local, 1.0f);
    test_support::MessageCapture messages;
    EXPECT_EQ(collShapeCreatePlacedData(nullptr, &shape, &params), nullptr);
    EXPECT_TRUE(messages.Has("collShapeCreatePlacedData:"));
}

// A compound of a sphere and a framed capsule, both set up about their centres of mass.
class CompoundPlacementTest : public PlacedShapeTest {
protected:
    void SetUp() override
    {
        const AllocParams params = Params();
        sphere_ = collShapeSetup(nullptr, kCollKindSphere, &sphereData_, 1.0f, nullptr, 0, &params);
        capsule_ = collShapeSetup(nullptr, kCollKindCapsuleFrame, &capsuleData_, 1.0f, nullptr, 0, &params);
        ASSERT_NE(sphere_, nullptr);
        ASSERT_NE(capsule_, nullptr);
        const Vector3 sphereAt = {2, 0, 0, 1};
        const Vector3 capsuleAt = {0, 0, -1, 1};
        const Quaternion quarterX = {kHalfSqrt2, 0, 0, kHalfSqrt2};
        compound_ = collShapeAddChild(nullptr, sphere_, &sphereAt, nullptr, 2, &params);
        ASSERT_NE(compound_, nullptr);
        ASSERT_EQ(collShapeAddChild(compound_, capsule_, &capsuleAt, &quarterX, 2, &params), compound_);
        compound_->flags |= kCollShapeOwnsChildren;
    }
    void TearDown() override { collShapeRelease(compound_); }

    const CollChildFrame& Entry(int i) const { return static_cast<const CollChildFrame*>(compound_->data)[i]; }

    CollSphere sphereData_ = {{0, 0, 0, 1}, 0.5f};
    CollCapsuleFrame capsuleData_ = {{0, 0, 0, 1}, {0, 0, 0, 1}, 0.25f, 1.0f};
    CollShape* sphere_ = nullptr;
    CollShape* capsule_ = nullptr;
    CollShape* compound_ = nullptr;
};

TEST_F(CompoundPlacementTest, EachChildIsPlacedByItsEntryAndTheBoxIsTheCompounds)
{
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    void* placed = collShapeCreatePlacedData(nullptr, compound_, &params);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(Blocks(), before + 3) << "the array and one copy per child";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(placed) % collPlacedCompoundAlignment(), 0u);
    void** copies = static_cast<void**>(placed);
    ASSERT_NE(copies[0], nullptr);
    ASSERT_NE(copies[1], nullptr);
    EXPECT_NE(copies[0], copies[1]);
    collShapeCopySizes(compound_, placed);

    for (const Placement& at : kPlacements) {
        SCOPED_TRACE(at.name);
        Body b(compound_, kSimActorTightBounds);
        collShapeSetupByKind(&b.body, compound_, placed, at.position, at.quaternion, nullptr, nullptr);

        const auto* sphere = static_cast<const CollSphere*>(copies[0]);
        // The sphere's centre is its centre of mass: it lies at its entry's offset.
        EXPECT_TRUE(Near3(sphere->centre, at.Point(Entry(0).offset), kTolerance));
        EXPECT_EQ(sphere->radius, 0.5f);

        // The capsule's base, turned by its entry's quarter turn about x ((x, y, z) to
        // (x, z, -y)), moved by the entry's offset, then placed by the body.
        const auto* capsule = static_cast<const CollCapsuleFrame*>(copies[1]);
        const Vector3& base = capsuleData_.base;
        const Vector3& offset = Entry(1).offset;
        const Vector3 inCompound = {base.x + offset.x, base.z + offset.y, -base.y + offset.z, 1};
        EXPECT_TRUE(Near3(capsule->base, at.Point(inCompound), kTolerance));
        EXPECT_EQ(capsule->radius, 0.25f);
        EXPECT_EQ(capsule->height, 1.0f);
        // Its core: +y turned to -z by the entry, then by the body.
        Vector3 axis;
        bQuatAxisY(&axis, capsule->rotation);
        EXPECT_TRUE(Near3(axis, at.turn({0, 0, -1, 0}), kTolerance));

        // The compound has no box of its own: the cube about the placement.
        const float r = compound_->radius;
        const Vector3& p = at.position;
        EXPECT_TRUE(Near3(b.body.boundsMin, {p.x - r, p.y - r, p.z - r, 1}, kTolerance));
        EXPECT_TRUE(Near3(b.body.boundsMax, {p.x + r, p.y + r, p.z + r, 1}, kTolerance));
        EXPECT_EQ(b.body.state & kSimStatePlacementPending, 0u);
    }
    collShapeReleasePlacedData(compound_, placed);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CompoundPlacementTest, AnAxisAlignedChildMovesByTheBodyAndItsOffsetOnly)
{
    CollAABox local = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    const CollShape box = HandShape(kCollKindAABox, &local, 1.8f);
    Body b(compound_);
    CollAABox placed{};
    const Vector3 offset = {0, 5, 0, 1};
    collShapeSetupByKind(&b.body, &box, &placed, {10, 0, 0, 1}, kQuarterZ, &offset, &kQuarterY);
    EXPECT_TRUE(Near3(placed.min, {9, 4, -1, 1}, kTolerance));
    EXPECT_TRUE(Near3(placed.max, {11, 6, 1, 1}, kTolerance));
}

TEST_F(PlacedShapeTest, AChildOffsetAloneMovesTheFrameWithoutTurningIt)
{
    // The offset (0, 2, 0) is placed by the body's quarter turn about z at (10, 0, 0): (12, 0, 0);
    // the point of the record is then turned by the body alone.
    CollPoint local = {{1, 0, 0, 1}};
    const CollShape shape = HandShape(kCollKindPoint, &local, 0.0f);
    Body b(&shape);
    CollPoint placed{};
    const Vector3 offset = {0, 2, 0, 1};
    collShapeSetupByKind(&b.body, &shape, &placed, {10, 0, 0, 1}, kQuarterZ, &offset, nullptr);
    EXPECT_TRUE(Near3(placed.position, {12, -1, 0, 1}, kTolerance));
    EXPECT_TRUE(Near3(b.body.boundsMin, {12, 0, 0, 1}, kTolerance)) << "the cube about the child's place";
}

TEST_F(PlacedShapeTest, ASphereSetCopyIsOneBlockWithItsHeaderAndSpheres)
{
    CollSphere spheres[2] = {{{1, 0, 0, 1}, 0.5f}, {{0, 0, -2, 1}, 0.25f}};
    CollSphereSet local{};
    local.count = 2;
    local.spheres = spheres;
    const CollShape shape = HandShape(kCollKindSphereSet, &local, 2.5f);
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    const Placement& at = kPlacements[1];
    Body b(&shape, kSimActorTightBounds);
    void* placed = Bind(&b.body, &shape, at);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(Blocks(), before + 1);
    const auto* set = static_cast<const CollSphereSet*>(placed);
    EXPECT_EQ(set->count, 2);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(set->spheres),
              static_cast<const unsigned char*>(placed) + collSphereSetHeaderSize(sizeof(void*)));
    EXPECT_TRUE(Near3(set->spheres[0].centre, at.Point(spheres[0].centre), kTolerance));
    EXPECT_TRUE(Near3(set->spheres[1].centre, at.Point(spheres[1].centre), kTolerance));
    EXPECT_EQ(set->spheres[0].radius, 0.5f);
    EXPECT_EQ(set->spheres[1].radius, 0.25f);
    // At (10, 0, 0) turned about y the spheres lie at (10, 0, 1) and (12, 0, 0).
    EXPECT_TRUE(Near3(b.body.boundsMin, {9.5f, -0.5f, -0.25f, 1}, kTolerance));
    EXPECT_TRUE(Near3(b.body.boundsMax, {12.25f, 0.5f, 1.5f, 1}, kTolerance));
    collShapeReleasePlacedData(&shape, placed);
    EXPECT_EQ(Blocks(), before);

    // In storage given: the header is written there.
    alignas(16) unsigned char storage[collSphereSetBlockSize(2)] = {};
    EXPECT_EQ(collShapeCreatePlacedData(storage, &shape, &params), static_cast<void*>(storage));
    const auto* inStorage = reinterpret_cast<const CollSphereSet*>(storage);
    EXPECT_EQ(inStorage->count, 2);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(inStorage->spheres),
              storage + collSphereSetHeaderSize(sizeof(void*)));
    EXPECT_EQ(Blocks(), before);
}

// A grid mesh whose local box runs from (-1, -2, -3) to (4, 5, 6); set-up centres it on its
// centroid (1.5, 0.5, -0.5).
test_support::CollisionMeshDesc GridMesh()
{
    test_support::CollisionMeshDesc d =
        test_support::MakeTriangleMesh({{-1, -2, -3, 1}, {4, -2, 6, 1}, {4, 5, 6, 1}}, {{0, 1, 2}});
    d.form = kCollMeshGrid;
    d.centroid[0] = 1.5f;
    d.centroid[1] = 0.5f;
    d.centroid[2] = -0.5f;
    return d;
}

TEST_F(PlacedShapeTest, AMeshIsPlacedThroughAnInstanceOfItsMesh)
{
    const test_support::LoadedMesh mesh(GridMesh());
    ASSERT_NE(mesh.get(), nullptr);
    const AllocParams params = Params();
    CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 1.0f, nullptr, 0, &params);
    ASSERT_NE(shape, nullptr);
    const Vector3 local = mesh->translation;
    ASSERT_TRUE(Near3(local, {-1.5f, -0.5f, 0.5f, 1}, kTolerance));
    const uint32_t before = Blocks();

    for (const Placement& at : kPlacements) {
        SCOPED_TRACE(at.name);
        Body b(shape, kSimActorTightBounds);
        void* placed = Bind(&b.body, shape, at);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(Blocks(), before + 1);
        const auto* instance = static_cast<const CollMeshInstance*>(placed);
        EXPECT_NE(instance->mesh.flags & kCollMeshPlacedCopy, 0u);
        EXPECT_EQ(instance->mesh.triangles, mesh->triangles) << "the same mesh";
        EXPECT_TRUE(Near3(instance->mesh.translation, at.Point(local), kTolerance));
        EXPECT_TRUE(NearQuat(instance->mesh.orientation, at.quaternion, kTolerance));
        EXPECT_EQ((instance->mesh.flags & kCollMeshRotated) != 0, at.turn != &TurnNone);
        if (at.turn == &TurnNone) {
            // The local box moved by the placed translation.
            const Vector3 t = at.Point(local);
            EXPECT_TRUE(Near3(b.body.boundsMin, {t.x - 1, t.y - 2, t.z - 3, 1}, kTolerance));
            EXPECT_TRUE(Near3(b.body.boundsMax, {t.x + 4, t.y + 5, t.z + 6, 1}, kTolerance));
        }
        EXPECT_TRUE(Near3(mesh->translation, local, 0.0f)) << "the shape's own mesh stays";
        collShapeReleasePlacedData(shape, placed);
        EXPECT_EQ(Blocks(), before);
    }
    collShapeRelease(shape);
}

TEST_F(PlacedShapeTest, AMeshFollowingAnActorKeepsTheRadiusCube)
{
    // Its parts move with the actor's nodes every step: no box of the mesh's own holds them.
    test_support::CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    test_support::CollisionMeshDesc part = GridMesh();
    part.form = kCollMeshTree;
    part.parts = {GridMesh()};
    d.parts = {part};
    const test_support::LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    const AllocParams params = Params();
    CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 1.0f, nullptr, 0, &params);
    ASSERT_NE(shape, nullptr);
    shape->radius = 2.0f;
    Body b(shape, kSimActorTightBounds);
    void* placed = Bind(&b.body, shape, kPlacements[1]);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(static_cast<const CollMeshInstance*>(placed)->mesh.form, kCollMeshParts);
    EXPECT_TRUE(Near3(b.body.boundsMin, {8, -2, -2, 1}, kTolerance));
    EXPECT_TRUE(Near3(b.body.boundsMax, {12, 2, 2, 1}, kTolerance));
    collShapeReleasePlacedData(shape, placed);
    collShapeRelease(shape);
}

TEST_F(PlacedShapeTest, RandomRecordsAndPlacementsStayFinite)
{
    const int32_t kinds[] = {kCollKindPoint,       kCollKindSegment,      kCollKindTriangle,  kCollKindPlane,
                             kCollKindCylinder,    kCollKindCylinderFrame, kCollKindAABox,    kCollKindOrientedBox,
                             kCollKindSphere,      kCollKindCapsule,      kCollKindCapsuleFrame, kCollKindCone,
                             kCollKindConeFrame};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RecordMaker maker(seed);
        for (int32_t kind : kinds) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " kind " << kind);
            test_support::ShapeRecord record = maker.Make(kind);
            const CollShape shape = HandShape(kind, record.bytes, maker.Size());
            Body b(&shape, maker.Below(2) ? kSimActorTightBounds : 0);
            alignas(16) float placed[16];
            std::memset(placed, 0, sizeof(placed));
            collShapeCopySizes(&shape, placed);
            const Vector3 offset = maker.Point();
            const Quaternion childTurn = maker.Turn();
            const int child = maker.Below(3);
            collShapeSetupByKind(&b.body, &shape, placed, maker.Point(), maker.Turn(), child ? &offset : nullptr,
                                 child == 2 ? &childTurn : nullptr);
            for (size_t i = 0; i < collShapeRecordSize(kind) / sizeof(float); ++i)
                ASSERT_TRUE(std::isfinite(placed[i])) << "word " << i;
            ASSERT_TRUE(std::isfinite(b.body.boundsMin.x) && std::isfinite(b.body.boundsMin.y) &&
                        std::isfinite(b.body.boundsMin.z));
            ASSERT_TRUE(std::isfinite(b.body.boundsMax.x) && std::isfinite(b.body.boundsMax.y) &&
                        std::isfinite(b.body.boundsMax.z));
            // An inside-out box record keeps its own inside-out box as its tight world box: it
            // overlaps nothing. Every other record gives an ordered box.
            const auto* placedBox = reinterpret_cast<const AABox*>(placed);
            if (!(kind == kCollKindAABox && placedBox->min.x > placedBox->max.x)) {
                EXPECT_LE(b.body.boundsMin.x, b.body.boundsMax.x);
            }
            EXPECT_EQ(b.body.state & kSimStatePlacementPending, 0u);
        }
    }
}

TEST(PlacedShapeLayout, CompoundAndSphereSetCopiesFollowThePointerWidth)
{
    // Four-byte pointers: a pointer a child at 4-byte alignment, and an 8-byte sphere-set header.
    EXPECT_EQ(collPlacedCompoundSize(3, 4), 12u);
    EXPECT_EQ(collPlacedCompoundAlignment(4), 4u);
    EXPECT_EQ(collSphereSetHeaderSize(4), 8u);
    EXPECT_EQ(collSphereSetBlockSize(2, 4), 8u + 2u * 32u);
    // Eight-byte pointers: the array and the header grow, the 32-byte spheres do not.
    EXPECT_EQ(collPlacedCompoundSize(3, 8), 24u);
    EXPECT_EQ(collPlacedCompoundAlignment(8), 8u);
    EXPECT_EQ(collSphereSetBlockSize(2, 8), 16u + 2u * 32u);
    EXPECT_EQ(collSphereSetBlockSize(0, 8), 16u);
    EXPECT_EQ(collSphereSetBlockSize(-3, 4), 8u) << "no room for a negative count";
}

// Bit for bit: a zero's sign and a not-a-number count.
template <class Four>
bool SameBits(const Four& a, const Four& b)
{
    return std::memcmp(&a, &b, sizeof(Four)) == 0;
}

// Poses with the awkward values too: zeros of both signs, a turn that is not of unit length.
struct OddPose {
    const char* name;
    Vector3 position;
    Quaternion quaternion;
};
const OddPose kOddPoses[] = {
    {"signed zeros", {-0.0f, 0.0f, -0.0f, 1.0f}, {-0.0f, 0.0f, -0.0f, 1.0f}},
    {"small turn", {3.25f, -1.5f, 1e-7f, 1.0f}, {0.01f, -0.02f, 0.03f, 0.9993f}},
    {"long turn", {-1e5f, 2e-3f, 7.0f, 0.0f}, {0.6f, 0.8f, -0.3f, 0.5f}},
    {"half turn about x", {0.5f, 0.5f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f, -0.0f}},
};

TEST_F(PlacedShapeTest, AWholeBodysPlacementIsTheMatrixRouteBitForBit)
{
    // The placement matrix is built from the quaternion's matrix and the position, the local
    // position goes through it as a point and a frame's turn is followed by the body's.
    for (const GenericCase& c : kGenericKinds) {
        for (const OddPose& at : kOddPoses) {
            SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << at.name);
            alignas(16) float local[12] = {-0.0f, 1.5f, -2.75f, 1.0f, 0.1f, -0.7f, 0.2f, 0.6f, 2.0f, 3.0f, 0, 0};
            const CollShape shape = HandShape(c.kind, local, 1.0f);
            Body b(&shape);
            alignas(16) float placed[12] = {};
            collShapeSetupByKind(&b.body, &shape, placed, at.position, at.quaternion, nullptr, nullptr);

            Matrix44 turn;
            bQuatToMatrix(&turn, at.quaternion);
            Matrix44 m;
            bMatrixSetTranslation(&m, at.position.x, at.position.y, at.position.z, turn);
            Vector3 point;
            bMatrixTransformVector4(&point, m, *reinterpret_cast<const Vector3*>(local));
            EXPECT_TRUE(SameBits(*reinterpret_cast<const Vector3*>(placed), point));
            if (c.framed) {
                Quaternion framed;
                bQuatMultiply(&framed, reinterpret_cast<const Quaternion*>(local)[1], at.quaternion);
                EXPECT_TRUE(SameBits(reinterpret_cast<const Quaternion*>(placed)[1], framed));
            }
        }
    }
}

// What happens to a box body between two placements at one pose. Whatever it is, the second
// placement leaves the copy and the world box as a body placing the shape for the first time
// (into a copy holding what this one held), with loose bounds and with tight ones.
struct BetweenCase {
    const char* name;
    void (*between)(SimActor* body, CollOrientedBox* local, CollOrientedBox* placed, CollShape* shape);
    bool freshCopy;  // the second placement goes into a new zeroed copy
};

void PrintTo(const BetweenCase& c, std::ostream* os)
{
    *os << c.name;
}

const Vector3 kAgainPosition = {4.0f, -3.0f, 0.5f, 1.0f};
const Quaternion kAgainTurn = {0.1f, 0.7f, -0.1f, 0.7f};

const BetweenCase kBetween[] = {
    {"Nothing", [](SimActor*, CollOrientedBox*, CollOrientedBox*, CollShape*) {}, false},
    {"CopysPositionOverwritten",
     [](SimActor*, CollOrientedBox*, CollOrientedBox* placed, CollShape*) {
         placed->centre = {9.0f, 9.0f, 9.0f, 9.0f};
     },
     false},
    {"CopysTurnOverwritten",
     [](SimActor*, CollOrientedBox*, CollOrientedBox* placed, CollShape*) {
         placed->rotation.w = -placed->rotation.w;
     },
     false},
    {"ShapeMoved", [](SimActor*, CollOrientedBox* local, CollOrientedBox*, CollShape*) { local->centre.y += 1.0f; },
     false},
    {"ShapeTurned",
     [](SimActor*, CollOrientedBox* local, CollOrientedBox*, CollShape*) { local->rotation = kAgainTurn; }, false},
    {"ShapeOfAnotherKind",
     [](SimActor*, CollOrientedBox*, CollOrientedBox*, CollShape* shape) { shape->kind = kCollKindCapsuleFrame; },
     false},
    {"PlacedElsewhere",
     [](SimActor* body, CollOrientedBox*, CollOrientedBox* placed, CollShape* shape) {
         collShapeSetupByKind(body, shape, placed, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr,
                              nullptr);
     },
     false},
    {"BoxAndStateOverwritten",
     [](SimActor* body, CollOrientedBox*, CollOrientedBox*, CollShape*) {
         body->boundsMin = {-50.0f, -50.0f, -50.0f, 1.0f};
         body->boundsMax = {50.0f, 50.0f, 50.0f, 1.0f};
         body->state |= kSimStatePlacementPending;
     },
     false},
    {"RadiusGrown", [](SimActor*, CollOrientedBox*, CollOrientedBox*, CollShape* shape) { shape->radius = 3.0f; },
     false},
    {"IntoANewCopy", [](SimActor*, CollOrientedBox*, CollOrientedBox*, CollShape*) {}, true},
    {"CopysExtentsOverwritten",
     [](SimActor*, CollOrientedBox*, CollOrientedBox* placed, CollShape*) {
         placed->halfExtents = {3.0f, 0.25f, 2.0f, 0.0f};
     },
     false},
    {"TightBoundsToggled",
     [](SimActor* body, CollOrientedBox*, CollOrientedBox*, CollShape*) { body->flags ^= kSimActorTightBounds; },
     false},
    {"BoundsFunctionReplaced",
     [](SimActor*, CollOrientedBox*, CollOrientedBox*, CollShape*) {
         static CollisionPairTable table;
         table = collBuiltPairTable();
         table.bounds[kCollKindOrientedBox] = [](const void*, AABox* box) {
             *box = {{-1.0f, -2.0f, -3.0f, 1.0f}, {4.0f, 5.0f, 6.0f, 1.0f}};
         };
         collInstallPairTable(&table);
     },
     false},
};

// Puts back the pair table the test found.
class PairTableGuard {
public:
    PairTableGuard() : previous_(collInstallPairTable(nullptr)) { collInstallPairTable(previous_); }
    ~PairTableGuard() { collInstallPairTable(previous_); }
    PairTableGuard(const PairTableGuard&) = delete;
    PairTableGuard& operator=(const PairTableGuard&) = delete;

private:
    const CollisionPairTable* previous_;
};

class PlacementAgainTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(PlacementAgainTest, LeavesWhatAFirstPlacementWould)
{
    const BetweenCase& c = GetParam();
    for (const uint32_t bounds : {0u, kSimActorTightBounds}) {
        SCOPED_TRACE(bounds ? "tight bounds" : "loose bounds");
        const PairTableGuard guard;
        CollOrientedBox local{};
        local.centre = {0.5f, -0.25f, 1.0f, 1.0f};
        local.rotation = {0.0f, 0.0f, 0.6f, 0.8f};
        local.halfExtents = {1.0f, 2.0f, 0.5f, 0.0f};
        CollShape shape = HandShape(kCollKindOrientedBox, &local, 2.0f);
        Body b(&shape, bounds);
        CollOrientedBox placed{};
        collShapeCopySizes(&shape, &placed);
        collShapeSetupByKind(&b.body, &shape, &placed, kAgainPosition, kAgainTurn, nullptr, nullptr);
        c.between(&b.body, &local, &placed, &shape);
        CollOrientedBox fresh{};
        CollOrientedBox* into = c.freshCopy ? &fresh : &placed;
        CollOrientedBox expected = *into;
        collShapeSetupByKind(&b.body, &shape, into, kAgainPosition, kAgainTurn, nullptr, nullptr);

        Body first(&shape, b.body.flags & kSimActorTightBounds);
        collShapeSetupByKind(&first.body, &shape, &expected, kAgainPosition, kAgainTurn, nullptr, nullptr);
        EXPECT_EQ(std::memcmp(into, &expected, sizeof(CollOrientedBox)), 0);
        EXPECT_TRUE(SameBits(b.body.boundsMin, first.body.boundsMin));
        EXPECT_TRUE(SameBits(b.body.boundsMax, first.body.boundsMax));
        EXPECT_EQ(b.body.state & kSimStatePlacementPending, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Between, PlacementAgainTest, ::testing::ValuesIn(kBetween),
                         [](const ::testing::TestParamInfo<BetweenCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
