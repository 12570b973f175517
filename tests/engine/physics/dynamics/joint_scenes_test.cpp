// Joint scenes in real worlds stepped by the update with every built-in stage: a chain hangs
// together and comes to rest, a heavy body hangs on a light chain, a fixed joint keeps its pose
// under load, a joint breaks by force once in every world type, four-limit planes stop a swing,
// a pendulum held by the joint force pass keeps its length, the rope swings with the period of
// its length and keeps it, and rope and chain repeat themselves bit for bit, in one process and
// in another.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_passes.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/joint_rope.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include "support/contact_probe.h"
#include "support/raw_bytes.h"
#include "support/record_in_process.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::P;
using test_support::PutBytes;

constexpr float kStep = 1.0f / 120.0f;
constexpr float kGravity = 9.8f;
constexpr float kPi = 3.14159265f;
constexpr int32_t kForceWorld = 0;      // joints held by the joint force pass
constexpr int32_t kRowWorld = 2;        // joints as rows of the force and impulse passes
constexpr int kChainLinks = 20;
constexpr float kLinkSpacing = 0.5f;
constexpr float kLinkRadius = 0.1f;
constexpr int kDeterminismSubsteps = 600;
const char kRecordVariable[] = "WENDRAL_JOINT_RECORD";

// A world of the given type (scale 1, 1/120 s steps) with bodies from BodyTest; joints made here
// are destroyed, and bodies leave the world, before it goes. The shared joint scale that the
// world's parameters set is put back.
class JointScene : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        jointScale_ = simSharedJointScale();
    }
    void TearDown() override
    {
        Clear();
        simSetSharedJointScale(jointScale_);
        BodyTest::TearDown();
    }
    void Clear()
    {
        for (SimJointRecord* joint : joints)
            simDestroyJoint(joint);
        joints.clear();
        if (made_) {
            for (auto it = bodies.rbegin(); it != bodies.rend(); ++it)
                simWorldRemoveActor(&world, *it);
            simDestroyWorld(&world);
            made_ = false;
        }
        for (SimActor* body : bodies)
            Destroy(body);
        bodies.clear();
    }
    void MakeWorld(int32_t type, uint32_t creationFlags = kSimCreateNoSleep)
    {
        ASSERT_EQ(simCreateWorld(&world, 256, creationFlags, nullptr, 0, 0, 0, 0, 200, 0), &world);
        made_ = true;
        simWorldSetParameters(&world, type, 1.0f, 0.0f, 0.0f, kStep);
        // As the simulation behaviour's worlds: a body must stay put a while before it sleeps,
        // or a pendulum let go from rest would sleep at once.
        world.flags |= kSimWorldDelayedRest;
    }
    // A world left as its creation made it: no parameters for a world type.
    void MakeWorldAtCreationDefaults()
    {
        ASSERT_EQ(simCreateWorld(&world, 256, kSimCreateNoSleep, nullptr, 0, 0, 0, 0, 200, 0), &world);
        made_ = true;
    }
    SimActor* Ball(const Vector3& at, float mass, float radius = kLinkRadius)
    {
        SimActor* body = Body(Sphere(radius, mass), kSimActorDynamic, at);
        if (body) {
            simWorldAddActor(&world, body, kCollNullNode);
            bodies.push_back(body);
        }
        return body;
    }
    SimJointRecord* Join(SimActor* a, SimActor* b, const Vector3& anchorA, const Vector3& anchorB, int32_t type,
                         const float* block = nullptr, uint32_t flags = kSimJointEnabled)
    {
        SimJoint* joint = simCreateJoint(nullptr, a, b, &anchorA, &anchorB, flags, type, block, nullptr);
        if (joint) {
            simWorldAddJoint(&world, joint, 0);
            joints.push_back(joint);
        }
        return joint;
    }
    // A chain of links hanging from the world point at the top, each link's centre kLinkSpacing
    // below the last one's, laid out along +x so that it swings down when let go; ball joints
    // halfway between centres.
    // A stretch above 1 lays the links out that much further apart than their joints hold them.
    void Chain(int links, const Vector3& top, float linkMass, bool laidOut = true, float stretch = 1.0f)
    {
        SimActor* previous = nullptr;
        for (int i = 0; i < links; ++i) {
            const float along = kLinkSpacing * stretch * float(i + 1);
            const Vector3 at = laidOut ? P(top.x + along, top.y, top.z) : P(top.x, top.y - along, top.z);
            SimActor* link = Ball(at, linkMass);
            ASSERT_NE(link, nullptr);
            const float h = 0.5f * kLinkSpacing;
            const Vector3 towardsLast = laidOut ? P(-h, 0, 0) : P(0, h, 0);
            const Vector3 towardsNext = laidOut ? P(h, 0, 0) : P(0, -h, 0);
            if (previous == nullptr)
                ASSERT_NE(Join(nullptr, link, top, P(laidOut ? -kLinkSpacing : 0, laidOut ? 0 : kLinkSpacing, 0), 0),
                          nullptr);
            else
                ASSERT_NE(Join(previous, link, towardsNext, towardsLast, 0), nullptr);
            chain.push_back(link);
            previous = link;
        }
    }
    // The largest distance between the two points of any joint record.
    float LargestSeparation() const
    {
        float most = 0.0f;
        for (SimJointRecord* joint : joints) {
            const int32_t n = simJointCount(joint->type, joint);
            for (int32_t i = 0; i < n; ++i) {
                Vector3 pA{}, pB{};
                simJointGetAnchor(joint + i, &pA, 0, true);
                simJointGetAnchor(joint + i, &pB, 1, true);
                most = std::max(most, bVectorDistance(pA, pB));
            }
        }
        return most;
    }
    void Run(int substeps)
    {
        for (int s = 0; s < substeps; ++s)
            simWorldUpdate(&world, kStep, kSimUpdateKeepFlags, world.collisionOptions);
    }
    bool AllAtRest(const std::vector<SimActor*>& set, float speed) const
    {
        for (const SimActor* body : set) {
            if (body->state & kSimStateAsleep)
                continue;
            const Vector3& v = body->velocity;
            if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > speed)
                return false;
        }
        return true;
    }
    // Poses and velocities of the bodies and the prepared state of the joint records, in order.
    std::vector<uint8_t> State() const
    {
        std::vector<uint8_t> out;
        for (const SimActor* body : bodies) {
            PutBytes(&out, &body->position, sizeof body->position);
            PutBytes(&out, &body->orientation, sizeof body->orientation);
            PutBytes(&out, &body->velocity, sizeof body->velocity);
            PutBytes(&out, &body->angularVelocity, sizeof body->angularVelocity);
            PutBytes(&out, &body->state, sizeof body->state);
        }
        for (const SimJointRecord* joint : joints) {
            PutBytes(&out, joint->errors, sizeof joint->errors);
            PutBytes(&out, &joint->separation, sizeof joint->separation);
            PutBytes(&out, &joint->constraintForce, sizeof joint->constraintForce);
            PutBytes(&out, &joint->storedImpulse, sizeof joint->storedImpulse);
        }
        return out;
    }

    SimWorld world{};
    std::vector<SimActor*> bodies;
    std::vector<SimActor*> chain;
    std::vector<SimJointRecord*> joints;

