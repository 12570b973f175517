#pragma once
// One 8-bit channel of a 32-bit pixel read back from a target, for the device tests that
// check a colour channel by channel.

#include <cstdint>

namespace test_support {

// shift: 16 for red, 8 for green, 0 for blue.
inline int Channel(uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

} // namespace test_support
