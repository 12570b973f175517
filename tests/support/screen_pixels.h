#pragma once
// What a window shows, read from outside the program: a GDI copy of the window's client area
// from the screen, as a person sees it.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace test_support {

// The window's client area as the screen shows it, as 0x00RRGGBB, row by row from the top;
// empty when it cannot be read.
std::vector<uint32_t> ScreenPixelsOf(HWND window, int* width, int* height);

} // namespace test_support
