#include "support/window_screenshot.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace test_support {

namespace {

constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr int kChannelShifts[] = {0, 8, 16};

struct PixelBox {
    int left, top, right, bottom;
    size_t Count() const { return right > left && bottom > top ? size_t(right - left) * size_t(bottom - top) : 0; }
};

PixelBox BoxOf(const ScreenShot& shot, const ShotRegion& region)
{
    auto clamp = [](float f, int size) { return std::clamp(int(f * float(size)), 0, size); };
    return {clamp(region.left, shot.width), clamp(region.top, shot.height), clamp(region.right, shot.width),
            clamp(region.bottom, shot.height)};
}

void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

} // namespace

ScreenShot TakeWindowShot(void* window)
{
    ScreenShot shot;
    HWND hwnd = static_cast<HWND>(window);
    RECT client{};
    POINT origin{0, 0};
    if (hwnd == nullptr || !IsWindow(hwnd) || !GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin))
        return shot;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return shot;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The screen, not the window's own DC: what the person sees, whatever draws it.
        if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
            GdiFlush();
            const uint32_t* row = static_cast<const uint32_t*>(bits);
            shot.pixels.assign(row, row + size_t(width) * size_t(height));
            for (uint32_t& p : shot.pixels)
                p &= kColourMask;
            shot.width = width;
            shot.height = height;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

bool ColourNear(uint32_t seen, uint32_t expected, int tolerance)
{
    for (int shift : kChannelShifts)
        if (std::abs(int((seen >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

double ColourShare(const ScreenShot& shot, const ShotRegion& region, uint32_t colour, int tolerance)
{
    const PixelBox box = BoxOf(shot, region);
    if (shot.Empty() || box.Count() == 0)
        return 0.0;
    size_t matching = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            matching += ColourNear(shot.At(x, y), colour, tolerance) ? 1 : 0;
    return double(matching) / double(box.Count());
}

double ChangedShare(const ScreenShot& before, const ScreenShot& after, const ShotRegion& region, int tolerance)
{
    if (before.Empty() || before.width != after.width || before.height != after.height)
        return 0.0;
    const PixelBox box = BoxOf(before, region);
    if (box.Count() == 0)
        return 0.0;
    size_t changed = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            changed += ColourNear(before.At(x, y), after.At(x, y), tolerance) ? 0 : 1;
    return double(changed) / double(box.Count());
}

uint32_t CommonestColour(const ScreenShot& shot, const ShotRegion& region)
{
    const PixelBox box = BoxOf(shot, region);
    std::map<uint32_t, size_t> counts;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            ++counts[shot.At(x, y)];
    uint32_t best = 0;
    size_t most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

bool WriteShotBmp(const ScreenShot& shot, const std::string& path)
{
    if (shot.Empty())
        return false;
    constexpr uint32_t kHeaderBytes = 54;
    const uint32_t rowBytes = (uint32_t(shot.width) * 3 + 3) & ~3u;
    const uint32_t dataBytes = rowBytes * uint32_t(shot.height);
    std::string out;
    out += "BM";
    PutLe(out, kHeaderBytes + dataBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, kHeaderBytes, 4);
    PutLe(out, 40, 4);
    PutLe(out, uint32_t(shot.width), 4);
    PutLe(out, uint32_t(shot.height), 4);  // bottom-up rows
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, dataBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    for (int y = shot.height - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int x = 0; x < shot.width; ++x)
            PutLe(out, shot.At(x, y), 3);
        out.resize(start + rowBytes, 0);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    return bool(file);
}

} // namespace test_support
