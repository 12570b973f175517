// Seeded mutations of a description the builder accepts, sent through the fix-up and the
// builder: each is refused by the fix-up, refused by the builder with a message naming the
// resource, or built; nothing crashes, and every block comes back once the systems are gone.

#include "engine/physics/dynamics/sim_build.h"

#include "engine/collision/shape.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_world.h"

#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/sim_data_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::FloatWord;
using test_support::SimDataContent;

constexpr uint32_t kName = 0xF022;

// Four parts in a row with two chained shapes on the first, three joints, a gearbox, steering
// and brakes, and a node-physics record.
SimDataContent Valid()
{
    SimDataContent c;
    c.type = kSimDescriptionRagdoll;
    c.flags = kSimDescriptionOneNodeParts;
    for (int i = 0; i < 5; ++i) {
        test_support::SimDataShape s{uint32_t(i == 4 ? kCollKindCapsule : kCollKindSphere)};
        s.mass = 1.0f + float(i);
        s.data = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f};
        c.shapes.push_back(s);
    }
    c.shapes[0].flags = kSimShapeRecordChained;
    c.shapes[0].next = 4;
    c.shapes[4].flags = kSimShapeRecordSphereSet;
    for (int i = 0; i < 4; ++i) {
        test_support::SimDataNode n;
        n.firstShape = i;
        n.position[0] = 2.0f * float(i);
        n.keyA = 10 + uint32_t(i);
        n.keyB = 20 + uint32_t(i);
        n.partKey = 30 + uint32_t(i);
        n.parent = i - 1;
        n.collisionBytes[i] = 1;
        c.nodeRecords.push_back(n);
    }
    for (int i = 0; i < 3; ++i) {
        test_support::SimDataJoint j;
        j.bodyA = i;
        j.bodyB = i + 1;
        j.key = 40 + uint32_t(i);
        j.breakForce = i == 1 ? 100.0f : 0.0f;
        c.jointRecords.push_back(j);
    }
    test_support::SimDataController gearbox;
    gearbox.type = 4;
    gearbox.part = 0;
    gearbox.words = {{64, 3}, {84, FloatWord(550.0f)}, {92, 2}, {96, 1}, {100, 2}};
    test_support::SimDataController steering;
    steering.type = 5;
    steering.part = 1;
    steering.words = {{4, 2}, {32, 0}, {36, 1}};
    test_support::SimDataController brakes;
    brakes.type = 6;
    brakes.part = 2;
    brakes.words = {{92, 2}, {64, 2}, {68, 3}, {80, 1}};
    c.controllerRecords = {gearbox, steering, brakes};
    c.nodePhysicsRecords.resize(1);
    return c;
}

uint32_t AnyWord(std::mt19937& rng)
{
    static const uint32_t kWords[] = {0u,
                                      1u,
                                      2u,
                                      3u,
                                      4u,
                                      5u,
                                      7u,
                                      9u,
                                      10u,
                                      11u,
                                      20u,
                                      33u,
                                      0xFFFFFFFFu,
                                      0xFFFFFFFEu,
                                      0x80000000u,
                                      0x7FFFFFFFu,
                                      FloatWord(-1.0f),
                                      FloatWord(0.0f),
                                      FloatWord(1e30f),
                                      FloatWord(std::numeric_limits<float>::quiet_NaN()),
                                      FloatWord(std::numeric_limits<float>::infinity())};
    const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(kWords))(rng);
    return pick == std::size(kWords) ? uint32_t(rng()) : kWords[pick];
}

struct FuzzCase {
    uint32_t seed;
};

void PrintTo(const FuzzCase& c, std::ostream* os)
{
    *os << "seed " << c.seed;
}

// The default initial mode of new systems, put back however the test ends.
struct DefaultModeGuard {
    int32_t previous = simSetDefaultSystemMode(kSimSystemModeRagdoll);
    ~DefaultModeGuard() { simSetDefaultSystemMode(previous); }
};

class SimBuildFuzz : public test_support::BodyTest, public ::testing::WithParamInterface<FuzzCase> {};

TEST_P(SimBuildFuzz, MutatedDescriptionsBuildOrAreRefusedAndHoldNothing)
{
    std::mt19937 rng(GetParam().seed);
    const std::vector<unsigned char> valid = test_support::WriteSimData(Valid());
    DefaultModeGuard mode;
    test_support::ScopedHeap heap(16 << 20);
    int built = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> block = valid;
        const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int k = 0; k < changes; ++k) {
            // Words of the header from the type on, or of any record.
            const uint32_t word = std::uniform_int_distribution<uint32_t>(12, uint32_t(block.size() / 4) - 1)(rng);
            test_support::PutWord(block, word * 4, AnyWord(rng));
        }
        SimDataTables tables{};
        // Messages land in a fixed buffer: a captured string would be a block of the heap counted.
        test_support::AllocatorMessageCapture messages;
        if (!simDataFixup(block.data(), uint32_t(block.size()), "fuzz", &tables))
            continue;
        tables.nameHash = kName;
        uint32_t before = 0;
        uint32_t after = 0;
        SimSystemRecord* system = nullptr;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            before = heap->blocksUsed;
            system = simCreateSystem(nullptr, &tables, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 1.0f);
            if (system)
                simDestroySystem(system);
            after = heap->blocksUsed;
        }
        if (system) {
            ++built;
        } else {
            ++refused;
            EXPECT_GE(messages.CountStartingWith("simCreateSystem: \"0000f022\"") +
                          messages.CountStartingWith("simBuildSystem: \"0000f022\""),
                      1)
                << "round " << round;
        }
        ASSERT_EQ(after, before) << "round " << round;
    }
    // Both outcomes occur, so the mutations reach the builder's tests and its building alike.
    EXPECT_GT(built, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimBuildFuzz, ::testing::Values(FuzzCase{1}, FuzzCase{2}, FuzzCase{3}),
                         [](const ::testing::TestParamInfo<FuzzCase>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

} // namespace
