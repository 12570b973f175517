// The frame's transform synchronisation of simulation objects: 1,000 body objects on nodes of a
// sector, their bodies in one simulation world, half of them asleep since before the last frame.
// Prints nanoseconds a record for
//   - the baseline of the same run: a plain loop copying position, rotation and velocity
//     between two arrays of 1,000 records;
//   - an awake object's synchronisation (each round is a new frame);
//   - an object asleep since before the last frame;
//   - a second call in the same frame.
// Targets: awake at most 5 x the plain copy per record; asleep at most 0.3 x an awake one; a
// second call at most 0.1 x an awake one. For scale it also prints one virtual call per object
// that reads a field: the floor under any call the sector's pass makes.
// Building a ragdoll from a simulation description is load-time work: the build time per part
// is printed for descriptions of 4, 16 and 32 parts (a sphere each, a joint between neighbours).
// "sync [frames]" runs only the awake objects' synchronisation, that many frames (20,000 unless
// given) inside one profile window, for a sampling profiler (tools/wine-profile --window).

#include "../engine/best_time.h"
#include "../engine/profile_window.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/sim_build.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/sim_data_writer.h"
#include "support/test_world.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 1000;
constexpr int kRounds = 15;
constexpr int kRuns = 40;
constexpr double kAwakeTarget = 5.0;
constexpr double kAsleepTarget = 0.3;
constexpr double kSecondCallTarget = 0.1;

struct Record {
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
};

// Keeps the compiler from dropping the copies.
volatile float g_sink = 0.0f;

CollShape* SphereShape(float radius, float mass)
{
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = radius;
    return collShapeSetup(nullptr, kCollKindSphere, &sphere, mass, nullptr, kCollShapeCopiedData, nullptr);
}

const char* Verdict(double ratio, double target)
{
    return ratio <= target ? "meets" : "misses";
}

// A row of `parts` spheres, each hanging from the one before, with a joint between neighbours.
std::vector<unsigned char> RowDescription(int parts)
{
    test_support::SimDataContent c;
    c.flags = kSimDescriptionOneNodeParts;
    for (int i = 0; i < parts; ++i) {
        test_support::SimDataShape shape{uint32_t(kCollKindSphere)};
        shape.mass = 1.0f;
        shape.data = {0.0f, 0.0f, 0.0f, 1.0f, 0.4f};
        c.shapes.push_back(shape);
        test_support::SimDataNode node;
        node.firstShape = i;
        node.position[1] = float(i);
        node.partKey = uint32_t(i);
        node.parent = i - 1;
        c.nodeRecords.push_back(node);
        if (i > 0) {
            test_support::SimDataJoint joint;
            joint.bodyA = i - 1;
            joint.bodyB = i;
            joint.anchorB[1] = -0.5f;
            c.jointRecords.push_back(joint);
        }
    }
    return test_support::WriteSimData(c);
}

