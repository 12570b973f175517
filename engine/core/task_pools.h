#pragma once
// The engine's task pools: their indices and highest slot indices. Jobs of the frame (actor
// preparation, deferred animation) go to the main pool; the world's static visibility runs on
// the visibility pool.

constexpr int kMainTaskPool = 0;
constexpr int kAnimationTaskPool = 1;
constexpr int kVisibilityTaskPool = 2;
constexpr int kMainTaskPoolSlots = 3;
constexpr int kOtherTaskPoolSlots = 2;
