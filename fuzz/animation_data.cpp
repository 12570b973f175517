// Fuzz program of animation data as it plays: morph records from the morph writer, damaged and
// ending at a page nobody may touch, blended into vertex buffers of random layout; and actors
// whose data carries event keys of odd frames, kinds and texts, driven by random animations,
// follow-ons, cross-fades into random presets, steps and event scans. (Morph tracks and event
// keys as stored actor data, damaged and fixed up, are fuzz_actors' cases.) Nothing is read
// past a record or written past a buffer or queue, the state tree stays consistent, and every
// block a case takes comes back.
//
//   tools/wine-run build/bin/fuzz_animation_data.exe [seed [cases [processes]]]

#include <random>
#include <string>

#include "harness/fuzz_harness.h"
#include "support/animation_data_fuzz.h"
#include "support/memory_system.h"

namespace {

using fuzz::Bytes;

const fuzz::Program& ThisProgram();

test_support::AnimationDataFuzz* g_animation = nullptr;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_animation = new test_support::AnimationDataFuzz;
    return g_animation->Ready();
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes input;
    std::string outcome;
    // The case fills `input` before it plays the data, so a crash keeps it.
    fuzz::SetCaseInput(&input, "anim");
    const std::string fault = g_animation->Case(random, &outcome, &input);
    ++tally->outcomes[outcome];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault + " (" + outcome + ")", input, "anim");
    return false;
}

bool TearDown()
{
    delete g_animation;
    g_animation = nullptr;
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"animation_data", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
