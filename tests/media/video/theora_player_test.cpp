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

struct PixelColourCase {
    const char* name;
    int y, cb, cr;
};
void PrintTo(const PixelColourCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.y << ", " << c.cb << ", " << c.cr << ")";
}

class TheoraPixel : public ::testing::TestWithParam<PixelColourCase> {};

TEST_P(TheoraPixel, MatchesStudioRangeColourWithFullAlpha)
{
    const PixelColourCase& c = GetParam();
    EXPECT_TRUE(PixelWithin(bdTheoraPixel(c.y, c.cb, c.cr), ReferencePixel(c.y, c.cb, c.cr), 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TheoraPixel,
                         ::testing::Values(PixelColourCase{"black", 16, 128, 128},
                                           PixelColourCase{"white", 235, 128, 128},
                                           PixelColourCase{"grey", 126, 128, 128}, PixelColourCase{"red", 81, 90, 240},
                                           PixelColourCase{"green", 145, 54, 34}, PixelColourCase{"blue", 41, 240, 110},
                                           PixelColourCase{"below_black_clamps", 0, 128, 128},
                                           PixelColourCase{"above_white_clamps", 255, 255, 255},
                                           PixelColourCase{"all_low_clamps", 0, 0, 0}),
                         test_support::CaseNameFrom(&PixelColourCase::name));

// Every sample value through the fast row conversion: the same pixel as the per-pixel formula,
// at an odd picture offset and with an odd width.
TEST(TheoraConvert, RowsGiveExactlyThePerPixelColours)
{
    constexpr int kW = 33, kH = 5;
    std::vector<uint8_t> luma(size_t(kW + 1) * (kH + 1)), cb(size_t(kW / 2 + 1) * (kH / 2 + 1)), cr(cb.size());
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    };
    for (uint8_t& b : luma)
        b = next();
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = next();
        cr[i] = next();
    }
    // The extremes of every channel.
    luma[1] = 0, luma[2] = 255, cb[1] = 0, cr[1] = 255, cb[2] = 255, cr[2] = 0;
    const int cw = kW / 2 + 1;
    const TheoraPlane planes[3] = {{kW + 1, kH + 1, kW + 1, luma.data()},
                                   {cw, kH / 2 + 1, cw, cb.data()},
                                   {cw, kH / 2 + 1, cw, cr.data()}};
    std::vector<uint32_t> out(size_t(kW) * kH);
    bdTheoraConvert(planes, 1, 1, kW, kH, out.data(), kW * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int lx = x + 1, ly = y + 1;
            const size_t c = size_t(ly / 2) * size_t(cw) + size_t(lx / 2);
            EXPECT_EQ(out[size_t(y) * kW + size_t(x)], bdTheoraPixel(luma[size_t(ly) * (kW + 1) + size_t(lx)], cb[c], cr[c]))
                << "at " << x << ", " << y;
        }
    }
}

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


// ---- Playing writer-made videos ------------------------------------------------------------

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "media/video/video.h"
#include "media/video/xiph_alloc.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "support/display_session.h"
#include "support/loader_session.h"
#include "support/temp_folder.h"
#include "support/video_writer.h"
#include "support/theora_session.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/tasks/threads.h"

#include <windows.h>

#include <functional>

namespace {

using test_support::VideoRecipe;
using test_support::CountedHeap;
using test_support::ScriptedSound;
using test_support::StepUntil;
using test_support::TheoraInstance;

constexpr char kCategory[] = "Theora Video Resources";

struct EventLog {
    struct Entry {
        int event;
        int value;
        std::vector<uint32_t> words;
    };
    std::vector<Entry> entries;
    uint32_t delayMs = 0;   // answered in the fifth word of event 0
    int headersAnswer = 1;
    int stopAtFrame = -1;   // event 4 answers non-zero from this frame count on
    int Count(int event) const
    {
        return int(std::count_if(entries.begin(), entries.end(), [event](const Entry& e) { return e.event == event; }));
    }
    const Entry* First(int event) const
    {
        for (const Entry& e : entries) {
            if (e.event == event)
                return &e;
        }
        return nullptr;
    }
};

int LogEvent(int event, int value, void* data, uintptr_t user)
{
    auto* log = reinterpret_cast<EventLog*>(user);
    EventLog::Entry entry{event, value, {}};
    auto* words = static_cast<uint32_t*>(data);
    int answer = 0;
    if (event == kVideoEventBeforeOpen && words != nullptr) {
        entry.words.assign(words, words + 4);
    } else if (event == kVideoEventHeaders && words != nullptr) {
        entry.words.assign(words, words + 5);
        words[4] = log->delayMs;
        answer = log->headersAnswer;
    } else if (event == kVideoPlayEventFrame && words != nullptr) {
        entry.words.assign(words, words + 2);
        answer = log->stopAtFrame >= 0 && value >= log->stopAtFrame ? 1 : 0;
    }
    log->entries.push_back(entry);
    return answer;
}

// Mean absolute difference over the colour channels.
double MeanError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
    }
    return sum / double(a.size() * 3);
}

