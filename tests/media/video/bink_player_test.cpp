// The Bink player over the linked frame video module, on Wine's Direct3D 9: tiles planned
// for the display's limits, frames copied into real textures and composed into the frame
// target (read back and compared with the generated frames), the texture held back for three
// frames, sound on the sound layer's DirectSound object, pause, close, the library bound
// through a seam (an incomplete module is a missing library), and the blocking play's events
// and results.

#include "media/video/bink_library.h"
#include "media/video/bink_player.h"
#include "media/video/linked_module.h"
#include "media/video/video.h"

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "media/sound/sound_device.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"

#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/resource_count.h"
#include "support/message_capture.h"
#include "support/sound_session.h"
#include "support/target_readback.h"
#include "support/temp_folder.h"
#include "support/video_container_writer.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ContainerVideo;
using test_support::CountResources;

constexpr int kDisplaySide = 128;

// Colour channels of two pixels within `tolerance` of each other.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = int((a >> shift) & 0xFF);
        const int y = int((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) {
            return false;
        }
    }
    return true;
}

// Pixels of the top-left width × height region of a target `pitch` texels wide that differ
// from the generated frame `frame`; the first few are described in g_mismatchText.
std::string g_mismatchText;

int Mismatches(const std::vector<uint32_t>& target, int pitch, uint32_t frame, int width, int height)
{
    int bad = 0;
    g_mismatchText.clear();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t got = target[size_t(y) * size_t(pitch) + size_t(x)];
            const uint32_t want = test_support::ContainerPixel(frame, uint32_t(x), uint32_t(y));
            if (!Near(got, want, 8)) {
                if (++bad <= 4) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (%d,%d) %08x not %08x", x, y, unsigned(got), unsigned(want));
                    g_mismatchText += text;
                }
            }
        }
    }
    return bad;
}

// An instance opened through the layer (owner null, default parameters).
bdVideoInstance* Open(const std::string& path, uint32_t flags, int volume = 255, int track = 0)
{
    return bdVideoOpen(nullptr, path.c_str(), flags, nullptr, 0, volume, track, 0, nullptr);
}

int g_viewEffectClears = 0;

void* CountViewEffectClear(void*)
{
    ++g_viewEffectClears;
    return nullptr;
}

// Runs `body` with a windowed display, the display's resource handlers, the video layer and
// the linked library; leaves no instance, seam, limit or volume behind.
void WithDisplay(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(kDisplaySide, kDisplaySide, 32, 24, kDisplayFlagWindowed), 1);
        g_viewEffectClears = 0;
        bdVideoSetViewEffectSetter(CountViewEffectClear);
        body();
        bdVideoCloseAll();
        bdVideoSetViewEffectSetter(nullptr);
        bdVideoSetGlobalVolume(255);
        bBinkSetDisplayLimits(0, 0, 0);
        bBinkSetLibrarySource(nullptr);
    });
}

// ---- Tiles --------------------------------------------------------------------------

struct PowerCase {
    uint32_t n;
    uint32_t expected;
};

class BinkNextPowerOfTwo : public ::testing::TestWithParam<PowerCase> {};

