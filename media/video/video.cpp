#include "media/video/video.h"

#include "media/video/bink_player.h"
#include "media/video/theora_player.h"
#include "media/video/video_display_port.h"
#include "media/video/windows_media_play.h"

#include "platform/app/window_shell.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <cstring>

namespace {

constexpr int kDefaultInstanceCount = 2;
constexpr int kMaxVolume = 255;
constexpr int kSemaphoreMaximum = 0x7fffffff;
constexpr char kSemaphoreName[] = "VideoPlaybackSema";
constexpr uint32_t kDefaultHeapHash = 0xf19e22dc; // "default"
// Frames presented after the last instance went, so that its final picture leaves the screen.
constexpr int kShutdownTrailingFrames = 3;
// Frames shutdown lets the instances play out before it closes what still plays (a looping
// video never ends by itself).
constexpr int kShutdownPlayOutFrames = 600;
// Shutdown's presents clear to transparent black.
constexpr int kShutdownClearAlpha = 0;

const char kBinkExtension[] = ".bik";
const char kOggExtension[] = ".ogg";
const char kOgvExtension[] = ".ogv";

struct VideoLayer {
    int maxInstances = kDefaultInstanceCount;
    int count = 0;                         // slots of the table below
    bdVideoInstance* table = nullptr;
    void* semaphore = nullptr;
    int globalVolume = kMaxVolume;
    const bdVideoPlayers* players = nullptr;  // null: the linked players
    bdViewEffectSetter viewEffectSetter = nullptr;
};

VideoLayer g_video;

const bdVideoPlayers& Players()
{
    return g_video.players != nullptr ? *g_video.players : bdVideoLinkedPlayers();
}

bool IsOpenSlot(const bdVideoInstance& slot)
{
    return slot.state != kVideoStateFree;
}

// Nothing the players allocate during an open may land in the default heap's current pool:
// the pool is closed for the open and made current again afterwards.
class DefaultPoolSetAside {
public:
    DefaultPoolSetAside()
    {
        bkHeap* heap = bkFindHeap(kDefaultHeapHash);
        pool_ = heap != nullptr ? heap->currentPool : nullptr;
        if (pool_ != nullptr)
            bkClosePool(pool_, 0);
    }
    ~DefaultPoolSetAside()
    {
        if (pool_ != nullptr)
            bkSelectPool(pool_);
    }
    DefaultPoolSetAside(const DefaultPoolSetAside&) = delete;
    DefaultPoolSetAside& operator=(const DefaultPoolSetAside&) = delete;

private:
    HeapPool* pool_ = nullptr;
};

// Forms the instance's path and the text its player is chosen by. A name with a drive or
// device (it holds ':') is taken lower-cased for the choice; any other name is put after the
// data root exactly as given. False when the path does not fit the slot's name.
bool PrepareFileName(bdVideoInstance& slot, const char* name, char (&work)[kVideoNameChars])
{
    if (static_cast<int>(std::strlen(name)) >= kVideoNameChars)
        return false;
    bkStrCopyN(slot.fileName, name, kVideoNameChars);
    bkStrLowerCopy(work, name, kVideoNameChars - 1);
    if (std::strchr(work, ':') != nullptr)
        return true;
    const char* root = bkGetFileRoot();
    if (bkSnprintf(work, kVideoNameChars, "%s%s", root != nullptr ? root : "", name) < 0)
        return false;
    bkStrCopyN(slot.fileName, work, kVideoNameChars);
    return true;
}

bool ChoosesBink(const char* work, uint32_t flags)
{
    const uint32_t binkInMemory = kVideoFlagInMemory | kVideoFlagMemoryIsBink;
    return std::strstr(work, kBinkExtension) != nullptr || (flags & binkInMemory) == binkInMemory;
}

bool ChoosesTheora(const char* work, uint32_t flags)
{
    return std::strstr(work, kOggExtension) != nullptr || std::strstr(work, kOgvExtension) != nullptr ||
           (flags & kVideoFlagForceTheora) != 0;
}

// The player named in the slot's kind ends; the slot is free afterwards.
void ClosePlayer(bdVideoInstance& slot)
{
    const bdVideoPlayers& players = Players();
    if (slot.playerKind == kVideoPlayerBink && players.binkClose != nullptr)
        players.binkClose(&slot);
    else if (slot.playerKind == kVideoPlayerTheora && players.theoraClose != nullptr)
        players.theoraClose(&slot);
    slot.player = nullptr;
    slot.state = kVideoStateFree;
}

bdVideoInstance* SlotOf(const bdVideoInstance* instance)
{
    if (instance == nullptr || g_video.table == nullptr)
        return nullptr;
    for (int i = 0; i < g_video.count; ++i) {
        if (&g_video.table[i] == instance)
            return &g_video.table[i];
    }
    return nullptr;
}

} // namespace

