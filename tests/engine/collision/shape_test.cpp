#include "engine/collision/shape.h"

#include "engine/collision/shape_mass.h"
#include "maths/quaternion.h"
#include "platform/kernel/memory/heap_pool.h"

#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::NearQuat;
using test_support::ScopedHeap;

constexpr float kShapeTolerance = 1e-5f;
constexpr uint64_t kHeapBytes = 1 << 20;

CollSphere SphereAt(float x, float y, float z, float radius)
{
    return {{x, y, z, 1.0f}, radius};
}

// Shapes are allocated from a heap of the test's own, so its block count shows what set-up
// and release take and give back.
class CollShapeTest : public ::testing::Test {
protected:
    CollShapeTest() : heap_(kHeapBytes) {}

    AllocParams Params() const
    {
        return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    }
    uint32_t Blocks() const { return heap_->blocksUsed; }

    ScopedHeap heap_;
};

TEST_F(CollShapeTest, InPlaceSetupTakesOneBlockAndReleaseGivesItBack)
{
    const AllocParams params = Params();
    CollSphere sphere = SphereAt(1.0f, 2.0f, 3.0f, 0.5f);
    int owner = 0;
    const uint32_t before = Blocks();

    CollShape* shape = collShapeSetup(nullptr, kCollKindSphere, &sphere, 4.0f, &owner, 0, &params);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Blocks(), before + 1);
    EXPECT_EQ(shape->kind, kCollKindSphere);
    EXPECT_EQ(shape->data, &sphere);
    EXPECT_EQ(shape->owner, &owner);
    EXPECT_EQ(shape->flags & ~kCollShapeEqualMoments, 0u);
    EXPECT_EQ(shape->useCount, 0);
    EXPECT_EQ(shape->mass, 4.0f);
    EXPECT_EQ(shape->inverseMass, 0.25f);
    // The record is re-expressed about the centre of mass, which the shape keeps.
    EXPECT_TRUE(Near4(sphere.centre, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(Near4(shape->centreOfMass, {1.0f, 2.0f, 3.0f, 1.0f}, 0.0f));

    collShapeRelease(shape);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollShapeTest, CopyingSetupWorksOnAnOwnedCopyAndLeavesTheGivenRecord)
{
    const AllocParams params = Params();
    CollAABox box = {{2.0f, 2.0f, 2.0f, 1.0f}, {4.0f, 6.0f, 8.0f, 1.0f}};
    const CollAABox given = box;
    const uint32_t before = Blocks();

    CollShape* shape = collShapeSetup(nullptr, kCollKindAABox, &box, 1.0f, nullptr, kCollShapeCopiedData, &params);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Blocks(), before + 2);
    EXPECT_NE(shape->data, &box);
    EXPECT_TRUE(Near3(box.min, given.min, 0.0f));
    EXPECT_TRUE(Near3(box.max, given.max, 0.0f));
    const auto* copy = static_cast<const CollAABox*>(shape->data);
    EXPECT_TRUE(Near3(copy->min, {-1.0f, -2.0f, -3.0f, 0}, 0.0f));
    EXPECT_TRUE(Near3(copy->max, {1.0f, 2.0f, 3.0f, 0}, 0.0f));
    EXPECT_EQ(shape->flags & (kCollShapeCopiedData | kCollShapeOwnsData), kCollShapeCopiedData | kCollShapeOwnsData);

    collShapeRelease(shape);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollShapeTest, CompoundsAndSphereSetsAreNotCopiedAndNothingIsAllocated)
{
    const AllocParams params = Params();
    CollSphere spheres[2] = {SphereAt(0, 0, 0, 1), SphereAt(2, 0, 0, 1)};
    CollSphereSet set = {2, spheres};
    CollChildFrame frames[2] = {};
    const uint32_t before = Blocks();
    test_support::MessageCapture messages;

    EXPECT_EQ(collShapeInitCopy(nullptr, kCollKindSphereSet, &set, 1.0f, nullptr, 0, &params), nullptr);
    EXPECT_EQ(collShapeSetup(nullptr, kCollKindCompound, frames, 1.0f, nullptr, kCollShapeCopiedData, &params),
              nullptr);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(messages.CountStartingWith("collShapeInitCopy:"), 2);
    EXPECT_EQ(spheres[1].centre.x, 2.0f);
}