// Generated frames are far apart; a decoded one lies within this of its source.
constexpr double kCodecError = 6.0;

// The generated frame as the player should show it.
std::vector<uint32_t> Expected(const VideoRecipe& recipe, int frame)
{
    const test_support::VideoPlanes planes = test_support::VideoFrame(recipe, uint32_t(frame));
    std::vector<uint32_t> pixels(size_t(planes.width) * planes.height);
    const uint32_t sx = planes.width / planes.chromaWidth;
    const uint32_t sy = planes.height / planes.chromaHeight;
    for (uint32_t y = 0; y < planes.height; ++y) {
        for (uint32_t x = 0; x < planes.width; ++x)
            pixels[size_t(y) * planes.width + x] = ReferencePixel(planes.Y(x, y), planes.Cb(x / sx, y / sy),
                                                                  planes.Cr(x / sx, y / sy));
    }
    return pixels;
}

class TheoraPlayer : public ::testing::Test {
protected:
    void Run(const std::function<void()>& body)
    {
        test_support::RunWithDisplay([&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
            // The loader's threads live inside the display session's thread registry.
            test_support::LoaderSession loader;
            ASSERT_TRUE(loader.Started());
            texturesAtStart_ = test_support::TheoraTextureCount();
            body();
        });
    }
    std::string Clip(const VideoRecipe& recipe, const char* name = "clip.ogv")
    {
        const std::string path = folder_.File(name);
        std::string error;
        EXPECT_TRUE(test_support::WriteOgvFile(path, recipe, &error)) << error;
        return path;
    }
    // Everything the player made is gone.
    void ExpectAllReleased()
    {
        EXPECT_EQ(heap_.Blocks(), 0);
        EXPECT_EQ(sound_.voicesAlive, 0);
        EXPECT_EQ(sound_.deviceReferences, 0);
        EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart_);
    }
    // Steps a playing instance with one frame's worth of sound played before each step,
    // until it ends; each picture handed out is checked against the frame it must hold.
    int PlayChecked(bdVideoInstance* instance, const VideoRecipe& recipe, int* checked)
    {
        const uint64_t frameSamples = uint64_t(recipe.rate) * recipe.fpsDenominator / recipe.fpsNumerator;
        std::vector<int> counts;  // frames decoded after each decode
        int steps = 0;
        while (instance->state != kVideoStateFree && steps < int(recipe.frames) * 20) {
            sound_.Play(frameSamples);
            bdTheoraUpdate(instance);
            ++steps;
            if (instance->state == kVideoStateFree)
                break;
            counts.push_back(instance->frameCount);
            bdTexture* texture = bdTheoraGetTexture(instance);
            // The picture handed out is the one converted by the decode before the last.
            if (texture == nullptr || counts.size() < 3 || counts[counts.size() - 2] == 0)
                continue;
            const int frame = counts[counts.size() - 2] - 1;
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = test_support::ReadTexture(texture, &width, &height);
            EXPECT_EQ(width, int(recipe.width));
            EXPECT_EQ(height, int(recipe.height));
            const double own = MeanError(pixels, Expected(recipe, frame));
            EXPECT_LT(own, kCodecError) << "frame " << frame;
            if (frame + 1 < int(recipe.frames)) {
                EXPECT_LT(own, MeanError(pixels, Expected(recipe, frame + 1))) << "frame " << frame;
            }
            ++*checked;
        }
        return steps;
    }

    ScriptedSound sound_;
    test_support::TempFolder folder_;
    CountedHeap heap_;
    int texturesAtStart_ = 0;
};

