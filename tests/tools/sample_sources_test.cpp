// Sample sources compiled by the sound writer's sample command and packed as the build packs
// them, then loaded through the sound layer's fix-up on the real device: the sample has the
// source's format and length, and its sound the shape the source describes (a tone's pitch
// by its zero crossings and its loudness by its peak, a burst of noise repeatable by its
// seed, an envelope's silent ends).

#include "tools/content_case.h"

#include "media/sound/sample_session.h"
#include "media/sound/samples.h"
#include "platform/kernel/files/package_file.h"
#include "support/case_names.h"
#include "support/sample_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

// The loaded sample's first channel as values of -1 to 1.
std::vector<double> FirstChannel(const bsSample* sample)
{
    std::vector<double> values;
    const uint32_t width = sample->bits / 8;
    for (uint32_t f = 0; f < sample->frames; ++f) {
        const uint8_t* at = sample->pcm + size_t(f) * sample->channels * width;
        values.push_back(width == 2 ? double(int16_t(uint16_t(at[0] | at[1] << 8))) / 32767.0
                                    : (double(at[0]) - 128.0) / 127.0);
    }
    return values;
}

int SignChanges(const std::vector<double>& values, size_t from, size_t to)
{
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((values[i - 1] < 0.0) != (values[i] < 0.0))
            ++changes;
    return changes;
}

double Peak(const std::vector<double>& values, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = from; i < to; ++i)
        peak = std::fmax(peak, std::fabs(values[i]));
    return peak;
}

// A stretch of the sample and what the source says it holds.
struct Stretch {
    uint32_t from, to;  // frames
    int crossings;      // -1: not a tone
    double peak;        // the loudest it reaches, within 0.02
};

struct SampleSourceCase {
    const char* name;
    const char* text;
    uint32_t rate;
    uint16_t bits;
    uint8_t channels;
    uint8_t group;
    uint32_t flags;
    uint32_t frames;
    std::vector<Stretch> stretches;
};
void PrintTo(const SampleSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleSource : public ::testing::TestWithParam<SampleSourceCase> {};

TEST_P(SampleSource, LoadsWithTheFormatAndTheSoundItDescribes)
{
    const SampleSourceCase& c = GetParam();
    sound_tests::SampleSession session;
    if (!session.Ready())
        GTEST_SKIP() << "no DirectSound device";
    ContentCase content(test_support::RunSampleSourceWriter, "", "blip.sample", "blip.samp", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(content.Package(), "blips.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    const bsSample* sample = sound_tests::SampleSession::Find("blip");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->rate, c.rate);
    EXPECT_EQ(sample->bits, c.bits);
    EXPECT_EQ(sample->channels, c.channels);
    EXPECT_EQ(sample->group, c.group);
    EXPECT_EQ(sample->flags, c.flags);
    EXPECT_EQ(sample->frames, c.frames);
    ASSERT_EQ(sample->pcmSize, c.frames * c.channels * c.bits / 8);
    const std::vector<double> values = FirstChannel(sample);
    for (const Stretch& s : c.stretches) {
        SCOPED_TRACE(std::to_string(s.from) + " to " + std::to_string(s.to));
        EXPECT_NEAR(Peak(values, s.from, s.to), s.peak, 0.02);
        if (s.crossings >= 0) {
            EXPECT_NEAR(SignChanges(values, s.from, s.to), s.crossings, 2);
        }
    }
    if (c.channels == 2) {
        const uint32_t width = c.bits / 8;
        for (uint32_t f = 0; f < sample->frames; ++f)
            ASSERT_EQ(std::memcmp(sample->pcm + f * 2 * width, sample->pcm + f * 2 * width + width, width), 0)
                << "both channels alike at frame " << f;
    }
    bkReleasePackage(package, 0);
}

// A tone of f Hz over n frames at r crosses zero about 2 f n / r times.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleSource,
    ::testing::Values(
        SampleSourceCase{"ToneAtTheDefaults", "tone 441 0.5\n", 22050, 16, 1, 0, 0, 11025, {{0, 11025, 441, 0.5}}},
        SampleSourceCase{"ToneThenSilenceThenLouderTone",
                         "rate 8000\ntone 200 0.25 amplitude 0.3\nsilence 0.125\ntone 400 0.25 amplitude 0.9\n", 8000,
                         16, 1, 0, 0, 5000,
                         {{0, 2000, 100, 0.3}, {2000, 3000, -1, 0.0}, {3000, 5000, 200, 0.9}}},
        SampleSourceCase{"EightBitStereoGroupAndFlags",
                         "rate 11025\nbits 8\nchannels 2\ngroup 3\nflags 0x30\ntone 1000 0.2 amplitude 0.8\n", 11025,
                         8, 2, 3, 0x30, 2205, {{0, 2205, 400, 0.8}}},
        SampleSourceCase{"EnvelopeStartsAndEndsSilent",
                         "rate 10000\ntone 500 0.1 amplitude 1 attack 0.04 release 0.04\n", 10000, 16, 1, 0, 0, 1000,
                         {{0, 4, -1, 0.0}, {996, 1000, -1, 0.0}, {400, 600, 20, 1.0}}},
        SampleSourceCase{"NoiseBurst", "rate 10000\nnoise 0.2 amplitude 0.5 seed 9\n", 10000, 16, 1, 0, 0, 2000,
                         {{0, 2000, -1, 0.5}}}),
    test_support::CaseNameFrom(&SampleSourceCase::name));

// The raw record bytes of a sample source.
std::string SampleRecordOf(const std::string& text)
{
    ContentCase content(test_support::RunSampleSourceWriter, "", "burst.sample", "burst.samp", text);
    EXPECT_EQ(content.Code(), 0) << content.Error();
    return test_support::ReadFileBytes(content.Record());
}

TEST(SampleSourceNoise, TheSameSeedMakesTheSameBurstAndAnotherSeedAnother)
{
    const std::string first = SampleRecordOf("noise 0.1 seed 5\n");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(SampleRecordOf("noise 0.1 seed 5\n"), first);
    const std::string other = SampleRecordOf("noise 0.1 seed 6\n");
    ASSERT_EQ(other.size(), first.size());
    EXPECT_NE(other, first);
}

} // namespace
} // namespace content_tests
