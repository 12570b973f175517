// Real sound of a Theora video: the XAudio2 engine and mastering voice under Wine, a clip's
// stereo tone played through the player's source voice, and (with tools/wine-run's
// WENDRAL_SOUND_FILE) the tone found again in what the default ALSA device wrote.

#include "media/video/theora_player.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "display/device/display.h"
#include "media/video/theora_audio.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/tasks/threads.h"
#include "support/display_session.h"
#include "support/loader_session.h"
#include "support/message_capture.h"
#include "support/sound_capture.h"
#include "support/temp_folder.h"
#include "support/video_writer.h"
#include "support/theora_session.h"

namespace {

constexpr double kToneHz = 1000.0;

// The engine and mastering voice are held once however many players start, and go with the
// last release.
TEST(TheoraSoundDevice, EngineAndMasteringVoiceAreCountedAcrossPlayers)
{
    const TheoraAudioOps* audio = bdTheoraAudio();
    ASSERT_EQ(bdTheoraAudioDeviceReferences(), 0);
    if (audio->acquireDevice() == 0)
        GTEST_SKIP() << "Wine cannot open XAudio2's mastering voice here";
    EXPECT_EQ(bdTheoraAudioDeviceReferences(), 1);
    ASSERT_EQ(audio->acquireDevice(), 1);
    EXPECT_EQ(bdTheoraAudioDeviceReferences(), 2);
    // A voice of each player's format on the shared engine; rates outside XAudio2's are refused.
    void* voice = audio->createVoice(2, 44100, 2.0f, [](void*) {}, nullptr);
    EXPECT_NE(voice, nullptr);
    EXPECT_EQ(audio->createVoice(2, 500, 2.0f, [](void*) {}, nullptr), nullptr);
    audio->destroyVoice(voice);
    audio->releaseDevice();
    EXPECT_EQ(bdTheoraAudioDeviceReferences(), 1);
    audio->releaseDevice();
    EXPECT_EQ(bdTheoraAudioDeviceReferences(), 0);
    audio->releaseDevice();
    EXPECT_EQ(bdTheoraAudioDeviceReferences(), 0);
}

int g_frameEvents = 0;
// Takes the headers (an answer of 0 would decline them) and counts the frames shown.
int CountFrames(int event, int, void*, uintptr_t)
{
    if (event == kVideoEventHeaders)
        return 1;
    if (event == kVideoPlayEventFrame)
        ++g_frameEvents;
    return 0;
}

// A 1.5 s clip through the blocking play on the real voice: it plays to the end, every frame is
// shown, the voice is released and the tone comes out. (The pacing by played samples is shown
// with injected playback in the player's own tests: a wall clock here depends on the machine.)
TEST(TheoraSound, ClipToneComesOutOfTheRealVoice)
{
    test_support::TempFolder folder;
    test_support::VideoRecipe recipe;
    recipe.frames = 45;
    recipe.toneHz = kToneHz;
    const std::string path = folder.File("tone.ogv");
    std::string error;
    ASSERT_TRUE(test_support::WriteOgvFile(path, recipe, &error)) << error;
    const std::string capturePath = test_support::SoundCapturePath();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::LoaderSession loader;
        ASSERT_TRUE(loader.Started());
        if (bdTheoraAudio()->acquireDevice() == 0)
            GTEST_SKIP() << "Wine cannot open XAudio2's mastering voice here";
        bdTheoraAudio()->releaseDevice();
        g_frameEvents = 0;
        test_support::MessageCapture messages;
        const int result = bdTheoraPlayStream(path.c_str(), kVideoFlagNoInputUpdate, CountFrames, 0, 255, 0, nullptr);
        EXPECT_EQ(result, kVideoPlayPlayed) << (messages.Messages().empty() ? "" : messages.Messages().front());
        EXPECT_GE(g_frameEvents, int(recipe.frames));
        EXPECT_EQ(bdTheoraAudioDeviceReferences(), 0);
    });
    if (capturePath.empty())
        return;
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, 500);
    ASSERT_FALSE(tones.empty()) << capture.samples.size() / 2 << " frames captured at " << capture.rate << " Hz";
    EXPECT_NEAR(tones.back().hz, kToneHz, kToneHz * 0.02);
    EXPECT_GT(tones.back().rmsLeft, 0.01);
    EXPECT_GT(tones.back().rmsRight, 0.01);
}

} // namespace
