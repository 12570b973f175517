// Samples: the fix-up of SAMP records into DirectSound buffers, the starts and their play
// flags, attenuation and pitch, on Wine's real DirectSound device.

#include "media/sound/samples.h"

#include "media/sound/sample_session.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/sound_level_table.h"
#include "support/sound_writer.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sound_tests::SampleSession;
using sound_tests::ShortTone;
using sound_tests::ViewMatrix;
using test_support::Bytes;
using test_support::CaseNameFrom;
using test_support::Millibels;
using test_support::StoredSample;

DWORD Status(IDirectSoundBuffer* buffer)
{
    DWORD status = 0;
    buffer->GetStatus(&status);
    return status;
}

int PlayingVoicesOf(const bsSample* sample)
{
    int count = 0;
    for (int v = 0; v < kSoundVoiceCount; ++v)
        count += bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample ? 1 : 0;
    return count;
}

class SampleDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session_.Ready())
            GTEST_SKIP() << "no DirectSound device";
    }
    SampleSession session_;
};

// ---- Pitch scale ----

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct PitchCase {
    const char* name;
    float frequency;
    float semitones;
    double expected;
};
void PrintTo(const PitchCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.frequency << " Hz, " << c.semitones << " semitones)";
}

double Semitone(double n)
{
    return std::exp2(n / 12.0);
}

class SamplePitchScale : public ::testing::TestWithParam<PitchCase> {};

