// A nearest-hit ray query over a world of 1,000 bodies against the same ray tested exactly
// against every body, keeping the nearest.
//   1,000 static spheres and boxes on a 10 x 10 x 10 grid, filed in 100 groups of ten (one
//   column each); 64 rays across the grid from its sides.
//   Target: the query at most 0.3 x the every-body baseline.

#include "../engine/best_time.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "support/memory_system.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 10;
constexpr float kSpacing = 3.0f;
constexpr int kRays = 64;
constexpr double kTarget = 0.3;
constexpr uint32_t kGroupKind = 0x440;

struct Scene {
    SimWorld world{};
    std::vector<collNodeRef> groups;
    std::vector<SimActor*> bodies;
    std::vector<CollShape*> shapes;
    std::vector<Vector3> starts;
    std::vector<Vector3> deltas;
};

CollShape* ShapeFor(int i)
{
    if (i % 2) {
        CollOrientedBox box{};
        box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        box.halfExtents = {0.5f, 0.5f, 0.5f, 0.0f};
        return collShapeSetup(nullptr, kCollKindOrientedBox, &box, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
    }
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = 0.6f;
    return collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
}

bool Build(Scene& s)
{
    if (!simCreateWorld(&s.world, 16, 0, nullptr, 0, 0, 0, 0, 0, 0))
        return false;
    auto* tree = static_cast<CollTree*>(s.world.collisionTree);
    for (int column = 0; column < kSide * kSide; ++column) {
        collNodeRef group = kCollNullNode;
        if (!collNodeInit(&group, kGroupKind, nullptr, nullptr, "bench"))
            return false;
        collTreeInsert(tree, group, kCollNullNode, 1);
        s.groups.push_back(group);
        for (int level = 0; level < kSide; ++level) {
            const int i = column * kSide + level;
            CollShape* shape = ShapeFor(i);
            const Vector3 at = {float(column % kSide) * kSpacing, float(level) * kSpacing,
                                float(column / kSide) * kSpacing, 1.0f};
            SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, 0, 0, nullptr, nullptr);
            if (!shape || !body)
                return false;
            simWorldAddActor(&s.world, body, group);
            s.shapes.push_back(shape);
            s.bodies.push_back(body);
        }
    }
    // Rays from outside the grid across it, along x and z: three in four along a row of bodies
    // (within 0.3 of it), the others anywhere, most of which miss.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const float extent = float(kSide) * kSpacing;
    for (int r = 0; r < kRays; ++r) {
        auto coordinate = [&] {
            if (r % 4 == 3)
                return next() * extent;
            return float(int(next() * kSide) % kSide) * kSpacing + (next() - 0.5f) * 0.6f;
        };
        const float a = coordinate(), b = coordinate();
        if (r % 2) {
            s.starts.push_back({-5.0f, a, b, 1.0f});
            s.deltas.push_back({extent + 10.0f, 0.0f, 0.0f, 0.0f});
        } else {
            s.starts.push_back({a, b, -5.0f, 1.0f});
            s.deltas.push_back({0.0f, 0.0f, extent + 10.0f, 0.0f});
        }
    }
    return true;
}

void Release(Scene& s)
{
    for (SimActor* body : s.bodies)
        simDestroyActor(body);
    for (CollShape* shape : s.shapes)
        collShapeRelease(shape);
    simDestroyWorld(&s.world);
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    collCreateNodePools(24, 128, 0, 1, nullptr);
    Scene s;
    if (!Build(s)) {
        std::printf("bench_collision_query: the scene could not be built\n");
        return 1;
    }
    int hitsQuery = 0, hitsEvery = 0;
    float sumQuery = 0.0f, sumEvery = 0.0f;
    const double query = BestSecondsPerRun(7, 20, [&] {
        hitsQuery = 0;
        sumQuery = 0.0f;
        for (int r = 0; r < kRays; ++r) {
            CollContact contact[1];
            SimQueryParams params;
            simInitQueryParams(&params);
            params.contacts = contact;
            params.flags = kSimQueryNearest | 0x7;
            if (simWorldRayTest(&s.world, s.starts[size_t(r)], s.deltas[size_t(r)], &params, nullptr, nullptr,
                                nullptr)) {
                ++hitsQuery;
                sumQuery += contact[0].fraction;
            }
        }
    });
    const double every = BestSecondsPerRun(7, 20, [&] {
        hitsEvery = 0;
        sumEvery = 0.0f;
        for (int r = 0; r < kRays; ++r) {
            float nearest = 2.0f;
            for (SimActor* body : s.bodies) {
                CollContact contact[1];
                if (simActorRayTest(body, s.starts[size_t(r)], s.deltas[size_t(r)], 0x7, contact, 1, 0) &&
                    contact[0].fraction < nearest)
                    nearest = contact[0].fraction;
            }
            if (nearest <= 1.0f) {
                ++hitsEvery;
                sumEvery += nearest;
            }
        }
    });
    const double ratio = query / every;
    std::printf("%zu bodies, %d rays: nearest-hit query %.2f us a ray, every body %.2f us a ray\n", s.bodies.size(),
                kRays, query * 1e6 / kRays, every * 1e6 / kRays);
    std::printf("  hits %d / %d, fraction sums %.4f / %.4f (the two must agree)\n", hitsQuery, hitsEvery, sumQuery,
                sumEvery);
    std::printf("  query / every body: %.3f (target at most %.1f): %s\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    Release(s);
    collDestroyNodePools();
    return hitsQuery == hitsEvery ? 0 : 1;
}