TEST_P(BinkNextPowerOfTwo, IsTheSmallestPowerAtOrAbove)
{
    EXPECT_EQ(bdBinkNextPowerOfTwo(GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BinkNextPowerOfTwo,
                         ::testing::Values(PowerCase{0, 0}, PowerCase{1, 1}, PowerCase{2, 2}, PowerCase{3, 4},
                                           PowerCase{208, 256}, PowerCase{480, 512}, PowerCase{640, 1024},
                                           PowerCase{1024, 1024}, PowerCase{1025, 2048}),
                         [](const ::testing::TestParamInfo<PowerCase>& info) {
                             return "n" + std::to_string(info.param.n);
                         });

struct TileCase {
    const char* name;
    int width, height, maxWidth, maxHeight, powerOfTwo;
    int count;
    int targetWidth, targetHeight;
    bdBinkTile first, last;  // texture left null
};

void PrintTo(const TileCase& c, std::ostream* os)
{
    *os << c.name;
}

class BinkTilePlan : public ::testing::TestWithParam<TileCase> {};

TEST_P(BinkTilePlan, CutsTheFrameForTheDisplay)
{
    const TileCase& c = GetParam();
    bdBinkTile tiles[kBinkMaxTiles] = {};
    int targetWidth = -1, targetHeight = -1;
    ASSERT_EQ(bdBinkPlanTiles(c.width, c.height, c.maxWidth, c.maxHeight, c.powerOfTwo, tiles, &targetWidth,
                              &targetHeight),
              c.count);
    EXPECT_EQ(targetWidth, c.targetWidth);
    EXPECT_EQ(targetHeight, c.targetHeight);
    if (c.count == 0) {
        return;
    }
    auto same = [](const bdBinkTile& a, const bdBinkTile& b) {
        return a.x == b.x && a.y == b.y && a.textureWidth == b.textureWidth && a.textureHeight == b.textureHeight &&
               a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(tiles[0], c.first)) << tiles[0].x << "," << tiles[0].y << " " << tiles[0].width << "x"
                                         << tiles[0].height << " in " << tiles[0].textureWidth << "x"
                                         << tiles[0].textureHeight;
    const bdBinkTile& last = tiles[c.count - 1];
    EXPECT_TRUE(same(last, c.last)) << last.x << "," << last.y << " " << last.width << "x" << last.height << " in "
                                    << last.textureWidth << "x" << last.textureHeight;
    // Cut into several, no tile is larger than 256 on a side; every texture holds its tile.
    for (int i = 0; i < c.count; ++i) {
        if (c.count > 1) {
            EXPECT_LE(tiles[i].width, kBinkTileSide);
            EXPECT_LE(tiles[i].height, kBinkTileSide);
        }
        EXPECT_GE(tiles[i].textureWidth, tiles[i].width);
        EXPECT_GE(tiles[i].textureHeight, tiles[i].height);
        EXPECT_EQ(tiles[i].texture, nullptr);
    }
}

const TileCase kTileCases[] = {
    {"640x480 needing powers of two", 640, 480, 2048, 2048, 1, 1, 1024, 512, {0, 0, 1024, 512, 640, 480, nullptr},
     {0, 0, 1024, 512, 640, 480, nullptr}},
    {"640x480 any size", 640, 480, 2048, 2048, 0, 1, 640, 480, {0, 0, 640, 480, 640, 480, nullptr},
     {0, 0, 640, 480, 640, 480, nullptr}},
    // 8 columns (7 of 256 and one of 208) by 5 rows (4 of 256 and one of 176).
    {"2000x1200 on 1024", 2000, 1200, 1024, 1024, 0, 40, 1024, 1024, {0, 0, 256, 256, 256, 256, nullptr},
     {1792, 1024, 256, 256, 208, 176, nullptr}},
    // As wide as the largest texture is not below it: 4 tiles of 256 x 100 in 256 x 128.
    {"1024x100 on 1024", 1024, 100, 1024, 1024, 0, 4, 1024, 100, {0, 0, 256, 128, 256, 100, nullptr},
     {768, 0, 256, 128, 256, 100, nullptr}},
    // 12 tiles a row: the 40th is the 4th of the 4th row; the rest of the frame has none.
    {"3000x3000 stops at 40", 3000, 3000, 1024, 1024, 1, 40, 1024, 1024, {0, 0, 256, 256, 256, 256, nullptr},
     {768, 768, 256, 256, 256, 256, nullptr}},
    {"512x300 on 512", 512, 300, 512, 512, 0, 4, 512, 300, {0, 0, 256, 256, 256, 256, nullptr},
     {256, 256, 256, 64, 256, 44, nullptr}},
    {"no display", 64, 48, 0, 0, 0, 0, 0, 0, {}, {}},
    {"empty video", 0, 48, 1024, 1024, 0, 0, 0, 0, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BinkTilePlan, ::testing::ValuesIn(kTileCases),
                         test_support::CaseNameFrom(&TileCase::name));

// ---- The library binding ------------------------------------------------------------

// The linked module without one entry.
struct MissingEntryCase {
    const char* entry;
};

void PrintTo(const MissingEntryCase& c, std::ostream* os)
{
    *os << c.entry;
}

class BinkLibraryMissing : public ::testing::TestWithParam<MissingEntryCase> {};

TEST_P(BinkLibraryMissing, EntryMakesTheLoadFailAndTheOpenFreeItsSlot)
{
    const bdLinkedModule* linked = bdFrameVideoModule();
    std::vector<bdLinkedExport> exports;
    for (int i = 0; i < linked->count; ++i) {
        if (std::strcmp(linked->exports[i].name, GetParam().entry) != 0) {
            exports.push_back(linked->exports[i]);
        }
    }
    ASSERT_EQ(int(exports.size()), linked->count - 1) << "the module has the entry";
    const bdLinkedModule partial = {"partial", exports.data(), int(exports.size())};
    bBinkSetLibrarySource(&partial);
    EXPECT_EQ(bBinkLoad(), 0);
    EXPECT_EQ(bBinkLoad(), 0) << "a failed load keeps nothing";
    test_support::EnsureMemorySystem();
    ASSERT_EQ(bdVideoInit(), 1);
    EXPECT_EQ(bdVideoOpen(nullptr, "C:\\videos\\intro.bik", kVideoFlagBinkNoSound, nullptr, 0, 255, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(bdVideoCountActive(), 0) << "the slot is free again";
    bdVideoShutdown();
    bBinkSetLibrarySource(nullptr);
    EXPECT_EQ(bBinkLoad(), 1) << "the linked module binds again";
    bBinkUnload();
}

INSTANTIATE_TEST_SUITE_P(Cases, BinkLibraryMissing,
                         ::testing::Values(MissingEntryCase{"BinkPause"}, MissingEntryCase{"BinkCopyToBufferRect"},
                                           MissingEntryCase{"BinkSetMemory"}, MissingEntryCase{"BinkOpenDirectSound"},
                                           MissingEntryCase{"BinkSetSoundSystem"}, MissingEntryCase{"BinkOpen"},
                                           MissingEntryCase{"BinkGetTrackID"}, MissingEntryCase{"BinkSetVolume"},
                                           MissingEntryCase{"BinkDoFrame"}, MissingEntryCase{"BinkNextFrame"},
                                           MissingEntryCase{"BinkSetSoundOnOff"}, MissingEntryCase{"BinkWait"},
                                           MissingEntryCase{"BinkClose"}, MissingEntryCase{"BinkGetError"}),
                         test_support::CaseNameFrom(&MissingEntryCase::entry));

TEST(BinkLibrary, AnEmptyModuleIsAMissingLibraryAndTheLinkedOneIsKeptOnceLoaded)
{
    const bdLinkedModule empty = {"empty", nullptr, 0};
    bBinkSetLibrarySource(&empty);
    EXPECT_EQ(bBinkLoad(), 0);
    bBinkSetLibrarySource(nullptr);
    EXPECT_EQ(bBinkLoad(), 1);
    EXPECT_EQ(bBinkLoad(), 1);
    EXPECT_EQ(bdFindLinkedModule("framevideo"), bdFrameVideoModule());
    EXPECT_EQ(bdFindLinkedModule("no such module"), nullptr);
    bBinkUnload();
}

// ---- Instances on the display -------------------------------------------------------

TEST(BinkInstance, FramesReachTheFrameTargetAndTheTextureAfterThreeFrames)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.width = 64;
    video.height = 48;
    video.frames = 7;
    video.rateNumerator = 500;
    const std::string path = folder.File("clip.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));

    WithDisplay([&] {
        const int texturesBefore = CountResources(kResourceTEXR);
        bdVideoInstance* slot = Open(path, kVideoFlagBinkNoSound);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->state, kVideoStatePlaying);
        EXPECT_EQ(slot->playerKind, kVideoPlayerBink);
        EXPECT_EQ(bdBinkGetTexture(slot), nullptr) << "no frame yet";

        // Frames 1 to 6 are drawn by updates 1 to 6; update n leaves the count at n + 1.
        for (uint32_t n = 1; n < video.frames; ++n) {
            ASSERT_EQ(bdBinkUpdate(slot), 1) << "update " << n;
            EXPECT_EQ(slot->frameCount, int32_t(n + 1));
            if (n < 3) {
                EXPECT_EQ(bdBinkGetTexture(slot), nullptr) << "update " << n;
            } else {
                ASSERT_NE(bdBinkGetTexture(slot), nullptr) << "update " << n;
                EXPECT_EQ(bdBinkGetTexture(slot), slot->binkTarget->textures[0]);
            }
            int tiles = 0;
            const bdBinkTile* tile = bdBinkGetTiles(slot, &tiles);
            ASSERT_EQ(tiles, 1);
            EXPECT_STREQ(tile->texture->name, "_bink0");
            ASSERT_NE(slot->binkTarget, nullptr);
            EXPECT_EQ(int(slot->binkTarget->width), 64);
            EXPECT_EQ(int(slot->binkTarget->height), 48);
            const std::vector<uint32_t> texels = test_support::ReadRenderTarget(slot->binkTarget);
            ASSERT_EQ(texels.size(), 64u * 48u);
            EXPECT_EQ(Mismatches(texels, 64, n - 1, 64, 48), 0) << "frame " << n - 1;
        }
        EXPECT_EQ(CountResources(kResourceTEXR), texturesBefore + 1);
        // The 7th frame is the last: the update closes the instance.
        EXPECT_EQ(bdBinkUpdate(slot), 0);
        EXPECT_EQ(slot->state, kVideoStateFree);
        EXPECT_EQ(slot->player, nullptr);
        EXPECT_EQ(slot->binkTarget, nullptr);
        EXPECT_EQ(CountResources(kResourceTEXR), texturesBefore);
    });
}

TEST(BinkInstance, EachTileIsDrawnAtItsOwnRectangleOfTheFrameTarget)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.width = 300;
    video.height = 200;
    video.frames = 4;
    video.rateNumerator = 500;
    const std::string path = folder.File("tiles.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));

    WithDisplay([&] {
        // On a display that takes textures of at most 300 x 300 the frame is not below the
        // limit: two tiles, 256 and 44 wide, into a 300 x 200 frame target.
        bBinkSetDisplayLimits(300, 300, 0);
        bdVideoInstance* slot = Open(path, kVideoFlagBinkNoSound);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(bdBinkUpdate(slot), 1);
        int count = 0;
        const bdBinkTile* tiles = bdBinkGetTiles(slot, &count);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(tiles[0].texture->name, "_binktile");
        EXPECT_EQ(tiles[1].x, 256);
        EXPECT_EQ(tiles[1].width, 44);
        EXPECT_EQ(tiles[1].textureWidth, 64);
        ASSERT_NE(slot->binkTarget, nullptr);
        ASSERT_EQ(int(slot->binkTarget->width), 300);
        ASSERT_EQ(int(slot->binkTarget->height), 200);
        const std::vector<uint32_t> texels = test_support::ReadRenderTarget(slot->binkTarget);
        ASSERT_EQ(texels.size(), 300u * 200u);
        EXPECT_EQ(Mismatches(texels, 300, 0, 300, 200), 0) << g_mismatchText;
        bdBinkClose(slot);
        EXPECT_EQ(slot->state, kVideoStateFree);
    });
}

TEST(BinkInstance, MemoryVideoPlaysWithinItsSizeAndAShortSizeFailsTheOpen)
{
    ContainerVideo video;
    video.frames = 5;
    video.rateNumerator = 500;
    const std::vector<uint8_t> bytes = test_support::WriteContainer(video);
    WithDisplay([&] {
        const uint32_t flags = kVideoFlagInMemory | kVideoFlagMemoryIsBink | kVideoFlagBinkNoSound;
        const char* data = reinterpret_cast<const char*>(bytes.data());
        EXPECT_EQ(bdVideoOpen(nullptr, data, flags, nullptr, 0, 255, 0, uint32_t(bytes.size()) - 1, nullptr), nullptr)
            << "the header's size is past the memory given";
        EXPECT_EQ(bdVideoCountActive(), 0);

        bdVideoInstance* slot = bdVideoOpen(nullptr, data, flags, nullptr, 0, 255, 0, uint32_t(bytes.size()), nullptr);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(bdBinkUpdate(slot), 1);
        ASSERT_EQ(bdBinkUpdate(slot), 1);
        const std::vector<uint32_t> texels = test_support::ReadRenderTarget(slot->binkTarget);
        EXPECT_EQ(Mismatches(texels, int(video.width), 1, int(video.width), int(video.height)), 0);
        // Paused, the update leaves the frame alone; resumed, it goes on from the next one.
        EXPECT_EQ(bdVideoPause(slot, 1), 1);
        EXPECT_EQ(slot->state, kVideoStatePaused);
        EXPECT_EQ(bdBinkUpdate(slot), 0);
        EXPECT_EQ(slot->frameCount, 3);
        EXPECT_EQ(bdVideoPause(slot, 0), 1);
        EXPECT_EQ(slot->state, kVideoStatePlaying);
        ASSERT_EQ(bdBinkUpdate(slot), 1);
        const std::vector<uint32_t> after = test_support::ReadRenderTarget(slot->binkTarget);
        EXPECT_EQ(Mismatches(after, int(video.width), 2, int(video.width), int(video.height)), 0);
        bdBinkClose(slot);
    });
}

TEST(BinkInstance, LoopingVideoPlaysPastItsLastFrameFromTheFirst)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.frames = 3;
    video.rateNumerator = 500;
    const std::string path = folder.File("loop.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        bdVideoInstance* slot = Open(path, kVideoFlagBinkNoSound | kVideoFlagLoop);
        ASSERT_NE(slot, nullptr);
        // Frames 0, 1, 2, then 0 and 1 again.
        const uint32_t expected[] = {0, 1, 2, 0, 1};
        for (uint32_t frame : expected) {
            ASSERT_EQ(bdBinkUpdate(slot), 1);
            const std::vector<uint32_t> texels = test_support::ReadRenderTarget(slot->binkTarget);
            EXPECT_EQ(Mismatches(texels, int(video.width), frame, int(video.width), int(video.height)), 0)
                << "frame " << frame;
        }
        bdBinkClose(slot);
    });
}

// ---- Sound --------------------------------------------------------------------------

TEST(BinkSound, TrackPlaysOnTheSoundLayersDirectSoundAtTheInstanceVolume)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.frames = 6;
    video.rateNumerator = 500;
    video.soundRate = 22050;
    video.soundChannels = 2;
    video.soundFrames = 22050 * 5;  // longer than the test takes to look
    const std::string path = folder.File("sound.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        test_support::SoundSession sound;
        ASSERT_NE(bsGetDirectSound(), nullptr);
        bdVideoInstance* slot = Open(path, 0, 128);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(fvSoundDevice(), bsGetDirectSound());
        EXPECT_EQ(bdVideoGlobalVolume(), 128) << "the open sets the global video volume";
        const bdFrameVideo* handle = *static_cast<bdFrameVideo* const*>(slot->player);
        ASSERT_NE(handle->sound, nullptr);
        // 128 x 32768 / 255 = 16448 of 32768: 2000 log10(16448 / 32768) = -598.7 hundredths.
        LONG volume = 0;
        ASSERT_EQ(handle->sound->GetVolume(&volume), DS_OK);
        EXPECT_EQ(volume, -599);
        // The buffer holds the generated tone.
        const std::vector<int16_t> tone = test_support::ContainerTone(video);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        ASSERT_EQ(handle->sound->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER), DS_OK);
        ASSERT_EQ(firstBytes, tone.size() * 2);
        EXPECT_EQ(std::memcmp(first, tone.data(), firstBytes), 0);
        handle->sound->Unlock(first, firstBytes, second, secondBytes);

        DWORD status = 0;
        handle->sound->GetStatus(&status);
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "silent until the first frame";
        // The first frame starts the track (how long it then plays is the device's: Wine's
        // null device may run through it at once, so its status is not looked at here).
        ASSERT_EQ(bdBinkUpdate(slot), 1);
        EXPECT_EQ(handle->soundResult, DS_OK);
        EXPECT_EQ(handle->soundPlaying, 1);
        EXPECT_EQ(bdVideoPause(slot, 1), 1);
        EXPECT_EQ(handle->soundPlaying, 0) << "a pause stops the track";
        handle->sound->GetStatus(&status);
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
        EXPECT_EQ(bdVideoPause(slot, 0), 1);
        EXPECT_EQ(handle->soundPlaying, 1) << "the resume starts it again";
        bdBinkClose(slot);
    });
}

