// The per-node movements and material slots on nodes of the arena (player_arena.h): the
// easings against values worked out here, moves with their three end modes, a duration of 0,
// rotations, shakes with their jolts, a ridden node, a simulation body placed at its node, and
// the material slots through a recording constant port.

#include "player_arena.h"
#include "engine/objects/simulation_object.h"
#include "engine/world/node_attachments.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/world/custom_user_data.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

struct EaseCase {
    int32_t easing;
    float elapsed;
    float duration;
    double expected;
};

TEST(WendralEasing, EachEasingGivesItsCurveClampedAndAnyOtherOne)
{
    const double pi = 3.14159265358979323846;
    const EaseCase cases[] = {
        {0, 0.25f, 1.0f, 0.25},
        {0, 3.0f, 2.0f, 1.0},  // t clamped
        {0, -1.0f, 2.0f, 0.0},
        {1, 0.5f, 1.0f, 1.0 - std::cos(0.5 * pi / 2.0)},
        {1, 0.9f, 3.0f, 1.0 - std::cos(0.3 * pi / 2.0)},
        {2, 0.5f, 1.0f, std::sin(0.5 * pi / 2.0)},
        {2, 0.1f, 0.4f, std::sin(0.25 * pi / 2.0)},
        {3, 0.25f, 1.0f, (1.0 - std::cos(0.25 * pi)) / 2.0},
        {3, 0.75f, 1.0f, (1.0 - std::cos(0.75 * pi)) / 2.0},
        {4, 0.1f, 1.0f, 1.0},
        {-1, 0.1f, 1.0f, 1.0},
        // No duration: over at once, as a number.
        {0, 0.0f, 0.0f, 1.0},
        {2, 0.5f, -1.0f, 1.0},
        {1, 0.0f, std::nanf(""), 1.0},
    };
    for (const EaseCase& c : cases)
        EXPECT_NEAR(WendralEasedValue(c.easing, c.elapsed, c.duration), c.expected, 1e-6)
            << "easing " << c.easing << " at " << c.elapsed << " of " << c.duration;
    EXPECT_TRUE(WendralEaseFinished(1.0f));
    EXPECT_TRUE(WendralEaseFinished(1.0f - 0.00001f));
    EXPECT_FALSE(WendralEaseFinished(1.0f - 0.0001f));
    EXPECT_FALSE(WendralEaseFinished(0.5f));
}

class NodeMovements : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        OpenArena();
        if (HasFatalFailure())
            return;
        data_.Init();
        node_ = Named("PointB");
        ASSERT_NE(node_, nullptr);
        ASSERT_NE(node_->TransformField(), nullptr);
        savedSeed_ = bkRandomSeed;
    }
    void TearDown() override
    {
        bkRandomSeed = savedSeed_;
        PlayerArenaTest::TearDown();
    }
    WendralMovementBlock Block(int32_t endMode, float duration) const
    {
        WendralMovementBlock b{};
        b.node = node_;
        b.duration = duration;
        b.endMode = endMode;
        b.easing = kEasingLinear;
        return b;
    }
    static void Put(float (&to)[4], float x, float y, float z, float w = 1.0f)
    {
        to[0] = x;
        to[1] = y;
        to[2] = z;
        to[3] = w;
    }
    Vector3 At() const { return node_->TransformField()->position; }

    WendralCustomUserData data_;
    CQWorldNode* node_ = nullptr;
    uint32_t savedSeed_ = 0;
};

struct MoveEndCase {
    const char* name;
    int32_t endMode;
    bool stillActive;
    float nextX;  // where the step after the end puts x
};

