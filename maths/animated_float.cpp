#include "maths/animated_float.h"

#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstddef>

namespace {

FloatInterpolator* gPool = nullptr;
uint32_t gPoolSize = 0;
uint32_t gLastTaken = 0;

constexpr float kDefaultValue = 1.0f;
constexpr uint32_t kDeBruijn = 0x077CB531;
constexpr int kDeBruijnShift = 27;
constexpr int kDeBruijnTable[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                    31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

// The default allocation parameters of the pool: default heap, raw block.
constexpr uint32_t kPoolAllocFlags = 0x11;
constexpr uint8_t kPoolAllocTag = 1;
constexpr uint8_t kPoolAllocPlacement = 3;

FloatInterpolator* Record(uint16_t index)
{
    return index < gPoolSize ? &gPool[index] : nullptr;
}

void FreeRecord(FloatInterpolator* record)
{
    record->curve = kCurveJump;
    record->inUse = 0;
}

// Drops the parameter's record, if any.
void Release(AnimatedFloat* param)
{
    if (param->interpolator == kNoInterpolator)
        return;
    if (FloatInterpolator* record = Record(param->interpolator))
        FreeRecord(record);
    param->interpolator = kNoInterpolator;
}

// The value the parameter is heading for.
float CurrentTarget(const AnimatedFloat* param)
{
    if (const FloatInterpolator* record = Record(param->interpolator))
        return record->end;
    return param->value;
}

// Takes a record for the parameter; null (parameter untouched) when none is free.
FloatInterpolator* TakeRecord(AnimatedFloat* param)
{
    const uint16_t index = AllocFloatInterpolator(param->interpolator);
    param->interpolator = index;
    FloatInterpolator* record = Record(index);
    if (!record) {
        param->interpolator = kNoInterpolator;
        return nullptr;
    }
    record->inUse = 1;
    return record;
}

float CurveWeight(uint8_t curve, float t)
{
    switch (curve) {
    case kCurveLinear:
        return t;
    case kCurveEaseIn:
        return 1.0f - std::cos(t * kHalfPi);
    case kCurveEaseOut:
        return std::sin(t * kHalfPi);
    case kCurveEaseInOut:
        return (1.0f - std::cos(t * kPi)) * 0.5f;
    default:
        return 1.0f;
    }
}

} // namespace

int InitAnimatedFloatPool(uint32_t count)
{
    ShutdownAnimatedFloatPool();
    if (count == 0)
        return 1;
    // Indices are 16 bits and kNoInterpolator is reserved.
    if (count > kNoInterpolator) {
        bkMessage("InitAnimatedFloatPool: %u interpolators is more than %u\n", count, unsigned(kNoInterpolator));
        count = kNoInterpolator;
    }
    const AllocParams params = {nullptr, MemoryCategoryTable[kMemCategoryDefault].category, kPoolAllocFlags,
                                        kPoolAllocTag, kPoolAllocPlacement, nullptr};
    auto* pool = static_cast<FloatInterpolator*>(
        bkAlloc(size_t(count) * sizeof(FloatInterpolator), &params, kAllocKindRaw, 0, nullptr, 0));
    if (!pool) {
        bkMessage("InitAnimatedFloatPool: no memory for %u interpolators\n", count);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        pool[i] = {};
        FreeRecord(&pool[i]);
    }
    gPool = pool;
    gPoolSize = count;
    gLastTaken = 0;
    return 1;
}

void ShutdownAnimatedFloatPool()
{
    bkFree(gPool, 1);
    gPool = nullptr;
    gPoolSize = 0;
    gLastTaken = 0;
}

uint32_t AnimatedFloatPoolSize()
{
    return gPoolSize;
}

uint16_t AllocFloatInterpolator(uint16_t current)
{
    if (current != kNoInterpolator)
        return current;
    if (gPoolSize == 0)
        return kNoInterpolator;
    for (uint32_t i = (gLastTaken + 1) % gPoolSize; i != gLastTaken; i = (i + 1) % gPoolSize) {
        if (!gPool[i].inUse) {
            gLastTaken = i;
            return uint16_t(i);
        }
    }
    return kNoInterpolator;
}

const FloatInterpolator* GetFloatInterpolator(uint16_t index)
{
    return Record(index);
}

void InitAnimatedFloat(AnimatedFloat* param, float value, uint8_t kind)
{
    param->value = value;
    param->kind = kind;
    param->changed = 1;
    param->interpolator = kNoInterpolator;
}

void InitAnimatedFloats(AnimatedFloat* params, int count)
{
    for (int i = 0; i < count; ++i)
        InitAnimatedFloat(&params[i], kDefaultValue, 0);
}

void StopAnimatedFloats(AnimatedFloat* params, int count)
{
    for (int i = 0; i < count; ++i)
        Release(&params[i]);
}

AnimatedFloat* SetAnimatedFloat(AnimatedFloat* param, float value, int relative)
{
    if (relative)
        value += CurrentTarget(param);
    Release(param);
    param->value = value;
    param->changed = 1;
    return param;
}

void AnimateFloatFromTo(AnimatedFloat* param, float from, float to, float duration, float startElapsed,
                        uint8_t curve, uint8_t loop, int relative)
{
    if (duration <= 0.0f) {
        SetAnimatedFloat(param, to, relative);
        return;
    }
    if (relative) {
        const float target = CurrentTarget(param);
        from += target;
        to += target;
    }
    FloatInterpolator* record = TakeRecord(param);
    if (!record)
        return;
    record->end = to;
    record->start = from;
    record->duration = duration;
    record->elapsed = startElapsed;
    record->curve = curve;
    record->loop = curve == kCurveJump ? uint8_t(kLoopOnce) : loop;
    // There and back take the whole duration.
    if (record->loop == kLoopBackAndForth)
        record->duration *= 0.5f;
    param->value = from;
    param->changed = 1;
}

void AnimateFloatTo(AnimatedFloat* param, float to, float duration, uint8_t curve, int relative)
{
    if (duration <= 0.0f) {
        SetAnimatedFloat(param, to, relative);
        return;
    }
    if (relative)
        to += CurrentTarget(param);
    FloatInterpolator* record = TakeRecord(param);
    if (!record)
        return;
    record->start = param->value;
    record->end = to;
    record->duration = duration;
    record->curve = curve;
    record->elapsed = 0.0f;
    record->loop = kLoopOnce;
    param->changed = 1;
}

void AnimateFloatFrom(AnimatedFloat* param, float value, float duration, uint8_t curve, int relative)
{
    if (duration <= 0.0f)
        return;
    if (relative)
        value += CurrentTarget(param);
    FloatInterpolator* record = TakeRecord(param);
    if (!record)
        return;
    record->end = param->value;
    param->value = value;
    record->start = value;
    record->duration = duration;
    record->curve = curve;
    record->elapsed = 0.0f;
    record->loop = kLoopOnce;
    param->changed = 1;
}

uint32_t CollectChangedAnimatedFloats(AnimatedFloat* params, int count, float dt, uint32_t* selection)
{
    if (count < 1 || count > kMaxAnimatedFloatsPerUpdate) {
        bkMessage("CollectChangedAnimatedFloats: %d parameters is outside 1..%d\n", count,
                  kMaxAnimatedFloatsPerUpdate);
        return 0;
    }
    uint32_t pending = (1u << count) - 1;
    if (selection)
        pending &= *selection;
    uint32_t changed = 0;
    uint32_t animating = 0;
    while (pending) {
        const uint32_t lowest = pending & (0u - pending);
        pending &= pending - 1;
        const int i = kDeBruijnTable[(lowest * kDeBruijn) >> kDeBruijnShift];
        AnimatedFloat& param = params[i];
        if (param.changed) {
            param.changed = 0;
            changed |= lowest;
        }
        if (param.interpolator == kNoInterpolator)
            continue;
        FloatInterpolator* record = Record(param.interpolator);
        if (!record || !record->inUse) {
            bkMessage("CollectChangedAnimatedFloats: parameter %d holds no interpolator %u\n", i,
                      unsigned(param.interpolator));
            param.interpolator = kNoInterpolator;
            continue;
        }
        changed |= lowest;
        if (record->duration < record->elapsed) {
            if (record->loop == kLoopRepeat) {
                record->elapsed -= record->duration;
            } else if (record->loop == kLoopBackAndForth) {
                record->elapsed -= record->duration;
                const float start = record->start;
                record->start = record->end;
                record->end = start;
            } else {
                param.value = record->end;
                Release(&param);
                continue;
            }
        }
        animating |= lowest;
        const float g = CurveWeight(record->curve, record->elapsed / record->duration);
        param.value = (1.0f - g) * record->start + g * record->end;
        record->elapsed += dt;
    }
    if (selection)
        *selection = animating;
    return changed;
}

float ApplyFloatModifier(const AnimatedFloat* param, float base)
{
    if (!(param->kind & kAnimatedFloatCombine))
        return param->value;
    return (param->kind & kAnimatedFloatAdd) ? param->value + base : param->value * base;
}
