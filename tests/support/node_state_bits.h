#pragma once
// Node state bits the world tests set by hand, written out here rather than taken from the
// engine's headers, so that a wrong bit there fails a test.

#include <cstdint>

namespace test_support {

constexpr uint32_t kTestsVisibility = 0x40;  // the node takes part in the visibility tests

} // namespace test_support
