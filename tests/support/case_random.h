#pragma once
// The random sequence of case `index` of a seed: the fuzz programs draw each case from it, and
// a test replays a case the programs found by its seed and index.

#include <cstdint>
#include <random>

namespace test_support {

std::mt19937 CaseRandom(uint32_t seed, uint64_t index);

} // namespace test_support
