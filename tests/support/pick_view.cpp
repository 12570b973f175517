#include "support/pick_view.h"

#include "display/device/display.h"
#include "display/views/views.h"
#include "maths/maths_types.h"
#include "platform/app/window_settings.h"

namespace test_support {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kNear = 10.0f;
constexpr float kFar = 110.0f;

} // namespace

ScopedPickView::ScopedPickView()
{
    bdDisplayRecord& d = bdDisplay();
    saved_ = {d.width, d.height, d.halfWidth, d.halfHeight, d.currentTarget};
    bdGetDisplayMode(&savedWidth_, &savedHeight_, &savedColour_, &savedDepth_);
    d.width = kWidth;
    d.height = kHeight;
    d.halfWidth = kWidth / 2;
    d.halfHeight = kHeight / 2;
    target_.width = kWidth;
    target_.height = kHeight;
    d.currentTarget = &target_;
    bdSetDisplayMode(kWidth, kHeight, 32, 24);
    bdInitViewState();
    bdSetViewport(0, 0, kWidth, kHeight);
    bdResetView();
    bdSetNearFarPlanes(kNear, kFar);
    ready_ = bdSetFieldOfView(kHalfPi, kHalfPi) == 1;
    bdSetRenderMode(0, 1);
    bdResetObjectMatrix();
}

ScopedPickView::~ScopedPickView()
{
    bdDisplayRecord& d = bdDisplay();
    d.width = saved_.width;
    d.height = saved_.height;
    d.halfWidth = saved_.halfWidth;
    d.halfHeight = saved_.halfHeight;
    d.currentTarget = saved_.target;
    bdInitViewState();
    bdSetDisplayMode(savedWidth_, savedHeight_, savedColour_, savedDepth_);
}

} // namespace test_support
