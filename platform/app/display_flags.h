#pragma once
// The display flags word: the bits the display opens with, built by the engine core from the
// boot settings and read back by the window shell. The display's state word is another word
// with bits of its own (platform/kernel/base/frame_state.h).

#include <cstdint>

// Set by the display while it is open; a second open is refused while it is set.
constexpr uint32_t kDisplayFlagOpen = 0x1;
// Windowed rather than full screen; a click on the suspended window then resumes it.
constexpr uint32_t kDisplayFlagWindowed = 0x20;
// Multisampling asked for: two samples, four samples.
constexpr uint32_t kDisplayFlagMultisample2 = 0x40;
// No display at all: only input and the update run.
constexpr uint32_t kDisplayFlagNoRendering = 0x80;
// Present without waiting for the vertical blank.
constexpr uint32_t kDisplayFlagPresentImmediately = 0x100;
constexpr uint32_t kDisplayFlagMultisample4 = 0x200;
// A failed creation keeps the asked colour and depth bits instead of lowering them.
constexpr uint32_t kDisplayFlagKeepBits = 0x400;
// A failed creation does not search for another full-screen mode.
constexpr uint32_t kDisplayFlagNoModeSearch = 0x800;
constexpr uint32_t kDisplayFlagMultithreaded = 0x4000;
// Package textures are made at half their width and height.
constexpr uint32_t kDisplayFlagHalfTextures = 0x80000;
constexpr uint32_t kDisplayFlagLockableDepth = 0x100000;
constexpr uint32_t kDisplayFlagPspClipping = 0x400000;
constexpr uint32_t kDisplayFlagStencilShadowsSoft = 0x8000000;
constexpr uint32_t kDisplayFlagReferenceRaster = 0x10000000;
constexpr uint32_t kDisplayFlagFrameBufferAlpha = 0x20000000;
constexpr uint32_t kDisplayFlagMatchConsoleRes = 0x80000000;