TEST(BinkSound, WithoutDirectSoundTheOpenFailsWithItsMessageButNoSoundNeedsNone)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.rateNumerator = 500;
    const std::string path = folder.File("quiet.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        ASSERT_EQ(bsGetDirectSound(), nullptr);
        test_support::MessageCapture messages;
        EXPECT_EQ(Open(path, 0), nullptr);
        EXPECT_EQ(bdVideoCountActive(), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0], "bBinkOpenAudioSystem: BinkSoundUseDirectSound() failed.\n");
        bdVideoInstance* slot = Open(path, kVideoFlagBinkNoSound);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(bdVideoClose(slot), 1);
    });
}

// ---- The blocking play --------------------------------------------------------------

struct BinkPlayRecord {
    std::vector<int> events;
    std::vector<int> values;
    int32_t startBlock[5] = {};
    int stopAtFrameEvent = -1;  // answer 1 at this event 4 (counted from 0)
    bool decline = false;
    int frameEvents = 0;
    int closingEvents = 0;
};

int RecordBinkPlay(int event, int value, void* data, uintptr_t user)
{
    auto* record = reinterpret_cast<BinkPlayRecord*>(user);
    if (event == kVideoEventClosing) {
        ++record->closingEvents;
        return 0;
    }
    record->events.push_back(event);
    record->values.push_back(value);
    if (event == kVideoPlayEventStart) {
        std::memcpy(record->startBlock, data, sizeof record->startBlock);
        return record->decline ? 0 : 1;
    }
    if (event == kVideoPlayEventFrame) {
        return record->frameEvents++ == record->stopAtFrameEvent ? 1 : 0;
    }
    return 1;
}

