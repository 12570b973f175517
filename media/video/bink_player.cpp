#include "media/video/bink_player.h"

#include "media/video/bink_library.h"
#include "media/video/linked_module.h"
#include "media/video/video.h"
#include "media/video/video_display_port.h"

#include "media/sound/sound_device.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// The library's entries, in the order they are bound.
enum BinkEntry : int {
    kPause,
    kCopyToBufferRect,
    kSetMemory,
    kOpenDirectSound,
    kSetSoundSystem,
    kOpen,
    kGetTrackId,
    kSetVolume,
    kDoFrame,
    kNextFrame,
    kSetSoundOnOff,
    kWait,
    kClose,
    kGetError,
    kEntryCount,
};

const char* const kEntryNames[kEntryCount] = {
    "BinkPause",   "BinkCopyToBufferRect", "BinkSetMemory",     "BinkOpenDirectSound", "BinkSetSoundSystem",
    "BinkOpen",    "BinkGetTrackID",       "BinkSetVolume",     "BinkDoFrame",         "BinkNextFrame",
    "BinkSetSoundOnOff", "BinkWait",       "BinkClose",         "BinkGetError",
};
// The track selection is the library's own routine, bound beside the 14.
const char kSetSoundTrackName[] = "BinkSetSoundTrack";

// The blocking play filters the first three texture stages linearly while it draws.
constexpr int kBlendStages = 3;
// It clears to opaque black between its frames.
constexpr int kOpaqueAlpha = 127;
constexpr uint32_t kCopyFlags = kFrameVideoCopyAll | kFrameVideoCopy32;
constexpr float kInputStep = 1.0f / 60.0f;

struct Library {
    const bdLinkedModule* source = nullptr;  // null: the linked module
    const bdLinkedModule* loaded = nullptr;
    bdLinkedFunction entries[kEntryCount] = {};
    bdLinkedFunction setSoundTrack = nullptr;
};

Library g_library;
// Allocation parameters of the open in progress (null: the default ones).
const AllocParams* g_currentParams = nullptr;
bdVideoInstance* g_blocking = nullptr;
struct Limits {
    int maxWidth = 0, maxHeight = 0, powerOfTwo = 0;
};
Limits g_limits;

struct BinkPlayer {
    bdFrameVideo* video;
    uint32_t trackId;
    bdBinkTile tiles[kBinkMaxTiles];
    int32_t tileCount;
    // The port its target and textures came from; they go back through it.
    const bdVideoDisplayPort* display;
};

template <typename F>
F Entry(BinkEntry entry)
{
    return reinterpret_cast<F>(g_library.entries[entry]);
}

void* BinkAllocate(uint32_t size)
{
    AllocParams params = g_currentParams != nullptr ? *g_currentParams : MemoryCategoryTable[kMemCategoryDefault];
    return bkAlloc(size, &params, kAllocKindRaw, 16, __FILE__, __LINE__);
}

void BinkFree(void* block)
{
    bkFree(block, 1);
}

BinkPlayer* PlayerOf(const bdVideoInstance* instance)
{
    return instance != nullptr ? static_cast<BinkPlayer*>(instance->player) : nullptr;
}

void DisplayLimits(const bdVideoDisplayPort* display, int* maxWidth, int* maxHeight, int* powerOfTwo)
{
    if (g_limits.maxWidth > 0 && g_limits.maxHeight > 0) {
        *maxWidth = g_limits.maxWidth;
        *maxHeight = g_limits.maxHeight;
        *powerOfTwo = g_limits.powerOfTwo;
        return;
    }
    *maxWidth = 0;
    *maxHeight = 0;
    *powerOfTwo = 0;
    bdVideoTextureLimits limits{};
    if (display->textureLimits(&limits) != 0) {
        *maxWidth = limits.maxWidth;
        *maxHeight = limits.maxHeight;
        *powerOfTwo = limits.powerOfTwo;
    }
}

