// Real sound from an audio stream: a 1 kHz tone encoded by our encoder into an ASTR package,
// played through the real loader, stream reader and DirectSound buffers with the run's default
// ALSA device writing what Wine mixes into a WAV file (tools/wine-run with WENDRAL_SOUND_FILE).
// The file must hold the tone at its pitch, twice, the second at the lower stream level.

#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "support/sound_capture.h"
#include "support/stream_session.h"
#include "support/stream_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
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
