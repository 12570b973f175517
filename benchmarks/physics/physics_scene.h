#pragma once
// The bodies, shapes and floor of a physics benchmark scene, and the stress layout the step and
// the pair-search benchmarks share: ten piles of 100 spheres and boxes on a flat mesh floor.

#include <memory>
#include <vector>

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "support/collision_mesh_writer.h"
#include "support/mesh_queries.h"

namespace bench_physics {

// A group node of the collision tree.
constexpr uint32_t kGroupKind = 0x440;

inline Vector3 P(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

struct Scene {
    SimWorld world{};
    std::unique_ptr<test_support::LoadedMesh> mesh;
    CollShape* meshShape = nullptr;
    SimActor* floor = nullptr;
    std::vector<CollShape*> shapes;
    std::vector<SimActor*> bodies;  // the dynamic ones
    std::vector<SimJointRecord*> joints;
    std::vector<SimActor*> statics;  // static bodies besides the floor
};

inline CollShape* SphereShape(float radius, float mass)
{
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = radius;
    return collShapeSetup(nullptr, kCollKindSphere, &sphere, mass, nullptr, kCollShapeCopiedData, nullptr);
}

inline CollShape* BoxShape(float half, float mass)
{
    CollOrientedBox box{};
    box.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    box.halfExtents = {half, half, half, 0.0f};
    return collShapeSetup(nullptr, kCollKindOrientedBox, &box, mass, nullptr, kCollShapeCopiedData, nullptr);
}

inline bool Begin(Scene& s, int32_t pairs, const test_support::CollisionMeshDesc& floor, int32_t solverRows = 0,
           uint32_t createFlags = 0)
{
    if (!simCreateWorld(&s.world, pairs, createFlags, nullptr, 0, 0, 0, 0, solverRows, 0))
        return false;
    s.mesh = std::make_unique<test_support::LoadedMesh>(floor);
    if (!s.mesh->get())
        return false;
    s.meshShape = collShapeSetup(nullptr, kCollKindMesh, s.mesh->get(), 0.0f, nullptr, 0, nullptr);
    const Vector3 origin = P(0, 0, 0);
    s.floor = s.meshShape ? simCreateActor(nullptr, s.meshShape, &origin, nullptr, 0, 0, nullptr, nullptr) : nullptr;
    if (!s.floor)
        return false;
    simWorldAddActor(&s.world, s.floor, kCollNullNode);
    return true;
}

inline bool AddBody(Scene& s, CollShape* shape, const Vector3& at, const collNodeRef& parent = kCollNullNode,
             uint32_t flags = kSimActorDynamic)
{
    SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, flags, 0, nullptr, nullptr);
    if (!body)
        return false;
    simWorldAddActor(&s.world, body, parent);
    s.bodies.push_back(body);
    return true;
}

// Ten piles of 5 x 5 x 4 on a flat floor, each pile filed under a group node of its own, or
// every body at the tree's top level.
inline bool BuildStress(Scene& s, bool grouped)
{
    const float half = 60.0f;
    if (!Begin(s, 8192,
               test_support::MakeTriangleMesh({P(-half, 0, -half), P(-half, 0, half), P(half, 0, half), P(half, 0, -half)},
                                              {{0, 1, 2}, {0, 2, 3}})))
        return false;
    s.shapes = {SphereShape(0.45f, 1.0f), BoxShape(0.4f, 1.0f)};
    for (int pile = 0; pile < 10; ++pile) {
        const float px = -40.0f + 20.0f * float(pile % 5), pz = -10.0f + 20.0f * float(pile / 5);
        collNodeRef group = kCollNullNode;
        if (grouped) {
            if (!collNodeInit(&group, kGroupKind, nullptr, nullptr, "pile"))
                return false;
            collTreeInsert(static_cast<CollTree*>(s.world.collisionTree), group, kCollNullNode, 1);
        }
        for (int i = 0; i < 100; ++i) {
            const int layer = i / 25, cell = i % 25;
            const Vector3 at = P(px + float(cell % 5) * 1.0f + 0.1f * float(layer), 0.5f + 1.0f * float(layer),
                                 pz + float(cell / 5) * 1.0f - 0.1f * float(layer));
            if (!AddBody(s, s.shapes[size_t(i % 2)], at, group))
                return false;
        }
    }
    return true;
}

inline void Release(Scene& s)
{
    for (SimJointRecord* joint : s.joints)
        simDestroyJoint(joint);
    s.joints.clear();
    for (SimActor* body : s.bodies) {
        simWorldRemoveActor(&s.world, body);
        simDestroyActor(body);
    }
    for (SimActor* body : s.statics) {
        simWorldRemoveActor(&s.world, body);
        simDestroyActor(body);
    }
    s.statics.clear();
    if (s.floor) {
        simWorldRemoveActor(&s.world, s.floor);
        simDestroyActor(s.floor);
    }
    simDestroyWorld(&s.world);
    for (CollShape* shape : s.shapes)
        collShapeRelease(shape);
    if (s.meshShape)
        collShapeRelease(s.meshShape);
    s.mesh.reset();
}

// A box test of every pair of the bodies' current boxes.
inline long BruteForcePairs(const std::vector<Vector3>& lo, const std::vector<Vector3>& hi)
{
    long n = 0;
    const size_t count = lo.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (lo[i].x <= hi[j].x && lo[j].x <= hi[i].x && lo[i].y <= hi[j].y && lo[j].y <= hi[i].y &&
                lo[i].z <= hi[j].z && lo[j].z <= hi[i].z)
                ++n;
    return n;
}

} // namespace bench_physics