TEST(BinkPlayStream, PlaysToTheEndWithItsEventsInOrder)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.width = 32;
    video.height = 16;
    video.frames = 8;
    video.rateNumerator = 500;
    const std::string path = folder.File("whole.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        BinkPlayRecord record;
        // Through the layer's choice by extension.
        EXPECT_EQ(bdVideoPlayByExtension(path.c_str(), kVideoFlagBinkNoSound | kVideoFlagNoInputUpdate, RecordBinkPlay,
                                         reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
                  kVideoPlayPlayed);
        EXPECT_EQ(g_viewEffectClears, 1);
        EXPECT_EQ(record.startBlock[0], 32);
        EXPECT_EQ(record.startBlock[1], 16);
        EXPECT_EQ(record.startBlock[2], 8);
        ASSERT_GE(record.events.size(), 3u);
        EXPECT_EQ(record.events.front(), kVideoPlayEventStart);
        EXPECT_EQ(record.events.back(), kVideoPlayEventEnd);
        // Between them: one event 4 a pass, and once the texture is there (after 3 frames),
        // events 2 and 3 around each draw.
        int passes = 0, before = 0, after = 0;
        for (size_t i = 1; i + 1 < record.events.size(); ++i) {
            const int e = record.events[i];
            passes += e == kVideoPlayEventFrame;
            before += e == kVideoPlayEventBeforeDraw;
            after += e == kVideoPlayEventAfterDraw;
            if (e == kVideoPlayEventAfterDraw) {
                EXPECT_EQ(record.events[i - 1], kVideoPlayEventBeforeDraw);
            }
        }
        // Pass n's present decodes frame n; the 8th pass finds the video at its last frame
        // and stops before drawing it.
        EXPECT_EQ(passes, 8);
        EXPECT_EQ(before, 4) << "passes 4 to 7 draw";
        EXPECT_EQ(after, before);
        EXPECT_EQ(record.closingEvents, 1);
        EXPECT_EQ(bdVideoCountActive(), 0);
    });
}

