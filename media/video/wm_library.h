#pragma once
// The stream play module: the library the Windows Media play binds, linked into the program.
// It plays the engine's own container (docs/video-container.md) by itself: a thread of its
// own inflates each frame when it falls due and draws it with the Direct3D device it was
// given, then presents, while its caller only watches the status. The sound track plays on
// a voice of the videos' shared sound output (media/video/theora_audio.h) from the caller's
// thread, paused, resumed and moved with the pictures. Its memory comes from the functions
// the caller installs.

#include "media/video/linked_module.h"

#include <cstdint>

struct HWND__;
struct IDirect3D9;
struct IDirect3DDevice9;

using bdStreamPlayPrint = void (*)(const char* format, ...);
using bdStreamPlayAlloc = void* (*)(uint32_t size);
using bdStreamPlayFree = void (*)(void* block);

// Play modes: the frame stretched over the whole back buffer, or kept in its proportions in
// the middle (black bars where it does not reach).
constexpr int kStreamPlayStretch = 1;
constexpr int kStreamPlayKeepAspect = 2;

// Words of the information block.
constexpr int kStreamPlayInfoWords = 8;
// {width, height, frames, length in ms, rate numerator, rate denominator, sound rate, channels}

// 0 on success; refused without a device or while initialised.
int spInitialise(HWND__* window, IDirect3D9* d3d, IDirect3DDevice9* device, bdStreamPlayPrint print);
// Ends any play and forgets the device: 0.
int spShutdown();
void spSetMemory(bdStreamPlayAlloc allocate, bdStreamPlayFree free);
void spSetPrint(bdStreamPlayPrint print);
// 0 when the play started on its thread.
int spPlayVideo(const char* path, int mode);
int spPauseVideo(int pause);
// Ends the play and waits for its thread: 0.
int spStopVideo();
// Fills kStreamPlayInfoWords words: 0, or -1 without a play.
int spGetVideoInfo(int32_t* block);
// 0 with *status 1 while a play runs (paused included), 0 after its last frame; -1 without a
// play.
int spGetVideoStatus(int32_t* status);
// The play's time in milliseconds: 0, or -1 without a play.
int spGetVideoTime(int32_t* timeMs, int reserved);
int spSetVideoTime(int32_t timeMs);
// Draws the current frame again from the calling thread: 0, or -1.
int spRenderVideo();

// What the play thread did, for those who watch it: frames drawn, the thread that drew the
// last one, and the last frame drawn (0-based; -1 none).
struct bdStreamPlayStats {
    int32_t framesDrawn;
    uint32_t drawThread;
    int32_t lastFrame;
    int32_t readErrors;
};
bdStreamPlayStats spGetStats();
// The last drawn frame's pixels (width × height words, rows from the top) while a play
// is loaded; null otherwise.
const uint32_t* spLastPixels();

const bdLinkedModule* bdStreamPlayModule();
