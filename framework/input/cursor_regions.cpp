#include "framework/input/cursor_regions.h"

#include "display/views/views.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/shape.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/screen_units.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "maths/vector.h"
#include "platform/app/window_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CursorList;

constexpr float kHalf = 0.5f;
bool g_cursorSystemActive = false;

// The anchor's offset from the centre in half sizes: x then y.
struct AnchorOffset {
    float x;
    float y;
};
constexpr AnchorOffset kAnchorOffsets[] = {
    {0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1},
};
constexpr int32_t kAnchorCount = int32_t(std::size(kAnchorOffsets));

// The 3 x 3 grid read row by row from the top left, then one spare cell (9) at the centre.
constexpr int32_t kGridAnchors[] = {
    kAnchorTopLeft,    kAnchorTop,    kAnchorTopRight,    kAnchorLeft,  kAnchorCentre,
    kAnchorRight,      kAnchorBottomLeft, kAnchorBottom, kAnchorBottomRight, kAnchorCentre,
};
constexpr int32_t kGridCells = int32_t(std::size(kGridAnchors));

// The two triangles of a 3-D region, by anchor code, tried in this order.
constexpr int32_t kPickTriangles[2][3] = {
    {kAnchorBottomLeft, kAnchorTopRight, kAnchorTopLeft},
    {kAnchorBottomLeft, kAnchorBottomRight, kAnchorTopRight},
};

Vector3 TransformPoint(const Matrix44& m, float x, float y, float z)
{
    Vector3 out;
    out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    out.w = 1.0f;
    return out;
}

Vector3 CrossOf(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The triangle's corners through the world matrix, with the unit normal the collision tests
// expect: (v1 - v0) x (v2 - v1).
CollTriangle PickTriangle(const CursorRegion& region, const Matrix44& world, const int32_t corners[3])
{
    CollTriangle t{};
    for (int i = 0; i < 3; ++i) {
        float local[2];
        region.GetAnchor(corners[i], local, 1);
        t.vertex[i] = TransformPoint(world, local[0], local[1], 0.0f);
    }
    const Vector3 n = CrossOf(bVectorSub(t.vertex[1], t.vertex[0], 0.0f), bVectorSub(t.vertex[2], t.vertex[1], 0.0f));
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > kZeroLengthThreshold)
        t.normal = Vector3{n.x / length, n.y / length, n.z / length, 0.0f};
    return t;
}

void CursorPoint(const CCursor* cursor, int raw, float out[2])
{
    if (raw == 1)
        cursor->GetRawPositionXY(out);
    else
        cursor->GetPositionXY(out);
}

bool TestRegion3D(CQBehaviour* overlay, const OverlayPlacement& placement, const CursorRegion& region,
                  const float point[2])
{
    GetOverlayCallsPort().UpdateNodeTransform(overlay);
    CollSegment ray{};
    CursorPickRay(point, &ray.start, &ray.end);
    for (const auto& corners : kPickTriangles) {
        const CollTriangle triangle = PickTriangle(region, placement.world, corners);
        CollContact contact{};
        if (collTestSegmentTriangle(&ray, &triangle, nullptr, 0, &contact, 1, nullptr) > 0)
            return true;
    }
    return false;
}

const CursorRegionList* ListOfKind(const CursorRegionList& selection, const CursorRegionList& awareness, int kind)
{
    if (kind == kCursorRegionSelection)
        return &selection;
    if (kind == kCursorRegionAwareness)
        return &awareness;
    return nullptr;
}

} // namespace

void CursorPickRay(const float point[2], Vector3* nearOut, Vector3* farOut)
{
    bdSetRenderMode(1, 0);
    int width = 0, height = 0;
    bdGetDisplayMode(&width, &height, nullptr, nullptr);
    const float x = point[0] * float(width) * kHalf;
    const float y = point[1] * float(height) * kHalf;
    Vector4 nearPoint{}, farPoint{};
    bdUnprojectScreenPoint(x, y, &nearPoint);
    bdScreenToWorld(x, y, kCursorRegionPickDepth, &farPoint, 1);
    *nearOut = Vector3{nearPoint.x, nearPoint.y, nearPoint.z, 1.0f};
    *farOut = Vector3{farPoint.x, farPoint.y, farPoint.z, 1.0f};
}

void CursorRegion::GetAnchor(int32_t code, float out[2], int local) const
{
    const AnchorOffset offset = code >= 0 && code < kAnchorCount ? kAnchorOffsets[code] : kAnchorOffsets[0];
    out[0] = offset.x * width * kHalf;
    out[1] = offset.y * height * kHalf;
    if (local == 0) {
        out[0] += centreX;
        out[1] += centreY;
    }
}

