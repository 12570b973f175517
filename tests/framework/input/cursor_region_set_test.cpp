// Region sets over world nodes: nodes carrying the framework's region designer data and an
// overlay behaviour, gathered below a root, kept in step with their overlays' placements and
// searched under a cursor; fuzz-style trees of mixed classes, missing overlays and more region
// nodes than the gatherer holds.

#include "framework/input/cursor_regions.h"

#include "display/views/views.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/input/cursors.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/overlay_calls_recorder.h"
#include "support/pick_view.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CCursorUser;
using korvex::framework::cursor::CursorList;
using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::RecordingOverlayCalls;
using test_support::TestWorld;

constexpr uint32_t kRegionBaseClass = 0xebb5c391;  // Framework_Cursor_Region
constexpr uint32_t kOtherClass = 0xc0ad448a;       // Framework_Controller_Properties
constexpr int kContextWidth = 1280;
constexpr int kContextHeight = 720;

// What a test node carries.
enum class Data { None, Selection, Awareness, RegionBase, Other };

class RegionSetTest : public ::testing::Test {
protected:
    RegionSetTest() : fixture_(256) {}

    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterFrameworkTypeModule();
    }
    void TearDown() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        nodes_.clear();
        for (CQEntityClass* e : entities_)
            e->Release();
        entities_.clear();
        ClearTypeModules();
    }

    CQEntityClass* Record(Data data, uint32_t key)
    {
        const uint32_t classHash = data == Data::Selection    ? kSelectionRegionClass
                                   : data == Data::Awareness  ? kAwarenessRegionClass
                                   : data == Data::RegionBase ? kRegionBaseClass
                                                              : kOtherClass;
        const TypeDescriptor* d = FindFrameworkDataClass(classHash);
        if (d == nullptr) {
            ADD_FAILURE() << "no class " << std::hex << classHash;
            return nullptr;
        }
        CQEntityClass* e = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
        e->InitDefaults(nullptr);
        if (uint8_t* field = FindFrameworkField(e, kCursorRegionKeyField))
            std::memcpy(field, &key, sizeof key);
        entities_.push_back(e);
        return e;
    }

    // A node under the parent (null: the sector's top level) with the data and, when asked, an
    // overlay behaviour placed by the recorder.
    CQWorldNode* Node(Data data, uint32_t key, bool overlay, CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        if (data != Data::None) {
            CQEntityClass* e = Record(data, key);
            e->AddRef();
            node->EntityInstance() = e;
        }
        if (parent != nullptr)
            sector_->AddNodeUnder(node, parent);
        else
            sector_->AddNode(node, nullptr);
        if (overlay) {
            auto* behaviour = new LoggingBehaviour(node, kBehaviourKindOverlay, "overlay");
            node->AddBehaviour(behaviour);
            OverlayPlacement& p = overlays_.placements[behaviour];
            p.contextWidth = kContextWidth;
            p.contextHeight = kContextHeight;
            p.pivotX = p.pivotY = 0.5f;
        }
        nodes_.push_back(node);
        return node;
    }

    static std::vector<uint32_t> SortedKeys(const CursorRegionList& list)
    {
        std::vector<uint32_t> keys;
        for (const CursorRegionEntry* e = list.Begin(); e != list.End(); ++e)
            keys.push_back(e->key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    RecordingOverlayCalls overlays_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> entities_;
};

// The root's own type, and the keys each list then holds (the root adds key 0).
struct RegionSetBuildCase {
    const char* name;
    int ownType;
    std::vector<uint32_t> selection;
    std::vector<uint32_t> awareness;
};

void PrintTo(const RegionSetBuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionSetBuildTest : public RegionSetTest, public ::testing::WithParamInterface<RegionSetBuildCase> {};

// Below a plain root with an overlay: selection 11 and awareness 21 (children), selection 14
// (grandchild under a plain node without overlay), selection 12 without overlay, a base-class
// region and another class with overlays, and an excluded node with selection 13 below it.
TEST_P(RegionSetBuildTest, GathersRegionNodesBelowTheRootLessExcludedOnes)
{
    const RegionSetBuildCase& c = GetParam();
    CQWorldNode* root = Node(Data::None, 0, true);
    Node(Data::Selection, 11, true, root);
    Node(Data::Awareness, 21, true, root);
    CQWorldNode* plain = Node(Data::None, 0, false, root);
    Node(Data::Selection, 14, true, plain);
    Node(Data::Selection, 12, false, root);
    Node(Data::RegionBase, 31, true, root);
    Node(Data::Other, 41, true, root);
    CQWorldNode* excluded = Node(Data::None, 0, true, root);
    Node(Data::Selection, 13, true, excluded);

    CursorRegionSet set(kFrameworkAllocUsers);
    CQWorldNode* const excludedNodes[] = {nullptr, excluded};
    set.BuildFromNode(root, c.ownType, excludedNodes, 2);
    EXPECT_EQ(SortedKeys(set.Selection()), c.selection);
    EXPECT_EQ(SortedKeys(set.Awareness()), c.awareness);
    for (const CursorRegionList* list : {&set.Selection(), &set.Awareness()})
        for (const CursorRegionEntry* e = list->Begin(); e != list->End(); ++e)
            EXPECT_NE(e->overlay, nullptr);

    set.Clear();
    EXPECT_EQ(set.Selection().Count() + set.Awareness().Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(OwnTypes, RegionSetBuildTest,
                         ::testing::Values(RegionSetBuildCase{"RootIsSelection", 0, {0, 11, 14}, {21}},
                                           RegionSetBuildCase{"RootIsAwareness", 1, {11, 14}, {0, 21}},
                                           RegionSetBuildCase{"RootIsNeither", 2, {11, 14}, {21}}),
                         test_support::CaseNameFrom(&RegionSetBuildCase::name));

TEST_F(RegionSetTest, NullRootAndNodesWithoutOverlayAddNothing)
{
    CursorRegionSet set(kFrameworkAllocUsers);
    set.BuildFromNode(nullptr, 0, nullptr, 0);
    CQWorldNode* bare = Node(Data::Selection, 5, false);
    set.AddNode(bare, 0);
    set.AddNode(nullptr, 0);
    EXPECT_EQ(set.Selection().Count() + set.Awareness().Count(), 0u);
    EXPECT_EQ(set.GetFirst(0).overlay, nullptr);
    EXPECT_EQ(set.FindByKey(5).overlay, nullptr);
}

// A selection region asked for as an awareness region joins both lists: the selection list by
// its class with its key, the awareness list by the request with key 0.
TEST_F(RegionSetTest, AddNodeJoinsByClassAndByRequest)
{
    CQWorldNode* node = Node(Data::Selection, 9, true);
    CursorRegionSet set(kFrameworkAllocUsers);
    set.AddNode(node, kCursorRegionAwareness);
    ASSERT_EQ(set.Selection().Count(), 1u);
    ASSERT_EQ(set.Awareness().Count(), 1u);
    EXPECT_EQ(set.Selection()[0].key, 9u);
    EXPECT_EQ(set.Awareness()[0].key, 0u);
    EXPECT_EQ(set.FindByKey(9).overlay, node->GetBehaviour(kBehaviourKindOverlay));
    EXPECT_EQ(set.FindByKey(0).overlay, nullptr);  // the awareness entry is not searched by key
    EXPECT_EQ(set.GetFirst(1).overlay, node->GetBehaviour(kBehaviourKindOverlay));
    EXPECT_EQ(set.GetFirst(2).overlay, nullptr);
}

// One selection region 40 x 20 and one awareness region 200 x 100, both centred on pixel
// (100, 50) of a 1280 x 720 context, so the framework point (100/640, 50/360) lies in both and
// (160/640, 50/360) only in the awareness region.
struct QueryCase {
    const char* name;
    int kind;
    float pixelX, pixelY;
    int expected;  // 0 none, 1 the selection region, 2 the awareness region
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionSetQueryTest : public RegionSetTest, public ::testing::WithParamInterface<QueryCase> {
protected:
    void SetUp() override
    {
        RegionSetTest::SetUp();
        CQWorldNode* root = Node(Data::None, 0, false);
        selection_ = Node(Data::Selection, 1, true, root)->GetBehaviour(kBehaviourKindOverlay);
        awareness_ = Node(Data::Awareness, 2, true, root)->GetBehaviour(kBehaviourKindOverlay);
        Place(selection_, 100, 50, 40, 20);
        Place(awareness_, 100, 50, 200, 100);
        set_.BuildFromNode(root, kCursorRegionNeither, nullptr, 0);
        set_.Update();
    }
    void Place(CQBehaviour* overlay, float x, float y, float w, float h)
    {
        OverlayPlacement& p = overlays_.placements[overlay];
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
    }
    void PointAt(float pixelX, float pixelY)
    {
        cursor_.position[0] = pixelX / (kContextWidth / 2);
        cursor_.position[1] = pixelY / (kContextHeight / 2);
    }
    CQBehaviour* Expected(int which) const { return which == 1 ? selection_ : which == 2 ? awareness_ : nullptr; }

    CursorRegionSet set_{kFrameworkAllocUsers};
    CCursorUser cursor_;
    CQBehaviour* selection_ = nullptr;
    CQBehaviour* awareness_ = nullptr;
};

TEST_P(RegionSetQueryTest, FindsTheFirstRegionOfTheKindUnderTheCursor)
{
    const QueryCase& c = GetParam();
    PointAt(c.pixelX, c.pixelY);
    const CursorRegionHit hit = set_.FindHit(c.kind, &cursor_, 0);
    EXPECT_EQ(hit.overlay, Expected(c.expected));
    EXPECT_EQ(set_.IsCursorOver(c.kind, &cursor_, 0), c.expected != 0);
    if (c.expected == 1) {
        EXPECT_FLOAT_EQ(hit.rect.width, 40);
    }
    if (c.expected == 2) {
        EXPECT_FLOAT_EQ(hit.rect.width, 200);
    }
    if (c.expected == 0) {
        EXPECT_EQ(hit.rect.width + hit.rect.height + hit.rect.centreX + hit.rect.centreY, 0.0f);
    }

    cursor_.SetVisible(0);
    EXPECT_FALSE(set_.IsCursorOver(c.kind, &cursor_, 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegionSetQueryTest,
                         ::testing::Values(QueryCase{"SelectionAtCentre", 0, 100, 50, 1},
                                           QueryCase{"AwarenessAtCentre", 1, 100, 50, 2},
                                           QueryCase{"EitherPrefersSelection", 3, 100, 50, 1},
                                           QueryCase{"EitherFallsBackToAwareness", 3, 160, 50, 2},
                                           QueryCase{"SelectionMissesOutside", 0, 160, 50, 0},
                                           QueryCase{"SelectionEdgeIsInside", 0, 120, 50, 1},
                                           QueryCase{"EitherMissesOutsideBoth", 3, 201, 50, 0},
                                           QueryCase{"KindTwoFindsNothing", 2, 100, 50, 0},
                                           QueryCase{"NegativeKindFindsNothing", -1, 100, 50, 0}),
                         test_support::CaseNameFrom(&QueryCase::name));

TEST_F(RegionSetQueryTest, RawQueriesReadTheRawPosition)
{
    PointAt(100, 50);
    cursor_.rawPosition[0] = 0.9f;  // far right of the display
    cursor_.rawPosition[1] = 0.0f;
    EXPECT_TRUE(set_.IsCursorOver(0, &cursor_, 0));
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 1));
    cursor_.rawPosition[0] = 100.0f / 640;
    cursor_.rawPosition[1] = 50.0f / 360;
    PointAt(-500, -300);
    EXPECT_TRUE(set_.IsCursorOver(0, &cursor_, 1));
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 0));
}

TEST_F(RegionSetQueryTest, FindCursorOverNamesTheCursorOnlyWhenItIsOver)
{
    CursorList cursors;
    ASSERT_TRUE(cursors.Add(&cursor_));
    CCursor* found = nullptr;
    PointAt(100, 50);
    EXPECT_EQ(CursorRegionSet::FindCursorOver(set_.Selection()[0], cursors, &found, 0), 1);
    EXPECT_EQ(found, &cursor_);

    CCursor* untouched = reinterpret_cast<CCursor*>(&found);
    found = untouched;
    PointAt(300, 50);
    EXPECT_EQ(CursorRegionSet::FindCursorOver(set_.Selection()[0], cursors, &found, 0), 0);
    EXPECT_EQ(found, untouched);
    EXPECT_EQ(CursorRegionSet::FindCursorOver(set_.Selection()[0], CursorList{}, &found, 0), 0);
}

// The regions follow their overlays: after the overlay moves and the set updates, the old spot
// misses and the new one hits.
TEST_F(RegionSetQueryTest, UpdateFollowsTheOverlay)
{
    PointAt(-300, -200);
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 0));
    Place(selection_, -300, -200, 40, 20);
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 0));  // not before the update
    set_.Update();
    EXPECT_TRUE(set_.IsCursorOver(0, &cursor_, 0));
    PointAt(100, 50);
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 0));
}