// Bars that move half a bar a frame: neighbouring frames differ in half their columns.
VideoRecipe SmallClip()
{
    VideoRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.fpsNumerator = 30;
    recipe.fpsDenominator = 1;
    recipe.frames = 12;
    recipe.pattern = test_support::VideoPattern::MovingBars;
    recipe.barStep = 4;
    recipe.rate = 44100;
    recipe.channels = 2;
    return recipe;
}

TEST_F(TheoraPlayer, FileFramesReadBackFromTexturesWithinCodecError)
{
    Run([&] {
        const VideoRecipe recipe = SmallClip();
        const std::string path = Clip(recipe);
        EventLog log;
        bdVideoInstance instance =
            TheoraInstance(path, 0, LogEvent, reinterpret_cast<uintptr_t>(&log), heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state != kVideoStateOpenTheora &&
                                                      instance.state != kVideoStateBuffering; }));
        ASSERT_EQ(instance.state, kVideoStatePlaying);
        ASSERT_NE(log.First(kVideoEventBeforeOpen), nullptr);
        const uint32_t fileSize = uint32_t(test_support::ReadFileBytes(path).size());
        EXPECT_EQ(log.First(kVideoEventBeforeOpen)->words, (std::vector<uint32_t>{65536, 7, 6, fileSize}));
        ASSERT_NE(log.First(kVideoEventHeaders), nullptr);
        EXPECT_EQ(log.First(kVideoEventHeaders)->words, (std::vector<uint32_t>{64, 48, 0, 30, 0}));

        int checked = 0;
        PlayChecked(&instance, recipe, &checked);
        EXPECT_EQ(instance.state, kVideoStateFree);
        EXPECT_GE(checked, int(recipe.frames) - 3);
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, CodecMemoryIsCountedUnderItsCategoryAndGoesAtClose)
{
    Run([&] {
        const std::string path = Clip(SmallClip());
        XiphAllocHookRecord* const current = GetXiphAllocHooks();
        bdVideoInstance instance = TheoraInstance(path, 0, nullptr, 0, heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state == kVideoStatePlaying; }));
        bdTheoraUpdate(&instance);
        // The player's record is current only during its own codec calls.
        EXPECT_EQ(GetXiphAllocHooks(), current);
        // Every block the player and the codecs hold sits in the instance's heap under the
        // player's category, none kept for a delayed release.
        EXPECT_GT(heap_.Blocks(kCategory), 5);
        EXPECT_EQ(heap_.Blocks(kCategory), heap_.Blocks());
        EXPECT_EQ(heap_.DelayedBlocks(), 0);
        EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart_ + 2);
        bdTheoraClose(&instance);
        EXPECT_EQ(instance.player, nullptr);
        EXPECT_EQ(GetXiphAllocHooks(), current);
        ExpectAllReleased();
    });
}

