#pragma once
// The Bink player: instances of kind 2 and the blocking full-screen play, over the video
// library's 14 entry points (bound to our own container decoder, linked into the program).
// The decoded frame is copied tile by tile into textures and composed into the instance's
// frame target.

#include "media/video/video_instance.h"

#include <cstdint>

struct bdLinkedModule;
struct bdSubtitlePlayer;
struct bdTexture;

// The most tiles a video is cut into, and the largest tile's sides.
constexpr int kBinkMaxTiles = 40;
constexpr int kBinkTileSide = 256;

// One tile of the decoded frame: its rectangle in the frame and its texture.
struct bdBinkTile {
    int32_t x, y;
    int32_t textureWidth, textureHeight;
    int32_t width, height;
    bdTexture* texture;
};

// The next power of two of n: n itself when it is one (0 stays 0), else the smallest above.
uint32_t bdBinkNextPowerOfTwo(uint32_t n);
// How a width × height video is cut for a display whose largest texture is maxWidth ×
// maxHeight: the tiles (textures not made) and the size of the frame target they are drawn
// into; answers the number of tiles.
int bdBinkPlanTiles(int width, int height, int maxWidth, int maxHeight, int powerOfTwo, bdBinkTile* tiles,
                    int* targetWidth, int* targetHeight);

// 1 when the library is loaded and all 14 entry points are bound; a loaded library is kept.
int bBinkLoad();
// 1, or 0 after "bBinkOpenAudioSystem: BinkSoundUseDirectSound() failed.\n".
int bBinkOpenAudioSystem(bdVideoInstance* instance);
// Forgets the loaded library, so that the next bBinkLoad binds again.
void bBinkUnload();
// The module the next load binds: null for the linked frame video module (a test gives an
// incomplete one). Unloads the current library.
void bBinkSetLibrarySource(const bdLinkedModule* module);
// The display limits the tiles are planned for: 0 for the device's own (a test sets others).
void bBinkSetDisplayLimits(int maxWidth, int maxHeight, int powerOfTwo);
// The player's tiles of an open instance, and their count (0 before the first update).
const bdBinkTile* bdBinkGetTiles(const bdVideoInstance* instance, int* count);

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