// A context size of 0 stands for 1280 x 720; a smaller context scales the same framework point
// to other pixels.
TEST_F(RegionSetQueryTest, PixelsAreThoseOfTheOverlaysContext)
{
    PointAt(100, 50);
    overlays_.placements[selection_].contextWidth = 0;
    overlays_.placements[selection_].contextHeight = 0;
    set_.Update();
    EXPECT_TRUE(set_.IsCursorOver(0, &cursor_, 0));
    EXPECT_TRUE(CursorRegionSet::TestRegion(selection_, set_.Selection()[0].rect, &cursor_, 0));
    // At 640 x 360 the point lands on pixel (50, 25), outside the 40 x 20 region at (100, 50).
    overlays_.placements[selection_].contextWidth = 640;
    overlays_.placements[selection_].contextHeight = 360;
    EXPECT_FALSE(CursorRegionSet::TestRegion(selection_, set_.Selection()[0].rect, &cursor_, 0));
    set_.Update();
    EXPECT_FALSE(set_.IsCursorOver(0, &cursor_, 0));
}

// More region nodes than the gatherer holds: the first 1000 selection regions are taken and
// the awareness regions after them find the list full.
TEST_F(RegionSetTest, MoreThanAThousandRegionNodesStopAtTheGathererCapacity)
{
    CQWorldNode* root = Node(Data::None, 0, true);
    constexpr int kSelections = 1100;
    for (int i = 0; i < kSelections; ++i)
        Node(Data::Selection, uint32_t(i + 1), true, root);
    Node(Data::Awareness, 7, true, root);
    CursorRegionSet set(kFrameworkAllocUsers);
    set.BuildFromNode(root, kCursorRegionSelection, nullptr, 0);
    EXPECT_EQ(set.Selection().Count(), uint32_t(kGatheredNodesMax) + 1);  // the root too
    EXPECT_EQ(set.Awareness().Count(), 0u);
}