TEST_P(SamplePitchScale, ScalesBySemitonesBetweenWholeStepsLinearly)
{
    const PitchCase& c = GetParam();
    EXPECT_NEAR(bsPitchScale(c.frequency, c.semitones), c.expected, c.expected * 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamplePitchScale,
    ::testing::Values(PitchCase{"OctaveUpDoubles", 22050.0f, 12.0f, 44100.0},
                      PitchCase{"OctaveDownHalves", 22050.0f, -12.0f, 11025.0},
                      PitchCase{"NoShiftKeepsTheRate", 22050.0f, 0.0f, 22050.0},
                      PitchCase{"HalfSemitoneUpIsHalfway", 22050.0f, 0.5f, 22050.0 * (1.0 + Semitone(1)) / 2.0},
                      PitchCase{"HalfSemitoneDownIsHalfway", 22050.0f, -0.5f, 22050.0 * (1.0 + Semitone(-1)) / 2.0},
                      PitchCase{"QuarterAboveAnOctave", 22050.0f, 12.25f,
                                22050.0 * (0.75 * 2.0 + 0.25 * Semitone(13))},
                      PitchCase{"TopOfTheRange", 22050.0f, 24.0f, 88200.0},
                      PitchCase{"BeyondTheTopIsClamped", 22050.0f, 30.0f, 88200.0},
                      PitchCase{"BeyondTheBottomIsClamped", 22050.0f, -40.0f, 5512.5},
                      PitchCase{"JustBelowTheBottom", 44100.0f, -23.5f,
                                44100.0 * (0.5 * Semitone(-23) + 0.5 * Semitone(-24))},
                      PitchCase{"NotANumberKeepsTheRate", 22050.0f, std::numeric_limits<float>::quiet_NaN(), 22050.0},
                      PitchCase{"InfinityIsTheTop", 22050.0f, std::numeric_limits<float>::infinity(), 88200.0},
                      PitchCase{"MinusInfinityIsTheBottom", 22050.0f, -std::numeric_limits<float>::infinity(), 5512.5},
                      PitchCase{"HugeIsTheTop", 22050.0f, 3.0e38f, 88200.0},
                      PitchCase{"DenormalIsNoShift", 22050.0f, std::numeric_limits<float>::denorm_min(), 22050.0}),
    CaseNameFrom(&PitchCase::name));

// ---- Play flags ----

struct FlagsCase {
    const char* name;
    uint32_t sampleFlags;
    uint32_t callerFlags;
    uint32_t expected;
};
void PrintTo(const FlagsCase& c, std::ostream* os)
{
    *os << c.name << std::hex << " (sample 0x" << c.sampleFlags << ", caller 0x" << c.callerFlags << ")";
}

class SamplePlayFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(SamplePlayFlags, CallerFlagsToggleTheSamplesAndForceOrCancelLooping)
{
    const FlagsCase& c = GetParam();
    EXPECT_EQ(bsCombinePlayFlags(c.sampleFlags, c.callerFlags), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamplePlayFlags,
    ::testing::Values(FlagsCase{"SampleFlagsAloneStay", 0x10 | 0x2, 0, 0x12},
                      FlagsCase{"SameBitGivenTwiceCancels", 0x10 | 0x1, 0x1, 0x10},
                      FlagsCase{"LoopToggledOffByTheCaller", 0x10, 0x10, 0},
                      FlagsCase{"ForceLoopOnAOneShot", 0, 0x20, 0x30},
                      FlagsCase{"ForceOnceOnALoop", 0x10, 0x40, 0x40},
                      FlagsCase{"ForceLoopWinsOverForceOnce", 0, 0x60, 0x70},
                      FlagsCase{"StreamMasterBitPassesThrough", 0, 0x20000000, 0x20000000}),
    CaseNameFrom(&FlagsCase::name));

// ---- Attenuation ----

struct AttenuationCase {
    const char* name;
    Vector3 listener;
    float yaw;
    Vector3 source;
    float minDistance;
    float maxDistance;
    int levelFactor;
    int pan;
    float t;
};
void PrintTo(const AttenuationCase& c, std::ostream* os)
{
    *os << c.name << " (source " << c.source.x << "," << c.source.y << "," << c.source.z << ", range " << c.minDistance
        << ".." << c.maxDistance << ")";
}

class SampleAttenuation : public ::testing::TestWithParam<AttenuationCase> {
protected:
    void TearDown() override
    {
        bsSetCameraSource(nullptr);
        bsResetListener();
    }
};

Matrix44 g_attenuationView;
void AttenuationCamera(Matrix44* view, Matrix44* orientation, Vector3* position)
{
    *view = g_attenuationView;
    *orientation = g_attenuationView;
    *position = {0.0f, 0.0f, 0.0f, 1.0f};
}

TEST_P(SampleAttenuation, LevelFallsLinearlyAndPanFollowsTheCamerasSide)
{
    const AttenuationCase& c = GetParam();
    g_attenuationView = ViewMatrix(c.listener, c.yaw);
    bsSetCameraSource(AttenuationCamera);
    bsSetListener(&g_attenuationView);
    int factor = -1;
    int pan = -1000;
    const float t = bsComputeAttenuation(c.source, &factor, &pan, c.minDistance, c.maxDistance);
    EXPECT_EQ(factor, c.levelFactor);
    EXPECT_EQ(pan, c.pan);
    EXPECT_NEAR(t, c.t, 1e-6);
}

// Hand-worked: d is the distance to the listener, t = (d - min) / (max - min), factor 255 -
// trunc(255 t); pan 255 x (camera-space x / length), scaled by d / (max / 4) inside max / 4.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleAttenuation,
    ::testing::Values(
        AttenuationCase{"RightAtHalfRange", {0, 0, 0, 1}, 0.0f, {20, 0, 0, 1}, 10.0f, 30.0f, 128, 255, 0.5f},
        AttenuationCase{"LeftAtHalfRange", {0, 0, 0, 1}, 0.0f, {-20, 0, 0, 1}, 10.0f, 30.0f, 128, -255, 0.5f},
        AttenuationCase{"NearSourcePansLess", {0, 0, 0, 1}, 0.0f, {3, 0, 4, 1}, 0.0f, 40.0f, 224, 76, 0.125f},
        AttenuationCase{"BeyondMaximumIsSilentAndCentred", {0, 0, 0, 1}, 0.0f, {30, 0, 40, 1}, 0.0f, 40.0f, 0, 0, 0.0f},
        AttenuationCase{"InsideMinimumIsFull", {0, 0, 0, 1}, 0.0f, {0, 0, 5, 1}, 10.0f, 40.0f, 255, 0, 0.0f},
        AttenuationCase{"MinimumEqualToMaximumIsFull", {0, 0, 0, 1}, 0.0f, {6, 0, 8, 1}, 20.0f, 20.0f, 255, 153, 1.0f},
        AttenuationCase{"CameraTurnedRoundSwapsSides", {0, 0, 0, 1}, 180.0f, {20, 0, 0, 1}, 10.0f, 30.0f, 128, -255,
                        0.5f},
        AttenuationCase{"DistanceIsFromTheListener", {10, 0, 0, 1}, 0.0f, {10, 0, 25, 1}, 0.0f, 50.0f, 128, 0, 0.5f},
        AttenuationCase{"AtTheListenerIsFullAndCentred", {5, 0, 5, 1}, 90.0f, {5, 0, 5, 1}, 1.0f, 10.0f, 255, 0,
                        0.0f},
        // Values no designer record should carry: nothing beyond the level and pan ranges.
        AttenuationCase{"SourceNotANumberIsOutOfRange", {0, 0, 0, 1}, 0.0f, {kNaN, 0, 0, 1}, 10.0f, 30.0f, 0, 0, 0.0f},
        AttenuationCase{"MaximumNotANumberIsOutOfRange", {0, 0, 0, 1}, 0.0f, {20, 0, 0, 1}, 10.0f, kNaN, 0, 0, 0.0f},
        AttenuationCase{"InfiniteSourceIsOutOfRange", {0, 0, 0, 1}, 0.0f, {kInf, 0, 0, 1}, 10.0f, 30.0f, 0, 0, 0.0f},
        AttenuationCase{"InfiniteMaximumIsFullEverywhere", {0, 0, 0, 1}, 0.0f, {20, 0, 0, 1}, 10.0f, kInf, 255, 0,
                        0.0f},
        AttenuationCase{"MinusInfiniteMinimumIsTheFarEnd", {0, 0, 0, 1}, 0.0f, {20, 0, 0, 1}, -kInf, 30.0f, 0, 255,
                        1.0f}),
    CaseNameFrom(&AttenuationCase::name));

// ---- Fix-up ----

struct FixupCase {
    const char* name;
    uint8_t channels;  // as stored
    uint16_t bits;
    uint32_t rate;
    uint8_t group;
    uint32_t frames;
};
void PrintTo(const FixupCase& c, std::ostream* os)
{
    *os << c.name << " (" << int(c.channels) << " ch, " << c.bits << " bits, " << c.rate << " Hz)";
}

class SampleFixup : public SampleDevice, public ::testing::WithParamInterface<FixupCase> {};

TEST_P(SampleFixup, RecordBecomesABufferHoldingItsSound)
{
    const FixupCase& c = GetParam();
    const uint8_t channels = c.channels == 0 ? 1 : c.channels;
    StoredSample stored = test_support::ToneSample(440.0, c.rate, c.frames, channels, c.bits);
    stored.channels = c.channels;
    stored.group = c.group;
    stored.flags = 0x12345;
    ASSERT_TRUE(session_.Load({{"tone", stored}}));
    const bsSample* sample = SampleSession::Find("tone");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->rate, c.rate);
    EXPECT_EQ(sample->frames, c.frames);
    EXPECT_EQ(sample->flags, 0x12345u);
    EXPECT_EQ(sample->channels, channels);
    EXPECT_EQ(sample->group, c.group);
    EXPECT_EQ(sample->bits, c.bits);
    ASSERT_NE(sample->buffer, nullptr);

    WAVEFORMATEX format = {};
    ASSERT_EQ(sample->buffer->GetFormat(&format, sizeof format, nullptr), DS_OK);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, channels);
    EXPECT_EQ(format.nSamplesPerSec, c.rate);
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    EXPECT_EQ(format.nBlockAlign, channels * c.bits / 8);
    EXPECT_EQ(format.nAvgBytesPerSec, c.rate * channels * c.bits / 8);
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(sample->buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, c.frames * channels * c.bits / 8);
    EXPECT_EQ(caps.dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS),
              DWORD(DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS));

    // The buffer holds the record's PCM, byte for byte.
    void* first = nullptr;
    DWORD firstSize = 0;
    ASSERT_EQ(sample->buffer->Lock(0, 0, &first, &firstSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(firstSize, stored.pcm.size());
    EXPECT_EQ(std::memcmp(first, stored.pcm.data(), firstSize), 0);
    sample->buffer->Unlock(first, firstSize, nullptr, 0);
    // Without EAX no 3D copy is made.
    EXPECT_EQ(sample->buffer3D, nullptr);
    EXPECT_EQ(sample->interface3D, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleFixup,
                         ::testing::Values(FixupCase{"Mono16", 1, 16, 22050, 0, 2205},
                                           FixupCase{"Stereo8", 2, 8, 11025, 0, 1000},
                                           FixupCase{"ChannelCountZeroIsMono", 0, 16, 44100, 0, 441},
                                           FixupCase{"VolumeGroupKept", 1, 8, 8000, 7, 8}),
                         CaseNameFrom(&FixupCase::name));

struct BadSampleRecordCase {
    const char* name;
    uint16_t bits;
    uint32_t rate;
    uint32_t storedFrames;  // with 100 frames of PCM behind the header
    uint32_t recordSize;    // 0: the whole record
};
void PrintTo(const BadSampleRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleBadRecord : public SampleDevice, public ::testing::WithParamInterface<BadSampleRecordCase> {};

TEST_P(SampleBadRecord, StaysUnregisteredWithOneMessage)
{
    const BadSampleRecordCase& c = GetParam();
    StoredSample stored = test_support::ToneSample(440.0, 22050, 100, 1, 16);
    stored.bits = c.bits;
    stored.rate = c.rate;
    stored.frames = c.storedFrames;
    Bytes record = test_support::SampleRecord(stored);
    if (c.recordSize != 0)
        record.resize(c.recordSize);
    test_support::MessageCapture messages;
    ASSERT_TRUE(session_.LoadRecord("bad", record));
    EXPECT_EQ(SampleSession::Find("bad"), nullptr);
    EXPECT_EQ(messages.CountStartingWith("bLoadSampleByCRC:"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleBadRecord,
                         ::testing::Values(BadSampleRecordCase{"TwelveBits", 12, 22050, 100, 0},
                                           BadSampleRecordCase{"ZeroBits", 0, 22050, 100, 0},
                                           BadSampleRecordCase{"RateZero", 16, 0, 100, 0},
                                           BadSampleRecordCase{"RateBelowTheDevice", 16, 50, 100, 0},
                                           BadSampleRecordCase{"RateAboveTheDevice", 16, 400000, 100, 0},
                                           BadSampleRecordCase{"OneFrameMoreThanTheRecordHolds", 16, 22050, 101, 0},
                                           BadSampleRecordCase{"FrameCountThatWrapsThirtyTwoBits", 16, 22050,
                                                         0x80000000u, 0},
                                           BadSampleRecordCase{"HeaderCutShort", 16, 22050, 100, 79}),
                         CaseNameFrom(&BadSampleRecordCase::name));

TEST(SampleFixupWithoutDevice, EverySampleStaysUnregisteredWithoutAMessage)
{
    SampleSession session;
    bShutdownSpecificWave();
    ASSERT_EQ(bsDeviceReady(), 0);
    test_support::MessageCapture messages;
    ASSERT_TRUE(session.Load({{"quiet", ShortTone()}}));
    EXPECT_EQ(SampleSession::Find("quiet"), nullptr);
    EXPECT_EQ(messages.CountStartingWith("bLoadSampleByCRC:"), 0);
    EXPECT_EQ(bsStartSample(SampleSession::Find("quiet"), 255, 0, 0, 0), -1);
}

TEST_F(SampleDevice, ReleaseStopsTheSamplesVoices)
{
    ASSERT_TRUE(session_.Load({{"loop", ShortTone(kPlayLoop)}, {"other", ShortTone(kPlayLoop)}}));
    const bsSample* loop = SampleSession::Find("loop");
    const bsSample* other = SampleSession::Find("other");
    ASSERT_NE(loop, nullptr);
    const int a = bsStartSample(loop, 255, 0, 0, 0);
    const int b = bsStartSample(loop, 255, 0, 0, 0);
    const int c = bsStartSample(other, 255, 0, 0, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    // Released on its own, as a package going would: its voices stop, the others play on.
    EXPECT_EQ(bReleaseSample(&SampleSession::Find("loop")->header), 1);
    EXPECT_EQ(loop->buffer, nullptr);
    EXPECT_EQ(bsGetVoiceState(a), kVoiceFree);
    EXPECT_EQ(bsGetVoiceState(b), kVoiceFree);
    EXPECT_EQ(bsGetVoice(a)->buffer, nullptr);
    EXPECT_EQ(bsGetVoice(a)->sample, nullptr);
    EXPECT_EQ(bsGetVoiceState(c), kVoicePlaying);
    // The package going releases the rest.
    session_.Unload();
    EXPECT_EQ(SampleSession::Find("other"), nullptr);
    EXPECT_EQ(bsGetVoiceState(c), kVoiceFree);
    (void)other;
}

// ---- Starts on the real device ----

struct StartLevelCase {
    const char* name;
    int level;
    int pan;
    int hz;          // asked
    uint8_t group;
    int volume;      // read back
    int panReadBack;
    int frequency;   // read back; -1: the device's minimum
};
void PrintTo(const StartLevelCase& c, std::ostream* os)
{
    *os << c.name << " (level " << c.level << ", pan " << c.pan << ", " << c.hz << " Hz)";
}

class SampleStartLevels : public SampleDevice, public ::testing::WithParamInterface<StartLevelCase> {};

TEST_P(SampleStartLevels, LevelPanAndFrequencyReachTheBuffer)
{
    const StartLevelCase& c = GetParam();
    StoredSample stored = ShortTone(kPlayLoop);
    stored.group = c.group;
    ASSERT_TRUE(session_.Load({{"tone", stored}}));
    const bsSample* sample = SampleSession::Find("tone");
    ASSERT_NE(sample, nullptr);
    const int v = bsStartSample(sample, c.level, c.pan, c.hz, 0);
    ASSERT_GE(v, 0);
    const bsVoice* voice = bsGetVoice(v);
    ASSERT_NE(voice->buffer, nullptr);
    LONG volume = 1;
    LONG pan = 1;
    DWORD frequency = 0;
    ASSERT_EQ(voice->buffer->GetVolume(&volume), DS_OK);
    ASSERT_EQ(voice->buffer->GetPan(&pan), DS_OK);
    ASSERT_EQ(voice->buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(volume, c.volume);
    EXPECT_EQ(pan, c.panReadBack);
    EXPECT_EQ(int(frequency), c.frequency < 0 ? bsGetMinFrequency() : c.frequency);
    EXPECT_EQ(bsGetVoiceState(v), kVoicePlaying);
    EXPECT_EQ(voice->baseLevel, std::clamp(c.level, 0, 255));
    EXPECT_EQ(voice->currentLevel, std::clamp(c.level, 0, 255));
    EXPECT_EQ(voice->distanceFactor, 256);
    EXPECT_EQ(voice->sample, sample);
    EXPECT_NE(Status(voice->buffer) & DSBSTATUS_PLAYING, 0u);
}

// Volume = table[level x 255 >> 8]; pans through table[255 + p] and -table[255 - p].
INSTANTIATE_TEST_SUITE_P(
    Table, SampleStartLevels,
    ::testing::Values(StartLevelCase{"FullCentredOwnRate", 255, 0, 0, 0, Millibels(254), 0, 22050},
                      StartLevelCase{"HalfLevelHardLeft", 128, -255, 0, 0, Millibels(127), -10000, 22050},
                      StartLevelCase{"QuarterLevelPartRight", 64, 100, 30000, 0, Millibels(63), -Millibels(155), 30000},
                      StartLevelCase{"SilentLevel", 0, 255, 11025, 0, -10000, 10000, 11025},
                      StartLevelCase{"LevelAboveRangeIsFull", 400, -400, 0, 0, Millibels(254), -10000, 22050},
                      StartLevelCase{"GroupLevelScalesLikeTheMaster", 200, 0, 0, 3, Millibels(199), 0, 22050},
                      StartLevelCase{"FrequencyBelowTheDeviceIsClamped", 255, 0, 1, 0, Millibels(254), 0, -1}),
    CaseNameFrom(&StartLevelCase::name));

struct LoopCase {
    const char* name;
    uint32_t sampleFlags;
    uint32_t callerFlags;
    bool loops;
};
void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name << std::hex << " (sample 0x" << c.sampleFlags << ", caller 0x" << c.callerFlags << ")";
}

class SampleLooping : public SampleDevice, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(SampleLooping, BufferLoopsAsTheCombinedFlagsSay)
{
    const LoopCase& c = GetParam();
    ASSERT_TRUE(session_.Load({{"tone", ShortTone(c.sampleFlags)}}));
    const int v = bsStartSample(SampleSession::Find("tone"), 255, 0, 0, c.callerFlags);
    ASSERT_GE(v, 0);
    EXPECT_EQ((Status(bsGetVoice(v)->buffer) & DSBSTATUS_LOOPING) != 0, c.loops);
    EXPECT_EQ((bsGetVoice(v)->playFlags & kPlayLoop) != 0, c.loops);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleLooping,
                         ::testing::Values(LoopCase{"LoopingSample", kPlayLoop, 0, true},
                                           LoopCase{"OneShotSample", 0, 0, false},
                                           LoopCase{"ForceOnceOnALoopingSample", kPlayLoop, kPlayForceOnce, false},
                                           LoopCase{"ForceLoopOnAOneShot", 0, kPlayForceLoop, true}),
                         CaseNameFrom(&LoopCase::name));

// ---- Exclusivity ----

struct ExclusivityCase {
    const char* name;
    uint32_t flags;        // of the new start of sample "a"
    bool starts;
    bool earlierAPlays;    // the voice of "a" started before
    bool earlierBPlays;    // the voice of "b" started before
};
void PrintTo(const ExclusivityCase& c, std::ostream* os)
{
    *os << c.name << std::hex << " (flags 0x" << c.flags << ")";
}

class SampleExclusivity : public SampleDevice, public ::testing::WithParamInterface<ExclusivityCase> {};

TEST_P(SampleExclusivity, FirstRulePresentActs)
{
    const ExclusivityCase& c = GetParam();
    ASSERT_TRUE(session_.Load({{"a", ShortTone(kPlayLoop)}, {"b", ShortTone(kPlayLoop)}}));
    const bsSample* a = SampleSession::Find("a");
    const bsSample* b = SampleSession::Find("b");
    // The earlier voices sit high in the table, so a new start never takes their places.
    const int va = bsRestartSample(40, a, 255, 0, 0, 0);
    const int vb = bsRestartSample(41, b, 255, 0, 0, 0);
    ASSERT_EQ(va, 40);
    ASSERT_EQ(vb, 41);
    const int v = bsStartSample(a, 255, 0, 0, c.flags);
    EXPECT_EQ(v, c.starts ? 0 : -1);
    EXPECT_EQ(v >= 0, c.starts);
    EXPECT_EQ(bsGetVoiceState(va) == kVoicePlaying && bsGetVoice(va)->sample == a, c.earlierAPlays);
    EXPECT_EQ(bsGetVoiceState(vb) == kVoicePlaying && bsGetVoice(vb)->sample == b, c.earlierBPlays);
    EXPECT_EQ(PlayingVoicesOf(a), int(c.earlierAPlays) + int(c.starts));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleExclusivity,
    ::testing::Values(ExclusivityCase{"NoRuleAddsAVoice", 0, true, true, true},
                      ExclusivityCase{"StopSameRestartsCleanly", kPlayStopSame, true, false, true},
                      ExclusivityCase{"DeclineSameWhileItPlays", kPlayDeclineSame, false, true, true},
                      ExclusivityCase{"StopAnyStopsEverySample", kPlayStopAny, true, false, false},
                      ExclusivityCase{"DeclineAnyWhileAnyPlays", kPlayDeclineAny, false, true, true},
                      ExclusivityCase{"StopSameBeforeStopAny", kPlayStopSame | kPlayStopAny, true, false, true},
                      ExclusivityCase{"DeclineSameBeforeStopAny", kPlayDeclineSame | kPlayStopAny, false, true, true},
                      ExclusivityCase{"StopAnyBeforeDeclineAny", kPlayStopAny | kPlayDeclineAny, true, false, false}),
    CaseNameFrom(&ExclusivityCase::name));

TEST_F(SampleDevice, DeclinedStartSucceedsOnceTheVoiceEndedAndAHundredMillisecondsPassed)
{
    ASSERT_TRUE(session_.Load({{"shot", ShortTone(kPlayDeclineSame)}}));
    const bsSample* shot = SampleSession::Find("shot");
    const int first = bsStartSample(shot, 255, 0, 0, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(bsStartSample(shot, 255, 0, 0, 0), -1);
    // The buffer ends, but the voice keeps it for 100 ms from its start.
    bsGetVoice(first)->buffer->Stop();
    session_.Clock().AdvanceMs(99);
    EXPECT_EQ(bsStartSample(shot, 255, 0, 0, 0), -1);
    session_.Clock().AdvanceMs(2);
    EXPECT_GE(bsStartSample(shot, 255, 0, 0, 0), 0);
}

TEST_F(SampleDevice, NoVoiceWhenAllAreBusyOrHeldByInstances)
{
    ASSERT_TRUE(session_.Load({{"loop", ShortTone(kPlayLoop)}}));
    const bsSample* loop = SampleSession::Find("loop");
    for (int i = 0; i < kSoundVoiceCount - 1; ++i)
        ASSERT_EQ(bsStartSample(loop, 255, 0, 0, 0), i);
    // The last voice is free but held by a sound instance.
    bsSetVoiceFlags(kSoundVoiceCount - 1, kVoiceHeldByInstance);
    EXPECT_EQ(bsAllocVoice(loop, 0), -1);
    EXPECT_EQ(bsStartSample(loop, 255, 0, 0, 0), -1);
    bsSetVoiceFlags(kSoundVoiceCount - 1, 0);
    EXPECT_EQ(bsStartSample(loop, 255, 0, 0, 0), kSoundVoiceCount - 1);
    EXPECT_EQ(bsStartSample(loop, 255, 0, 0, 0), -1);
}

TEST_F(SampleDevice, RestartTakesTheGivenVoiceAndRefusesOthers)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone(kPlayLoop)}}));
    const bsSample* tone = SampleSession::Find("tone");
    EXPECT_EQ(bsRestartSample(30, tone, 255, 0, 0, 0), 30);
    EXPECT_EQ(bsGetVoiceState(30), kVoicePlaying);
    EXPECT_EQ(bsRestartSample(kSoundVoiceCount, tone, 255, 0, 0, 0), -1);
    EXPECT_EQ(bsRestartSample(-1, tone, 255, 0, 0, 0), -1);
    // A declining rule declines the restart too.
    EXPECT_EQ(bsRestartSample(31, tone, 255, 0, 0, kPlayDeclineSame), -1);
    EXPECT_EQ(bsGetVoiceState(31), kVoiceFree);
}

TEST_F(SampleDevice, ClosedGateStartsNothing)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone()}}));
    const bsSample* tone = SampleSession::Find("tone");
    const Vector3 at = {1, 0, 0, 1};
    struct GateClosed {
        GateClosed() { bsSetGate(0); }
        ~GateClosed() { bsSetGate(1); }
    };
    auto gate = std::make_unique<GateClosed>();
    EXPECT_EQ(bsStartSample(tone, 255, 0, 0, 0), -1);
    EXPECT_EQ(bsStartSampleAt(tone, at, 255, 0, 0, 1, 10), -1);
    EXPECT_EQ(bsStartSampleFollowing(tone, &at, 255, 0, 0, nullptr, nullptr, 1, 10), -1);
    EXPECT_EQ(bsAllocVoice(tone, 0), -1);
    EXPECT_EQ(bPlaySample(tone, 255, 0, 0, 0, 0), 0);
    gate.reset();
    for (int v = 0; v < kSoundVoiceCount; ++v)
        EXPECT_EQ(bsGetVoiceState(v), kVoiceFree);
}