void PrintTo(const MoveEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeMoveEnd : public NodeMovements, public ::testing::WithParamInterface<MoveEndCase> {};

TEST_P(NodeMoveEnd, AMoveLerpsToItsEndAndThenStopsTurnsBackOrTravelsOn)
{
    const MoveEndCase& c = GetParam();
    if (HasFatalFailure())
        return;
    WendralMovementBlock b = Block(c.endMode, 1.0f);
    Put(b.start, 100.0f, 200.0f, 0.0f);
    Put(b.end, 300.0f, 600.0f, 0.0f);
    data_.movements.Start(kMovementMove, b);
    ASSERT_TRUE(data_.movements.IsActive(kMovementMove));
    const float xs[] = {150.0f, 200.0f, 250.0f, 300.0f};
    const float ys[] = {300.0f, 400.0f, 500.0f, 600.0f};
    for (int step = 0; step < 4; ++step) {
        node_->TransformField()->flags &= uint16_t(~kTransformChanged);
        data_.movements.Update(0.25f);
        EXPECT_FLOAT_EQ(At().x, xs[step]) << step;
        EXPECT_FLOAT_EQ(At().y, ys[step]) << step;
        EXPECT_NE(node_->TransformField()->flags & kTransformChanged, 0) << step;
    }
    EXPECT_EQ(data_.movements.IsActive(kMovementMove), c.stillActive);
    data_.movements.Update(0.25f);
    EXPECT_FLOAT_EQ(At().x, c.nextX);
}

INSTANTIATE_TEST_SUITE_P(EndModes, NodeMoveEnd,
                         ::testing::Values(MoveEndCase{"Stop", kAnimationEndStop, false, 300.0f},
                                           MoveEndCase{"BackAndForth", kAnimationEndBackAndForth, true, 250.0f},
                                           MoveEndCase{"Continue", kAnimationEndContinue, true, 350.0f}),
                         [](const ::testing::TestParamInfo<MoveEndCase>& info) { return std::string(info.param.name); });

TEST_F(NodeMovements, ARunningKindIgnoresStartAndPausedOrZeroDurationMovesBehave)
{
    if (HasFatalFailure())
        return;
    WendralMovementBlock b = Block(kAnimationEndStop, 1.0f);
    Put(b.start, 0.0f, 0.0f, 0.0f);
    Put(b.end, 100.0f, 0.0f, 0.0f);
    data_.movements.Start(kMovementMove, b);
    WendralMovementBlock other = Block(kAnimationEndStop, 9.0f);
    Put(other.end, -500.0f, 0.0f, 0.0f);
    data_.movements.Start(kMovementMove, other);
    EXPECT_FLOAT_EQ(data_.movements.blocks[kMovementMove].duration, 1.0f) << "the running move kept its block";
    data_.movements.Update(0.5f);
    EXPECT_FLOAT_EQ(At().x, 50.0f);
    data_.movements.SetPaused(kMovementMove, 1);
    data_.movements.Update(0.5f);
    EXPECT_FLOAT_EQ(At().x, 50.0f) << "paused: no time passes";
    data_.movements.Stop(kMovementMove);
    EXPECT_FALSE(data_.movements.IsActive(kMovementMove));

    // A move of no duration (or a negative one) is at its end at the first step, never NaN.
    for (float duration : {0.0f, -2.0f}) {
        WendralMovementBlock now = Block(kAnimationEndStop, duration);
        Put(now.start, 10.0f, 20.0f, 0.0f);
        Put(now.end, 70.0f, 80.0f, 0.0f);
        data_.movements.Start(kMovementMove, now);
        data_.movements.Update(0.0f);
        EXPECT_FLOAT_EQ(At().x, 70.0f) << duration;
        EXPECT_FLOAT_EQ(At().y, 80.0f) << duration;
        EXPECT_FALSE(data_.movements.IsActive(kMovementMove)) << duration;
    }
}

Quaternion AboutZ(float angle)
{
    return {0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f)};
}

TEST_F(NodeMovements, ARotationMarksTheNodeRotatedTurnsHalfWayAndContinuesByTheSameTurn)
{
    if (HasFatalFailure())
        return;
    const float quarter = 1.5707964f;
    node_->TransformField()->SetRotation(kQuatIdentity);
    node_->TransformField()->flags &= uint16_t(~kTransformRotated);
    WendralMovementBlock b = Block(kAnimationEndContinue, 1.0f);
    const Quaternion start = kQuatIdentity;
    const Quaternion end = AboutZ(quarter);
    Put(b.start, start.x, start.y, start.z, start.w);
    Put(b.end, end.x, end.y, end.z, end.w);
    for (int32_t interpolation : {0, kRotateSlerpPerpendicular}) {
        SCOPED_TRACE(interpolation);
        WendralCustomUserData data;
        data.Init();
        b.interpolation = interpolation;
        data.movements.Start(kMovementRotate, b);
        EXPECT_NE(node_->TransformField()->flags & kTransformRotated, 0) << "marked at the start";
        data.movements.Update(0.5f);
        const Quaternion q = node_->TransformField()->rotation;
        const Quaternion half = AboutZ(quarter / 2.0f);
        EXPECT_NEAR(q.z, half.z, 1e-4f);
        EXPECT_NEAR(q.w, half.w, 1e-4f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f) << "normalised";
        data.movements.Update(0.5f);
        ASSERT_TRUE(data.movements.IsActive(kMovementRotate));
        // Continue: from the old end on by the same quarter turn.
        const WendralMovementBlock& next = data.movements.blocks[kMovementRotate];
        const Quaternion twice = AboutZ(2.0f * quarter);
        EXPECT_NEAR(next.start[2], end.z, 1e-5f);
        EXPECT_NEAR(next.start[3], end.w, 1e-5f);
        const float sign = next.end[3] * twice.w + next.end[2] * twice.z < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * next.end[2], twice.z, 1e-4f);
        EXPECT_NEAR(sign * next.end[3], twice.w, 1e-4f);
        EXPECT_EQ(next.elapsed, 0.0f);
        node_->TransformField()->SetRotation(kQuatIdentity);
        node_->TransformField()->flags &= uint16_t(~kTransformRotated);
    }
}