void ReleaseTextures(bdVideoInstance* instance, BinkPlayer* player)
{
    for (int i = 0; i < player->tileCount; ++i) {
        if (player->tiles[i].texture != nullptr) {
            player->display->releaseTexture(player->tiles[i].texture);
        }
    }
    std::memset(player->tiles, 0, sizeof player->tiles);
    player->tileCount = 0;
    if (instance->binkTarget != nullptr) {
        player->display->releaseTarget(instance->binkTarget);
        instance->binkTarget = nullptr;
    }
}

// The frame target and the tiles' textures, for the first update.
bool MakeTextures(bdVideoInstance* instance, BinkPlayer* player)
{
    int maxWidth = 0, maxHeight = 0, powerOfTwo = 0;
    DisplayLimits(player->display, &maxWidth, &maxHeight, &powerOfTwo);
    bdBinkTile tiles[kBinkMaxTiles] = {};
    int targetWidth = 0, targetHeight = 0;
    const int count = bdBinkPlanTiles(int(player->video->width), int(player->video->height), maxWidth, maxHeight,
                                      powerOfTwo, tiles, &targetWidth, &targetHeight);
    if (count == 0) {
        return false;
    }
    instance->binkTarget = player->display->createTarget(targetWidth, targetHeight, instance->allocParams);
    instance->binkTargetIndex = 0;
    if (instance->binkTarget == nullptr) {
        return false;
    }
    const char* name = count == 1 ? "_bink0" : "_binktile";
    for (int i = 0; i < count; ++i) {
        player->tiles[i] = tiles[i];
        player->tiles[i].texture = player->display->createTexture(name, tiles[i].textureWidth, tiles[i].textureHeight,
                                                                  0, instance->allocParams);
        player->tileCount = i + 1;
        if (player->tiles[i].texture == nullptr) {
            ReleaseTextures(instance, player);
            return false;
        }
    }
    return true;
}

// Draws one of several tiles at its rectangle of the current (frame) target, whose size is
// given, in the 2D mode over the whole target.
void DrawTileRect(const bdVideoDisplayPort* display, const bdBinkTile& tile, float scaleX, float scaleY,
                  float targetWidth, float targetHeight)
{
    int displayWidth = 0, displayHeight = 0;
    bdGetDisplayMode(&displayWidth, &displayHeight, nullptr, nullptr);
    const float unitsX = float(displayWidth) / targetWidth;
    const float unitsY = float(displayHeight) / targetHeight;
    float halfX = 0.0f, halfY = 0.0f;
    display->halfPixelOffset(&halfX, &halfY);
    const float left = -float(displayWidth) / 2.0f + float(tile.x) * scaleX * unitsX + halfX;
    const float bottom = float(displayHeight) / 2.0f - float(tile.y + tile.height) * scaleY * unitsY + halfY;
    display->drawRect2D(left, bottom, float(tile.width) * scaleX * unitsX, float(tile.height) * scaleY * unitsY,
                        float(tile.width) / float(tile.textureWidth), float(tile.height) / float(tile.textureHeight));
}

// Copies each tile's rectangle of the decoded frame into its texture and draws the texture
// at the tile's own rectangle of the frame target.
void DrawTiles(bdVideoInstance* instance, BinkPlayer* player)
{
    const bdVideoDisplayPort* display = player->display;
    int targetWidth = 0, targetHeight = 0;
    display->targetSize(instance->binkTarget, &targetWidth, &targetHeight);
    const float scaleX = float(targetWidth) / float(player->video->width);
    const float scaleY = float(targetHeight) / float(player->video->height);
    for (int i = 0; i < player->tileCount; ++i) {
        bdBinkTile& tile = player->tiles[i];
        if (tile.texture == nullptr) {
            continue;
        }
        int width = 0, height = 0, pitch = 0;
        void* bits = display->lockTexture(tile.texture, &width, &height, &pitch);
        if (bits != nullptr) {
            Entry<int (*)(bdFrameVideo*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t)>(kCopyToBufferRect)(player->video, bits, uint32_t(pitch),
                                                                   uint32_t(tile.height), 0, 0, uint32_t(tile.x),
                                                                   uint32_t(tile.y), uint32_t(tile.width),
                                                                   uint32_t(tile.height), kCopyFlags);
            display->unlockTexture(tile.texture);
        }
        display->bindTexture(tile.texture);
        display->beginOpaqueDraw();
        if (player->tileCount == 1) {
            display->drawFullScreen(nullptr, 1.0f, 1.0f);
        } else {
            // Several tiles: each covers its own rectangle of the frame target (scaled when the
            // target is smaller than the frame), and only the part of its texture the tile
            // fills is drawn. 2D units span the display over the whole target.
            DrawTileRect(display, tile, scaleX, scaleY, float(targetWidth), float(targetHeight));
        }
        display->endOpaqueDraw();
        display->bindTexture(nullptr);
    }
}

