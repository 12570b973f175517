// The room spatial tree: rebuilds split a node only when two sides of the best axis hold items,
// placement moves items to the deepest node that holds them, queries hand out render records
// by bucket with their distances, the fade records cut items by projected size or distance,
// and the tree lets go of every item through its release callback.

#include "engine/render/render_collection.h"
#include "engine/render/spatial_tree.h"
#include "maths/frustum.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

int g_treeItemsReleased = 0;

void CountTreeRelease(SpatialTreeItem* item)
{
    ++g_treeItemsReleased;
    SpatialTreeFreeItem(item);
}

AABox TreeBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    AABox box;
    box.min = {x0, y0, z0, 0.0f};
    box.max = {x1, y1, z1, 0.0f};
    return box;
}

// A view volume that is the box itself: the inner side of each plane n.p - w >= 0.
Frustum BoxFrustum(const AABox& b)
{
    Frustum f = {};
    f.planes[0] = {1.0f, 0.0f, 0.0f, b.min.x};
    f.planes[1] = {-1.0f, 0.0f, 0.0f, -b.max.x};
    f.planes[2] = {0.0f, 1.0f, 0.0f, b.min.y};
    f.planes[3] = {0.0f, -1.0f, 0.0f, -b.max.y};
    f.planes[4] = {0.0f, 0.0f, 1.0f, b.min.z};
    f.planes[5] = {0.0f, 0.0f, -1.0f, -b.max.z};
    return f;
}

const Frustum kSeesEverything = BoxFrustum(TreeBox(-1000, -1000, -1000, 1000, 1000, 1000));

ReferencePlane PlaneAlongX()
{
    ReferencePlane r = {};
    r.plane = {1.0f, 0.0f, 0.0f, 0.0f};
    r.viewer = {0.0f, 0.0f, 0.0f, 1.0f};
    r.projectionScale = 1.0f;
    return r;
}

class SpatialTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_treeItemsReleased = 0;
        handles_.fill(nullptr);
    }
    void TearDown() override { tree_.Destroy(); }

    // Item i gets payload &payloads_[i].
    SpatialTreeItem* Add(int i, const AABox& box, uint8_t bucket = kRenderBucketProps, uint8_t mask = 255)
    {
        tree_.Insert(&handles_[i], &payloads_[i], box, bucket, mask);
        return handles_[i];
    }
    std::vector<int> Found(const RenderRecordCollection& records, uint8_t bucket) const
    {
        std::vector<int> out;
        for (const RenderRecord* r = records.Bucket(bucket).Begin(); r != records.Bucket(bucket).End(); ++r)
            out.push_back(int(static_cast<const int*>(r->payload) - payloads_.data()));
        return out;
    }

    SpatialTreeNode tree_{CountTreeRelease, kRenderRecordBuckets, nullptr};
    std::array<SpatialTreeItem*, 16> handles_ = {};
    std::array<int, 16> payloads_ = {};
};

// Rebuilds with minimum 8. Items straddle y and z unless a case says otherwise.
struct SplitCase {
    const char* name;
    std::vector<AABox> boxes;
    int axis;  // -1: no split
    uint32_t lower;
    uint32_t upper;
    uint32_t atRoot;
};

void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<AABox> LeftAndRight(int left, int right)
{
    std::vector<AABox> boxes;
    for (int i = 0; i < left; ++i)
        boxes.push_back(TreeBox(-10.0f + float(i), 0, 0, -6.0f + float(i) * 0.5f, 1, 1));
    for (int i = 0; i < right; ++i)
        boxes.push_back(TreeBox(6.0f - float(i) * 0.5f, 0, 0, 10.0f - float(i), 1, 1));
    return boxes;
}

std::vector<AABox> Repeated(const AABox& box, int n)
{
    return std::vector<AABox>(size_t(n), box);
}