// Starting a rotation marks the node and every node below it rotated; starting it again while
// it runs marks nothing.
TEST_F(NodeMovements, StartingARotationMarksTheNodesDescendantsRotated)
{
    if (HasFatalFailure())
        return;
    CQWorldNode* physics = Named("Physics");
    ASSERT_NE(physics, nullptr);
    std::vector<CQWorldNode*> below;
    for (const char* name : {"Hero", "PointA", "PointB", "Blocker"}) {
        CQWorldNode* node = Named(name);
        ASSERT_NE(node, nullptr) << name;
        ASSERT_NE(node->TransformField(), nullptr) << name;
        node->TransformField()->flags &= uint16_t(~kTransformRotated);
        below.push_back(node);
    }
    WendralMovementBlock b = Block(kAnimationEndStop, 1.0f);
    b.node = Named("PointA");
    b.start[3] = 1.0f;
    b.end[3] = 1.0f;
    data_.movements.Start(kMovementRotate, b);
    EXPECT_NE(below[1]->TransformField()->flags & kTransformRotated, 0);
    EXPECT_EQ(below[2]->TransformField()->flags & kTransformRotated, 0) << "a sibling is not below it";
    below[1]->TransformField()->flags &= uint16_t(~kTransformRotated);
    b.node = physics;
    data_.movements.Start(kMovementRotate, b);
    EXPECT_EQ(below[1]->TransformField()->flags & kTransformRotated, 0) << "running: the start is ignored";
    data_.movements.Stop(kMovementRotate);
    data_.movements.Start(kMovementRotate, b);
    for (CQWorldNode* node : below)
        EXPECT_NE(node->TransformField()->flags & kTransformRotated, 0) << node->NameHash();
}

// Frames of running movements and material slots allocate nothing.
TEST_F(NodeMovements, SteppingTheSlotsAllocatesNothing)
{
    if (HasFatalFailure())
        return;
    if (world_->attachmentPools.Count() == 0)
        world_->CreateAttachmentPool(4);
    node_->AttachToNode(Named("PointA"), 0, kAttachAll, nullptr, 0);
    WendralCustomUserData blocker;
    blocker.Init();
    WendralMovementBlock move = Block(kAnimationEndBackAndForth, 0.3f);
    Put(move.end, 10.0f, 10.0f, 0.0f);
    WendralMovementBlock turn = Block(kAnimationEndContinue, 0.7f);
    turn.start[3] = 1.0f;
    turn.end[2] = 0.38268343f;
    turn.end[3] = 0.92387953f;
    WendralMovementBlock shake = Block(kAnimationEndContinue, 0.5f);
    shake.end[0] = 3.0f;
    shake.randomRange = 1.0f;
    shake.interval = 0.05f;
    data_.movements.Start(kMovementMove, move);
    data_.movements.Start(kMovementRotate, turn);
    data_.movements.Start(kMovementShake, shake);
    move.node = Named("Blocker");
    blocker.movements.Start(kMovementMove, move);
    WendralMaterialSlot* tint = data_.materials.Begin(kMaterialSlotTintAlpha);
    tint->node = node_;
    tint->duration = 0.4f;
    tint->endMode = kAnimationEndContinue;
    data_.movements.Update(0.01f);
    test_support::ScopedHeap counted(1u << 20);
    test_support::RedirectDefaultHeap redirect(counted.get());
    const uint32_t blocks = counted->blocksUsed;
    for (int frame = 0; frame < 120; ++frame) {
        data_.movements.Update(1.0f / 60.0f);
        blocker.movements.Update(1.0f / 60.0f);
        data_.materials.Update(1.0f / 60.0f);
    }
    EXPECT_EQ(counted->blocksUsed, blocks);
    EXPECT_TRUE(data_.movements.IsActive(kMovementShake));
    node_->DetachFromNode();
}

