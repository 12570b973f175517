#include "engine/animation/node_physics.h"
#include "engine/animation/actor_feature_calls.h"
#include "maths/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "actor_fixture.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "support/actor_ptr.h"
#include "support/memory_system.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr float kGravityStep = 980.0f / 3600.0f;
constexpr float kNear = 1e-5f;

// root { arm { tip }, left }: the arm has a sibling, the tip is an only child and a leaf.
ActorDataDesc RigDesc()
{
    ActorDataDesc desc;
    const char* names[4] = {"root", "arm", "tip", "left"};
    const int parents[4] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        desc.nodes.push_back(node);
    }
    return desc;
}

Vector3 Point(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

Vector3 Row3(const Matrix44& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

void ExpectNearPoint(const Vector3& got, const Vector3& want, float tolerance = kNear)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

bool Finite(const Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

class NodePhysics : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        data_ = std::make_unique<FixedActorData>(RigDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        root = &actor_->nodes[0];
        arm = &actor_->nodes[1];
        tip = &actor_->nodes[2];
        left = &actor_->nodes[3];
        ASSERT_EQ(tip->parent, arm);
        ASSERT_EQ(left->parent, root);
        for (int i = 0; i < 4; ++i) {
            actor_->nodes[i].orientation = kQuatIdentity;
            actor_->nodes[i].scale = Point(1, 1, 1);
        }
        root->position = Point(0, 0, 0);
        arm->position = Point(1, 0, 0);
        tip->position = Point(0, 0, 2);
        left->position = Point(-1, 0, 0);
        bUpdateActorNodes(actor_.get());
    }

    Actor* actor() { return actor_.get(); }

    NodePhysicsDriver* Enable(ActorNode* node, float damping, float stiffness, float angle, float gravity,
                              uint32_t flags, float limit = 0.0f)
    {
        return bEnableNodePhysics(node, actor(), 1, damping, stiffness, angle, gravity, nullptr, 0, flags, -limit,
                                  limit, -limit, limit);
    }

    // One node update after an advance of `step` frames.
    void Frame(float step)
    {
        actor_->flags |= kActorAdvanced;
        actor_->lastStep = step;
        bUpdateActorNodes(actor());
    }

    std::unique_ptr<FixedActorData> data_;
    ActorPtr actor_;
    ActorNode* root = nullptr;
    ActorNode* arm = nullptr;
    ActorNode* tip = nullptr;
    ActorNode* left = nullptr;
};

TEST_F(NodePhysics, EnablingStartsAtTheAnimatedPlaceInTheWorld)
{
    actor()->position = Point(10, 0, 0);
    bUpdateActorMatrix(actor());
    root->position = Point(0, 0, 5);
    root->scale = Point(2, 3, 4);
    bUpdateActorNodes(actor());
    NodePhysicsDriver* driver = Enable(arm, 0.1f, 0.5f, 1.0f, 1.0f, 0x1);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(arm->physics, driver);
    EXPECT_NE(arm->flags & kNodePhysicsActive, 0u);
    // (1, 0, 0) under the root's scale (2, 3, 4), then the root at (0, 0, 5), then the actor at x 10.
    ExpectNearPoint(driver->position, Point(12, 0, 5));
    EXPECT_EQ(driver->velocity.x, 0.0f);
    EXPECT_EQ(driver->velocity.y, 0.0f);
    EXPECT_EQ(driver->velocity.z, 0.0f);
    EXPECT_EQ(driver->velocity.w, 1.0f);
    ExpectNearPoint(driver->localPosition, arm->position, 0.0f);
    EXPECT_EQ(driver->nodeKey, arm->nameKey);
    EXPECT_EQ(driver->flags, 0x1u);
}

TEST_F(NodePhysics, DisablingKeepsTheDriverAndEnablingAgainRestarts)
{
    NodePhysicsDriver* driver = Enable(arm, 0.0f, 0.0f, 1.0f, 1.0f, kNodePhysicsAngleLimits);
    ASSERT_NE(driver, nullptr);
    for (int i = 0; i < 5; ++i)
        Frame(1.0f);
    EXPECT_LT(driver->velocity.y, 0.0f);
    EXPECT_EQ(bEnableNodePhysics(arm, actor(), 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0), driver);
    EXPECT_EQ(arm->flags & kNodePhysicsActive, 0u);
    EXPECT_EQ(arm->physics, driver);
    // Without the mark the pose places the node again.
    arm->position = Point(0, 3, 0);
    Frame(1.0f);
    ExpectNearPoint(Row3(arm->model), Point(0, 3, 0), 0.0f);
    EXPECT_EQ(Enable(arm, 0.0f, 0.0f, 1.0f, 1.0f, 0), driver);
    ExpectNearPoint(driver->position, Point(0, 3, 0), 0.0f);
    EXPECT_EQ(driver->velocity.y, 0.0f);
    EXPECT_EQ(driver->velocity.w, 1.0f);
}

TEST_F(NodePhysics, ARootGetsNoDriver)
{
    EXPECT_EQ(Enable(root, 0.1f, 0.5f, 1.0f, 1.0f, 0x1), nullptr);
    EXPECT_EQ(root->physics, nullptr);
    EXPECT_EQ(root->flags & kNodePhysicsActive, 0u);
    Frame(1.0f);
}

TEST_F(NodePhysics, AFailedAllocationLeavesTheNodeUnmarked)
{
    FullHeap full;
    AllocatorMessageCapture messages;
    NodePhysicsDriver* driver;
    {
        RedirectDefaultHeap redirect(full.get());
        driver = Enable(arm, 0.1f, 0.5f, 1.0f, 1.0f, 0x1);
    }
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(arm->physics, nullptr);
    EXPECT_EQ(arm->flags & kNodePhysicsActive, 0u);
    // The node update places it by its pose as before.
    arm->position = Point(0, 4, 0);
    Frame(1.0f);
    ExpectNearPoint(Row3(arm->model), Point(0, 4, 0), 0.0f);
}

struct PartsCase {
    const char* name;
    int node;  // 1 arm (has a child), 2 tip (a leaf)
    uint32_t flags;
    uint32_t storedFlags;
};

TEST_F(NodePhysics, ASecondPartOnlyForALeafThatAsksForIt)
{
    const std::vector<PartsCase> cases = {
        {"leaf asks", 2, 0x5, 0xD},
        {"leaf does not ask", 2, 0x1, 0x1},
        {"node with a child asks", 1, 0x5, 0x5},
        // The size mark belongs to the library: a caller cannot claim a second record.
        {"node with a child claims the mark", 1, 0xD, 0x5},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActorNode* node = &actor()->nodes[c.node];
        bkFree(node->physics, 1);
        node->physics = nullptr;
        NodePhysicsDriver* driver = bEnableNodePhysics(node, actor(), 1, 0.25f, 0.5f, 0.75f, 2.0f, nullptr, 77,
                                                       c.flags, -1, 1, -2, 2);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->flags, c.storedFlags);
        EXPECT_EQ(driver->callbackData, uintptr_t(77));
        if ((c.storedFlags & kNodePhysicsSecondPart) != 0) {
            const NodePhysicsDriver& second = driver[1];
            EXPECT_EQ(second.flags, c.flags & 0x3u);
            EXPECT_EQ(second.damping, 0.25f);
            EXPECT_EQ(second.stiffness, 0.5f);
            EXPECT_EQ(second.deviationAngle, 0.75f);
            EXPECT_EQ(second.gravity, 2.0f);
            EXPECT_EQ(second.secondLimits[1], 2.0f);
            EXPECT_EQ(second.nodeKey, 0u);
            EXPECT_EQ(second.callbackData, uintptr_t(0));
            EXPECT_EQ(second.callback, nullptr);
            ExpectNearPoint(second.position, driver->position, 0.0f);
            EXPECT_EQ(second.velocity.y, 0.0f);
        }
    }
    // Re-enabling keeps the record's size: the leaf's two parts stay two without asking.
    bkFree(tip->physics, 1);
    tip->physics = nullptr;
    ASSERT_NE(Enable(tip, 0, 0, 1, 0, 0x5), nullptr);
    NodePhysicsDriver* again = Enable(tip, 0, 0, 1, 0, 0x1);
    EXPECT_EQ(again->flags, 0x9u);
}

struct StepCountCase {
    const char* name;
    bool advanced;
    float lastStep;
    int steps;
};

TEST_F(NodePhysics, TheUpdateStepsTwiceAfterALongStepAndNotWithoutAnAdvance)
{
    const std::vector<StepCountCase> cases = {
        {"one frame", true, 1.0f, 1},
        {"one and a half", true, 1.5f, 1},
        {"long step", true, 1.6f, 2},
        {"no time", true, 0.0f, 0},
        {"not advanced", false, 1.0f, 0},
    };
    for (const StepCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stiffness 0, gravity 1, no damping: each step adds one fall to the velocity.
        NodePhysicsDriver* driver = Enable(arm, 0.0f, 0.0f, 1.0f, 1.0f, kNodePhysicsAngleLimits);
        ASSERT_NE(driver, nullptr);
        if (c.advanced)
            actor()->flags |= kActorAdvanced;
        actor()->lastStep = c.lastStep;
        bUpdateActorNodes(actor());
        float expected = 0.0f;
        for (int i = 0; i < c.steps; ++i)
            expected -= 1.0f * kGravityStep;
        EXPECT_EQ(driver->velocity.y, expected);
        EXPECT_EQ(actor()->flags & kActorAdvanced, 0);
    }
}

TEST_F(NodePhysics, GravityAddsAFallEachStepUntilDampingBalancesIt)
{
    const float damping = 0.25f;
    NodePhysicsDriver* driver = Enable(arm, damping, 0.0f, 1.0f, 1.0f, kNodePhysicsAngleLimits);
    ASSERT_NE(driver, nullptr);
    float v = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        Frame(1.0f);
        v = (v - kGravityStep) * (1.0f - damping);
        ASSERT_EQ(driver->velocity.y, v) << "frame " << frame;
        EXPECT_EQ(driver->velocity.x, 0.0f);
    }
    // The balance: v = (v - g) (1 - d), so v = -g (1 - d) / d.
    EXPECT_NEAR(v, -kGravityStep * (1.0f - damping) / damping, 1e-5f);
}

