#pragma once
// Sets the engine's frame step ("timedelta", seconds) for a test and puts the old one back.

#include "engine/core/frame_loop.h"

namespace test_support {

// One frame at 60 frames a second, the step most simulation tests advance by.
constexpr float kSixtiethSecond = 1.0f / 60.0f;

class ScopedTimeDelta {
public:
    explicit ScopedTimeDelta(float seconds) : saved_(timedelta) { timedelta = seconds; }
    ~ScopedTimeDelta() { timedelta = saved_; }
    ScopedTimeDelta(const ScopedTimeDelta&) = delete;
    ScopedTimeDelta& operator=(const ScopedTimeDelta&) = delete;
    void Set(float seconds) { timedelta = seconds; }

private:
    float saved_;
};

} // namespace test_support
