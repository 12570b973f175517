#pragma once
// The cursor system's rectangles and region lists. A CursorRegion is a rectangle by size and
// centre (y up) with nine anchor points: a cursor's bounds in framework units, a menu object's
// area in pixels about the display centre. A region set keeps two lists of screen rectangles
// that follow overlay behaviours, filled from world nodes, refreshed from their overlays and
// searched under the cursors: selection regions (kind 0) first and awareness regions (kind 1)
// second.
//
// The lists reach nodes through three functions found by argument-dependent lookup for the
// node type: NodeIsOfClass(node, class hash) (designer data of that class or a derived one),
// NodeOverlay(node) (its overlay behaviour, kind 23) and NodeRegionKey(node) (the one 32-bit
// property of its region designer data). World nodes have them below.

#include "maths/array.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviour;
class CQWorldNode;

namespace korvex::framework::cursor {
class CCursor;
struct CursorList;
} // namespace korvex::framework::cursor

// Anchor codes: the centre, the middles of the right, left, top and bottom edges, then the
// corners top right, bottom right, top left, bottom left.
enum CursorAnchor : int32_t {
    kAnchorCentre = 0,
    kAnchorRight = 1,
    kAnchorLeft = 2,
    kAnchorTop = 3,
    kAnchorBottom = 4,
    kAnchorTopRight = 5,
    kAnchorBottomRight = 6,
    kAnchorTopLeft = 7,
    kAnchorBottomLeft = 8,
};

// A rectangle: size and centre. Kept a plain record of four floats (nothing needs it to be
// polymorphic), so lists and designer-facing records copy it as bytes.
struct CursorRegion {
    float width = 0.0f;
    float height = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;

    CursorRegion() = default;
    // Note the order: the centre, then the height, then the width.
    CursorRegion(const float centre[2], float h, float w) : width(w), height(h), centreX(centre[0]), centreY(centre[1]) {}

    // The anchor's point (any unknown code: the centre), about the centre when local is 1,
    // else with the centre added.
    void GetAnchor(int32_t code, float out[2], int local) const;
    // Whether the point lies inside (edges count); local 0 takes it as absolute. With clamp 1
    // a point outside is moved onto the rectangle and the answer is true.
    bool TestPoint(float point[2], int clamp, int local) const;
    // The anchor of a cell of the 3 x 3 grid read row by row from the top left (9 also gives
    // the centre, as does any other cell).
    static int32_t GridToAnchor(int32_t grid);
};

struct CursorRegionEntry {
    uint32_t key;
    CQBehaviour* overlay;  // the node's overlay behaviour; not owned
    CursorRegion rect;
};
static_assert(sizeof(CursorRegion) == 16);
static_assert(sizeof(void*) != 8 || sizeof(CursorRegionEntry) == 32);

// An empty hit has no overlay and an all-zero rectangle.
struct CursorRegionHit {
    CQBehaviour* overlay;
    CursorRegion rect;
};

using CursorRegionList = CQArray<CursorRegionEntry>;

// What a hit test needs of a region's overlay besides the rectangle, taken when the regions
// are refreshed: whether it lives in the 3-D scene (-1: not known yet) and half its display
// context's size, the scale from framework units to its pixels.
struct CursorRegionScreen {
    int32_t in3D = -1;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
};
using CursorRegionScreenList = CQArray<CursorRegionScreen>;

constexpr int kCursorRegionSelection = 0;
constexpr int kCursorRegionAwareness = 1;
// A query kind: the selection list, then (when nothing was hit) the awareness list.
constexpr int kCursorRegionEither = 3;
// BuildFromNode's own type for a root that is no region itself.
constexpr int kCursorRegionNeither = 2;
// AddNode's type that adds by designer class only.
constexpr int kCursorRegionByClass = 3;

// Designer classes of the two kinds and the key field they share.
constexpr uint32_t kSelectionRegionClass = 0x20b3f103;  // Framework_Cursor_SelectionRegion
constexpr uint32_t kAwarenessRegionClass = 0x72efc0f3;  // Framework_Cursor_AwarenessRegion
constexpr uint32_t kCursorRegionKeyField = 0x6d975bb1;

// The far end of a 3-D region's pick ray.
constexpr float kCursorRegionPickDepth = 200000.0f;