TEST_F(NodePhysics, AFallingPointStaysAtItsRestLengthFromThePivot)
{
    // Stiffness 0, no chord: the point falls by the velocity and is put back on the circle.
    NodePhysicsDriver* driver = Enable(arm, 0.0f, 0.0f, 1.0f, 1.0f, kNodePhysicsAngleLimits);
    ASSERT_NE(driver, nullptr);
    Vector3 x = driver->position;
    float vy = 0.0f;
    for (int frame = 0; frame < 3; ++frame) {
        Frame(1.0f);
        vy -= kGravityStep;
        Vector3 moved = Point(x.x, x.y + vy, x.z);
        const float length = bVectorLength(moved); // the pivot is the root at the origin, rest length 1
        x = Point(moved.x / length, moved.y / length, moved.z / length);
        ExpectNearPoint(driver->position, x);
        // The arm has a sibling: it is moved, the root is not turned.
        ExpectNearPoint(driver->localPosition, x);
        ExpectNearPoint(Row3(arm->model), x);
        EXPECT_EQ(driver->parentOrientation.w, 1.0f);
    }
    // Flag 0x1 clear: the pose itself never changes.
    ExpectNearPoint(arm->position, Point(1, 0, 0), 0.0f);
    EXPECT_EQ(root->orientation.w, 1.0f);
}

