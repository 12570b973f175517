#pragma once
// An ASCII literal as the 16-bit text the font and text calls take.

#include <cstdint>
#include <string>

namespace test_support {

inline std::u16string Utf16Text(const char* ascii)
{
    std::u16string s;
    for (const char* p = ascii; *p != 0; ++p)
        s.push_back(char16_t(uint8_t(*p)));
    return s;
}

} // namespace test_support
