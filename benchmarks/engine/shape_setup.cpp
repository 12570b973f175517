// Placed shapes and sphere sets:
//   - one frame's rebuild of the placed shapes of four players and 200 level bodies (spheres,
//     framed capsules, oriented boxes, two-child compounds and 20-sphere sets, tight bounds),
//     as a share of a 2 ms frame budget (the whole per-frame body path has 5 %);
//   - converting a cylinder, a capsule, a cone and a box into sphere sets, per conversion: a
//     load-time cost, printed only.

#include "engine/collision/shape_mass.h"
#include "engine/collision/shape_setup.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/sphere_set.h"
#include "maths/quaternion.h"
#include "platform/kernel/memory/memory.h"

#include "best_time.h"

#include <cstdio>
#include <vector>

namespace {

constexpr double kFrameBudget = 0.002;
constexpr double kBodyPathShare = 0.05;
constexpr int kBodies = 204;
constexpr uint64_t kHeapSize = 64ull << 20;

struct Bound {
    CollShape* shape;
    void* placed;
    SimActor body;
};

void PlacementCase()
{
    static CollSphere sphere = {{0, 0, 0, 1}, 0.5f};
    static CollCapsuleFrame capsule = {{0, 0, 0, 1}, {0, 0, 0, 1}, 0.4f, 1.2f};
    static CollOrientedBox box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0.5f, 2, 0}};
    static CollSphere parts[2] = {{{0, 0, 0, 1}, 0.3f}, {{0, 0, 0, 1}, 0.6f}};
    CollShape* shapes[5] = {
        collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, 0, nullptr),
        collShapeSetup(nullptr, kCollKindCapsuleFrame, &capsule, 1.0f, nullptr, 0, nullptr),
        collShapeSetup(nullptr, kCollKindOrientedBox, &box, 1.0f, nullptr, 0, nullptr),
        nullptr,
        nullptr,
    };
    const Vector3 apart = {1.5f, 0, 0, 1};
    CollShape* first = collShapeSetup(nullptr, kCollKindSphere, &parts[0], 1.0f, nullptr, 0, nullptr);
    CollShape* second = collShapeSetup(nullptr, kCollKindSphere, &parts[1], 1.0f, nullptr, 0, nullptr);
    shapes[3] = collShapeAddChild(nullptr, first, nullptr, nullptr, 2, nullptr);
    collShapeAddChild(shapes[3], second, &apart, nullptr, 2, nullptr);
    CollOrientedBox crate = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    CollShape* crateShape = collShapeSetup(nullptr, kCollKindOrientedBox, &crate, 1.0f, nullptr, 0x4, nullptr);
    shapes[4] = collShapeToSphereSet(crateShape, 20, 0, nullptr);

    std::vector<Bound> bodies(kBodies);
    for (int i = 0; i < kBodies; ++i) {
        Bound& b = bodies[size_t(i)];
        b.shape = shapes[i % 5];
        simActorSetCreationValues(&b.body, kSimActorTightBounds, 0, nullptr, nullptr);
        b.body.shape = b.shape;
        b.placed = collShapeCreatePlacedData(nullptr, b.shape, nullptr);
        collShapeCopySizes(b.shape, b.placed);
    }
    Quaternion turn;
    bQuatFromAxisAngle(&turn, {0.3f, 1.0f, 0.2f, 0.0f}, 0.7f);
    bQuatNormalise(&turn, turn);
    float step = 0.0f;
    const double seconds = BestSecondsPerRun(7, 200, [&] {
        step += 0.01f;
        for (int i = 0; i < kBodies; ++i) {
            Bound& b = bodies[size_t(i)];
            const Vector3 at = {float(i % 20) * 3.0f + step, 1.0f, float(i / 20) * 3.0f, 1.0f};
            collShapeSetupByKind(&b.body, b.shape, b.placed, at, turn, nullptr, nullptr);
        }
    });
    std::printf("placed-shape rebuild, %d bodies: %.2f us a frame, %.2f %% of 2 ms (the whole body path has "
                "%.0f %%)\n",
                kBodies, seconds * 1e6, 100.0 * seconds / kFrameBudget, 100.0 * kBodyPathShare);
    for (Bound& b : bodies)
        collShapeReleasePlacedData(b.shape, b.placed);
    for (CollShape* shape : shapes)
        collShapeRelease(shape);
    collShapeRelease(crateShape);
}

void ConversionCase()
{
    struct Kind {
        const char* name;
        int32_t kind;
        alignas(16) float record[12];
    };
    const Kind kinds[] = {
        {"cylinder r 0.5 h 4", kCollKindCylinder, {0, 0, 0, 1, 0.5f, 4.0f}},
        {"capsule r 0.5 h 3", kCollKindCapsule, {0, 0, 0, 1, 0.5f, 3.0f}},
        {"cone R 1 H 4", kCollKindCone, {0, 0, 0, 1, 1.0f, 4.0f}},
        {"box 8 x 1 x 4, 20 spheres", kCollKindAABox, {-4, -0.5f, -2, 1, 4, 0.5f, 2, 1}},
    };
    for (const Kind& k : kinds) {
        const double seconds = BestSecondsPerRun(5, 200, [&] {
            alignas(16) float record[12];
            for (int i = 0; i < 12; ++i)
                record[i] = k.record[i];
            CollShape* shape = collShapeSetup(nullptr, k.kind, record, 2.0f, nullptr, 0x4, nullptr);
            CollShape* set = collShapeToSphereSet(shape, 0, 0, nullptr);
            if (set != shape)
                collShapeRelease(set);
            collShapeRelease(shape);
        });
        std::printf("sphere-set conversion, %s: %.2f us (set-up, conversion and release; load time)\n", k.name,
                    seconds * 1e6);
    }
}

} // namespace

int main()
{
    if (!bkInitMemory(nullptr, kHeapSize, 0)) {
        std::printf("bench_shape_setup: the memory system did not start\n");
        return 1;
    }
    PlacementCase();
    ConversionCase();
    return 0;
}