bool CursorRegion::TestPoint(float point[2], int clamp, int local) const
{
    float p[2] = {point[0], point[1]};
    if (local == 0) {
        p[0] -= centreX;
        p[1] -= centreY;
    }
    const float halfWidth = width * kHalf;
    const float halfHeight = height * kHalf;
    const bool inside = p[0] >= -halfWidth && p[0] <= halfWidth && p[1] >= -halfHeight && p[1] <= halfHeight;
    if (inside)
        return true;
    if (clamp != 1)
        return false;
    p[0] = std::clamp(p[0], -halfWidth, halfWidth);
    p[1] = std::clamp(p[1], -halfHeight, halfHeight);
    if (local == 0) {
        p[0] += centreX;
        p[1] += centreY;
    }
    point[0] = p[0];
    point[1] = p[1];
    return true;
}

int32_t CursorRegion::GridToAnchor(int32_t grid)
{
    // Cells past the table are the designers' slip, not ours to read past: the centre.
    return grid >= 0 && grid < kGridCells ? kGridAnchors[grid] : kAnchorCentre;
}

uint32_t CursorRegionClassHash(int listKind)
{
    return listKind == kCursorRegionSelection ? kSelectionRegionClass : kAwarenessRegionClass;
}

void RefreshCursorRegionRects(CursorRegionList& list, CursorRegionScreenList* screens)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        CursorRegionEntry* entry = &list[i];
        OverlayPlacement placement;
        if (entry->overlay == nullptr || !GetOverlayCallsPort().GetPlacement(entry->overlay, &placement))
            continue;
        if (screens != nullptr && i < screens->Count()) {
            float half[2] = {1.0f, 1.0f};
            FrameworkToScreenUnits(half, placement.contextWidth, placement.contextHeight);
            (*screens)[i] = CursorRegionScreen{placement.in3D != 0 ? 1 : 0, half[0], half[1]};
        }
        entry->rect.width = placement.width;
        entry->rect.height = placement.height;
        entry->rect.centreX = placement.x + (kHalf - placement.pivotX) * placement.width;
        entry->rect.centreY = placement.y - (kHalf - placement.pivotY) * placement.height;
    }
}

CursorRegionHit FindCursorRegionById(const CursorRegionList& list, uint32_t key)
{
    for (const CursorRegionEntry* entry = list.Begin(); entry != list.End(); ++entry) {
        if (entry->key == key)
            return CursorRegionHit{entry->overlay, entry->rect};
    }
    return CursorRegionHit{};
}

CursorRegionHit FirstCursorRegion(const CursorRegionList& list)
{
    if (list.Count() == 0)
        return CursorRegionHit{};
    return CursorRegionHit{list[0].overlay, list[0].rect};
}

bool NodeIsOfClass(const CQWorldNode* node, uint32_t classHash)
{
    return node != nullptr && node->IsOfClass(classHash, 0);
}

CQBehaviour* NodeOverlay(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindOverlay) : nullptr;
}

uint32_t NodeRegionKey(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return 0;
    const uint8_t* field = FindFrameworkField(node->EntityInstance(), kCursorRegionKeyField);
    if (field == nullptr)
        return 0;
    uint32_t key;
    std::memcpy(&key, field, sizeof key);
    return key;
}

CursorRegionSet::CursorRegionSet(int32_t allocId)
    : selection_(*GetFrameworkAllocParams(allocId)), awareness_(*GetFrameworkAllocParams(allocId)),
      selectionScreens_(*GetFrameworkAllocParams(allocId)), awarenessScreens_(*GetFrameworkAllocParams(allocId))
{
}

void CursorRegionSet::Clear()
{
    selection_.Clear();
    awareness_.Clear();
    selectionScreens_.Clear();
    awarenessScreens_.Clear();
}

void CursorRegionSet::BuildFromNode(CQWorldNode* root, int ownType, CQWorldNode* const* excluded,
                                    int32_t excludedCount)
{
    if (root == nullptr)
        return;
    // The gatherer's fixed list of 1000 nodes is too large for the stack.
    auto holder = std::make_unique<GatheredNodes>();
    GatheredNodes& gathered = *holder;
    const int32_t selectionCount = GatherNodes(&gathered, nullptr, nullptr, root, kSelectionRegionClass, kNoBehaviourKind);
    const int32_t awarenessCount =
        GatherNodes(&gathered, nullptr, nullptr, root, kAwarenessRegionClass, kNoBehaviourKind) - selectionCount;
    selection_.Reserve(selection_.Count() + uint32_t(selectionCount + (ownType == kCursorRegionSelection ? 1 : 0)));
    awareness_.Reserve(awareness_.Count() + uint32_t(awarenessCount + (ownType == kCursorRegionAwareness ? 1 : 0)));

    int32_t kept = 0;
    for (int32_t i = 0; i < gathered.count; ++i) {
        CQWorldNode* node = gathered.nodes[i];
        bool below = false;
        for (int32_t e = 0; e < excludedCount && !below; ++e)
            below = excluded[e] != nullptr && node->IsDescendantOf(excluded[e]);
        if (!below)
            gathered.nodes[kept++] = node;
    }
    gathered.count = kept;

    if (ownType != kCursorRegionNeither)
        AddNode(root, ownType);
    for (int32_t i = 0; i < gathered.count; ++i)
        AddNode(gathered.nodes[i], kCursorRegionByClass);
}

