#include "support/target_readback.h"

#include "display/resources/render_target.h"
#include "maths/fast_maths.h"

#include <cstring>

namespace test_support {

std::vector<uint32_t> ReadRenderTarget(bdRenderTarget* target, int* bits)
{
    int width = 0, height = 0, pitch = 0, depth = 0, format = 0;
    const auto* bytes = static_cast<const uint8_t*>(
        bdLockRenderTargetSurface(target, &width, &height, &pitch, &depth, &format, 0, 0));
    if (bits != nullptr)
        *bits = depth;
    std::vector<uint32_t> texels;
    if (bytes == nullptr)
        return texels;
    texels.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bytes + y * pitch);
        for (int x = 0; x < width; ++x)
            texels.push_back(row[x] | 0xFF000000u);
    }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return texels;
}

std::vector<float> ReadRenderTargetHalves(bdRenderTarget* target, int surface)
{
    constexpr int kHalfTexelBits = 64;
    int width = 0, height = 0, pitch = 0, depth = 0, format = 0;
    const auto* bytes = static_cast<const uint8_t*>(
        bdLockRenderTargetSurface(target, &width, &height, &pitch, &depth, &format, 0, surface));
    std::vector<float> values;
    if (bytes == nullptr)
        return values;
    if (depth == kHalfTexelBits) {
        values.reserve(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width * 4; ++x) {
                uint16_t half = 0;
                std::memcpy(&half, bytes + y * pitch + x * 2, 2);
                values.push_back(bHalfToFloat(half));
            }
        }
    }
    bdUnlockRenderTargetSurface(target, 0, surface);
    return values;
}

} // namespace test_support
