#pragma once
// How a particle texture is cut into a grid of sub-images (frames) and how fast they play. The
// particle systems set it up when their texture is bound and clear it when the texture goes;
// choosing a frame by time is their drawing's business.

#include "maths/array.h"

#include <cstdint>

// A frame's texture rectangle.
struct FrameUvRect {
    float left, top, right, bottom;
};

// Frame flags.
constexpr uint8_t kFrameOption = 0x1;  // the option given at set-up (frames at the texture's rate)
constexpr uint8_t kFrameSetUp = 0x2;

class FrameAnimationState {
public:
    FrameAnimationState();

    // Cuts the texture into columns x rows frames, row by row; returns 1.
    int SetUp(int columns, int rows, int option, float rate, int animationCount);
    // Forgets the rectangles (keeping their storage) and the set-up mark.
    void Invalidate();
    // Invalidate, then every flag goes and the storage too.
    void Clear();

    CQArray<FrameUvRect, ArrayAllocAligned4> FrameRects;
    float FrameRate = 0.0f;
    int32_t AnimationCount = 0;
    uint8_t FramesX = 0;
    uint8_t FramesY = 0;
    // Kept in 16 bits: 16 x 16 frames would wrap to 0 in 8, and it divides a random draw.
    uint16_t FrameCount = 0;
    uint8_t FrameFlags = 0;
};
