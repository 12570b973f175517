// The streams' 4-bit ADPCM decoder against frames worked out by hand from the rule (nibble
// sign-extended, shifted left 12 and right by the shift, the two-tap filter, round-to-nearest
// of y + 0.5 kept to 16 bits), and the fixtures' encoder in a round trip through it.

#include "media/sound/adpcm.h"
#include "support/adpcm_encoder.h"
#include "support/case_names.h"
#include "support/guard_page_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;

// A frame of filter/shift `head` whose first nibbles are `nibbles` (the rest 0).
Bytes Frame(uint8_t head, const std::vector<int>& nibbles, uint8_t flag = 0)
{
    Bytes frame(kAdpcmFrameBytes, 0);
    frame[0] = head;
    frame[1] = flag;
    for (size_t i = 0; i < nibbles.size(); ++i) {
        const uint8_t nibble = uint8_t(nibbles[i] & 0x0F);
        frame[2 + i / 2] |= (i % 2 == 0) ? nibble : uint8_t(nibble << 4);
    }
    return frame;
}

struct DecodeCase {
    const char* name;
    uint8_t head;
    std::vector<int> nibbles;
    float y1;  // history before the frame
    float y2;
    std::vector<int16_t> expected;  // the first outputs
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdpcmDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AdpcmDecodeTest, FirstSamplesMatchTheRuleWorkedByHand)
{
    const DecodeCase& c = GetParam();
    const Bytes frame = Frame(c.head, c.nibbles);
    std::vector<int16_t> out(kAdpcmFrameSamples, int16_t(0x7EEE));
    bsAdpcmHistory history{c.y1, c.y2};
    ASSERT_EQ(bsDecodeAdpcm(frame.data(), kAdpcmFrameBytes, out.data(), 1, &history), kAdpcmFrameSamples);
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(out[i], c.expected[i]) << "sample " << i;
}

// Worked by hand:
// - filter 0, shift 12: n = nibble; y + 0.5 rounds half to even: 1 -> 1.5 -> 2, 2 -> 2.5 -> 2,
//   3 -> 3.5 -> 4, -1 -> -0.5 -> 0, then the zero nibbles give 0.5 -> 0.
// - filter 1 (0.9375), shift 12, nibbles 7, 0, 0: y = 7 -> 8; 6.5625 -> 7.0625 -> 7;
//   6.15234375 -> 6.65234375 -> 7.
// - shift 0: 7 << 12 = 28672 -> 28672.5 -> 28672 (even); -8 << 12 = -32768 -> -32767.5 -> -32768.
// - filter 4 (1.90625, -0.9375), shift 0, nibbles 7, 7: 28672, then 28672 + 1.90625 x 28672 =
//   83328 -> 83328.5 -> 83328, whose low 16 bits are 17792.
// - filter 2 (1.796875, -0.8125) with history y1 = 100, y2 = 50, nibble 0: 179.6875 - 40.625 =
//   139.0625 -> 139.5625 -> 140; next 0 + 1.796875 x 139.0625 - 0.8125 x 100 = 168.6279...
//   -> 169.13 -> 169.
// - filter index 6 decodes with filter 0: the history of 1000 is ignored, nibble 1 at shift 12
//   gives 2.
// - filter 3 (1.53125, -0.859375), shift 8: nibble 2 -> (2 << 12) >> 8 = 32, y = 32 -> 32.5 -> 32;
//   nibble -3 -> -48 + 1.53125 x 32 = 1 -> 1.5 -> 2.
INSTANTIATE_TEST_SUITE_P(
    Frames, AdpcmDecodeTest,
    ::testing::Values(DecodeCase{"PlainRoundsHalfToEven", 0x0C, {1, 2, 3, -1, 0}, 0.0f, 0.0f, {2, 2, 4, 0, 0}},
                      DecodeCase{"FirstFilterDecays", 0x1C, {7, 0, 0}, 0.0f, 0.0f, {8, 7, 7}},
                      DecodeCase{"ShiftZeroFullScale", 0x00, {7, -8}, 0.0f, 0.0f, {28672, -32768}},
                      DecodeCase{"OverflowKeepsLow16Bits", 0x40, {7, 7}, 0.0f, 0.0f, {28672, 17792}},
                      DecodeCase{"SecondFilterUsesHistory", 0x2C, {0, 0}, 100.0f, 50.0f, {140, 169}},
                      DecodeCase{"FilterAboveFourIsPlain", 0x6C, {1}, 1000.0f, 1000.0f, {2}},
                      DecodeCase{"ThirdFilterShiftEight", 0x38, {2, -3}, 0.0f, 0.0f, {32, 2}}),
    test_support::CaseNameFrom(&DecodeCase::name));

TEST(AdpcmDecode, EndFlagStopsTheBlockAndLeavesTheRestUntouched)
{
    Bytes block = Frame(0x0C, {1});
    const Bytes ending = Frame(0x0C, {5}, kAdpcmEndFlag);
    const Bytes after = Frame(0x0C, {6});
    block.insert(block.end(), ending.begin(), ending.end());
    block.insert(block.end(), after.begin(), after.end());
    std::vector<int16_t> out(3 * kAdpcmFrameSamples, int16_t(0x1234));
    bsAdpcmHistory history;
    EXPECT_EQ(bsDecodeAdpcm(block.data(), uint32_t(block.size()), out.data(), 1, &history), kAdpcmFrameSamples);
    EXPECT_EQ(out[0], 2);
    for (size_t i = kAdpcmFrameSamples; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0x1234) << "sample " << i << " was written past the end flag";
}

