// Simulation objects and their nodes in step: the frame's synchronisation with its frame
// stamp, sleep test and extrapolation; the node moved by code; the state switches.

#include "engine/objects/simulation_object.h"

#include "engine/physics/sim_body.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "support/case_names.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::RecordingListener;
using test_support::SimulationObjectTest;

class ObjectTransforms : public SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        home_ = MakeSimulation();
        object_ = MakeObject(MakeNode({0.0f, 10.0f, 0.0f, 1.0f}));
        body_ = GiveBody(object_);
        ASSERT_EQ(object_->Refile(nullptr), 1);
        // Moved away from the node so that a copy shows.
        simActorSetPosition(body_, {4.0f, 3.0f, 2.0f, 1.0f}, kSimRefShapeOrigin, 1);
    }
    const Vector3& NodePosition() const { return object_->node->GetTransform(0)->position; }
    // The next presented frame.
    static void Present() { bkAdvanceFrameCounter(); }

    CQBehaviourSimulation* home_ = nullptr;
    CQSimulationObject* object_ = nullptr;
    SimActor* body_ = nullptr;
};

TEST_F(ObjectTransforms, TheNodeTakesTheBodysPlaceOncePerFrame)
{
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 4.0f);
    EXPECT_FLOAT_EQ(NodePosition().y, 3.0f);
    EXPECT_FLOAT_EQ(NodePosition().z, 2.0f);
    EXPECT_EQ(object_->syncFrame, bkGetFrameCounter());
    simActorSetPosition(body_, {-7.0f, 3.0f, 2.0f, 1.0f}, kSimRefShapeOrigin, 1);
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 4.0f) << "a second call in the same frame changes nothing";
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, -7.0f);
}

// A body whose mass sits off its shape's origin, turned half about y: the node shows the
// shape's origin (the centre of mass less the turned offset), keeps its own w, and the physics
// remembers that place as where the two last met.
TEST_F(ObjectTransforms, ATurnedBodyWithItsMassOffItsOriginPutsTheNodeAtTheShapesOrigin)
{
    body_->shape->centreOfMass = {1.0f, 2.0f, 3.0f, 1.0f};
    simActorSetOrientation(body_, {0.0f, 1.0f, 0.0f, 0.0f}, kSimRefCentreOfMass);
    simActorSetPosition(body_, {4.0f, 3.0f, 2.0f, 1.0f}, kSimRefCentreOfMass, 1);
    object_->node->GetTransform(0)->position.w = 0.5f;
    Present();
    object_->SyncTransforms();
    // Half a turn about y takes (1, 2, 3) to (-1, 2, -3).
    const Vector3 expected = {5.0f, 1.0f, 5.0f, 0.5f};
    const Vector3* const shownPlaces[] = {&NodePosition(), &object_->placedPosition};
    for (const Vector3* shown : shownPlaces) {
        EXPECT_FLOAT_EQ(shown->x, expected.x);
        EXPECT_FLOAT_EQ(shown->y, expected.y);
        EXPECT_FLOAT_EQ(shown->z, expected.z);
        EXPECT_EQ(shown->w, expected.w);
    }
    const Quaternion& turn = object_->node->GetTransform(0)->rotation;
    EXPECT_FLOAT_EQ(turn.y, 1.0f);
    EXPECT_FLOAT_EQ(turn.w, 0.0f);
}

// A call that found nothing to synchronise does not count as the frame's: once the object has
// its body, a call in the same frame moves the node.
TEST_F(ObjectTransforms, AnObjectWithoutItsBodyYetSynchronisesOnceItHasOneInTheSameFrame)
{
    CQSimulationObject* late = MakeObject(MakeNode({0.0f, 10.0f, 0.0f, 1.0f}));
    Present();
    late->SyncTransforms();
    EXPECT_NE(late->syncFrame, bkGetFrameCounter());
    SimActor* body = GiveBody(late);
    ASSERT_EQ(late->Refile(nullptr), 1);
    simActorSetPosition(body, {-5.0f, 6.0f, 1.0f, 1.0f}, kSimRefShapeOrigin, 1);
    late->SyncTransforms();
    const Vector3& at = late->node->GetTransform(0)->position;
    EXPECT_FLOAT_EQ(at.x, -5.0f);
    EXPECT_FLOAT_EQ(at.y, 6.0f);
    EXPECT_FLOAT_EQ(at.z, 1.0f);
    EXPECT_EQ(late->syncFrame, bkGetFrameCounter());
}

