// Real sound of a Windows Media video: our container's stereo tone played by the linked
// stream play module on the videos' XAudio2 output under Wine, and (with tools/wine-run's
// WENDRAL_SOUND_FILE) the tone found again in what the default ALSA device wrote, its right
// channel at half the left's level as the track holds it.

#include "media/video/windows_media_play.h"

#include "display/device/display.h"
#include "media/video/theora_audio.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/files.h"
#include "support/display_session.h"
#include "support/sound_capture.h"
#include "support/temp_folder.h"
#include "support/video_container_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr float kTrackToneHz = 1000.0f;

TEST(WindowsMediaSound, TheTracksToneComesOutOfTheRealOutput)
{
    test_support::TempFolder folder;
    test_support::ContainerVideo video;
    video.width = 48;
    video.height = 32;
    video.frames = 45;
    video.rateNumerator = 30;  // 1.5 s
    video.soundRate = 44100;
    video.soundChannels = 2;
    video.toneHz = kTrackToneHz;
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("tone.wmv"), video));
    const std::string capturePath = test_support::SoundCapturePath();
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        if (bdTheoraAudio()->acquireDevice() == 0)
            GTEST_SKIP() << "Wine cannot open XAudio2's mastering voice here";
        bdTheoraAudio()->releaseDevice();
        const std::string root = bkGetFileRoot() != nullptr ? bkGetFileRoot() : "";
        ASSERT_EQ(bkSetFileRoot(folder.Path().c_str()), 1);
        const int priority = GetThreadPriority(GetCurrentThread());
        EXPECT_EQ(bdVideoPlayStream("tone.wmv", kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr),
                  kVideoPlayPlayed);
        SetThreadPriority(GetCurrentThread(), priority);
        bkSetFileRoot(root.empty() ? nullptr : root.c_str());
        EXPECT_EQ(bdTheoraAudioDeviceReferences(), 0) << "the play let the output go";
    });
    if (capturePath.empty())
        return;
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, 500);
    ASSERT_FALSE(tones.empty()) << capture.samples.size() / 2 << " frames captured at " << capture.rate << " Hz";
    EXPECT_NEAR(tones.back().hz, kTrackToneHz, kTrackToneHz * 0.02);
    EXPECT_GT(tones.back().rmsLeft, 0.01);
    EXPECT_NEAR(tones.back().rmsRight / tones.back().rmsLeft, 0.5, 0.1);
}

} // namespace