private:
    float jointScale_ = 0.0f;
    bool made_ = false;
};

// ---------------------------------------------------------------------------------------------
// Chains.

// A chain let go hanging straight down from its top, its links laid out a tenth too far apart,
// closes its joints, settles there and falls asleep; one laid out sideways swings down, and
// through the swing no joint opens far.
TEST_F(JointScene, ChainOfTwentyLinksHangsConnectedAndComesToRest)
{
    MakeWorld(kRowWorld, 0);
    const Vector3 top = P(0, 20, 0);
    Chain(kChainLinks, top, 1.0f, false, 1.1f);
    ASSERT_NEAR(LargestSeparation(), 0.1f * kLinkSpacing, 1e-4f);
    float worst = 0.0f;
    for (int second = 0; second < 10; ++second) {
        Run(120);
        worst = std::max(worst, LargestSeparation());
    }
    // Connected: no joint ever opened by more than a fifth of a link's spacing.
    EXPECT_LT(worst, 0.2f * kLinkSpacing);
    const float length = kLinkSpacing * float(kChainLinks);
    EXPECT_NEAR(top.y - chain.back()->position.y, length, 0.05f * length);
    EXPECT_NEAR(chain.back()->position.x, top.x, 0.05f * length);
    int asleep = 0;
    for (const SimActor* link : chain)
        asleep += (link->state & kSimStateAsleep) ? 1 : 0;
    EXPECT_EQ(asleep, kChainLinks);
}

