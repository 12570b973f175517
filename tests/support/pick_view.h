#pragma once
// A perspective view for pick-ray tests, put back as it was when it goes: a 640 x 480 display
// drawn to a target of its own, the camera at the origin looking down +z with 90 degrees each
// way and the near plane at 10 (far 110), the render mode 2-D until a pick asks for the
// perspective. A framework point (x, y) is pixel (320 x, 240 y), and its pick ray passes
// (10 x, 10 y, 10) on the near plane: at depth z it meets (x z, y z, z).

#include "display/device/display_record.h"

#include <cstdint>

namespace test_support {

class ScopedPickView {
public:
    ScopedPickView();
    ~ScopedPickView();
    ScopedPickView(const ScopedPickView&) = delete;
    ScopedPickView& operator=(const ScopedPickView&) = delete;

    // Whether the field of view took (the view is usable).
    bool Ready() const { return ready_; }

private:
    struct Saved {
        uint16_t width, height, halfWidth, halfHeight;
        bdRenderTarget* target;
    } saved_{};
    bdRenderTarget target_{};
    int savedWidth_ = 0, savedHeight_ = 0, savedColour_ = 0, savedDepth_ = 0;
    bool ready_ = false;
};

} // namespace test_support