TEST_F(NodePhysics, FullStiffnessLandsOnTheRestPointClampedToTheRestLength)
{
    NodePhysicsDriver* driver = Enable(arm, 0.0f, 1.0f, 1.0f, 0.0f, kNodePhysicsStoreLocal);
    ASSERT_NE(driver, nullptr);
    // The point is somewhere else; the pose moves the rest point to (0, 2, 0) at length 2.
    driver->position = Point(5, 5, 5);
    arm->position = Point(0, 2, 0);
    Frame(1.0f);
    ExpectNearPoint(driver->position, Point(0, 2, 0));
    ExpectNearPoint(arm->position, Point(0, 2, 0));
    ExpectNearPoint(Row3(arm->model), Point(0, 2, 0));
}

TEST_F(NodePhysics, TheDeviationChordHoldsThePointNearItsRestPoint)
{
    // Gravity alone would pull the point far below; the chord of 0.2 rad keeps it within
    // 2 sin(0.1) of the rest point (0, 0, 2) around the arm, before the rest-length step.
    const float angle = 0.2f;
    NodePhysicsDriver* driver = Enable(tip, 0.0f, 0.0f, angle, 10.0f, 0);
    ASSERT_NE(driver, nullptr);
    Frame(1.0f);
    const Vector3 a = Point(1, 0, 2);
    const Vector3 pivot = Point(1, 0, 0);
    const float chord = 2.0f * std::sin(angle / 2.0f) * 2.0f;
    // The offset from A is straight down (stiffness 0, velocity only the fall), cut to the chord.
    Vector3 x = Point(a.x, a.y - chord, a.z);
    Vector3 out = bVectorSub(x, pivot, 1.0f);
    const float length = bVectorLength(out);
    x = Point(pivot.x + out.x / length * 2.0f, pivot.y + out.y / length * 2.0f, pivot.z + out.z / length * 2.0f);
    ExpectNearPoint(driver->position, x);
}

