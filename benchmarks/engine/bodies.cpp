// One frame of the body operations for four players and 200 level bodies, as a share of the
// 2 ms frame budget (target: at most 5 %): each body is placed with its placed shape rebuilt,
// pushed by a force at a point, given an impulse and a velocity that is snapped in the world,
// tested for sleep and woken again where the step would, and its move committed. Then 20 bodies
// in a fluid (target: at most 2 %): the fluid's pre-step and, for each body, its placement with
// its placed shape, the fluid's contact (collision with the surface through the pair table, the
// submerged volume, lift, level and drag).

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/physics/buoyancy.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"

#include "best_time.h"
#include "support/memory_system.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kPlayers = 4;
constexpr int kLevelBodies = 200;
constexpr double kFrameBudget = 0.002;
constexpr double kTarget = 0.05;
constexpr int kFluidBodies = 20;
constexpr double kFluidTarget = 0.02;

struct Bench {
    SimWorld world{};
    SimActor sentinels[3];
    std::vector<SimActor*> bodies;
    std::vector<CollShape*> shapes;
    CollTree* tree = nullptr;
};

// Odd indices get an oriented box of the given half extents, even ones a sphere of radius 0.5.
CollShape* AlternateShape(int i, const Vector3& halfExtents, float boxMass, float sphereMass)
{
    if (i % 2) {
        CollOrientedBox box{};
        box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        box.halfExtents = halfExtents;
        return collShapeSetup(nullptr, kCollKindOrientedBox, &box, boxMass, nullptr, kCollShapeCopiedData, nullptr);
    }
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = 0.5f;
    return collShapeSetup(nullptr, kCollKindSphere, &sphere, sphereMass, nullptr, kCollShapeCopiedData, nullptr);
}

void Frame(Bench& b, int frame)
{
    const float t = float(frame % 64) * 0.01f;
    for (size_t i = 0; i < b.bodies.size(); ++i) {
        SimActor* body = b.bodies[i];
        const float s = float(i) * 0.1f;
        const Vector3 place = {s, 1.0f + t, -s, 1.0f};
        simActorSetPosition(body, place, kSimRefCentreOfMass, 0);
        simActorPlaceShape(body);
        const Vector3 force = {0.0f, 9.8f, 1.0f, 1.0f};
        const Vector3 at = {0.1f, 0.2f, 0.0f, 1.0f};
        simActorAddForceAtPoint(body, force, &at);
        simActorApplyImpulse(body, 0.5f, force, &at);
        const Vector3 v = {0.001f, 2.0f + t, -0.0005f, 1.0f};
        simActorSetVelocity(body, v, kSimFrameWorld);
        // Level bodies settle every other frame and are woken by the players.
        if (i >= kPlayers && (frame & 1)) {
            simActorSleep(body, 1, 0, 0);
            simActorWake(body, 0);
        }
        body->targetPosition = {s, 1.1f + t, -s, 1.0f};
        simActorCommitMove(body);
    }
}

struct FluidBench {
    SimWorld world{};
    SimSystemRecord* fluid = nullptr;
    std::vector<SimActor*> bodies;
    std::vector<CollShape*> shapes;
};

// Half spheres and half boxes bobbing through the surface at y = 1.
void FluidFrame(FluidBench& b, int frame)
{
    simBuoyancyPreStep(b.fluid);
    const float t = float(frame % 32) * 0.05f;
    SimActor* fluidBody = b.fluid->bodies[0];
    for (size_t i = 0; i < b.bodies.size(); ++i) {
        SimActor* body = b.bodies[i];
        const Vector3 place = {float(i) * 2.0f, 0.2f + t, 0.0f, 1.0f};
        simActorSetPosition(body, place, kSimRefCentreOfMass, 0);
        simActorPlaceShape(body);
        body->velocity = {0.5f, -1.0f + t, 0.0f, 1.0f};
        body->angularVelocity = {0.0f, 1.0f, 0.5f, 1.0f};
        simBuoyancyContact(&b.world, fluidBody, body, nullptr, 0, 0);
    }
}

