#pragma once
// What the back end does for the viewport-manager behaviour: a centred sub-rectangle of the
// target, sized by percentages of its current layout, handed to a render context as a
// prepared viewport record, or to the post-processing stages as a four-float constant. The
// behaviour (construction, its pool of records, its designer data) lives with the rendering
// behaviours; it resolves the layout table from its entity-class instance and keeps it here.

#include "engine/render/render_command.h"
#include "engine/render/render_context.h"

#include <cstdint>

class RenderContext;
class RenderView;

namespace korvex::engine::render {

// A layout entry: width then height, in percent of the target.
struct ViewportLayout {
    uint8_t widthPercent;
    uint8_t heightPercent;
};

// A post-processing stage's constant: the value count, flags (bit 1: it takes the viewport
// constant) and the values.
struct PostProcessConstantBinding {
    uint8_t count;
    uint16_t flags;
    const float* values;
};
constexpr uint16_t kBindingTakesViewport = 0x2;
// Rectangle sizes are whole multiples of this.
constexpr uint32_t kViewportGranule = 8;
constexpr uint8_t kMaxViewportPercent = 100;

struct ViewportManager {
    RenderCommand** pool = nullptr;  // prepared viewport records
    uint32_t poolSize = 0;
    uint8_t next = 0;
    // Set: the manager works through the constant and hands out no records.
    uint32_t modeFlag = 0;
    uint32_t layoutIndex = 0;
    // The third layout table of the behaviour's entity-class instance.
    const ViewportLayout* layouts = nullptr;
    uint32_t layoutCount = 0;
    float constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The normalised rectangle view sets are given while the mode flag is set.
    ViewportRect viewRect = {0.0f, 0.0f, 0.0f, 0.0f};

    // 1 when the next pool record was filled and added as a state item, else 0.
    static int AddNextViewport(ViewportManager* manager, RenderContext* context, int width, int height);
    static void FillViewport(ViewportManager* manager, RenderCommand* record, int width, int height);
    static void SetViewportConstant(ViewportManager* manager, PostProcessConstantBinding* binding);
    // While the mode flag is set and a layout is there: a view set that takes rectangles
    // (kViewUseRects) gets the centred fraction of its target as its one rectangle; otherwise
    // the view set is left alone.
    static void PlaceViewRect(ViewportManager* manager, RenderView* view);
    // Every frame, before the contexts are played: the prepared records are handed out again
    // from the first.
    static void Reset(ViewportManager* manager);
    // The current layout, or null when the index is past the table.
    static const ViewportLayout* CurrentLayout(const ViewportManager* manager);
};

} // namespace korvex::engine::render