TEST_F(NodePhysics, AnOnlyChildTurnsItsParentTowardsTheNewPoint)
{
    for (uint32_t flags : {0u, uint32_t(kNodePhysicsStoreLocal)}) {
        SCOPED_TRACE(flags);
        SetUp();
        // A chord wider than the fall, so only the rest length bounds the point.
        NodePhysicsDriver* driver = Enable(tip, 0.0f, 0.0f, 3.0f, 1.0f, flags);
        ASSERT_NE(driver, nullptr);
        Frame(1.0f);
        // The tip hangs from the arm at (1, 0, 0): the point is on the circle of radius 2.
        const Vector3 x = driver->position;
        EXPECT_NEAR(bVectorLength(bVectorSub(x, Point(1, 0, 0), 1.0f)), 2.0f, kNear);
        EXPECT_LT(x.y, 0.0f);
        // The arm turned so that the tip's unchanged local position points at the point.
        Vector3 turned;
        bQuatRotateVector(&turned, driver->parentOrientation, tip->position);
        ExpectNearPoint(turned, bVectorSub(x, Point(1, 0, 0), 1.0f));
        ExpectNearPoint(Row3(tip->model), x);
        ExpectNearPoint(driver->localPosition, tip->position, 0.0f);
        Matrix44 m;
        bQuatToMatrix(&m, driver->parentOrientation);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(arm->model.m[r][c], m.m[r][c], kNear);
        if ((flags & kNodePhysicsStoreLocal) != 0)
            EXPECT_EQ(arm->orientation.x, driver->parentOrientation.x);
        else
            EXPECT_EQ(arm->orientation.w, 1.0f);
        ExpectNearPoint(tip->position, Point(0, 0, 2), 0.0f);
    }
}

TEST_F(NodePhysics, APointOnTheRestDirectionLeavesTheParentAlone)
{
    NodePhysicsDriver* driver = Enable(tip, 0.0f, 1.0f, 1.0f, 0.0f, kNodePhysicsStoreLocal);
    ASSERT_NE(driver, nullptr);
    driver->position = Point(1, 0, 7);  // on the line through the arm and the rest point
    Frame(1.0f);
    ExpectNearPoint(driver->position, Point(1, 0, 2));
    EXPECT_EQ(driver->parentOrientation.x, 0.0f);
    EXPECT_EQ(driver->parentOrientation.w, 1.0f);
    EXPECT_EQ(arm->orientation.w, 1.0f);
}

TEST_F(NodePhysics, AngleLimitsDropTheFirstAngleAndClampTheOthers)
{
    const float limit = 0.05f;
    NodePhysicsDriver* driver = Enable(tip, 0.0f, 0.0f, 1.0f, 20.0f, kNodePhysicsAngleLimits, limit);
    ASSERT_NE(driver, nullptr);
    driver->velocity = Point(0.5f, 0, 0);
    Frame(1.0f);
    float a = 1.0f;
    float b = 1.0f;
    float c = 1.0f;
    bQuatToEulerAngles(driver->parentOrientation, &a, &b, &c);
    EXPECT_NEAR(a, 0.0f, kNear);
    EXPECT_LE(std::fabs(b), limit + kNear);
    EXPECT_LE(std::fabs(c), limit + kNear);
    // The unlimited turn is far larger, so the limits bit.
    EXPECT_NEAR(std::max(std::fabs(b), std::fabs(c)), limit, kNear);
}

TEST_F(NodePhysics, TheSecondPartTurnsTheNodeItself)
{
    NodePhysicsDriver* driver = Enable(tip, 0.0f, 0.0f, 1.0f, 1.0f, kNodePhysicsWantSecondPart);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->flags & kNodePhysicsSecondPart, kNodePhysicsSecondPart);
    for (int i = 0; i < 3; ++i)
        Frame(1.0f);
    const NodePhysicsDriver& second = driver[1];
    // The second part swings the tip about itself: its results turn the tip.
    EXPECT_NE(second.parentOrientation.w, 1.0f);
    Matrix44 turn;
    bQuatToMatrix(&turn, second.parentOrientation);
    Matrix44 expected;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += turn.m[r][k] * arm->model.m[k][c];
            expected.m[r][c] = sum;
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tip->model.m[r][c], expected.m[r][c], kNear);
    // A frame without an advance applies both parts' last results again.
    const Matrix44 stepped = tip->model;
    bUpdateActorNodes(actor());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(tip->model.m[r][c], stepped.m[r][c]);
}

