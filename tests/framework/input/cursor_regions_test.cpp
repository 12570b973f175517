// The cursor rectangle's geometry (anchors, the point test with and without clamping, the
// highlight's grid) and the region lists' helpers over nodes and overlays of our own.

#include "framework/input/cursor_regions.h"

#include "engine/overlays/overlay_calls_stand_in.h"
#include "support/case_names.h"
#include "support/overlay_calls_recorder.h"
#include "support/overlay_ids.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using test_support::OverlayId;
using test_support::RecordingOverlayCalls;

// A world node as the region lists see it: its designer class (0 for none), its region
// property and its overlay.
struct RegionNode {
    uint32_t classHash;
    uint32_t regionKey;
    CQBehaviour* overlay;
};

bool NodeIsOfClass(const RegionNode* node, uint32_t classHash)
{
    return node->classHash != 0 && node->classHash == classHash;
}
CQBehaviour* NodeOverlay(const RegionNode* node) { return node->overlay; }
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
    CQBehaviour* overlay = OverlayId(0);
    RegionNode plain{0, 55, overlay};
    Lists lists;
    lists.Add(&plain, kCursorRegionAwareness);
    EXPECT_EQ(lists.selection.Count(), 0u);
    ASSERT_EQ(lists.awareness.Count(), 1u);
    EXPECT_EQ(lists.awareness[0].key, 0u);
    EXPECT_EQ(lists.awareness[0].overlay, overlay);

    lists.Add(&plain, 3);  // kind 3 matches neither list
    EXPECT_EQ(lists.selection.Count(), 0u);
    EXPECT_EQ(lists.awareness.Count(), 1u);
}

TEST(CursorRegions, RegionNodesJoinTheirOwnListWhateverIsRequested)
{
    CQBehaviour* overlay = OverlayId(0);
    RegionNode selection{kSelectionRegionClass, 7, overlay};
    RegionNode awareness{kAwarenessRegionClass, 9, overlay};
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
    RecordingOverlayCalls overlays;
    for (const Case& c : cases) {
        OverlayPlacement& placement = overlays.placements[OverlayId(0)];
        placement.x = c.x;
        placement.y = c.y;
        placement.width = c.w;
        placement.height = c.h;
        placement.pivotX = c.px;
        placement.pivotY = c.py;
        RegionNode node{0, 0, OverlayId(0)};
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

int InsideRect(const CQBehaviour*, const CursorRegion& r, const Point& p, int)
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
    RecordingOverlayCalls overlays;
    CQBehaviour* big = OverlayId(0);
    CQBehaviour* small = OverlayId(1);
    CQBehaviour* other = OverlayId(2);
    overlays.placements[big].width = 100;
    overlays.placements[big].height = 100;
    overlays.placements[small].width = 10;
    overlays.placements[small].height = 10;
    overlays.placements[other].x = 500;
    overlays.placements[other].width = 10;
    overlays.placements[other].height = 10;
    for (CQBehaviour* o : {big, small, other})
        overlays.placements[o].pivotX = overlays.placements[o].pivotY = 0.5f;  // centred on their positions
    RegionNode a{kSelectionRegionClass, 4, other};
    RegionNode b{kSelectionRegionClass, 4, small};
    RegionNode c{kSelectionRegionClass, 5, big};
    CursorRegionList list(Params());
    for (RegionNode* n : {&a, &b, &c})
        AddCursorRegionFromNode(list, n, 3, kCursorRegionSelection, 0);
    RefreshCursorRegionRects(list);

    EXPECT_EQ(FindCursorRegionById(list, 4).overlay, other);
    EXPECT_EQ(FindCursorRegionById(list, 5).overlay, big);
    EXPECT_EQ(FirstCursorRegion(list).overlay, other);
    // Both small and big lie under (1, 1): the earlier entry wins.
    CursorRegionHit hit = FindCursorRegionUnder(InsideRect, list, Point{1, 1}, 0);
    EXPECT_EQ(hit.overlay, small);
    EXPECT_FLOAT_EQ(hit.rect.width, 10);
    EXPECT_EQ(FindCursorRegionUnder(InsideRect, list, Point{30, 30}, 0).overlay, big);
    EXPECT_TRUE(IsEmptyHit(FindCursorRegionUnder(InsideRect, list, Point{300, 300}, 0)));
}

// A rectangle, a point and the call's switches, with the answer and where the point ends up.
struct PointCase {
    const char* name;
    CursorRegion region;
    float point[2];
    int clamp;
    int local;
    bool inside;
    float after[2];
};

void PrintTo(const PointCase& c, std::ostream* os)
{
    *os << c.name;
}

CursorRegion Rect(float width, float height, float centreX, float centreY)
{
    const float centre[2] = {centreX, centreY};
    return CursorRegion(centre, height, width);
}

class CursorRegionPointTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(CursorRegionPointTest, AnswersAndClampsAsTheRectangleSays)
{
    const PointCase& c = GetParam();
    float point[2] = {c.point[0], c.point[1]};
    EXPECT_EQ(c.region.TestPoint(point, c.clamp, c.local), c.inside);
    EXPECT_FLOAT_EQ(point[0], c.after[0]);
    EXPECT_FLOAT_EQ(point[1], c.after[1]);
}

// The whole display as bounds (2 x 2 at the origin) and a 10 x 10 square centred at (20, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorRegionPointTest,
    ::testing::Values(PointCase{"CornerIsInside", Rect(2, 2, 0, 0), {1, 1}, 0, 1, true, {1, 1}},
                      PointCase{"OppositeCornerIsInside", Rect(2, 2, 0, 0), {-1, -1}, 0, 0, true, {-1, -1}},
                      PointCase{"PastRightEdgeClampsOntoIt", Rect(2, 2, 0, 0), {1.5f, 0}, 1, 1, true, {1, 0}},
                      PointCase{"PastRightEdgeWithoutClampIsOutside", Rect(2, 2, 0, 0), {1.5f, 0}, 0, 1, false,
                                {1.5f, 0}},
                      PointCase{"PastBothEdgesClampsToTheCorner", Rect(2, 2, 0, 0), {-3, 4}, 1, 1, true, {-1, 1}},
                      PointCase{"AbsolutePointClampsAboutTheCentre", Rect(10, 10, 20, 0), {30, 0}, 1, 0, true,
                                {25, 0}},
                      PointCase{"AbsolutePointInsideStays", Rect(10, 10, 20, 0), {24, -5}, 0, 0, true, {24, -5}},
                      // Local: the same point is taken about the centre, so (24, 0) is far off.
                      PointCase{"LocalPointIgnoresTheCentre", Rect(10, 10, 20, 0), {24, 0}, 0, 1, false, {24, 0}},
                      PointCase{"LocalPointClampsWithoutTheCentre", Rect(10, 10, 20, 0), {24, 0}, 1, 1, true,
                                {5, 0}},
                      PointCase{"EmptyRectangleHoldsOnlyItsCentre", Rect(0, 0, 0, 0), {0, 0}, 0, 1, true, {0, 0}},
                      PointCase{"EmptyRectangleClampsToItsCentre", Rect(0, 0, 3, 4), {9, -9}, 1, 0, true, {3, 4}}),
    test_support::CaseNameFrom(&PointCase::name));

