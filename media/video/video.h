#pragma once
// The video layer: a fixed table of video instances, each played by the player its file
// name's extension chooses and advanced once per presented frame, plus a blocking
// full-screen play. Started and stopped with the display; everything runs on the main thread.

#include "media/video/video_instance.h"

#include <cstdint>

struct AllocParams;
struct bdSubtitlePlayer;
struct bdTexture;
struct bkLock;

// Before bdVideoInit: the number of instance slots (boot setting "maxvidinstances").
void bdVideoSetMaxInstances(int count);
int bdVideoMaxInstances();
// 1 when the layer started (or runs already).
int bdVideoInit();
void bdVideoShutdown();
// Advances every playing video; called by the display just before it presents.
void bdVideoUpdate();
// 1 while the instance table exists (between bdVideoInit and bdVideoShutdown).
int bdVideoRunning();

bdVideoInstance* bdVideoOpen(const void* owner, const char* nameOrData, uint32_t flags, bdVideoCallback callback,
                             uintptr_t user, int volume, int soundTrack, uint32_t memorySize, AllocParams* params);
int bdVideoClose(bdVideoInstance* instance);
void bdVideoCloseAll();
int bdVideoPause(bdVideoInstance* instance, int pause);
bdTexture* bdVideoGetTexture(bdVideoInstance* instance);
int bdVideoIsPlaying(const bdVideoInstance* instance);
bdVideoInstance* bdVideoFind(const void* owner);
int bdVideoCountActive();
// The blocking full-screen play chosen by extension: 0 played, 4 stopped, 5 declined, 6 failed.
int bdVideoPlayByExtension(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                           int soundTrack, bdSubtitlePlayer* subtitles);
// The video lock (built on first use), taken by the Theora update step and the active count.
bkLock* bdVideoLock();
// The global video volume, 0..255.
int bdVideoGlobalVolume();
void bdVideoSetGlobalVolume(int volume);

// The blocking plays clear the actor library's pending view effect before their first frame;
// the composition root installs the library's setter (answers the previous effect).
using bdViewEffectSetter = void* (*)(void* effect);
void bdVideoSetViewEffectSetter(bdViewEffectSetter setter);
// Calls the installed setter with null; nothing without one.
void bdVideoClearPendingViewEffect();

// The players the layer hands its instances and blocking plays to, by kind and extension.
// An entry left null is a player that is not there: an open it would serve fails with its
// slot freed, and a blocking play it would serve answers 6.
struct bdVideoPlayers {
    int (*binkLoad)();
    int (*binkOpen)(bdVideoInstance* instance);
    int (*binkUpdate)(bdVideoInstance* instance);
    int32_t (*binkPause)(bdVideoInstance* instance, int pause);
    bdTexture* (*binkGetTexture)(bdVideoInstance* instance);
    void (*binkClose)(bdVideoInstance* instance);
    int (*binkPlayStream)(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                          int soundTrack, bdSubtitlePlayer* subtitles);
    int (*theoraUpdate)(bdVideoInstance* instance);
    int32_t (*theoraPause)(bdVideoInstance* instance, int pause);
    bdTexture* (*theoraGetTexture)(bdVideoInstance* instance);
    void (*theoraClose)(bdVideoInstance* instance);
    int (*theoraPlayStream)(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                            int soundTrack, bdSubtitlePlayer* subtitles);
    int (*playStream)(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                      int soundTrack, bdSubtitlePlayer* subtitles);
};
// The players linked into the program.
const bdVideoPlayers& bdVideoLinkedPlayers();
// Replaces the players the layer calls (a test's recording players); null brings back the
// linked ones. Answers the players called until now.
const bdVideoPlayers* bdVideoSetPlayers(const bdVideoPlayers* players);
