// The voice table on Wine's real DirectSound 8: levels, pans and frequencies read back from
// the voices' buffers, the refresh's 100 ms rule on an injected clock, pause, stop.

#include "media/sound/samples.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/fake_input.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <ostream>

using test_support::FakeClock;
using test_support::MakeControlBuffer;
using test_support::SoundSession;

namespace {

constexpr int kVoiceSampleRate = 22050;
constexpr int kFrames = 4410;

bsSample MakeSample(uint32_t rate, uint8_t group)
{
    bsSample sample = {};
    sample.rate = rate;
    sample.group = group;
    sample.channels = 1;
    sample.bits = 16;
    return sample;
}

// Puts a fresh buffer on voice v as a voice the starts would leave: playing, started now.
IDirectSoundBuffer* StartVoice(int v, const bsSample* sample, uint32_t playFlags = 0, bool play = false)
{
    IDirectSoundBuffer* buffer = MakeControlBuffer(kVoiceSampleRate, kFrames);
    bsVoice* voice = bsGetVoice(v);
    if (buffer == nullptr || voice == nullptr)
        return nullptr;
    voice->buffer = buffer;
    voice->sample = sample;
    voice->playFlags = playFlags;
    voice->startTime = bGetTicks();
    bsSetVoiceState(v, kVoicePlaying);
    if (play)
        buffer->Play(0, 0, (playFlags & kPlayLoop) != 0 ? DSBPLAY_LOOPING : 0);
    return buffer;
}

long ReadVolume(IDirectSoundBuffer* buffer)
{
    LONG value = 1;
    buffer->GetVolume(&value);
    return value;
}

long ReadPan(IDirectSoundBuffer* buffer)
{
    LONG value = 1;
    buffer->GetPan(&value);
    return value;
}

DWORD ReadFrequency(IDirectSoundBuffer* buffer)
{
    DWORD value = 0;
    buffer->GetFrequency(&value);
    return value;
}

DWORD ReadStatus(IDirectSoundBuffer* buffer)
{
    DWORD value = 0;
    buffer->GetStatus(&value);
    return value;
}

} // namespace

// Level × the master or group level (255) >> 8 through the level table.
struct VoiceLevelCase {
    const char* name;
    int level;
    uint8_t group;
    uint32_t voiceFlags;
    long millibels;
};