TEST(CursorRegions, ConstructorTakesCentreThenHeightThenWidth)
{
    const float centre[2] = {3, 4};
    const CursorRegion r(centre, 5, 7);
    EXPECT_FLOAT_EQ(r.width, 7);
    EXPECT_FLOAT_EQ(r.height, 5);
    EXPECT_FLOAT_EQ(r.centreX, 3);
    EXPECT_FLOAT_EQ(r.centreY, 4);
    const CursorRegion empty;
    EXPECT_EQ(empty.width + empty.height + empty.centreX + empty.centreY, 0.0f);
}

struct AnchorCase {
    const char* name;
    int32_t code;
    float localX, localY;  // about the centre of a 100 x 50 rectangle
};

void PrintTo(const AnchorCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.code << ")";
}

class CursorAnchorTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(CursorAnchorTest, PointIsHalfTheSizeOutFromTheCentre)
{
    const AnchorCase& c = GetParam();
    const CursorRegion r = Rect(100, 50, 10, 20);
    float local[2] = {-1, -1};
    r.GetAnchor(c.code, local, 1);
    EXPECT_FLOAT_EQ(local[0], c.localX);
    EXPECT_FLOAT_EQ(local[1], c.localY);
    float absolute[2] = {-1, -1};
    r.GetAnchor(c.code, absolute, 0);
    EXPECT_FLOAT_EQ(absolute[0], c.localX + 10);
    EXPECT_FLOAT_EQ(absolute[1], c.localY + 20);
}

INSTANTIATE_TEST_SUITE_P(Codes, CursorAnchorTest,
                         ::testing::Values(AnchorCase{"Centre", 0, 0, 0}, AnchorCase{"Right", 1, 50, 0},
                                           AnchorCase{"Left", 2, -50, 0}, AnchorCase{"Top", 3, 0, 25},
                                           AnchorCase{"Bottom", 4, 0, -25}, AnchorCase{"TopRight", 5, 50, 25},
                                           AnchorCase{"BottomRight", 6, 50, -25}, AnchorCase{"TopLeft", 7, -50, 25},
                                           AnchorCase{"BottomLeft", 8, -50, -25}, AnchorCase{"NineIsCentre", 9, 0, 0},
                                           AnchorCase{"NegativeIsCentre", -1, 0, 0},
                                           AnchorCase{"LargeIsCentre", 1 << 30, 0, 0}),
                         test_support::CaseNameFrom(&AnchorCase::name));

TEST(CursorRegions, TopRightAnchorOfTheWorkedRectangle)
{
    float point[2];
    Rect(100, 50, 10, 20).GetAnchor(kAnchorTopRight, point, 0);
    EXPECT_FLOAT_EQ(point[0], 60);
    EXPECT_FLOAT_EQ(point[1], 45);
}

// The grid is read row by row from the top left; each cell's anchor must sit on the same side
// of the centre as the cell does, so the anchor point itself is checked, not only the code.
TEST(CursorRegions, GridCellsMapToTheAnchorOnTheirSide)
{
    const CursorRegion r = Rect(2, 2, 0, 0);
    for (int32_t cell = 0; cell < 9; ++cell) {
        const float column = float(cell % 3 - 1);  // -1 left, 0 middle, 1 right
        const float row = float(1 - cell / 3);     // 1 top, 0 middle, -1 bottom
        float point[2];
        r.GetAnchor(CursorRegion::GridToAnchor(cell), point, 1);
        EXPECT_FLOAT_EQ(point[0], column) << "cell " << cell;
        EXPECT_FLOAT_EQ(point[1], row) << "cell " << cell;
    }
    EXPECT_EQ(CursorRegion::GridToAnchor(0), kAnchorTopLeft);
}

TEST(CursorRegions, GridCellsPastTheTableGiveTheCentre)
{
    for (int32_t cell : {9, 10, 11, 1000, -1, -1000})
        EXPECT_EQ(CursorRegion::GridToAnchor(cell), kAnchorCentre) << "cell " << cell;
}

} // namespace