TEST_F(NodeMovements, ShakeJoltsEveryIntervalWithThreeDrawsInOrderAndReturnsToRest)
{
    if (HasFatalFailure())
        return;
    WendralMovementBlock b = Block(kAnimationEndStop, 1.0f);
    Put(b.start, 400.0f, 500.0f, 0.0f);
    Put(b.end, 10.0f, 20.0f, 30.0f, 0.0f);
    b.randomRange = 2.0f;
    b.interval = 0.25f;
    data_.movements.Start(kMovementShake, b);
    bkRandomSeed = 12345;
    uint32_t seed = 12345;
    for (int step = 0; step < 3; ++step) {
        const Vector3 before = At();
        data_.movements.Update(0.125f);  // half an interval: no jolt
        EXPECT_FLOAT_EQ(At().x, before.x) << step;
        // The expected draws, made from the same seed on the side.
        const uint32_t drawn = bkRandomSeed;
        bkRandomSeed = seed;
        const float r1 = bRandomFloatRange(-2.0f, 2.0f);
        const float r2 = bRandomFloatRange(-2.0f, 2.0f);
        const float r3 = bRandomFloatRange(-2.0f, 2.0f);
        seed = bkRandomSeed;
        bkRandomSeed = drawn;
        data_.movements.Update(0.125f);
        EXPECT_FLOAT_EQ(At().x, 400.0f + r1 * 10.0f) << step;
        EXPECT_FLOAT_EQ(At().y, 500.0f + r2 * 20.0f) << step;
        EXPECT_FLOAT_EQ(At().z, 0.0f + r3 * 30.0f) << step;
        EXPECT_EQ(bkRandomSeed, seed) << "three draws a jolt";
    }
    data_.movements.Update(0.25f);
    EXPECT_FALSE(data_.movements.IsActive(kMovementShake));
    EXPECT_FLOAT_EQ(At().x, 400.0f) << "back at rest";
    EXPECT_FLOAT_EQ(At().y, 500.0f);

    // An interval longer than the duration: the shake ends without a jolt, nothing drawn.
    WendralMovementBlock quiet = b;
    quiet.interval = 2.0f;
    data_.movements.Start(kMovementShake, quiet);
    const uint32_t before = bkRandomSeed;
    for (int step = 0; step < 5; ++step)
        data_.movements.Update(0.25f);
    EXPECT_FALSE(data_.movements.IsActive(kMovementShake));
    EXPECT_EQ(bkRandomSeed, before);
}

TEST_F(NodeMovements, JoltsTurnWithTheNodeWhenAskedAndAMoveCarriesTheShake)
{
    if (HasFatalFailure())
        return;
    node_->TransformField()->SetRotation(AboutZ(1.5707964f));
    WendralMovementBlock b = Block(kAnimationEndContinue, 10.0f);
    Put(b.start, 0.0f, 0.0f, 0.0f);
    Put(b.end, 10.0f, 0.0f, 0.0f, 0.0f);
    b.randomRange = 1.0f;
    b.interval = 0.0f;
    b.rotateWithNode = 1;
    data_.movements.Start(kMovementShake, b);
    data_.movements.Update(0.1f);
    const float length = std::sqrt(At().x * At().x + At().y * At().y);
    EXPECT_NEAR(std::fabs(At().x), 0.0f, 1e-4f * (1.0f + length)) << "an x jolt turned a quarter turn";
    data_.movements.Stop(kMovementShake);

    // A running move: the jolt is added to where the move put the node, and when the move
    // stops the shake's rest position becomes the node's.
    node_->TransformField()->SetRotation(kQuatIdentity);
    WendralMovementBlock move = Block(kAnimationEndStop, 0.5f);
    Put(move.start, 0.0f, 0.0f, 0.0f);
    Put(move.end, 1000.0f, 0.0f, 0.0f);
    WendralMovementBlock shake = Block(kAnimationEndContinue, 10.0f);
    Put(shake.start, -7.0f, -7.0f, 0.0f);
    Put(shake.end, 0.0f, 5.0f, 0.0f, 0.0f);
    shake.randomRange = 1.0f;
    shake.interval = 0.0f;
    data_.movements.Start(kMovementMove, move);
    data_.movements.Start(kMovementShake, shake);
    data_.movements.Update(0.25f);
    EXPECT_FLOAT_EQ(At().x, 500.0f) << "the move's place, shaken only in y";
    EXPECT_LE(std::fabs(At().y), 5.0f);
    data_.movements.Update(0.25f);
    EXPECT_FALSE(data_.movements.IsActive(kMovementMove));
    EXPECT_FLOAT_EQ(data_.movements.blocks[kMovementShake].start[0], 1000.0f);
}

