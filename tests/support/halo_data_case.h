#pragma once
// Damaged designer data of the halos, smoke halos and camera planes: their fields with their
// types (for DamageEffectData), and one case as a world's node would carry it: a damaged
// instance loaded, its option bits any, seen for frames from cameras placed anywhere (on the
// node, along its axis, behind it), its writers run into guarded slots. A case fails when a
// writer leaves its slots, a fade leaves its range, the scroll leaves (-1, 1) or a camera plane
// leaves a pass begun. Needs the memory system and the engine's type module; with a display
// open the halo's draw runs whole.

#include "support/effect_data_case.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

class CQResource;

namespace test_support {

extern const EffectFuzzField kHaloFuzzFields[];
extern const size_t kHaloFuzzFieldCount;
extern const EffectFuzzField kSmokeHaloFuzzFields[];
extern const size_t kSmokeHaloFuzzFieldCount;
extern const EffectFuzzField kCameraPlaneFuzzFields[];
extern const size_t kCameraPlaneFuzzFieldCount;

struct HaloDataCaseResult {
    const char* kind = "";  // "halo", "smoke halo" or "camera plane"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

// kind 0 a halo, 1 a smoke halo, 2 a camera plane; -1 any. A camera plane names `target` (a
// bound render-target handle) half the time when one is given, and none otherwise.
HaloDataCaseResult RunHaloDataCase(std::mt19937& random, int kind = -1, CQResource* target = nullptr);

} // namespace test_support