// ---- Positional starts ----

TEST_F(SampleDevice, OneShotBeyondTheMaximumDistanceDoesNotStart)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone()}}));
    const bsSample* tone = SampleSession::Find("tone");
    const Vector3 distant = {0, 0, 50, 1};
    EXPECT_EQ(bsStartSampleAt(tone, distant, 255, 0, 0, 1.0f, 40.0f), -2);
    for (int v = 0; v < kSoundVoiceCount; ++v)
        EXPECT_EQ(bsGetVoiceState(v), kVoiceFree);
    // The restart form starts it silent.
    EXPECT_EQ(bsRestartSampleAt(5, tone, distant, 255, 0, 0, 1.0f, 40.0f), 5);
    LONG volume = 0;
    bsGetVoice(5)->buffer->GetVolume(&volume);
    EXPECT_EQ(volume, -10000);
}

TEST_F(SampleDevice, OneShotAtAPositionPlaysAttenuatedAndPanned)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone()}}));
    const bsSample* tone = SampleSession::Find("tone");
    // d = 20 in 10..30: factor 128, hard right; played level 200 x 128 >> 8 = 100.
    const Vector3 at = {20, 0, 0, 1};
    const int v = bsStartSampleAt(tone, at, 200, 0, kPlayStreamMaster, 10.0f, 30.0f);
    ASSERT_GE(v, 0);
    const bsVoice* voice = bsGetVoice(v);
    EXPECT_EQ(voice->baseLevel, 200);
    EXPECT_EQ(voice->currentLevel, 100);
    EXPECT_EQ(voice->distanceFactor, 128);
    EXPECT_EQ(voice->pan, 255);
    EXPECT_EQ(voice->position.x, 20.0f);
    EXPECT_EQ(bsGetVoiceFlags(v), kVoiceStreamMaster);
    LONG volume = 0;
    LONG pan = 0;
    voice->buffer->GetVolume(&volume);
    voice->buffer->GetPan(&pan);
    EXPECT_EQ(volume, Millibels(100 * 255 >> 8));
    EXPECT_EQ(pan, 10000);
}