TEST(AdpcmDecode, StepInterleavesAndTheHistoryCarriesAcrossCalls)
{
    // Two frames of filter 1: decoded in one call or in two with the same history, the same.
    Bytes block = Frame(0x1C, {7, 7, 7});
    const Bytes second = Frame(0x1C, {0, 0, 0});
    block.insert(block.end(), second.begin(), second.end());
    std::vector<int16_t> whole(2 * kAdpcmFrameSamples * 2, -1);
    bsAdpcmHistory one;
    bsDecodeAdpcm(block.data(), uint32_t(block.size()), whole.data(), 2, &one);
    std::vector<int16_t> split(2 * kAdpcmFrameSamples * 2, -1);
    bsAdpcmHistory two;
    bsDecodeAdpcm(block.data(), kAdpcmFrameBytes, split.data(), 2, &two);
    bsDecodeAdpcm(block.data() + kAdpcmFrameBytes, kAdpcmFrameBytes, split.data() + 2 * kAdpcmFrameSamples, 2, &two);
    EXPECT_EQ(whole, split);
    // Odd positions were stepped over.
    for (size_t i = 1; i < whole.size(); i += 2)
        ASSERT_EQ(whole[i], -1);
    // The second frame's first sample continues the decay: y = 0.9375 x y1, where y1 is the
    // last sample of the first frame, never a restart from 0.
    EXPECT_GT(whole[2 * kAdpcmFrameSamples], 0);
    EXPECT_FLOAT_EQ(one.y1, two.y1);
}

TEST(AdpcmDecode, ByteCountRoundsUpToWholeFramesAndReadsNoFurther)
{
    // Two frames at the very end of readable memory: 17 bytes asks for both, no more.
    Bytes block = Frame(0x0C, {1});
    const Bytes second = Frame(0x0C, {3});
    block.insert(block.end(), second.begin(), second.end());
    test_support::GuardPageBytes guarded(block);
    ASSERT_NE(guarded.data(), nullptr);
    std::vector<int16_t> out(2 * kAdpcmFrameSamples, 0);
    bsAdpcmHistory history;
    EXPECT_EQ(bsDecodeAdpcm(guarded.data(), 17, out.data(), 1, &history), 2 * kAdpcmFrameSamples);
    EXPECT_EQ(out[kAdpcmFrameSamples], 4);
}

// Round trip: the encoder's output decoded by the player's decoder stays close to the source.
struct RoundTripCase {
    const char* name;
    bool sweep;
    int filter;       // -1: the encoder picks per frame
    double minSnrDb;  // signal to error
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdpcmRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AdpcmRoundTripTest, DecodedSignalStaysWithinItsNoiseBound)
{
    const RoundTripCase& c = GetParam();
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kCount = 28 * 200;
    const std::vector<int16_t> source = c.sweep ? test_support::SweepSamples(100.0, 4000.0, kRate, kCount, 0.5)
                                                : test_support::SineSamples(440.0, kRate, kCount, 0.5);
    test_support::AdpcmEncoderState state;
    const Bytes encoded = test_support::EncodeAdpcm(source, &state, c.filter);
    ASSERT_EQ(encoded.size(), kCount / kAdpcmFrameSamples * kAdpcmFrameBytes);
    if (c.filter >= 0) {
        for (size_t f = 0; f < encoded.size(); f += kAdpcmFrameBytes)
            ASSERT_EQ(encoded[f] >> 4, c.filter);
    }
    std::vector<int16_t> decoded(kCount, 0);
    bsAdpcmHistory history;
    ASSERT_EQ(bsDecodeAdpcm(encoded.data(), uint32_t(encoded.size()), decoded.data(), 1, &history), kCount);
    double signal = 0.0;
    double noise = 0.0;
    for (uint32_t i = 0; i < kCount; ++i) {
        signal += double(source[i]) * source[i];
        const double e = double(source[i]) - decoded[i];
        noise += e * e;
    }
    ASSERT_GT(noise, 0.0);
    EXPECT_GE(10.0 * std::log10(signal / noise), c.minSnrDb);
}

// Bounds: 4-bit steps without prediction cost about 6 dB a bit plus the crest, some 15 dB; the
// predictors follow a tone or a slow sweep closely; the best choice per frame must beat 30 dB.
INSTANTIATE_TEST_SUITE_P(
    Signals, AdpcmRoundTripTest,
    ::testing::Values(RoundTripCase{"TonePlain", false, 0, 15.0}, RoundTripCase{"ToneFilter1", false, 1, 20.0},
                      RoundTripCase{"ToneFilter2", false, 2, 25.0}, RoundTripCase{"ToneFilter3", false, 3, 25.0},
                      RoundTripCase{"ToneFilter4", false, 4, 25.0}, RoundTripCase{"ToneBest", false, -1, 30.0},
                      RoundTripCase{"SweepPlain", true, 0, 15.0}, RoundTripCase{"SweepFilter4", true, 4, 20.0},
                      RoundTripCase{"SweepBest", true, -1, 30.0}),
    test_support::CaseNameFrom(&RoundTripCase::name));

} // namespace
