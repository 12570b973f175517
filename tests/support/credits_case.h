#pragma once
// One case of hostile scrolling-credits data: a string table of random length whose labels and
// texts may be empty or long (and now and then a record cut short), first and last lines naming
// ids in and out of it, in it backwards or in another table, speeds of 0 or below and not
// finite, styles with spaces and scales past any range and templates missing, run for frames of
// hostile lengths through activations. The fault is empty when no line was built outside the
// roll or the table, every line has its overlay and flags of its four bits, and nothing rolled
// at a speed that is not above 0.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct CreditsCaseResult {
    std::string fault;
    uint32_t lines = 0;
};
CreditsCaseResult RunCreditsCase(std::mt19937& random);

} // namespace test_support