void PrintTo(const VoiceLevelCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundVoiceLevels : public ::testing::TestWithParam<VoiceLevelCase> {};

TEST_P(SoundVoiceLevels, SetsTheScaledLevelOnTheBuffer)
{
    const VoiceLevelCase& c = GetParam();
    SoundSession session;
    const bsSample sample = MakeSample(kVoiceSampleRate, c.group);
    IDirectSoundBuffer* buffer = StartVoice(5, &sample);
    ASSERT_NE(buffer, nullptr);
    bsSetVoiceFlags(5, c.voiceFlags);
    bsSetVoiceVolume(5, c.level);
    EXPECT_EQ(ReadVolume(buffer), c.millibels);
    EXPECT_EQ(bsGetVoice(5)->baseLevel, c.level);
    EXPECT_EQ(bsGetVoice(5)->currentLevel, c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SoundVoiceLevels,
    ::testing::Values(VoiceLevelCase{"Full", 255, 0, 0, 0}, VoiceLevelCase{"Level254", 254, 0, 0, -6},
                      VoiceLevelCase{"Level200", 200, 0, 0, -215}, VoiceLevelCase{"Half", 128, 0, 0, -605},
                      VoiceLevelCase{"Quarter", 64, 0, 0, -1214}, VoiceLevelCase{"Level2", 2, 0, 0, -4813},
                      VoiceLevelCase{"Level1IsSilent", 1, 0, 0, -10000}, VoiceLevelCase{"Zero", 0, 0, 0, -10000},
                      VoiceLevelCase{"StreamMaster", 128, 0, kVoiceStreamMaster, -605},
                      // Group levels start at full: a group's voice is heard like group 0's.
                      VoiceLevelCase{"Group3Half", 128, 3, 0, -605}, VoiceLevelCase{"Group255Full", 255, 255, 0, 0}),
    test_support::CaseNameFrom(&VoiceLevelCase::name));

struct VoicePanCase {
    const char* name;
    int pan;
    long millibels;
};

void PrintTo(const VoicePanCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundVoicePans : public ::testing::TestWithParam<VoicePanCase> {};

TEST_P(SoundVoicePans, SetsTheConvertedPanOnTheBuffer)
{
    SoundSession session;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    IDirectSoundBuffer* buffer = StartVoice(0, &sample);
    ASSERT_NE(buffer, nullptr);
    bsSetVoicePan(0, GetParam().pan);
    EXPECT_EQ(ReadPan(buffer), GetParam().millibels);
}

INSTANTIATE_TEST_SUITE_P(Pans, SoundVoicePans,
                         ::testing::Values(VoicePanCase{"FullLeft", -255, -10000}, VoicePanCase{"HalfLeft", -128, -605},
                                           VoicePanCase{"Centre", 0, 0}, VoicePanCase{"HalfRight", 128, 605},
                                           VoicePanCase{"FullRight", 255, 10000}),
                         test_support::CaseNameFrom(&VoicePanCase::name));

// Frequencies: 0 the sample's rate, others clamped to the device's range.
struct VoiceFrequencyCase {
    const char* name;
    int hz;
    // 0 and 1: the device's minimum and maximum; else this rate.
    int expected;
};

void PrintTo(const VoiceFrequencyCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundVoiceFrequencies : public ::testing::TestWithParam<VoiceFrequencyCase> {};

TEST_P(SoundVoiceFrequencies, SetsTheClampedRateOnTheBuffer)
{
    SoundSession session;
    const bsSample sample = MakeSample(11025, 0);
    IDirectSoundBuffer* buffer = StartVoice(47, &sample);
    ASSERT_NE(buffer, nullptr);
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(bsGetDirectSound()->GetCaps(&caps), DS_OK);
    const int expected = GetParam().expected == 0   ? int(caps.dwMinSecondarySampleRate)
                         : GetParam().expected == 1 ? int(caps.dwMaxSecondarySampleRate)
                                                    : GetParam().expected;
    bsSetVoiceFrequency(47, GetParam().hz);
    EXPECT_EQ(int(ReadFrequency(buffer)), expected);
    EXPECT_EQ(bsGetVoice(47)->frequencyOverride, expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundVoiceFrequencies,
                         ::testing::Values(VoiceFrequencyCase{"Plain", 32000, 32000},
                                           VoiceFrequencyCase{"ZeroIsTheSampleRate", 0, 11025},
                                           VoiceFrequencyCase{"BelowTheRange", 1, 0},
                                           VoiceFrequencyCase{"AboveTheRange", 10000000, 1}),
                         test_support::CaseNameFrom(&VoiceFrequencyCase::name));

TEST(SoundVoices, SilentBufferKeepsItsVoiceFor100MillisecondsAfterTheStart)
{
    SoundSession session;
    FakeClock clock;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    ASSERT_NE(StartVoice(3, &sample), nullptr);
    clock.AdvanceMs(99);
    EXPECT_EQ(bsGetVoiceState(3), kVoicePlaying);
    EXPECT_NE(bsGetVoice(3)->buffer, nullptr);
    clock.AdvanceMs(1);
    EXPECT_EQ(bsGetVoiceState(3), kVoiceFree);
    EXPECT_EQ(bsGetVoice(3)->buffer, nullptr);
}

TEST(SoundVoices, PlayingBufferKeepsItsVoiceLongAfterTheStart)
{
    SoundSession session;
    FakeClock clock;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    ASSERT_NE(StartVoice(4, &sample, kPlayLoop, true), nullptr);
    clock.AdvanceMs(5000);
    EXPECT_EQ(bsGetVoiceState(4), kVoicePlaying);
}

TEST(SoundVoices, PauseStopsTheBufferAndResumeLoopsItAgain)
{
    SoundSession session;
    FakeClock clock;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    IDirectSoundBuffer* buffer = StartVoice(6, &sample, kPlayLoop, true);
    ASSERT_NE(buffer, nullptr);
    bsPauseVoice(6, 1);
    EXPECT_EQ(ReadStatus(buffer) & DSBSTATUS_PLAYING, 0u);
    clock.AdvanceMs(1000);
    // A paused voice is never freed by the refresh.
    EXPECT_EQ(bsGetVoiceState(6), kVoicePaused);
    bsPauseVoice(6, 0);
    EXPECT_EQ(ReadStatus(buffer) & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    EXPECT_EQ(bsGetVoiceState(6), kVoicePlaying);
}

TEST(SoundVoices, ResumeWithoutTheLoopFlagPlaysOnce)
{
    SoundSession session;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    IDirectSoundBuffer* buffer = StartVoice(7, &sample, 0, true);
    ASSERT_NE(buffer, nullptr);
    bsPauseVoice(7, 1);
    bsPauseVoice(7, 0);
    EXPECT_EQ(ReadStatus(buffer) & DSBSTATUS_LOOPING, 0u);
}

TEST(SoundVoices, StopFreesTheVoiceAndForgetsItsSample)
{
    SoundSession session;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    ASSERT_NE(StartVoice(9, &sample, kPlayLoop, true), nullptr);
    const Vector3 followed = {1.0f, 2.0f, 3.0f, 1.0f};
    bsGetVoice(9)->followedPosition = &followed;
    bsStopVoice(9);
    EXPECT_EQ(bsGetVoiceState(9), kVoiceFree);
    EXPECT_EQ(bsGetVoice(9)->buffer, nullptr);
    EXPECT_EQ(bsGetVoice(9)->sample, nullptr);
    EXPECT_EQ(bsGetVoice(9)->followedPosition, nullptr);
}

TEST(SoundVoices, StopSampleVoicesCountsOnlyTheVoicesOfThatSample)
{
    SoundSession session;
    const bsSample first = MakeSample(kVoiceSampleRate, 0);
    const bsSample second = MakeSample(kVoiceSampleRate, 0);
    ASSERT_NE(StartVoice(1, &first, kPlayLoop, true), nullptr);
    ASSERT_NE(StartVoice(2, &second, kPlayLoop, true), nullptr);
    ASSERT_NE(StartVoice(30, &first, kPlayLoop, true), nullptr);
    EXPECT_EQ(bsStopSampleVoices(&first), 2);
    EXPECT_EQ(bsGetVoiceState(1), kVoiceFree);
    EXPECT_EQ(bsGetVoiceState(30), kVoiceFree);
    EXPECT_EQ(bsGetVoiceState(2), kVoicePlaying);
    EXPECT_EQ(bsStopSampleVoices(&first), 0);
}

TEST(SoundVoices, StopAllFreesEveryVoice)
{
    SoundSession session;
    const bsSample sample = MakeSample(kVoiceSampleRate, 0);
    for (int v : {0, 17, 47})
        ASSERT_NE(StartVoice(v, &sample, kPlayLoop, true), nullptr);
    bsStopAllVoices();
    for (int v = 0; v < kSoundVoiceCount; ++v)
        EXPECT_EQ(bsGetVoiceState(v), kVoiceFree) << "voice " << v;
}

TEST(SoundVoices, IndexesOutsideTheTableAreIgnored)
{
    SoundSession session;
    EXPECT_EQ(bsGetVoice(-1), nullptr);
    EXPECT_EQ(bsGetVoice(kSoundVoiceCount), nullptr);
    EXPECT_EQ(bsGetVoiceState(kSoundVoiceCount), kVoiceFree);
    bsSetVoiceVolume(kSoundVoiceCount, 255);
    bsStopVoice(-1);
    bsPauseVoice(64, 1);
    EXPECT_EQ(bsGetVoiceFlags(kSoundVoiceCount), 0u);
}

TEST(SoundVoices, ClosedGateAnswersFreeAndKeepsNoVoice)
{
    SoundSession session;
    bsSetGate(0);
    EXPECT_EQ(bsGetVoice(0), nullptr);
    EXPECT_EQ(bsGetVoiceState(0), kVoiceFree);
    EXPECT_EQ(bsInitVoices(), 1);
    bsSetGate(1);
    EXPECT_NE(bsGetVoice(0), nullptr);
}