struct FollowingCase {
    const char* name;
    bool callback;
    uint32_t flags;
    uint32_t voiceFlags;
};
void PrintTo(const FollowingCase& c, std::ostream* os)
{
    *os << c.name;
}

void StayPut(int, int, void*) {}

class SampleFollowing : public SampleDevice, public ::testing::WithParamInterface<FollowingCase> {};

TEST_P(SampleFollowing, VoiceFollowsThePointerOrTheCallback)
{
    const FollowingCase& c = GetParam();
    ASSERT_TRUE(session_.Load({{"tone", ShortTone()}}));
    const Vector3 source = {0, 0, 20, 1};
    int token = 0;
    const int v = bsStartSampleFollowing(SampleSession::Find("tone"), &source, 255, 0, c.flags,
                                         c.callback ? StayPut : nullptr, &token, 10.0f, 30.0f);
    ASSERT_GE(v, 0);
    const bsVoice* voice = bsGetVoice(v);
    EXPECT_EQ(bsGetVoiceFlags(v), c.voiceFlags);
    EXPECT_EQ(voice->followedPosition, c.callback ? nullptr : &source);
    EXPECT_EQ(voice->positionCallback, c.callback ? StayPut : nullptr);
    EXPECT_EQ(voice->position.z, 20.0f);
    EXPECT_EQ(voice->previousPosition.z, 20.0f);
    EXPECT_EQ(voice->currentLevel, 255 * 128 >> 8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleFollowing,
    ::testing::Values(FollowingCase{"FollowsThePointer", false, 0, kVoicePositional},
                      FollowingCase{"CallbackGetsACopy", true, 0, kVoicePositional},
                      FollowingCase{"PanForcedToZero", false, kPlayPanForcedZero, kVoicePositional | kVoicePanForcedZero},
                      FollowingCase{"StreamMaster", true, kPlayStreamMaster, kVoicePositional | kVoiceStreamMaster}),
    CaseNameFrom(&FollowingCase::name));

TEST_F(SampleDevice, AskedFrequencyStaysTheVoicesBaseForPitch)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone(kPlayLoop)}}));
    const Vector3 source = {0, 0, 20, 1};
    const int v = bsStartSampleFollowing(SampleSession::Find("tone"), &source, 255, 30000, 0, nullptr, nullptr,
                                         10.0f, 30.0f);
    ASSERT_GE(v, 0);
    // Halfway out with pitch near 0 and far 12: half an octave above the asked frequency.
    bsSetVoicePitchRange(v, 0.0f, 12.0f);
    const int expected = int(30000.0f * float(Semitone(6)));
    EXPECT_NEAR(bsGetVoice(v)->currentFrequency, expected, 1);
    DWORD frequency = 0;
    bsGetVoice(v)->buffer->GetFrequency(&frequency);
    EXPECT_EQ(int(frequency), bsGetVoice(v)->currentFrequency);
}