TEST_F(NodeMovements, ARiddenNodeMovesItsRidingRecordAndABodyIsPlacedAtItsNode)
{
    if (HasFatalFailure())
        return;
    if (world_->attachmentPools.Count() == 0)
        world_->CreateAttachmentPool(4);
    CQWorldNode* carrier = Named("PointA");
    ASSERT_NE(carrier, nullptr);
    node_->AttachToNode(carrier, 0, kAttachAll, nullptr, 0);
    ASSERT_NE(node_->StateFlags() & kNodeStateAttached, 0u);
    const Vector3 own = At();
    WendralMovementBlock b = Block(kAnimationEndStop, 1.0f);
    Put(b.start, 0.0f, 0.0f, 0.0f);
    Put(b.end, 40.0f, -20.0f, 0.0f);
    data_.movements.Start(kMovementMove, b);
    data_.movements.Update(0.5f);
    const auto* record = static_cast<const NodeAttachment*>(node_->Attachment());
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->offset, nullptr);
    EXPECT_FLOAT_EQ(record->offset->position.x, 20.0f);
    EXPECT_FLOAT_EQ(record->offset->position.y, -10.0f);
    EXPECT_FLOAT_EQ(At().x, own.x) << "the node's own transform is the attachment's to place";
    EXPECT_NE(node_->TransformField()->flags & kTransformChanged, 0);
    node_->DetachFromNode();

    // A simulation body follows its node.
    CQWorldNode* blocker = Named("Blocker");
    ASSERT_NE(blocker, nullptr);
    CQSimulationObject* object = CQSimulationObject::Of(blocker);
    ASSERT_NE(object, nullptr);
    WendralCustomUserData data;
    data.Init();
    WendralMovementBlock push = Block(kAnimationEndStop, 1.0f);
    push.node = blocker;
    const Vector3 from = blocker->TransformField()->position;
    Put(push.start, from.x, from.y, 0.0f);
    Put(push.end, from.x, from.y + 300.0f, 0.0f);
    data.movements.Start(kMovementMove, push);
    object->placed = false;
    data.movements.Update(0.5f);
    EXPECT_TRUE(object->placed);
    EXPECT_FLOAT_EQ(object->placedPosition.y, from.y + 150.0f);
}

// A constant port that keeps the constants of the nodes it is asked about.
struct RecordedConstants {
    std::map<std::tuple<CQWorldNode*, int, uint32_t>, std::vector<float>> values;
    int writes = 0;
};
RecordedConstants* gRecorded = nullptr;

bool RecordedRead(CQWorldNode* node, uint8_t pass, uint32_t hash, float out[4])
{
    auto found = gRecorded->values.find({node, pass, hash});
    if (found == gRecorded->values.end())
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = found->second[size_t(i)];
    return true;
}

bool RecordedWrite(CQWorldNode* node, uint8_t pass, uint32_t hash, const float values[4])
{
    auto found = gRecorded->values.find({node, pass, hash});
    if (found == gRecorded->values.end())
        return false;
    found->second.assign(values, values + 4);
    ++gRecorded->writes;
    return true;
}

const NodeMaterialConstantPort kRecordedPort = {&RecordedRead, &RecordedWrite};