const bdVideoPlayers& bdVideoLinkedPlayers()
{
    // An entry left null is a player not linked into the program.
    static constexpr bdVideoPlayers kLinked = {
        // Bink instances and the blocking Bink play.
        .binkLoad = bBinkLoad,
        .binkOpen = bdBinkOpen,
        .binkUpdate = bdBinkUpdate,
        .binkPause = bdBinkPause,
        .binkGetTexture = bdBinkGetTexture,
        .binkClose = bdBinkClose,
        .binkPlayStream = bdBinkPlayStream,
        // Theora instances and the blocking Theora play.
        .theoraUpdate = bdTheoraUpdate,
        .theoraPause = bdTheoraPause,
        .theoraGetTexture = bdTheoraGetTexture,
        .theoraClose = bdTheoraClose,
        .theoraPlayStream = bdTheoraPlayStream,
        // The blocking play of every other video.
        .playStream = bdVideoPlayStream,
    };
    return kLinked;
}

const bdVideoPlayers* bdVideoSetPlayers(const bdVideoPlayers* players)
{
    const bdVideoPlayers* previous = &Players();
    g_video.players = players;
    return previous;
}

void bdVideoSetMaxInstances(int count)
{
    // The table is sized at start-up: a running layer keeps its slots until it restarts.
    if (count > 0)
        g_video.maxInstances = count;
}

int bdVideoMaxInstances()
{
    return g_video.maxInstances;
}

bkLock* bdVideoLock()
{
    // Built on first use and kept for the life of the process: a player that takes it while
    // the layer shuts down never meets a deleted lock.
    static bkProcessLock lock;
    return &lock.lock;
}

int bdVideoInit()
{
    if (g_video.table != nullptr)
        return 1;
    const int count = g_video.maxInstances;
    const size_t bytes = sizeof(bdVideoInstance) * size_t(count);
    auto* table = static_cast<bdVideoInstance*>(
        bkAlloc(bytes, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, alignof(bdVideoInstance), __FILE__,
                __LINE__));
    if (table == nullptr) {
        bkMessage("bdVideoInit: no memory for %d video instances\n", count);
        return 0;
    }
    std::memset(static_cast<void*>(table), 0, bytes);
    bkLock* lock = bdVideoLock();
    if ((lock->state & kLockCreated) == 0 && lock->Init(kLockSpinCount) == 0) {
        bkMessage("bdVideoInit: the video lock could not be made\n");
        bkFree(table, 1);
        return 0;
    }
    void* semaphore = nullptr;
    if (bCreateSemaphore(&semaphore, kSemaphoreName, kSemaphoreMaximum) == 0) {
        bkMessage("bdVideoInit: no semaphore \"%s\"\n", kSemaphoreName);
        bkFree(table, 1);
        return 0;
    }
    g_video.table = table;
    g_video.count = count;
    g_video.semaphore = semaphore;
    g_video.globalVolume = kMaxVolume;
    return 1;
}

