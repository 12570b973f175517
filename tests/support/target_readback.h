#pragma once
// Reading a render target's colour texels back through its CPU lock.

#include <cstdint>
#include <vector>

struct bdRenderTarget;

namespace test_support {

// Colour surface 0's texels row by row with alpha read as opaque (the clear writes whatever
// alpha the test gave, and most checks compare colour only); empty when the surface does not
// lock. `bits`, when given, receives the surface's bits per texel.
std::vector<uint32_t> ReadRenderTarget(bdRenderTarget* target, int* bits = nullptr);

} // namespace test_support
