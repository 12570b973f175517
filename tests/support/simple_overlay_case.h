#pragma once
// One case of a damaged designer stream of a texture box, a pie chart, a splash screen or a
// full screen fade, as a world file might carry it: the writer's stream with bytes overwritten
// and cut short, read by the behaviour from exactly those bytes. The box then builds its nine
// cells, the pie builds its triangles for random angles (NaN, infinite, huge and negative among
// them) into a guarded buffer, the splash activates and draws without an image, and the fade
// runs frames of random steps from a random duration and level. The case fails on a read past
// the stream, a pie of more than four triangles or a write past its sixteen vertices, or a fade
// whose level leaves 0..its target (or its target 0..1). Needs the memory system.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct SimpleOverlayCaseResult {
    const char* kind = "";  // "box", "pie", "splash" or "fade"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

SimpleOverlayCaseResult RunSimpleOverlayCase(std::mt19937& random);

} // namespace test_support
