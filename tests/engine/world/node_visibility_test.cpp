// Node bounds, the per-view visibility test with its fading, and show and enable over
// subtrees.

#include "engine/animation/render_pass.h"
#include "engine/core/display_seam.h"
#include "engine/world/node_attachments.h"
#include "engine/world/screen_space_cull.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

// A display whose projected size is the plain ratio radius / distance.
class PlainProjection : public DisplayPort {
public:
    PlainProjection() : previous_(SetDisplayPort(this)) {}
    ~PlainProjection() override { SetDisplayPort(previous_); }
    float ScaleByInverseSqrt(float length, float distanceSquared) override
    {
        return length / std::sqrt(distanceSquared);
    }

private:
    DisplayPort* previous_;
};

// Sets the pass index and the screen-space settings for a test, then puts them back.
class ViewSettings {
public:
    ViewSettings() : pass_(g_renderPassMode), cull_(GetScreenSpaceCull()) { g_renderPassMode = 1; }
    ~ViewSettings()
    {
        g_renderPassMode = pass_;
        GetScreenSpaceCull() = cull_;
    }

private:
    int pass_;
    ScreenSpaceCull cull_;
};

class NodeVisibilityTest : public testing::Test {
protected:
    NodeVisibilityTest() : fixture_(16)
    {
        GetScreenSpaceCull().Set(0.0f, 0.0f, 0.0f);
        // A view along +z from the origin: 90 degrees wide, far plane at 1000.
        const float s = std::sqrt(0.5f);
        view_.SetFromHalfAngles(kMatrixIdentity, {0.0f, 0.0f, 0.0f, 1.0f}, 1000.0f, s, s, s, s);
    }

    // A renderable node at z with a cube of half size `half`, radius and fade values as given.
    CQWorldNode* ViewedNode(float z, float half, float fadeStart, float fadeEnd)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        node->TransformField() = new Transform(0);
        node->TransformField()->SetPositionXYZ(0.0f, 0.0f, z);
        NodeBounds& b = node->Bounds();
        for (int axis = 0; axis < 3; ++axis) {
            b.min[axis] = -half;
            b.max[axis] = half;
        }
        node->Radius() = half * std::sqrt(3.0f);
        NodeRenderItem* item = node->GetOrCreateRenderInfo();
        item->radius = half;
        item->SetFadeRange(fadeStart, fadeEnd);
        return node;
    }

    BehaviourFixture fixture_;
    ViewSettings settings_;
    PlainProjection display_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    Frustum view_;
    const Vector3 eye_ = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct FadeCase {
    const char* name;
    float distance;
    float maxDistance;  // squared, as stored
    float fadeStart;
    float fadeEnd;
};

void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class NodeFade : public NodeVisibilityTest, public testing::WithParamInterface<FadeCase> {};

