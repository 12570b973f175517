// Fuzz program of the records that feed the sound layer: sound-emitter designer records and
// ADPCM stream records whose float fields take hostile values (0, negative, huge, NaN, +/-inf,
// denormal) and stream records of any rate. Emitter records are read by the emitter and their
// values, and the raw floats, played on the real sound device; stream records are fixed up.
// A non-finite emitter float is refused with one message and its default kept, and a voice's
// frequency, level and pan stay in their ranges; a stream is refused with one message naming
// it or taken with a rate the device accepts; the memory returns.
//
//   tools/wine-run build/bin/fuzz_sound_records.exe [seed [cases [processes]]]

#include <random>
#include <string>

#include "harness/fuzz_harness.h"
#include "support/memory_system.h"
#include "support/sound_record_fuzz.h"
#include "support/sound_session.h"

namespace {

using fuzz::Bytes;

const fuzz::Program& ThisProgram();

test_support::SoundSession* g_session = nullptr;
test_support::SoundRecordFuzz* g_records = nullptr;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_session = new test_support::SoundSession;
    g_records = new test_support::SoundRecordFuzz;
    return g_records->Ready();
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const bool emitter = index % 2 == 0;
    Bytes input;
    std::string outcome;
    const std::string fault =
        emitter ? g_records->EmitterCase(random, &outcome, &input) : g_records->StreamCase(random, &outcome, &input);
    const char* extension = emitter ? "emitter" : "astr";
    fuzz::SetCaseInput(&input, extension);
    ++tally->outcomes[outcome];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault, input, extension);
    return false;
}

bool TearDown()
{
    delete g_records;
    g_records = nullptr;
    delete g_session;
    g_session = nullptr;
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"sound_records", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
