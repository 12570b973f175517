#pragma once
// The engine's shared random generator, written out, so a test can predict the draws the
// code under test makes from a seed it set.

#include <cstdint>

namespace test_support {

// State x 214013 + 2531011, bits 16 to 30.
inline int NextRandom(uint32_t* state)
{
    *state = *state * 214013u + 2531011u;
    return int((*state >> 16) & 0x7fff);
}

} // namespace test_support
