#pragma once
// Opaque colours as the display stores and reads back its pixels (32-bit ARGB).

#include <cstdint>

namespace test_support {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

} // namespace test_support
