// Damaged .ogv files, from fixed seeds: pages changed (sealed again or not), dropped,
// repeated, swapped or cut short, and the streams' identification headers given other
// channel counts, rates, sizes and frame rates. Each instance open fails or the play ends,
// each blocking play answers one of its results, and the heap, voices and textures are as
// they were.

#include "media/video/theora_player.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/device/display.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/loader_session.h"
#include "support/temp_folder.h"
#include "support/video_writer.h"
#include "support/theora_session.h"

namespace {

using test_support::OggPageSpan;

constexpr uint32_t kSeeds[] = {0x0C0FFEEu, 0x71Cu, 0x5EED5u};
constexpr int kCasesPerSeed = 24;
constexpr int kBlockingCasesPerSeed = 4;
constexpr int kStepLimit = 3000;

test_support::VideoRecipe FuzzClip()
{
    test_support::VideoRecipe recipe;
    recipe.width = 48;
    recipe.height = 32;
    recipe.fpsNumerator = 25;
    recipe.fpsDenominator = 1;
    recipe.frames = 10;
    recipe.rate = 22050;
    recipe.channels = 2;
    return recipe;
}

class TheoraFuzz : public ::testing::Test {
protected:
    void Run(const std::function<void(const std::string& clean)>& body)
    {
        test_support::RunWithDisplay([&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
            // The loader's threads live inside the display session's thread registry.
            test_support::LoaderSession loader;
            ASSERT_TRUE(loader.Started());
            texturesAtStart_ = test_support::TheoraTextureCount();
            const std::string path = folder_.File("clean.ogv");
            std::string error;
            ASSERT_TRUE(test_support::WriteOgvFile(path, FuzzClip(), &error)) << error;
            const std::string clean = test_support::ReadFileBytes(path);
            ASSERT_FALSE(clean.empty());
            body(clean);
        });
    }

    // One to three damages of the clean file.
    std::string Damaged(const std::string& clean, std::mt19937& random)
    {
        std::string bytes = clean;
        const int damages = int(random() % 3) + 1;
        for (int d = 0; d < damages; ++d) {
            std::vector<OggPageSpan> pages = test_support::OggPagesOf(bytes);
            if (pages.empty())
                break;
            const OggPageSpan page = pages[random() % pages.size()];
            const size_t header = test_support::OggPageHeaderSize(bytes, page);
            const size_t body = page.length - header;
            switch (random() % 9) {
            case 0:  // a few body bytes changed, the page sealed again: the codecs see them
            case 1:
                for (int i = 0; i < 1 + int(random() % 4) && body > 0; ++i)
                    bytes[page.offset + header + random() % body] = char(random());
                test_support::SealOggPage(&bytes, page);
                break;
            case 2:  // bytes changed anywhere, checksums left wrong
                for (int i = 0; i < 1 + int(random() % 8); ++i)
                    bytes[random() % bytes.size()] = char(random());
                break;
            case 3:  // cut short
                bytes.resize(random() % bytes.size());
                break;
            case 4:  // a page dropped
                bytes.erase(page.offset, page.length);
                break;
            case 5:  // a page repeated
                bytes.insert(page.offset, bytes.substr(page.offset, page.length));
                break;
            case 6:  // two pages swapped
            {
                const OggPageSpan other = pages[random() % pages.size()];
                if (other.offset >= page.offset + page.length) {
                    const std::string second = bytes.substr(other.offset, other.length);
                    const std::string first = bytes.substr(page.offset, page.length);
                    bytes.replace(other.offset, second.size(), first);
                    bytes.replace(page.offset, first.size(), second);
                }
                break;
            }
            case 7:  // the sound's channel count or rate
                PatchBeginning(&bytes, "vorbis", random() % 2 == 0 ? 11 : 12 + random() % 4, random);
                break;
            default:  // the picture's sizes or frame rate
                PatchBeginning(&bytes, "theora", 10 + random() % 20, random);
                break;
            }
        }
        return bytes;
    }

