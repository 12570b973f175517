// Fuzz program of the framework's Global and Transition worlds: the worlds as the framework
// world writer makes them, the Transition world with transitions of random settings, in either
// encoding, with the world file or the reference package of Global, Transition or both damaged,
// loaded through the real world mode on the real mode stack (Global pushed, then Transition
// below it once Global is activated), then transitions asked for, stopped and exited. A load
// that does not finish says why, every transition that started ends once exits keep coming,
// nothing crashes, and each case's environment ends with no package memory left. A second
// kind of case brings the whole Global, Menu and Transition worlds up and posts the framework's
// messages to their running systems in random order with random values; a third loads Global
// worlds of controller behaviours, controller properties and cursor-region nodes in random
// trees (the world file damaged now and then), gathers region sets from them and posts pad
// messages.
//
//   tools/wine-run build/bin/fuzz_framework_worlds.exe [seed [cases [processes]]]

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework/modes/framework_world_fuzz.h"
#include "harness/fuzz_harness.h"
#include "support/memory_system.h"

namespace {

using fuzz::Bytes;

const fuzz::Program& ThisProgram();

// One case's environment: the fixture's set-up and end around the case. The fixture's own
// checks report through GoogleTest, outside any test here: their failures are counted.
class WorldCase : public resource_tests::FrameworkWorldFuzz {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
};

int FixtureFailures()
{
    const ::testing::TestResult& result = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i)
        failed += result.GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

bool SetUp()
{
    test_support::EnsureMemorySystem();
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes input;
    std::string outcome = "set-up failed";
    fuzz::SetCaseInput(&input, "worlds");
    const int failuresBefore = FixtureFailures();
    std::string fault;
    {
        WorldCase world;
        world.Begin();
        // Cases of damaged worlds, of message sequences and of region worlds in turn.
        if (FixtureFailures() == failuresBefore) {
            switch (index % 3) {
            case 0:
                fault = world.Case(random, &outcome, &input);
                break;
            case 1:
                fault = world.MessageCase(random, &outcome, &input);
                break;
            default:
                fault = world.RegionWorldCase(random, &outcome, &input);
                break;
            }
        }
        world.End();
    }
    ++tally->outcomes[outcome];
    if (fault.empty() && FixtureFailures() != failuresBefore)
        fault = "the case's environment failed its own checks (above)";
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault + " (" + outcome + ")", input, "worlds");
    return false;
}

bool TearDown()
{
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"framework_worlds", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
