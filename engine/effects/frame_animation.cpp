#include "engine/effects/frame_animation.h"

namespace {

constexpr float kDefaultFrameRate = 30.0f;

} // namespace

FrameAnimationState::FrameAnimationState()
{
    SetUp(1, 1, 0, kDefaultFrameRate, 1);
}

int FrameAnimationState::SetUp(int columns, int rows, int option, float rate, int animationCount)
{
    FramesX = uint8_t(columns);
    FramesY = uint8_t(rows);
    FrameCount = uint16_t(FramesX * FramesY);
    FrameRects.Clear();
    FrameRects.Grow(FrameCount);
    for (int y = 0; y < FramesY; ++y) {
        for (int x = 0; x < FramesX; ++x) {
            FrameRects.PushBack({float(x) / float(FramesX), float(y) / float(FramesY), float(x + 1) / float(FramesX),
                                 float(y + 1) / float(FramesY)});
        }
    }
    if (option == 1)
        FrameFlags |= kFrameOption;
    else
        FrameFlags &= ~kFrameOption;
    FrameFlags |= kFrameSetUp;
    FrameRate = rate;
    AnimationCount = animationCount;
    return 1;
}

void FrameAnimationState::Invalidate()
{
    FrameRects.Clear();
    FrameFlags &= ~kFrameSetUp;
}

void FrameAnimationState::Clear()
{
    Invalidate();
    FrameFlags = 0;
    FrameRects.Clear();
    FrameRects.Reserve(0);
}
