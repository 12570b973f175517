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

constexpr uint32_t kName = 0xF022;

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
    const std::vector<unsigned char> valid = test_support::WriteSimData(test_support::DescriptionToDamage());
    DefaultModeGuard mode;
    test_support::ScopedHeap heap(16 << 20);
    int built = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> block = valid;
        test_support::DamageDescription(&block, rng);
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