TEST_P(NodeFade, AlphaFollowsTheProjectedSizeBetweenTheFadeValues)
{
    const FadeCase& c = GetParam();
    const float half = 2.0f;
    CQWorldNode* node = ViewedNode(c.distance, half, c.fadeStart, c.fadeEnd);
    node->RenderItem()->maxDistance = c.maxDistance;
    const float d2 = c.distance * c.distance;
    const float s = half / c.distance;
    bool drawn = true;
    float alpha = 1.0f;
    if (c.maxDistance > 0.0f && d2 > c.maxDistance) {
        drawn = false;  // alpha stays 1
    } else if (s < c.fadeEnd) {
        drawn = false;
        alpha = 0.0f;
    } else if (s < c.fadeStart) {
        alpha = (s - c.fadeEnd) / (c.fadeStart - c.fadeEnd);
    }
    EXPECT_EQ(node->UpdateRenderDistance(eye_), drawn);
    EXPECT_NEAR(node->RenderItem()->alpha[1], alpha, 1e-5f);
    EXPECT_FLOAT_EQ(node->RenderItem()->viewDepth, d2);
    EXPECT_EQ(node->UpdateVisibility(&view_, eye_, nullptr), drawn ? 1 : 0);
    EXPECT_EQ(node->RenderItem()->viewportBits & 1, drawn ? 1 : 0);
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Distances, NodeFade,
    testing::Values(FadeCase{"AtOrAboveFadeStart", 10.0f, 0.0f, 0.2f, 0.05f},
                    FadeCase{"BetweenFadeEndAndStart", 20.0f, 0.0f, 0.2f, 0.05f},
                    FadeCase{"JustAboveFadeEnd", 38.0f, 0.0f, 0.2f, 0.05f},
                    FadeCase{"BelowFadeEndAtAnyDistance", 50.0f, 0.0f, 0.2f, 0.05f},
                    FadeCase{"BeyondMaximumDistance", 30.0f, 400.0f, 0.2f, 0.05f},
                    FadeCase{"InsideMaximumDistance", 15.0f, 400.0f, 0.2f, 0.05f}),
    [](const testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

struct CullCase {
    const char* name;
    int behaviourAnswer;
    float x, z;
    int expected;
    int expectedResult;  // the render item's visibility result
};

void PrintTo(const CullCase& c, std::ostream* os) { *os << c.name; }

class NodeCull : public NodeVisibilityTest, public testing::WithParamInterface<CullCase> {};

TEST_P(NodeCull, BehavioursDecideFirstThenSphereThenBox)
{
    const CullCase& c = GetParam();
    CQWorldNode* node = ViewedNode(c.z, 1.0f, 0.0f, 0.0f);
    node->TransformField()->SetPositionXYZ(c.x, 0.0f, c.z);
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    node->AddBehaviour(b);
    b->cullAnswer = c.behaviourAnswer;
    b->SetCallbackFlags(kNodeStateCullTest, kNodeStateCullTest, 1, 0, 1);
    EXPECT_EQ(node->UpdateVisibility(&view_, eye_, nullptr), c.expected);
    EXPECT_EQ(node->RenderItem()->visibility, c.expectedResult);
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NodeCull,
    testing::Values(CullCase{"BehaviourShowsBehindTheEye", 1, 0.0f, -50.0f, 1, 1},
                    CullCase{"BehaviourPartlyShows", 2, 0.0f, -50.0f, 1, 2},
                    CullCase{"BehaviourHidesInView", 3, 0.0f, 50.0f, 0, 0},
                    CullCase{"NoAnswerWhollyInside", 0, 0.0f, 50.0f, 1, 1},
                    CullCase{"NoAnswerBehindTheEye", 0, 0.0f, -50.0f, 0, 0},
                    // The sphere (radius 1.73) reaches over the side plane x = z; the cube does not.
                    CullCase{"SphereCrossesButBoxOutside", 0, 52.2f, 50.0f, 0, 0},
                    CullCase{"SphereAndBoxCross", 0, 50.5f, 50.0f, 1, 2}),
    [](const testing::TestParamInfo<CullCase>& info) { return std::string(info.param.name); });

TEST_F(NodeVisibilityTest, ANodeWithoutTransformIsNeverVisibleAndCentredAtTheOrigin)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
    node->GetOrCreateRenderInfo()->viewportBits = 1;
    node->Bounds() = NodeBounds{{4, 4, 4, 0}, {6, 6, 6, 0}};
    EXPECT_EQ(node->UpdateVisibility(&view_, eye_, nullptr), 0);
    EXPECT_EQ(node->RenderItem()->viewportBits, 0);
    Vector3 centre = {9, 9, 9, 9};
    node->GetBoundsCentre(&centre);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
    EXPECT_EQ(centre.w, 1.0f);
    node->TransformField() = new Transform(0);
    node->TransformField()->SetPositionXYZ(1.0f, 0.0f, 0.0f);
    node->GetBoundsCentre(&centre);
    EXPECT_EQ(centre.x, 6.0f);
    EXPECT_EQ(centre.z, 5.0f);
    node->Release();
}

TEST_F(NodeVisibilityTest, BoundsAreTheUnionOfTheBehavioursBoxesWithTheLargerRadius)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled, 1);
    node->GetOrCreateRenderInfo();
    auto* unit = new LoggingBehaviour(nullptr, kBehaviourKindUser, "unit");
    auto* none = new LoggingBehaviour(nullptr, kBehaviourKindUser, "none");
    auto* farBehaviour = new LoggingBehaviour(nullptr, kBehaviourKindUser, "far");
    for (LoggingBehaviour* b : {unit, none, farBehaviour})
        node->AddBehaviour(b);
    unit->hasBounds = true;
    farBehaviour->hasBounds = true;
    for (int i = 0; i < 4; ++i) {
        unit->bounds[i] = -1.0f;
        unit->bounds[4 + i] = 1.0f;
        farBehaviour->bounds[i] = 0.0f;
        farBehaviour->bounds[4 + i] = 3.0f;
    }
    EXPECT_EQ(node->UpdateBounds(), 1);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(node->Bounds().min[axis], -1.0f);
        EXPECT_EQ(node->Bounds().max[axis], 3.0f);
    }
    EXPECT_NEAR(node->Radius(), std::sqrt(27.0f), 1e-5f) << "the larger of sqrt(3) and sqrt(27)";
    EXPECT_NEAR(node->RenderItem()->radius, 2.0f, 1e-6f) << "half the largest extent";
    unit->boundsRadius = 40.0f;
    EXPECT_EQ(node->UpdateBounds(), 1);
    EXPECT_EQ(node->Radius(), 40.0f) << "a given radius is kept";
    unit->hasBounds = false;
    farBehaviour->hasBounds = false;
    EXPECT_EQ(node->UpdateBounds(), 0);
    EXPECT_EQ(node->Radius(), 40.0f) << "no answer keeps the box and radius";
    node->Release();
}