int RunFluid()
{
    FluidBench b;
    b.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    b.world.stepLength = 1.0f / 60.0f;
    b.world.stokesReferenceSpeed = 1.0f;
    CollOrientedBox pool{};
    pool.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    pool.halfExtents = {50.0f, 5.0f, 50.0f, 0.0f};
    b.fluid = simCreateBuoyancySystem(nullptr, kCollKindOrientedBox, &pool, 1.0f, 100.0f, 1.0f, 0.5f, 0.1f, 0,
                                      nullptr);
    if (!b.fluid) {
        std::printf("bench_bodies: no fluid\n");
        return 1;
    }
    for (int i = 0; i < kFluidBodies; ++i) {
        CollShape* shape = AlternateShape(i, {0.5f, 0.5f, 0.5f, 0.0f}, 0.5f, 0.3f);
        const Vector3 at = {float(i) * 2.0f, 0.5f, 0.0f, 1.0f};
        SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, kSimActorDynamic, 0, nullptr, nullptr);
        if (!body) {
            std::printf("bench_bodies: no fluid body %d\n", i);
            return 1;
        }
        b.bodies.push_back(body);
        b.shapes.push_back(shape);
    }
    int frame = 0;
    const double seconds = BestSecondsPerRun(7, 200, [&] { FluidFrame(b, frame++); });
    const double share = seconds / kFrameBudget;
    int touching = 0;
    for (SimActor* body : b.bodies)
        touching += (body->state & kSimStateKeptAwake) ? 1 : 0;
    std::printf("%d bodies in a fluid (%d touching): %.1f us, %.2f %% of 2 ms (target at most %.0f %%): %s\n",
                kFluidBodies, touching, seconds * 1e6, share * 100.0, kFluidTarget * 100.0,
                share <= kFluidTarget ? "met" : "MISSED");
    for (SimActor* body : b.bodies)
        simDestroyActor(body);
    for (CollShape* shape : b.shapes)
        collShapeRelease(shape);
    simReleaseBuoyancySystem(b.fluid);
    return 0;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    collCreateNodePools(8, 128, 0, 1, nullptr);
    Bench b;
    for (int i = 0; i < 3; ++i) {
        b.sentinels[i] = SimActor{};
        b.sentinels[i].nextActive = b.sentinels[i].prevActive = &b.sentinels[i];
    }
    b.world.awakeRings[0] = &b.sentinels[0];
    b.world.awakeRings[1] = &b.sentinels[1];
    b.world.allBodies = &b.sentinels[2];
    b.tree = collTreeCreate(nullptr, 0, nullptr);
    if (!b.tree) {
        std::printf("bench_bodies: no collision tree\n");
        return 1;
    }
    b.world.collisionTree = b.tree;
    b.world.restThreshold = 0.002f;
    b.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    for (int i = 0; i < kPlayers + kLevelBodies; ++i) {
        CollShape* shape = AlternateShape(i, {0.5f, 0.25f, 0.75f, 0.0f}, 2.0f, 1.0f);
        const Vector3 at = {float(i), 1.0f, 0.0f, 1.0f};
        SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, kSimActorDynamic, 0, nullptr, nullptr);
        if (!body) {
            std::printf("bench_bodies: no body %d\n", i);
            return 1;
        }
        body->world = &b.world;
        body->nextActive = &b.sentinels[0];
        body->prevActive = b.sentinels[0].prevActive;
        b.sentinels[0].prevActive->nextActive = body;
        b.sentinels[0].prevActive = body;
        b.bodies.push_back(body);
        b.shapes.push_back(shape);
    }
    int frame = 0;
    const double seconds = BestSecondsPerRun(7, 200, [&] { Frame(b, frame++); });
    const double share = seconds / kFrameBudget;
    std::printf("bodies frame (%d players, %d level bodies): %.1f us, %.2f %% of 2 ms (target at most %.0f %%): %s\n",
                kPlayers, kLevelBodies, seconds * 1e6, share * 100.0, kTarget * 100.0,
                share <= kTarget ? "met" : "MISSED");
    for (SimActor* body : b.bodies) {
        simActorUnlinkActive(body);
        body->world = nullptr;
        simDestroyActor(body);
    }
    for (CollShape* shape : b.shapes)
        collShapeRelease(shape);
    collTreeDestroy(b.tree);
    const int fluid = RunFluid();
    collDestroyNodePools();
    return fluid;
}
