#pragma once
// The framework cursor's region lists: screen rectangles that follow overlay behaviours,
// filled from world nodes, refreshed from their overlays and searched under the cursor. A
// region set keeps two lists, selection regions (kind 0) first and awareness regions (kind 1)
// second.
//
// The world's nodes are reached through three functions found by argument-dependent lookup
// for the node type: NodeIsOfClass(node, class hash) (designer data of that class or a
// derived one), NodeOverlay(node) (its overlay behaviour, kind 23) and NodeRegionKey(node)
// (the one 32-bit property of its region designer data).

#include "engine/overlays/behaviour_overlay.h"
#include "maths/array.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdint>

// A region's screen rectangle: size and centre.
struct CursorRegion {
    float width;
    float height;
    float centreX;
    float centreY;
};

struct CursorRegionEntry {
    uint32_t key;
    korvex::overlay::BehaviourOverlay* overlay;  // not owned
    CursorRegion rect;
};
static_assert(sizeof(CursorRegion) == 16 && sizeof(CursorRegionEntry) == 32);

// An empty hit has no overlay and an all-zero rectangle.
struct CursorRegionHit {
    korvex::overlay::BehaviourOverlay* overlay;
    CursorRegion rect;
};

using CursorRegionList = CQArray<CursorRegionEntry>;

constexpr int kCursorRegionSelection = 0;
constexpr int kCursorRegionAwareness = 1;

// Designer class of a list kind's region nodes.
uint32_t CursorRegionClassHash(int listKind);

// Adds the node to the list when the caller asked for this list's kind or the node carries
// this kind's region data; the key is the region data's property, or the default key.
template <class Node>
void AddCursorRegionFromNode(CursorRegionList& list, Node* node, int requestedKind, int listKind,
                             uint32_t defaultKey)
{
    const bool isRegion = node && NodeIsOfClass(node, CursorRegionClassHash(listKind));
    if (requestedKind != listKind && !isRegion)
        return;
    const uint32_t key = isRegion ? NodeRegionKey(node) : defaultKey;
    list.PushBack(CursorRegionEntry{key, NodeOverlay(node), CursorRegion{}});
}

// Every region takes its overlay's current size and its centre from position and pivot.
void RefreshCursorRegionRects(CursorRegionList& list);

// The first region the hit test (overlay, rectangle, cursor, mode) answers 1 for.
template <class HitTest, class Cursor>
CursorRegionHit FindCursorRegionUnder(HitTest hitTest, CursorRegionList& list, const Cursor& cursor, int mode)
{
    for (const CursorRegionEntry* entry = list.Begin(); entry != list.End(); ++entry) {
        if (hitTest(entry->overlay, entry->rect, cursor, mode) == 1)
            return CursorRegionHit{entry->overlay, entry->rect};
    }
    return CursorRegionHit{};
}

CursorRegionHit FindCursorRegionById(CursorRegionList& list, uint32_t key);
CursorRegionHit FirstCursorRegion(CursorRegionList& list);

// The cursor system is up once a framework cursor was set up from its designer data.
bool IsCursorSystemActive();
void SetCursorSystemActive(bool active);
