// The overlay base and its set without a display: tweens driven through the alter operations
// and the set's refresh (easings against their formulas, loop modes, start time, duration 0,
// the from form, relative targets, an exhausted pool), colour bytes, pivot and anchor kinds,
// set scales, the draw ring's order, inheritance switched off and on in place, the on-screen
// test of the drawn rectangle, copies and the refresh's visibility rules.

#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/render/spatial_tree.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;

constexpr double kTestPi = 3.14159265358979323846;
constexpr float kStep = 0.25f;

// A sector of nodes carrying overlays and sets; every node goes with the test.
class OverlayTree : public testing::Test {
protected:
    ~OverlayTree() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(CQWorldNode* parent, float x = 0.0f, float y = 0.0f)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_, parent);
        node->TransformField()->SetPositionXYZ(x, y, 0.0f);
        nodes_.push_back(node);
        return node;
    }
    template <class T = BehaviourOverlay>
    T* Overlay(CQWorldNode* parent, float w = 100.0f, float h = 50.0f, float x = 0.0f, float y = 0.0f)
    {
        CQWorldNode* node = Node(parent, x, y);
        auto* overlay = new T(node);
        node->AddBehaviour(overlay);
        overlay->SetSize(w, h);
        overlay->SetPivot(4, nullptr);
        overlay->SetDisplayFlags(0xffffffffu, 0);
        SetAnimatedFloat(&overlay->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&overlay->channels.channel[kOverlayPositionY], y, 0);
        overlay->Notify(&world_, 9);  // loaded: the first refresh applies every channel
        return overlay;
    }
    BehaviourOverlaySet* Set(CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = Node(parent);
        auto* set = new BehaviourOverlaySet(node);
        node->AddBehaviour(set);
        return set;
    }
    // The set takes its subtree (notification 0) and refreshes it once.
    void Gather(BehaviourOverlaySet* set) { set->Notify(&world_, 0); }
    std::vector<BehaviourOverlay*> Ring(const BehaviourOverlaySet* set) const
    {
        std::vector<BehaviourOverlay*> ring;
        const BehaviourOverlay* root = set->rootOverlay;
        for (BehaviourOverlay* at = root->next; at != root && ring.size() < 64; at = at->next)
            ring.push_back(at);
        return ring;
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::BehaviourFixture fixture_{128};
    test_support::TestWorld world_{"OverlayTree"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::ScopedTimeDelta step_{kStep};
    std::vector<CQWorldNode*> nodes_;
};

double Eased(int easing, double t)
{
    switch (easing) {
    case 0:
        return t;
    case 1:
        return 1.0 - std::cos(t * kTestPi / 2.0);
    case 2:
        return std::sin(t * kTestPi / 2.0);
    case 3:
        return (1.0 - std::cos(t * kTestPi)) / 2.0;
    default:
        return 1.0;
    }
}

// --- tweens ---------------------------------------------------------------------------------

struct EasingCase {
    const char* name;
    int easing;
};
void PrintTo(const EasingCase& c, std::ostream* os) { *os << c.name; }

class OverlayEasing : public OverlayTree, public testing::WithParamInterface<EasingCase> {};

// Each refresh shows the curve at the elapsed time before it advances by the step.
TEST_P(OverlayEasing, PositionFollowsItsCurveAndEndsOnTheToValue)
{
    BehaviourOverlay* o = Overlay(nullptr);
    o->AlterPosition_X(-40.0f, 160.0f, 1.0f, 0.0f, GetParam().easing, 0, 0);
    for (int k = 0; k < 5; ++k) {
        o->Refresh();
        const double g = Eased(GetParam().easing, k * double(kStep));
        EXPECT_NEAR(o->matrix.m[3][0], -40.0 + 200.0 * g, 1e-3) << "refresh " << k;
    }
    o->Refresh();
    EXPECT_EQ(o->matrix.m[3][0], 160.0f) << "the refresh past the end lands on the value exactly";
    EXPECT_EQ(o->channels.channel[kOverlayPositionX].interpolator, kNoInterpolator);
    EXPECT_EQ(o->channels.tweenMask & 0x1u, 0u);
}

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayEasing,
                         testing::Values(EasingCase{"Linear", 0}, EasingCase{"SlowStart", 1},
                                         EasingCase{"SlowEnd", 2}, EasingCase{"SlowBoth", 3},
                                         EasingCase{"UnknownIsTheEnd", 7}),
                         test_support::CaseNameFrom(&EasingCase::name));

