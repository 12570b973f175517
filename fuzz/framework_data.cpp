// Fuzz program of the designer data of the framework's controller, cursor, region and menu
// classes (the framework data tests take every class): entity-class records as
// the designer tools table them, with keys, types or counts changed, fields dropped or added,
// or another class's hash, damaged further, bound to their class and read, activated and let
// go of with random designer values that end at a page nobody may touch; every fourth also
// loaded and released through a package. A record binds or is refused with its message,
// nothing is written outside the instance, and every block and handle comes back.
//
//   tools/wine-run build/bin/fuzz_framework_data.exe [seed [cases [processes]]]

#include <random>
#include <string>
#include <vector>

#include "harness/fuzz_harness.h"
#include "support/framework_data_fuzz.h"
#include "support/memory_system.h"

namespace {

using fuzz::Bytes;
using test_support::FrameworkDataFuzz;

const fuzz::Program& ThisProgram();

FrameworkDataFuzz* g_data = nullptr;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_data = new FrameworkDataFuzz({"Controller", "Cursor", "Region", "Menu"});
    return g_data->ClassCount() > 0;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes input;
    std::string outcome;
    // The case fills `input` before it binds the record, so a crash keeps it.
    fuzz::SetCaseInput(&input, "refd");
    const std::string fault = g_data->Case(random, &outcome, &input);
    // By outcome only, not by class: the summary stays short.
    ++tally->outcomes[outcome.substr(0, outcome.find(' '))];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault + " (" + outcome + ")", input, "refd");
    return false;
}

bool TearDown()
{
    delete g_data;
    g_data = nullptr;
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"framework_data", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