TEST_F(NodeVisibilityTest, ShowOverASubtreeTellsEveryBehaviourAndRefilesOnlyChangedNodes)
{
    CQWorldNode* top = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
    CQWorldNode* shown = AllocWorldNode(0);
    shown->Flags() |= kNodeEnabled | kNodeShown;
    sector_->AddNodeUnder(shown, top);
    CQWorldNode* hidden = AllocWorldNode(0);
    hidden->Flags() |= kNodeEnabled;
    sector_->AddNodeUnder(hidden, top);
    top->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "top"));
    shown->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "shown"));
    hidden->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "hidden"));
    BehaviourLog().clear();
    {
        SectorIterationScope scope(sector_);
        top->Show(0, 1);
        EXPECT_EQ(sector_->PendingRefileCount(), 2u) << "the hidden child did not change";
    }
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"top:OnShow 0", "shown:OnShow 0", "hidden:OnShow 0"}));
    for (CQWorldNode* node : {top, shown, hidden})
        EXPECT_EQ(node->Flags() & kNodeShown, 0u);
    BehaviourLog().clear();
    {
        SectorIterationScope scope(sector_);
        top->Show(0, 0);
        EXPECT_EQ(sector_->PendingRefileCount(), 0u);
    }
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"top:OnShow 0"})) << "told even when nothing changes";
    top->Release();
}