// Two on each quarter of x-y: x and y both count four below and four above, so they tie.
std::vector<AABox> Quarters()
{
    std::vector<AABox> boxes;
    for (int k = 0; k < 2; ++k)
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f})
                boxes.push_back(TreeBox(sx * 10.0f - 2.0f + float(k), sy * 10.0f - 2.0f, 0, sx * 10.0f + 2.0f,
                                        sy * 10.0f + 2.0f + float(k), 1));
    return boxes;
}

// Wide on x (every item straddles), four below and four above on y.
std::vector<AABox> BelowAndAboveOnY()
{
    std::vector<AABox> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(TreeBox(-10, -10.0f + float(i), 0, 10, -5, 1));
    for (int i = 0; i < 4; ++i)
        boxes.push_back(TreeBox(-10, 5, 0, 10, 10.0f - float(i), 1));
    return boxes;
}

class SpatialTreeSplits : public SpatialTreeTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SpatialTreeSplits, OnlyWhenTwoSidesOfTheBestAxisHoldItems)
{
    const SplitCase& c = GetParam();
    for (size_t i = 0; i < c.boxes.size(); ++i)
        ASSERT_NE(Add(int(i), c.boxes[i]), nullptr);
    tree_.Rebuild(kSpatialTreeRoomMinimum);

    EXPECT_EQ(tree_.ItemCount(), c.atRoot);
    if (c.axis < 0) {
        EXPECT_EQ(tree_.lower, nullptr);
        EXPECT_EQ(tree_.upper, nullptr);
        return;
    }
    ASSERT_NE(tree_.lower, nullptr);
    ASSERT_NE(tree_.upper, nullptr);
    EXPECT_EQ(tree_.lower->ItemCount(), c.lower);
    EXPECT_EQ(tree_.upper->ItemCount(), c.upper);
    EXPECT_EQ(tree_.lower + 1, tree_.upper) << "both children in one block, the lower first";
    EXPECT_EQ(tree_.lower->parent, &tree_);
    // The children's boxes were cut at the centre on the winning axis only (before their own
    // rebuild shrank them to their items): the lower child's items lie below the centre there.
    const float centre[3] = {(tree_.box.min.x + tree_.box.max.x) / 2, (tree_.box.min.y + tree_.box.max.y) / 2,
                             (tree_.box.min.z + tree_.box.max.z) / 2};
    const float lowerMax[3] = {tree_.lower->box.max.x, tree_.lower->box.max.y, tree_.lower->box.max.z};
    const float upperMin[3] = {tree_.upper->box.min.x, tree_.upper->box.min.y, tree_.upper->box.min.z};
    EXPECT_LE(lowerMax[c.axis], centre[c.axis]);
    EXPECT_GE(upperMin[c.axis], centre[c.axis]);
    for (int other = 0; other < 3; ++other)
        if (other != c.axis) {
            EXPECT_LT(upperMin[other], centre[other]) << "axis " << other << " was not the split";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Rebuilds, SpatialTreeSplits,
    ::testing::Values(SplitCase{"seven_items_stay", LeftAndRight(4, 3), -1, 0, 0, 7},
                      SplitCase{"four_left_four_right_split_on_x", LeftAndRight(4, 4), 0, 4, 4, 0},
                      SplitCase{"all_straddling_stay", Repeated(TreeBox(-5, -5, -5, 5, 5, 5), 8), -1, 0, 0, 8},
                      SplitCase{"all_at_one_point_stay", Repeated(TreeBox(3, 3, 3, 3, 3, 3), 8), -1, 0, 0, 8},
                      SplitCase{"x_and_y_tie_and_x_wins", Quarters(), 0, 4, 4, 0},
                      SplitCase{"y_wins_when_x_straddles", BelowAndAboveOnY(), 1, 4, 4, 0}),
    test_support::CaseNameFrom(&SplitCase::name));

TEST_F(SpatialTreeTest, FourLeftFourRightLeavesTheRootEmptyAndTheHalvesUnsplit)
{
    for (int i = 0; i < 8; ++i)
        Add(i, LeftAndRight(4, 4)[size_t(i)]);
    tree_.Rebuild(8);
    ASSERT_NE(tree_.lower, nullptr);
    EXPECT_EQ(tree_.lower->lower, nullptr) << "four items are below the minimum";
    EXPECT_EQ(tree_.bucketMask, 0) << "the root keeps no items";
    EXPECT_EQ(tree_.lower->bucketMask, 1 << kRenderBucketProps);
}

TEST_F(SpatialTreeTest, AnItemOfZeroThicknessAtTheCentreGoesUpper)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 3);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    // The union runs from -10 to 10 on x: the centre is 0.
    SpatialTreeItem* flat = Add(7, TreeBox(0, 0, 0, 0, 1, 1));
    tree_.Rebuild(8);
    ASSERT_NE(tree_.upper, nullptr);
    EXPECT_EQ(flat->node, tree_.upper);
    EXPECT_EQ(tree_.upper->ItemCount(), 4u);
    EXPECT_EQ(tree_.lower->ItemCount(), 4u);
}

