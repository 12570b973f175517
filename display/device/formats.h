#pragma once
// Format facts of the display: bits per pixel of the back-buffer formats, and the choice of
// a render-target format for a size and kind.

#include <d3d9.h>

#include <cstdint>

// 0 for any format without a bit count here.
int bdFormatBitDepth(D3DFORMAT format);

constexpr int kTargetKindFloat = 1;
constexpr int kTargetKindTwoChannelFloat = 2;
constexpr int kTargetKindNoAlpha = 3;
constexpr uint32_t kTargetFlagNoAlpha = 0x10;
constexpr uint32_t kTargetFlagAlphaRequired = 0x20;
constexpr uint32_t kTargetFlagCube = 0x400000;

// The format for a size and kind, adjusted to one the device takes for a render-target
// texture while a device exists; D3DFMT_UNKNOWN for a size without a format.
D3DFORMAT bdChooseRenderTargetFormat(int bitsPerPixel, int kind, uint32_t flags);
// Whether an adjusted format still fits the target's flags.
int bdRenderTargetFormatAcceptable(D3DFORMAT format, uint32_t flags);