// Nothing played: the picture waits for the sound. Ten frames' worth played at once: one
// frame is decoded each step until the picture has caught up.
TEST_F(TheoraPlayer, PlayedSamplesAreTheClockAndABehindPictureCatchesUpOneFrameAStep)
{
    Run([&] {
        VideoRecipe recipe = SmallClip();
        recipe.frames = 30;
        const std::string path = Clip(recipe);
        bdVideoInstance instance = TheoraInstance(path, 0, nullptr, 0, heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state == kVideoStatePlaying; }));
        for (int i = 0; i < 5; ++i)
            bdTheoraUpdate(&instance);
        EXPECT_EQ(instance.frameCount, 0);
        // 10.5 frames of time.
        sound_.Play(uint64_t(recipe.rate) * 21 / 60);
        std::vector<int> counts;
        for (int i = 0; i < 14; ++i) {
            bdTheoraUpdate(&instance);
            counts.push_back(instance.frameCount);
        }
        // With c frames decoded the picture's time is c / 30 s: decoding goes on while that is
        // below 10.5 / 30 s, so it stops at 11 frames.
        for (size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(counts[i], std::min<int>(int(i) + 1, 11)) << "step " << i;
        bdTheoraClose(&instance);
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, SilenceLeadsTheSoundAndBlocksGoInPairsThenOneForEachFinished)
{
    Run([&] {
        VideoRecipe recipe = SmallClip();
        recipe.rate = 48000;
        const std::string path = Clip(recipe);
        EventLog log;
        log.delayMs = 100;
        bdVideoSetGlobalVolume(51);
        bdVideoInstance instance =
            TheoraInstance(path, 0, LogEvent, reinterpret_cast<uintptr_t>(&log), heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state == kVideoStatePlaying; }));
        bdTheoraUpdate(&instance);
        test_support::ScriptedVoice* voice = sound_.Voice();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->channels, 2);
        EXPECT_EQ(voice->rate, 48000);
        ASSERT_EQ(voice->blocks.size(), 2u);
        EXPECT_TRUE(voice->started);
        // 192000 / 30 × 4 = 25600 bytes a block; 100 ms at 48000 Hz stereo = 19200 bytes.
        ASSERT_EQ(voice->blocks[0].size(), 25600u);
        const std::vector<uint8_t>& first = voice->blocks[0];
        EXPECT_TRUE(std::all_of(first.begin(), first.begin() + 19200, [](uint8_t b) { return b == 0; }));
        EXPECT_FALSE(std::all_of(first.begin() + 19200, first.end(), [](uint8_t b) { return b == 0; }));
        // 255 / 255 × 51 / 255.
        EXPECT_NEAR(voice->volume, 0.2f, 1e-4f);
        EXPECT_EQ(sound_.Play(25600 / 4), 1);
        bdTheoraUpdate(&instance);
        EXPECT_EQ(voice->blocks.size(), 3u);
        bdTheoraUpdate(&instance);
        EXPECT_EQ(voice->blocks.size(), 3u);
        bdVideoSetGlobalVolume(255);
        bdTheoraClose(&instance);
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, PauseStopsTheVoiceAndResumeStartsIt)
{
    Run([&] {
        const std::string path = Clip(SmallClip());
        bdVideoInstance instance = TheoraInstance(path, kVideoFlagPauseWhenBuffered, nullptr, 0, heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state >= kVideoStatePlaying; }));
        EXPECT_EQ(instance.state, kVideoStatePaused);
        EXPECT_EQ(bdTheoraPause(&instance, 1), kVideoStatePaused);
        instance.state = bdTheoraPause(&instance, 0);
        ASSERT_EQ(instance.state, kVideoStatePlaying);
        bdTheoraUpdate(&instance);
        test_support::ScriptedVoice* voice = sound_.Voice();
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(voice->started);
        instance.state = bdTheoraPause(&instance, 1);
        EXPECT_EQ(instance.state, kVideoStatePaused);
        EXPECT_FALSE(voice->started);
        // A block finishing while paused brings no new one, and the paused steps decode nothing.
        const size_t submitted = voice->blocks.size();
        const int frames = instance.frameCount;
        sound_.Play(uint64_t(SmallClip().rate));
        for (int i = 0; i < 3; ++i)
            bdTheoraUpdate(&instance);
        EXPECT_EQ(voice->blocks.size(), submitted);
        EXPECT_EQ(instance.frameCount, frames);
        EXPECT_EQ(bdTheoraPause(&instance, 0), kVideoStatePlaying);
        EXPECT_TRUE(voice->started);
        bdTheoraClose(&instance);
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, OnlyTheLastBlockCarriesTheEndOfStreamAndTheLoopReopensUntilTheBudgetIsSpent)
{
    Run([&] {
        const std::string path = Clip(SmallClip());
        sound_.autoPlay = true;
        EventLog log;
        bdVideoInstance instance =
            TheoraInstance(path, kVideoFlagLoop, LogEvent, reinterpret_cast<uintptr_t>(&log), heap_.Params());
        instance.reopenBudget = 3;
        // Opens at budgets 2 and 1; the third end spends it.
        ASSERT_TRUE(StepUntil(&instance, [&] { return log.Count(kVideoEventReopenSpent) == 1; }));
        EXPECT_EQ(instance.state, kVideoStateFree);
        EXPECT_EQ(log.Count(kVideoEventBeforeOpen), 2);
        EXPECT_EQ(sound_.voicesMade, 2);
        test_support::ScriptedVoice* voice = sound_.Voice();
        ASSERT_NE(voice, nullptr);
        ASSERT_GE(voice->flags.size(), 2u);
        for (size_t i = 0; i + 1 < voice->flags.size(); ++i)
            EXPECT_EQ(voice->flags[i], 0u) << "block " << i;
        EXPECT_EQ(voice->flags.back(), kTheoraSubmitEndOfStream);
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, VideoInMemoryShorterThanTheStartAmountStartsOnceAllOfItIsInTheRing)
{
    Run([&] {
        VideoRecipe recipe = SmallClip();
        recipe.width = 32;
        recipe.height = 32;
        recipe.frames = 4;
        const std::string bytes = test_support::ReadFileBytes(Clip(recipe));
        ASSERT_LT(bytes.size(), 65536u);
        sound_.autoPlay = true;
        EventLog log;
        bdVideoInstance instance =
            TheoraInstance("", kVideoFlagInMemory, LogEvent, reinterpret_cast<uintptr_t>(&log), heap_.Params());
        instance.memoryData = bytes.data();
        instance.memorySize = uint32_t(bytes.size());
        bdTheoraUpdate(&instance);
        ASSERT_EQ(instance.state, kVideoStateBuffering);
        bdTheoraUpdate(&instance);
        EXPECT_EQ(instance.state, kVideoStatePlaying);
        ASSERT_NE(log.First(kVideoEventBeforeOpen), nullptr);
        EXPECT_EQ(log.First(kVideoEventBeforeOpen)->words,
                  (std::vector<uint32_t>{65536, 7, 0, uint32_t(bytes.size())}));
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state == kVideoStateFree; }, 200));
        EXPECT_EQ(instance.frameCount, int(recipe.frames));
        ExpectAllReleased();
    });
}