    static void PatchBeginning(std::string* bytes, const char* magic, size_t offset, std::mt19937& random)
    {
        for (const OggPageSpan& page : test_support::OggPagesOf(*bytes)) {
            const size_t header = test_support::OggPageHeaderSize(*bytes, page);
            const size_t packet = page.offset + header;
            if ((page.flags & 2) == 0 || page.length - header <= offset || bytes->compare(packet + 1, 6, magic) != 0)
                continue;
            const uint32_t choice = random() % 4;
            (*bytes)[packet + offset] = char(choice == 0 ? 0 : choice == 1 ? 0xFF : choice == 2 ? 1 : random());
            test_support::SealOggPage(bytes, page);
            return;
        }
    }

    void ExpectAllReleased(const std::string& what)
    {
        EXPECT_EQ(heap_.Blocks(), 0) << what;
        EXPECT_EQ(sound_.voicesAlive, 0) << what;
        EXPECT_EQ(sound_.deviceReferences, 0) << what;
        EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart_) << what;
    }

    test_support::ScriptedSound sound_;
    test_support::TempFolder folder_;
    test_support::CountedHeap heap_;
    int texturesAtStart_ = 0;
};

TEST_F(TheoraFuzz, DamagedFilesFailToOpenOrPlayToTheirEnd)
{
    Run([&](const std::string& clean) {
        sound_.autoPlay = true;
        int played = 0;
        for (uint32_t seed : kSeeds) {
            std::mt19937 random(seed);
            for (int i = 0; i < kCasesPerSeed; ++i) {
                const std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(i);
                const std::string path = folder_.File("damaged.ogv");
                ASSERT_TRUE(test_support::WriteWholeFile(path, Damaged(clean, random)));
                bdVideoInstance instance = test_support::TheoraInstance(path, 0, nullptr, 0, heap_.Params());
                const bool ended = test_support::StepUntil(
                    &instance, [&] { return instance.state == kVideoStateFree; }, kStepLimit);
                EXPECT_TRUE(ended) << what;
                if (!ended)
                    bdTheoraClose(&instance);
                if (instance.frameCount > 0)
                    ++played;
                ExpectAllReleased(what);
            }
        }
        // The damage spares some videos and stops others: both ends were reached.
        EXPECT_GT(played, 0);
        EXPECT_LT(played, int(std::size(kSeeds)) * kCasesPerSeed);
    });
}

// Takes the headers and counts the plays that reach their first frame; stops a runaway play
// (no damaged clip holds this many frames).
int g_playsShowingFrames = 0;
int StopAfterManyFrames(int event, int value, void*, uintptr_t)
{
    if (event == kVideoEventHeaders)
        return 1;
    if (event == kVideoPlayEventFrame && value == 1)
        ++g_playsShowingFrames;
    return event == kVideoPlayEventFrame && value > 1000 ? 1 : 0;
}

TEST_F(TheoraFuzz, DamagedFilesEndTheBlockingPlayWithOneOfItsResults)
{
    Run([&](const std::string& clean) {
        sound_.autoPlay = true;
        g_playsShowingFrames = 0;
        for (uint32_t seed : kSeeds) {
            std::mt19937 random(seed ^ 0xB10Cu);
            for (int i = 0; i < kBlockingCasesPerSeed; ++i) {
                const std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(i);
                const std::string path = folder_.File("damaged.ogv");
                ASSERT_TRUE(test_support::WriteWholeFile(path, Damaged(clean, random)));
                const int result = bdTheoraPlayStream(path.c_str(), kVideoFlagNoInputUpdate, StopAfterManyFrames, 0,
                                                      255, 0, nullptr);
                EXPECT_TRUE(result == kVideoPlayPlayed || result == kVideoPlayFailed) << what << ": " << result;
                EXPECT_EQ(sound_.voicesAlive, 0) << what;
                EXPECT_EQ(sound_.deviceReferences, 0) << what;
                EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart_) << what;
            }
        }
        // Some damage leaves a playable video: those plays went on to their end.
        EXPECT_GT(g_playsShowingFrames, 0);
    });
}

} // namespace
