// The trick information page's video as the build writes it: the Hit trick's row in the
// Global world names "videos\trick_hit.bik", which the content build writes into the program
// folder from content/videos/trick_hit.video. Entered on Wine's Direct3D 9 with the program's
// own container module, the page opens it by that name from the program folder, and the
// device's video target shows the file's frames, one after another, while it plays.

#include "built_worlds.h"

#include "display/device/display.h"
#include "framework/base/alloc_table.h"
#include "game/menu/trick_information_page.h"
#include "media/video/container_reader.h"
#include "media/video/video.h"
#include "media/video/video_instance.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "support/display_session.h"
#include "support/sound_session.h"
#include "support/target_readback.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {
namespace {

constexpr char kHitVideo[] = "videos\\trick_hit.bik";
// The Hit video's background (content/videos/trick_hit.video).
constexpr uint32_t kHitVideoBackground = 0x101860;
constexpr int kHitVideoTolerance = 8;

bool HitVideoPixelNear(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kHitVideoTolerance)
            return false;
    return true;
}

// The frame of the file the picture is (-1 for none).
int HitVideoFrameShown(const std::vector<std::vector<uint32_t>>& frames, const std::vector<uint32_t>& shown)
{
    for (size_t f = 0; f < frames.size(); ++f) {
        if (frames[f].size() != shown.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < shown.size() && same; ++i)
            same = HitVideoPixelNear(frames[f][i], shown[i]);
        if (same)
            return int(f);
    }
    return -1;
}

class BuiltTrickVideo : public BuiltWorldsTest {};

TEST_F(BuiltTrickVideo, TheTrickPagePlaysTheHitTricksVideoFromTheProgramFolderOnTheDevice)
{
    const std::string folder = test_support::ProgramFolder() + "\\";
    const std::string text = test_support::ReadFileBytes(folder + kHitVideo);
    ASSERT_FALSE(text.empty()) << "the build writes " << kHitVideo;
    const std::vector<uint8_t> file(text.begin(), text.end());
    bdContainerInfo info{};
    std::vector<uint32_t> records(4096);
    ASSERT_EQ(bdContainerParse(file.data(), file.size(), &info, records.data()), 1);
    ASSERT_LE(info.frames, records.size());
    std::vector<std::vector<uint32_t>> frames(info.frames, std::vector<uint32_t>(bdContainerFrameBytes(info) / 4));
    for (uint32_t f = 0; f < info.frames; ++f)
        ASSERT_EQ(bdContainerDecodeFrame(file.data(), info, records[f], reinterpret_cast<uint8_t*>(frames[f].data())),
                  1);
    EXPECT_TRUE(HitVideoPixelNear(frames[0][0], kHitVideoBackground));

    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(128, 128, 32, 24, kDisplayFlagWindowed), 1);
            ASSERT_EQ(bdVideoRunning(), 1);
            // The module plays a video's sound through the sound layer's device, as in the
            // program, even one without a track.
            test_support::SoundSession sound;
            // Relative names are the program folder's, as in the program started there.
            const std::string savedRoot = bkGetFileRoot();
            ASSERT_EQ(bkSetFileRoot(folder.c_str()), 1);
            OpenAll();
            if (!HasFatalFailure()) {
                CQWorldNode* node = global_->FindNodeByHash(HashName("TricksParameters EC"));
                ASSERT_NE(node, nullptr);
                auto* page = new CWendral_MenuPage_TrickInformation(node);
                node->AddBehaviour(page);
                page->SetParts(TrickInformationParts{});
                page->Init(nullptr, nullptr, nullptr, nullptr, kFrameworkAllocMainMenu);
                page->Enter(0);
                EXPECT_STREQ(page->PlayingVideo(), kHitVideo) << "the first row is the Hit trick's";
                bdVideoInstance* playing =
                    bdVideoFind(reinterpret_cast<const void*>(uintptr_t(HashName(kTrickVideoName))));
                ASSERT_NE(playing, nullptr) << "the page's video is open";
                EXPECT_EQ(playing->playerKind, kVideoPlayerBink) << "played by the program's container module";
                for (int i = 0; i < 20 && bdVideoGetTexture(playing) == nullptr; ++i)
                    bdVideoUpdate();
                ASSERT_NE(bdVideoGetTexture(playing), nullptr) << "a frame reached the device";
                ASSERT_NE(playing->binkTarget, nullptr);
                const int first = HitVideoFrameShown(frames, test_support::ReadRenderTarget(playing->binkTarget));
                EXPECT_GE(first, 0) << "the device shows a frame of the file";
                // Playing on, the device shows later frames: the blocks move.
                int later = first;
                for (int i = 0; i < 10 && later == first; ++i) {
                    bdVideoUpdate();
                    later = HitVideoFrameShown(frames, test_support::ReadRenderTarget(playing->binkTarget));
                }
                EXPECT_GE(later, 0);
                EXPECT_NE(later, first) << "the video plays on";
                page->Exit(0);
                EXPECT_EQ(bdVideoCountActive(), 0) << "leaving the page closes the video";
                page->Shutdown();
            }
            for (CQMode_World* world : others_)
                Remove(world);
            others_.clear();
            if (world_ != nullptr)
                Remove(world_);
            world_ = nullptr;
            bkSetFileRoot(savedRoot.c_str());
        },
        test_support::DisplayEvents::kCallers);
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
