#pragma once
// What a window shows, read from outside its process: a GDI copy of the window's client area
// as the screen holds it, decoded to pixels, and the finds the whole-process tests make in it
// (a colour over a region, how many pixels changed between two shots).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Pixels as 0x00RRGGBB, row by row from the top.
struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool Empty() const { return pixels.empty(); }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A rectangle of a window's client area as fractions of its size (0..1, right and bottom
// excluded), so that a find holds at any window size.
struct ShotRegion {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

constexpr ShotRegion kWholeShot{0.0f, 0.0f, 1.0f, 1.0f};

// The client area of `window` (an HWND) as the screen shows it now; empty when the window is
// gone, has no area or cannot be read.
ScreenShot TakeWindowShot(void* window);

// True when every channel of `seen` is within `tolerance` of `expected`.
bool ColourNear(uint32_t seen, uint32_t expected, int tolerance);

// The share (0..1) of the region's pixels within `tolerance` of `colour`; 0 for an empty shot
// or region.
double ColourShare(const ScreenShot& shot, const ShotRegion& region, uint32_t colour, int tolerance);

// The share of the region's pixels that differ by more than `tolerance` in some channel between
// two shots of the same size; 0 when the sizes differ.
double ChangedShare(const ScreenShot& before, const ScreenShot& after, const ShotRegion& region, int tolerance);

// The colour that covers most of the region (exact values), for failure messages.
uint32_t CommonestColour(const ScreenShot& shot, const ShotRegion& region);

// Writes the shot as a 24-bit BMP, so that a failed find can be looked at; false on failure.
bool WriteShotBmp(const ScreenShot& shot, const std::string& path);

} // namespace test_support