bool AtLastFrame(const bdFrameVideo* video)
{
    return video->readError != 0 || video->frameNum >= video->frames;
}

void SetTrackVolume(BinkPlayer* player, int volume)
{
    Entry<void (*)(bdFrameVideo*, uint32_t, int32_t)>(kSetVolume)(player->video, player->trackId, volume);
}

// One frame of the blocking play on the back buffer, then the present (which advances the
// instance).
void BlockingDraw(const bdVideoDisplayPort* display, uint32_t flags, bdVideoCallback callback, uintptr_t user)
{
    bdVideoInstance* instance = g_blocking;
    if (instance == nullptr || instance->state == kVideoStateFree || instance->state == kVideoStateLast) {
        return;
    }
    bdTexture* texture = bdBinkGetTexture(instance);
    if (texture != nullptr) {
        BinkPlayer* player = PlayerOf(instance);
        display->beginFrame();
        display->drawIntoBackBuffer();
        display->resetView();
        if (callback == nullptr || callback(kVideoPlayEventBeforeDraw, instance->frameCount, nullptr, user) != 0) {
            int saved[kBlendStages];
            display->filterLinear(kBlendStages, saved);
            display->beginOpaqueDraw();
            // Only the part of the frame target the video fills is stretched over the screen.
            int targetWidth = 0, targetHeight = 0;
            display->targetSize(instance->binkTarget, &targetWidth, &targetHeight);
            const float u = std::min(1.0f, float(player->video->width) / float(targetWidth));
            const float v = std::min(1.0f, float(player->video->height) / float(targetHeight));
            display->drawFullScreen(texture, u, v);
            display->endOpaqueDraw();
            display->restoreFilters(kBlendStages, saved);
        }
        display->resetStageBinding();
        if (callback != nullptr) {
            callback(kVideoPlayEventAfterDraw, instance->frameCount, nullptr, user);
        }
        if ((flags & kVideoFlagBinkNoPostProcess) == 0) {
            display->runPostProcess();
        }
        display->endFrame();
    }
    display->present(kOpaqueAlpha);
}

int64_t NowMs()
{
    return int64_t(GetTickCount64());
}

} // namespace

uint32_t bdBinkNextPowerOfTwo(uint32_t n)
{
    if (n == 0 || (n & (n - 1)) == 0) {
        return n;
    }
    uint32_t power = 1;
    while (power < n && power != 0x80000000u) {
        power <<= 1;
    }
    return power;
}

