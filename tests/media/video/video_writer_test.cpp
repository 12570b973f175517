// The video writer: the files it makes hold the streams, header fields, pictures and tones it
// was asked for (read back with the codecs directly), header rewrites land, refusals write
// nothing, and the caller's codec hook record is left current and untouched.

#include "media/video/container_reader.h"
#include "media/video/xiph_alloc.h"
#include "support/case_names.h"
#include "support/ogv_probe.h"
#include "support/temp_folder.h"
#include "support/video_container_writer.h"
#include "support/video_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::OgvProbe;
using test_support::VideoChroma;
using test_support::VideoPattern;
using test_support::VideoPlanes;
using test_support::VideoRecipe;

// The library's pixel format numbers: 4:2:0 is 0, 4:2:2 is 2, 4:4:4 is 3.
constexpr int kFormat420 = 0;
constexpr int kFormat422 = 2;
constexpr int kFormat444 = 3;

struct StreamCase {
    const char* name;
    std::function<void(VideoRecipe&)> change;
    size_t theoraStreams;
    size_t vorbisStreams;
    uint32_t pictureWidth, pictureHeight, frameWidth, frameHeight;
    uint32_t fpsNumerator, fpsDenominator;
    int pixelFormat;
    size_t frames;
    uint32_t channels, rate;
};
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VideoWriterStreams, FileHoldsTheStreamsAndHeadersAskedFor)
{
    const StreamCase& c = GetParam();
    VideoRecipe recipe;
    recipe.frames = 6;
    c.change(recipe);
    std::string error;
    const Bytes file = test_support::WriteOgv(recipe, &error);
    ASSERT_FALSE(file.empty()) << error;
    const OgvProbe probe = test_support::ProbeOgv(file, false);
    ASSERT_TRUE(probe.headersRead) << probe.error;
    EXPECT_TRUE(probe.error.empty()) << probe.error;
    EXPECT_EQ(probe.theoraSerials.size(), c.theoraStreams);
    EXPECT_EQ(probe.vorbisSerials.size(), c.vorbisStreams);
    EXPECT_TRUE(probe.otherSerials.empty());
    EXPECT_EQ(probe.pictureWidth, c.pictureWidth);
    EXPECT_EQ(probe.pictureHeight, c.pictureHeight);
    EXPECT_EQ(probe.frameWidth, c.frameWidth);
    EXPECT_EQ(probe.frameHeight, c.frameHeight);
    EXPECT_EQ(probe.fpsNumerator, c.fpsNumerator);
    EXPECT_EQ(probe.fpsDenominator, c.fpsDenominator);
    EXPECT_EQ(probe.pixelFormat, c.pixelFormat);
    EXPECT_EQ(probe.frames.size(), c.frames);
    EXPECT_EQ(probe.channels, c.channels);
    EXPECT_EQ(probe.rate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterStreams,
    ::testing::Values(
        StreamCase{"Defaults", [](VideoRecipe&) {}, 1, 1, 64, 48, 64, 48, 30, 1, kFormat420, 6, 2, 44100},
        StreamCase{"OddSizeRoundsTheCodedFrameUp",
                   [](VideoRecipe& s) { s.width = 100, s.height = 60, s.fpsNumerator = 25; }, 1, 1, 100, 60, 112, 64,
                   25, 1, kFormat420, 6, 2, 44100},
        StreamCase{"NtscRateMono22050",
                   [](VideoRecipe& s) { s.fpsNumerator = 30000, s.fpsDenominator = 1001, s.channels = 1, s.rate = 22050; },
                   1, 1, 64, 48, 64, 48, 30000, 1001, kFormat420, 6, 1, 22050},
        StreamCase{"NoSound", [](VideoRecipe& s) { s.audio = false; }, 1, 0, 64, 48, 64, 48, 30, 1, kFormat420, 6, 0, 0},
        StreamCase{"NoPicture", [](VideoRecipe& s) { s.video = false, s.rate = 48000; }, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 2,
                   48000},
        StreamCase{"TwoPictureStreams", [](VideoRecipe& s) { s.secondVideo = true; }, 2, 1, 64, 48, 64, 48, 30, 1,
                   kFormat420, 6, 2, 44100},
        StreamCase{"SixChannels", [](VideoRecipe& s) { s.channels = 6, s.rate = 48000; }, 1, 1, 64, 48, 64, 48, 30, 1,
                   kFormat420, 6, 6, 48000},
        StreamCase{"Chroma422", [](VideoRecipe& s) { s.chroma = VideoChroma::Yuv422; }, 1, 1, 64, 48, 64, 48, 30, 1,
                   kFormat422, 6, 2, 44100},
        StreamCase{"Chroma444", [](VideoRecipe& s) { s.chroma = VideoChroma::Yuv444; }, 1, 1, 64, 48, 64, 48, 30, 1,
                   kFormat444, 6, 2, 44100}),
    test_support::CaseNameFrom(&StreamCase::name));

// Mean and largest absolute difference between two planes of equal size.
struct PlaneError {
    double mean = 0.0;
    int largest = 0;
};
PlaneError Compare(const Bytes& a, const Bytes& b)
{
    PlaneError e;
    if (a.size() != b.size() || a.empty()) {
        e.mean = 255.0;
        e.largest = 255;
        return e;
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        e.largest = std::max(e.largest, d);
    }
    e.mean = sum / double(a.size());
    return e;
}

struct PictureCase {
    const char* name;
    VideoPattern pattern;
    uint32_t width, height;
    double meanLimit;  // per plane, in code values
    int largestLimit;
};
void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(VideoWriterPictures, DecodedFramesMatchTheGeneratedOnesWithinTheCodecError)
{
    const PictureCase& c = GetParam();
    VideoRecipe recipe;
    recipe.pattern = c.pattern;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.frames = 5;
    recipe.barStep = 8;
    recipe.audio = false;
    const Bytes file = test_support::WriteOgv(recipe);
    const OgvProbe probe = test_support::ProbeOgv(file);
    ASSERT_EQ(probe.frames.size(), 5u) << probe.error;
    for (uint32_t f = 0; f < 5; ++f) {
        const VideoPlanes want = test_support::VideoFrame(recipe, f);
        const VideoPlanes& got = probe.frames[f];
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        const PlaneError planes[3] = {Compare(got.y, want.y), Compare(got.cb, want.cb), Compare(got.cr, want.cr)};
        for (int p = 0; p < 3; ++p) {
            EXPECT_LE(planes[p].mean, c.meanLimit) << "frame " << f << " plane " << p;
            EXPECT_LE(planes[p].largest, c.largestLimit) << "frame " << f << " plane " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VideoWriterPictures,
                         ::testing::Values(PictureCase{"Gradient", VideoPattern::Gradient, 64, 48, 2.0, 12},
                                           PictureCase{"GradientOddSize", VideoPattern::Gradient, 70, 38, 2.0, 12},
                                           PictureCase{"Solid", VideoPattern::Solid, 64, 48, 1.0, 3},
                                           PictureCase{"MovingBars", VideoPattern::MovingBars, 128, 32, 6.0, 160}),
                         test_support::CaseNameFrom(&PictureCase::name));

TEST(VideoWriterFrames, MovingBarsShiftEachFrameAndStayInOrder)
{
    VideoRecipe recipe;
    recipe.pattern = VideoPattern::MovingBars;
    recipe.width = 128;
    recipe.height = 16;
    recipe.frames = 4;
    recipe.barStep = 8;
    recipe.audio = false;
    // Bars 16 wide: frame 1 of the first bar colour starts at column 8, frame 2 at 16.
    const VideoPlanes one = test_support::VideoFrame(recipe, 1);
    EXPECT_EQ(one.Y(7, 0), 251 - recipe.solid.y);
    EXPECT_EQ(one.Y(8, 0), recipe.solid.y);
    EXPECT_EQ(one.Y(23, 0), recipe.solid.y);
    EXPECT_EQ(one.Y(24, 0), 251 - recipe.solid.y);
    EXPECT_EQ(one.Cr(4, 0), recipe.solid.cr);
    EXPECT_EQ(one.Cr(3, 0), 256 - recipe.solid.cr);

    const OgvProbe probe = test_support::ProbeOgv(test_support::WriteOgv(recipe));
    ASSERT_EQ(probe.frames.size(), 4u) << probe.error;
    for (uint32_t f = 0; f < 4; ++f) {
        // Each decoded frame is nearer its own generated frame than its neighbours.
        const double own = Compare(probe.frames[f].y, test_support::VideoFrame(recipe, f).y).mean;
        for (uint32_t other = 0; other < 4; ++other) {
            if (other != f) {
                EXPECT_LT(own, Compare(probe.frames[f].y, test_support::VideoFrame(recipe, other).y).mean)
                    << "frame " << f << " against " << other;
            }
        }
    }
}

TEST(VideoWriterFrames, GeneratorPicturesAreEncodedInOrder)
{
    VideoRecipe recipe;
    recipe.frames = 8;
    recipe.audio = false;
    recipe.generator = [](uint32_t frame, VideoPlanes& planes) {
        std::fill(planes.y.begin(), planes.y.end(), uint8_t(16 + 24 * frame));
        std::fill(planes.cb.begin(), planes.cb.end(), uint8_t(200 - 10 * frame));
    };
    const OgvProbe probe = test_support::ProbeOgv(test_support::WriteOgv(recipe));
    ASSERT_EQ(probe.frames.size(), 8u) << probe.error;
    for (uint32_t f = 0; f < 8; ++f) {
        const VideoPlanes& got = probe.frames[f];
        EXPECT_NEAR(got.Y(10, 10), 16 + 24 * f, 2) << "frame " << f;
        EXPECT_NEAR(got.Cb(5, 5), 200 - 10 * f, 2) << "frame " << f;
        EXPECT_NEAR(got.Cr(5, 5), 128, 2) << "frame " << f;
    }
    // 8 frames at 30 a second: the last ends at 8/30 s.
    EXPECT_NEAR(probe.lastFrameTime, 8.0 / 30.0, 1e-9);
}

// Frequency of a decoded tone from its rising zero crossings.
double ToneHz(const std::vector<float>& pcm, uint32_t rate)
{
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0.0f && pcm[i] >= 0.0f) {
            if (first < 0)
                first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

struct ToneCase {
    const char* name;
    uint32_t rate;
    std::vector<double> hz;  // per channel
    double seconds;
    bool video;
};
void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterTones : public ::testing::TestWithParam<ToneCase> {};

TEST_P(VideoWriterTones, DecodedSoundHasTheToneFrequencyLevelAndLength)
{
    const ToneCase& c = GetParam();
    VideoRecipe recipe;
    recipe.video = c.video;
    recipe.frames = 15;
    recipe.rate = c.rate;
    recipe.channels = uint32_t(c.hz.size());
    recipe.channelToneHz = c.hz;
    recipe.audioSeconds = c.seconds;
    recipe.amplitude = 0.5;
    const OgvProbe probe = test_support::ProbeOgv(test_support::WriteOgv(recipe), false);
    ASSERT_EQ(probe.pcm.size(), c.hz.size()) << probe.error;
    // Without a length the sound lasts as long as the picture: 15 frames at 30 a second.
    const double seconds = c.seconds >= 0.0 ? c.seconds : 0.5;
    const size_t expected = size_t(std::llround(seconds * c.rate));
    for (size_t ch = 0; ch < c.hz.size(); ++ch) {
        const std::vector<float>& pcm = probe.pcm[ch];
        EXPECT_EQ(pcm.size(), expected) << "channel " << ch;
        EXPECT_NEAR(ToneHz(pcm, c.rate), c.hz[ch], c.hz[ch] * 0.01) << "channel " << ch;
        float peak = 0.0f;
        for (size_t i = pcm.size() / 4; i < pcm.size() * 3 / 4; ++i)
            peak = std::max(peak, std::fabs(pcm[i]));
        EXPECT_NEAR(peak, 0.5, 0.05) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterTones,
    ::testing::Values(ToneCase{"Stereo44100AsLongAsThePicture", 44100, {440.0, 440.0}, -1.0, true},
                      ToneCase{"StereoChannelsDiffer", 48000, {300.0, 1000.0}, 0.5, true},
                      ToneCase{"Mono22050SoundOnly", 22050, {250.0}, 0.75, false},
                      ToneCase{"Mono11025", 11025, {500.0}, 0.4, true}),
    test_support::CaseNameFrom(&ToneCase::name));

struct RewriteCase {
    const char* name;
    std::function<void(VideoRecipe&)> rewrite;
    bool headersRead;
    std::function<void(const OgvProbe&)> check;
};
void PrintTo(const RewriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterHeaderRewrites : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(VideoWriterHeaderRewrites, ReachTheDecodedHeaders)
{
    const RewriteCase& c = GetParam();
    VideoRecipe recipe;
    recipe.frames = 3;
    c.rewrite(recipe);
    const Bytes file = test_support::WriteOgv(recipe);
    ASSERT_FALSE(file.empty());
    const OgvProbe probe = test_support::ProbeOgv(file, false);
    EXPECT_EQ(probe.headersRead, c.headersRead) << probe.error;
    if (c.headersRead)
        c.check(probe);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterHeaderRewrites,
    ::testing::Values(
        RewriteCase{"PictureSize", [](VideoRecipe& s) { s.headerPictureWidth = 40, s.headerPictureHeight = 20; }, true,
                    [](const OgvProbe& p) { EXPECT_EQ(p.pictureWidth, 40u); EXPECT_EQ(p.pictureHeight, 20u); }},
        RewriteCase{"FrameRate", [](VideoRecipe& s) { s.headerFpsNumerator = 1, s.headerFpsDenominator = 2; }, true,
                    [](const OgvProbe& p) { EXPECT_EQ(p.fpsNumerator, 1u); EXPECT_EQ(p.fpsDenominator, 2u); }},
        // The picture codec lets a zero rate through: the player has to refuse it itself.
        RewriteCase{"FrameRateZero", [](VideoRecipe& s) { s.headerFpsNumerator = 0; }, true,
                    [](const OgvProbe& p) { EXPECT_EQ(p.fpsNumerator, 0u); }},
        RewriteCase{"SoundRate", [](VideoRecipe& s) { s.headerRate = 96000; }, true,
                    [](const OgvProbe& p) { EXPECT_EQ(p.rate, 96000u); }},
        RewriteCase{"SoundRateZero", [](VideoRecipe& s) { s.headerRate = 0; }, false, nullptr},
        RewriteCase{"SoundChannelsZero", [](VideoRecipe& s) { s.headerChannels = 0; }, false, nullptr}),
    test_support::CaseNameFrom(&RewriteCase::name));

TEST(VideoWriterPages, EveryStreamStartsBeforeAnyDataAndEndsMarked)
{
    VideoRecipe recipe;
    recipe.secondVideo = true;
    recipe.frames = 40;
    const Bytes file = test_support::WriteOgv(recipe);
    const std::vector<test_support::OggPageSpan> pages = test_support::OggPages(file);
    ASSERT_GE(pages.size(), 6u);
    size_t covered = 0;
    for (const auto& page : pages)
        covered += page.length;
    EXPECT_EQ(covered, file.size());
    constexpr uint8_t kFirst = 2;
    constexpr uint8_t kLast = 4;
    const int serials[3] = {recipe.videoSerial, recipe.audioSerial, recipe.secondVideoSerial};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].flags & kFirst, kFirst) << "page " << i;
        EXPECT_EQ(pages[i].serial, serials[i]) << "page " << i;
    }
    for (size_t i = 3; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].flags & kFirst, 0) << "page " << i;
    for (int serial : serials) {
        int lastIndex = -1;
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].serial == serial)
                lastIndex = int(i);
        ASSERT_GE(lastIndex, 0);
        EXPECT_EQ(pages[size_t(lastIndex)].flags & kLast, kLast) << "serial " << serial;
    }
}

