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

// A four-channel 16-bit float surface's texels as floats, four a texel, row by row (read with
// the lock's pitch); empty when the surface does not lock or is not 64 bits a texel.
std::vector<float> ReadRenderTargetHalves(bdRenderTarget* target, int surface);

} // namespace test_support
