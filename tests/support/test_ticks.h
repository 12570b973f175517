#pragma once
// A clock the test sets by hand: give TestTicks to bSetTickSource with the frequency the test
// counts in, then write g_testTicks to move the kernel's time.

#include <cstdint>

namespace test_support {

inline uint64_t g_testTicks = 0;

inline uint64_t TestTicks()
{
    return g_testTicks;
}

} // namespace test_support
