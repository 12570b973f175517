// Fuzz program of the audio-stream and lip-sync data of the sound layer, case kinds in turn:
// ASTR records with damaged counts, channel groups, tables and sizes, fixed up alone (ending at
// a page nobody may touch) or from a package that holds their stream data; ADPCM frames with
// damaged filter, shift and flag bytes decoded into a buffer that ends at such a page; single
// LIPS records of any size; packed lip-sync arrays with damaged names and torn ends loaded and
// released with their package. Each is refused with one message or taken whole and in range,
// and its memory and registrations go when it does.
//
//   tools/wine-run build/bin/fuzz_stream_records.exe [seed [cases [processes]]]

#include <random>
#include <string>

#include "harness/fuzz_harness.h"
#include "support/memory_system.h"
#include "support/stream_record_fuzz.h"

namespace {

using fuzz::Bytes;
using test_support::StreamRecordFuzz;

const fuzz::Program& ThisProgram();

StreamRecordFuzz* g_records = nullptr;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_records = new StreamRecordFuzz;
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const int kind = int(index % StreamRecordFuzz::kKinds);
    Bytes input;
    std::string outcome;
    // The case fills `input` before it hands the bytes over, so a crash keeps them.
    fuzz::SetCaseInput(&input, StreamRecordFuzz::Extension(kind));
    const std::string fault = g_records->Case(kind, random, &outcome, &input);
    ++tally->outcomes[outcome];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault, input, StreamRecordFuzz::Extension(kind));
    return false;
}

bool TearDown()
{
    delete g_records;
    g_records = nullptr;
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"stream_records", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