int bdBinkPlanTiles(int width, int height, int maxWidth, int maxHeight, int powerOfTwo, bdBinkTile* tiles,
                    int* targetWidth, int* targetHeight)
{
    *targetWidth = 0;
    *targetHeight = 0;
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) {
        return 0;
    }
    auto side = [powerOfTwo](int n) { return powerOfTwo ? int(bdBinkNextPowerOfTwo(uint32_t(n))) : n; };
    if (width < maxWidth && height < maxHeight) {
        tiles[0] = bdBinkTile{0, 0, side(width), side(height), width, height, nullptr};
        if (tiles[0].textureWidth > maxWidth || tiles[0].textureHeight > maxHeight) {
            return 0;
        }
        *targetWidth = tiles[0].textureWidth;
        *targetHeight = tiles[0].textureHeight;
        return 1;
    }
    int count = 0;
    for (int y = 0; y < height && count < kBinkMaxTiles; y += kBinkTileSide) {
        for (int x = 0; x < width && count < kBinkMaxTiles; x += kBinkTileSide) {
            const int w = std::min(kBinkTileSide, width - x);
            const int h = std::min(kBinkTileSide, height - y);
            tiles[count++] = bdBinkTile{x, y, int(bdBinkNextPowerOfTwo(uint32_t(w))),
                                        int(bdBinkNextPowerOfTwo(uint32_t(h))), w, h, nullptr};
        }
    }
    // The tiles are drawn into a frame target no larger than the display takes.
    auto fit = [powerOfTwo](int n, int limit) {
        int size = std::min(n, limit);
        if (powerOfTwo) {
            const int power = int(bdBinkNextPowerOfTwo(uint32_t(size)));
            size = power <= limit ? power : power / 2;
        }
        return size;
    };
    *targetWidth = fit(width, maxWidth);
    *targetHeight = fit(height, maxHeight);
    return count;
}

int bBinkLoad()
{
    if (g_library.loaded != nullptr) {
        return 1;
    }
    const bdLinkedModule* module =
        g_library.source != nullptr ? g_library.source : bdFindLinkedModule(kFrameVideoModuleName);
    if (module == nullptr) {
        return 0;
    }
    for (int i = 0; i < kEntryCount; ++i) {
        g_library.entries[i] = bdFindLinkedExport(module, kEntryNames[i]);
        if (g_library.entries[i] == nullptr) {
            std::memset(g_library.entries, 0, sizeof g_library.entries);
            return 0;
        }
    }
    g_library.setSoundTrack = bdFindLinkedExport(module, kSetSoundTrackName);
    g_library.loaded = module;
    return 1;
}

void bBinkUnload()
{
    g_library.loaded = nullptr;
    std::memset(g_library.entries, 0, sizeof g_library.entries);
    g_library.setSoundTrack = nullptr;
}

void bBinkSetLibrarySource(const bdLinkedModule* module)
{
    bBinkUnload();
    g_library.source = module;
}

void bBinkSetDisplayLimits(int maxWidth, int maxHeight, int powerOfTwo)
{
    g_limits = Limits{maxWidth, maxHeight, powerOfTwo};
}

const bdBinkTile* bdBinkGetTiles(const bdVideoInstance* instance, int* count)
{
    const BinkPlayer* player = instance != nullptr && instance->playerKind == kVideoPlayerBink ? PlayerOf(instance)
                                                                                                : nullptr;
    *count = player != nullptr ? player->tileCount : 0;
    return player != nullptr ? player->tiles : nullptr;
}

int bBinkOpenAudioSystem(bdVideoInstance*)
{
    const uintptr_t opener = reinterpret_cast<uintptr_t>(g_library.entries[kOpenDirectSound]);
    const int opened = g_library.loaded != nullptr
                           ? Entry<int (*)(bdFrameVideoSoundOpen, uintptr_t)>(kSetSoundSystem)(
                                 reinterpret_cast<bdFrameVideoSoundOpen>(opener),
                                 reinterpret_cast<uintptr_t>(bsGetDirectSound()))
                           : 0;
    if (opened == 0) {
        bkMessage("bBinkOpenAudioSystem: BinkSoundUseDirectSound() failed.\n");
        return 0;
    }
    return 1;
}