// Fixed-seed random trees: mixed classes, overlays missing, exclusions. Whatever the tree, the
// lists hold exactly the region nodes with overlays that lie below the root and outside the
// excluded subtrees, each with its own key, and nothing without an overlay.
TEST_F(RegionSetTest, RandomTreesGiveTheRegionNodesWithOverlays)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        CQWorldNode* root = Node(Data::None, 0, random() % 2 == 0);
        struct Made {
            CQWorldNode* node;
            Data data;
            uint32_t key;
            bool overlay;
            bool excludedBelow;
        };
        std::vector<Made> made;
        std::vector<CQWorldNode*> excluded;
        const int count = 20 + int(random() % 60);
        for (int i = 0; i < count; ++i) {
            const int parentIndex = made.empty() ? -1 : int(random() % (made.size() + 1)) - 1;
            CQWorldNode* parent = parentIndex < 0 ? root : made[size_t(parentIndex)].node;
            const Data data = Data(random() % 5);
            const bool overlay = random() % 4 != 0;
            const uint32_t key = uint32_t(100 * seed + uint32_t(i));
            const bool below = parentIndex >= 0 && (made[size_t(parentIndex)].excludedBelow ||
                                                    std::find(excluded.begin(), excluded.end(),
                                                              made[size_t(parentIndex)].node) != excluded.end());
            CQWorldNode* node = Node(data, key, overlay, parent);
            made.push_back({node, data, key, overlay, below});
            if (random() % 10 == 0)
                excluded.push_back(node);
        }
        std::vector<uint32_t> selection, awareness;
        for (const Made& m : made) {
            if (!m.overlay || m.excludedBelow)
                continue;
            if (m.data == Data::Selection)
                selection.push_back(m.key);
            if (m.data == Data::Awareness)
                awareness.push_back(m.key);
        }
        std::sort(selection.begin(), selection.end());
        std::sort(awareness.begin(), awareness.end());

        CursorRegionSet set(kFrameworkAllocUsers);
        set.BuildFromNode(root, kCursorRegionNeither, excluded.data(), int32_t(excluded.size()));
        EXPECT_EQ(SortedKeys(set.Selection()), selection) << "seed " << seed;
        EXPECT_EQ(SortedKeys(set.Awareness()), awareness) << "seed " << seed;
        set.Update();
        CCursorUser cursor;
        for (int kind = -1; kind <= 4; ++kind)
            set.FindHit(kind, &cursor, kind & 1);
    }
}

