#include "media/video/theora_convert.h"

namespace {

int Clamp255(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// The chroma subsampling as a shift: 0 for a full plane, 1 for half, and so on.
int ShiftOf(int luma, int chroma)
{
    int shift = 0;
    while (chroma > 0 && (chroma << shift) < luma)
        ++shift;
    return shift;
}

} // namespace

uint32_t bdTheoraPixel(int y, int cb, int cr)
{
    const int c = y - 16;
    const int d = cb - 128;
    const int e = cr - 128;
    const int r = Clamp255((298 * c + 409 * e + 128) >> 8);
    const int g = Clamp255((298 * c - 100 * d - 208 * e + 128) >> 8);
    const int b = Clamp255((298 * c + 516 * d + 128) >> 8);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void bdTheoraConvert(const TheoraPlane planes[3], int x0, int y0, int width, int height, void* pixels, int pitch)
{
    const int sx = ShiftOf(planes[0].width, planes[1].width);
    const int sy = ShiftOf(planes[0].height, planes[1].height);
    auto* rows = static_cast<uint8_t*>(pixels);
    for (int row = 0; row < height; ++row) {
        const int ly = y0 + row;
        const uint8_t* luma = planes[0].data + ptrdiff_t(ly) * planes[0].stride;
        const uint8_t* cb = planes[1].data + ptrdiff_t(ly >> sy) * planes[1].stride;
        const uint8_t* cr = planes[2].data + ptrdiff_t(ly >> sy) * planes[2].stride;
        auto* out = reinterpret_cast<uint32_t*>(rows + ptrdiff_t(row) * pitch);
        for (int column = 0; column < width; ++column) {
            const int lx = x0 + column;
            out[column] = bdTheoraPixel(luma[lx], cb[lx >> sx], cr[lx >> sx]);
        }
    }
}
