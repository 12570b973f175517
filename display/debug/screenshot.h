#pragma once
// Screenshots: the back buffer, its alpha or the depth buffer captured as 3-byte pixels, and
// uncompressed ".bmp" files of pixel data, including every colour surface of a render target.

#include <cstdint>

struct bdRenderTarget;

// Capture sources.
constexpr int kScreenshotColour = 0;
constexpr int kScreenshotAlpha = 1;
constexpr int kScreenshotDepth = 2;
constexpr int kScreenshotDepthTopByte = 9;

constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kBmpInfoHeaderBytes = 40;

// A new block (the caller frees it with bkFree) of width x height pixels, 3 bytes each in
// the order blue, green, red, rows from the bottom of the image up; null when the display is
// not open or the source cannot be read in its format.
uint8_t* bScreenshotToBuffer(int* width, int* height, int source);

// Writes pixels (bits per pixel / 8 bytes each, rows packed) as a ".bmp" file. With `flip`
// the pixels are given top row first, otherwise bottom row first as the file keeps them. A
// path without a drive letter is taken inside the kernel's file root. 1 when the whole file
// was written; otherwise 0 and no file is left. The format code is not used.
int bdScreenshot(const char* path, const void* pixels, int width, int height, int bitsPerPixel, int format, int flip);

// Every colour surface of the target as "RenderTarget_%u.bmp", or for a cube target each face
// as "Cube_%u_%s.bmp", in the kernel's file root.
void bdDumpRenderTargets(bdRenderTarget* target);
