#include "support/case_random.h"

namespace test_support {

std::mt19937 CaseRandom(uint32_t seed, uint64_t index)
{
    std::seed_seq sequence{seed, uint32_t(index), uint32_t(index >> 32)};
    return std::mt19937(sequence);
}

} // namespace test_support
