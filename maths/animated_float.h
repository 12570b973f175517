#pragma once
// Float parameters that can be set at once or animated over time along an easing curve.
// Each parameter is a small record embedded in its owner; running animations live in one
// global pool of interpolators, sized at engine start-up. Main thread only.

#include <cstdint>

constexpr uint16_t kNoInterpolator = 0xFFFF;

// How ApplyFloatModifier combines a parameter with a base value.
constexpr uint8_t kAnimatedFloatCombine = 0x2;  // clear: the value alone
constexpr uint8_t kAnimatedFloatAdd = 0x4;      // with combine: add, else multiply

// Easing curves.
enum AnimatedFloatCurve : uint8_t {
    kCurveLinear = 0,
    kCurveEaseIn = 1,
    kCurveEaseOut = 2,
    kCurveEaseInOut = 3,
    kCurveJump = 4,  // the end value from the first update on
};

enum AnimatedFloatLoop : uint8_t {
    kLoopOnce = 0,
    kLoopRepeat = 1,
    kLoopBackAndForth = 2,
};

// The largest number of parameters one update takes.
constexpr int kMaxAnimatedFloatsPerUpdate = 31;

struct AnimatedFloat {
    float value;
    uint16_t interpolator;  // index in the pool, kNoInterpolator when idle
    uint8_t kind;
    uint8_t changed;        // set since the owner last collected it
};
static_assert(sizeof(AnimatedFloat) == 8);

struct FloatInterpolator {
    float start;
    float end;
    float elapsed;
    float duration;
    uint8_t curve;
    uint8_t loop;
    // Held by a parameter. Kept apart from the curve so that a jump animation keeps its
    // record until it ends and no two parameters ever share one.
    uint8_t inUse;
};
static_assert(sizeof(FloatInterpolator) == 20);

// Creates the pool of `count` free records (the "propertytasks" boot setting); replaces any
// earlier pool. Returns 0 and reports when it cannot be allocated.
int InitAnimatedFloatPool(uint32_t count);
void ShutdownAnimatedFloatPool();
// The pool's size, 0 without a pool.
uint32_t AnimatedFloatPoolSize();

// `current` when the parameter already holds a record, else the next free record after the
// one taken most recently (which is never re-examined), or kNoInterpolator.
uint16_t AllocFloatInterpolator(uint16_t current);
// The record at index, or null.
const FloatInterpolator* GetFloatInterpolator(uint16_t index);

void InitAnimatedFloat(AnimatedFloat* param, float value, uint8_t kind);
void InitAnimatedFloats(AnimatedFloat* params, int count);
void StopAnimatedFloats(AnimatedFloat* params, int count);
AnimatedFloat* SetAnimatedFloat(AnimatedFloat* param, float value, int relative);

// Animations start only when a record is free; otherwise the parameter is left as it was.
void AnimateFloatFromTo(AnimatedFloat* param, float from, float to, float duration, float startElapsed,
                        uint8_t curve, uint8_t loop, int relative);
void AnimateFloatTo(AnimatedFloat* param, float to, float duration, uint8_t curve, int relative);
void AnimateFloatFrom(AnimatedFloat* param, float value, float duration, uint8_t curve, int relative);

// The per-frame update of params[0..count-1] (count 1 to 31), restricted to *selection when
// given: advances the animations by dt and returns the mask of parameters that changed;
// *selection receives the mask of those still animating.
uint32_t CollectChangedAnimatedFloats(AnimatedFloat* params, int count, float dt, uint32_t* selection);

float ApplyFloatModifier(const AnimatedFloat* param, float base);