TEST_F(SpatialTreeTest, InsertIntoAnOccupiedSlotDoesNothing)
{
    SpatialTreeItem* first = Add(0, TreeBox(0, 0, 0, 1, 1, 1));
    tree_.Insert(&handles_[0], &payloads_[1], TreeBox(5, 5, 5, 6, 6, 6), 3, 1);
    EXPECT_EQ(handles_[0], first);
    EXPECT_EQ(first->payload, &payloads_[0]);
    EXPECT_EQ(tree_.ItemCount(), 1u);
    EXPECT_EQ(tree_.bucketMask, 1 << kRenderBucketProps);
}

TEST_F(SpatialTreeTest, ABucketTheTreeHasNotLeavesTheSlotEmpty)
{
    EXPECT_EQ(Add(0, TreeBox(0, 0, 0, 1, 1, 1), kRenderRecordBuckets), nullptr);
    EXPECT_EQ(tree_.ItemCount(), 0u);
}

TEST_F(SpatialTreeTest, ItemsAreSixteenByteAlignedAndLinkedLastInTheirRing)
{
    for (int i = 0; i < 3; ++i)
        Add(i, TreeBox(0, 0, 0, 1, 1, 1));
    const SpatialTreeItem* ring = tree_.Sentinel(kRenderBucketProps);
    const SpatialTreeItem* item = ring->next;
    for (int i = 0; i < 3; ++i, item = item->next) {
        EXPECT_EQ(item, handles_[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 16, 0u);
    }
    EXPECT_EQ(item, ring);
    EXPECT_EQ(ring->payload, ring) << "a sentinel's payload is itself";
}

TEST_F(SpatialTreeTest, RemoveHandsTheItemToTheReleaseCallbackAndClearsTheBucketBit)
{
    Add(0, TreeBox(0, 0, 0, 1, 1, 1), 2);
    Add(1, TreeBox(0, 0, 0, 1, 1, 1), 5);
    SpatialTreeItem::Remove(&handles_[0]);
    EXPECT_EQ(handles_[0], nullptr);
    EXPECT_EQ(g_treeItemsReleased, 1);
    EXPECT_EQ(tree_.bucketMask, 1 << 5);
    SpatialTreeItem::Remove(&handles_[0]);
    EXPECT_EQ(g_treeItemsReleased, 1) << "an empty slot releases nothing";
}

TEST_F(SpatialTreeTest, DestroyReleasesEveryItemAndEmptiesTheirSlots)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    tree_.Rebuild(8);
    tree_.Destroy();
    EXPECT_EQ(g_treeItemsReleased, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(handles_[i], nullptr) << "slot " << i << " would refer to a freed item";
    EXPECT_EQ(tree_.lower, nullptr);
    EXPECT_EQ(tree_.bucketCount, 0);
}

TEST_F(SpatialTreeTest, SetBoxPlacesTheItemAgainUnlessTheBoxIsTheSame)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    tree_.Rebuild(8);
    SpatialTreeItem* item = handles_[0];
    ASSERT_EQ(item->node, tree_.lower);

    // The same corners return at once: the item stays even though its stored box (changed
    // behind the tree's back) no longer fits the child.
    const AABox wide = TreeBox(-9, 0, 0, 9, 1, 1);
    item->box = wide;
    SpatialTreeItem::SetBox(item, wide);
    EXPECT_EQ(item->node, tree_.lower);

    // A box across the centre climbs to the root, one inside the upper child goes there.
    SpatialTreeItem::SetBox(item, TreeBox(-8, 0, 0, 8, 1, 1));
    EXPECT_EQ(item->node, &tree_);
    EXPECT_EQ(tree_.bucketMask, 1 << kRenderBucketProps);
    SpatialTreeItem::SetBox(item, TreeBox(7, 0, 0, 8, 1, 1));
    EXPECT_EQ(item->node, tree_.upper);
    EXPECT_EQ(tree_.bucketMask, 0) << "the root's ring became empty";
    EXPECT_EQ(tree_.upper->ItemCount(), 5u);
}