// A region in the 3-D scene: a 640 x 480 display, the camera at the origin looking down +z with
// 90 degrees each way and the near plane at 10. The 40 x 40 region's world matrix moves it to
// (regionX, 25, 100), facing the camera.
struct PickCase {
    const char* name;
    float x, y;          // framework point
    float regionX;       // the region's centre x at depth 100
    bool hit;
};

void PrintTo(const PickCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionPickTest : public RegionSetTest, public ::testing::WithParamInterface<PickCase> {
protected:
    void SetUp() override
    {
        RegionSetTest::SetUp();
        view_ = std::make_unique<test_support::ScopedPickView>();
        ASSERT_TRUE(view_->Ready());
    }
    void TearDown() override
    {
        view_.reset();
        RegionSetTest::TearDown();
    }

    std::unique_ptr<test_support::ScopedPickView> view_;
};

// Framework (x, y) is pixel (320 x, 240 y); at the near plane (half extent 10 both ways) that
// is (10 x, 10 y, 10), so the ray meets depth 100 at (100 x, 100 y): (0.5, 0.25) reaches
// (50, 25), the centre; (0.4, 0.35) and (0.6, 0.15) lie inside the two halves of the diagonal.
TEST_P(RegionPickTest, PickRayMeetsEitherTriangleOfTheRegion)
{
    const PickCase& c = GetParam();
    CQWorldNode* node = Node(Data::Selection, 1, true);
    CQBehaviour* overlay = node->GetBehaviour(kBehaviourKindOverlay);
    OverlayPlacement& p = overlays_.placements[overlay];
    p.in3D = 1;
    p.width = p.height = 40.0f;
    p.world.m[3][0] = c.regionX;
    p.world.m[3][1] = 25.0f;
    p.world.m[3][2] = 100.0f;
    CursorRegionSet set(kFrameworkAllocUsers);
    set.AddNode(node, kCursorRegionSelection);
    set.Update();
    // A region refreshed from a 3-D overlay keeps its size; its place is the world matrix's.
    CCursorUser cursor;
    cursor.position[0] = c.x;
    cursor.position[1] = c.y;
    const CursorRegion local = [] {
        const float centre[2] = {0, 0};
        return CursorRegion(centre, 40, 40);
    }();
    EXPECT_EQ(CursorRegionSet::TestRegion(overlay, local, &cursor, 0), c.hit);
    EXPECT_EQ(overlays_.transformUpdates[overlay], 1);
    EXPECT_EQ(bdGetRenderMode(), 1);
    // The set's search takes the same path for a 3-D region.
    set.Update();
    EXPECT_EQ(set.IsCursorOver(kCursorRegionSelection, &cursor, 0) ,
              CursorRegionSet::TestRegion(overlay, set.Selection()[0].rect, &cursor, 0));
}

INSTANTIATE_TEST_SUITE_P(Rays, RegionPickTest,
                         ::testing::Values(PickCase{"Centre", 0.5f, 0.25f, 50, true},
                                           PickCase{"UpperLeftTriangle", 0.4f, 0.35f, 50, true},
                                           PickCase{"LowerRightTriangle", 0.6f, 0.15f, 50, true},
                                           PickCase{"Below", 0.5f, -0.25f, 50, false},
                                           PickCase{"RegionMovedAside", 0.5f, 0.25f, 75, false},
                                           PickCase{"RegionMovedUnder", 0.7f, 0.25f, 75, true}),
                         test_support::CaseNameFrom(&PickCase::name));

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