// Prints the best build time per part of each description size; 1 when a build failed.
int PrintBuildTimes()
{
    constexpr int kBuilds = 20;
    constexpr int kBuildRounds = 10;
    std::printf("  building from a simulation description (load-time work):\n");
    for (int parts : {4, 16, 32}) {
        std::vector<unsigned char> block = RowDescription(parts);
        SimDataTables tables{};
        if (!simDataFixup(block.data(), uint32_t(block.size()), "bench", &tables))
            return 1;
        double best = 1e30;
        for (int round = 0; round < kBuildRounds; ++round) {
            SimSystemRecord* systems[kBuilds] = {};
            const auto start = std::chrono::steady_clock::now();
            for (SimSystemRecord*& system : systems)
                system = simCreateSystem(nullptr, &tables, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 1.0f);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (SimSystemRecord* system : systems) {
                if (!system)
                    return 1;
                simDestroySystem(system);
            }
            best = std::min(best, seconds);
        }
        std::printf("    %2d parts, %2d joints %8.2f us a part (%8.2f us a system)\n", parts, parts - 1,
                    best / kBuilds / parts * 1e6, best / kBuilds * 1e6);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool syncOnly = argc > 1 && std::string(argv[1]) == "sync";
    const int syncFrames = syncOnly && argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    test_support::EnsureMemorySystem();
    collCreateNodePools(64, 256, 0, 1, nullptr);
    int status = 0;
    {
        test_support::BehaviourFixture fixture(256);
        test_support::TestWorld world("Bench");
        CQSector* sector = world.MakeSector("World", 7);
        CQWorldNode* simulationNode = test_support::AddTopLevelNode(sector, kNodeEnabled);
        auto* simulation = new CQBehaviourSimulation(simulationNode);
        simulationNode->AddBehaviour(simulation);
        if (simCreateWorld(&simulation->world, 2 * kObjects, 0, nullptr, 0, 0, 0, 0, 0, 0) != &simulation->world) {
            std::printf("bench_simulation_objects: the world could not be made\n");
            return 1;
        }
        simulation->world.accumulator = 0.004f;

        std::vector<CQSimulationObject*> awake;
        std::vector<CQSimulationObject*> asleep;
        std::vector<CQWorldNode*> nodes;
        std::vector<SimActor*> bodies;
        std::vector<CollShape*> shapes;
        for (int i = 0; i < kObjects; ++i) {
            CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled);
            auto* t = new Transform(0);
            t->SetPositionXYZ(float(i % 40) * 3.0f, 10.0f, float(i / 40) * 3.0f);
            t->AddRef(0);
            node->TransformField() = t;
            node->BaseTransform() = t;
            auto* object = new CQSimulationObject(node);
            node->AddBehaviour(object);
            node->SimulationObject() = object;
            CollShape* shape = SphereShape(1.0f, 1.0f);
            SimActor* body = simCreateActor(nullptr, shape, &t->position, nullptr, kSimActorDynamic, 0, node, nullptr);
            if (shape == nullptr || body == nullptr) {
                std::printf("bench_simulation_objects: body %d could not be made\n", i);
                return 1;
            }
            body->velocity = {1.0f, -2.0f, 0.5f, 1.0f};
            object->body = body;
            object->bodySlot = &object->body;
            object->Refile(nullptr);
            (i % 2 == 0 ? awake : asleep).push_back(object);
            nodes.push_back(node);
            bodies.push_back(body);
            shapes.push_back(shape);
        }
        // Asleep since well before the last frame.
        for (CQSimulationObject* object : asleep) {
            object->body->state |= kSimStateAsleep;
            object->body->sleepFrame = 0;
        }
        for (int i = 0; i < 8; ++i)
            bkAdvanceFrameCounter();

        if (syncOnly) {
            const ProfileWindow window;
            for (int frame = 0; frame < syncFrames; ++frame) {
                bkAdvanceFrameCounter();
                for (CQSimulationObject* object : awake)
                    object->SyncTransforms();
            }
        }

        std::vector<Record> from(kObjects);
        std::vector<Record> to(kObjects);
        for (int i = 0; i < kObjects; ++i)
            from[i] = {{float(i), 1.0f, 2.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, float(i), 0.0f, 1.0f}};
        const double copy = BestSecondsPerRun(kRounds, kRuns, [&] {
                                for (int i = 0; i < kObjects; ++i) {
                                    to[i].position = from[i].position;
                                    to[i].rotation = from[i].rotation;
                                    to[i].velocity = from[i].velocity;
                                }
                                g_sink = g_sink + to[kObjects / 2].position.x;
                            }) /
                            kObjects;
        const auto half = double(awake.size());
        const double awakeEach = BestSecondsPerRun(kRounds, kRuns, [&] {
                                     bkAdvanceFrameCounter();
                                     for (CQSimulationObject* object : awake)
                                         object->SyncTransforms();
                                 }) /
                                 half;
        const double asleepEach = BestSecondsPerRun(kRounds, kRuns, [&] {
                                      bkAdvanceFrameCounter();
                                      for (CQSimulationObject* object : asleep)
                                          object->SyncTransforms();
                                  }) /
                                  half;
        bkAdvanceFrameCounter();
        for (CQSimulationObject* object : awake)
            object->SyncTransforms();
        const double secondEach = BestSecondsPerRun(kRounds, kRuns, [&] {
                                      for (CQSimulationObject* object : awake)
                                          object->SyncTransforms();
                                  }) /
                                  half;

        // The floor under any call from the sector's pass: one virtual call that reads a field.
        volatile int modes = 0;
        const double callEach = BestSecondsPerRun(kRounds, kRuns, [&] {
                                    int sum = 0;
                                    for (CQSimulationObject* object : awake)
                                        sum += object->MotionMode();
                                    modes = modes + sum;
                                }) /
                                half;

        const double awakeRatio = awakeEach / copy;
        const double asleepRatio = asleepEach / awakeEach;
        const double secondRatio = secondEach / awakeEach;
        std::printf("bench_simulation_objects: %d objects, %d asleep since before the last frame\n", kObjects,
                    int(asleep.size()));
        std::printf("  baseline copy          %8.2f ns a record\n", copy * 1e9);
        std::printf("  awake sync             %8.2f ns a record  %.2f x the copy (target <= %.1f: %s)\n",
                    awakeEach * 1e9, awakeRatio, kAwakeTarget, Verdict(awakeRatio, kAwakeTarget));
        std::printf("  asleep sync            %8.2f ns a record  %.3f x awake (target <= %.1f: %s)\n",
                    asleepEach * 1e9, asleepRatio, kAsleepTarget, Verdict(asleepRatio, kAsleepTarget));
        std::printf("  second call in a frame %8.2f ns a record  %.3f x awake (target <= %.1f: %s)\n",
                    secondEach * 1e9, secondRatio, kSecondCallTarget, Verdict(secondRatio, kSecondCallTarget));
        std::printf("  a virtual call alone   %8.2f ns a record  %.3f x awake (the floor of any per-object call)\n",
                    callEach * 1e9, callEach / awakeEach);

        for (CQSimulationObject* object : awake)
            object->body = nullptr, object->bodySlot = nullptr;
        for (CQSimulationObject* object : asleep)
            object->body = nullptr, object->bodySlot = nullptr;
        for (SimActor* body : bodies)
            simDestroyActor(body);
        for (CollShape* shape : shapes)
            collShapeRelease(shape);
        for (CQWorldNode* node : nodes)
            node->Release();
        simulationNode->Release();
        status |= PrintBuildTimes();
    }
    collDestroyNodePools();
    return status;
}