TEST_F(SpatialTreeTest, AnItemMovedOutsideEveryBoxStaysAtTheRootAndIsStillFound)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    tree_.Rebuild(8);
    SpatialTreeItem::SetBox(handles_[2], TreeBox(100, 0, 0, 101, 1, 1));
    EXPECT_EQ(handles_[2]->node, &tree_);

    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(BoxFrustum(TreeBox(90, -5, -5, 110, 5, 5)), PlaneAlongX(), &records, kMainViewBucketMask, 255);
    EXPECT_EQ(Found(records, kRenderBucketProps), std::vector<int>{2});
    EXPECT_FLOAT_EQ(records.Bucket(kRenderBucketProps)[0].distance, 100.5f);
}

TEST_F(SpatialTreeTest, AnEmptyTreeEmitsNothing)
{
    ASSERT_TRUE(SpatialTreeBoxInverted(tree_.box));
    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(kSeesEverything, PlaneAlongX(), &records, 0xFFFF, 255);
    for (uint8_t b = 0; b < kRenderRecordBuckets; ++b)
        EXPECT_EQ(records.Bucket(b).Count(), 0u);
}

TEST_F(SpatialTreeTest, ARootNotYetRebuiltStillFindsTheItemsItHolds)
{
    // Items that came in after the last rebuild (or before the first) sit at a root whose box
    // is still inverted; they are tested one by one instead of being lost.
    Add(0, TreeBox(1, 1, 1, 2, 2, 2));
    Add(1, TreeBox(500, 1, 1, 501, 2, 2));
    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(BoxFrustum(TreeBox(0, 0, 0, 10, 10, 10)), PlaneAlongX(), &records, kMainViewBucketMask, 255);
    EXPECT_EQ(Found(records, kRenderBucketProps), std::vector<int>{0});
}

TEST_F(SpatialTreeTest, QueriesKeepToTheBucketAndItemMasksAndMeasureFromThePlane)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i], uint8_t(i % 2 == 0 ? kRenderBucketProps : kRenderBucketShadowCasters),
            uint8_t(i < 6 ? 0x1 : 0x2));
    Add(8, TreeBox(-1, 0, 0, 1, 1, 1), 9, 0x1);
    tree_.Rebuild(8);

    // A plane facing -x through x = 2: distance = -centre.x + 2, never below 0.
    ReferencePlane reference = PlaneAlongX();
    reference.plane = {-1.0f, 0.0f, 0.0f, 2.0f};
    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(kSeesEverything, reference, &records, kMainViewBucketMask, 0x1);
    // Items 0-3 lie left (the lower child), 4-7 right; items 6 and 7 have mask 2; bucket 9 is
    // outside the main view's mask.
    EXPECT_EQ(Found(records, kRenderBucketProps), (std::vector<int>{4, 0, 2}));
    EXPECT_EQ(Found(records, kRenderBucketShadowCasters), (std::vector<int>{5, 1, 3}));
    EXPECT_EQ(records.Bucket(9).Count(), 0u);
    // Item 0 spans x -10 to -6 (centre -8): distance 10. Item 4 spans 6 to 10: 0.
    EXPECT_FLOAT_EQ(records.Bucket(kRenderBucketProps)[1].distance, 10.0f);
    EXPECT_FLOAT_EQ(records.Bucket(kRenderBucketProps)[0].distance, 0.0f);
    EXPECT_EQ(records.Bucket(kRenderBucketProps)[0].reserved[0], 0u);

    records.Clear();
    tree_.Query(kSeesEverything, reference, &records, 1u << 9, 0xFF);
    EXPECT_EQ(Found(records, 9), std::vector<int>{8});
}