void bdVideoShutdown()
{
    if (g_video.table == nullptr)
        return;
    // The presents advance the instances until they end. One that cannot end that way (the
    // display is gone or unreachable, the platform is quitting, or it loops) is closed here
    // instead.
    const bdVideoDisplayPort* display = bdVideoGetDisplayPort();
    for (int frame = 0; bdVideoCountActive() > 0; ++frame) {
        if (frame == kShutdownPlayOutFrames || bGetQuitFlag() != 0 || display == nullptr ||
            display->present(kShutdownClearAlpha) == 0) {
            bdVideoCloseAll();
            for (int i = 0; i < g_video.count; ++i)
                g_video.table[i].state = kVideoStateFree;
            break;
        }
    }
    for (int frame = 0; display != nullptr && frame < kShutdownTrailingFrames; ++frame)
        display->present(kShutdownClearAlpha);
    bkFree(g_video.table, 1);
    g_video.table = nullptr;
    g_video.count = 0;
    if (g_video.semaphore != nullptr) {
        bCloseSemaphore(g_video.semaphore);
        g_video.semaphore = nullptr;
    }
}

int bdVideoRunning()
{
    return g_video.table != nullptr ? 1 : 0;
}

bdVideoInstance* bdVideoOpen(const void* owner, const char* nameOrData, uint32_t flags, bdVideoCallback callback,
                             uintptr_t user, int volume, int soundTrack, uint32_t memorySize, AllocParams* params)
{
    if (bGetQuitFlag() != 0 || g_video.table == nullptr || nameOrData == nullptr)
        return nullptr;
    bdVideoInstance* slot = nullptr;
    for (int i = 0; i < g_video.count && slot == nullptr; ++i) {
        if (!IsOpenSlot(g_video.table[i]))
            slot = &g_video.table[i];
    }
    if (slot == nullptr)
        return nullptr;

    DefaultPoolSetAside poolSetAside;
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    char work[kVideoNameChars] = {};
    const bool inMemory = (flags & kVideoFlagInMemory) != 0;
    if (inMemory)
        slot->memoryData = nameOrData;
    else if (!PrepareFileName(*slot, nameOrData, work)) {
        bkMessage("bdVideoOpen: the name \"%s\" is too long\n", nameOrData);
        std::memset(static_cast<void*>(slot), 0, sizeof *slot);
        return nullptr;
    }
    slot->volume = volume;
    slot->soundTrack = soundTrack;
    slot->flags = flags;
    slot->callback = callback;
    slot->userValue = user;
    slot->owner = owner;
    slot->memorySize = memorySize;
    slot->allocParams = params;
    slot->reopenBudget = kVideoReopenBudget;
    slot->state = kVideoStateOpenTheora;

    const bdVideoPlayers& players = Players();
    if (ChoosesBink(work, flags)) {
        if (players.binkLoad == nullptr || players.binkOpen == nullptr || players.binkLoad() == 0) {
            slot->state = kVideoStateFree;
            return nullptr;
        }
        if (players.binkOpen(slot) == 0)
            slot->state = kVideoStateFree;
    } else if (ChoosesTheora(work, flags) && players.theoraUpdate != nullptr) {
        players.theoraUpdate(slot);
    } else {
        // No player plays this name: a slot left waiting for one would be counted for ever.
        slot->state = kVideoStateFree;
    }
    if (!IsOpenSlot(*slot)) {
        slot->player = nullptr;
        return nullptr;
    }
    return slot;
}

int bdVideoClose(bdVideoInstance* instance)
{
    bdVideoInstance* slot = SlotOf(instance);
    if (slot == nullptr)
        return 0;
    // A looping Theora video between its end and its reopen has no player but is still open:
    // closing it must stop the reopen.
    const bool awaitingReopen = slot->state == kVideoStateOpenTheora && slot->player == nullptr;
    if (!bdVideoIsBusy(slot) && !awaitingReopen)
        return 0;
    if (slot->callback != nullptr)
        slot->callback(kVideoEventClosing, 0, slot, slot->userValue);
    ClosePlayer(*slot);
    return 1;
}

