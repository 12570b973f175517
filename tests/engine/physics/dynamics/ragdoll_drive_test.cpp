// The ragdoll drive on a hand-made system: parts (spheres) linked to the nodes of an actor made
// from our actor-data writer, whose node matrices the tests set directly. Placing parts at their
// animated pose, measuring their velocity, carrying child parts, the velocity and joint drives,
// and the write-back into the actor's nodes or a pose buffer.

#include "engine/physics/dynamics/ragdoll_drive.h"

#include "engine/animation/actor.h"
#include "engine/animation/playback/pose_sampling.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "../../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::CaseNameFrom;
using test_support::P;

constexpr float kDriveTolerance = 1e-5f;

// A turn by `angle` about a unit axis, as a Hamilton quaternion (x, y, z, w).
Quaternion Turn(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {ax * s, ay * s, az * s, std::cos(angle * 0.5f)};
}

// Hamilton product a b, the engine's "a first, then b".
Quaternion Mul(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion Conj(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

void ExpectPoint(const Vector3& got, const Vector3& want, float tolerance = kDriveTolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Quaternions name the same turn up to sign.
void ExpectTurn(const Quaternion& got, const Quaternion& want, float tolerance = 2e-5f)
{
    const float dot = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w;
    const float s = dot < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x, s * want.x, tolerance);
    EXPECT_NEAR(got.y, s * want.y, tolerance);
    EXPECT_NEAR(got.z, s * want.z, tolerance);
    EXPECT_NEAR(got.w, s * want.w, tolerance);
}

// An actor of a five-node chain (root, bone1 ... bone4) at the origin, its node matrices set
// by the tests; a ragdoll system record whose parts the tests add.
class RagdollDrive : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(5, 0));
        ASSERT_NE(data_->get(), nullptr);
        actor = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        actor->position = P(0, 0, 0);
        actor->orientation = {0, 0, 0, 1};
        actor->scale = {1, 1, 1, 1};
        actor->lastStep = 1.0f;
        bUpdateActorMatrix(actor);
        for (int i = 0; i < 5; ++i)
            SetModel(i, P(0, 0, 0), {0, 0, 0, 1});
        // A ragdoll as allocation makes it: mode 6, scale and drive strength 1, no group nodes.
        system = simAllocSystem(nullptr, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)), 0,
                                0, 0, 0, kSimSystemParts, nullptr);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->mode, kSimSystemModeRagdoll);
        system->actor = actor;
    }
    void TearDown() override
    {
        for (SimActor* part : parts)
            simActorSetSystem(part, nullptr);
        if (system != nullptr) {
            // The parts and joints are the test's: the system lets go of them first.
            system->bodies = nullptr;
            system->bodyCount = 0;
            system->joints = nullptr;
            system->jointCount = 0;
            system->world = nullptr;      // a test's stand-in world holds nothing of it
            system->poseBuffer = nullptr;
            simDestroySystem(system);
            system = nullptr;
        }
        for (SimJointRecord* joint : joints)
            delete joint;
        if (actor != nullptr)
            bDeleteActor(actor);
        data_.reset();
        BodyTest::TearDown();
    }

    ActorNode* Node(int i) { return i < 0 ? nullptr : &actor->nodes[i]; }
    void SetModel(int i, const Vector3& at, const Quaternion& turn)
    {
        Matrix44& m = Node(i)->model;
        bQuatToMatrix(&m, turn);
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        m.m[3][3] = 1.0f;
    }
    SimActor* AddPart(uint32_t linkFlags, int nodeA, int nodeB = -1, SimActor* parent = nullptr,
                      const Vector3& at = P(0, 0, 0))
    {
        SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, at);
        EXPECT_NE(body, nullptr);
        EXPECT_EQ(simActorSetAnimLink(body, actor, linkFlags, Node(nodeA), Node(nodeB), parent, nullptr), 1);
        parts.push_back(body);
        simActorSetSystem(body, system);
        system->bodies = parts.data();
        system->bodyCount = int32_t(parts.size());
        return body;
    }
    // A joint between two parts: only the fields the drive reads are set.
    SimJointRecord* AddJoint(SimActor* a, SimActor* b, uint32_t flags, int32_t type = 0)
    {
        auto* joint = new SimJointRecord{};
        joint->bodyA = a;
        joint->bodyB = b;
        joint->flags = flags;
        joint->type = type;
        joint->turnFactors[0] = joint->turnFactors[1] = joint->turnFactors[2] = 1.0f;
        joint->driveWeight = 1.0f;
        joint->driveOrientation = {0, 0, 0, 1};
        joints.push_back(joint);
        jointSlots.push_back(joint);
        system->joints = jointSlots.data();
        system->jointCount = int32_t(jointSlots.size());
        return joint;
    }
    Vector3 Velocity(const SimActor* part) const { return part->velocity; }

    std::unique_ptr<animation_test::FixedActorData> data_;
    Actor* actor = nullptr;
    SimSystemRecord* system = nullptr;
    std::vector<SimActor*> parts;
    std::vector<SimJointRecord*> joints;
    std::vector<void*> jointSlots;
};

