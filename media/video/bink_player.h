#pragma once
// The Bink player: instances of kind 2 and the blocking full-screen play, over the video
// library's 14 entry points (bound to our own container decoder, linked into the program).
// The decoded frame is copied tile by tile into textures and composed into the instance's
// frame target.

#include "media/video/video_instance.h"

#include <cstdint>

struct bdSubtitlePlayer;
struct bdTexture;

// 1 when the library is loaded and all 14 entry points are bound; a loaded library is kept.
int bBinkLoad();
// 1, or 0 after "bBinkOpenAudioSystem: BinkSoundUseDirectSound() failed.\n".
int bBinkOpenAudioSystem(bdVideoInstance* instance);
// Instance operations for the video layer. Open answers 1 when the instance plays (state 4).
int bdBinkOpen(bdVideoInstance* instance);
int bdBinkUpdate(bdVideoInstance* instance);
int32_t bdBinkPause(bdVideoInstance* instance, int pause);
bdTexture* bdBinkGetTexture(bdVideoInstance* instance);
// Closes the player and clears the whole slot.
void bdBinkClose(bdVideoInstance* instance);
// The blocking full-screen play: 0 played, 4 stopped by the callback, 5 not opened or
// declined at event 0.
int bdBinkPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                     int soundTrack, bdSubtitlePlayer* subtitles);