TEST_F(SampleDevice, NewDistancesRecomputeAFixedVoice)
{
    ASSERT_TRUE(session_.Load({{"tone", ShortTone(kPlayLoop)}}));
    const Vector3 at = {-20, 0, 0, 1};
    const int v = bsStartSampleAt(SampleSession::Find("tone"), at, 255, 0, 0, 0.0f, 100.0f);
    ASSERT_GE(v, 0);
    bsVoice* voice = bsGetVoice(v);
    voice->pitchNear = 2.0f;
    voice->pitchFar = 12.0f;
    // d = 20 in 10..30: t 0.5, factor 128; semitones 0.5 x 12 + 2 = 8.
    ASSERT_EQ(bsSetVoiceDistances(v, 10.0f, 30.0f), 1);
    EXPECT_EQ(voice->minDistance, 10.0f);
    EXPECT_EQ(voice->maxDistance, 30.0f);
    EXPECT_EQ(voice->distanceFactor, 128);
    EXPECT_EQ(voice->currentLevel, 255 * 128 >> 8);
    EXPECT_EQ(voice->pan, -255);
    EXPECT_NEAR(voice->currentFrequency, int(22050.0 * Semitone(8)), 1);
    LONG volume = 0;
    LONG pan = 0;
    voice->buffer->GetVolume(&volume);
    voice->buffer->GetPan(&pan);
    EXPECT_EQ(volume, Millibels((255 * 128 >> 8) * 255 >> 8));
    EXPECT_EQ(pan, -10000);
    // The pitch read at that distance runs from near to far.
    EXPECT_FLOAT_EQ(bsGetVoicePitch(v, 4.0f, 8.0f), 6.0f);
}

