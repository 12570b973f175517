#include "framework/menu/menu_pointer.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/screen_units.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"

namespace korvex::framework::menu {

namespace {

constexpr float kHalf = 0.5f;

} // namespace

void MenuPointerScreenPoint(CQBehaviour* overlay, const korvex::framework::cursor::CCursor* cursor, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (cursor == nullptr)
        return;
    cursor->GetPositionXY(out);
    OverlayPlacement placement;
    int32_t width = 0, height = 0;
    if (overlay != nullptr && GetOverlayCallsPort().GetPlacement(overlay, &placement)) {
        width = placement.contextWidth;
        height = placement.contextHeight;
    }
    FrameworkToScreenUnits(out, float(width), float(height));
}

bool IsMenuPointerOver(const korvex::overlay::BehaviourOverlay* overlay,
                       const korvex::framework::cursor::CCursor* cursor, const float screen[2])
{
    auto* placed = const_cast<korvex::overlay::BehaviourOverlay*>(overlay);
    OverlayPlacement placement;
    if (placed == nullptr || !GetOverlayCallsPort().GetPlacement(placed, &placement))
        return false;
    if (placement.in3D != 0) {
        const float origin[2] = {0.0f, 0.0f};
        return CursorRegionSet::TestRegion(placed, CursorRegion(origin, placement.height, placement.width), cursor, 0);
    }
    // The rectangle about its centre, as the cursor regions take it from the same placement.
    const float centre[2] = {placement.x + (kHalf - placement.pivotX) * placement.width,
                             placement.y - (kHalf - placement.pivotY) * placement.height};
    const CursorRegion rect(centre, placement.height, placement.width);
    float point[2] = {screen[0], screen[1]};
    return rect.TestPoint(point, 0, 0);
}

} // namespace korvex::framework::menu