TEST_F(JointScene, ChainOfTwentyLinksSwingsDownWithoutOpening)
{
    MakeWorld(kRowWorld);
    const Vector3 top = P(0, 20, 0);
    Chain(kChainLinks, top, 1.0f);
    float worst = 0.0f;
    float lowest = top.y;
    for (int tick = 0; tick < 20 * 30; ++tick) {
        Run(4);
        worst = std::max(worst, LargestSeparation());
        lowest = std::min(lowest, chain.back()->position.y);
    }
    // The end whips through at well over 10 units a second: a gap of under a third of a link.
    EXPECT_LT(worst, 0.3f * kLinkSpacing);
    // It swung down: the end went well below the top.
    EXPECT_LT(lowest, top.y - 0.5f * kLinkSpacing * float(kChainLinks));
    // Every link stays within the chain's reach of the top.
    for (int i = 0; i < kChainLinks; ++i)
        EXPECT_LT(bVectorDistance(chain[size_t(i)]->position, top), kLinkSpacing * float(i + 1) * 1.05f)
            << "link " << i;
}

TEST_F(JointScene, HeavyBodyOnALightChainHangsBelowIt)
{
    MakeWorld(kRowWorld);
    const Vector3 top = P(0, 10, 0);
    constexpr int kLinks = 5;
    Chain(kLinks, top, 0.1f, false);
    const float h = 0.5f * kLinkSpacing;
    SimActor* weight = Ball(P(0, top.y - kLinkSpacing * float(kLinks + 1), 0), 10.0f, 0.2f);
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(Join(chain.back(), weight, P(0, -h, 0), P(0, h, 0), 0), nullptr);
    float worst = 0.0f;
    for (int second = 0; second < 5; ++second) {
        Run(120);
        worst = std::max(worst, LargestSeparation());
    }
    EXPECT_LT(worst, 0.2f * kLinkSpacing);
    EXPECT_NEAR(weight->position.y, top.y - kLinkSpacing * float(kLinks + 1), 0.2f * kLinkSpacing);
    EXPECT_NEAR(weight->position.x, 0.0f, 0.1f);
}

// ---------------------------------------------------------------------------------------------
// A fixed joint holds a ball one unit out from a ball hung on the world: under gravity the pair
// keeps its relative pose (B's centre in A's axes and the relative turn).