// A voice inside its minimum distance (t = 0) given pitches no designer record should carry:
// the pitch range takes near + (far - near) t and the distances t far + near, both through
// the pitch scale, so the buffer's frequency is the sample's rate shifted by the clamped
// semitones (none for NaN) and always within the device's range.
struct HostilePitchCase {
    const char* name;
    float pitchNear;
    float pitchFar;
    double rangeSemitones;
    double distanceSemitones;
};
void PrintTo(const HostilePitchCase& c, std::ostream* os)
{
    *os << c.name << " (near " << c.pitchNear << ", far " << c.pitchFar << ")";
}

class SampleHostilePitch : public SampleDevice, public ::testing::WithParamInterface<HostilePitchCase> {};

TEST_P(SampleHostilePitch, FrequencyStaysTheClampedShiftOfTheRate)
{
    const HostilePitchCase& c = GetParam();
    ASSERT_TRUE(session_.Load({{"tone", ShortTone(kPlayLoop)}}));
    const int v = bsStartSampleAt(SampleSession::Find("tone"), {0, 0, 5, 1}, 255, 0, 0, 10.0f, 30.0f);
    ASSERT_GE(v, 0);
    bsVoice* voice = bsGetVoice(v);
    const auto expect = [&](double semitones, const char* path) {
        const int hz = std::clamp(int(22050.0 * Semitone(semitones)), bsGetMinFrequency(), bsGetMaxFrequency());
        EXPECT_NEAR(voice->currentFrequency, hz, 1) << path;
        DWORD frequency = 0;
        voice->buffer->GetFrequency(&frequency);
        EXPECT_EQ(int(frequency), voice->currentFrequency) << path;
    };
    bsSetVoicePitchRange(v, c.pitchNear, c.pitchFar);
    expect(c.rangeSemitones, "pitch range");
    ASSERT_EQ(bsSetVoiceDistances(v, 10.0f, 30.0f), 1);
    expect(c.distanceSemitones, "distances");
    EXPECT_EQ(voice->currentLevel, 255 * 255 >> 8) << "full level inside the minimum distance";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleHostilePitch,
    ::testing::Values(HostilePitchCase{"InfiniteFar", 0.0f, kInf, 0.0, 0.0},
                      HostilePitchCase{"InfiniteNear", kInf, 0.0f, 0.0, 24.0},
                      HostilePitchCase{"MinusInfiniteNear", -kInf, 0.0f, 0.0, -24.0},
                      HostilePitchCase{"NotANumber", kNaN, kNaN, 0.0, 0.0},
                      HostilePitchCase{"Huge", 1.0e30f, 1.0e30f, 24.0, 24.0},
                      HostilePitchCase{"HugeNegative", -1.0e30f, -1.0e30f, -24.0, -24.0},
                      HostilePitchCase{"DenormalFar", 0.0f, std::numeric_limits<float>::denorm_min(), 0.0, 0.0}),
    CaseNameFrom(&HostilePitchCase::name));

} // namespace