TEST_F(NodePhysics, ASecondPartTurnsTheNodeWhereTheFirstPartMovedIt)
{
    // The left node has a sibling: the first part moves it, the second turns it there.
    NodePhysicsDriver* driver = Enable(left, 0.0f, 0.0f, 3.0f, 1.0f, kNodePhysicsWantSecondPart);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->flags & kNodePhysicsSecondPart, kNodePhysicsSecondPart);
    for (int i = 0; i < 2; ++i)
        Frame(1.0f);
    EXPECT_LT(driver->localPosition.y, 0.0f);
    ExpectNearPoint(Row3(left->model), driver->localPosition);
    Matrix44 turn;
    bQuatToMatrix(&turn, driver[1].parentOrientation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(left->model.m[r][c], turn.m[r][c], kNear);
    ExpectNearPoint(left->position, Point(-1, 0, 0), 0.0f);
}

TEST_F(NodePhysics, NoStepsOnlyRecomputeTheResultsFromThePoint)
{
    NodePhysicsDriver* driver = Enable(tip, 0.5f, 0.5f, 1.0f, 1.0f, 0);
    ASSERT_NE(driver, nullptr);
    // The point beside the rest point, on the arm's circle of radius 2: (1, 2, 0) from the arm.
    driver->position = Point(1, 2, 0);
    driver->velocity = Point(0.25f, 0, 0);
    bStepNodePhysicsDriver(driver, tip, arm, actor(), 0);
    ExpectNearPoint(driver->position, Point(1, 2, 0), 0.0f);
    EXPECT_EQ(driver->velocity.x, 0.25f);
    Vector3 turned;
    bQuatRotateVector(&turned, driver->parentOrientation, tip->position);
    ExpectNearPoint(turned, Point(0, 2, 0));
}

TEST_F(NodePhysics, TheFastPathStepsDriversAsTheGeneralPathDoes)
{
    ActorPtr fast(bCreateActor(nullptr, data_->get(), 1, 0, kCreateActorNoScale, 0));
    ASSERT_NE(fast, nullptr);
    for (int i = 0; i < 4; ++i) {
        fast->nodes[i].orientation = kQuatIdentity;
        fast->nodes[i].position = actor()->nodes[i].position;
        fast->nodes[i].scale = Point(1, 1, 1);
    }
    bUpdateActorNodes(fast.get());
    NodePhysicsDriver* general = Enable(tip, 0.1f, 0.2f, 1.0f, 1.0f, kNodePhysicsStoreLocal);
    NodePhysicsDriver* quick =
        bEnableNodePhysics(&fast->nodes[2], fast.get(), 1, 0.1f, 0.2f, 1.0f, 1.0f, nullptr, 0, kNodePhysicsStoreLocal,
                           0, 0, 0, 0);
    ASSERT_NE(general, nullptr);
    ASSERT_NE(quick, nullptr);
    for (int frame = 0; frame < 4; ++frame) {
        Frame(1.0f);
        fast->flags |= kActorAdvanced;
        fast->lastStep = 1.0f;
        bUpdateActorNodes(fast.get());
    }
    EXPECT_LT(quick->position.y, 0.0f);
    ExpectNearPoint(quick->position, general->position);
    ExpectNearPoint(Row3(fast->nodes[2].model), Row3(tip->model));
    EXPECT_NEAR(fast->nodes[1].orientation.x, arm->orientation.x, kNear);
}

struct OddValuesCase {
    const char* name;
    float damping;
    float stiffness;
    float angle;
    float gravity;
    Vector3 armPosition;
    Vector3 rootScale;
};

