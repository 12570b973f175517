// Broken containers from fixed seeds (header fields, record sizes, frame bytes, lengths)
// through both players: every open fails or the video plays until it ends, the blocking plays
// return one of their results, nothing crashes, and textures and the memory the open
// took from its heap are all back afterwards.

#include "media/video/bink_player.h"
#include "media/video/video.h"
#include "media/video/windows_media_play.h"

#include "display/device/display.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"

#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/resource_count.h"
#include "support/temp_folder.h"
#include "support/video_container_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::ContainerVideo;
using test_support::CountResources;

ContainerVideo FuzzVideo()
{
    ContainerVideo video;
    video.width = 24;
    video.height = 16;
    video.frames = 4;
    video.rateNumerator = 500;
    video.soundRate = 8000;
    video.soundChannels = 1;
    return video;
}

// One broken container per seed; the seed also picks the kind of damage.
std::vector<uint8_t> Mutate(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes = test_support::WriteContainer(FuzzVideo());
    const uint32_t size = uint32_t(bytes.size());
    auto any = [&](uint32_t below) { return uint32_t(random() % below); };
    switch (seed % 5) {
    case 0:  // header bytes
        for (int i = 0, n = 1 + int(any(4)); i < n; ++i) {
            bytes[any(test_support::kContainerHeaderBytes)] ^= uint8_t(1u << any(8));
        }
        break;
    case 1: {  // a header word set to an edge value
        const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 4096, 8193, size, size + 1, size - 1};
        const uint32_t word = 2 + any(10);  // words 2 to 11: file size to sound bytes
        test_support::ContainerWrite32(bytes, word * 4, edges[any(sizeof edges / sizeof edges[0])]);
        break;
    }
    case 2: {  // the first record's size
        const uint32_t values[] = {0, 1, 3, size, 0xFFFFFFFF, test_support::ContainerRead32(bytes, 48) + 1};
        test_support::ContainerWrite32(bytes, 48, values[any(sizeof values / sizeof values[0])]);
        break;
    }
    case 3:  // frame bytes
        for (int i = 0, n = 1 + int(any(16)); i < n; ++i) {
            bytes[52 + any(size - 52)] = uint8_t(random());
        }
        break;
    default:  // the file cut short, the size field told or not
        bytes.resize(test_support::kContainerHeaderBytes + any(size - test_support::kContainerHeaderBytes));
        if (any(2) == 0) {
            test_support::ContainerWrite32(bytes, test_support::kContainerFileSizeOffset, uint32_t(bytes.size()));
        }
        break;
    }
    return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

constexpr uint32_t kInstanceSeeds = 60;

TEST(ContainerFuzz, BinkInstancesOpenAndPlayOrFailLeavingNothingBehind)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::ScopedHeap heap(4u << 20);
        AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap.get();
        params.category = "Video fuzz";
        // Freed at once, so that the count is back as soon as the video is closed.
        params.flags &= ~kAllocDelayed;
        const uint32_t startBlocks = heap->blocksUsed;
        const int textures = CountResources(kResourceTEXR);
        int opened = 0;
        for (uint32_t seed = 1; seed <= kInstanceSeeds; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::vector<uint8_t> bytes = Mutate(seed);
            const uint32_t flags = kVideoFlagInMemory | kVideoFlagMemoryIsBink | kVideoFlagBinkNoSound;
            bdVideoInstance* instance = bdVideoOpen(nullptr, reinterpret_cast<const char*>(bytes.data()), flags,
                                                    nullptr, 0, 255, 0, uint32_t(bytes.size()), &params);
            if (instance != nullptr) {
                ++opened;
                // A video of 4 frames ends within 4 updates, a read error at once.
                for (int update = 0; update < 8 && instance->state != kVideoStateFree; ++update) {
                    bdBinkUpdate(instance);
                }
                EXPECT_EQ(instance->state, kVideoStateFree) << "the video ended";
                bdVideoClose(instance);
            }
            EXPECT_EQ(bdVideoCountActive(), 0);
            // The display frees its texture and target records a frame later.
            bkFlushDelayedFrees(1);
            EXPECT_EQ(heap->blocksUsed, startBlocks);
            EXPECT_EQ(CountResources(kResourceTEXR), textures);
        }
        // Frame damage leaves the header whole: some of the seeds open.
        EXPECT_GT(opened, 0);
        EXPECT_LT(opened, int(kInstanceSeeds));
    });
}

TEST(ContainerFuzz, BlockingPlaysReturnTheirResults)
{
    test_support::TempFolder folder;
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::string root = bkGetFileRoot() != nullptr ? bkGetFileRoot() : "";
        ASSERT_EQ(bkSetFileRoot(folder.Path().c_str()), 1);
        const int textures = CountResources(kResourceTEXR);
        for (uint32_t seed = 100; seed < 112; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::vector<uint8_t> bytes = Mutate(seed);
            const std::string bink = folder.File("fuzz" + std::to_string(seed) + ".bik");
            ASSERT_TRUE(WriteBytes(bink, bytes));
            const int result = bdBinkPlayStream(bink.c_str(), kVideoFlagBinkNoSound | kVideoFlagNoInputUpdate,
                                                nullptr, 0, 255, 0, nullptr);
            EXPECT_TRUE(result == kVideoPlayPlayed || result == kVideoPlayDeclined) << result;
            EXPECT_EQ(bdVideoCountActive(), 0);
            EXPECT_EQ(CountResources(kResourceTEXR), textures);
        }
        // The stream play polls once a second: a few seeds only.
        for (uint32_t seed = 200; seed < 205; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string name = "fuzz" + std::to_string(seed) + ".wmv";
            ASSERT_TRUE(WriteBytes(folder.File(name), Mutate(seed)));
            const int result =
                bdVideoPlayStream(name.c_str(), kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr);
            EXPECT_TRUE(result == kVideoPlayPlayed || result == kVideoPlayFailed) << result;
        }
        bkSetFileRoot(root.empty() ? nullptr : root.c_str());
    });
}

} // namespace
