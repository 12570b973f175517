// Fuzz program of the texts the framework takes from outside, case kinds in turn: pages of
// leaderboard results (names of any bytes, with or without a terminator in their field,
// extreme ranks and scores, first rows anywhere, overlays missing, a text hook that takes some
// fields over) filled into display rows from rows that end at a page nobody may touch; and
// save file names from titles of any bytes and user indexes of any value, alone into a name
// that ends at such a page and in sequences through the framework's save information; and the
// build texts: product titles of any bytes and length (the window title too), compiler dates
// and times of any shape and version numbers of any value, read into outputs of any size.
//
//   tools/wine-run build/bin/fuzz_framework_texts.exe [seed [cases [processes]]]

#include <random>
#include <string>

#include "harness/fuzz_harness.h"
#include "support/framework_text_fuzz.h"
#include "support/memory_system.h"

namespace {

using fuzz::Bytes;
using test_support::FrameworkTextFuzz;

const fuzz::Program& ThisProgram();

FrameworkTextFuzz* g_texts = nullptr;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_texts = new FrameworkTextFuzz;
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const int kind = int(index % FrameworkTextFuzz::kKinds);
    Bytes input;
    std::string outcome;
    // The case fills `input` before it hands the bytes over, so a crash keeps them.
    fuzz::SetCaseInput(&input, FrameworkTextFuzz::Extension(kind));
    const std::string fault = g_texts->Case(kind, random, &outcome, &input);
    ++tally->outcomes[outcome];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault, input, FrameworkTextFuzz::Extension(kind));
    return false;
}

bool TearDown()
{
    delete g_texts;
    g_texts = nullptr;
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"framework_texts", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
