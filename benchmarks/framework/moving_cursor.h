#pragma once
// A user cursor in a window, moved by the mouse every frame through its engine controller, with
// two double-exponential smoothing filters and the bounds clamp: the cursor's per-frame work
// as the menus run it. Shared by the benchmarks that time it.

#include "engine/core/blend_curves.h"
#include "engine/core/controller.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/input/input_map.h"

namespace bench {

class MovingCursor {
public:
    MovingCursor(korvex::framework::cursor::CCursorUser* cursor, int width, int height)
        : cursor_(cursor), width_(width), height_(height), fx_(0.4f), fy_(0.4f)
    {
        static const ControllerChannelDesc kChannels[] = {
            {"V", "", 0, 100, 0, 0, 1}, {"H", "", 0, 100, 0, 0, 1}, {"S", "", 0, 100, 0, 0, 1},
            {"X", "", 0, 0, 0, 0, 1},   {"Y", "", 0, 0, 0, 0, 1},   {"T", "", 0, 100, 0, 0, 1},
        };
        static const ControllerBinding kNone[] = {{-1, 0, 0, 0}};
        controller_.Bind(0, 6, kChannels, kNone);
        savedFlags_ = bdGetDisplayFlags();
        bdSetDisplayFlags(savedFlags_ | kDisplayFlagWindowed);
        for (SmoothingValueFilter* f : {&fx_, &fy_}) {
            f->SetCorrection(0.4f);
            f->SetPrediction(0.4f);
            f->SetJitterRadius(0.4f);
            f->SetMaximumDeviation(0.4f);
        }
        cursor_->index = 0;
        cursor_->engineController = &controller_;
        cursor_->speed = 7.0f;
        const float centre[2] = {0, 0};
        cursor_->bounds = CursorRegion(centre, 2, 2);
        cursor_->filters[0] = &fx_;
        cursor_->filters[1] = &fy_;
    }
    ~MovingCursor()
    {
        cursor_->filters[0] = cursor_->filters[1] = nullptr;
        cursor_->engineController = nullptr;
        bdSetDisplayFlags(savedFlags_);
    }
    MovingCursor(const MovingCursor&) = delete;
    MovingCursor& operator=(const MovingCursor&) = delete;

    // The mouse moves, then the cursor updates.
    void Frame()
    {
        controller_.Channel(3)->value = (frame_ * 7) % width_;
        controller_.Channel(4)->value = (frame_ * 3) % height_;
        ++frame_;
        cursor_->Update();
    }

private:
    korvex::framework::cursor::CCursorUser* cursor_;
    int width_;
    int height_;
    int frame_ = 0;
    CQController controller_;
    SmoothingValueFilter fx_;
    SmoothingValueFilter fy_;
    uint32_t savedFlags_ = 0;
};

} // namespace bench