TEST_F(CollShapeTest, CopiesOfKindsWithoutARecordHoldNoData)
{
    const AllocParams params = Params();
    int unused = 0;
    for (int32_t kind : {int32_t(kCollKindNone), int32_t(kCollKindUnbounded)}) {
        const uint32_t before = Blocks();
        CollShape* shape = collShapeInitCopy(nullptr, kind, &unused, 0.0f, nullptr, 0, &params);
        ASSERT_NE(shape, nullptr) << kind;
        EXPECT_EQ(shape->data, nullptr) << kind;
        EXPECT_EQ(Blocks(), before + 1) << kind;
        collShapeRelease(shape);
        EXPECT_EQ(Blocks(), before) << kind;
    }
}

TEST_F(CollShapeTest, CallerStorageIsMarkedNotFreed)
{
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    CollShape storage;
    const uint32_t before = Blocks();
    const AllocParams params = Params();

    CollShape* shape = collShapeSetup(&storage, kCollKindSphere, &sphere, 0.0f, nullptr, kCollShapeOwnsChildren,
                                      &params);
    EXPECT_EQ(shape, &storage);
    EXPECT_EQ(shape->flags & ~kCollShapeEqualMoments, kCollShapeOwnsChildren | kCollShapeCallerStorage);
    EXPECT_EQ(shape->inverseMass, 0.0f);
    EXPECT_EQ(Blocks(), before);

    collShapeRelease(shape);
    EXPECT_EQ(storage.flags & ~kCollShapeEqualMoments,
              kCollShapeOwnsChildren | kCollShapeCallerStorage | kCollShapeReleased);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollShapeTest, ReleaseWaitsForTheLastUser)
{
    const AllocParams params = Params();
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    const uint32_t before = Blocks();
    CollShape* shape = collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, 0, &params);
    ASSERT_NE(shape, nullptr);
    shape->useCount = 1;
    collShapeRelease(shape);
    EXPECT_EQ(Blocks(), before + 1);
    shape->useCount = 0;
    collShapeRelease(shape);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollShapeTest, WithoutParametersTheCollisionGeometryCategoryIsUsed)
{
    AllocParams& category = MemoryCategoryTable[kMemCategoryCollisionGeometry];
    ASSERT_STREQ(category.category, "Collision Geometry");
    bkHeap* const previous = category.heap;
    category.heap = heap_.get();
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    const uint32_t before = Blocks();

    CollShape* shape = collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
    const uint32_t during = Blocks();
    collShapeRelease(shape);
    category.heap = previous;

    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(during, before + 2);
    EXPECT_EQ(Blocks(), before);
}

TEST(CollShapePools, NoPoolFlagKeepsTheShapesBlocksOutOfThePool)
{
    ScopedHeap heap(kHeapBytes, true, 4);
    HeapPool* pool = bkCreatePool(16 << 10, nullptr, heap.get());
    ASSERT_NE(pool, nullptr);
    bkSelectPool(pool);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, pool};
    auto inPool = [pool](const void* block) {
        const auto* b = static_cast<const uint8_t*>(block);
        return b >= pool->start && b < pool->limit;
    };
    CollSphere first = SphereAt(0, 0, 0, 1);
    CollSphere second = SphereAt(0, 0, 0, 1);

    CollShape* pooled = collShapeSetup(nullptr, kCollKindSphere, &first, 1.0f, nullptr, kCollShapeCopiedData, &params);
    CollShape* unpooled = collShapeSetup(nullptr, kCollKindSphere, &second, 1.0f, nullptr,
                                         kCollShapeCopiedData | kCollShapeNoPool, &params);
    ASSERT_NE(pooled, nullptr);
    ASSERT_NE(unpooled, nullptr);
    EXPECT_TRUE(inPool(pooled));
    EXPECT_TRUE(inPool(pooled->data));
    EXPECT_FALSE(inPool(unpooled));
    EXPECT_FALSE(inPool(unpooled->data));
    collShapeRelease(pooled);
    collShapeRelease(unpooled);
    bkDestroyPool(pool);
}