TEST_F(TheoraPlayer, RingFedByTheCallerBuffersUntilTheStartAmountAndEndsWhenClosedForWriting)
{
    Run([&] {
        // Noise does not compress: well over the start amount.
        VideoRecipe recipe = SmallClip();
        recipe.frames = 40;
        recipe.generator = [](uint32_t frame, test_support::VideoPlanes& planes) {
            uint32_t state = 0x9E3779B9u * (frame + 1);
            auto next = [&state] {
                state = state * 1664525u + 1013904223u;
                return uint8_t(16 + (state >> 24) % 220);
            };
            for (uint8_t& b : planes.y)
                b = next();
            for (uint8_t& b : planes.cb)
                b = next();
            for (uint8_t& b : planes.cr)
                b = next();
        };
        const std::string bytes = test_support::ReadFileBytes(Clip(recipe));
        ASSERT_GT(bytes.size(), 65536u + 4096u);
        sound_.autoPlay = true;
        bdVideoInstance instance = TheoraInstance("", kVideoFlagTheoraRing, nullptr, 0, heap_.Params());
        bdTheoraUpdate(&instance);
        ASSERT_EQ(instance.state, kVideoStateBuffering);
        size_t fed = 0;
        auto feed = [&](size_t most) {
            const size_t count = std::min(most, bytes.size() - fed);
            if (count > 0 && bdVideoReadStream(instance.player, bytes.data() + fed, uint32_t(count)) == 1)
                fed += count;
        };
        while (fed + 4096 < 65536) {
            feed(4096);
            bdTheoraUpdate(&instance);
            ASSERT_EQ(instance.state, kVideoStateBuffering) << fed << " bytes";
        }
        feed(4096);
        bdTheoraUpdate(&instance);
        ASSERT_EQ(instance.state, kVideoStatePlaying);
        // More than the ring holds is refused whole.
        EXPECT_EQ(bdVideoReadStream(instance.player, bytes.data(), 8u << 20), 0);
        for (int i = 0; i < 2000 && fed < bytes.size(); ++i) {
            feed(16384);
            bdTheoraUpdate(&instance);
        }
        ASSERT_EQ(fed, bytes.size());
        EXPECT_EQ(bdVideoReadStream(instance.player, nullptr, 0), 1);
        const bool ended = StepUntil(&instance, [&] { return instance.state == kVideoStateFree; }, 400);
        EXPECT_TRUE(ended) << "state " << instance.state << " after " << instance.frameCount << " frames";
        if (!ended)
            bdTheoraClose(&instance);
        EXPECT_EQ(instance.frameCount, int(recipe.frames));
        ExpectAllReleased();
    });
}

