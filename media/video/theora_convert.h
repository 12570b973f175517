#pragma once
// The Theora picture's conversion from Y'CbCr (studio range, BT.601) into 32-bit A8R8G8B8
// pixels, row by row into a locked texture.

#include <cstddef>
#include <cstdint>

// One plane of a decoded picture: its size in samples, the bytes between rows and its data.
struct TheoraPlane {
    int width;
    int height;
    int stride;
    const uint8_t* data;
};

// The colour of one sample triple, alpha full.
uint32_t bdTheoraPixel(int y, int cb, int cr);

// Converts `width` × `height` pixels from (x0, y0) of the luma plane (chroma at the matching
// subsampled places) into rows `pitch` bytes apart.
void bdTheoraConvert(const TheoraPlane planes[3], int x0, int y0, int width, int height, void* pixels, int pitch);