void bdVideoCloseAll()
{
    for (int i = 0; i < g_video.count; ++i)
        bdVideoClose(&g_video.table[i]);
}

int bdVideoPause(bdVideoInstance* instance, int pause)
{
    bdVideoInstance* slot = SlotOf(instance);
    if (!bdVideoIsBusy(slot))
        return 0;
    const bdVideoPlayers& players = Players();
    if (slot->playerKind == kVideoPlayerBink && players.binkPause != nullptr)
        slot->state = players.binkPause(slot, pause);
    else if (slot->playerKind == kVideoPlayerTheora && players.theoraPause != nullptr)
        slot->state = players.theoraPause(slot, pause);
    return 1;
}

void bdVideoUpdate()
{
    if (g_video.table == nullptr)
        return;
    const bdVideoPlayers& players = Players();
    for (int i = 0; i < g_video.count; ++i) {
        bdVideoInstance& slot = g_video.table[i];
        if (!IsOpenSlot(slot))
            continue;
        if (slot.playerKind == kVideoPlayerBink && players.binkUpdate != nullptr)
            players.binkUpdate(&slot);
        else if (slot.playerKind == kVideoPlayerTheora && players.theoraUpdate != nullptr)
            players.theoraUpdate(&slot);
    }
}

bdTexture* bdVideoGetTexture(bdVideoInstance* instance)
{
    bdVideoInstance* slot = SlotOf(instance);
    if (!bdVideoIsBusy(slot) || slot->frameCount < 1)
        return nullptr;
    const bdVideoPlayers& players = Players();
    if (slot->playerKind == kVideoPlayerBink && players.binkGetTexture != nullptr)
        return players.binkGetTexture(slot);
    if (slot->playerKind == kVideoPlayerTheora && players.theoraGetTexture != nullptr)
        return players.theoraGetTexture(slot);
    return nullptr;
}

int bdVideoIsPlaying(const bdVideoInstance* instance)
{
    return bdVideoIsBusy(instance) ? 1 : 0;
}

bdVideoInstance* bdVideoFind(const void* owner)
{
    // Only open slots: a closed slot may still hold the owner it had.
    for (int i = 0; i < g_video.count; ++i) {
        if (IsOpenSlot(g_video.table[i]) && g_video.table[i].owner == owner)
            return &g_video.table[i];
    }
    return nullptr;
}

int bdVideoCountActive()
{
    bkScopedLock guard(bdVideoLock());
    int active = 0;
    for (int i = 0; i < g_video.count; ++i) {
        if (IsOpenSlot(g_video.table[i]))
            ++active;
    }
    return active;
}

int bdVideoPlayByExtension(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                           int soundTrack, bdSubtitlePlayer* subtitles)
{
    if (name == nullptr)
        return kVideoPlayFailed;
    char lower[kVideoNameChars] = {};
    bkStrLowerCopy(lower, name, kVideoNameChars - 1);
    const bdVideoPlayers& players = Players();
    auto play = players.playStream;
    if (std::strstr(lower, kBinkExtension) != nullptr)
        play = players.binkPlayStream;
    else if (std::strstr(lower, kOggExtension) != nullptr || std::strstr(lower, kOgvExtension) != nullptr)
        play = players.theoraPlayStream;
    if (play == nullptr)
        return kVideoPlayFailed;
    return play(name, flags, callback, user, volume, soundTrack, subtitles);
}

int bdVideoGlobalVolume()
{
    return g_video.globalVolume;
}

void bdVideoSetGlobalVolume(int volume)
{
    g_video.globalVolume = volume < 0 ? 0 : (volume > kMaxVolume ? kMaxVolume : volume);
}

void bdVideoSetViewEffectSetter(bdViewEffectSetter setter)
{
    g_video.viewEffectSetter = setter;
}

void bdVideoClearPendingViewEffect()
{
    if (g_video.viewEffectSetter != nullptr)
        g_video.viewEffectSetter(nullptr);
}