// ---- Header figures are file input --------------------------------------------------------

// A field of one stream's identification header (first packet of its beginning page),
// rewritten and the page sealed again.
void PatchIdentification(std::string* bytes, const char* magic, size_t offset, const std::vector<uint8_t>& value)
{
    for (const test_support::OggPageSpan& page : test_support::OggPagesOf(*bytes)) {
        const size_t packet = page.offset + test_support::OggPageHeaderSize(*bytes, page);
        if ((page.flags & 2) == 0 || bytes->compare(packet + 1, 6, magic) != 0)
            continue;
        for (size_t i = 0; i < value.size(); ++i)
            (*bytes)[packet + offset + i] = char(value[i]);
        test_support::SealOggPage(bytes, page);
        return;
    }
    ADD_FAILURE() << "no " << magic << " identification header";
}

struct RefusedCase {
    const char* name;
    std::function<void(VideoRecipe&)> shape = nullptr;  // the written clip's differences
    // Theora identification bytes from offset 10 (big-endian): frame width and height in
    // macroblocks, picture width; written over the encoded ones.
    std::vector<uint8_t> frameBytes{};
    int refuseRateBelow = 0;  // the voice refuses lower rates
    bool failDevice = false;
    int headersAnswer = 1;
    bool emptyFile = false;
    bool missingFile = false;
};
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TheoraRefusedStart : public TheoraPlayer, public ::testing::WithParamInterface<RefusedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraRefusedStart,
    ::testing::Values(
        RefusedCase{.name = "no_sound_stream", .shape = [](VideoRecipe& s) { s.audio = false; }},
        RefusedCase{.name = "no_picture_stream", .shape = [](VideoRecipe& s) { s.video = false; }},
        RefusedCase{.name = "two_picture_streams", .shape = [](VideoRecipe& s) { s.secondVideo = true; }},
        RefusedCase{.name = "mono_sound", .shape = [](VideoRecipe& s) { s.channels = 1; }},
        RefusedCase{.name = "six_channels", .shape = [](VideoRecipe& s) { s.channels = 6; }},
        RefusedCase{.name = "mono_declared", .shape = [](VideoRecipe& s) { s.headerChannels = 1; }},
        RefusedCase{.name = "chroma_422", .shape = [](VideoRecipe& s) { s.chroma = test_support::VideoChroma::Yuv422; }},
        RefusedCase{.name = "half_a_frame_a_second",
                    .shape = [](VideoRecipe& s) { s.headerFpsNumerator = 1, s.headerFpsDenominator = 2; }},
        RefusedCase{.name = "no_frame_rate", .shape = [](VideoRecipe& s) { s.headerFpsNumerator = 0; }},
        RefusedCase{.name = "picture_width_0", .shape = [](VideoRecipe& s) { s.headerPictureWidth = 0; }},
        RefusedCase{.name = "picture_height_0", .shape = [](VideoRecipe& s) { s.headerPictureHeight = 0; }},
        // 4096 macroblocks (65536 pixels) across, 3 down, a picture as wide as the frame.
        RefusedCase{.name = "wider_than_any_texture", .frameBytes = {0x10, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00}},
        RefusedCase{.name = "rate_500", .shape = [](VideoRecipe& s) { s.headerRate = 500; }},
        RefusedCase{.name = "rate_the_voice_refuses", .refuseRateBelow = 48000},
        RefusedCase{.name = "no_sound_device", .failDevice = true},
        RefusedCase{.name = "headers_declined", .headersAnswer = 0},
        RefusedCase{.name = "empty_file", .emptyFile = true},
        RefusedCase{.name = "missing_file", .missingFile = true}),
    test_support::CaseNameFrom(&RefusedCase::name));

