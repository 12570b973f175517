#pragma once
// A video instance: one slot of the video layer's table, played by the Bink or the Theora
// player and advanced once per presented frame. The players and the layer share this record;
// the blocking full-screen plays share its open flags, callback and result codes.

#include <cstddef>
#include <cstdint>

struct AllocParams;
struct bdRenderTarget;

// Called as (event code, value, data, user value); what it answers depends on the event.
using bdVideoCallback = int (*)(int event, int value, void* data, uintptr_t user);

constexpr int kVideoNameChars = 260;
constexpr int32_t kVideoReopenBudget = 50;

// Player kinds.
constexpr int32_t kVideoPlayerNone = 0;
constexpr int32_t kVideoPlayerBink = 2;
constexpr int32_t kVideoPlayerTheora = 3;

// Instance states; 3, 5, 7 and 8 are never entered. Busy: a player and a state from 2 to 8.
constexpr int32_t kVideoStateFree = 0;
constexpr int32_t kVideoStateOpenTheora = 1;
constexpr int32_t kVideoStateBuffering = 2;
constexpr int32_t kVideoStatePlaying = 4;
constexpr int32_t kVideoStatePaused = 6;
constexpr int32_t kVideoStateLast = 8;

// Open flags (one word, shared with the blocking plays).
constexpr uint32_t kVideoFlagNoInputUpdate = 0x100;
constexpr uint32_t kVideoFlagLoop = 0x200;
constexpr uint32_t kVideoFlagBinkNoSound = 0x1000;
constexpr uint32_t kVideoFlagInMemory = 0x2000;
constexpr uint32_t kVideoFlagMemoryIsBink = 0x4000;
constexpr uint32_t kVideoFlagBinkNoPostProcess = 0x8000;
constexpr uint32_t kVideoFlagTheoraRing = 0x20000;
constexpr uint32_t kVideoFlagPauseWhenBuffered = 0x40000;
constexpr uint32_t kVideoFlagForceTheora = 0x200000;

// Events given to an instance's callback.
constexpr int kVideoEventHeaders = 0;        // data: the five-word information block
constexpr int kVideoEventReopenSpent = 9;
constexpr int kVideoEventClosing = 12;       // data: the instance
constexpr int kVideoEventBeforeOpen = 14;    // data: the four-word buffering block
// Events of the blocking plays.
constexpr int kVideoPlayEventStart = 0;
constexpr int kVideoPlayEventEnd = 1;
constexpr int kVideoPlayEventBeforeDraw = 2;
constexpr int kVideoPlayEventAfterDraw = 3;
constexpr int kVideoPlayEventFrame = 4;      // an answer other than 0 stops the play

// Results of the blocking plays.
constexpr int kVideoPlayPlayed = 0;
constexpr int kVideoPlayStopped = 4;
constexpr int kVideoPlayDeclined = 5;
constexpr int kVideoPlayFailed = 6;

// The 32-bit layout's words hold pointers here (callback, user value, parameters, memory,
// player, owner, frame target), so the record grows on 64-bit; nothing stores it in a file.
struct bdVideoInstance {
    int32_t playerKind;
    int32_t state;
    uint32_t flags;
    bdVideoCallback callback;
    uintptr_t userValue;
    int32_t volume;             // 0..255
    int32_t soundTrack;         // Bink sound track; 0 = default
    int32_t frameCount;
    AllocParams* allocParams;   // null: the default parameters
    uint32_t memorySize;        // with kVideoFlagInMemory
    const void* memoryData;     // with kVideoFlagInMemory
    void* player;               // the player's own record; null while none is open
    char fileName[kVideoNameChars];
    const void* owner;          // opaque key for bdVideoFind
    bdRenderTarget* binkTarget;
    int32_t binkTargetIndex;
    int32_t reopenBudget;
};

// Busy: a player is present and the state lies from 2 to 8.
inline bool bdVideoIsBusy(const bdVideoInstance* instance)
{
    return instance != nullptr && instance->player != nullptr && instance->state >= kVideoStateBuffering &&
           instance->state <= kVideoStateLast;
}