struct PlayResultCase {
    const char* name;
    bool decline;
    int stopAt;
    int result;
};

void PrintTo(const PlayResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class BinkPlayStreamResult : public ::testing::TestWithParam<PlayResultCase> {};

TEST_P(BinkPlayStreamResult, EndsWithEventOneAndItsInstanceClosed)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.frames = 30;
    video.rateNumerator = 500;
    const std::string path = folder.File("stop.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        BinkPlayRecord record;
        record.decline = GetParam().decline;
        record.stopAtFrameEvent = GetParam().stopAt;
        EXPECT_EQ(bdBinkPlayStream(path.c_str(), kVideoFlagBinkNoSound | kVideoFlagNoInputUpdate, RecordBinkPlay,
                                   reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
                  GetParam().result);
        ASSERT_FALSE(record.events.empty());
        EXPECT_EQ(record.events.back(), kVideoPlayEventEnd);
        int frames = 0;
        for (int e : record.events) {
            frames += e == kVideoPlayEventFrame;
        }
        EXPECT_EQ(frames, GetParam().decline ? 0 : GetParam().stopAt + 1);
        EXPECT_EQ(bdVideoCountActive(), 0);
        EXPECT_EQ(record.closingEvents, 1);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, BinkPlayStreamResult,
                         ::testing::Values(PlayResultCase{"declined at event 0", true, -1, kVideoPlayDeclined},
                                           PlayResultCase{"stopped at the first event 4", false, 0, kVideoPlayStopped},
                                           PlayResultCase{"stopped at the fifth event 4", false, 4, kVideoPlayStopped}),
                         test_support::CaseNameFrom(&PlayResultCase::name));

// The track's volume (hundredths of a decibel) at each event 2, when the draw is next.
std::vector<LONG> g_volumes;

int RecordVolume(int event, int, void*, uintptr_t)
{
    if (event == kVideoPlayEventBeforeDraw) {
        const bdVideoInstance* instance = bdVideoFind(nullptr);
        const bdFrameVideo* handle =
            instance != nullptr ? *static_cast<bdFrameVideo* const*>(instance->player) : nullptr;
        LONG volume = 1;
        if (handle != nullptr && handle->sound != nullptr) {
            handle->sound->GetVolume(&volume);
        }
        g_volumes.push_back(volume);
    }
    // Go on at every event 4; draw at every event 2; start at event 0.
    return event == kVideoPlayEventFrame ? 0 : 1;
}

TEST(BinkPlayStream, TheTrackIsScaledByTheGlobalVolumeAndThePlaysOwn)
{
    test_support::TempFolder folder;
    ContainerVideo video;
    video.frames = 6;
    video.rateNumerator = 500;
    video.soundRate = 22050;
    video.soundChannels = 1;
    video.soundFrames = 22050;
    const std::string path = folder.File("level.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    WithDisplay([&] {
        test_support::SoundSession sound;
        g_volumes.clear();
        // The open makes the play's 128 the global volume, and each pass scales the track by
        // both: 128 x 128 x 32768 / (255 x 255) = 8256 of 32768, 2000 log10(0.25195) = -1197.4
        // hundredths (taking 128 / 255 first would give 0, silence).
        EXPECT_EQ(bdBinkPlayStream(path.c_str(), kVideoFlagNoInputUpdate, RecordVolume, 0, 128, 0, nullptr),
                  kVideoPlayPlayed);
        EXPECT_EQ(bdVideoGlobalVolume(), 128);
        ASSERT_FALSE(g_volumes.empty());
        for (LONG v : g_volumes) {
            EXPECT_EQ(v, -1197);
        }
    });
}

TEST(BinkPlayStream, AVideoThatDoesNotOpenAnswersFiveWithoutEvents)
{
    WithDisplay([] {
        BinkPlayRecord record;
        EXPECT_EQ(bdBinkPlayStream("C:\\no such folder\\none.bik", kVideoFlagBinkNoSound, RecordBinkPlay,
                                   reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
                  kVideoPlayDeclined);
        EXPECT_TRUE(record.events.empty());
    });
}

} // namespace
