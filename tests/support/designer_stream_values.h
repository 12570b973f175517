#pragma once
// Words the designer-data tests write into a stream by hand: the mode of an entity instance
// record, and a sentinel written after a record so a test can tell the reader stopped exactly
// at the record's end.

#include <cstdint>

namespace test_support {

constexpr int32_t kModeNew = 1;     // the record makes a new instance of its class
constexpr int32_t kModeShared = 2;  // the record takes the instance already made under its name
constexpr int32_t kSentinel = 0x5e7;

} // namespace test_support
