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
// 1 when the layer started (or runs already).
int bdVideoInit();
void bdVideoShutdown();
// Advances every playing video; called by the display just before it presents.
void bdVideoUpdate();
int bdVideoRunning();
// Videos now playing.
int bdVideoPlayingCount();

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
