// The per-frame update of positional voices on Wine's device: followed positions and position
// callbacks attenuated in software into level, pan and pitch, read back from the buffers.

#include "media/sound/samples.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <ostream>

using test_support::SoundSession;

namespace {

constexpr int kFrameSampleRate = 22050;
// Minimum 0 and maximum 20: the distance fraction t is the distance over 20.
constexpr float kMax = 20.0f;

struct PositionalVoice {
    bsSample sample = {};
    Vector3 followed = {};
    IDirectSoundBuffer* buffer = nullptr;

    // Voice v follows `followed` (or its callback) at full level, pitch 0 near and 12 far.
    bool Start(int v, const Vector3& at, bsVoicePositionCallback callback, uint32_t extraFlags)
    {
        sample.rate = kFrameSampleRate;
        sample.channels = 1;
        sample.bits = 16;
        followed = at;
        buffer = test_support::MakeControlBuffer(kFrameSampleRate, 4410);
        bsVoice* voice = bsGetVoice(v);
        if (buffer == nullptr || voice == nullptr)
            return false;
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        voice->buffer = buffer;
        voice->sample = &sample;
        voice->followedPosition = callback == nullptr ? &followed : nullptr;
        voice->positionCallback = callback;
        voice->callbackData = &followed;
        voice->baseLevel = voice->currentLevel = 255;
        voice->minDistance = 0.0f;
        voice->maxDistance = kMax;
        voice->pitchNear = 0.0f;
        voice->pitchFar = 12.0f;
        voice->playFlags = kPlayLoop;
        voice->startTime = bGetTicks();
        bsSetVoiceState(v, kVoicePlaying);
        bsSetVoiceFlags(v, kVoicePositional | extraFlags);
        return true;
    }
};

void CallbackPosition(int v, int, void* data)
{
    bsGetVoice(v)->position = *static_cast<const Vector3*>(data);
}

long Volume(IDirectSoundBuffer* b)
{
    LONG value = 1;
    b->GetVolume(&value);
    return value;
}

long Pan(IDirectSoundBuffer* b)
{
    LONG value = 1;
    b->GetPan(&value);
    return value;
}

DWORD Frequency(IDirectSoundBuffer* b)
{
    DWORD value = 0;
    b->GetFrequency(&value);
    return value;
}

} // namespace

// Distance d gives t = d / 20, factor 255 - trunc(255 t), current level 255 x factor >> 8,
// volume table[current x 255 >> 8], semitones 12 t and pan 255 x (x / |p|).
struct FrameCase {
    const char* name;
    Vector3 position;
    bool callback;
    int level;
    long volume;
    long pan;
    DWORD frequency;
};

void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundFrameUpdate : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SoundFrameUpdate, AttenuatesPansAndPitchesThePositionalVoice)
{
    const FrameCase& c = GetParam();
    SoundSession session;
    PositionalVoice voice;
    ASSERT_TRUE(voice.Start(12, c.position, c.callback ? CallbackPosition : nullptr, 0));
    bsUpdate();
    EXPECT_EQ(bsGetVoice(12)->currentLevel, c.level);
    EXPECT_EQ(Volume(voice.buffer), c.volume);
    EXPECT_EQ(Pan(voice.buffer), c.pan);
    EXPECT_EQ(Frequency(voice.buffer), c.frequency);
    EXPECT_EQ(bsGetVoice(12)->currentFrequency, int(c.frequency));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, SoundFrameUpdate,
    ::testing::Values(
        // t 0.5: factor 128, level 127, table[126]; 6 semitones: 22050 x 2^(1/2).
        FrameCase{"AheadAtHalfDistance", {0.0f, 0.0f, 10.0f, 1.0f}, false, 127, -612, 0, 31183},
        // t 0.25: factor 192, level 191, table[190]; 3 semitones.
        FrameCase{"AheadAtQuarterDistanceByCallback", {0.0f, 0.0f, 5.0f, 1.0f}, true, 191, -255, 0, 26222},
        // Wholly to the right: pan 255 attenuates the left channel to silence.
        FrameCase{"RightAtHalfDistance", {10.0f, 0.0f, 0.0f, 1.0f}, false, 127, -612, 10000, 31183},
        // t 0.75: factor 64, level 63, table[62]; 9 semitones.
        FrameCase{"LeftAtThreeQuarters", {-15.0f, 0.0f, 0.0f, 1.0f}, false, 63, -1228, -10000, 37083}),
    test_support::CaseNameFrom(&FrameCase::name));

TEST(SoundFrame, VoiceHeldByAnInstanceKeepsItsLevelsButFollowsThePitch)
{
    SoundSession session;
    PositionalVoice voice;
    ASSERT_TRUE(voice.Start(3, {0.0f, 0.0f, 10.0f, 1.0f}, nullptr, kVoiceHeldByInstance));
    voice.buffer->SetVolume(-300);
    bsUpdate();
    EXPECT_EQ(Volume(voice.buffer), -300);
    EXPECT_EQ(Frequency(voice.buffer), 31183u);
}

TEST(SoundFrame, VoicesThatAreNotPositionalOrNotPlayingAreLeftAlone)
{
    SoundSession session;
    PositionalVoice flat;
    ASSERT_TRUE(flat.Start(0, {0.0f, 0.0f, 10.0f, 1.0f}, nullptr, 0));
    bsSetVoiceFlags(0, 0);
    PositionalVoice paused;
    ASSERT_TRUE(paused.Start(1, {0.0f, 0.0f, 10.0f, 1.0f}, nullptr, 0));
    bsPauseVoice(1, 1);
    flat.buffer->SetVolume(-100);
    paused.buffer->SetVolume(-200);
    bsUpdate();
    EXPECT_EQ(Volume(flat.buffer), -100);
    EXPECT_EQ(Volume(paused.buffer), -200);
    EXPECT_EQ(bsGetVoice(0)->currentLevel, 255);
}

TEST(SoundFrame, ListenerFollowsTheCameraEveryFrame)
{
    SoundSession session;
    const bsCameraSource previous = bsSetCameraSource([](Matrix44* view, Matrix44* orientation, Vector3* position) {
        *view = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
        *orientation = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        *position = Vector3{0.0f, 0.0f, 10.0f, 1.0f};
    });
    PositionalVoice voice;
    // The source is where the camera is: distance 0, factor 255, level 255 x 255 >> 8.
    ASSERT_TRUE(voice.Start(8, {0.0f, 0.0f, 10.0f, 1.0f}, nullptr, 0));
    bsUpdate();
    EXPECT_EQ(bsGetListenerPosition().z, 10.0f);
    EXPECT_EQ(bsGetVoice(8)->currentLevel, 254);
    EXPECT_EQ(Frequency(voice.buffer), DWORD(kFrameSampleRate));
    bsSetCameraSource(previous);
}