TEST_P(TheoraRefusedStart, FailsTheStartAndLeavesNothingBehind)
{
    const RefusedCase& c = GetParam();
    Run([&] {
        VideoRecipe recipe = SmallClip();
        if (c.shape)
            c.shape(recipe);
        std::string path = Clip(recipe);
        if (!c.frameBytes.empty()) {
            std::string bytes = test_support::ReadFileBytes(path);
            PatchIdentification(&bytes, "theora", 10, c.frameBytes);
            ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
        }
        if (c.emptyFile) {
            ASSERT_TRUE(test_support::WriteWholeFile(path, ""));
        }
        if (c.missingFile)
            path = folder_.File("absent.ogv");
        sound_.refuseRateBelow = c.refuseRateBelow;
        sound_.failDevice = c.failDevice;
        EventLog log;
        log.headersAnswer = c.headersAnswer;
        bdVideoInstance instance =
            TheoraInstance(path, 0, LogEvent, reinterpret_cast<uintptr_t>(&log), heap_.Params());
        ASSERT_TRUE(StepUntil(&instance, [&] { return instance.state == kVideoStateFree; }, 2000));
        EXPECT_EQ(instance.player, nullptr);
        EXPECT_EQ(instance.frameCount, 0);
        EXPECT_EQ(log.Count(kVideoEventReopenSpent), 0);
        ExpectAllReleased();
    });
}

// ---- The blocking play ---------------------------------------------------------------------

int g_playViewEffectClears = 0;
int g_framesAtClear = -1;
EventLog* g_playLog = nullptr;
void* RecordViewEffect(void* effect)
{
    if (effect == nullptr) {
        ++g_playViewEffectClears;
        g_framesAtClear = g_playLog != nullptr ? g_playLog->Count(kVideoPlayEventFrame) : -1;
    }
    return nullptr;
}

TEST_F(TheoraPlayer, BlockingPlayShowsEveryFrameAndAnswersPlayed)
{
    Run([&] {
        const VideoRecipe recipe = SmallClip();
        const std::string path = Clip(recipe);
        sound_.autoPlay = true;
        EventLog log;
        g_playLog = &log;
        g_playViewEffectClears = 0;
        bdVideoSetViewEffectSetter(RecordViewEffect);
        const int result = bdTheoraPlayStream(path.c_str(), kVideoFlagNoInputUpdate, LogEvent,
                                              reinterpret_cast<uintptr_t>(&log), 255, 0, nullptr);
        bdVideoSetViewEffectSetter(nullptr);
        g_playLog = nullptr;
        EXPECT_EQ(result, kVideoPlayPlayed);
        EXPECT_EQ(g_playViewEffectClears, 1);
        EXPECT_EQ(g_framesAtClear, 0);
        ASSERT_GT(log.Count(kVideoPlayEventFrame), 0);
        int last = 0;
        for (const EventLog::Entry& e : log.entries) {
            if (e.event != kVideoPlayEventFrame)
                continue;
            EXPECT_EQ(e.words, (std::vector<uint32_t>{64, 48}));
            EXPECT_GE(e.value, last);
            last = e.value;
        }
        EXPECT_EQ(last, int(recipe.frames));
        ExpectAllReleased();
    });
}

struct BlockingPlayCase {
    const char* name;
    uint32_t flags;
    int stopAtFrame;
    int channels;
    bool missing;
    int result;
    int opens;  // event 14 seen
};
void PrintTo(const BlockingPlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class TheoraBlockingPlay : public TheoraPlayer, public ::testing::WithParamInterface<BlockingPlayCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraBlockingPlay,
    ::testing::Values(
        BlockingPlayCase{"stopped_by_the_callback", kVideoFlagNoInputUpdate, 3, 2, false, kVideoPlayStopped, 1},
        BlockingPlayCase{"with_the_input_update", 0, 3, 2, false, kVideoPlayStopped, 1},
        BlockingPlayCase{"mono_fails", kVideoFlagNoInputUpdate, -1, 1, false, kVideoPlayFailed, 1},
        BlockingPlayCase{"missing_fails", kVideoFlagNoInputUpdate, -1, 2, true, kVideoPlayFailed, 0},
        BlockingPlayCase{"looping_until_stopped", kVideoFlagNoInputUpdate | kVideoFlagLoop, 1000, 2, false,
                         kVideoPlayStopped, 3}),
    test_support::CaseNameFrom(&BlockingPlayCase::name));