// The pick ray of a point in framework units through the perspective view: from the near plane
// to kCursorRegionPickDepth beyond it, in world space (the render mode is left perspective).
void CursorPickRay(const float point[2], Vector3* nearOut, Vector3* farOut);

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

// Every region takes its overlay's current size and its centre from position and pivot; with
// screens (one per entry), each also takes its overlay's scene and context size.
void RefreshCursorRegionRects(CursorRegionList& list, CursorRegionScreenList* screens = nullptr);

// The first region the hit test (overlay, rectangle, cursor, mode) answers true for.
template <class HitTest, class Cursor>
CursorRegionHit FindCursorRegionUnder(HitTest hitTest, const CursorRegionList& list, const Cursor& cursor, int mode)
{
    for (const CursorRegionEntry* entry = list.Begin(); entry != list.End(); ++entry) {
        if (hitTest(entry->overlay, entry->rect, cursor, mode))
            return CursorRegionHit{entry->overlay, entry->rect};
    }
    return CursorRegionHit{};
}

CursorRegionHit FindCursorRegionById(const CursorRegionList& list, uint32_t key);
CursorRegionHit FirstCursorRegion(const CursorRegionList& list);

// World nodes as the lists see them; a null node is of no class and has no overlay.
bool NodeIsOfClass(const CQWorldNode* node, uint32_t classHash);
CQBehaviour* NodeOverlay(const CQWorldNode* node);
// 0 when the node's data has no key field.
uint32_t NodeRegionKey(const CQWorldNode* node);

// The region lists of a menu component or item container.
class CursorRegionSet {
public:
    // The lists allocate under the framework allocation id.
    explicit CursorRegionSet(int32_t allocId);
    CursorRegionSet(const CursorRegionSet&) = delete;
    CursorRegionSet& operator=(const CursorRegionSet&) = delete;

    void Clear();
    // The region nodes below the root (at most the node gatherer's 1000), less those below an
    // excluded node, and the root itself as a selection region (own type 0), an awareness
    // region (1) or neither (2).
    void BuildFromNode(CQWorldNode* root, int ownType, CQWorldNode* const* excluded, int32_t excludedCount);
    // A node with an overlay joins the selection list when its data is a selection region or
    // type is 0, the awareness list when it is an awareness region or type is 1.
    void AddNode(CQWorldNode* node, int type);
    // Every region from its overlay's screen position, size and pivot.
    void Update();

    // Kind 0 the selection list, 1 the awareness list, 3 both in turn; raw 1 tests the
    // cursor's raw position.
    bool IsCursorOver(int kind, const korvex::framework::cursor::CCursor* cursor, int raw) const;
    CursorRegionHit FindHit(int kind, const korvex::framework::cursor::CCursor* cursor, int raw) const;
    // 1 and the first cursor of the list over the entry, else 0 (out untouched).
    static int FindCursorOver(const CursorRegionEntry& entry, const korvex::framework::cursor::CursorList& cursors,
                              korvex::framework::cursor::CCursor** out, int raw);
    // The first selection entry with the key.
    CursorRegionHit FindByKey(uint32_t key) const;
    // The first entry of the selection (0) or awareness (1) list.
    CursorRegionHit GetFirst(int kind) const;

    // Whether the cursor (visible) points into the overlay's region: a 2-D overlay in the
    // pixels of its display context, a 3-D one by a pick ray against its two triangles.
    static bool TestRegion(CQBehaviour* overlay, const CursorRegion& region,
                           const korvex::framework::cursor::CCursor* cursor, int raw);

    const CursorRegionList& Selection() const { return selection_; }
    const CursorRegionList& Awareness() const { return awareness_; }

private:
    // The list's first entry under the cursor's point; 2-D regions by what the last Update
    // took of their overlays, the others through TestRegion.
    static CursorRegionHit FindInList(const CursorRegionList& list, const CursorRegionScreenList& screens,
                                      const korvex::framework::cursor::CCursor* cursor, int raw);

    CursorRegionList selection_;
    CursorRegionList awareness_;
    // One per entry of the list above.
    CursorRegionScreenList selectionScreens_;
    CursorRegionScreenList awarenessScreens_;
};

// The cursor system is up once a framework cursor was set up from its designer data.
bool IsCursorSystemActive();
void SetCursorSystemActive(bool active);
