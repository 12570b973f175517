#pragma once
// The frame cycle: the device scene between bdBeginFrame and bdEndFrame, the clear of the
// current target, and the present that measures the frame, keeps the device alive through
// device loss and runs the kernel's per-frame work.

#include <cstdint>

// Clear flags.
constexpr uint32_t kClearRed = 0x1;
constexpr uint32_t kClearGreen = 0x2;
constexpr uint32_t kClearBlue = 0x4;
constexpr uint32_t kClearAlpha = 0x8;
constexpr uint32_t kClearColour = 0xF;
constexpr uint32_t kClearDepth = 0x10;
constexpr uint32_t kClearStencil = 0x20;

// Present flags.
constexpr uint32_t kPresentModuleCallbacks = 0x1;
constexpr uint32_t kPresentSkipClear = 0x2;
constexpr uint32_t kPresentSkipDelayedFrees = 0x4;

int bdBeginScene();
void bdEndScene();
// 0 when there is no device or the scene does not begin.
int bdBeginFrame();
void bdEndFrame();

// Red, green and blue are 8-bit values; alpha is a 7-bit value (127 and above: full). Some but
// not all of the colour channels are cleared through the channel clear.
void bdClear(int red, int green, int blue, int alpha, float depth, int stencil, uint32_t flags);

// Clears the colour channels among the flags, and only those, by drawing over the current
// target (the device clears whole colours only); installed by the display's start-up, without
// one a clear of some channels leaves them as they are.
using bdChannelClearHook = void (*)(int red, int green, int blue, int alpha, uint32_t flags);
void bdSetChannelClearHook(bdChannelClearHook hook);

// 0 at once without a device; otherwise presents, measures the frame and returns 1.
int bdPresentFrame(int red, int green, int blue, int alpha, uint32_t flags);

// The clear flags the present clears with after the frame is shown (engine render state 25),
// unless kPresentSkipClear; installed by the display's start-up, without one nothing is
// cleared.
using bdClearAfterPresentSource = int (*)();
void bdSetClearAfterPresentSource(bdClearAfterPresentSource source);

// Run at the start of every present with a device, before anything is presented (a layer
// above closes what a frame left open). One hook; the setter returns the previous one, which
// the new hook calls itself when it must keep running.
using bdPresentHook = void (*)();
bdPresentHook bdSetPresentHook(bdPresentHook hook);

// The rectangle of a screen anchor kind, centred on the screen, y upwards; each output may
// be null.
void bdGetScreenAnchor(int kind, int* x, int* y, int* width, int* height);
int bdGetRefreshRate();

// Frame timing: ticks after the last present, ticks between the last two presents, and how
// long the last present took.
uint64_t bdGetLastPresentTicks();
uint64_t bdGetFrameTicks();
float bdGetPresentTime();
int bdInScene();
