#pragma once
// One case of a damaged designer stream of a texture box, a pie chart, a splash screen, a full
// screen fade or a mesh overlay, as a world file might carry it: the writer's stream with bytes
// overwritten and cut short, read by the behaviour from exactly those bytes. The box then builds
// its nine cells, the pie builds its triangles for random angles (NaN, infinite, huge and negative
// among them) into a guarded buffer, the splash activates and draws without an image, the fade
// runs frames of random steps from a random duration and level, and the mesh overlay takes a
// random light list, activates and deactivates. The case fails on a read past the stream, a pie of
// more than four triangles or a write past its sixteen vertices, a fade whose level leaves 0..its
// target (or its target 0..1), or a mesh overlay keeping a field of view that is not a positive
// number, a light list not of its capacity or a model of no level or more than five. Needs the
// memory system.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct SimpleOverlayCaseResult {
    const char* kind = "";  // "box", "pie", "splash", "fade" or "mesh"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

SimpleOverlayCaseResult RunSimpleOverlayCase(std::mt19937& random);

} // namespace test_support