int bdBinkOpen(bdVideoInstance* instance)
{
    if (instance == nullptr || instance->state != kVideoStateOpenTheora || g_library.loaded == nullptr) {
        return 0;
    }
    const bdVideoDisplayPort* display = bdVideoDisplayPortFor("bdBinkOpen");
    auto fail = [instance]() {
        g_currentParams = nullptr;
        instance->player = nullptr;
        instance->playerKind = kVideoPlayerNone;
        instance->state = kVideoStateFree;
        return 0;
    };
    if (display == nullptr) {
        return fail();
    }
    g_currentParams = instance->allocParams;
    Entry<void (*)(bdFrameVideoAlloc, bdFrameVideoFree)>(kSetMemory)(&BinkAllocate, &BinkFree);
    auto setTrack = reinterpret_cast<void (*)(uint32_t, const uint32_t*)>(g_library.setSoundTrack);
    uint32_t openFlags = 0;
    const bool sound = (instance->flags & kVideoFlagBinkNoSound) == 0;
    if (!sound) {
        if (setTrack != nullptr) {
            setTrack(0, nullptr);
        }
    } else {
        if (instance->soundTrack != 0) {
            const uint32_t track = uint32_t(instance->soundTrack);
            openFlags |= kFrameVideoOpenTrack;
            if (setTrack != nullptr) {
                setTrack(1, &track);
            }
        }
        if (!bBinkOpenAudioSystem(instance)) {
            return fail();
        }
    }
    auto* player = static_cast<BinkPlayer*>(BinkAllocate(sizeof(BinkPlayer)));
    if (player == nullptr) {
        return fail();
    }
    std::memset(player, 0, sizeof *player);
    player->display = display;
    instance->player = player;
    instance->playerKind = kVideoPlayerBink;
    const bool inMemory = (instance->flags & kVideoFlagInMemory) != 0;
    const void* source = inMemory ? instance->memoryData : static_cast<const void*>(instance->fileName);
    player->video = Entry<bdFrameVideo* (*)(const void*, uint32_t, uint32_t)>(kOpen)(
        source, openFlags | (inMemory ? kFrameVideoOpenMemory : 0), inMemory ? instance->memorySize : 0);
    if (player->video == nullptr) {
        BinkFree(player);
        return fail();
    }
    if (sound) {
        bdVideoSetGlobalVolume(instance->volume);
        player->trackId =
            Entry<uint32_t (*)(bdFrameVideo*, uint32_t)>(kGetTrackId)(player->video, uint32_t(instance->soundTrack));
        SetTrackVolume(player, instance->volume * kFrameVideoFullVolume / 255);
    }
    g_currentParams = nullptr;
    instance->state = kVideoStatePlaying;
    return 1;
}

int bdBinkUpdate(bdVideoInstance* instance)
{
    if (instance == nullptr || instance->state == kVideoStateOpenTheora || instance->state == kVideoStateBuffering ||
        instance->state == kVideoStatePaused || instance->state == kVideoStateLast) {
        return 0;
    }
    BinkPlayer* player = PlayerOf(instance);
    if (!bdVideoIsBusy(instance) || player->video == nullptr) {
        return 0;
    }
    if (instance->frameCount == 0 && player->tileCount == 0 && !MakeTextures(instance, player)) {
        return 0;
    }
    bdFrameVideo* video = player->video;
    Entry<int (*)(bdFrameVideo*)>(kDoFrame)(video);
    instance->frameCount = int32_t(video->frameNum);
    if (AtLastFrame(video) && (instance->flags & kVideoFlagLoop) == 0) {
        // A record outside the layer's table is closed here all the same.
        if (bdVideoClose(instance) == 0) {
            bdBinkClose(instance);
        }
        return 0;
    }

    const bdVideoDisplayPort* display = player->display;
    bdVideoViewState view{};
    display->saveView(&view);
    display->drawIntoTarget(instance->binkTarget);
    const int began = display->beginFrame();

    DrawTiles(instance, player);

    Entry<void (*)(bdFrameVideo*)>(kNextFrame)(video);
    while (Entry<int (*)(bdFrameVideo*)>(kWait)(video) != 0) {
        Sleep(2);
    }

    display->restoreView(&view);
    if (began) {
        display->endFrame();
    }
    display->restoreTarget();
    instance->frameCount += 1;
    return 1;
}