TEST_F(OverlayTree, LoopModesRepeatAndPingPongOverHalfTheDuration)
{
    struct Case {
        int loop;
        float duration;
        float expected[10];  // after refreshes 1..10 at a quarter second, linear 0 -> 100
    };
    const Case cases[] = {
        {0, 1.0f, {0, 25, 50, 75, 100, 100, 100, 100, 100, 100}},
        {1, 1.0f, {0, 25, 50, 75, 100, 25, 50, 75, 100, 25}},
        // There in one second, back in the next.
        {2, 2.0f, {0, 25, 50, 75, 100, 75, 50, 25, 0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        BehaviourOverlay* o = Overlay(nullptr);
        o->AlterPosition_Y(0.0f, 100.0f, c.duration, 0.0f, 0, c.loop, 0);
        for (int k = 0; k < 10; ++k) {
            o->Refresh();
            EXPECT_NEAR(o->matrix.m[3][1], c.expected[k], 1e-3) << "refresh " << k + 1;
        }
    }
}

TEST_F(OverlayTree, EasingFourShowsTheEndAtOnceAndNeverLoops)
{
    BehaviourOverlay* o = Overlay(nullptr);
    o->AlterScale(1.0f, 1.0f, 3.0f, 2.0f, 1.0f, 0.0f, 4, 2, 0);
    o->Refresh();
    EXPECT_FLOAT_EQ(o->channels.channel[kOverlayScaleX].value, 3.0f);
    EXPECT_FLOAT_EQ(o->channels.channel[kOverlayScaleY].value, 2.0f);
    for (int k = 0; k < 6; ++k)
        o->Refresh();
    EXPECT_EQ(o->channels.channel[kOverlayScaleX].interpolator, kNoInterpolator) << "once, not ping-pong";
    EXPECT_FLOAT_EQ(o->channels.channel[kOverlayScaleX].value, 3.0f);
}

TEST_F(OverlayTree, StartTimeShowsThatShareOfTheWayOnTheFirstRefresh)
{
    BehaviourOverlay* o = Overlay(nullptr);
    o->AlterOrientation(0.0f, 80.0f, 1.0f, 0.25f, 0, 0, 0);
    o->Refresh();
    EXPECT_FLOAT_EQ(o->channels.channel[kOverlayOrientationZ].value, 20.0f);
}

TEST_F(OverlayTree, DurationZeroSetsFromToAndToAtOnceButTheFromFormChangesNothing)
{
    BehaviourOverlay* o = Overlay(nullptr, 100.0f, 50.0f, 10.0f, 0.0f);
    o->Refresh();
    o->AlterPosition_X(500.0f, 30.0f, 0.0f, 0.0f, 0, 0, 0);
    o->Refresh();
    EXPECT_EQ(o->matrix.m[3][0], 30.0f);
    o->AlterToPosition_X(-5.0f, -1.0f, 0, 0);
    o->Refresh();
    EXPECT_EQ(o->matrix.m[3][0], -5.0f);
    o->AlterFromPosition_X(900.0f, 0.0f, 0, 0);
    o->AlterFromAlpha(0.0f, 0.0f, 0, 0);
    o->Refresh();
    EXPECT_EQ(o->matrix.m[3][0], -5.0f);
    EXPECT_EQ(o->channels.channel[kOverlayPositionX].interpolator, kNoInterpolator);
}

TEST_F(OverlayTree, FromFormRunsFromTheGivenValueBackToTheCurrentOne)
{
    BehaviourOverlay* o = Overlay(nullptr, 100.0f, 50.0f, 40.0f, 0.0f);
    o->Refresh();
    o->AlterFromPosition_X(0.0f, 1.0f, 0, 0);
    const float expected[] = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 40.0f};
    for (float e : expected) {
        o->Refresh();
        EXPECT_NEAR(o->matrix.m[3][0], e, 1e-4);
    }
}

TEST_F(OverlayTree, RelativeMovesFromTheRunningTweensEndNotTheCurrentValue)
{
    BehaviourOverlay* o = Overlay(nullptr);
    o->AlterPosition_X(0.0f, 100.0f, 1.0f, 0.0f, 0, 0, 0);
    o->Refresh();
    o->Refresh();  // at 25
    o->AlterToPosition_X(50.0f, 1.0f, 0, 1);
    for (int k = 0; k < 8; ++k)
        o->Refresh();
    EXPECT_EQ(o->matrix.m[3][0], 150.0f);
    // A channel keeps its entry across a replacement.
    o->AlterPosition_X(0.0f, 10.0f, 1.0f, 0.0f, 0, 0, 0);
    const uint16_t entry = o->channels.channel[kOverlayPositionX].interpolator;
    o->AlterPosition_X(5.0f, 10.0f, 1.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(o->channels.channel[kOverlayPositionX].interpolator, entry);
}

TEST_F(OverlayTree, ColourArgumentsAreBytesOverOneHundredTwentySeven)
{
    BehaviourOverlay* o = Overlay(nullptr);
    o->AlterAlpha(0.0f, 127.0f, 0.5f, 0.0f, 0, 0, 0);
    o->Refresh();
    EXPECT_EQ(o->colour[3], 0);
    o->Refresh();
    EXPECT_EQ(o->colour[3], 63) << "half of 1.0 times 127.001";
    o->Refresh();
    EXPECT_EQ(o->colour[3], 127);
    o->AlterToRGB(254.0f, 0.0f, 63.5f, 0.0f, 0, 1);
    o->Refresh();
    EXPECT_EQ(o->colour[0], 254) << "254 / 127 = 2.0; 2.0 x 127.001 truncates to 254";
    EXPECT_EQ(o->colour[1], 0);
    EXPECT_EQ(o->colour[2], 63) << "the colour forms ignore their relative argument";
}

// Two entries for three channels: x and y run, z keeps its value; its mask bit is set anyway.
TEST(OverlayTweenPool, AnExhaustedPoolLeavesTheChannelAndSetsItsMaskBit)
{
    test_support::ScopedInterpolatorPool pool(2);
    BehaviourOverlay o(nullptr);
    SetAnimatedFloat(&o.channels.channel[kOverlayPositionZ], 7.0f, 0);
    o.channels.tweenMask = 0;
    o.AlterPositionXYZ(1.0f, 2.0f, 3.0f, 10.0f, 20.0f, 30.0f, 1.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(o.channels.tweenMask, 0x7u);
    EXPECT_EQ(o.channels.channel[kOverlayPositionX].value, 1.0f);
    EXPECT_EQ(o.channels.channel[kOverlayPositionY].value, 2.0f);
    EXPECT_EQ(o.channels.channel[kOverlayPositionZ].value, 7.0f);
    EXPECT_EQ(o.channels.channel[kOverlayPositionZ].interpolator, kNoInterpolator);
}

// --- colour, pivots, anchors, set scale ------------------------------------------------------

TEST_F(OverlayTree, ColourBytesFromChannelsClampOnBothPaths)
{
    struct Case {
        const char* name;
        bool inherits;
        uint8_t parentByte;
        float value;
        uint8_t expected;
    };
    const Case cases[] = {
        {"one and a half", false, 0, 1.5f, 190},   // 1.5 x 127.001 = 190.5
        {"full", false, 0, 1.0f, 127},
        {"brightened clamps", false, 0, 2.5f, 255},  // 317.5 would wrap to 61 in 8 bits
        {"negative clamps", false, 0, -0.5f, 0},
        {"inherited", true, 64, 1.0f, 64},
        {"inherited and brightened", true, 64, 5.0f, 255},
        {"inherited half", true, 100, 0.5f, 50},
    };
    BehaviourOverlay* parent = Overlay(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BehaviourOverlay* o = Overlay(parent->node);
        o->parent = parent;
        parent->colour[0] = c.parentByte;
        o->SetDisplayFlags(0xF, c.inherits ? 0xF : 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayRed], c.value, 0);
        o->UpdateColour();
        EXPECT_EQ(o->colour[0], c.expected);
        EXPECT_NE(o->dirtyFlags & korvex::overlay::kOverlayDirtyColourBytes, 0u);
    }
}

TEST(OverlayKinds, PivotKindsAndOthersGiveTheCentre)
{
    const float custom[2] = {0.2f, 0.9f};
    const struct {
        int kind;
        float x, y;
    } cases[] = {{0, 0, 0},   {1, 0.5f, 0},   {2, 1, 0},      {3, 0, 0.5f},      {4, 0.5f, 0.5f},
                 {5, 1, 0.5f}, {6, 0, 1},     {7, 0.5f, 1},   {8, 1, 1},         {9, 0.2f, 0.9f},
                 {10, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}, {1000, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        float pivot[2];
        korvex::overlay::OverlayPivotOfKind(c.kind, custom, pivot);
        EXPECT_EQ(pivot[0], c.x) << c.kind;
        EXPECT_EQ(pivot[1], c.y) << c.kind;
    }
}

TEST(OverlayKinds, AnchorKindsSitOnTheScreensEdgesAboutItsCentre)
{
    const struct {
        int kind;
        float x, y;
    } cases[] = {{0, -640, 360}, {1, 0, 360}, {2, 640, 360}, {3, -640, 0},  {4, 0, 0},  {5, 640, 0},
                 {6, -640, -360}, {7, 0, -360}, {8, 640, -360}, {9, 0, 0}, {-3, 0, 0}, {12, 0, 0}};
    for (const auto& c : cases) {
        float at[2];
        korvex::overlay::OverlayAnchorPoint(c.kind, 1280.0f, 720.0f, at);
        EXPECT_EQ(at[0], c.x) << c.kind;
        EXPECT_EQ(at[1], c.y) << c.kind;
    }
}

TEST(OverlayKinds, SetScaleOfEachMode)
{
    const struct {
        float w, h;
        int mode;
        float sx, sy;
    } cases[] = {
        {1280, 720, 0, 1, 1},     {1280, 720, 1, 1.5f, 1.5f}, {1280, 720, 2, 1.5f, 1.5f},
        {1280, 720, 3, 1.5f, 1.5f}, {640, 480, 1, 3, 3},      {640, 480, 2, 2.25f, 2.25f},
        {640, 480, 3, 3, 2.25f},  {640, 480, 9, 3, 2.25f},   {640, 480, -1, 3, 2.25f},
    };
    for (const auto& c : cases) {
        const korvex::overlay::OverlaySetScale s =
            korvex::overlay::ComputeSetScale(c.w, c.h, c.mode, 1920.0f, 1080.0f);
        EXPECT_EQ(s.sx, c.sx) << c.w << " mode " << c.mode;
        EXPECT_EQ(s.sy, c.sy) << c.w << " mode " << c.mode;
    }
}

TEST(OverlayKinds, KindsAndAcceptedKinds)
{
    BehaviourOverlay base(nullptr);
    BehaviourTextureOverlay texture(nullptr);
    EXPECT_EQ(base.GetOverlayKind(), 0);
    EXPECT_EQ(texture.GetOverlayKind(), 1);
    EXPECT_TRUE(base.AcceptsKind(0));
    EXPECT_FALSE(base.AcceptsKind(1));
    EXPECT_TRUE(texture.AcceptsKind(0));
    EXPECT_TRUE(texture.AcceptsKind(1));
    EXPECT_FALSE(texture.AcceptsKind(2));
    EXPECT_EQ(uint16_t(texture.serial - base.serial), 1u) << "serials count constructions";
}

// --- the set ------------------------------------------------------------------------------

TEST_F(OverlayTree, RingOrdersByPriorityThenCreation)
{
    BehaviourOverlaySet* set = Set();
    const int8_t priorities[] = {5, -3, 5, 100, -3};
    std::vector<BehaviourOverlay*> made;
    for (int8_t p : priorities) {
        made.push_back(Overlay(set->node));
        made.back()->renderPriority = p;
    }
    Gather(set);
    EXPECT_EQ(set->rootOverlay->renderPriority, -128);
    // Collected in tree order, then sorted.
    set->SortRing();
    EXPECT_EQ(Ring(set), (std::vector<BehaviourOverlay*>{made[1], made[4], made[0], made[2], made[3]}));
    for (BehaviourOverlay* o : made) {
        EXPECT_EQ(o->set, set);
        EXPECT_EQ(o->parent, set->rootOverlay);
    }
    // A late overlay of priority 5 joins after the older ones of its priority.
    BehaviourOverlay* late = Overlay(set->node);
    late->renderPriority = 5;
    set->AddOverlay(late);
    EXPECT_EQ(Ring(set), (std::vector<BehaviourOverlay*>{made[1], made[4], made[0], made[2], late, made[3]}));
    set->RemoveOverlay(made[0]);
    EXPECT_EQ(made[0]->set, nullptr);
    EXPECT_EQ(made[0]->next, made[0]);
    EXPECT_EQ(Ring(set), (std::vector<BehaviourOverlay*>{made[1], made[4], made[2], late, made[3]}));
}

TEST_F(OverlayTree, ChildrenTakeTheNearestOverlayAboveAndANestedSetKeepsItsOwn)
{
    BehaviourOverlaySet* outer = Set();
    BehaviourOverlay* panel = Overlay(outer->node);
    BehaviourOverlay* button = Overlay(panel->node);
    CQWorldNode* plain = Node(panel->node);
    BehaviourOverlay* label = Overlay(plain);
    BehaviourOverlaySet* inner = Set(panel->node);
    BehaviourOverlay* innerItem = Overlay(inner->node);
    Gather(inner);
    Gather(outer);
    EXPECT_EQ(button->parent, panel);
    EXPECT_EQ(label->parent, panel) << "a node without an overlay is passed through";
    EXPECT_EQ(innerItem->set, inner);
    EXPECT_EQ(innerItem->parent, inner->rootOverlay);
    EXPECT_EQ(Ring(outer).size(), 3u);

    // One set refreshes each overlay once a frame: the inner item's tween advances once.
    innerItem->AlterPosition_X(0.0f, 100.0f, 1.0f, 0.0f, 0, 0, 0);
    outer->OnSectorRefresh();
    inner->OnSectorRefresh();
    outer->OnSectorRefresh();
    inner->OnSectorRefresh();
    EXPECT_NEAR(innerItem->matrix.m[3][0], 25.0f, 1e-4);
}

// A parent that leaves its set first (its node going before its children's) hands its
// children to its own parent, so none is left placed from a freed overlay.
TEST_F(OverlayTree, ChildrenOfALeavingOverlayTakeItsParent)
{
    BehaviourOverlaySet* set = Set();
    BehaviourOverlay* panel = Overlay(set->node);
    BehaviourOverlay* box = Overlay(panel->node);
    BehaviourOverlay* button = Overlay(box->node);
    Gather(set);
    ASSERT_EQ(button->parent, box);
    set->RemoveOverlay(box);
    EXPECT_EQ(button->parent, panel);
    set->RemoveOverlay(panel);
    EXPECT_EQ(button->parent, set->rootOverlay);
    set->OnSectorRefresh();
}

// A 3-D overlay's item in its room's tree takes the box of its placed rectangle; in 2-D mode,
// or when the overlay goes, the item leaves the tree.
TEST_F(OverlayTree, ThreeDOverlaysKeepTheirTreeItemsBoxAndTwoDOnesLetItGo)
{
    BehaviourOverlaySet* set = Set();
    SpatialTreeNode tree(SpatialTreeFreeItem, 2, nullptr);
    BehaviourOverlay* sign = Overlay(set->node);
    BehaviourOverlay* board = Overlay(set->node);
    Gather(set);
    for (BehaviourOverlay* o : {sign, board}) {
        o->spaceMode = korvex::overlay::kOverlaySpaceWorld;
        NodeBounds& b = o->node->Bounds();
        b.min[0] = -2.0f, b.max[0] = 2.0f, b.min[1] = -1.0f, b.max[1] = 1.0f, b.min[2] = -0.5f, b.max[2] = 0.5f;
        AABox start = {{0, 0, 0, 0}, {1, 1, 1, 0}};
        tree.Insert(&o->renderRecord, o, start, 1, 1);
        ASSERT_NE(o->renderRecord, nullptr);
    }
    // Scaled 2 x 3: the box is the rectangle scaled once (its matrix carries the scale).
    sign->AlterToPositionXYZ(10.0f, 0.0f, 5.0f, 0.0f, 0, 0);
    sign->AlterToScale(2.0f, 3.0f, 0.0f, 0, 0);
    set->OnSectorRefresh();
    ASSERT_NE(sign->renderRecord, nullptr);
    const AABox& box = sign->renderRecord->box;
    EXPECT_FLOAT_EQ(box.min.x, 6.0f);
    EXPECT_FLOAT_EQ(box.max.x, 14.0f);
    EXPECT_FLOAT_EQ(box.min.y, -3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
    EXPECT_FLOAT_EQ(box.min.z, 4.5f) << "depth is not scaled";
    EXPECT_FLOAT_EQ(box.max.z, 5.5f);

    sign->spaceMode = korvex::overlay::kOverlaySpaceScreen;
    sign->UpdateNodeTransform();
    EXPECT_EQ(sign->renderRecord, nullptr);
    EXPECT_EQ(tree.ItemCount(), 1u);
    board->node->RemoveBehaviour(board, 0, 1);
    EXPECT_EQ(tree.ItemCount(), 0u) << "the overlay's end takes its item out";
}

TEST_F(OverlayTree, AChildFollowsItsParentInTheSameRefresh)
{
    BehaviourOverlaySet* set = Set();
    BehaviourOverlay* parent = Overlay(set->node, 100.0f, 50.0f, 10.0f, 0.0f);
    BehaviourOverlay* child = Overlay(parent->node, 20.0f, 20.0f, 5.0f, 0.0f);
    child->SetDisplayFlags(0x380, korvex::overlay::kOverlayInheritsPosition);
    Gather(set);
    set->OnSectorRefresh();
    EXPECT_FLOAT_EQ(child->matrix.m[3][0], 15.0f);
    parent->AlterToPosition_X(40.0f, 0.0f, 0, 0);
    set->OnSectorRefresh();
    EXPECT_FLOAT_EQ(child->matrix.m[3][0], 45.0f);
}

TEST_F(OverlayTree, AnchoringSwitchesTheSetToScaleModeTwo)
{
    BehaviourOverlaySet* set = Set();
    BehaviourOverlay* o = Overlay(set->node);
    Gather(set);
    EXPECT_EQ(set->scaleMode, 3);
    o->displayFlags = 0x380;
    o->SetAnchor(0, nullptr, false);
    EXPECT_EQ(set->scaleMode, 2);
    EXPECT_EQ(o->anchored, 1);
    EXPECT_EQ(o->displayFlags & 0x380u, 0u);
}

// Switching a placement inheritance off and on again leaves the overlay where it was.
TEST_F(OverlayTree, InheritanceSwitchedOffAndOnKeepsThePlacement)
{
    const uint32_t bits[] = {korvex::overlay::kOverlayInheritsPosition, korvex::overlay::kOverlayInheritsOrientation,
                             korvex::overlay::kOverlayInheritsScale};
    for (uint32_t bit : bits) {
        SCOPED_TRACE(bit);
        BehaviourOverlaySet* set = Set();
        BehaviourOverlay* parent = Overlay(set->node, 100.0f, 50.0f, 100.0f, 50.0f);
        BehaviourOverlay* child = Overlay(parent->node, 20.0f, 20.0f, 10.0f, 20.0f);
        child->SetDisplayFlags(0x380, 0x380);
        Gather(set);
        parent->AlterToOrientation(30.0f, 0.0f, 0, 0);
        parent->AlterToScale(2.0f, 2.0f, 0.0f, 0, 0);
        child->AlterToOrientation(15.0f, 0.0f, 0, 0);
        set->OnSectorRefresh();
        const Matrix44 before = child->matrix;
        for (uint32_t value : {0u, bit}) {
            child->SetDisplayFlags(bit, value);
            child->UpdateNodeTransform();
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(child->matrix.m[r][c], before.m[r][c], 1e-3) << "value " << value << " [" << r
                                                                             << "][" << c << "]";
            }
        }
    }
}

// The on-screen test covers the rectangle as drawn: pivot kind 0 hangs it below its position.
TEST_F(OverlayTree, OnScreenTestsTheDrawnRectangle)
{
    float w, h;
    korvex::overlay::OverlayRenderResolution(&w, &h);
    BehaviourOverlaySet* set = Set();
    set->scaleMode = 0;
    struct Case {
        float y;
        int pivot;
        bool on;
    };
    const Case cases[] = {
        {-h / 2.0f - 10.0f, 0, false},  // drawn 20 below that: wholly under the screen
        {h / 2.0f + 5.0f, 0, true},     // drawn from 15 below the top edge up to 5 above it
        {h / 2.0f + 25.0f, 0, false},
        {-h / 2.0f - 5.0f, 4, true},
        {0.0f, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        BehaviourOverlay* o = Overlay(set->node, 40.0f, 20.0f, 0.0f, c.y);
        o->SetPivot(c.pivot, nullptr);
        Gather(set);
        o->UpdateNodeTransform();
        EXPECT_EQ(o->IsOnScreen(), c.on);
    }
}

TEST_F(OverlayTree, VisibilityFollowsTheParentAndHiddenNodesStopTheirRefresh)
{
    BehaviourOverlaySet* set = Set();
    BehaviourOverlay* parent = Overlay(set->node);
    BehaviourOverlay* child = Overlay(parent->node);
    child->SetDisplayFlags(korvex::overlay::kOverlayInheritsVisibility, korvex::overlay::kOverlayInheritsVisibility);
    Gather(set);
    set->OnSectorRefresh();
    EXPECT_NE(child->node->StateFlags() & kNodeStateVisible, 0u);
    parent->node->Flags() &= ~kNodeShown;
    set->OnSectorRefresh();
    EXPECT_EQ(parent->node->StateFlags() & kNodeStateVisible, 0u);
    EXPECT_EQ(child->node->StateFlags() & kNodeStateVisible, 0u) << "follows the parent";

    // Hidden with flag 0x800: no tween advances.
    child->node->Flags() |= kNodeCullUnlessShownVisible;
    child->AlterPosition_X(0.0f, 100.0f, 1.0f, 0.0f, 0, 0, 0);
    set->OnSectorRefresh();
    set->OnSectorRefresh();
    EXPECT_EQ(child->channels.channel[kOverlayPositionX].value, 0.0f);
    child->node->Flags() &= ~kNodeCullUnlessShownVisible;
    set->OnSectorRefresh();
    set->OnSectorRefresh();
    EXPECT_NEAR(child->channels.channel[kOverlayPositionX].value, 25.0f, 1e-4);
}

TEST_F(OverlayTree, ReadinessNeedsAVisibleNodeAnAlphaAndAReadySet)
{
    BehaviourOverlay* alone = Overlay(nullptr);
    alone->Refresh();
    EXPECT_TRUE(alone->IsReady());
    alone->colour[3] = 0;
    EXPECT_FALSE(alone->IsReady());
    BehaviourOverlaySet* set = Set();
    BehaviourOverlay* member = Overlay(set->node);
    Gather(set);
    member->Refresh();
    EXPECT_FALSE(member->IsReady()) << "a plain set is never ready";
}

// A copy takes the channel values, never the source's interpolators.
TEST_F(OverlayTree, CopyTakesChannelValuesWithoutTheirEntries)
{
    BehaviourOverlay* source = Overlay(nullptr);
    source->AlterPosition_X(0.0f, 100.0f, 1.0f, 0.0f, 0, 0, 0);
    source->Refresh();
    source->Refresh();
    BehaviourOverlay* copy = Overlay(nullptr);
    source->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(copy->channels.channel[kOverlayPositionX].value, source->channels.channel[kOverlayPositionX].value);
    EXPECT_EQ(copy->channels.channel[kOverlayPositionX].interpolator, kNoInterpolator);
    EXPECT_NE(source->channels.channel[kOverlayPositionX].interpolator, kNoInterpolator);
    for (int k = 0; k < 6; ++k)
        source->Refresh();
    EXPECT_EQ(source->matrix.m[3][0], 100.0f) << "the source's tween runs on undisturbed";
    EXPECT_EQ(copy->width, source->width);
    EXPECT_NE(copy->dirtyFlags & korvex::overlay::kOverlayDirtyCorners, 0u);
}

// A node made at run time hands its overlay a record: the overlay takes it, joins the set
// above its node, and its channels start from the node's transform.
TEST_F(OverlayTree, EntityRecordFillsTheOverlayAndJoinsTheSetAbove)
{
    BehaviourOverlaySet* set = Set();
    CQWorldNode* node = Node(set->node, 12.0f, -4.0f);
    node->TransformField()->SetScale(2.0f, 3.0f, 1.0f);
    auto* o = new BehaviourTextureOverlay(node);
    node->AddBehaviour(o);
    korvex::overlay::TextureOverlayCreationRecord record;
    record.renderPriority = -7;
    record.width = 30.0f;
    record.height = 10.0f;
    record.pivotX = 0.0f;
    record.pivotY = 1.0f;
    record.colour[3] = 40;
    record.clipMode = 1;
    record.displayFlags = 0x9;  // red and alpha inherit
    record.u1 = 2.0f;
    record.textureHash = 0x1234;
    record.blendMode = 6;
    record.packageSelector = 3;
    o->ReadEntityData(&record, 0);
    EXPECT_EQ(o->set, set);
    EXPECT_EQ(o->parent, set->rootOverlay);
    EXPECT_EQ(o->renderPriority, -7);
    EXPECT_EQ(o->width, 30.0f);
    EXPECT_EQ(o->pivotY, 1.0f);
    EXPECT_EQ(o->colour[3], 40);
    EXPECT_EQ(o->clipMode, 1);
    EXPECT_EQ(o->displayFlags, 0x9u);
    EXPECT_EQ(o->channels.channel[kOverlayPositionX].value, 12.0f);
    EXPECT_EQ(o->channels.channel[kOverlayPositionY].value, -4.0f);
    EXPECT_EQ(o->channels.channel[kOverlayScaleY].value, 3.0f);
    EXPECT_EQ(o->channels.channel[kOverlayRed].kind, kOverlayKindInherits);
    EXPECT_EQ(o->channels.channel[kOverlayGreen].kind, 0);
    EXPECT_EQ(o->channels.channel[kOverlayAlpha].kind, kOverlayKindInherits);
    EXPECT_EQ(o->u1, 2.0f);
    EXPECT_EQ(o->textureHash, 0x1234u);
    EXPECT_EQ(o->texturePackage, 3);
    EXPECT_EQ(o->materialPackage, 3);
    EXPECT_EQ(o->blendMode, 6);
    EXPECT_EQ(o->dirtyFlags & 0x7u, 0x7u);
}

TEST_F(OverlayTree, ASetPlacedInTheWorldBoundsItsNodeFromItsRecord)
{
    struct Case {
        int32_t space;
        float radius;  // m = 6: the rectangle 12 x 4 about a centred pivot
        float minZ;
    };
    const Case cases[] = {{1, std::sqrt(72.0f), -0.001f}, {2, std::sqrt(108.0f), -6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        BehaviourOverlaySet* set = Set();
        korvex::overlay::OverlayCreationRecord record;
        record.spaceMode = c.space;
        record.width = 12.0f;
        record.height = 4.0f;
        set->ReadEntityData(&record, 0);
        EXPECT_EQ(set->rootOverlay->spaceMode, c.space);
        EXPECT_FLOAT_EQ(set->node->Radius(), c.radius);
        EXPECT_FLOAT_EQ(set->node->Bounds().min[2], c.minZ);
        EXPECT_FLOAT_EQ(set->node->Bounds().max[0], 6.0f);
    }
}

TEST_F(OverlayTree, ScreenPointsComeIntoTheOverlaysFrame)
{
    BehaviourOverlaySet* set = Set();
    set->scaleMode = 1;
    BehaviourOverlay* parent = Overlay(set->node, 100.0f, 50.0f, 100.0f, 50.0f);
    BehaviourOverlay* child = Overlay(parent->node, 10.0f, 10.0f, 0.0f, 0.0f);
    Gather(set);
    parent->AlterToOrientation(90.0f, 0.0f, 0, 0);
    set->OnSectorRefresh();
    const float screen[2] = {100.0f, 60.0f};
    float local[2];
    child->ScreenToLocal(local, screen);
    EXPECT_EQ(local[0], 100.0f) << "placed on its own: unchanged";
    child->displayFlags = korvex::overlay::kOverlayInheritsPosition;
    child->ScreenToLocal(local, screen);
    EXPECT_FLOAT_EQ(local[0], 0.0f);
    EXPECT_FLOAT_EQ(local[1], 10.0f);
    child->displayFlags |= korvex::overlay::kOverlayInheritsOrientation;
    child->ScreenToLocal(local, screen);
    // A quarter turn puts the 10 units above the parent on its local x axis, and the parent's
    // matrix carries the local point back onto the screen point.
    EXPECT_NEAR(std::fabs(local[0]), 10.0f, 1e-4);
    EXPECT_NEAR(local[1], 0.0f, 1e-4);
    const Matrix44& m = parent->matrix;
    EXPECT_NEAR(local[0] * m.m[0][0] + local[1] * m.m[1][0] + m.m[3][0], screen[0], 1e-3);
    EXPECT_NEAR(local[0] * m.m[0][1] + local[1] * m.m[1][1] + m.m[3][1], screen[1], 1e-3);

    // Set units and pixels through the set's scale.
    const korvex::overlay::OverlaySetScale s = child->SetScale();
    const float pixels[2] = {30.0f, -12.0f};
    float units[2];
    ASSERT_TRUE(child->PixelsToSetUnits(units, pixels));
    EXPECT_FLOAT_EQ(units[0], 30.0f / s.sx);
    EXPECT_FLOAT_EQ(units[1], -12.0f / s.sy);
    BehaviourOverlay* loose = Overlay(nullptr);
    EXPECT_FALSE(loose->PixelsToSetUnits(units, pixels)) << "an overlay outside a set has no set units";
}

// The framework's calls reach the overlays; a behaviour that is no overlay answers nothing.
TEST_F(OverlayTree, TheOverlayCallsActOnOverlaysAndIgnoreOtherBehaviours)
{
    EngineOverlayCalls calls;
    BehaviourTextureOverlay* o = Overlay<BehaviourTextureOverlay>(nullptr, 40.0f, 20.0f, 5.0f, 6.0f);
    calls.AlterToAlpha(o, 64, 0.0f);
    calls.AlterToPosition(o, -30.0f, 12.0f, 0.0f);
    calls.AlterToOrientation(o, 45.0f, 0.0f);
    calls.AlterToScale(o, 2.0f, 0.5f, 0.0f);
    o->Refresh();
    OverlayLook look;
    ASSERT_TRUE(calls.GetLook(o, &look));
    EXPECT_EQ(look.alpha, 64);
    EXPECT_EQ(look.angle, 45.0f);
    EXPECT_EQ(look.scaleX, 2.0f);
    EXPECT_EQ(o->colour[3], 64);
    OverlayPlacement placement;
    ASSERT_TRUE(calls.GetPlacement(o, &placement));
    const korvex::overlay::OverlaySetScale s = o->SetScale();
    EXPECT_FLOAT_EQ(placement.x, -30.0f * s.sx);
    EXPECT_FLOAT_EQ(placement.y, 12.0f * s.sy);
    EXPECT_FLOAT_EQ(placement.width, 40.0f * s.sx);
    EXPECT_EQ(placement.in3D, 0);
    EXPECT_TRUE(calls.AcceptsKind(o, 1));
    EXPECT_FALSE(calls.AcceptsKind(o, 2));
    calls.SetDisplayTexture(o, reinterpret_cast<bdTexture*>(&look));
    EXPECT_EQ(o->displayTexture, reinterpret_cast<bdTexture*>(&look));
    calls.SetTexture(o, nullptr);
    EXPECT_EQ(o->displayTexture, nullptr) << "a new texture clears the display texture";

    auto* other = new test_support::LoggingBehaviour(Node(nullptr), kBehaviourKindOverlay, "not an overlay");
    other->node->AddBehaviour(other);
    EXPECT_FALSE(calls.GetLook(other, &look));
    EXPECT_FALSE(calls.GetPlacement(other, &placement));
    EXPECT_FALSE(calls.AcceptsKind(other, 0));
    calls.AlterToAlpha(other, 10, 0.0f);
}

} // namespace

namespace {

bool SameBits(const Matrix44& a, const Matrix44& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A rebuilt placement follows the channels to the bit, whether the overlay computes it anew or
// takes again what its last rebuild computed: also after the node's transform was turned from
// outside, and after its scale or turn changed; an overlay that never rebuilt agrees with it.
TEST_F(OverlayTree, RebuiltPlacementsFollowTheChannelsWhateverTheTransformWasGiven)
{
    auto place = [](BehaviourOverlay* o, float x, float angle, float sx) {
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayOrientationZ], angle, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayScaleX], sx, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayScaleY], 0.5f, 0);
    };
    auto fresh = [&](float x, float angle, float sx) {
        BehaviourOverlay* o = Overlay(nullptr, 10.0f, 10.0f, 0.0f, 20.0f);
        place(o, x, angle, sx);
        o->UpdateNodeTransform();
        return o->matrix;
    };
    BehaviourOverlay* o = Overlay(nullptr, 10.0f, 10.0f, 0.0f, 20.0f);
    place(o, 10.0f, 30.0f, 2.0f);
    o->UpdateNodeTransform();
    const Matrix44 first = o->matrix;
    const Quaternion turn = o->node->TransformField()->rotation;
    EXPECT_TRUE(SameBits(first, fresh(10.0f, 30.0f, 2.0f)));

    place(o, -4.0f, 30.0f, 2.0f);  // moved only
    o->UpdateNodeTransform();
    EXPECT_TRUE(SameBits(o->matrix, fresh(-4.0f, 30.0f, 2.0f))) << "moved";

    // Turned from outside: the channels' orientation comes back.
    o->node->TransformField()->SetRotation(Quaternion{0.0f, 0.0f, 0.6f, 0.8f});
    o->UpdateNodeTransform();
    EXPECT_EQ(std::memcmp(&o->node->TransformField()->rotation, &turn, sizeof turn), 0);
    EXPECT_TRUE(SameBits(o->matrix, fresh(-4.0f, 30.0f, 2.0f))) << "turned from outside";

    place(o, -4.0f, 30.0f, 3.0f);
    o->UpdateNodeTransform();
    EXPECT_TRUE(SameBits(o->matrix, fresh(-4.0f, 30.0f, 3.0f))) << "scaled";
    place(o, -4.0f, 45.0f, 3.0f);
    o->UpdateNodeTransform();
    EXPECT_TRUE(SameBits(o->matrix, fresh(-4.0f, 45.0f, 3.0f))) << "turned";
    EXPECT_FALSE(SameBits(o->matrix, first));
}

} // namespace