TEST_F(CollShapeTest, FailedAllocationsReturnNullWithAMessageAndKeepNothing)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    const uint32_t before = full.get()->blocksUsed;
    test_support::MessageCapture messages;

    EXPECT_EQ(collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, 0, &params), nullptr);
    EXPECT_EQ(collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, kCollShapeCopiedData, &params),
              nullptr);
    CollShape storage;
    CollShape* child = collShapeSetup(&storage, kCollKindSphere, &sphere, 1.0f, nullptr, 0, nullptr);
    EXPECT_EQ(collShapeAddChild(nullptr, child, nullptr, nullptr, 2, &params), nullptr);
    EXPECT_EQ(child->useCount, 0);
    EXPECT_EQ(full.get()->blocksUsed, before);
    EXPECT_TRUE(messages.Has("collShapeInit:"));
    EXPECT_TRUE(messages.Has("collShapeInitCopy:"));
    EXPECT_TRUE(messages.Has("collShapeAddChild:"));
}

// A heap left with exactly one hole of a given block's size, so that the first of several
// allocations succeeds and a larger one fails.
class OneHoleHeap {
public:
    explicit OneHoleHeap(size_t holeSize) : heap_(64 << 10)
    {
        test_support::AllocatorMessageCapture quiet;
        const AllocParams params = Params();
        while (void* block = bkAlloc(holeSize, &params, kAllocKindRaw, 16, nullptr, 0))
            blocks_.push_back(block);
        bkFree(blocks_.front(), 1);
        blocks_.erase(blocks_.begin());
    }
    ~OneHoleHeap()
    {
        for (void* block : blocks_)
            bkFree(block, 1);
    }
    AllocParams Params() const
    {
        return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    }
    uint32_t Blocks() const { return heap_->blocksUsed; }

private:
    ScopedHeap heap_;
    std::vector<void*> blocks_;
};

TEST(CollShapePartialFailure, CopyIsFreedWhenTheRecordCannotBeHad)
{
    OneHoleHeap heap(sizeof(CollSphere));
    const AllocParams params = heap.Params();
    CollSphere sphere = SphereAt(1, 2, 3, 1);
    const uint32_t before = heap.Blocks();
    test_support::MessageCapture messages;
    EXPECT_EQ(collShapeInitCopy(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, 0, &params), nullptr);
    EXPECT_EQ(heap.Blocks(), before);
    EXPECT_TRUE(messages.Has("collShapeInit:"));
}

TEST(CollShapePartialFailure, CompoundRecordIsFreedWhenItsRingHeadCannotBeHad)
{
    OneHoleHeap heap(sizeof(CollShape));
    const AllocParams params = heap.Params();
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    CollShape storage;
    CollShape* child = collShapeSetup(&storage, kCollKindSphere, &sphere, 1.0f, nullptr, 0, nullptr);
    const uint32_t before = heap.Blocks();
    test_support::MessageCapture messages;
    EXPECT_EQ(collShapeAddChild(nullptr, child, nullptr, nullptr, 4, &params), nullptr);
    EXPECT_EQ(heap.Blocks(), before);
    EXPECT_EQ(child->useCount, 0);
    EXPECT_EQ(child->next, nullptr);
    EXPECT_TRUE(messages.Has("collShapeAddChild:"));
}

// The four steps run in the set-up order and see each other's results: a user shape's
// callbacks log their calls.
struct StepLog {
    std::vector<std::string> steps;
    float massSeen = 0.0f;
};

int UserGeometry(void* user, Vector3* centreOfMass, Vector3* centre, float* radius)
{
    auto* log = static_cast<StepLog*>(user);
    if (centreOfMass) {
        log->steps.push_back("centre of mass");
        *centreOfMass = {5.0f, 0.0f, 0.0f, 1.0f};
        *centre = {5.0f, 0.0f, 0.0f, 1.0f};
    }
    if (radius) {
        log->steps.push_back("radius");
        *radius = 2.0f;
    }
    return 1;
}

void UserMass(void* user, float mass, Matrix44* tensor)
{
    auto* log = static_cast<StepLog*>(user);
    log->steps.push_back("inertia");
    log->massSeen = mass;
    tensor->m[0][0] = tensor->m[1][1] = tensor->m[2][2] = 3.0f;
}

