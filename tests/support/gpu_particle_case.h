#pragma once
// Damaged designer data of the GPU particle system: an instance of one of its three classes whose
// counts, sizes, lives, spawn box, ground fades and custom values take zero, negative, huge, tiny,
// infinite and NaN values, with its shaders missing, fixed up, stepped, drawn and unloaded on the
// open display. A case fails when a set that is made does not fit its targets, when a pass runs
// without a shader, or when the unload keeps the set. Needs the memory system, the engine's type
// module and an open display.

#include <random>
#include <string>

namespace test_support {

struct GpuParticleCaseResult {
    const char* kind = "";  // the class's name
    bool made = false;      // a particle set was made
    // Empty when the case held; else what went wrong.
    std::string fault;
};

GpuParticleCaseResult RunGpuParticleCase(std::mt19937& random);
// The same inside a display of its own (for the fuzz programs, which run without one).
GpuParticleCaseResult RunGpuParticleCaseOnOwnDisplay(std::mt19937& random);

} // namespace test_support