void CursorRegionSet::AddNode(CQWorldNode* node, int type)
{
    if (NodeOverlay(node) == nullptr)
        return;
    AddCursorRegionFromNode(selection_, node, type, kCursorRegionSelection, 0);
    AddCursorRegionFromNode(awareness_, node, type, kCursorRegionAwareness, 0);
    while (selectionScreens_.Count() < selection_.Count())
        selectionScreens_.PushBack(CursorRegionScreen{});
    while (awarenessScreens_.Count() < awareness_.Count())
        awarenessScreens_.PushBack(CursorRegionScreen{});
}

void CursorRegionSet::Update()
{
    RefreshCursorRegionRects(selection_, &selectionScreens_);
    RefreshCursorRegionRects(awareness_, &awarenessScreens_);
}

CursorRegionHit CursorRegionSet::FindInList(const CursorRegionList& list, const CursorRegionScreenList& screens,
                                            const CCursor* cursor, int raw)
{
    float point[2];
    CursorPoint(cursor, raw, point);
    const uint32_t known = std::min(list.Count(), screens.Count());
    const CursorRegionEntry* entries = list.Begin();
    const CursorRegionScreen* facts = screens.Begin();
    // Regions of one context share the scale: the pixel point is made again only when it changes.
    float halfWidth = -1.0f, halfHeight = -1.0f;
    float pixel[2] = {0.0f, 0.0f};
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const CursorRegionEntry& entry = entries[i];
        if (i < known && facts[i].in3D == 0) {
            if (facts[i].halfWidth != halfWidth || facts[i].halfHeight != halfHeight) {
                halfWidth = facts[i].halfWidth;
                halfHeight = facts[i].halfHeight;
                pixel[0] = point[0] * halfWidth;
                pixel[1] = point[1] * halfHeight;
            }
            // TestPoint without clamping, in place: edges count as inside.
            const float dx = pixel[0] - entry.rect.centreX;
            const float dy = pixel[1] - entry.rect.centreY;
            const float hw = entry.rect.width * kHalf;
            const float hh = entry.rect.height * kHalf;
            if (dx >= -hw && dx <= hw && dy >= -hh && dy <= hh)
                return CursorRegionHit{entry.overlay, entry.rect};
        } else if (TestRegion(entry.overlay, entry.rect, cursor, raw)) {
            return CursorRegionHit{entry.overlay, entry.rect};
        }
    }
    return CursorRegionHit{};
}

CursorRegionHit CursorRegionSet::FindHit(int kind, const CCursor* cursor, int raw) const
{
    if (cursor == nullptr || !cursor->IsVisible())
        return CursorRegionHit{};
    if (kind == kCursorRegionEither) {
        const CursorRegionHit hit = FindInList(selection_, selectionScreens_, cursor, raw);
        return hit.overlay != nullptr ? hit : FindInList(awareness_, awarenessScreens_, cursor, raw);
    }
    if (kind == kCursorRegionSelection)
        return FindInList(selection_, selectionScreens_, cursor, raw);
    if (kind == kCursorRegionAwareness)
        return FindInList(awareness_, awarenessScreens_, cursor, raw);
    return CursorRegionHit{};
}

bool CursorRegionSet::IsCursorOver(int kind, const CCursor* cursor, int raw) const
{
    return FindHit(kind, cursor, raw).overlay != nullptr;
}

int CursorRegionSet::FindCursorOver(const CursorRegionEntry& entry, const CursorList& cursors, CCursor** out, int raw)
{
    for (int32_t i = 0; i < cursors.count; ++i) {
        if (TestRegion(entry.overlay, entry.rect, cursors.cursors[i], raw)) {
            if (out != nullptr)
                *out = cursors.cursors[i];
            return 1;
        }
    }
    return 0;
}

CursorRegionHit CursorRegionSet::FindByKey(uint32_t key) const
{
    return FindCursorRegionById(selection_, key);
}

CursorRegionHit CursorRegionSet::GetFirst(int kind) const
{
    const CursorRegionList* list = ListOfKind(selection_, awareness_, kind);
    return list != nullptr ? FirstCursorRegion(*list) : CursorRegionHit{};
}

bool CursorRegionSet::TestRegion(CQBehaviour* overlay, const CursorRegion& region, const CCursor* cursor, int raw)
{
    if (cursor == nullptr || !cursor->IsVisible())
        return false;
    OverlayPlacement placement;
    if (overlay == nullptr || !GetOverlayCallsPort().GetPlacement(overlay, &placement))
        return false;
    float point[2];
    CursorPoint(cursor, raw, point);
    if (placement.in3D != 0)
        return TestRegion3D(overlay, placement, region, point);
    FrameworkToScreenUnits(point, placement.contextWidth, placement.contextHeight);
    return region.TestPoint(point, 0, 0);
}

bool IsCursorSystemActive()
{
    return g_cursorSystemActive;
}

void SetCursorSystemActive(bool active)
{
    g_cursorSystemActive = active;
}
