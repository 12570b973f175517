#include "media/video/theora_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/video/theora_audio.h"
#include "media/video/theora_convert.h"
#include "support/case_names.h"

namespace {

// ---- Audio block size ----------------------------------------------------------------------

struct BlockCase {
    const char* name;
    int rate;
    int channels;
    uint32_t fpsNumerator;
    uint32_t fpsDenominator;
    uint32_t bytes;  // by hand: rate × 2 × channels ÷ whole fps × 4, up to a multiple of 1024
};
void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class TheoraAudioBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(TheoraAudioBlock, HoldsFourFramesOfSoundInWholeKilobytes)
{
    const BlockCase& c = GetParam();
    EXPECT_EQ(bdTheoraAudioBlockBytes(c.rate, c.channels, c.fpsNumerator, c.fpsDenominator), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraAudioBlock,
    ::testing::Values(
        // 176400 / 30 = 5880, × 4 = 23520 → 23552.
        BlockCase{"30fps_44100_stereo", 44100, 2, 30, 1, 23552},
        // 192000 / 30 × 4 = 25600, already whole.
        BlockCase{"30fps_48000_stereo", 48000, 2, 30, 1, 25600},
        // 29.97 is 29 whole frames: 176400 / 29 = 6082, × 4 = 24328 → 24576.
        BlockCase{"ntsc_44100_stereo", 44100, 2, 30000, 1001, 24576},
        // 88200 / 25 × 4 = 14112 → 14336.
        BlockCase{"25fps_22050_stereo", 22050, 2, 25, 1, 14336},
        // 192000 / 60 × 4 = 12800 → 13312.
        BlockCase{"60fps_48000_stereo", 48000, 2, 60, 1, 13312},
        // 32000 × 4 = 128000 = 125 × 1024.
        BlockCase{"1fps_8000_stereo", 8000, 2, 1, 1, 128000},
        BlockCase{"half_a_frame_a_second", 44100, 2, 1, 2, 0},
        BlockCase{"no_denominator", 44100, 2, 30, 0, 0}),
    test_support::CaseNameFrom(&BlockCase::name));

// ---- Picture conversion --------------------------------------------------------------------

// Studio-range BT.601 in floating point, rounded: the integer conversion must stay within one
// step of it on every channel.
uint32_t ReferencePixel(int y, int cb, int cr)
{
    const double c = 1.164383 * (y - 16);
    const double r = c + 1.596027 * (cr - 128);
    const double g = c - 0.391762 * (cb - 128) - 0.812968 * (cr - 128);
    const double b = c + 2.017232 * (cb - 128);
    auto channel = [](double v) { return uint32_t(std::clamp(std::lround(v), 0l, 255l)); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

::testing::AssertionResult PixelWithin(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not within " << std::dec
                                                 << tolerance << " of 0x" << std::hex << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

struct ColourCase {
    const char* name;
    int y, cb, cr;
};
void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.y << ", " << c.cb << ", " << c.cr << ")";
}

class TheoraPixel : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TheoraPixel, MatchesStudioRangeColourWithFullAlpha)
{
    const ColourCase& c = GetParam();
    EXPECT_TRUE(PixelWithin(bdTheoraPixel(c.y, c.cb, c.cr), ReferencePixel(c.y, c.cb, c.cr), 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TheoraPixel,
                         ::testing::Values(ColourCase{"black", 16, 128, 128}, ColourCase{"white", 235, 128, 128},
                                           ColourCase{"grey", 126, 128, 128}, ColourCase{"red", 81, 90, 240},
                                           ColourCase{"green", 145, 54, 34}, ColourCase{"blue", 41, 240, 110},
                                           ColourCase{"below_black_clamps", 0, 128, 128},
                                           ColourCase{"above_white_clamps", 255, 255, 255},
                                           ColourCase{"all_low_clamps", 0, 0, 0}),
                         test_support::CaseNameFrom(&ColourCase::name));

// A 6 × 4 picture inside an 8 × 6 frame at (2, 2), its rows stored bottom-up (negative stride,
// as the decoder hands them out), chroma at half size; written into rows with padding.
TEST(TheoraConvert, ReadsPictureRegionWithHalvedChromaIntoPitchedRows)
{
    constexpr int kFrameW = 8, kFrameH = 6, kChromaW = 4, kChromaH = 3;
    constexpr int kPicX = 2, kPicY = 2, kPicW = 6, kPicH = 4;
    std::vector<uint8_t> luma(kFrameW * kFrameH), cb(kChromaW * kChromaH), cr(kChromaW * kChromaH);
    for (int i = 0; i < int(luma.size()); ++i)
        luma[size_t(i)] = uint8_t(16 + i * 4);
    for (int i = 0; i < int(cb.size()); ++i) {
        cb[size_t(i)] = uint8_t(60 + i * 11);
        cr[size_t(i)] = uint8_t(200 - i * 9);
    }
    // Row r of a plane lies at data + r × stride; the storage holds the rows last to first.
    auto bottomUp = [](std::vector<uint8_t>& plane, int width, int height) {
        std::vector<uint8_t> stored(plane.size());
        for (int r = 0; r < height; ++r)
            std::copy_n(plane.begin() + r * width, width, stored.begin() + (height - 1 - r) * width);
        return stored;
    };
    std::vector<uint8_t> lumaStored = bottomUp(luma, kFrameW, kFrameH);
    std::vector<uint8_t> cbStored = bottomUp(cb, kChromaW, kChromaH);
    std::vector<uint8_t> crStored = bottomUp(cr, kChromaW, kChromaH);
    const TheoraPlane planes[3] = {
        {kFrameW, kFrameH, -kFrameW, lumaStored.data() + (kFrameH - 1) * kFrameW},
        {kChromaW, kChromaH, -kChromaW, cbStored.data() + (kChromaH - 1) * kChromaW},
        {kChromaW, kChromaH, -kChromaW, crStored.data() + (kChromaH - 1) * kChromaW},
    };
    constexpr int kPitchWords = kPicW + 3;
    constexpr uint32_t kGuard = 0x5A5A5A5Au;
    std::vector<uint32_t> out(size_t(kPitchWords) * kPicH, kGuard);
    bdTheoraConvert(planes, kPicX, kPicY, kPicW, kPicH, out.data(), kPitchWords * 4);
    for (int y = 0; y < kPicH; ++y) {
        for (int x = 0; x < kPicW; ++x) {
            const int fx = kPicX + x, fy = kPicY + y;
            const uint32_t expected = ReferencePixel(luma[size_t(fy * kFrameW + fx)],
                                                     cb[size_t((fy / 2) * kChromaW + fx / 2)],
                                                     cr[size_t((fy / 2) * kChromaW + fx / 2)]);
            EXPECT_TRUE(PixelWithin(out[size_t(y * kPitchWords + x)], expected, 1)) << "at " << x << ", " << y;
        }
        for (int x = kPicW; x < kPitchWords; ++x)
            EXPECT_EQ(out[size_t(y * kPitchWords + x)], kGuard) << "padding at " << x << ", " << y;
    }
}

} // namespace

