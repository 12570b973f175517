// Real sound: a generated 1 kHz tone played through a voice at two levels and two pans, with
// the run's default ALSA device writing what Wine mixes into a WAV file (tools/wine-run with
// WENDRAL_SOUND_FILE); the file's tone, level ratios and channel balance are checked.

#include "media/sound/sound_device.h"
#include "media/sound/sound_voices.h"
#include "support/case_names.h"
#include "support/sound_capture.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kToneRate = 22050;
constexpr int kToneHz = 1000;
constexpr double kToneAmplitude = 0.5;
// Long enough for Wine's mixer to write many periods of each case, with silence between.
constexpr DWORD kSegmentMs = 500;
constexpr DWORD kGapMs = 300;

struct ToneCase {
    int level;
    int pan;
};

// The four cases in the order played: full centre, half centre, full right of centre, full left.
constexpr ToneCase kCases[] = {{255, 0}, {128, 0}, {255, 128}, {255, -255}};

// Level 128 gives table[127] = -605 hundredths of a decibel: 10^(-605/2000) of the amplitude.
const double kHalfAmplitude = std::pow(10.0, -605.0 / 2000.0);

IDirectSoundBuffer* MakeTone()
{
    IDirectSoundBuffer* buffer = test_support::MakeControlBuffer(kToneRate, kToneRate);
    if (buffer == nullptr)
        return nullptr;
    void* bytes = nullptr;
    DWORD size = 0;
    if (FAILED(buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        buffer->Release();
        return nullptr;
    }
    // One second of a whole number of cycles, so that the loop joins without a click.
    auto* samples = static_cast<int16_t*>(bytes);
    for (DWORD i = 0; i < size / 2; ++i)
        samples[i] = int16_t(std::lround(32767.0 * kToneAmplitude * std::sin(2.0 * 3.14159265358979 * kToneHz * i / kToneRate)));
    buffer->Unlock(bytes, size, nullptr, 0);
    return buffer;
}

} // namespace

TEST(SoundCapture, ToneKeepsItsPitchAndTheLevelsAndPansScaleTheChannels)
{
    const char* path = std::getenv("WENDRAL_SOUND_FILE");
    ASSERT_NE(path, nullptr) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    std::string windowsPath = std::string("Z:") + path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    {
        test_support::SoundSession session;
        ASSERT_EQ(bsDeviceReady(), 1);
        IDirectSoundBuffer* tone = MakeTone();
        ASSERT_NE(tone, nullptr);
        bsVoice* voice = bsGetVoice(0);
        voice->buffer = tone;
        voice->playFlags = kPlayLoop;
        voice->startTime = 0;
        bsSetVoiceState(0, kVoicePlaying);
        Sleep(kGapMs);
        for (const ToneCase& c : kCases) {
            bsSetVoiceVolume(0, c.level);
            bsSetVoicePan(0, c.pan);
            tone->SetCurrentPosition(0);
            tone->Play(0, 0, DSBPLAY_LOOPING);
            Sleep(kSegmentMs);
            tone->Stop();
            Sleep(kGapMs);
        }
    }
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(windowsPath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = FindTones(capture, kSegmentMs / 10);
    ASSERT_EQ(tones.size(), std::size(kCases)) << "tones found in " << capture.samples.size() / 2 << " frames at "
                                               << capture.rate << " Hz";
    for (size_t i = 0; i < tones.size(); ++i)
        EXPECT_NEAR(tones[i].hz, kToneHz, kToneHz * 0.02) << "case " << i;

    const test_support::Segment& full = tones[0];
    // A mono tone at the centre reaches both channels alike.
    EXPECT_NEAR(full.rmsLeft / full.rmsRight, 1.0, 0.03);
    // Half level scales both channels by the table's step.
    EXPECT_NEAR(tones[1].rmsLeft / full.rmsLeft, kHalfAmplitude, kHalfAmplitude * 0.03);
    EXPECT_NEAR(tones[1].rmsRight / full.rmsRight, kHalfAmplitude, kHalfAmplitude * 0.03);
    // Pan 128 attenuates the left channel alone by the same step.
    EXPECT_NEAR(tones[2].rmsLeft / full.rmsLeft, kHalfAmplitude, kHalfAmplitude * 0.03);
    EXPECT_NEAR(tones[2].rmsRight / full.rmsRight, 1.0, 0.03);
    // Pan -255 silences the right channel.
    EXPECT_NEAR(tones[3].rmsLeft / full.rmsLeft, 1.0, 0.03);
    EXPECT_LT(tones[3].rmsRight, full.rmsRight * 0.001);
}
