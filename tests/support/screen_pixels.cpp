#include "support/screen_pixels.h"

namespace test_support {

// The window's client area as the screen shows it, as 0x00RRGGBB, row by row from the top;
// empty when it cannot be read.
std::vector<uint32_t> ScreenPixelsOf(HWND window, int* width, int* height)
{
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return {};
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    if (*width <= 0 || *height <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = *width;
    info.bmiHeader.biHeight = -*height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, *width, *height, screen, origin.x, origin.y, SRCCOPY)) {
            GdiFlush();
            const uint32_t* row = static_cast<const uint32_t*>(bits);
            pixels.assign(row, row + size_t(*width) * size_t(*height));
            for (uint32_t& p : pixels)
                p &= 0x00FFFFFFu;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

} // namespace test_support
