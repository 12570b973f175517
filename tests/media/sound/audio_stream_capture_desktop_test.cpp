// Real sound from an audio stream: a 1 kHz tone encoded by our encoder into an ASTR package,
// played through the real loader, stream reader and DirectSound buffers with the run's default
// ALSA device writing what Wine mixes into a WAV file (tools/wine-run with WENDRAL_SOUND_FILE).
// The file must hold the tone at its pitch, twice, the second at the lower stream level.

#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/sound_capture.h"
#include "support/stream_session.h"
#include "support/stream_writer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStreamRate = 22050;
constexpr double kStreamToneHz = 1000.0;
constexpr int kStreamSegmentMs = 700;
constexpr int kStreamGapMs = 400;
constexpr int kQuietLevel = 128;
// Level 128 gives table[127] = -605 hundredths of a decibel: 10^(-605/2000) of the amplitude.
const double kQuietAmplitude = std::pow(10.0, -605.0 / 2000.0);

// Runs the per-frame update for `ms` of real time, a frame every 10 ms.
void RunFrames(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        bsUpdateStreams();
        Sleep(10);
    }
}

} // namespace

TEST(AudioStreamCapture, EncodedToneComesOutAtItsPitchAndStreamLevels)
{
    const std::string capturePath = test_support::SoundCapturePath();
    ASSERT_FALSE(capturePath.empty()) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    {
        test_support::StreamSession session(false);
        ASSERT_TRUE(session.Ready());
        test_support::StoredAudioStream stored;
        stored.rate = kStreamRate;
        stored.flags = kStreamRecordLoop;
        test_support::PackageWriter writer;
        // A whole chunk of 57344 samples: 2.6 s, looping.
        test_support::AddAudioStream(writer, "tone", stored,
                                     {test_support::SineSamples(kStreamToneHz, kStreamRate, 57344, 0.5)});
        ASSERT_NE(session.Load(writer, "tone.pc"), nullptr);
        bsAudioStream* stream = test_support::StreamSession::Find("tone");
        ASSERT_NE(stream, nullptr);
        Sleep(kStreamGapMs);
        ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
        ASSERT_TRUE(test_support::StreamSession::UpdateUntil(
            [&] { return stream->slot != nullptr && stream->slot->state == kStreamPlaying; }));
        RunFrames(kStreamSegmentMs);
        ASSERT_EQ(bsSetAudioStreamFlags(stream, kStreamSlotPaused), 1);
        RunFrames(kStreamGapMs);
        ASSERT_EQ(bsSetAudioStreamVolumePan(stream, kQuietLevel, 0, -1), 1);
        ASSERT_EQ(bsClearAudioStreamFlags(stream, kStreamSlotPaused), 1);
        RunFrames(kStreamSegmentMs);
        ASSERT_EQ(bsStopAudioStream(stream), 1);
        Sleep(kStreamGapMs);
    }
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, kStreamSegmentMs / 10);
    ASSERT_EQ(tones.size(), 2u) << "tones found in " << capture.samples.size() / 2 << " frames at " << capture.rate
                                << " Hz";
    for (const test_support::Segment& tone : tones) {
        EXPECT_NEAR(tone.hz, kStreamToneHz, kStreamToneHz * 0.02);
        // A mono stream at pan 0 reaches both channels alike.
        EXPECT_NEAR(tone.rmsLeft / tone.rmsRight, 1.0, 0.03);
    }
    EXPECT_NEAR(tones[1].rmsLeft / tones[0].rmsLeft, kQuietAmplitude, kQuietAmplitude * 0.03);
}

// The device's rate limits: a stream below the lowest rate the device takes is refused when its
// package is fixed up, naming it; streams at the lowest and the highest rate play their tones at
// their pitch (a 10 Hz tone stored at 100 Hz, a 1 kHz tone stored at 200 kHz).
TEST(AudioStreamCapture, StreamsAtTheDevicesRateBoundsPlayAndOneBelowIsRefused)
{
    constexpr uint32_t kLowestRate = 100;
    constexpr uint32_t kHighestRate = 200000;
    constexpr double kLowToneHz = 10.0;
    constexpr int kLowSegmentMs = 2000;
    // The low tone's stop leaves a click of some 90 ms: runs shorter than this are edges.
    constexpr uint32_t kShortestToneMs = 250;
    const std::string capturePath = test_support::SoundCapturePath();
    ASSERT_FALSE(capturePath.empty()) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    {
        test_support::StreamSession session(false);
        ASSERT_TRUE(session.Ready());
        test_support::PackageWriter writer;
        test_support::StoredAudioStream below;
        below.rate = kLowestRate - 1;
        test_support::AddAudioStream(writer, "below", below, {test_support::SineSamples(kLowToneHz, below.rate, 400, 0.5)});
        test_support::StoredAudioStream lowest;
        lowest.rate = kLowestRate;
        test_support::AddAudioStream(writer, "lowest", lowest,
                                     {test_support::SineSamples(kLowToneHz, kLowestRate, 400, 0.5)});
        // Four whole chunks, looping: more than a second at 200 kHz.
        test_support::StoredAudioStream highest;
        highest.rate = kHighestRate;
        highest.flags = kStreamRecordLoop;
        test_support::AddAudioStream(writer, "highest", highest,
                                     {test_support::SineSamples(kStreamToneHz, kHighestRate, 4 * 57344, 0.5)});
        const uint32_t belowHash = test_support::PackedNameHash("below");
        char expected[64];
        std::snprintf(expected, sizeof expected, "bsFixupAudioStream: %08x refused", belowHash);
        test_support::MessageCapture messages;
        ASSERT_NE(session.Load(writer, "bounds.pc"), nullptr);
        EXPECT_EQ(test_support::StreamSession::Find("below"), nullptr);
        EXPECT_EQ(messages.CountStartingWith(expected), 1);
        for (const char* name : {"highest", "lowest"}) {
            bsAudioStream* stream = test_support::StreamSession::Find(name);
            ASSERT_NE(stream, nullptr) << name;
            Sleep(kStreamGapMs);
            ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1) << name;
            ASSERT_TRUE(test_support::StreamSession::UpdateUntil(
                [&] { return stream->slot != nullptr && stream->slot->state == kStreamPlaying; }))
                << name;
            DWORD frequency = 0;
            stream->slot->buffers[0]->GetFrequency(&frequency);
            EXPECT_EQ(frequency, stream->rate) << name;
            RunFrames(stream->rate == kLowestRate ? kLowSegmentMs : kStreamSegmentMs);
            ASSERT_EQ(bsStopAudioStream(stream), 1) << name;
        }
        Sleep(kStreamGapMs);
    }
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, kShortestToneMs);
    std::string found;
    for (const test_support::Segment& tone : tones)
        found += " [" + std::to_string(tone.first) + " +" + std::to_string(tone.count) + ": " +
                 std::to_string(tone.hz) + " Hz]";
    ASSERT_EQ(tones.size(), 2u) << "tones found in " << capture.samples.size() / 2 << " frames at " << capture.rate
                                << " Hz:" << found;
    EXPECT_NEAR(tones[0].hz, kStreamToneHz, kStreamToneHz * 0.02) << "the 200 kHz stream";
    // Ten or so zero crossings in the middle second of the low tone.
    EXPECT_NEAR(tones[1].hz, kLowToneHz, kLowToneHz * 0.15) << "the 100 Hz stream";
    EXPECT_GT(double(tones[1].count), capture.rate * kLowSegmentMs / 1000.0 * 0.8) << "played for its whole time";
}