TEST_F(CollShapeTest, SetupRunsCentreOfMassRadiusVolumeAndInertiaInOrder)
{
    StepLog log;
    CollUserShape user = {&log, UserMass, UserGeometry, nullptr, nullptr};
    CollShape storage;
    CollShape* shape = collShapeSetup(&storage, kCollKindUser, &user, 0.0f, nullptr, 0, nullptr);

    EXPECT_EQ(log.steps, (std::vector<std::string>{"centre of mass", "radius", "inertia"}));
    EXPECT_TRUE(Near4(shape->centreOfMass, {5.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
    // The answered radius is kept as given; the volume was taken from it.
    EXPECT_EQ(shape->radius, 2.0f);
    EXPECT_NEAR(shape->volume, 4.1887903f * 8.0f, kShapeTolerance);
    // A shape of mass 0 is given the tensor of one of mass 10.
    EXPECT_EQ(log.massSeen, 10.0f);
    EXPECT_EQ(shape->inertia.m[1][1], 3.0f);
    EXPECT_NE(shape->flags & kCollShapeEqualMoments, 0u);
}

class CollCompoundTest : public CollShapeTest {
protected:
    CollShape* SphereShape(CollSphere* sphere, float mass, uint32_t flags = 0)
    {
        const AllocParams params = Params();
        return collShapeSetup(nullptr, kCollKindSphere, sphere, mass, nullptr, flags, &params);
    }

    static std::vector<const CollShape*> Children(const CollShape* compound)
    {
        std::vector<const CollShape*> children;
        for (const CollShape* c = collShapeFirstChild(compound); c; c = collShapeNextChild(compound, c))
            children.push_back(c);
        return children;
    }

    static const CollChildFrame& Frame(const CollShape* compound, int index)
    {
        return static_cast<const CollChildFrame*>(compound->data)[index];
    }
};

TEST_F(CollCompoundTest, AddingToAPlainShapeWrapsItAsTheFirstChild)
{
    const AllocParams params = Params();
    CollSphere a = SphereAt(0, 0, 0, 1);
    CollSphere b = SphereAt(4, 0, 0, 1);
    CollShape* first = SphereShape(&a, 1.0f);
    CollShape* second = SphereShape(&b, 3.0f);
    const uint32_t before = Blocks();

    CollShape* compound = collShapeAddChild(first, second, nullptr, nullptr, 4, &params);
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(Blocks(), before + 3);  // record, ring head, child-frame table
    EXPECT_EQ(compound->kind, kCollKindCompound);
    EXPECT_EQ(Children(compound), (std::vector<const CollShape*>{first, second}));
    EXPECT_EQ(collShapeChildCapacity(compound), 4);
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(second->useCount, 1);
    EXPECT_EQ(compound->owner, nullptr);
    EXPECT_EQ(compound->prev, nullptr);

    // Mass 4 with its centre at x = 3; the children lie at -3 and +1 from it, each now
    // expressed about its own centre of mass.
    EXPECT_EQ(compound->mass, 4.0f);
    EXPECT_EQ(compound->inverseMass, 0.25f);
    EXPECT_TRUE(Near4(compound->centreOfMass, {3.0f, 0.0f, 0.0f, 1.0f}, kShapeTolerance));
    EXPECT_TRUE(Near3(Frame(compound, 0).offset, {-3.0f, 0.0f, 0.0f, 0}, kShapeTolerance));
    EXPECT_TRUE(Near3(Frame(compound, 1).offset, {1.0f, 0.0f, 0.0f, 0}, kShapeTolerance));
    EXPECT_TRUE(NearQuat(Frame(compound, 1).orientation, kQuatIdentity, 0.0f));
    EXPECT_TRUE(Near3(second->centreOfMass, {0.0f, 0.0f, 0.0f, 0}, 0.0f));
    EXPECT_TRUE(Near3(second->centre, {0.0f, 0.0f, 0.0f, 0}, 0.0f));

    // Bounds: the children's spheres span x from -4 to 2 about the centre of mass.
    EXPECT_NEAR(compound->radius, 4.0f, kShapeTolerance);
    EXPECT_TRUE(Near4(compound->centre, {2.0f, 0.0f, 0.0f, 1.0f}, kShapeTolerance));
    EXPECT_NEAR(compound->volume, first->volume + second->volume, kShapeTolerance);
    // Sphere moments 0.4 and 1.2, and the parallel-axis terms 1 * 3^2 and 3 * 1^2.
    EXPECT_NEAR(compound->inertia.m[0][0], 1.6f, kShapeTolerance);
    EXPECT_NEAR(compound->inertia.m[1][1], 13.6f, 1e-4f);
    EXPECT_NEAR(compound->inertia.m[2][2], 13.6f, 1e-4f);

    compound->flags |= kCollShapeOwnsChildren;
    collShapeRelease(compound);
}

TEST_F(CollCompoundTest, ChildOffsetIsItsTurnedCentreOfMassPlusTheOffset)
{
    const AllocParams params = Params();
    CollAABox box = {{0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}};
    CollShape* child = collShapeSetup(nullptr, kCollKindAABox, &box, 2.0f, nullptr, 0, &params);
    Quaternion halfTurn;
    bQuatFromAxisAngle(&halfTurn, {0.0f, 0.0f, 1.0f, 0.0f}, kPi);
    const Vector3 offset = {5.0f, 0.0f, 0.0f, 1.0f};

    CollShape* compound = collShapeAddChild(nullptr, child, &offset, &halfTurn, 1, &params);
    ASSERT_NE(compound, nullptr);
    // (1, 1, 1) turned half round z is (-1, -1, 1); the single child's centre is the compound's.
    EXPECT_TRUE(Near3(compound->centreOfMass, {4.0f, -1.0f, 1.0f, 0}, 1e-5f));
    EXPECT_TRUE(Near3(Frame(compound, 0).offset, {0.0f, 0.0f, 0.0f, 0}, 1e-5f));
    EXPECT_TRUE(NearQuat(Frame(compound, 0).orientation, halfTurn, 0.0f));
    compound->flags |= kCollShapeOwnsChildren;
    collShapeRelease(compound);
}

TEST_F(CollCompoundTest, AChildBeyondTheCapacityIsRefusedAndNothingChanges)
{
    const AllocParams params = Params();
    CollSphere spheres[3] = {SphereAt(0, 0, 0, 1), SphereAt(2, 0, 0, 1), SphereAt(4, 0, 0, 1)};
    CollShape* a = SphereShape(&spheres[0], 1.0f);
    CollShape* b = SphereShape(&spheres[1], 1.0f);
    CollShape* c = SphereShape(&spheres[2], 1.0f);
    CollShape* compound = collShapeAddChild(nullptr, a, nullptr, nullptr, 2, &params);
    ASSERT_EQ(collShapeAddChild(compound, b, nullptr, nullptr, 2, &params), compound);
    const float mass = compound->mass;
    const uint32_t blocks = Blocks();
    test_support::MessageCapture messages;

    EXPECT_EQ(collShapeAddChild(compound, c, nullptr, nullptr, 2, &params), nullptr);
    EXPECT_EQ(collShapeChildCount(compound), 2);
    EXPECT_EQ(compound->mass, mass);
    EXPECT_EQ(c->useCount, 0);
    EXPECT_EQ(c->next, nullptr);
    // No capacity at all, and a plain shape that would need room for two.
    EXPECT_EQ(collShapeAddChild(nullptr, c, nullptr, nullptr, 0, &params), nullptr);
    EXPECT_EQ(collShapeAddChild(nullptr, c, nullptr, nullptr, -3, &params), nullptr);
    EXPECT_EQ(collShapeAddChild(c, a, nullptr, nullptr, 1, &params), nullptr);
    EXPECT_EQ(c->useCount, 0);
    EXPECT_EQ(Blocks(), blocks);
    EXPECT_EQ(messages.CountStartingWith("collShapeAddChild:"), 4);

    compound->flags |= kCollShapeOwnsChildren;
    collShapeRelease(compound);
    collShapeRelease(c);
}

TEST_F(CollCompoundTest, OwningCompoundReleasesOnlyChildrenNobodyElseHolds)
{
    const AllocParams params = Params();
    CollSphere spheres[2] = {SphereAt(0, 0, 0, 1), SphereAt(2, 0, 0, 1)};
    const uint32_t before = Blocks();
    CollShape* held = SphereShape(&spheres[0], 1.0f);
    CollShape* only = SphereShape(&spheres[1], 1.0f);
    CollShape* compound = collShapeAddChild(nullptr, held, nullptr, nullptr, 2, &params);
    collShapeAddChild(compound, only, nullptr, nullptr, 2, &params);
    compound->flags |= kCollShapeOwnsChildren;
    held->useCount += 1;  // a body binds it as well

    collShapeRelease(compound);
    EXPECT_EQ(Blocks(), before + 1);
    EXPECT_EQ(held->useCount, 1);
    held->useCount = 0;
    collShapeRelease(held);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollCompoundTest, CompoundOfACallerStoredChildIsFreedWhileTheChildIsMarked)
{
    const AllocParams params = Params();
    CollSphere sphere = SphereAt(0, 0, 0, 1);
    CollShape storage;
    CollShape* child = collShapeSetup(&storage, kCollKindSphere, &sphere, 1.0f, nullptr, kCollShapeOwnsChildren,
                                      &params);
    const uint32_t before = Blocks();
    CollShape* compound = collShapeAddChild(nullptr, child, nullptr, nullptr, 1, &params);
    ASSERT_NE(compound, nullptr);
    // The compound takes the child's flags, but not the marks of the child's own storage.
    EXPECT_EQ(compound->flags & ~kCollShapeEqualMoments, kCollShapeOwnsChildren);

    collShapeRelease(compound);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(storage.flags & ~kCollShapeEqualMoments,
              kCollShapeOwnsChildren | kCollShapeCallerStorage | kCollShapeReleased);
}

// Per-kind data access, one case per kind and behaviour.
TEST(CollShapeDataAccess, SetPositionMovesTheRecordByKind)
{
    const Vector3 to = {1.0f, 2.0f, 3.0f, 7.0f};

    CollPoint point = {{9.0f, 9.0f, 9.0f, 1.0f}};
    collShapeSetPosition(&point, kCollKindPoint, to);
    EXPECT_TRUE(Near4(point.position, to, 0.0f));

    CollCapsuleFrame capsule = {{0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 2.0f};
    collShapeSetPosition(&capsule, kCollKindCapsuleFrame, to);
    EXPECT_TRUE(Near4(capsule.base, to, 0.0f));
    EXPECT_EQ(capsule.radius, 1.0f);

    CollPlane plane = {{0.0f, 0.6f, 0.8f}, 5.0f};
    collShapeSetPosition(&plane, kCollKindPlane, to);
    EXPECT_NEAR(plane.d, 0.6f * 2.0f + 0.8f * 3.0f, kShapeTolerance);

    CollAABox box = {{-1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 4.0f, 6.0f, 1.0f}};
    collShapeSetPosition(&box, kCollKindAABox, to);
    EXPECT_TRUE(Near3(box.min, {0.0f, 0.0f, 0.0f, 0}, kShapeTolerance));
    EXPECT_TRUE(Near3(box.max, {2.0f, 4.0f, 6.0f, 0}, kShapeTolerance));

    CollSegment segment = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    collShapeSetPosition(&segment, kCollKindSegment, to);
    EXPECT_TRUE(Near3(segment.start, {0, 0, 0, 0}, 0.0f));
    EXPECT_TRUE(Near3(segment.end, {1, 1, 1, 0}, 0.0f));
}

TEST(CollShapeDataAccess, OrientationOfFramedKindsOnly)
{
    Quaternion turn;
    bQuatFromAxisAngle(&turn, {0.0f, 1.0f, 0.0f, 0.0f}, 0.5f);
    CollCylinderFrame cylinder = {{0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 1.0f};
    CollOrientedBox box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    CollCapsuleFrame capsule = {{0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 1.0f};
    CollConeFrame cone = {{0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 1.0f};
    struct Framed {
        void* data;
        int32_t kind;
    } framed[] = {{&cylinder, kCollKindCylinderFrame},
                  {&box, kCollKindOrientedBox},
                  {&capsule, kCollKindCapsuleFrame},
                  {&cone, kCollKindConeFrame}};
    for (const Framed& f : framed) {
        collShapeSetOrientation(f.data, f.kind, turn);
        Quaternion read;
        collShapeGetOrientation(f.data, f.kind, &read);
        EXPECT_TRUE(NearQuat(read, turn, 0.0f)) << f.kind;
    }
    EXPECT_TRUE(NearQuat(box.rotation, turn, 0.0f));

    CollSphere sphere = SphereAt(1, 2, 3, 4);
    collShapeSetOrientation(&sphere, kCollKindSphere, turn);
    EXPECT_TRUE(Near4(sphere.centre, {1, 2, 3, 1}, 0.0f));
    EXPECT_EQ(sphere.radius, 4.0f);
    Quaternion read = turn;
    collShapeGetOrientation(&sphere, kCollKindSphere, &read);
    EXPECT_TRUE(NearQuat(read, kQuatIdentity, 0.0f));
}

} // namespace
