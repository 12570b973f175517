#pragma once
// The vertex the display tests draw with when they place points in clip space themselves: a
// position and a device colour, on the built-in vertex kind declared for it.

#include <cstdint>

namespace test_support {

constexpr int kClipColourKind = 40;
constexpr int kClipColourShaderKind = 7;  // the built-in pair declared on vertex kind 40

struct ClipVertex {
    float x, y, z;
    uint32_t colour;
};

} // namespace test_support
