#pragma once
// The pool of interpolators for one test, of a chosen size; a pool that was there before is
// made again (empty) of its size afterwards.

#include <cstdint>

#include "maths/animated_float.h"

namespace test_support {

class ScopedInterpolatorPool {
public:
    explicit ScopedInterpolatorPool(uint32_t count) : previous_(AnimatedFloatPoolSize())
    {
        InitAnimatedFloatPool(count);
    }
    ~ScopedInterpolatorPool()
    {
        ShutdownAnimatedFloatPool();
        if (previous_ != 0)
            InitAnimatedFloatPool(previous_);
    }
    ScopedInterpolatorPool(const ScopedInterpolatorPool&) = delete;
    ScopedInterpolatorPool& operator=(const ScopedInterpolatorPool&) = delete;

private:
    uint32_t previous_;
};

} // namespace test_support
