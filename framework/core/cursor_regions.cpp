#include "framework/core/cursor_regions.h"

namespace {

constexpr float kHalf = 0.5f;
bool g_cursorSystemActive = false;

} // namespace

uint32_t CursorRegionClassHash(int listKind)
{
    static const uint32_t selection = HashName("Framework_Cursor_SelectionRegion");
    static const uint32_t awareness = HashName("Framework_Cursor_AwarenessRegion");
    return listKind == kCursorRegionSelection ? selection : awareness;
}

void RefreshCursorRegionRects(CursorRegionList& list)
{
    for (CursorRegionEntry* entry = list.Begin(); entry != list.End(); ++entry) {
        const korvex::overlay::BehaviourOverlay* overlay = entry->overlay;
        if (!overlay)
            continue;
        float position[2];
        overlay->GetScreenPosition(position);
        entry->rect.width = overlay->width;
        entry->rect.height = overlay->height;
        entry->rect.centreX = position[0] + (kHalf - overlay->pivotX) * overlay->width;
        entry->rect.centreY = position[1] - (kHalf - overlay->pivotY) * overlay->height;
    }
}

CursorRegionHit FindCursorRegionById(CursorRegionList& list, uint32_t key)
{
    for (const CursorRegionEntry* entry = list.Begin(); entry != list.End(); ++entry) {
        if (entry->key == key)
            return CursorRegionHit{entry->overlay, entry->rect};
    }
    return CursorRegionHit{};
}

CursorRegionHit FirstCursorRegion(CursorRegionList& list)
{
    if (list.Count() == 0)
        return CursorRegionHit{};
    return CursorRegionHit{list[0].overlay, list[0].rect};
}

bool IsCursorSystemActive()
{
    return g_cursorSystemActive;
}

void SetCursorSystemActive(bool active)
{
    g_cursorSystemActive = active;
}