// The looping case stops at the first frame of its third play.
int StopInThirdPlay(int event, int value, void* data, uintptr_t user)
{
    const int answer = LogEvent(event, value, data, user);
    const auto* log = reinterpret_cast<const EventLog*>(user);
    return event == kVideoPlayEventFrame && log->Count(kVideoEventBeforeOpen) == 3 ? 1 : answer;
}

TEST_P(TheoraBlockingPlay, AnswersItsResultAndReleasesEverything)
{
    const BlockingPlayCase& c = GetParam();
    Run([&] {
        VideoRecipe recipe = SmallClip();
        recipe.channels = uint32_t(c.channels);
        recipe.audio = c.channels > 0;
        std::string path = Clip(recipe);
        if (c.missing)
            path = folder_.File("absent.ogv");
        sound_.autoPlay = true;
        EventLog log;
        log.stopAtFrame = c.stopAtFrame;
        const bool loop = (c.flags & kVideoFlagLoop) != 0;
        const int result = bdTheoraPlayStream(path.c_str(), c.flags, loop ? StopInThirdPlay : LogEvent,
                                              reinterpret_cast<uintptr_t>(&log), 255, 0, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log.Count(kVideoEventBeforeOpen), c.opens);
        if (c.result == kVideoPlayStopped && !loop) {
            EXPECT_EQ(log.entries.back().value, c.stopAtFrame);
        }
        ExpectAllReleased();
    });
}

// Without the background loader nothing ever arrives: only quitting ends the buffer poll,
// which must keep reading the window's messages to see it.
class TheoraPlayerNoLoader : public ::testing::Test {
protected:
    ScriptedSound sound_;
    test_support::TempFolder folder_;
};

TEST_F(TheoraPlayerNoLoader, BufferPollEndsOnQuitSeenThroughTheMessageLoop)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::string path = folder_.File("never.ogv");
        ASSERT_TRUE(test_support::WriteWholeFile(path, std::string(200000, 'x')));
        ASSERT_EQ(bkIsLoaderRunning(), 0);
        PostQuitMessage(0);
        const int result = bdTheoraPlayStream(path.c_str(), kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr);
        const int quit = bGetQuitFlag();
        bSetQuitFlag(0);
        EXPECT_EQ(result, kVideoPlayFailed);
        EXPECT_EQ(quit, 1);
        EXPECT_EQ(sound_.voicesAlive, 0);
    });
}

// ---- Through the video layer ---------------------------------------------------------------

TEST_F(TheoraPlayer, LayerInstancePlaysThroughPresentsAndClosesWithEvent12)
{
    Run([&] {
        const VideoRecipe recipe = SmallClip();
        const std::string path = Clip(recipe);
        EventLog log;
        int owner = 0;
        bdVideoInstance* instance = bdVideoOpen(&owner, path.c_str(), 0, LogEvent, reinterpret_cast<uintptr_t>(&log),
                                                255, 0, 0, heap_.Params());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->playerKind, kVideoPlayerTheora);
        EXPECT_EQ(bdVideoFind(&owner), instance);
        const uint64_t frameSamples = uint64_t(recipe.rate) / 30;
        for (int i = 0; i < 2000 && instance->frameCount < 5; ++i) {
            sound_.Play(frameSamples);
            bdPresentFrame(0, 0, 0, 127, 0);
            bSleep(1);
        }
        EXPECT_GE(instance->frameCount, 5);
        EXPECT_EQ(bdVideoIsPlaying(instance), 1);
        EXPECT_NE(bdVideoGetTexture(instance), nullptr);
        EXPECT_EQ(bdVideoClose(instance), 1);
        EXPECT_EQ(log.Count(kVideoEventClosing), 1);
        EXPECT_EQ(bdVideoClose(instance), 0);
        ExpectAllReleased();
    });
}

} // namespace