TEST_F(ObjectTransforms, ABodyAsleepSinceBeforeThePreviousFrameLeavesTheNodeAlone)
{
    std::vector<std::string>& log = told_;
    object_->SetListener(new RecordingListener(&log, "l"));
    log.clear();
    // Fell asleep during the last frame: still copied once.
    body_->state |= kSimStateAsleep;
    body_->sleepFrame = bkGetFrameCounter();
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 4.0f);
    // Asleep two frames ago: the node is not written, the listener still hears.
    simActorSetPosition(body_, {9.0f, 3.0f, 2.0f, 1.0f}, kSimRefShapeOrigin, 1);
    body_->state |= kSimStateAsleep;
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 4.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"l:synced", "l:synced"}));
}

struct ExtrapolationCase {
    const char* name;
    uint32_t bodyFlags;
    uint32_t objectState;  // bits added to the object's state
    bool extrapolated;
};
void PrintTo(const ExtrapolationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Extrapolation : public ObjectTransforms, public testing::WithParamInterface<ExtrapolationCase> {};

TEST_P(Extrapolation, ADynamicBodyIsShownWhereTheUnsimulatedTimeTakesIt)
{
    const ExtrapolationCase& c = GetParam();
    simActorSetFlags(body_, kSimActorNoIntegration, c.bodyFlags);
    object_->state |= c.objectState;
    body_->velocity = {60.0f, 0.0f, 0.0f, 1.0f};
    home_->world.accumulator = 0.005f;
    Present();
    object_->SyncTransforms();
    // 60 units a second for 0.005 s.
    EXPECT_FLOAT_EQ(NodePosition().x, c.extrapolated ? 4.3f : 4.0f);
    EXPECT_EQ(object_->state & kSimObjPlacedByCode, 0u) << "the synchronisation clears the code placement";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Extrapolation,
    testing::Values(ExtrapolationCase{"Dynamic", 0, 0, true},
                    ExtrapolationCase{"NotIntegrated", kSimActorNoIntegration, 0, false},
                    ExtrapolationCase{"PlacedByCodeThisFrame", 0, kSimObjPlacedByCode, false}),
    test_support::CaseNameFrom(&ExtrapolationCase::name));

TEST_F(ObjectTransforms, WithoutExtrapolationTheNodeShowsTheSimulatedPlace)
{
    object_->state &= ~kSimObjExtrapolate;
    body_->velocity = {60.0f, 0.0f, 0.0f, 1.0f};
    home_->world.accumulator = 0.005f;
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 4.0f);
}

TEST_F(ObjectTransforms, AMovingNodeKeepsTheVelocityPerSixtiethOfASecond)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    nodes_.push_back(node);
    node->TransformField() = new MovingTransform(0);
    node->BaseTransform() = new Transform(0);
    CQSimulationObject* object = MakeObject(node);
    SimActor* body = GiveBody(object);
    ASSERT_EQ(object->Refile(nullptr), 1);
    body->velocity = {30.0f, -6.0f, 0.0f, 1.0f};
    Present();
    object->SyncTransforms();
    const auto* moving = static_cast<const MovingTransform*>(node->TransformField());
    EXPECT_FLOAT_EQ(moving->positionA.x, 0.5f);
    EXPECT_FLOAT_EQ(moving->positionA.y, -0.1f);
    EXPECT_NE(moving->flags & kTransformChanged, 0);
}

