// Damaged world rendering options, as a world file's header gives them to its render world:
// the options block overwritten by random bytes and the viewport of a random size, up to and
// past the device's limit. Each case derives the pipeline flags, builds the pipeline in a heap
// of its own and releases it; a case fails when the build crashes, leaves a block behind or
// damages the heap. Later world-file formats add their cases here.
//
//   tools/wine-run build/bin/fuzz_worlds.exe [seed [cases [processes]]]

#include <string>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/render_options_case.h"

namespace {

const fuzz::Program& ThisProgram();

bool SetUp()
{
    test_support::EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const test_support::RenderOptionsCaseResult result = test_support::RunRenderOptionsCase(random);
    ++tally->outcomes[result.steps != 0 ? "built" : "built nothing"];
    if (result.fault.empty())
        return true;
    const fuzz::Bytes none;
    fuzz::Fail(ThisProgram(), seed, index, result.fault, none, "options");
    return false;
}

bool TearDown()
{
    ClearTypeModules();
    return bkCheckHeap(bkGetDefaultHeap()) != 0;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"worlds", 2000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
