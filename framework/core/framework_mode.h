#pragma once
// The end of the framework's mode base: its destruction clears the process-wide
// current-framework-mode pointer and frees its listener list before the render-world mode
// base goes.

#include "engine/render/mode_render_world.h"
#include "maths/lists.h"

#include <cstdint>

class FrameworkMode : public CQMode_RenderWorld {
public:
    static constexpr uint8_t kFlagActivated = 0x1;
    static constexpr uint8_t kFlagReady = 0x2;

    // Becomes the current framework mode.
    FrameworkMode();
    // Leaves no current framework mode, whichever mode was current.
    ~FrameworkMode() override;

    CQSingleList<void*>& Listeners() { return listeners_; }
    uint8_t flags = 0;

private:
    CQSingleList<void*> listeners_;
};

FrameworkMode* GetCurrentFrameworkMode();