struct ColourCase {
    const char* name;
    test_support::YCbCr sample;
    uint32_t argb;  // worked by hand from the studio-range matrix
};
void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(VideoWriterColours, StudioRangeSamplesBecomeTheirColours)
{
    const ColourCase& c = GetParam();
    EXPECT_EQ(test_support::YCbCrToArgb(c.sample), c.argb);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterColours,
    ::testing::Values(ColourCase{"Black", {16, 128, 128}, 0xff000000u},
                      ColourCase{"White", {235, 128, 128}, 0xffffffffu},
                      // 1.164 × 110 = 128.08
                      ColourCase{"MidGrey", {126, 128, 128}, 0xff808080u},
                      // Y' 81: 75.7; R + 1.596 × 112 = 254.4, G − 0.813 × 112 − 0.392 × −38 = −0.4
                      // (0), B + 2.017 × −38 = −0.9 (0)
                      ColourCase{"Red", {81, 90, 240}, 0xfffe0000u},
                      // Y' 255: 278.3, so red and blue clamp to 255; G 278.3 − 0.392 × 127 = 228.5 (229)
                      ColourCase{"AboveRangeClamps", {255, 255, 128}, 0xffffe5ffu}),
    test_support::CaseNameFrom(&ColourCase::name));

TEST(VideoWriterFrames, ArgbFrameTakesEachPixelsCoveringChromaSample)
{
    VideoRecipe recipe;
    recipe.width = 4;
    recipe.height = 2;
    recipe.generator = [](uint32_t, VideoPlanes& planes) {
        // Left half black, right half white; the right chroma sample pulls towards red.
        for (uint32_t x = 0; x < 4; ++x) {
            planes.Y(x, 0) = planes.Y(x, 1) = x < 2 ? 16 : 235;
        }
        planes.Cr(1, 0) = 240;
    };
    const std::vector<uint32_t> pixels = test_support::VideoFrameArgb(recipe, 0);
    ASSERT_EQ(pixels.size(), 8u);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t x = 0; x < 4; ++x) {
            const test_support::YCbCr sample{uint8_t(x < 2 ? 16 : 235), 128, uint8_t(x < 2 ? 128 : 240)};
            EXPECT_EQ(pixels[row * 4 + x], test_support::YCbCrToArgb(sample)) << x << "," << row;
        }
    }
}

