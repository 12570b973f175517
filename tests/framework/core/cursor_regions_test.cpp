#include "framework/core/cursor_regions.h"

#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

namespace {

using korvex::overlay::BehaviourOverlay;

// A world node as the region lists see it: its designer class (0 for none), its region
// property and its overlay.
struct RegionNode {
    uint32_t classHash;
    uint32_t regionKey;
    BehaviourOverlay* overlay;
};

bool NodeIsOfClass(const RegionNode* node, uint32_t classHash)
{
    return node->classHash != 0 && node->classHash == classHash;
}
BehaviourOverlay* NodeOverlay(const RegionNode* node) { return node->overlay; }
uint32_t NodeRegionKey(const RegionNode* node) { return node->regionKey; }

AllocParams Params()
{
    return MemoryCategoryTable[kMemCategoryDefault];
}

// Both lists of a set, filled the way the set fills them.
struct Lists {
    CursorRegionList selection{Params()};
    CursorRegionList awareness{Params()};
    void Add(RegionNode* node, int requestedKind)
    {
        AddCursorRegionFromNode(selection, node, requestedKind, kCursorRegionSelection, 0);
        AddCursorRegionFromNode(awareness, node, requestedKind, kCursorRegionAwareness, 0);
    }
};

TEST(CursorRegions, PlainNodeJoinsOnlyTheRequestedListWithDefaultKey)
{
    BehaviourOverlay overlay;
    RegionNode plain{0, 55, &overlay};
    Lists lists;
    lists.Add(&plain, kCursorRegionAwareness);
    EXPECT_EQ(lists.selection.Count(), 0u);
    ASSERT_EQ(lists.awareness.Count(), 1u);
    EXPECT_EQ(lists.awareness[0].key, 0u);
    EXPECT_EQ(lists.awareness[0].overlay, &overlay);

    lists.Add(&plain, 3);  // kind 3 matches neither list
    EXPECT_EQ(lists.selection.Count(), 0u);
    EXPECT_EQ(lists.awareness.Count(), 1u);
}

TEST(CursorRegions, RegionNodesJoinTheirOwnListWhateverIsRequested)
{
    BehaviourOverlay overlay;
    RegionNode selection{HashName("Framework_Cursor_SelectionRegion"), 7, &overlay};
    RegionNode awareness{HashName("Framework_Cursor_AwarenessRegion"), 9, &overlay};
    Lists lists;
    lists.Add(&selection, 3);
    lists.Add(&awareness, 3);
    ASSERT_EQ(lists.selection.Count(), 1u);
    ASSERT_EQ(lists.awareness.Count(), 1u);
    EXPECT_EQ(lists.selection[0].key, 7u);
    EXPECT_EQ(lists.awareness[0].key, 9u);

    // Requested for the other list, it joins both: the other one with the default key.
    lists.Add(&selection, kCursorRegionAwareness);
    ASSERT_EQ(lists.awareness.Count(), 2u);
    EXPECT_EQ(lists.awareness[1].key, 0u);
    EXPECT_EQ(lists.selection.Count(), 2u);
}

TEST(CursorRegions, RefreshCentresByPivot)
{
    struct Case {
        float x, y, w, h, px, py, cx, cy;
    };
    // centre = (x + (0.5 - px) w, y - (0.5 - py) h)
    const Case cases[] = {
        {100, 50, 40, 20, 0.5f, 0.5f, 100, 50},
        {100, 50, 40, 20, 0.0f, 1.0f, 120, 60},
        {0, 0, 10, 30, 1.0f, 0.0f, -5, -15},
    };
    for (const Case& c : cases) {
        BehaviourOverlay overlay;
        overlay.positionX = c.x;
        overlay.positionY = c.y;
        overlay.width = c.w;
        overlay.height = c.h;
        overlay.pivotX = c.px;
        overlay.pivotY = c.py;
        RegionNode node{0, 0, &overlay};
        CursorRegionList list(Params());
        AddCursorRegionFromNode(list, &node, kCursorRegionSelection, kCursorRegionSelection, 0);
        RefreshCursorRegionRects(list);
        EXPECT_FLOAT_EQ(list[0].rect.width, c.w);
        EXPECT_FLOAT_EQ(list[0].rect.height, c.h);
        EXPECT_FLOAT_EQ(list[0].rect.centreX, c.cx);
        EXPECT_FLOAT_EQ(list[0].rect.centreY, c.cy);
    }
}

bool IsEmptyHit(const CursorRegionHit& hit)
{
    return hit.overlay == nullptr && hit.rect.width == 0 && hit.rect.height == 0 && hit.rect.centreX == 0 &&
           hit.rect.centreY == 0;
}

struct Point {
    float x, y;
};

int InsideRect(const BehaviourOverlay*, const CursorRegion& r, const Point& p, int)
{
    return p.x >= r.centreX - r.width / 2 && p.x <= r.centreX + r.width / 2 && p.y >= r.centreY - r.height / 2 &&
           p.y <= r.centreY + r.height / 2;
}

TEST(CursorRegions, SearchesOnEmptyListGiveEmptyHit)
{
    CursorRegionList list(Params());
    EXPECT_TRUE(IsEmptyHit(FirstCursorRegion(list)));
    EXPECT_TRUE(IsEmptyHit(FindCursorRegionById(list, 0)));
    EXPECT_TRUE(IsEmptyHit(FindCursorRegionUnder(InsideRect, list, Point{0, 0}, 0)));
}

TEST(CursorRegions, SearchesReturnTheFirstMatch)
{
    BehaviourOverlay big, small, other;
    big.width = 100;
    big.height = 100;
    small.width = 10;
    small.height = 10;
    other.positionX = 500;
    other.width = 10;
    other.height = 10;
    for (BehaviourOverlay* o : {&big, &small, &other})
        o->pivotX = o->pivotY = 0.5f;  // centred on their positions
    RegionNode a{HashName("Framework_Cursor_SelectionRegion"), 4, &other};
    RegionNode b{HashName("Framework_Cursor_SelectionRegion"), 4, &small};
    RegionNode c{HashName("Framework_Cursor_SelectionRegion"), 5, &big};
    CursorRegionList list(Params());
    for (RegionNode* n : {&a, &b, &c})
        AddCursorRegionFromNode(list, n, 3, kCursorRegionSelection, 0);
    RefreshCursorRegionRects(list);

    EXPECT_EQ(FindCursorRegionById(list, 4).overlay, &other);
    EXPECT_EQ(FindCursorRegionById(list, 5).overlay, &big);
    EXPECT_EQ(FirstCursorRegion(list).overlay, &other);
    // Both small and big lie under (1, 1): the earlier entry wins.
    CursorRegionHit hit = FindCursorRegionUnder(InsideRect, list, Point{1, 1}, 0);
    EXPECT_EQ(hit.overlay, &small);
    EXPECT_FLOAT_EQ(hit.rect.width, 10);
    EXPECT_EQ(FindCursorRegionUnder(InsideRect, list, Point{30, 30}, 0).overlay, &big);
    EXPECT_TRUE(IsEmptyHit(FindCursorRegionUnder(InsideRect, list, Point{300, 300}, 0)));
}

} // namespace