// The synchronisation writes the node's records from registers; they must end holding the
// bits the transform setters leave: the body's shape origin (extrapolated by the unsimulated
// time) through SetPosition, its orientation through SetRotation, the turned bit recomputed,
// and a base record kept equal copying both.
struct PoseCase {
    const char* name;
    Quaternion orientation;
    bool throughBody;      // turned with the body (its matrix too), else the field alone
    bool startsTurned;     // the node's records carry the turned bit before
    bool movingWithBase;   // a moving record whose base is kept equal to it
    float accumulator;
};
void PrintTo(const PoseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncedPose : public ObjectTransforms, public testing::WithParamInterface<PoseCase> {};

void ExpectSameBits(const Transform& shown, const Transform& expected, const char* which)
{
    EXPECT_EQ(std::memcmp(&shown.position, &expected.position, sizeof(Vector3)), 0) << which;
    EXPECT_EQ(std::memcmp(&shown.rotation, &expected.rotation, sizeof(Quaternion)), 0) << which;
    EXPECT_EQ(shown.flags, expected.flags) << which;
}

TEST_P(SyncedPose, TheNodesRecordsHoldWhatTheSettersLeave)
{
    const PoseCase& c = GetParam();
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    nodes_.push_back(node);
    Transform* t = c.movingWithBase ? new MovingTransform(0) : new Transform(0);
    Transform* m = t;
    node->TransformField() = t;
    if (c.movingWithBase) {
        m = new Transform(0);
        t->flags |= 0x10;
    }
    node->BaseTransform() = m;
    const uint16_t turned = c.startsTurned ? kTransformRotated : 0;
    for (Transform* each : {t, m}) {
        each->SetPositionXYZ(-1.0f, 2.5f, 8.0f);
        each->position.w = -0.0f;
        each->flags |= turned;
    }
    m->position.w = 0.75f;
    CQSimulationObject* object = MakeObject(node);
    SimActor* body = GiveBody(object);
    ASSERT_EQ(object->Refile(nullptr), 1);
    body->shape->centreOfMass = {0.25f, -1.5f, 3.0f, 1.0f};
    if (c.throughBody)
        simActorSetOrientation(body, c.orientation, kSimRefCentreOfMass);
    else
        body->orientation = c.orientation;
    simActorSetPosition(body, {4.0f, 3.0f, 2.0f, 1.0f}, kSimRefCentreOfMass, 1);
    body->velocity = {7.0f, -3.25f, 0.1f, 1.0f};
    home_->world.accumulator = c.accumulator;

    // The records as the setters leave them, in the order the synchronisation takes.
    Transform expectedM(0);
    Transform expectedT(0);
    for (Transform* each : {&expectedM, &expectedT}) {
        each->flags = t->flags;
        each->position = t->position;
        each->rotation = t->rotation;
    }
    expectedM.flags = m->flags;
    expectedM.position = m->position;
    Vector3 at{};
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    at.x += body->velocity.x * c.accumulator;
    at.y += body->velocity.y * c.accumulator;
    at.z += body->velocity.z * c.accumulator;
    expectedM.SetRotation(body->orientation);
    expectedM.SetPosition(at);
    if (c.movingWithBase) {
        expectedT.SetPosition(expectedM.position);
        expectedT.SetRotation(expectedM.rotation);
    }
    expectedT.flags |= kTransformChanged;

    Present();
    object->SyncTransforms();
    ExpectSameBits(*m, expectedM, "the node's current record");
    if (c.movingWithBase)
        ExpectSameBits(*t, expectedT, "the moving record");
    EXPECT_EQ(std::memcmp(&object->placedPosition, &expectedM.position, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&object->placedRotation, &expectedM.rotation, sizeof(Quaternion)), 0);
    EXPECT_NE(m->position.x, -1.0f) << "the node moved";
}

const PoseCase kPoseCases[] = {
    {"IdentityClearsTheTurnedBit", {0.0f, 0.0f, 0.0f, 1.0f}, true, true, false, 0.004f},
    {"NegativeZerosAreNoTurn", {-0.0f, -0.0f, -0.0f, 1.0f}, false, true, false, 0.0f},
    {"HalfTurnAboutY", {0.0f, 1.0f, 0.0f, 0.0f}, true, false, false, 0.004f},
    {"ATurnOnZAloneSetsTheBit", {0.0f, 0.0f, 0.6f, 0.8f}, true, false, false, 0.0f},
    {"NaNCountsAsATurn", {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f}, false, false, false, 0.004f},
    {"KeptBaseFollowsTheMovingRecord", {0.6f, 0.0f, 0.0f, 0.8f}, true, false, true, 0.004f},
    {"KeptBaseLosesItsTurnedBit", {0.0f, 0.0f, 0.0f, 1.0f}, true, true, true, 0.002f},
};

INSTANTIATE_TEST_SUITE_P(Poses, SyncedPose, testing::ValuesIn(kPoseCases), test_support::CaseNameFrom(&PoseCase::name));

TEST_F(ObjectTransforms, InactivePhysicsLeavesTheNodeWhereCodePutIt)
{
    object_->SetTransform({1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(object_->state & kSimObjPhysicsActive, 0u);
    Present();
    object_->SyncTransforms();
    EXPECT_FLOAT_EQ(NodePosition().x, 1.0f);
    object_->SetPhysicsActive(1, 1);
    Vector3 at{};
    simActorGetPosition(body_, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 1.0f) << "re-placing puts the body at the node";
    EXPECT_NE(object_->state & kSimObjPlacedByCode, 0u);
}

TEST_F(ObjectTransforms, FollowingTheNodeMovesTheBodyOnlyBeyondTheTolerance)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    nodes_.push_back(node);
    node->TransformField() = new MovingTransform(0);
    node->BaseTransform() = new Transform(0);
    CQSimulationObject* object = MakeObject(node);
    SimActor* body = GiveBody(object);
    ASSERT_EQ(object->Refile(nullptr), 1);
    std::vector<std::string>& log = told_;
    object->SetListener(new RecordingListener(&log, "l"));
    // The physics puts the node where the body is; only a move away from there is followed.
    Present();
    object->SyncTransforms();
    log.clear();
    node->GetTransform(0)->SetPositionXYZ(0.00005f, 0.0f, 0.0f);
    object->FollowNode();
    EXPECT_EQ(log, (std::vector<std::string>{"l:followed"})) << "within 0.0001 the body stays";
    log.clear();
    node->GetTransform(0)->SetPositionXYZ(2.0f, 0.0f, 0.0f);
    object->FollowNode();
    EXPECT_EQ(log, (std::vector<std::string>{"l:placed 10", "l:followed"}));
    Vector3 at{};
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 2.0f);
}

// Code turning the node picks how the next placement turns the bodies; the placement takes the
// choice once.
TEST_F(ObjectTransforms, TheTurnChoiceLastsForOnePlacement)
{
    object_->SetTurnAboutCentreOfMass(1);
    EXPECT_NE(object_->state & kSimObjStoredPoint, 0u);
    object_->SetTurnAboutCentreOfMass(0);
    EXPECT_EQ(object_->state & kSimObjStoredPoint, 0u);
    object_->SetTurnAboutCentreOfMass(1);
    object_->PlaceFromNode(0, 1, -1.0f);
    EXPECT_EQ(object_->state & kSimObjStoredPoint, 0u);
}

TEST_F(ObjectTransforms, TheNodeIsMarkedDrivenWhileThePhysicsIsInAWorld)
{
    Transform* t = object_->node->TransformField();
    EXPECT_EQ(t->flags & 0x1200, 0x1200);
    object_->SetFrozen(1, 0, 0);
    EXPECT_EQ(t->flags & 0x1200, 0);
}

TEST_F(ObjectTransforms, TheWakeLockIsTheBodysOwnSecondFlag)
{
    object_->SetWakeLock(1);
    EXPECT_NE(body_->state & 0x200u, 0u);
    object_->SetWakeLock(0);
    EXPECT_EQ(body_->state & 0x200u, 0u);
    EXPECT_TRUE(object_->IsDynamic());
    EXPECT_TRUE(object_->IsInWorld());
}

} // namespace
