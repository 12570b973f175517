#pragma once
// One case of damaged light data as a world file might carry it: a dynamic light's designer
// stream of a random kind with bytes overwritten and cut short, read by the light, its bounds
// made and its device light filled; or a light matrix's record (grid hash and box) damaged, read,
// given the grid the display fixes up from a damaged grid record of any kind and of random
// dimensions (0 among them), and sampled at random points, some far outside its box or not
// finite. The case fails on a light of a kind outside 0-3, bounds
// or a radius that are not finite, or a matrix sample that claims to be inside a refused box or
// a grid without cells. Or a light asking for a shadow projector with casters and receivers
// around it, notified and drawn without a render buffer: it fails on a projector with values it
// cannot use, one that drew, or a receiver that took a node its hash does not name. Or a
// render-state block of a random class with its bytes damaged, applied and restored: it fails
// on a projection offset that is not finite or restored states out of range. Needs the memory
// system and the engine type module.

#include <random>
#include <string>

namespace test_support {

struct LightDataCaseResult {
    const char* kind = "";  // "light stream", "light matrix", "shadow markers" or "render-state block"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

LightDataCaseResult RunLightDataCase(std::mt19937& random);

} // namespace test_support