// ---- EAX mode: hardware 3D voices over the real device ----

namespace {

class SampleExtension : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session_.Ready())
            GTEST_SKIP() << "no DirectSound device in EAX mode";
    }
    void Commit()
    {
        bsGetListener3D()->CommitDeferredSettings();
    }
    SampleSession session_{true};
};

TEST_F(SampleExtension, FixupMakesAThreeDCopyOfMonoSamplesOnly)
{
    test_support::MessageCapture messages;
    StoredSample stereo = test_support::ToneSample(300.0, 22050, 500, 2, 16);
    ASSERT_TRUE(session_.Load({{"mono", ShortTone()}, {"stereo", stereo}}));
    const bsSample* mono = SampleSession::Find("mono");
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(mono->buffer3D, nullptr);
    ASSERT_NE(mono->interface3D, nullptr);
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(mono->buffer3D->GetCaps(&caps), DS_OK);
    EXPECT_NE(caps.dwFlags & DSBCAPS_CTRL3D, 0u);
    EXPECT_EQ(caps.dwFlags & DSBCAPS_CTRLPAN, 0u);
    void* first = nullptr;
    DWORD firstSize = 0;
    ASSERT_EQ(mono->buffer3D->Lock(0, 0, &first, &firstSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    const StoredSample tone = ShortTone();
    ASSERT_EQ(firstSize, tone.pcm.size());
    EXPECT_EQ(std::memcmp(first, tone.pcm.data(), firstSize), 0);
    mono->buffer3D->Unlock(first, firstSize, nullptr, 0);
    D3DVECTOR position = {1, 1, 1};
    ASSERT_EQ(mono->interface3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, 0.0f);

    const bsSample* two = SampleSession::Find("stereo");
    ASSERT_NE(two, nullptr);
    EXPECT_NE(two->buffer, nullptr);
    EXPECT_EQ(two->buffer3D, nullptr);
    EXPECT_EQ(two->interface3D, nullptr);
    EXPECT_EQ(messages.CountStartingWith("bLoadSampleByCRC: Not creating 3D sound buffer because sample isn't mono\n"), 1);
    EXPECT_EQ(messages.CountStartingWith("bLoadSampleByCRC:"), 1);
}

TEST_F(SampleExtension, MonoOneShotAtAPositionPlaysOnAThreeDVoice)
{
    ASSERT_TRUE(session_.Load({{"mono", ShortTone()}}));
    // Inside the minimum distance, so the device adds no attenuation of its own to the volume.
    const Vector3 at = {0.25f, 0.5f, 0, 1};
    const int v = bsStartSampleAt(SampleSession::Find("mono"), at, 200, 0, 0, 0.5f, 40.0f);
    ASSERT_GE(v, 0);
    const bsVoice* voice = bsGetVoice(v);
    EXPECT_EQ(bsGetVoiceFlags(v), kVoiceHardware3D);
    ASSERT_NE(voice->buffer3D, nullptr);
    EXPECT_EQ(voice->pan, 0);
    EXPECT_EQ(voice->baseLevel, 200);
    EXPECT_EQ(voice->currentLevel, 200);
    EXPECT_EQ(voice->distanceFactor, 256);
    D3DVECTOR position = {};
    ASSERT_EQ(voice->buffer3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(position.x, 0.25f);
    EXPECT_EQ(position.y, 0.5f);
    EXPECT_EQ(position.z, 0.0f);
    D3DVALUE minDistance = 0;
    D3DVALUE maxDistance = 0;
    voice->buffer3D->GetMinDistance(&minDistance);
    voice->buffer3D->GetMaxDistance(&maxDistance);
    // A minimum below one is raised to one.
    EXPECT_EQ(minDistance, 1.0f);
    EXPECT_EQ(maxDistance, 40.0f);
    LONG volume = 0;
    voice->buffer->GetVolume(&volume);
    EXPECT_EQ(volume, Millibels(200 * 255 >> 8));
}

TEST_F(SampleExtension, MutedVoiceBeyondItsMaximumComesBackWithinRange)
{
    ASSERT_TRUE(session_.Load({{"mono", ShortTone(kPlayLoop)}}));
    const Vector3 distant = {0, 0, 50, 1};
    // Silent from the start, but started: it may come near.
    const int v = bsStartSampleAt(SampleSession::Find("mono"), distant, 255, 0, kPlayMuteBeyondMax, 1.0f, 40.0f);
    ASSERT_GE(v, 0);
    bsVoice* voice = bsGetVoice(v);
    // The device reads back the volume with its own distance attenuation added: at or below
    // silence means the voice was set silent.
    LONG volume = 0;
    voice->buffer->GetVolume(&volume);
    EXPECT_LE(volume, -10000);

    Vector3 previous = voice->position;
    bsUpdate3DVoice(v, previous, voice);
    voice->buffer->GetVolume(&volume);
    EXPECT_LE(volume, -10000);
    EXPECT_NE(voice->playFlags & kPlayMutedBeyondMax, 0u);

    voice->position = {0, 0.5f, 0, 1};
    bsUpdate3DVoice(v, previous, voice);
    Commit();
    voice->buffer->GetVolume(&volume);
    EXPECT_EQ(volume, Millibels(255 * 255 >> 8));
    EXPECT_EQ(voice->playFlags & kPlayMutedBeyondMax, 0u);
    D3DVECTOR position = {};
    D3DVECTOR velocity = {};
    voice->buffer3D->GetPosition(&position);
    voice->buffer3D->GetVelocity(&velocity);
    EXPECT_EQ(position.y, 0.5f);
    EXPECT_EQ(position.z, 0.0f);
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.y, 0.5f);
    EXPECT_EQ(velocity.z, -50.0f);
}

TEST_F(SampleExtension, StereoSamplePlaysInTwoDWithSoftwareAttenuation)
{
    StoredSample stereo = test_support::ToneSample(300.0, 22050, 500, 2, 16);
    ASSERT_TRUE(session_.Load({{"stereo", stereo}}));
    const Vector3 at = {-20, 0, 0, 1};
    const int v = bsStartSampleAt(SampleSession::Find("stereo"), at, 255, 0, 0, 10.0f, 30.0f);
    ASSERT_GE(v, 0);
    EXPECT_EQ(bsGetVoiceFlags(v), 0u);
    EXPECT_EQ(bsGetVoice(v)->buffer3D, nullptr);
    EXPECT_EQ(bsGetVoice(v)->pan, -255);
    EXPECT_EQ(bsGetVoice(v)->currentLevel, 255 * 128 >> 8);
}

TEST_F(SampleExtension, FollowingMonoVoiceIsPositionalAndThreeD)
{
    ASSERT_TRUE(session_.Load({{"mono", ShortTone(kPlayLoop)}}));
    const Vector3 source = {1, 2, 3, 1};
    const int v = bsStartSampleFollowing(SampleSession::Find("mono"), &source, 255, 0, 0, nullptr, nullptr, 1.0f,
                                         20.0f);
    ASSERT_GE(v, 0);
    EXPECT_EQ(bsGetVoiceFlags(v), kVoicePositional | kVoiceHardware3D);
    EXPECT_EQ(bsGetVoice(v)->followedPosition, &source);
}

} // namespace
