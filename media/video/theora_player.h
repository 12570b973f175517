#pragma once
// The Theora player: Ogg files with one Theora video stream and one stereo Vorbis stream,
// streamed through a kernel reader, decoded into two textures and played through an XAudio2
// voice whose played samples are the clock. It serves the video layer's instances (kind 3)
// and the blocking full-screen play.

#include "media/video/video_instance.h"

#include <cstdint>

struct bdSubtitlePlayer;
struct bdTexture;

// One state-machine step of the instance under the video lock → 1.
int bdTheoraUpdate(bdVideoInstance* instance);
// 1 still buffering, 0 started, -1 failed.
int bdVideoCheckBuffered(bdVideoInstance* instance);
// 0, or -1 at the end or on failure.
int bdVideoDecode(bdVideoInstance* instance);
// Writes bytes into a ring-fed player's reader: 1 written, 0 no room; 0 bytes closes the
// reader for writing. The player is the instance's player record.
int bdVideoReadStream(void* player, const void* data, uint32_t bytes);
// The layer's pause entry for kind 3: answers the new state.
int32_t bdTheoraPause(bdVideoInstance* instance, int pause);
// The texture filled by the update before the last, or null before the first frame.
bdTexture* bdTheoraGetTexture(bdVideoInstance* instance);
// Closes the instance's player (the layer then clears the player pointer and the state).
void bdTheoraClose(bdVideoInstance* instance);
// The blocking full-screen play: 0 played, 4 stopped by the callback, 6 failed.
int bdTheoraPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                       int soundTrack, bdSubtitlePlayer* subtitles);

// Bytes of 16-bit sound for four frames, rounded up to a multiple of 1024 (0 below 1 frame a
// second): rate × 2 × channels ÷ whole frames a second × 4.
uint32_t bdTheoraAudioBlockBytes(int rate, int channels, uint32_t fpsNumerator, uint32_t fpsDenominator);