TEST(VideoWriterContainer, CommandWritesTheSamePicturesLosslesslyWithATone)
{
    test_support::TempFolder folder;
    std::string error;
    ASSERT_EQ(test_support::RunVideoWriter({"container", "-w", "40", "-h", "24", "-n", "3", "-p", "bars", "-r",
                                            "22050", "-c", "1", folder.File("out.wvc")},
                                           &error),
              0)
        << error;
    const std::string stored = test_support::ReadFileBytes(folder.File("out.wvc"));
    const Bytes file(stored.begin(), stored.end());
    bdContainerInfo info{};
    uint32_t offsets[3] = {};
    ASSERT_EQ(bdContainerParse(file.data(), file.size(), &info, offsets), 1);
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.height, 24u);
    EXPECT_EQ(info.frames, 3u);
    EXPECT_EQ(info.rateNumerator, 30u);
    EXPECT_EQ(info.soundRate, 22050u);
    EXPECT_EQ(info.soundChannels, 1u);
    // 3 frames at 30 a second: 0.1 s of 16-bit mono.
    EXPECT_EQ(info.soundBytes, 2205u * 2);
    VideoRecipe recipe;
    recipe.width = 40;
    recipe.height = 24;
    recipe.pattern = VideoPattern::MovingBars;
    std::vector<uint32_t> pixels(40 * 24);
    for (uint32_t f = 0; f < 3; ++f) {
        ASSERT_EQ(bdContainerDecodeFrame(file.data(), info, offsets[f], reinterpret_cast<uint8_t*>(pixels.data())), 1);
        EXPECT_EQ(pixels, test_support::VideoFrameArgb(recipe, f)) << "frame " << f;
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(VideoRecipe&)> change;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// A hook record that counts what reaches it (it never allocates).
struct CountingHooks {
    int calls = 0;
    static void* Allocate(size_t, void* user) { return ++static_cast<CountingHooks*>(user)->calls, nullptr; }
    static void* Reallocate(void*, size_t, void* user) { return ++static_cast<CountingHooks*>(user)->calls, nullptr; }
    static void Free(void*, void* user) { ++static_cast<CountingHooks*>(user)->calls; }
};

class VideoWriterRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(VideoWriterRefusals, WriteNothingAndSayWhy)
{
    VideoRecipe recipe;
    GetParam().change(recipe);
    std::string error;
    EXPECT_TRUE(test_support::WriteOgv(recipe, &error).empty());
    EXPECT_EQ(error.rfind("WriteOgv: ", 0), 0u) << error;
    test_support::TempFolder folder;
    EXPECT_FALSE(test_support::WriteOgvFile(folder.File("bad.ogv"), recipe, &error));
    EXPECT_FALSE(test_support::FileExists(folder.File("bad.ogv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterRefusals,
    ::testing::Values(RefusalCase{"NoStreams", [](VideoRecipe& s) { s.video = false, s.audio = false; }},
                      RefusalCase{"WidthZero", [](VideoRecipe& s) { s.width = 0; }},
                      RefusalCase{"NoFrames", [](VideoRecipe& s) { s.frames = 0; }},
                      RefusalCase{"FrameRateZero", [](VideoRecipe& s) { s.fpsNumerator = 0; }},
                      RefusalCase{"SoundChannelsZero", [](VideoRecipe& s) { s.channels = 0; }},
                      RefusalCase{"SoundRateZero", [](VideoRecipe& s) { s.rate = 0; }}),
    test_support::CaseNameFrom(&RefusalCase::name));

TEST(VideoWriterHooks, CallersRecordStaysCurrentAndUntouched)
{
    CountingHooks counts;
    XiphAllocHookRecord* const before = GetXiphAllocHooks();
    XiphAllocHookRecord record{};
    SetXiphAllocHooks(&record, CountingHooks::Allocate, CountingHooks::Reallocate, CountingHooks::Free, &counts);
    VideoRecipe good;
    good.frames = 3;
    EXPECT_FALSE(test_support::WriteOgv(good).empty());
    EXPECT_EQ(GetXiphAllocHooks(), &record);
    VideoRecipe bad;
    bad.rate = 0;
    EXPECT_TRUE(test_support::WriteOgv(bad).empty());
    EXPECT_EQ(GetXiphAllocHooks(), &record);
    EXPECT_TRUE(test_support::ProbeOgv(test_support::WriteOgv(good)).headersRead);
    EXPECT_EQ(GetXiphAllocHooks(), &record);
    EXPECT_EQ(counts.calls, 0);
    SelectXiphAllocHooks(before);
}

TEST(VideoWriterFiles, FileAndMemoryHoldTheSameBytes)
{
    VideoRecipe recipe;
    recipe.frames = 4;
    const Bytes memory = test_support::WriteOgv(recipe);
    test_support::TempFolder folder;
    std::string error;
    ASSERT_TRUE(test_support::WriteOgvFile(folder.File("same.ogv"), recipe, &error)) << error;
    const std::string stored = test_support::ReadFileBytes(folder.File("same.ogv"));
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), memory);
}

struct ToolCase {
    const char* name;
    std::vector<std::string> options;
    size_t theoraStreams, vorbisStreams;
    uint32_t width, height, fpsNumerator, fpsDenominator;
    size_t frames;
    uint32_t channels, rate;
};
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(VideoWriterTool, WritesTheFileItIsAskedFor)
{
    const ToolCase& c = GetParam();
    test_support::TempFolder folder;
    std::vector<std::string> args = {"ogv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(folder.File("tool.ogv"));
    std::string error;
    ASSERT_EQ(test_support::RunVideoWriter(args, &error), 0) << error;
    const std::string stored = test_support::ReadFileBytes(folder.File("tool.ogv"));
    const OgvProbe probe = test_support::ProbeOgv(Bytes(stored.begin(), stored.end()), false);
    ASSERT_TRUE(probe.headersRead) << probe.error;
    EXPECT_EQ(probe.theoraSerials.size(), c.theoraStreams);
    EXPECT_EQ(probe.vorbisSerials.size(), c.vorbisStreams);
    EXPECT_EQ(probe.pictureWidth, c.width);
    EXPECT_EQ(probe.pictureHeight, c.height);
    EXPECT_EQ(probe.fpsNumerator, c.fpsNumerator);
    EXPECT_EQ(probe.fpsDenominator, c.fpsDenominator);
    EXPECT_EQ(probe.frames.size(), c.frames);
    EXPECT_EQ(probe.channels, c.channels);
    EXPECT_EQ(probe.rate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterTool,
    ::testing::Values(ToolCase{"Defaults", {}, 1, 1, 64, 48, 30, 1, 30, 2, 44100},
                      ToolCase{"SizeRateAndSound",
                               {"-w", "80", "-h", "32", "-n", "5", "-f", "25", "-d", "2", "-r", "22050", "-c", "1",
                                "-p", "bars", "-t", "300"},
                               1, 1, 80, 32, 25, 2, 5, 1, 22050},
                      ToolCase{"PictureOnlyTwoStreams", {"--no-audio", "--two-video", "-n", "3", "-p", "solid"}, 2, 0,
                               64, 48, 30, 1, 3, 0, 0},
                      ToolCase{"SoundOnly", {"--no-video", "-S", "0.25"}, 0, 1, 0, 0, 0, 0, 0, 2, 44100}),
    test_support::CaseNameFrom(&ToolCase::name));

struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
    int code;
};
void PrintTo(const BadArgsCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoWriterToolArguments : public ::testing::TestWithParam<BadArgsCase> {};

TEST_P(VideoWriterToolArguments, AreRefusedAndWriteNoFile)
{
    const BadArgsCase& c = GetParam();
    test_support::TempFolder folder;
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "OUT")
            arg = folder.File("out.ogv");
    }
    std::string error;
    EXPECT_EQ(test_support::RunVideoWriter(args, &error), c.code);
    if (c.code == 2)
        EXPECT_NE(error.find("usage: video-writer"), std::string::npos) << error;
    else
        EXPECT_EQ(error.rfind("Write", 0), 0u) << error;
    EXPECT_FALSE(test_support::FileExists(folder.File("out.ogv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWriterToolArguments,
    ::testing::Values(BadArgsCase{"NoCommand", {}, 2}, BadArgsCase{"UnknownCommand", {"mkv", "OUT"}, 2},
                      BadArgsCase{"NoOutput", {"ogv", "-w", "32"}, 2},
                      BadArgsCase{"UnknownPattern", {"ogv", "-p", "noise", "OUT"}, 2},
                      BadArgsCase{"UnknownChroma", {"ogv", "--chroma", "411", "OUT"}, 2},
                      BadArgsCase{"NumberWithTrailingText", {"ogv", "-n", "12x", "OUT"}, 2},
                      BadArgsCase{"ColourOutOfRange", {"ogv", "-s", "16,300,128", "OUT"}, 2},
                      BadArgsCase{"UnknownOption", {"ogv", "-z", "1", "OUT"}, 2},
                      BadArgsCase{"NothingToWrite", {"ogv", "--no-audio", "--no-video", "OUT"}, 1},
                      BadArgsCase{"SoundRateZero", {"ogv", "-r", "0", "OUT"}, 1},
                      BadArgsCase{"ContainerSixChannels", {"container", "-c", "6", "OUT"}, 2},
                      BadArgsCase{"ContainerWithoutPicture", {"container", "--no-video", "OUT"}, 1}),
    test_support::CaseNameFrom(&BadArgsCase::name));

} // namespace
