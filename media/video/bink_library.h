#pragma once
// The frame video module: the library the Bink player binds, linked into the program. It
// plays the engine's own container (docs/video-container.md): opens it from a file or from
// memory, inflates one frame at a time, copies rectangles of the frame into the caller's
// memory, paces the frames by the clock and plays the sound track on a DirectSound object.
// Its memory comes from the functions the caller installs.

#include "media/video/linked_module.h"
#include "media/video/container_reader.h"

#include <cstdint>

struct IDirectSound8;
struct IDirectSoundBuffer;

// Open flags.
constexpr uint32_t kFrameVideoOpenTrack = 0x4000;      // play the track chosen by fvSetSoundTrack
constexpr uint32_t kFrameVideoOpenMemory = 0x4000000;  // the source is the video in memory
// Copy flags: the low nibble is the pixel layout (3: 32-bit B, G, R, A bytes); 0x80000 asks
// for every pixel of the rectangle (the only kind of copy there is).
constexpr uint32_t kFrameVideoCopy32 = 3;
constexpr uint32_t kFrameVideoCopyLayoutMask = 0xF;
constexpr uint32_t kFrameVideoCopyAll = 0x80000;
// Volumes of fvSetVolume.
constexpr int32_t kFrameVideoFullVolume = 32768;

// The video handle. The first fields are what a caller reads; the rest is the module's.
struct bdFrameVideo {
    uint32_t width;
    uint32_t height;
    uint32_t frames;
    uint32_t frameNum;     // the current frame, from 1
    int32_t readError;     // the last decoded frame could not be read
    // The module's own.
    bdContainerInfo info;
    uint8_t* file;         // the whole file (a copy for a file, the caller's bytes in memory)
    int32_t ownsFile;
    uint32_t* records;
    uint8_t* pixels;       // the decoded frame
    int32_t decoded;       // a frame has been decoded since the open
    int32_t paused;
    int32_t soundOn;
    uint32_t soundTrack;   // the track played; kFrameVideoNoTrack: none
    IDirectSoundBuffer* sound;
    int32_t soundPlaying;
    int64_t frameTicks;    // performance-counter ticks a frame
    int64_t dueTicks;      // when the next frame is due
};
constexpr uint32_t kFrameVideoNoTrack = 0xFFFFFFFFu;

using bdFrameVideoAlloc = void* (*)(uint32_t size);
using bdFrameVideoFree = void (*)(void* block);
using bdFrameVideoSoundOpen = uintptr_t (*)(uintptr_t parameter);

// Where the module's memory comes from (null: the C runtime).
void fvSetMemory(bdFrameVideoAlloc allocate, bdFrameVideoFree free);
// The sound opener for a DirectSound object: non-zero when the object can play.
uintptr_t fvOpenDirectSound(uintptr_t directSound);
// Opens the sound system through `open`: non-zero on success; 0 leaves no sound system.
int fvSetSoundSystem(bdFrameVideoSoundOpen open, uintptr_t parameter);
// The tracks the next open plays: count 0 for none; the container has one track, number 0.
void fvSetSoundTrack(uint32_t count, const uint32_t* tracks);
// A handle, or null (fvGetError tells why). With kFrameVideoOpenMemory `source` is the
// video's bytes and `memoryBytes` their number; otherwise it is the file's path.
bdFrameVideo* fvOpen(const void* source, uint32_t flags, uint32_t memoryBytes);
uint32_t fvGetTrackId(bdFrameVideo* video, uint32_t track);
void fvSetVolume(bdFrameVideo* video, uint32_t trackId, int32_t volume);
// Decodes the current frame: 0, or -1 with readError set.
int fvDoFrame(bdFrameVideo* video);
// Copies the source rectangle of the decoded frame to (destX, destY) of the destination
// (clipped to the frame and to destHeight rows): 1, or 0 when nothing could be copied.
int fvCopyToBufferRect(bdFrameVideo* video, void* destination, uint32_t pitch, uint32_t destHeight, uint32_t destX,
                       uint32_t destY, uint32_t srcX, uint32_t srcY, uint32_t srcWidth, uint32_t srcHeight,
                       uint32_t flags);
// The next frame (after the last: the first again); the next frame falls due a frame later.
void fvNextFrame(bdFrameVideo* video);
// Non-zero while it is too early for the next frame.
int fvWait(bdFrameVideo* video);
int fvPause(bdFrameVideo* video, int pause);
int fvSetSoundOnOff(bdFrameVideo* video, int on);
void fvClose(bdFrameVideo* video);
const char* fvGetError();

// The DirectSound object of the open sound system, or null.
IDirectSound8* fvSoundDevice();

// The module's entries by name.
const bdLinkedModule* bdFrameVideoModule();
