#pragma once
// An image drawn over the whole screen from its tiles, and grabs of the back buffer into
// 3-byte pixels.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct bdTexture;

// A tiled image: its whole size, the size of a tile, and the tiles row by row.
struct bdTiledImage {
    bkResource header;
    uint32_t width, height;
    uint32_t tileWidth, tileHeight;
    uint32_t textureCount;
    bdTexture** textures;
};

// Modes: 1 stretch to the display, 2 fit inside keeping the aspect, 3 fill keeping the
// aspect, any other the image's own size. x = -1 centres the image; otherwise (x, y) is its
// top-left corner in display pixels from the top left.
constexpr int kImageStretch = 1;
constexpr int kImageFit = 2;
constexpr int kImageFill = 3;
void bdDrawFullScreenImage(const bdTiledImage* image, int x, int y, int mode, int red, int green, int blue, int alpha);
// The size the image takes on the screen in a mode.
void bdFullScreenImageSize(const bdTiledImage* image, int mode, float* width, float* height);

// Sources of a grab.
constexpr int kGrabBackBuffer = 0;
constexpr int kGrabMainDepth = 2;
constexpr int kGrabDepthAsGrey = 8;
// 3-byte pixels (blue, green, red; rows top down) in a block the caller frees with bkFree;
// none when the source cannot be read.
uint8_t* bdGrabBackBuffer(int* width, int* height, int source, int option);
// Turns 3-byte depth values (byte 0 lowest) into grey levels, near white.
void bdDepthToGrey(uint8_t* pixels, int count);