TEST_F(JointScene, FixedJointKeepsItsRelativePoseUnderLoad)
{
    MakeWorld(kRowWorld);
    SimActor* a = Ball(P(0, 5, 0), 1.0f, 0.2f);
    SimActor* b = Ball(P(1, 5, 0), 1.0f, 0.2f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(Join(nullptr, a, P(0, 6, 0), P(0, 1, 0), 0), nullptr);
    ASSERT_NE(Join(a, b, P(0.5f, 0, 0), P(-0.5f, 0, 0), 20), nullptr);
    float worstOffset = 0.0f;
    float worstTurn = 0.0f;
    for (int tick = 0; tick < 240; ++tick) {
        Run(1);
        Vector3 d = {b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z, 1};
        Vector3 local = d;
        bMatrixRotateVectorTransposed(&local, a->rotation, d);
        worstOffset = std::max(worstOffset, bVectorDistance(local, P(1, 0, 0)));
        // The relative turn: 1 - |q_A . q_B| grows from 0 with the angle between the orientations.
        const Quaternion& qa = a->orientation;
        const Quaternion& qb = b->orientation;
        const float dot = std::fabs(qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w);
        worstTurn = std::max(worstTurn, 2.0f * std::acos(std::min(1.0f, dot)));
    }
    // The pair swung: it did not just stay put.
    EXPECT_GT(std::fabs(a->position.x), 0.05f);
    EXPECT_LT(worstOffset, 0.05f);
    EXPECT_LT(worstTurn, 0.05f);
}

// ---------------------------------------------------------------------------------------------
// Breaking by force: a ball of weight 9.8 hangs from the world by a ball joint, in every world
// type. A world of type 0 holds its joints by the joint force pass, which records the stiffness
// force; the others solve them in the constraint passes, where the load shows in the impulses.
// A limit the weight crosses breaks the joint once, with its reason, and the ball falls; a limit
// it does not cross holds it. The lower limits are set once the ball has hung a while, since a
// joint carries nothing before its first step.

int g_breaks = 0;
uint32_t g_reason = 0;

void CountBreak(SimJointRecord*, uint32_t reason)
{
    ++g_breaks;
    g_reason = reason;
}

struct ForceBreakCase {
    std::string name;
    int32_t worldType;
    uint32_t mode;     // kSimBreakForceAbove or kSimBreakForceBelow
    float threshold;   // the maximum or the minimum force
    bool breaks;
};

void PrintTo(const ForceBreakCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ForceBreakCase> ForceBreakCases()
{
    std::vector<ForceBreakCase> cases;
    for (int32_t type = 0; type <= 5; ++type) {
        const std::string world = "World" + std::to_string(type);
        cases.push_back({world + "AboveFiveBreaks", type, kSimBreakForceAbove, 5.0f, true});
        cases.push_back({world + "AboveThirtyHolds", type, kSimBreakForceAbove, 30.0f, false});
        cases.push_back({world + "BelowTwentyBreaks", type, kSimBreakForceBelow, 20.0f, true});
        // The joint force pass leaves errors below 0.032 undamped, so in a world of type 0 the
        // hanging ball bounces on the joint's spring and the force passes through 0 each bounce.
        if (type != 0)
            cases.push_back({world + "BelowFiveHolds", type, kSimBreakForceBelow, 5.0f, false});
    }
    return cases;
}

class JointForceBreak : public JointScene, public ::testing::WithParamInterface<ForceBreakCase> {};

TEST_P(JointForceBreak, BreaksOnceWhenTheLoadCrossesItsLimit)
{
    const ForceBreakCase& c = GetParam();
    g_breaks = 0;
    g_reason = 0;
    MakeWorld(c.worldType);
    SimActor* ball = Ball(P(0, 5, 0), 1.0f, 0.2f);
    ASSERT_NE(ball, nullptr);
    SimJointRecord* joint = Join(nullptr, ball, P(0, 5, 0), P(0, 0, 0), 0);
    ASSERT_NE(joint, nullptr);
    if (c.mode == kSimBreakForceAbove) {
        simJointSetBreakable(joint, kSimBreakForceAbove, c.threshold, 0.0f, CountBreak);
    } else {
        Run(60);
        ASSERT_NEAR(ball->position.y, 5.0f, 0.05f) << "the joint holds the ball before it is made breakable";
        simJointSetBreakable(joint, kSimBreakForceBelow, 0.0f, c.threshold, CountBreak);
    }
    Run(240);
    if (!c.breaks) {
        EXPECT_EQ(g_breaks, 0);
        EXPECT_NE(joint->flags & kSimJointEnabled, 0u);
        EXPECT_NEAR(ball->position.y, 5.0f, 0.05f);
        return;
    }
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(g_reason, c.mode);
    EXPECT_EQ(joint->flags & kSimJointEnabled, 0u);
    // Free of the joint, the ball falls.
    EXPECT_LT(ball->position.y, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(WorldTypes, JointForceBreak, ::testing::ValuesIn(ForceBreakCases()),
                         [](const ::testing::TestParamInfo<ForceBreakCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Four-limit planes in the constraint passes: a ball hangs one unit below a world pivot by a ball
// joint whose four-limit block keeps the ball's centre in front of four planes through the
// pivot, which allow a swing of at most 20 degrees either way about z and about x. Pushed at
// 3 units a second, the ball would swing out to 57 degrees; the planes' rows stop it at the
// limit towards which it swings. The block's own stiffness is 0, so only the rows hold it, and
// without the lever-row option nothing does.

struct FourLimitCase {
    const char* name;
    Vector3 push;
    bool rows;
    float leastSwing;   // degrees
    float mostSwing;
};

void PrintTo(const FourLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointFourLimits : public JointScene, public ::testing::WithParamInterface<FourLimitCase> {};

TEST_P(JointFourLimits, RowsStopTheSwingAtThePlaneItMeets)
{
    const FourLimitCase& c = GetParam();
    MakeWorld(kRowWorld);
    if (c.rows)
        world.collisionOptions |= kSimOptionLeverRows;
    const Vector3 pivot = P(0, 10, 0);
    SimActor* ball = Ball(P(0, 9, 0), 1.0f, 0.2f);
    ASSERT_NE(ball, nullptr);
    const Vector3 anchorB = P(0, 1, 0);
    SimJoint* joint = simCreateJoint(nullptr, nullptr, ball, &pivot, &anchorB,
                                     kSimJointEnabled | kSimJointLevers | kSimJointLeverRows | kSimJointFourLimits, 0,
                                     nullptr, nullptr);
    ASSERT_NE(joint, nullptr);
    auto block = std::make_unique<SimJointFourLimits>();
    const float limit = 20.0f * kPi / 180.0f;
    const float cs = std::cos(limit);
    const float sn = std::sin(limit);
    // Without a body A the planes' normals are world normals.
    const Vector3 normals[4] = {{-cs, -sn, 0, 1}, {cs, -sn, 0, 1}, {0, -sn, -cs, 1}, {0, -sn, cs, 1}};
    for (int k = 0; k < 4; ++k) {
        block->planeNormals[k] = normals[k];
        block->worldPlanes[k] = normals[k];
    }
    block->leverPointB = P(0, 0, 0);
    block->stiffnessFactor = 0.0f;
    block->dampingFactor = 0.0f;
    joint->swingLever = reinterpret_cast<SimJointLever*>(block.get());
    // The block is the test's: the joint lets go of it before it is destroyed.
    struct Detach {
        SimJoint* joint;
        ~Detach()
        {
            joint->swingLever = nullptr;
            joint->flags &= ~kSimJointFourLimits;
        }
    } detach{joint};
    simWorldAddJoint(&world, joint, 0);
    joints.push_back(joint);
    ASSERT_EQ(block->stiffness, 0.0f);
    ball->velocity = c.push;

    float most = 0.0f;
    float worstStretch = 0.0f;
    for (int s = 0; s < 240; ++s) {
        Run(1);
        const Vector3 d = bVectorSub(ball->position, pivot);
        const float length = std::sqrt(bVector3Dot(d, d));
        most = std::max(most, std::acos(std::min(1.0f, -d.y / length)) * 180.0f / kPi);
        worstStretch = std::max(worstStretch, std::fabs(length - 1.0f));
    }
    EXPECT_GE(most, c.leastSwing);
    EXPECT_LE(most, c.mostSwing);
    EXPECT_LT(worstStretch, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, JointFourLimits,
    ::testing::Values(FourLimitCase{"PlaneZeroAlongPlusX", P(3, 0, 0), true, 18.0f, 21.5f},
                      FourLimitCase{"PlaneOneAlongMinusX", P(-3, 0, 0), true, 18.0f, 21.5f},
                      FourLimitCase{"PlaneTwoAlongPlusZ", P(0, 0, 3), true, 18.0f, 21.5f},
                      FourLimitCase{"PlaneThreeAlongMinusZ", P(0, 0, -3), true, 18.0f, 21.5f},
                      FourLimitCase{"WithoutLeverRowsNothingStopsIt", P(3, 0, 0), false, 50.0f, 60.0f}),
    [](const ::testing::TestParamInfo<FourLimitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A ball-joint pendulum in a world of type 0, whose joint force pass holds the joint as a spring
// of the joint stiffness rate times the ball's mass: a ball one unit below a world pivot, its
// anchor at the pivot, let go at rest from 30 degrees. The rope's tension is at most
// m g (3 - 2 cos 30) at the bottom of the swing, and a spring let go unstretched may overshoot
// its stretch under that load once more, so the length stays within 2 g (3 - 2 cos 30) / rate of
// one unit. A world at its creation defaults holds it the same way with its own rate, for balls
// whose turning the spring's step keeps up with.

struct PendulumCase {
    const char* name;
    bool creationDefaults;
    float radius;
};

void PrintTo(const PendulumCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointPendulum : public JointScene, public ::testing::WithParamInterface<PendulumCase> {};

TEST_P(JointPendulum, KeepsItsLengthWithinTheSpringsStretch)
{
    const PendulumCase& c = GetParam();
    if (c.creationDefaults)
        MakeWorldAtCreationDefaults();
    else
        MakeWorld(kForceWorld);
    ASSERT_EQ(world.stageFlags & 0x3fu, 0u) << "no constraint passes: the joint force pass alone holds it";
    constexpr float kStart = 30.0f * kPi / 180.0f;
    const Vector3 pivot = P(0, 10, 0);
    SimActor* ball = Ball(P(std::sin(kStart), pivot.y - std::cos(kStart), 0), 1.0f, c.radius);
    ASSERT_NE(ball, nullptr);
    const Vector3 towardsPivot = {pivot.x - ball->position.x, pivot.y - ball->position.y, 0, 1};
    SimJointRecord* joint = Join(nullptr, ball, pivot, towardsPivot, 0);
    ASSERT_NE(joint, nullptr);
    ASSERT_FLOAT_EQ(joint->stiffness, world.jointStiffnessRate);
    const float tolerance = 2.0f * kGravity * (3.0f - 2.0f * std::cos(kStart)) / world.jointStiffnessRate;
    float worst = 0.0f;
    int crossings = 0;
    float previousX = ball->position.x;
    for (int s = 0; s < 240; ++s) {
        Run(1);
        worst = std::max(worst, std::fabs(bVectorDistance(ball->position, pivot) - 1.0f));
        crossings += (previousX > 0.0f) != (ball->position.x > 0.0f) ? 1 : 0;
        previousX = ball->position.x;
    }
    EXPECT_GE(crossings, 1) << "it swings through the bottom";
    EXPECT_LT(worst, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, JointPendulum,
    ::testing::Values(PendulumCase{"TypeZeroSmallBall", false, 0.1f}, PendulumCase{"TypeZeroBall", false, 0.2f},
                      PendulumCase{"TypeZeroLargeBall", false, 0.5f},
                      PendulumCase{"CreationDefaultsBall", true, 0.2f},
                      PendulumCase{"CreationDefaultsLargeBall", true, 0.5f}),
    [](const ::testing::TestParamInfo<PendulumCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The rope in a world of type 2: the player's rope from a world point to a small ball hung one
// length below it, let go from 30 degrees. A rigid ball of radius r on a massless rod of length L
// swings with the period 2 pi sqrt((L^2 + 2 r^2 / 5) / (g L)) for small swings, longer by the
// factor 1 + a^2/16 + 11 a^4/3072 for a swing of amplitude a.

TEST_F(JointScene, RopeSwingsWithThePeriodOfItsLengthAndKeepsIt)
{
    MakeWorld(kRowWorld);
    constexpr float kLength = 1.0f;
    constexpr float kStart = 30.0f * kPi / 180.0f;
    const Vector3 attach = P(0, 10, 0);
    SimActor* ball = Ball(P(kLength * std::sin(kStart), attach.y - kLength * std::cos(kStart), 0), 1.0f);
    ASSERT_NE(ball, nullptr);
    SimJoint* rope = simCreateRopeJoint(&world, ball, attach);
    ASSERT_NE(rope, nullptr);
    joints.push_back(rope);
    // The rope reaches the ball's centre: its end on the ball moves up to the attach point.
    Vector3 shift = {attach.x - ball->position.x, attach.y - ball->position.y, 0, 1};
    Vector3 local = shift;
    bMatrixRotateVectorTransposed(&local, ball->rotation, shift);
    simJointShiftAnchors(rope, nullptr, &local);

    const double a2 = double(kStart) * double(kStart);
    const double expected =
        2.0 * 3.141592653589793 *
        std::sqrt((kLength * kLength + 0.4 * kLinkRadius * kLinkRadius) / (double(kGravity) * kLength)) *
        (1.0 + a2 / 16.0 + 11.0 * a2 * a2 / 3072.0);
    std::vector<double> crossings;
    float previousX = ball->position.x;
    float worstStretch = 0.0f;
    for (int s = 1; s <= 6 * 120 && crossings.size() < 7; ++s) {
        Run(1);
        const float x = ball->position.x;
        if ((previousX > 0.0f) != (x > 0.0f)) {
            // Linear interpolation of the moment x passed 0.
            const double t = (double(s) - 1.0 + double(previousX) / double(previousX - x)) * kStep;
            crossings.push_back(t);
        }
        previousX = x;
        worstStretch = std::max(worstStretch, std::fabs(bVectorDistance(ball->position, attach) - kLength));
    }
    ASSERT_GE(crossings.size(), 5u);
    // Each crossing is half a period after the last.
    const double period = 2.0 * (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    EXPECT_NEAR(period, expected, 0.03 * expected);
    EXPECT_LT(worstStretch, 0.02f * kLength);
}

// ---------------------------------------------------------------------------------------------
// Determinism: the rope and the chain stepped 600 substeps.

class JointRun : public JointScene {
protected:
    std::vector<uint8_t> RunScene()
    {
        MakeWorld(kRowWorld);
        Chain(kChainLinks, P(0, 20, 0), 1.0f);
        SimActor* ball = Ball(P(3, 10, 2), 1.0f);
        SimJoint* rope = ball ? simCreateRopeJoint(&world, ball, P(2, 11, 2)) : nullptr;
        if (rope)
            joints.push_back(rope);
        const Vector3 shift = {-1, 1, 0, 1};
        if (rope)
            simJointShiftAnchors(rope, nullptr, &shift);
        Run(kDeterminismSubsteps);
        return State();
    }
    std::vector<uint8_t> RunSceneAgain()
    {
        Clear();
        chain.clear();
        return RunScene();
    }
};

TEST_F(JointRun, TwoRunsInOneProcessAreBitIdentical)
{
    const std::vector<uint8_t> first = RunScene();
    // The chain swung down: not a record of bodies left where they were made.
    ASSERT_LT(chain.back()->position.y, 15.0f);
    const std::vector<uint8_t> second = RunSceneAgain();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first difference at byte " << test_support::FirstDifference(first, second);
}

TEST_F(JointRun, ARunInAnotherProcessIsBitIdentical)
{
    const std::vector<uint8_t> here = RunScene();
    test_support::ExpectSameRecordFromAnotherProcess(
        here, "engine_tests.exe", "JointRun.DISABLED_WritesItsRecordForAnotherProcess", kRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(JointRun, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kRecordVariable, RunScene());
}

} // namespace
