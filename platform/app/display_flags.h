#pragma once
// The display flags word: the bits the display opens with, built by the engine core from the
// boot settings and read back by the window shell. The display's state word is another word
// with bits of its own (platform/kernel/base/frame_state.h).

#include <cstdint>

// Windowed rather than full screen; a click on the suspended window then resumes it.
constexpr uint32_t kDisplayFlagWindowed = 0x20;
// No display at all: only input and the update run.
constexpr uint32_t kDisplayFlagNoRendering = 0x80;
// Present without waiting for the vertical blank.
constexpr uint32_t kDisplayFlagPresentImmediately = 0x100;
constexpr uint32_t kDisplayFlagPspClipping = 0x400000;
constexpr uint32_t kDisplayFlagStencilShadowsSoft = 0x8000000;
constexpr uint32_t kDisplayFlagReferenceRaster = 0x10000000;
constexpr uint32_t kDisplayFlagFrameBufferAlpha = 0x20000000;
constexpr uint32_t kDisplayFlagMatchConsoleRes = 0x80000000;