TEST_F(NodeVisibilityTest, DisablingTellsDormancyOnceAndEnablingWakesNobody)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    BehaviourLog().clear();
    node->Enable(0, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 0", "b:SetDormant 1"}));
    BehaviourLog().clear();
    node->Enable(0, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 0"})) << "already dormant";
    BehaviourLog().clear();
    node->Enable(1, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 1"}));
    EXPECT_TRUE(node->Flags() & kNodeDormant) << "the sector wakes it";
    EXPECT_TRUE(node->Flags() & kNodeEnabled);
    node->Release();
}

TEST_F(NodeVisibilityTest, OverlapsComparesTheWorldBoxes)
{
    CQWorldNode* a = ViewedNode(0.0f, 1.0f, 0.0f, 0.0f);
    CQWorldNode* b = ViewedNode(1.5f, 1.0f, 0.0f, 0.0f);
    CQWorldNode* c = ViewedNode(2.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(a->Overlaps(b));
    EXPECT_FALSE(a->Overlaps(c));
    float bounds[6];
    EXPECT_EQ(c->GetWorldBounds(bounds), bounds);
    EXPECT_FLOAT_EQ(bounds[2], 1.5f);
    EXPECT_FLOAT_EQ(bounds[5], 3.5f);
    for (CQWorldNode* n : {a, b, c})
        n->Release();
}

// Which node of an attachment chain a small attached node fades by.
enum class ChainTop { Renderable, NotRenderable, NoChain };

struct FadeChainCase {
    const char* name;
    ChainTop top;
    bool drawn;
};

void PrintTo(const FadeChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttachedFade : public NodeVisibilityTest, public testing::WithParamInterface<FadeChainCase> {};

TEST_P(AttachedFade, AnAttachedNodeFadesByTheTopmostRenderableNodeOfItsChain)
{
    const FadeChainCase& c = GetParam();
    world_.CreateAttachmentPool(4);
    // The vehicle at 20 with a half size of 2 is seen at 0.1, between its fade values; the
    // lamp on it, with a half size of 0.05 at 30, alone falls below its fade end and vanishes.
    CQWorldNode* vehicle = ViewedNode(20.0f, 2.0f, 0.2f, 0.05f);
    if (c.top == ChainTop::NotRenderable) {
        vehicle->Release();
        vehicle = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
        vehicle->TransformField() = new Transform(0);
        vehicle->TransformField()->SetPositionXYZ(0.0f, 0.0f, 20.0f);
    }
    vehicle->LoadStage() = 1;
    CQWorldNode* frame = AddTopLevelNode(sector_, kNodeEnabled, 0);
    frame->TransformField() = new Transform(0);
    frame->LoadStage() = 1;
    CQWorldNode* lamp = ViewedNode(30.0f, 0.05f, 0.2f, 0.05f);
    lamp->LoadStage() = 1;
    if (c.top != ChainTop::NoChain) {
        frame->AttachToNode(vehicle, 0, kAttachScale, nullptr, 0);
        lamp->AttachToNode(frame, 0, kAttachScale, nullptr, 0);
        ASSERT_NE(lamp->Attachment(), nullptr);
    }
    const float alpha = c.top == ChainTop::Renderable ? (0.1f - 0.05f) / (0.2f - 0.05f) : 0.0f;
    EXPECT_EQ(lamp->UpdateRenderDistance(eye_), c.drawn);
    EXPECT_NEAR(lamp->RenderItem()->alpha[1], alpha, 1e-5f);
    EXPECT_FLOAT_EQ(lamp->RenderItem()->viewDepth, 900.0f) << "the depth stays the node's own";
    if (c.top != ChainTop::NoChain) {
        lamp->DetachFromNode();
        frame->DetachFromNode();
    }
    for (CQWorldNode* n : {lamp, frame, vehicle})
        n->Release();
    world_.ReleaseAttachmentPools();
}

INSTANTIATE_TEST_SUITE_P(Chains, AttachedFade,
                         testing::Values(FadeChainCase{"top_is_renderable", ChainTop::Renderable, true},
                                         FadeChainCase{"top_is_not_renderable", ChainTop::NotRenderable, false},
                                         FadeChainCase{"not_attached", ChainTop::NoChain, false}),
                         test_support::CaseNameFrom(&FadeChainCase::name));

TEST(ScreenSpaceCull, RadiiAreKeptAtZeroOrAboveWithTheirDistanceFactor)
{
    ScreenSpaceCull cull;
    cull.Set(1.0f, 100.0f, 400.0f);
    EXPECT_FLOAT_EQ(cull.distanceFactor, 1.0f / (100.0f - 400.0f));
    cull.Set(1.0f, -5.0f, -1.0f);
    EXPECT_EQ(cull.innerRadiusSquared, 0.0f);
    EXPECT_EQ(cull.outerRadiusSquared, 0.0f);
    EXPECT_EQ(cull.distanceFactor, 0.0f);
}

} // namespace