int32_t bdBinkPause(bdVideoInstance* instance, int pause)
{
    BinkPlayer* player = PlayerOf(instance);
    if (player != nullptr && player->video != nullptr && g_library.loaded != nullptr) {
        Entry<int (*)(bdFrameVideo*, int)>(kPause)(player->video, pause != 0 ? 1 : 0);
    }
    return pause != 0 ? kVideoStatePaused : kVideoStatePlaying;
}

bdTexture* bdBinkGetTexture(bdVideoInstance* instance)
{
    const BinkPlayer* player = PlayerOf(instance);
    if (player == nullptr || instance->frameCount <= 3 || instance->binkTarget == nullptr) {
        return nullptr;
    }
    return player->display->targetTexture(instance->binkTarget);
}

void bdBinkClose(bdVideoInstance* instance)
{
    if (instance == nullptr) {
        return;
    }
    BinkPlayer* player = PlayerOf(instance);
    if (player != nullptr) {
        ReleaseTextures(instance, player);
        if (player->video != nullptr && g_library.loaded != nullptr) {
            Entry<void (*)(bdFrameVideo*)>(kClose)(player->video);
        }
        BinkFree(player);
    } else if (instance->binkTarget != nullptr && bdVideoGetDisplayPort() != nullptr) {
        bdVideoGetDisplayPort()->releaseTarget(instance->binkTarget);
    }
    if (g_blocking == instance) {
        g_blocking = nullptr;
    }
    std::memset(instance, 0, sizeof *instance);
}

int bdBinkPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                     int soundTrack, bdSubtitlePlayer* subtitles)
{
    bdVideoInstance* instance =
        bdVideoOpen(nullptr, name, flags, callback, user, volume, soundTrack, 0, nullptr);
    if (instance == nullptr) {
        return kVideoPlayDeclined;
    }
    g_blocking = instance;
    BinkPlayer* player = PlayerOf(instance);
    const bdVideoDisplayPort* display = player->display;
    display->resetView();
    bdVideoClearPendingViewEffect();
    display->refreshCamera();

    int32_t block[5] = {int32_t(player->video->width), int32_t(player->video->height),
                        int32_t(player->video->frames), 0, 0};
    int result = kVideoPlayPlayed;
    if (callback != nullptr && callback(kVideoPlayEventStart, 0, block, user) == 0) {
        result = kVideoPlayDeclined;
    } else {
        int64_t previous = 0;
        // The instance is the blocking one while its player and video are there; the last
        // frame's update closes it, which clears the record.
        while (g_blocking == instance && instance->player == player && player->video != nullptr) {
            bdFrameVideo* video = player->video;
            if (callback != nullptr && callback(kVideoPlayEventFrame, instance->frameCount, nullptr, user) != 0) {
                result = kVideoPlayStopped;
                video->frameNum = video->frames;
            }
            if (bGetQuitFlag() != 0 || AtLastFrame(video)) {
                break;
            }
            display->resetBlendStates();
            // Both levels scale the track: the global video volume and the play's own.
            SetTrackVolume(player, int32_t(int64_t(bdVideoGlobalVolume()) * volume * kFrameVideoFullVolume /
                                           (255 * 255)));
            const bool shown = bdBinkGetTexture(instance) != nullptr;
            BlockingDraw(display, flags, callback, user);
            if (subtitles != nullptr) {
                const int64_t now = NowMs();
                display->updateSubtitles(subtitles, shown && previous != 0 ? float(now - previous) : 0.0f);
                previous = shown ? now : 0;
                display->drawSubtitles(subtitles);
            }
            if ((flags & kVideoFlagNoInputUpdate) == 0) {
                biUpdate(kInputStep);
            }
        }
    }
    if (subtitles != nullptr) {
        display->resetSubtitles(subtitles);
    }
    if (callback != nullptr) {
        callback(kVideoPlayEventEnd, 0, block, user);
    }
    // A play that ended before its video did (declined, stopped, quit) closes its instance
    // instead of leaving it counted.
    if (g_blocking == instance && instance->player == player) {
        bdVideoClose(instance);
    }
    g_blocking = nullptr;
    return result;
}
