#pragma once
// One case of damaged string overlay input, as packages and world files might carry it: a
// designer stream with values changed and cut short, read from exactly those bytes; or a string
// table whose escape table (kinds, indices, offsets, counts) and text (every escape code, lone
// surrogates, breaks, insertions longer than they claim) are changed at random. Either way the
// overlay then lays its text out and builds its quads in a font of the package writer's. The
// case fails on a read past the stream, a text longer than its capacity, more glyph records
// than the overlay holds or more quads than "maxglyphs". Needs the memory system.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct StringOverlayCaseResult {
    const char* kind = "";  // "string stream" or "string table"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

StringOverlayCaseResult RunStringOverlayStreamCase(std::mt19937& random);
StringOverlayCaseResult RunStringOverlayTableCase(std::mt19937& random);
// One of the two, drawn from `random`.
StringOverlayCaseResult RunStringOverlayCase(std::mt19937& random);

} // namespace test_support
