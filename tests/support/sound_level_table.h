#pragma once
// The sound layer's level table worked out from its formula, for tests to compare with: 0
// silence, 254 and 255 full, else 2000 log10(level / 255) hundredths of a decibel.

#include <cmath>

namespace test_support {

inline int Millibels(int level)
{
    if (level <= 0)
        return -10000;
    if (level >= 254)
        return 0;
    return int(std::trunc(2000.0 * std::log10(double(level) / 255.0)));
}

} // namespace test_support