TEST_F(NodePhysics, ZeroAndNegativeDesignerValuesStayFinite)
{
    const std::vector<OddValuesCase> cases = {
        {"zeros", 0, 0, 0, 0, Point(1, 0, 0), Point(1, 1, 1)},
        {"negatives", -0.5f, -1.0f, -1.0f, -2.0f, Point(1, 0, 0), Point(1, 1, 1)},
        {"zero rest length", 0.1f, 0.5f, 1.0f, 1.0f, Point(0, 0, 0), Point(1, 1, 1)},
        {"zero parent scale", 0.1f, 0.5f, 1.0f, 1.0f, Point(1, 0, 0), Point(0, 0, 0)},
    };
    for (const OddValuesCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm->position = c.armPosition;
        root->scale = c.rootScale;
        bUpdateActorNodes(actor());
        for (uint32_t flags : {0u, uint32_t(kNodePhysicsAngleLimits)}) {
            ASSERT_NE(Enable(arm, c.damping, c.stiffness, c.angle, c.gravity, flags | kNodePhysicsStoreLocal), nullptr);
            ASSERT_NE(Enable(tip, c.damping, c.stiffness, c.angle, c.gravity, flags | 0x5), nullptr);
            for (int i = 0; i < 5; ++i)
                Frame(2.0f);
            for (int n = 0; n < 4; ++n)
                EXPECT_TRUE(Finite(actor()->nodes[n].model)) << "node " << n;
            EXPECT_TRUE(std::isfinite(arm->position.x) && std::isfinite(arm->position.y));
        }
    }
}

Vector3 g_pivotSeen;
uintptr_t g_dataSeen;

void PullUp(Actor*, ActorNode*, NodePhysicsDriver* driver, Vector3* position, Vector3*, const Vector3& pivot)
{
    g_pivotSeen = pivot;
    g_dataSeen = driver->callbackData;
    position->y += 100.0f;
}

TEST_F(NodePhysics, TheCallbackMovesThePointBeforeTheRestLength)
{
    actor()->position = Point(0, 0, 3);
    bUpdateActorMatrix(actor());
    bUpdateActorNodes(actor());
    NodePhysicsDriver* driver =
        bEnableNodePhysics(arm, actor(), 1, 0, 0, 1, 0, PullUp, uintptr_t(0x1234), kNodePhysicsAngleLimits, 0, 0, 0, 0);
    ASSERT_NE(driver, nullptr);
    g_dataSeen = 0;
    Frame(1.0f);
    EXPECT_EQ(g_dataSeen, uintptr_t(0x1234));
    // The pivot is the root in the world.
    ExpectNearPoint(g_pivotSeen, Point(0, 0, 3), 0.0f);
    // (1, 100, 3) from the pivot (0, 0, 3), put back at length 1.
    const float length = std::sqrt(1.0f + 100.0f * 100.0f);
    ExpectNearPoint(driver->position, Point(1.0f / length, 100.0f / length, 3.0f));
}

// The designer action reaches the library through the actor feature port: each setting lands
// in the driver field of its place, and a disable takes the node back without freeing it.
TEST_F(NodePhysics, TheFeaturePortHandsTheActionSettingsToTheDriver)
{
    ActorLibraryFeatureCalls calls;
    ActorNodePhysics settings{};
    settings.enable = 1;
    settings.first = 0.1f;
    settings.second = 0.15f;
    settings.third = 30.0f;
    settings.fourth = -2.0f;
    settings.mode = 2;
    settings.angles[0] = -10.0f;
    settings.angles[1] = 20.0f;
    settings.angles[2] = -30.0f;
    settings.angles[3] = 40.0f;
    calls.EnableNodePhysics(reinterpret_cast<bActorNode*>(arm), reinterpret_cast<bActor*>(actor()), settings);
    NodePhysicsDriver* driver = arm->physics;
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(arm->flags & kNodePhysicsActive, 0u);
    EXPECT_EQ(driver->damping, 0.1f);
    EXPECT_EQ(driver->stiffness, 0.15f);
    EXPECT_EQ(driver->deviationAngle, 30.0f);
    EXPECT_EQ(driver->gravity, -2.0f);
    EXPECT_EQ(driver->flags, kNodePhysicsAngleLimits);
    EXPECT_EQ(driver->firstLimits[0], -10.0f);
    EXPECT_EQ(driver->firstLimits[1], 20.0f);
    EXPECT_EQ(driver->secondLimits[0], -30.0f);
    EXPECT_EQ(driver->secondLimits[1], 40.0f);
    EXPECT_EQ(driver->callback, nullptr);

    settings.enable = 0;
    calls.EnableNodePhysics(reinterpret_cast<bActorNode*>(arm), reinterpret_cast<bActor*>(actor()), settings);
    EXPECT_EQ(arm->flags & kNodePhysicsActive, 0u);
    EXPECT_EQ(arm->physics, driver);
    // A missing node or actor is nothing to drive.
    calls.EnableNodePhysics(nullptr, reinterpret_cast<bActor*>(actor()), settings);
    calls.EnableNodePhysics(reinterpret_cast<bActorNode*>(arm), nullptr, settings);
}

} // namespace
