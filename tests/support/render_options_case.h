#pragma once
// One case of damaged world rendering options: an options instance whose attribute block the
// case's random bytes overwrite (the renderer kept on, the Asset handles left empty) in a
// render world that sees a viewport of a random size, up to and past the device's limit. The
// world derives its flags, builds its pipeline in a heap of its own and lets it go; the case
// fails when anything of the pipeline is left in that heap or the heap fails its check. Every
// other case switches the viewport manager on and gives the world shared viewport settings of
// random size rows (percentages of any byte), mode and command count: the manager's records
// handed out for targets of random sizes must keep inside them, its view rectangle inside the
// unit square, and the manager must let go of the settings with the pipeline.
// Needs the memory system and the engine type module.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct RenderOptionsCaseResult {
    uint16_t flags = 0;
    uint32_t steps = 0;
    // Viewport records the pipeline's manager handed out.
    uint32_t viewportsHandedOut = 0;
    // Empty when the case held; else what went wrong.
    std::string fault;
};

RenderOptionsCaseResult RunRenderOptionsCase(std::mt19937& random);

} // namespace test_support