class NodeMaterialSlots : public NodeMovements {
protected:
    void SetUp() override
    {
        NodeMovements::SetUp();
        if (HasFatalFailure())
            return;
        gRecorded = &recorded_;
        saved_ = SetNodeMaterialConstantPort(&kRecordedPort);
        recorded_.values[{node_, 1, HashName("TintColor")}] = {0.1f, 0.2f, 0.3f, 0.4f};
        recorded_.values[{node_, 0, HashName("UVMulXYAddZW")}] = {1.0f, 1.0f, 0.0f, 0.0f};
    }
    void TearDown() override
    {
        SetNodeMaterialConstantPort(saved_);
        gRecorded = nullptr;
        NodeMovements::TearDown();
    }
    const std::vector<float>& Tint() { return recorded_.values[{node_, 1, HashName("TintColor")}]; }
    const std::vector<float>& Uv() { return recorded_.values[{node_, 0, HashName("UVMulXYAddZW")}]; }
    RecordedConstants recorded_;
    const NodeMaterialConstantPort* saved_ = nullptr;
};

TEST_F(NodeMaterialSlots, TheSlotsChangeTheirValuesOfTheConstantForTheirPassAndEndByTheirMode)
{
    if (HasFatalFailure())
        return;
    WendralMaterialSlot* tint = data_.materials.Begin(kMaterialSlotTintAlpha);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(data_.materials.Begin(kMaterialSlotTintAlpha), nullptr) << "running already";
    tint->node = node_;
    tint->pass = 1;
    tint->duration = 1.0f;
    tint->endMode = kAnimationEndBackAndForth;
    tint->easing = kEasingLinear;
    tint->values[0] = 0.0f;
    tint->values[1] = 0.8f;
    data_.materials.Update(0.25f);
    EXPECT_FLOAT_EQ(Tint()[3], 0.2f);
    EXPECT_FLOAT_EQ(Tint()[0], 0.1f) << "the other values are written back as read";
    EXPECT_FLOAT_EQ(Tint()[2], 0.3f);
    EXPECT_FLOAT_EQ(data_.materials.GetTintAlpha(kMaterialSlotTintAlpha), 0.2f);
    data_.materials.Update(0.75f);
    EXPECT_FLOAT_EQ(Tint()[3], 0.8f);
    EXPECT_TRUE(data_.materials.IsActive(kMaterialSlotTintAlpha));
    data_.materials.Update(0.25f);
    EXPECT_FLOAT_EQ(Tint()[3], 0.6f) << "back towards the start";

    WendralMaterialSlot* uv = data_.materials.Begin(kMaterialSlotUvOffset);
    ASSERT_NE(uv, nullptr);
    uv->node = node_;
    uv->pass = 0;
    uv->duration = 0.0f;  // jumps to the end
    uv->endMode = kAnimationEndStop;
    uv->values[0] = 0.0f;
    uv->values[1] = 0.0f;
    uv->values[2] = 0.5f;
    uv->values[3] = -0.25f;
    data_.materials.Update(0.0f);
    EXPECT_FLOAT_EQ(Uv()[2], 0.5f);
    EXPECT_FLOAT_EQ(Uv()[3], -0.25f);
    EXPECT_FLOAT_EQ(Uv()[0], 1.0f);
    EXPECT_FALSE(data_.materials.IsActive(kMaterialSlotUvOffset));
    data_.materials.Stop(kMaterialSlotTintAlpha);
    const int writes = recorded_.writes;
    data_.materials.Update(0.25f);
    EXPECT_EQ(recorded_.writes, writes) << "nothing runs";
}

TEST_F(NodeMaterialSlots, WithoutAConstantTheTintAlphaIsOneAndTheSlotStillEnds)
{
    if (HasFatalFailure())
        return;
    WendralMaterialSlot* tint = data_.materials.Begin(kMaterialSlotTintAlpha);
    ASSERT_NE(tint, nullptr);
    tint->node = Named("PointA");  // no constant recorded for it
    tint->duration = 0.5f;
    EXPECT_FLOAT_EQ(data_.materials.GetTintAlpha(kMaterialSlotTintAlpha), 1.0f);
    data_.materials.Update(0.5f);
    EXPECT_FALSE(data_.materials.IsActive(kMaterialSlotTintAlpha));
    EXPECT_EQ(recorded_.writes, 0);
    SetNodeMaterialConstantPort(nullptr);
    EXPECT_FLOAT_EQ(data_.materials.GetTintAlpha(kMaterialSlotTintAlpha), 1.0f) << "a node without a prop material";
    SetNodeMaterialConstantPort(&kRecordedPort);
}

} // namespace
} // namespace resource_tests