// ---------------------------------------------------------------------------------------------
// Placing one part.

struct PlaceCase {
    const char* name;
    uint32_t linkFlags;
    int animatedOnly;
    bool withNode;
    int result;
    bool placed;      // moved to the node's world position
    bool keepsHeight; // y stays where it was
    bool keepsVelocity;
};
void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlacePart : public RagdollDrive, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlacePart, PlacesWhatTheLinkFlagsAllow)
{
    const PlaceCase& c = GetParam();
    // The actor stands at (1, 0, 0); node 1 at (1, 3, -1) in its frame: (2, 3, -1) in the world.
    actor->position = P(1, 0, 0);
    bUpdateActorMatrix(actor);
    SetModel(1, P(1, 3, -1), {0, 0, 0, 1});
    SimActor* part = AddPart(c.linkFlags, c.withNode ? 1 : -1, -1, nullptr, P(5, 7, 9));
    part->velocity = P(1, 2, 3);
    part->angularVelocity = P(0.5f, 0, 0);

    EXPECT_EQ(simSystemPlacePart(system, part, c.animatedOnly, 0), c.result);
    if (c.placed)
        ExpectPoint(part->position, P(2, c.keepsHeight ? 7.0f : 3.0f, -1));
    else
        ExpectPoint(part->position, P(5, 7, 9));
    if (c.keepsVelocity) {
        ExpectPoint(part->velocity, P(1, 2, 3));
        ExpectPoint(part->angularVelocity, P(0.5f, 0, 0));
    } else {
        // The link's stored velocity is (0, 0, 0) when nothing was measured yet.
        ExpectPoint(part->velocity, P(0, 0, 0));
        ExpectPoint(part->angularVelocity, P(0, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlacePart,
    ::testing::Values(
        PlaceCase{"FollowerIsPlaced", 0x2, 1, true, 1, true, false, false},
        PlaceCase{"DriverIsNotPlacedWhenOnlyAnimatedPartsAre", 0x12, 1, true, 0, false, false, true},
        PlaceCase{"DriverIsPlacedButKeepsItsVelocities", 0x10, 0, true, 1, true, false, true},
        PlaceCase{"PartWithoutFollowFlagIsNotPlacedWhenOnlyAnimatedPartsAre", 0x20, 1, true, 0, false, false, true},
        PlaceCase{"LinkWithoutNodeIsPassedOver", 0x2, 0, false, 0, false, false, true},
        PlaceCase{"KeepHeightFollowsOnlyXAndZ", 0x82, 1, true, 1, true, true, false}),
    CaseNameFrom(&PlaceCase::name));

TEST_F(RagdollDrive, PlacedOrientationUndoesTheRestTurnOfTheNode)
{
    // The link is made while node 1 is turned a quarter about y: that is its rest turn.
    const Quaternion rest = Turn(0, 1, 0, 1.5707964f);
    SetModel(1, P(0, 0, 0), rest);
    SimActor* part = AddPart(0x2, 1);
    // The node turns on by 0.4 about x; the actor itself stands turned by 0.3 about z.
    const Quaternion now = Mul(rest, Turn(1, 0, 0, 0.4f));
    SetModel(1, P(0, 0, 0), now);
    actor->orientation = Turn(0, 0, 1, 0.3f);
    bUpdateActorMatrix(actor);

    ASSERT_EQ(simSystemPlacePart(system, part, 1, 0), 1);
    ExpectTurn(part->orientation, Mul(Conj(rest), Mul(now, actor->orientation)));
}

TEST_F(RagdollDrive, TwoNodePartsStandAtTheMidpointAndTurnWithTheSecondNode)
{
    system->flags |= kSimSystemTwoNodeParts;
    SetModel(1, P(0, 2, 0), {0, 0, 0, 1});
    SetModel(2, P(4, 2, 2), {0, 0, 0, 1});
    SimActor* part = AddPart(0x2, 1, 2);
    const Quaternion turnB = Turn(0, 0, 1, 0.7f);
    SetModel(2, P(4, 2, 2), turnB);
    SetModel(1, P(0, 2, 0), Turn(1, 0, 0, 1.0f));  // node A's turn plays no part

    ASSERT_EQ(simSystemPlacePart(system, part, 1, 0), 1);
    ExpectPoint(part->position, P(2, 2, 1));
    ExpectTurn(part->orientation, turnB);

    // Without the system flag the part stands for node A alone.
    system->flags &= ~kSimSystemTwoNodeParts;
    ASSERT_EQ(simSystemPlacePart(system, part, 1, 0), 1);
    ExpectPoint(part->position, P(0, 2, 0));
}

struct MeasureCase {
    const char* name;
    float frameTime;     // the actor's frame-time value
    Vector3 move;        // of the node between two measured placements
    Vector3 velocity;
};
void PrintTo(const MeasureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeasuredVelocity : public RagdollDrive, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(MeasuredVelocity, IsTheDisplacementOverTheFrameTime)
{
    const MeasureCase& c = GetParam();
    actor->lastStep = c.frameTime;
    SetModel(1, P(1, 1, 1), {0, 0, 0, 1});
    SimActor* part = AddPart(0x2, 1);
    ASSERT_EQ(simSystemPlacePart(system, part, 1, 1), 1);
    SetModel(1, P(1 + c.move.x, 1 + c.move.y, 1 + c.move.z), {0, 0, 0, 1});
    ASSERT_EQ(simSystemPlacePart(system, part, 1, 1), 1);
    ExpectPoint(part->velocity, c.velocity);
    ExpectPoint(part->displacement, c.move);

    // A placement that does not measure takes the stored velocity, wherever the node went.
    part->velocity = P(0, 0, 0);
    SetModel(1, P(9, 9, 9), {0, 0, 0, 1});
    ASSERT_EQ(simSystemPlacePart(system, part, 1, 0), 1);
    ExpectPoint(part->velocity, c.velocity);
}

INSTANTIATE_TEST_SUITE_P(
    FrameTimes, MeasuredVelocity,
    ::testing::Values(MeasureCase{"OneFrame", 1.0f, P(0.1f, 0, 0), P(6, 0, 0)},
                      MeasureCase{"TwoFrames", 2.0f, P(0, -0.2f, 0.4f), P(0, -6, 12)},
                      MeasureCase{"ZeroFrameTimeGivesRest", 0.0f, P(0.1f, 0.5f, 0), P(0, 0, 0)}),
    CaseNameFrom(&MeasureCase::name));

// ---------------------------------------------------------------------------------------------
// Placing all parts.

TEST_F(RagdollDrive, APartWithoutALinkEndsThePlacement)
{
    SetModel(1, P(1, 0, 0), {0, 0, 0, 1});
    SetModel(2, P(2, 0, 0), {0, 0, 0, 1});
    SimActor* first = AddPart(0x2, 1, -1, nullptr, P(0, 5, 0));
    SimActor* unlinked = AddPart(0x2, 1, -1, nullptr, P(0, 5, 0));
    simActorSetAnimLink(unlinked, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    SimActor* third = AddPart(0x2, 2, -1, nullptr, P(0, 5, 0));

    simSystemPlaceParts(system, 1, 0, 0, 0);
    ExpectPoint(first->position, P(1, 0, 0));
    ExpectPoint(unlinked->position, P(0, 5, 0));
    ExpectPoint(third->position, P(0, 5, 0));
}

TEST_F(RagdollDrive, APartThatCarriesItsChildrenMovesThemRigidly)
{
    // The parent part stands at the origin; its child (which the animation does not place) one
    // unit along z, and a part of another chain one unit along x.
    SimActor* parent = AddPart(0x2 | kSimLinkCarriesChildren, 1);
    SimActor* child = AddPart(0x10, 2, -1, parent, P(0, 0, 1));
    SimActor* grandchild = AddPart(0x10, 3, -1, child, P(0, 0, 2));
    SimActor* stranger = AddPart(0x10, 4, -1, nullptr, P(1, 0, 0));
    // Node 1 moves to (1, 0, 0) and turns a quarter about y.
    const Quaternion quarter = Turn(0, 1, 0, 1.5707964f);
    SetModel(1, P(1, 0, 0), quarter);

    simSystemPlaceParts(system, 1, 0, 0, 0);
    ExpectPoint(parent->position, P(1, 0, 0));
    // The turn takes the arm (0, 0, d) to (d, 0, 0) under the rows of the quaternion's matrix:
    // row 2 of a quarter turn about y is (1, 0, 0) for this sign.
    Matrix44 m;
    bQuatToMatrix(&m, quarter);
    ExpectPoint(child->position, P(1 + m.m[2][0], m.m[2][1], m.m[2][2]));
    ExpectPoint(grandchild->position, P(1 + 2 * m.m[2][0], 2 * m.m[2][1], 2 * m.m[2][2]));
    ExpectTurn(child->orientation, quarter);
    ExpectPoint(stranger->position, P(1, 0, 0));
    ExpectTurn(stranger->orientation, {0, 0, 0, 1});
}

// ---------------------------------------------------------------------------------------------
// The velocity drive.

TEST_F(RagdollDrive, VelocityDriveMovesThirtyPercentTowardTheSpeedThatReachesTheTargetInATenth)
{
    SetModel(1, P(1, 0, 0), {0, 0, 0, 1});
    SimActor* part = AddPart(kSimLinkDrivenToPose | kSimLinkDrivePosition, 1);
    simSystemDrivePartVelocities(system, 1.0f / 120.0f);
    ExpectPoint(part->velocity, P(3, 0, 0));
    simSystemDrivePartVelocities(system, 1.0f / 120.0f);
    ExpectPoint(part->velocity, P(3 + 0.3f * 7, 0, 0));
}

TEST_F(RagdollDrive, VelocityDriveEndsAtThePartWithoutTheDriveFlag)
{
    SetModel(1, P(1, 0, 0), {0, 0, 0, 1});
    SimActor* driven = AddPart(kSimLinkDrivenToPose | kSimLinkDrivePosition, 1);
    SimActor* loose = AddPart(kSimLinkDrivePosition, 1);
    SimActor* after = AddPart(kSimLinkDrivenToPose | kSimLinkDrivePosition, 1);
    simSystemDrivePartVelocities(system, 1.0f / 120.0f);
    EXPECT_NEAR(driven->velocity.x, 3.0f, kDriveTolerance);
    EXPECT_EQ(loose->velocity.x, 0.0f);
    EXPECT_EQ(after->velocity.x, 0.0f);
}

TEST_F(RagdollDrive, TurnDriveStepsTheAngularVelocityByAtMostItsRate)
{
    SetModel(1, P(0, 0, 0), Turn(0, 1, 0, 1.0f));
    SimActor* part = AddPart(kSimLinkDrivenToPose | kSimLinkDriveTurn, 1);
    system->driveStrength = 0.5f;
    const float dt = 0.01f;
    simSystemDrivePartVelocities(system, dt);
    // The wanted speed is 1 radian in 0.1 s, far above the step of 0.01 x 100 x 0.5.
    EXPECT_NEAR(bVectorLength(part->angularVelocity), 0.5f, 1e-4f);
    EXPECT_NEAR(part->angularVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(part->angularVelocity.z, 0.0f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// The joint drive.

class JointDrive : public RagdollDrive {
protected:
    void SetUp() override
    {
        RagdollDrive::SetUp();
        // Node 2 hangs under node 1, turned 0.6 about y in its parent's frame.
        Node(2)->orientation = Turn(0, 1, 0, 0.6f);
        a = AddPart(0x30, 1);
        b = AddPart(0x30, 2, -1, a);
    }
    SimActor* a = nullptr;
    SimActor* b = nullptr;
};

TEST_F(JointDrive, TurnsBodyBTowardTheAnimatedRelativeTurnAtItsShareOfTheRate)
{
    SimJointRecord* joint = AddJoint(a, b, kSimJointEnabled | kSimJointAnimationDriven);
    const float dt = 0.01f;
    simSystemDriveJoints(system, dt, 1);
    ExpectTurn(joint->driveOrientation, Turn(0, 1, 0, 0.6f));
    // 0.6 rad in 0.05 s is far above the step: dt x 20 x 1 x I / (I + I) = 0.1.
    EXPECT_NEAR(bVectorLength(b->angularVelocity), 0.1f, 1e-4f);
    EXPECT_NEAR(b->angularVelocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b->angularVelocity.z, 0.0f, 1e-6f);
    ExpectPoint(a->angularVelocity, P(0, 0, 0));

    // Without rebuilding, the stored target stands whatever the node does now.
    Node(2)->orientation = {0, 0, 0, 1};
    simSystemDriveJoints(system, dt, 0);
    ExpectTurn(joint->driveOrientation, Turn(0, 1, 0, 0.6f));
    EXPECT_NEAR(bVectorLength(b->angularVelocity), 0.2f, 1e-4f);
}

struct NoDriveCase {
    const char* name;
    float strength;
    float weight;
    uint32_t flags;
    int32_t firstType;  // of a joint placed before the driven one
    int extraParts;     // added beyond the two
};
void PrintTo(const NoDriveCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointDriveIdle : public JointDrive, public ::testing::WithParamInterface<NoDriveCase> {};

TEST_P(JointDriveIdle, LeavesEveryAngularVelocityAlone)
{
    const NoDriveCase& c = GetParam();
    system->driveStrength = c.strength;
    if (c.firstType >= 0)
        AddJoint(a, b, kSimJointEnabled | kSimJointAnimationDriven, c.firstType);
    SimJointRecord* joint = AddJoint(a, b, c.flags);
    joint->driveWeight = c.weight;
    for (int i = 0; i < c.extraParts; ++i)
        AddPart(0x30, 3);
    simSystemDriveJoints(system, 0.01f, 1);
    ExpectPoint(a->angularVelocity, P(0, 0, 0));
    ExpectPoint(b->angularVelocity, P(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointDriveIdle,
    ::testing::Values(
        NoDriveCase{"DriveStrengthZero", 0.0f, 1.0f, kSimJointEnabled | kSimJointAnimationDriven, -1, 0},
        NoDriveCase{"DriveWeightZero", 1.0f, 0.0f, kSimJointEnabled | kSimJointAnimationDriven, -1, 0},
        NoDriveCase{"JointNotDrivenByAnimation", 1.0f, 1.0f, kSimJointEnabled, -1, 0},
        NoDriveCase{"JointDisabled", 1.0f, 1.0f, kSimJointAnimationDriven, -1, 0},
        NoDriveCase{"TypeTwentyEndsTheDrive", 1.0f, 1.0f, kSimJointEnabled | kSimJointAnimationDriven,
                    kSimJointTypeFixed, 0},
        NoDriveCase{"MoreThanAHundredParts", 1.0f, 1.0f, kSimJointEnabled | kSimJointAnimationDriven, -1, 99}),
    CaseNameFrom(&NoDriveCase::name));

TEST_F(JointDrive, PartsWithoutInertiaGetNoDriveRatherThanNotANumber)
{
    AddJoint(a, b, kSimJointEnabled | kSimJointAnimationDriven);
    a->shape->minMoment = 0.0f;
    b->shape->minMoment = 0.0f;
    simSystemDriveJoints(system, 0.01f, 1);
    EXPECT_EQ(b->angularVelocity.x, 0.0f);
    EXPECT_EQ(b->angularVelocity.y, 0.0f);
    EXPECT_EQ(b->angularVelocity.z, 0.0f);
}

TEST_F(RagdollDrive, AJointWhoseANodeIsNoAncestorWalksToTheRootAndStops)
{
    // A's node lies below B's: the walk from B's parent never meets it.
    Node(0)->orientation = Turn(0, 1, 0, 0.25f);
    Node(1)->orientation = Turn(0, 1, 0, 0.5f);
    SimActor* a = AddPart(0x30, 3);
    SimActor* b = AddPart(0x30, 1);
    SimJointRecord* joint = AddJoint(a, b, kSimJointEnabled | kSimJointAnimationDriven);
    simSystemDriveJoints(system, 0.01f, 1);
    ExpectTurn(joint->driveOrientation, Turn(0, 1, 0, 0.75f));

    Quaternion out = {9, 9, 9, 9};
    Vector3 position = P(7, 7, 7);
    simJointAnimatedTarget(system, joint, Node(1), &position, &out);
    // B turned by its angular velocity nowhere yet: out = B x conj(root turn x A).
    ExpectTurn(out, Conj(Turn(0, 1, 0, 0.25f)));
    ExpectPoint(position, P(7, 7, 7));
}

// ---------------------------------------------------------------------------------------------
// The write-back.

struct FactorCase {
    const char* name;
    Quaternion turnB;
    float factors[3];
    Quaternion expected;
};
void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << c.name;
}

class TurnFactors : public JointDrive, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(TurnFactors, ScaleTheAnglesOfTheWrittenTurn)
{
    const FactorCase& c = GetParam();
    b->orientation = c.turnB;
    SimJointRecord* joint = AddJoint(a, b, kSimJointEnabled | kSimJointWritesAnimation);
    for (int i = 0; i < 3; ++i)
        joint->turnFactors[i] = c.factors[i];
    Quaternion out{};
    Vector3 position = P(0, 0, 0);
    simJointAnimatedTarget(system, joint, Node(2), &position, &out);
    ExpectTurn(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, TurnFactors,
    ::testing::Values(
        FactorCase{"AllOneGiveBTimesTheConjugate", Turn(0.6f, 0.0f, 0.8f, 0.9f), {1, 1, 1}, Turn(0.6f, 0.0f, 0.8f, 0.9f)},
        FactorCase{"SecondAxisRemoved", Turn(0, 1, 0, 0.5f), {1, 0, 1}, {0, 0, 0, 1}},
        FactorCase{"FirstAxisKeptWhenTheSecondIsRemoved", Turn(1, 0, 0, 0.5f), {1, 0, 1}, Turn(1, 0, 0, 0.5f)},
        FactorCase{"ThirdAxisHalved", Turn(0, 0, 1, 0.8f), {1, 1, 0.5f}, Turn(0, 0, 1, 0.4f)}),
    CaseNameFrom(&FactorCase::name));

TEST_F(JointDrive, WriteBackWritesTheNodesOfJointsThatCarryTheFlag)
{
    b->orientation = Turn(0, 0, 1, 0.3f);
    SimActor* c = AddPart(0x30, 3, -1, b);
    c->orientation = Turn(0, 0, 1, 0.5f);
    SimActor* d = AddPart(0x30, 4, -1, c);
    AddJoint(a, b, kSimJointEnabled | kSimJointWritesAnimation);
    AddJoint(b, c, kSimJointEnabled);                                                  // no flag
    AddJoint(c, d, kSimJointEnabled | kSimJointWritesAnimation, kSimJointTypeFixed);  // enabled 20
    const Quaternion before3 = Node(3)->orientation;
    const Quaternion before4 = Node(4)->orientation;
    Node(2)->flags = 0;
    actor->flags = 0;

    simSystemUpdateActor(system, nullptr);
    ExpectTurn(Node(2)->orientation, Turn(0, 0, 1, 0.3f));
    EXPECT_TRUE(Node(2)->flags & kNodeOrientSet);
    EXPECT_TRUE(actor->flags & kActorSimulated);
    ExpectTurn(Node(3)->orientation, before3);
    ExpectTurn(Node(4)->orientation, before4);
}

TEST_F(JointDrive, APoseBufferTakesEveryJointAndLeavesTheNodesAlone)
{
    b->orientation = Turn(0, 0, 1, 0.3f);
    AddJoint(a, b, kSimJointEnabled);  // no write flag: a buffer takes it all the same
    std::vector<PoseEntry> entries(5, PoseEntry{P(0, 0, 0), {0, 0, 0, 1}, {0, 0, 0, 0}});
    AnimStateNode channel{};
    channel.pose = entries.data();
    const Quaternion before = Node(2)->orientation;

    simSystemUpdateActor(system, &channel);
    ExpectTurn(entries[2].orientation, Turn(0, 0, 1, 0.3f));
    EXPECT_EQ(entries[2].scale.x, 1.0f);
    EXPECT_EQ(entries[2].scale.w, 1.0f);
    EXPECT_EQ(entries[1].scale.x, 0.0f);
    ExpectTurn(Node(2)->orientation, before);

    // The system's own buffer serves when none is given.
    entries[2].orientation = {0, 0, 0, 1};
    system->poseBuffer = &channel;
    simSystemUpdateActor(system, nullptr);
    ExpectTurn(entries[2].orientation, Turn(0, 0, 1, 0.3f));
}

TEST_F(RagdollDrive, RootUpdatePutsTheReferencePartIntoTheActorsFrame)
{
    actor->position = P(1, 0, 0);
    actor->orientation = Turn(0, 1, 0, 1.5707964f);
    bUpdateActorMatrix(actor);
    SimActor* root = AddPart(kSimLinkDrivesActor | kSimLinkReference, 0, -1, nullptr, P(3, 0, 0));
    root->orientation = Turn(0, 1, 0, 2.0f);
    Node(0)->flags = 0;
    actor->flags = 0;

    simSystemUpdateActor(system, nullptr);
    // (3, 0, 0) - (1, 0, 0) turned back by the actor's turn.
    Vector3 expected = P(2, 0, 0);
    bVectorNegateXYZApply(actor->orientation, &expected);
    ExpectPoint(Node(0)->position, expected);
    ExpectTurn(Node(0)->orientation, Turn(0, 1, 0, 2.0f - 1.5707964f));
    EXPECT_EQ(Node(0)->flags & 0xC0u, 0xC0u);
    EXPECT_TRUE(actor->flags & kActorSimulated);
}

TEST_F(RagdollDrive, WriteBackInADrivenModeMeasuresTheFrameTimeOnce)
{
    SimWorld world{};
    world.lastFrameTime = 1.0f / 30.0f;
    system->world = &world;
    actor->lastStep = 0.0f;
    actor->flags = 0;
    simSystemUpdateActor(system, nullptr);
    EXPECT_FLOAT_EQ(actor->lastStep, 2.0f);
    EXPECT_TRUE(actor->flags & kActorAdvanced);

    // A value already there stays; modes 0 and 1 never set it.
    world.lastFrameTime = 1.0f;
    simSystemUpdateActor(system, nullptr);
    EXPECT_FLOAT_EQ(actor->lastStep, 2.0f);
    actor->lastStep = 0.0f;
    system->mode = kSimSystemModeAnimated;
    simSystemUpdateActor(system, nullptr);
    EXPECT_EQ(actor->lastStep, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Joints under a part.

TEST_F(RagdollDrive, JointsUnderAPartAreThoseWhoseBodyBHangsBelowIt)
{
    SimActor* p0 = AddPart(0x10, 0);
    SimActor* p1 = AddPart(0x10, 1, -1, p0);
    SimActor* p2 = AddPart(0x10, 2, -1, p1);
    SimActor* p3 = AddPart(0x10, 3, -1, p0);
    SimJointRecord* j01 = AddJoint(p0, p1, kSimJointEnabled);
    SimJointRecord* j12 = AddJoint(p1, p2, kSimJointEnabled);
    SimJointRecord* j03 = AddJoint(p0, p3, kSimJointEnabled);
    EXPECT_EQ(simSystemJointInSubtree(system, j01, p1), 1);
    EXPECT_EQ(simSystemJointInSubtree(system, j12, p1), 1);
    EXPECT_EQ(simSystemJointInSubtree(system, j03, p1), 0);
    EXPECT_EQ(simSystemJointInSubtree(system, j03, p0), 1);
    EXPECT_EQ(simSystemJointInSubtree(system, j12, p3), 0);
    EXPECT_EQ(simSystemGetJointBone(system, j12), Node(2));
}

// ---------------------------------------------------------------------------------------------
// The modes: what one pass of the world's system work and the write-back do with the link,
// joint and system flags each mode is given.

struct ModeCase {
    const char* name;
    int32_t mode;
    uint32_t linkFlags;
    uint32_t jointFlags;
    uint32_t systemFlags;
    bool placed;
    bool moves;   // the second part gains velocity along +x (measured or driven)
    bool turns;   // the second part gains angular velocity
    bool writes;  // the second part's node takes the joint's animated target
};
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModeTable : public RagdollDrive, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, PlacesDrivesAndWritesBackAsTheModeAsks)
{
    const ModeCase& c = GetParam();
    system->mode = c.mode;
    system->flags |= c.systemFlags;
    // Node 2 hangs under node 1, turned 0.5 about z, two units along x in the actor's frame.
    const Quaternion bend = Turn(0, 0, 1, 0.5f);
    SimActor* a = AddPart(c.linkFlags | kSimLinkReference, 1);
    SimActor* b = AddPart(c.linkFlags, 2, -1, a);
    AddJoint(a, b, c.jointFlags);
    SetModel(1, P(1, 0, 0), {0, 0, 0, 1});
    SetModel(2, P(2, 0, 0), bend);
    Node(2)->orientation = bend;
    Node(2)->flags = 0;
    const float dt = 1.0f / 120.0f;

    // The pass as the world runs it on the last substep of an update, then the write-back.
    if (c.mode == 0 || c.mode == 1)
        simSystemPlaceParts(system, 1, 1, 0, 0);
    if (system->flags & kSimSystemDriveEachStep) {
        simSystemDriveJoints(system, dt, 1);
        simSystemDrivePartVelocities(system, dt);
    }
    simSystemUpdateActor(system, nullptr);

    EXPECT_EQ(b->position.x == 2.0f, c.placed);
    EXPECT_EQ(b->velocity.x > 0.0f, c.moves);
    EXPECT_EQ(bVectorLength(b->angularVelocity) > 0.0f, c.turns);
    EXPECT_EQ((Node(2)->flags & kNodeOrientSet) != 0, c.writes);
}

constexpr uint32_t kModeJoint = kSimJointEnabled | kSimJointWritesAnimation;

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTable,
    ::testing::Values(
        ModeCase{"Mode0FollowsTheAnimation", 0, 0x2, kSimJointEnabled, 0, true, true, false, false},
        ModeCase{"Mode1FollowsTheAnimation", 1, 0x2, kSimJointEnabled, 0, true, true, false, false},
        ModeCase{"Mode2DrivesTheJoints", 2, 0x30, kModeJoint | kSimJointAnimationDriven, kSimSystemDriveEachStep,
                 false, false, true, true},
        ModeCase{"Mode3DrivesPositionAndTurn", 3, 0x2C, kModeJoint, kSimSystemDriveEachStep, false, true, true, true},
        ModeCase{"Mode4DrivesPosition", 4, 0x24, kModeJoint, kSimSystemDriveEachStep, false, true, false, true},
        ModeCase{"Mode5DrivesTurn", 5, 0x28, kModeJoint, kSimSystemDriveEachStep, false, false, true, true},
        ModeCase{"Mode6MovesFreely", 6, 0x10, kModeJoint, 0, false, false, false, true}),
    CaseNameFrom(&ModeCase::name));

TEST_F(RagdollDrive, JointLimitOperationsTakeEveryJointOrThoseUnderAPart)
{
    SimActor* p0 = AddPart(0x10, 0);
    SimActor* p1 = AddPart(0x10, 1, -1, p0);
    SimActor* p2 = AddPart(0x10, 2, -1, p0);
    // Cone-twist joints: swing axes z on both sides, swing limit 0.5, twist -0.4 to 0.2.
    const float block[11] = {0, 0, 1, 1, 0, 0, 1, 1, 0.5f, -0.4f, 0.2f};
    SimJoint* j1 = simCreateJoint(nullptr, p0, p1, nullptr, nullptr, kSimJointEnabled, kSimJointTypeConeTwist, block, nullptr);
    SimJoint* j2 = simCreateJoint(nullptr, p0, p2, nullptr, nullptr, kSimJointEnabled, kSimJointTypeConeTwist, block, nullptr);
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    ASSERT_NE(j1->swingLever, nullptr);
    ASSERT_NE(j2->swingLever, nullptr);
    jointSlots = {j1, j2};
    system->joints = jointSlots.data();
    system->jointCount = 2;
    const float designed = j1->swingLever->limitDistance;
    ASSERT_LT(designed, 1000.0f);

    simSystemOpenJointLimits(system, p1);
    EXPECT_EQ(j1->swingLever->limitDistance, 1000000.0f);
    EXPECT_EQ(j2->swingLever->limitDistance, designed);

    simSystemOpenJointLimits(system, nullptr);
    EXPECT_EQ(j2->swingLever->limitDistance, 1000000.0f);

    simSystemRestoreJointLimits(system, p2);
    EXPECT_EQ(j1->swingLever->limitDistance, 1000000.0f);
    EXPECT_EQ(j2->swingLever->limitDistance, designed);
    simSystemRestoreJointLimits(system, nullptr);
    EXPECT_EQ(j1->swingLever->limitDistance, designed);

    system->joints = nullptr;
    system->jointCount = 0;
    jointSlots.clear();
    simDestroyJoint(j1);
    simDestroyJoint(j2);
}

} // namespace
