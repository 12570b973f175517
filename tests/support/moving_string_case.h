#pragma once
// One case of damaged circular or scrolling string settings, as world files might carry them:
// speeds, arcs and fade widths drawn from ordinary values, 0, negatives, huge values, infinities
// and NaN, over a rectangle and text of random size (0 included) at a random running time. The
// quads are bent or scrolled; the case fails when a corner that was finite becomes NaN or
// infinite, or a glyph's alpha grows.

#include <random>
#include <string>

namespace test_support {

struct MovingStringCaseResult {
    const char* kind = "";  // "circular string" or "scrolling string"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

MovingStringCaseResult RunMovingStringCase(std::mt19937& random);

} // namespace test_support
