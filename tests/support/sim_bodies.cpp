#include "support/sim_bodies.h"

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_setup.h"
#include "support/memory_system.h"

#include <algorithm>

namespace test_support {

namespace {

constexpr int kTestPages = 8;
constexpr int kTestEntries = 64;

} // namespace

BodyTest::BodyTest()
{
    // Made before the test's own members, so a world among them keeps its tree's pools to the
    // end.
    EnsureMemorySystem();
    // A world given a scale sets the joints' shared scale for every later joint; the next test
    // starts from this one's.
    savedJointScale_ = simSharedJointScale();
    collDestroyNodePools();
    collCreateNodePools(kTestPages, kTestEntries, 0, 1, nullptr);
}

BodyTest::~BodyTest()
{
    simSetSharedJointScale(savedJointScale_);
    collDestroyNodePools();
}

void BodyTest::SetUp() {}

void BodyTest::TearDown()
{
    for (auto it = bodies_.rbegin(); it != bodies_.rend(); ++it)
        simDestroyActor(*it);
    bodies_.clear();
    for (auto it = shapes_.rbegin(); it != shapes_.rend(); ++it)
        if ((*it)->useCount == 0)
            collShapeRelease(*it);
    shapes_.clear();
    simSetWorldCalls(nullptr);
    collSetNodeCalls(nullptr);
}

CollShape* BodyTest::Shape(int32_t kind, const void* data, float mass)
{
    CollShape* shape =
        collShapeSetup(nullptr, kind, const_cast<void*>(data), mass, nullptr, kCollShapeCopiedData, nullptr);
    if (shape)
        shapes_.push_back(shape);
    return shape;
}

CollShape* BodyTest::Sphere(float radius, float mass, const Vector3& centre)
{
    CollSphere sphere{};
    sphere.centre = centre;
    sphere.radius = radius;
    return Shape(kCollKindSphere, &sphere, mass);
}

CollShape* BodyTest::Box(float halfX, float halfY, float halfZ, float mass)
{
    CollOrientedBox box{};
    box.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    box.rotation = kQuatIdentity;
    box.halfExtents = {halfX, halfY, halfZ, 0.0f};
    return Shape(kCollKindOrientedBox, &box, mass);
}

SimActor* BodyTest::Body(CollShape* shape, uint32_t flags, const Vector3& position, const Quaternion* orientation)
{
    SimActor* body = simCreateActor(nullptr, shape, &position, orientation, flags, 0, nullptr, nullptr);
    if (body)
        bodies_.push_back(body);
    return body;
}

void BodyTest::Destroy(SimActor* body)
{
    bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), body), bodies_.end());
    simDestroyActor(body);
}

uint32_t BodyTest::NodeWord(const SimActor* body, int word)
{
    return body->node.block->stateFlags[collHandleSlot(body->node.handle)][word];
}

uint32_t BodyTest::NodeKind(const SimActor* body)
{
    return body->node.block->kindFlags[collHandleSlot(body->node.handle)];
}

} // namespace test_support