TEST_F(SpatialTreeTest, ItemsOutsideTheFrustumAreLeftOut)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    tree_.Rebuild(8);
    // Sees x from -9.5 to -8.5: item 0 (-10 to -6) and item 1 (-9 to -5.5) cross it, item 2
    // (-8 to -5) and item 3 (-7 to -4.5) lie beyond it.
    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(BoxFrustum(TreeBox(-9.5f, -5, -5, -8.5f, 5, 5)), PlaneAlongX(), &records, kMainViewBucketMask, 255);
    EXPECT_EQ(Found(records, kRenderBucketProps), (std::vector<int>{0, 1}));
}

struct DepthRangeCase {
    const char* name;
    float start;
    float end;
    uint32_t kind;
    float inverseSpan;
};

void PrintTo(const DepthRangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DepthRangeSets : public ::testing::TestWithParam<DepthRangeCase> {};

TEST_P(DepthRangeSets, StartSpanAndKind)
{
    const DepthRangeCase& c = GetParam();
    DepthRange range;
    range.Set(c.start, c.end);
    EXPECT_EQ(range.start, c.start);
    EXPECT_FLOAT_EQ(range.inverseSpan, c.inverseSpan);
    EXPECT_EQ(range.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DepthRangeSets,
                         ::testing::Values(DepthRangeCase{"ten_to_thirty", 10, 30, kDepthRangeProjectedSize, 0.05f},
                                           DepthRangeCase{"start_zero_is_no_test", 0, 20, kDepthRangeNone, 0.05f},
                                           DepthRangeCase{"negative_start_is_no_test", -4, 4, kDepthRangeNone, 0.125f},
                                           DepthRangeCase{"empty_span", 7, 7, kDepthRangeProjectedSize, -0.00001f}),
                         test_support::CaseNameFrom(&DepthRangeCase::name));

// A unit-radius item (half extents 1, 0, 0) four units in front of the viewer: its projected
// size is the projection scale / 4.
struct FadeCase {
    const char* name;
    uint32_t kind;
    float projectedSizeOrDistance;
    bool found;
};

void PrintTo(const FadeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpatialTreeFades : public SpatialTreeTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(SpatialTreeFades, FadeTenToThirty)
{
    const FadeCase& c = GetParam();
    ReferencePlane reference = PlaneAlongX();
    AABox box = TreeBox(-1, 4, 0, 1, 4, 0);
    if (c.kind == kDepthRangeProjectedSize) {
        reference.projectionScale = c.projectedSizeOrDistance * 4.0f;
    } else {
        box = TreeBox(-1, c.projectedSizeOrDistance, 0, 1, c.projectedSizeOrDistance, 0);
    }
    SpatialTreeItem* item = Add(0, box);
    item->SetFade(10.0f, 30.0f);
    item->fade.kind = c.kind;  // who sets the distance kind lies outside the tree

    RenderRecordCollection records(nullptr, kRenderRecordBuckets, 4);
    tree_.Query(kSeesEverything, reference, &records, kMainViewBucketMask, 255);
    EXPECT_EQ(records.Bucket(kRenderBucketProps).Count(), c.found ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fades, SpatialTreeFades,
    ::testing::Values(FadeCase{"size_5_below_start", kDepthRangeProjectedSize, 5.0f, true},
                      FadeCase{"size_29", kDepthRangeProjectedSize, 29.0f, true},
                      FadeCase{"size_30", kDepthRangeProjectedSize, 30.0f, false},
                      FadeCase{"size_40", kDepthRangeProjectedSize, 40.0f, false},
                      FadeCase{"distance_29", kDepthRangeDistance, 29.0f, true},
                      FadeCase{"distance_30", kDepthRangeDistance, 30.0f, false},
                      FadeCase{"no_fade_at_any_size", kDepthRangeNone, 1000.0f, true}),
    test_support::CaseNameFrom(&FadeCase::name));

TEST(RenderRecordCollections, ReserveTheirBucketsAndKeepTheOwnersSlot)
{
    RenderRecordCollection* slot = nullptr;
    {
        RenderRecordCollection records(&slot, kRenderRecordBuckets, kRenderRecordReserve);
        EXPECT_EQ(slot, &records);
        ASSERT_EQ(records.BucketCount(), 11);
        for (uint8_t b = 0; b < records.BucketCount(); ++b)
            EXPECT_EQ(records.Bucket(b).Capacity(), 100u);
        int payload = 0;
        records.Append(3, &payload, 2.5f);
        records.Append(kRenderRecordBuckets, &payload, 1.0f);  // no such bucket: nothing
        EXPECT_EQ(records.Bucket(3).Count(), 1u);
        records.Clear();
        EXPECT_EQ(records.Bucket(3).Count(), 0u);
        EXPECT_EQ(records.Bucket(3).Capacity(), 100u) << "clearing keeps the storage";
    }
    EXPECT_EQ(slot, nullptr) << "the owner's slot no longer refers to a collection that went";
}

} // namespace

namespace {

// With no memory to be had, the tree and the collection build less and say so once.
TEST_F(SpatialTreeTest, WithoutMemoryTheTreeBuildsLessAndSaysSoOnce)
{
    const std::vector<AABox> boxes = LeftAndRight(4, 4);
    for (size_t i = 0; i < boxes.size(); ++i)
        Add(int(i), boxes[i]);
    test_support::FullHeap full;
    test_support::AllocatorMessageCapture capture;
    SpatialTreeItem* refused = &tree_.rings[0];  // overwritten only by a slot that stays empty
    uint8_t bareBuckets = 255;
    SpatialTreeItem* none = nullptr;
    uint8_t collectedBuckets = 255;
    {
        // Nothing in here may allocate but the code under test: every block would come from a
        // heap with no room.
        test_support::RedirectDefaultHeap redirect(full.get());
        refused = Add(8, TreeBox(0, 0, 0, 1, 1, 1));
        tree_.Rebuild(8);
        SpatialTreeNode bare(CountTreeRelease, kRenderRecordBuckets, nullptr);
        bareBuckets = bare.bucketCount;
        bare.Insert(&none, &payloads_[0], TreeBox(0, 0, 0, 1, 1, 1), kRenderBucketProps, 255);
        RenderRecordCollection records(nullptr, kRenderRecordBuckets, kRenderRecordReserve);
        collectedBuckets = records.BucketCount();
        records.Append(kRenderBucketProps, &payloads_[0], 1.0f);  // nothing to append to
    }
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(bareBuckets, 0) << "no sentinels: no buckets";
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(collectedBuckets, 0);
    EXPECT_EQ(capture.CountStartingWith("SpatialTreeNode::Insert: no room"), 1);
    EXPECT_EQ(capture.CountStartingWith("SpatialTreeNode::Rebuild:"), 1);
    EXPECT_EQ(capture.CountStartingWith("SpatialTreeNode: no room"), 1);
    EXPECT_EQ(capture.CountStartingWith("RenderRecordCollection:"), 1);
    EXPECT_EQ(tree_.lower, nullptr) << "the split that could not be had left every item at the root";
    EXPECT_EQ(tree_.ItemCount(), 8u);
    // With memory again the rebuild splits as it would have.
    tree_.Rebuild(8);
    ASSERT_NE(tree_.lower, nullptr);
    EXPECT_EQ(tree_.lower->ItemCount(), 4u);
}

} // namespace
