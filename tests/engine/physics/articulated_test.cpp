#include "engine/physics/articulated.h"

#include "engine/collision/shape_mass.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"

#include "support/contact_probe.h"
#include "support/diagonal_matrix.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::Diagonal;
using test_support::Near3;
using test_support::P;

constexpr float kTolerance = 1e-4f;

float Trace(const Matrix44& m)
{
    return m.m[0][0] + m.m[1][1] + m.m[2][2];
}

// A jointed system over bodies the fixture makes; joints are added in the system's order. A
// joint is a block of joint records, the head first (flag 0x40000 on it unless the test takes
// it off after the set-up); its springs are levers the fixture owns.
class Articulated : public BodyTest {
protected:
    void TearDown() override
    {
        if (system_.jointSolver)
            simDestroyJointSolver(system_.jointSolver);
        system_.jointSolver = nullptr;
        BodyTest::TearDown();
    }

    SimActor* Dynamic() { return Body(Sphere(0.5f, 1.0f), kSimActorDynamic); }

    SimJointRecord* Joint(SimActor* a, SimActor* b, uint32_t flags = kSimJointFirstRecord, int records = 1)
    {
        joints_.push_back(std::make_unique<SimJointRecord[]>(size_t(records)));
        SimJointRecord* joint = joints_.back().get();
        for (int r = 0; r < records; ++r) {
            joint[r].bodyA = a;
            joint[r].bodyB = b;
            joint[r].flags = r == 0 ? flags | kSimJointFirstRecord : 0u;
            joint[r].frameAxes[0] = P(1, 0, 0);
            joint[r].frameAxes[1] = P(0, 1, 0);
            joint[r].frameAxes[2] = P(0, 0, 1);
        }
        return joint;
    }

    SimJointLever* Spring()
    {
        springs_.push_back(std::make_unique<SimJointLever>());
        *springs_.back() = SimJointLever{};
        return springs_.back().get();
    }

    // Fills the system record with the bodies and the top-level joints.
    SimSystemRecord* System(std::vector<SimActor*> bodies, std::vector<SimJointRecord*> joints)
    {
        bodies_ = std::move(bodies);
        jointList_.assign(joints.begin(), joints.end());
        system_.kind = kSimSystemArticulated;
        system_.bodies = bodies_.data();
        system_.bodyCount = static_cast<int32_t>(bodies_.size());
        system_.joints = jointList_.data();
        system_.jointCount = static_cast<int32_t>(jointList_.size());
        return &system_;
    }

    SimSystemRecord system_{};

private:
    std::vector<std::unique_ptr<SimJointRecord[]>> joints_;
    std::vector<std::unique_ptr<SimJointLever>> springs_;
    std::vector<SimActor*> bodies_;
    std::vector<void*> jointList_;
};

TEST_F(Articulated, SetupMarksTheSystemAndConditionsEveryJointRecord)
{
    SimActor* a = Dynamic();
    SimActor* b = Dynamic();
    SimActor* c = Dynamic();
    constexpr uint32_t kKept = kSimJointFirstSpring | 0x4;
    SimJointRecord* first = Joint(a, b, kSimJointFirstRecord | kKept | kSimJointSetupCleared);
    SimJointRecord* twoRecords = Joint(b, c, kSimJointFirstRecord | 0x2, 2);
    twoRecords->type = kSimJointTypeLimitedHinge;
    twoRecords[1].type = kSimJointTypeLimitedHinge;
    twoRecords[1].flags = 0x8000;
    for (SimJointRecord* joint : {first, twoRecords, twoRecords + 1}) {
        joint->angularFriction = 3.0f;
        joint->linearFriction = 7.0f;
    }
    SimSystemRecord* system = System({a, b, c}, {first, twoRecords});
    system->flags = 0x20;
    for (uint32_t& word : system->stateWords)
        word = 0xdeadbeef;

    EXPECT_EQ(simArticulatedSystemSetup(system), system);

    // The system's own flag call: 0x1000 joins the flags, and the parts form a system without a
    // single body must have.
    EXPECT_EQ(system->flags, 0x20u | 0x1000u | kSimSystemParts);
    for (uint32_t word : system->stateWords)
        EXPECT_EQ(word, 0u);
    // 0x8002 cleared, the rest kept, then 0x8000 again from the group rebuild.
    EXPECT_EQ(first->flags, kSimJointFirstRecord | kKept | kSimJointGrouped);
    EXPECT_EQ(twoRecords->flags, kSimJointFirstRecord | kSimJointGrouped);
    EXPECT_EQ(twoRecords[1].flags, kSimJointGrouped);
    for (const SimJointRecord* joint : {first, twoRecords, twoRecords + 1}) {
        EXPECT_EQ(joint->angularFriction, 45.0f);
        EXPECT_EQ(joint->linearFriction, 0.0f);
    }
    // The group is the system's own solver over its joints: 3 rows of the ball, 5 of the hinge.
    ASSERT_NE(system->jointSolver, nullptr);
    EXPECT_EQ(system->jointSolver->joints, static_cast<void* const*>(system->joints));
    EXPECT_EQ(system->jointSolver->jointCount, 2);
    EXPECT_EQ(system->jointSolver->rowCount, 8);
}

TEST_F(Articulated, WakingAnyBodyOfASetUpSystemWakesThemAll)
{
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        std::vector<SimActor*> bodies = {Dynamic(), Dynamic(), Dynamic(), Dynamic()};
        simArticulatedSystemSetup(System(bodies, {}));
        for (size_t i = 0; i < bodies.size(); ++i)
            EXPECT_EQ(bodies[i]->wakeLink, bodies[(i + 1) % bodies.size()]) << "body " << i;
        for (SimActor* body : bodies) {
            simActorSleep(body, 1, 0, 1);
            ASSERT_NE(body->state & kSimStateAsleep, 0u);
        }
        simActorWake(bodies[start], 0);
        for (size_t i = 0; i < bodies.size(); ++i)
            EXPECT_EQ(bodies[i]->state & kSimStateAsleep, 0u) << "body " << i;
        for (SimActor* body : bodies)
            Destroy(body);
    }
}

TEST_F(Articulated, InertiaTracesOfAJointsBodiesAreBoundedAtATenfoldRatio)
{
    struct Case {
        float traceA, traceB;
        float expectA, expectB;
    };
    // Past the ratio the lighter side becomes diagonal with a thirtieth of the heavier trace in
    // each place (trace / 10); at or within it nothing changes.
    const Case cases[] = {
        {100.0f, 1.0f, 100.0f, 10.0f},
        {1.0f, 100.0f, 10.0f, 100.0f},
        {300.0f, 29.0f, 300.0f, 30.0f},
        {10.0f, 1.0f, 10.0f, 1.0f},
        {6.0f, 60.0f, 6.0f, 60.0f},
        {9.0f, 9.0f, 9.0f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.traceA << " : " << c.traceB);
        SimActor* a = Dynamic();
        SimActor* b = Dynamic();
        // Unequal moments, so a changed tensor shows as diagonal.
        simActorSetInertia(a, Diagonal(c.traceA * 0.5f, c.traceA * 0.25f, c.traceA * 0.25f), kSimFrameBody);
        simActorSetInertia(b, Diagonal(c.traceB * 0.5f, c.traceB * 0.25f, c.traceB * 0.25f), kSimFrameBody);
        simArticulatedSystemSetup(System({a, b}, {Joint(a, b)}));
        EXPECT_NEAR(Trace(a->shape->inertia), c.expectA, kTolerance * c.expectA);
        EXPECT_NEAR(Trace(b->shape->inertia), c.expectB, kTolerance * c.expectB);
        for (SimActor* body : {a, b}) {
            const float trace = Trace(body->shape->inertia);
            const bool changed = body == a ? c.expectA != c.traceA : c.expectB != c.traceB;
            if (!changed)
                continue;
            EXPECT_NEAR(body->shape->inertia.m[0][0], trace / 3.0f, kTolerance);
            EXPECT_NEAR(body->shape->inertia.m[1][1], trace / 3.0f, kTolerance);
            // The body turns with its new tensor at once.
            EXPECT_NEAR(body->worldInverseInertia.m[1][1], 3.0f / trace, kTolerance);
        }
        Destroy(a);
        Destroy(b);
    }
}

TEST_F(Articulated, FramedCapsulesAndCompoundsTurnLikeTheSphereThatHoldsThem)
{
    CollCapsuleFrame capsuleData{};
    capsuleData.base = P(0, 0, 0);
    capsuleData.rotation = test_support::kQuatIdentity;
    capsuleData.radius = 0.5f;
    capsuleData.height = 2.0f;
    SimActor* capsule = Body(Shape(kCollKindCapsuleFrame, &capsuleData, 3.0f), kSimActorDynamic);

    SimActor* box = Body(Box(1.0f, 2.0f, 3.0f, 2.0f), kSimActorDynamic);
    const Matrix44 boxTensor = box->shape->inertia;

    // Equal traces keep the ratio step out of the way: the box's sphere twin has the same.
    simArticulatedSystemSetup(System({capsule, box}, {}));

    // r = 0.5 + 2 / 2 = 1.5; a solid sphere's moment 2/5 m r^2 = 0.4 * 3 * 2.25 = 2.7.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(capsule->shape->inertia.m[i][i], 2.7f, kTolerance) << i;
    EXPECT_EQ(capsule->shape->inertia.m[0][1], 0.0f);
    EXPECT_NEAR(capsule->worldInverseInertia.m[2][2], 1.0f / 2.7f, kTolerance);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(box->shape->inertia.m[i][j], boxTensor.m[i][j]) << "box keeps its tensor " << i << j;
}

TEST_F(Articulated, ACompoundTakesTheSphereOfItsBoundingRadius)
{
    CollShape* left = Sphere(1.0f, 2.0f);
    CollShape* right = Sphere(1.0f, 2.0f);
    const Vector3 offsets[2] = {P(-2, 0, 0), P(2, 0, 0)};
    CollShape* compound = collShapeAddChild(nullptr, left, &offsets[0], nullptr, 2, nullptr);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(collShapeAddChild(compound, right, &offsets[1], nullptr, 2, nullptr), compound);
    SimActor* body = Body(compound, kSimActorDynamic);
    ASSERT_NE(body, nullptr);
    // Two unit spheres 2 either side of the centre: a bounding radius of at least 3, mass 4.
    const float r = compound->radius;
    ASSERT_GE(r, 3.0f - 1e-5f);
    ASSERT_NEAR(compound->mass, 4.0f, kTolerance);

    simArticulatedSystemSetup(System({body}, {}));
    // A solid sphere: 2/5 m r^2 in each place.
    const float moment = 0.4f * 4.0f * r * r;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(compound->inertia.m[i][i], moment, 1e-4f * moment) << i;
    EXPECT_EQ(compound->inertia.m[0][2], 0.0f);
    Destroy(body);
    collShapeRelease(compound);
    // The compound did not own its children: they go back to the fixture's release.
    left->useCount -= 1;
    right->useCount -= 1;
}

// First body at the origin, second at (0, 2, 0), both unturned; anchors meet at (0, 1, 0). The
// spring is attached at (1, 0, 0) on the first body and at the second's centre, so its vector
// is -((0,-1,0) - (0,1,0) - 0 + (1,0,0)) = (-1, 2, 0), of length sqrt 5.
TEST_F(Articulated, ASpringActsOnlyInItsModeAndOnlyWhenForcesAreAllowed)
{
    struct Case {
        const char* name;
        int32_t mode;
        float restLength;
        bool noForces;
        bool acts;
    };
    const float root5 = std::sqrt(5.0f);
    const Case cases[] = {
        {"stretched, acting while stretched", kSimSpringWhileStretched, 1.0f, false, true},
        {"compressed, acting while stretched", kSimSpringWhileStretched, 3.0f, false, false},
        {"compressed, acting while compressed", kSimSpringWhileCompressed, 3.0f, false, true},
        {"stretched, acting while compressed", kSimSpringWhileCompressed, 1.0f, false, false},
        {"measured but no forces with 0x40000", kSimSpringWhileStretched, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimActor* a = Dynamic();
        SimActor* b = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 2, 0));
        SimJointRecord* joint = Joint(a, b, kSimJointFirstRecord | kSimJointFirstSpring);
        joint->anchorA = P(0, 1, 0);
        joint->anchorB = P(0, -1, 0);
        SimJointLever* spring = Spring();
        spring->pointA = P(1, 0, 0);
        spring->pointB = P(0, 0, 0);
        spring->limitDistance = c.restLength;
        spring->kind = c.mode;
        spring->stiffness = 10.0f;
        joint->swingLever = spring;
        // A second spring not flagged on the joint is never touched.
        SimJointLever* unflagged = Spring();
        unflagged->distance = -7.0f;
        joint->twistLever = unflagged;
        SimSystemRecord* system = System({a, b}, {joint});
        system->flags = c.noForces ? kSimSystemNoSprings : 0u;
        simActorClearAccumulators(a);
        simActorClearAccumulators(b);

        simJointSpringPreStep(system, 0.01f);

        EXPECT_NEAR(spring->distanceSquared, 5.0f, kTolerance);
        EXPECT_NEAR(spring->distance, root5, kTolerance);
        EXPECT_TRUE(Near3(spring->errorDirection, P(-1.0f / root5, 2.0f / root5, 0), kTolerance));
        EXPECT_TRUE(Near3(spring->worldPointA, P(1, 0, 0), kTolerance));
        EXPECT_EQ(unflagged->distance, -7.0f);
        const float stretch = root5 - c.restLength;
        const Vector3 vector = c.acts ? P(-stretch / root5, 2.0f * stretch / root5, 0) : P(0, 0, 0);
        EXPECT_NEAR(spring->excess, c.acts ? stretch : 0.0f, kTolerance);
        EXPECT_TRUE(Near3(spring->errorVector, vector, kTolerance));
        const float k = c.noForces ? 0.0f : 10.0f;
        EXPECT_TRUE(Near3(a->force, P(k * vector.x, k * vector.y, 0), kTolerance));
        EXPECT_TRUE(Near3(b->force, P(-k * vector.x, -k * vector.y, 0), kTolerance));
        Destroy(a);
        Destroy(b);
    }
}

TEST_F(Articulated, ASpringOfNoLengthPointsAlongX)
{
    SimActor* a = Dynamic();
    SimActor* b = Dynamic();
    SimJointRecord* joint = Joint(a, b, kSimJointSecondSpring);
    SimJointLever* spring = Spring();
    spring->limitDistance = 0.5f;
    spring->kind = kSimSpringWhileCompressed;
    joint->twistLever = spring;
    simJointSpringPreStep(System({a, b}, {joint}), 0.01f);
    EXPECT_EQ(spring->distance, 0.0f);
    EXPECT_TRUE(Near3(spring->errorDirection, P(1, 0, 0), 0.0f));
    // Compressed by the whole rest length: it pushes along x.
    EXPECT_EQ(spring->excess, -0.5f);
    EXPECT_TRUE(Near3(spring->errorVector, P(-0.5f, 0, 0), 0.0f));
}

// The first body is turned a quarter about y, (x, y, z) -> (-z, y, x); the second is unturned.
TEST_F(Articulated, AnchorsAxesAndSeparationFollowTheBodies)
{
    const Quaternion quarter = test_support::kQuarterTurnY;
    SimActor* a = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0), &quarter);
    SimActor* b = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(2, 1, 0));
    SimJointRecord* joint = Joint(a, b, 0);
    joint->anchorA = P(1, 0, 0);
    joint->anchorB = P(0, 0, 3);
    simJointSpringPreStep(System({a, b}, {joint}), 0.01f);

    EXPECT_TRUE(Near3(joint->worldOffsetA, P(0, 0, 1), kTolerance));
    EXPECT_TRUE(Near3(joint->worldOffsetB, P(0, 0, 3), kTolerance));
    EXPECT_TRUE(Near3(joint->worldFrameAxes[0], P(0, 0, 1), kTolerance));
    EXPECT_TRUE(Near3(joint->worldFrameAxes[1], P(0, 1, 0), kTolerance));
    EXPECT_TRUE(Near3(joint->worldFrameAxes[2], P(-1, 0, 0), kTolerance));
    // ((2,1,0) + (0,0,3)) - (0,0,1) - (0,0,0) = (2, 1, 2).
    EXPECT_TRUE(Near3(joint->separation, P(2, 1, 2), kTolerance));
    // Its parts along the world axes are the errors the system's solver closes.
    EXPECT_NEAR(joint->errors[0], 2.0f, kTolerance);
    EXPECT_NEAR(joint->errors[1], 1.0f, kTolerance);
    EXPECT_NEAR(joint->errors[2], -2.0f, kTolerance);
}

TEST_F(Articulated, OnlyAJointOfTypeSixHasItsSecondRecordPrepared)
{
    for (int32_t type : {kSimJointTypeLimitedHinge, kSimJointTypeConeTwist}) {
        SCOPED_TRACE(type);
        SimActor* a = Dynamic();
        SimActor* b = Dynamic();
        SimJointRecord* joint = Joint(a, b, kSimJointFirstRecord, 2);
        joint->type = type;
        joint[1].anchorA = P(0, 4, 0);
        simJointSpringPreStep(System({a, b}, {joint}), 0.01f);
        const Vector3 expected = type == kSimJointTypeLimitedHinge ? P(0, 4, 0) : P(0, 0, 0);
        EXPECT_TRUE(Near3(joint[1].worldOffsetA, expected, kTolerance));
        Destroy(a);
        Destroy(b);
    }
}

// Damping 45 and a step of 0.01 take 0.45 of the relative angular velocity away.
TEST_F(Articulated, RelativeSpinIsDampedInProportionToEachBodysInverseInertia)
{
    struct Case {
        const char* name;
        float inverseA, inverseB;
        Vector3 spinA, spinB;
        uint32_t jointFlags;
        uint32_t systemFlags;
        Vector3 expectA, expectB;
    };
    const Case cases[] = {
        {"equal: each takes half", 2.0f, 2.0f, P(0, 0, 0), P(0, 2, 0), kSimJointFirstRecord, 0,
         P(0, 0.45f, 0), P(0, 1.55f, 0)},
        {"equal, opposite spins", 1.0f, 1.0f, P(-1, 0, 0), P(1, 0, 0), kSimJointFirstRecord, 0,
         P(-0.55f, 0, 0), P(0.55f, 0, 0)},
        {"first cannot turn: the second takes it all", 0.0f, 2.0f, P(0, 0, 0), P(0, 2, 0),
         kSimJointFirstRecord, 0, P(0, 0, 0), P(0, 1.1f, 0)},
        {"neither can turn: no damping", 0.0f, 0.0f, P(0, 0, 1), P(0, 3, 0), kSimJointFirstRecord, 0,
         P(0, 0, 1), P(0, 3, 0)},
        {"no relative spin", 2.0f, 2.0f, P(1, 1, 0), P(1, 1, 0), kSimJointFirstRecord, 0, P(1, 1, 0),
         P(1, 1, 0)},
        {"not the joint's first record", 2.0f, 2.0f, P(0, 0, 0), P(0, 2, 0), 0, 0, P(0, 0, 0), P(0, 2, 0)},
        {"system without forces", 2.0f, 2.0f, P(0, 0, 0), P(0, 2, 0), kSimJointFirstRecord,
         kSimSystemNoSprings, P(0, 0, 0), P(0, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimActor* a = Dynamic();
        SimActor* b = Dynamic();
        SimJointRecord* joint = Joint(a, b, c.jointFlags);
        SimSystemRecord* system = System({a, b}, {joint});
        simArticulatedSystemSetup(system);
        joint->flags = c.jointFlags;
        system->flags = c.systemFlags;
        a->worldInverseInertia = Diagonal(c.inverseA, c.inverseA, c.inverseA);
        b->worldInverseInertia = Diagonal(c.inverseB, c.inverseB, c.inverseB);
        a->angularVelocity = c.spinA;
        b->angularVelocity = c.spinB;

        simJointSpringPreStep(system, 0.01f);

        EXPECT_TRUE(Near3(a->angularVelocity, c.expectA, kTolerance));
        EXPECT_TRUE(Near3(b->angularVelocity, c.expectB, kTolerance));
        for (const SimActor* body : {a, b}) {
            EXPECT_TRUE(std::isfinite(body->angularVelocity.x) && std::isfinite(body->angularVelocity.y) &&
                        std::isfinite(body->angularVelocity.z));
        }
        Destroy(a);
        Destroy(b);
    }
}

// A ball joint whose anchors stand 2 apart along y: the system's solver pulls the two bodies
// together, unless forces are off.
TEST_F(Articulated, ThePreStepSolvesTheGroupUnlessForcesAreOff)
{
    for (uint32_t flags : {0u, kSimSystemNoSprings}) {
        SCOPED_TRACE(flags);
        SimActor* a = Dynamic();
        SimActor* b = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 2, 0));
        SimJointRecord* joint = Joint(a, b);
        SimSystemRecord* system = System({a, b}, {joint});
        simArticulatedSystemSetup(system);
        ASSERT_NE(system->jointSolver, nullptr);
        system->flags = flags;
        simArticulatedSystemPreStep(system, 0.02f);
        // Measured either way.
        EXPECT_TRUE(Near3(joint->separation, P(0, 2, 0), kTolerance));
        EXPECT_NEAR(joint->errors[1], 2.0f, kTolerance);
        if (flags == 0u) {
            EXPECT_GT(a->velocity.y, 0.0f) << "pulled towards the other";
            EXPECT_LT(b->velocity.y, 0.0f);
            EXPECT_NEAR(a->velocity.y + b->velocity.y, 0.0f, kTolerance) << "equal masses, equal and opposite";
        } else {
            EXPECT_EQ(a->velocity.y, 0.0f);
            EXPECT_EQ(b->velocity.y, 0.0f);
        }
        simDestroyJointSolver(system->jointSolver);
        system->jointSolver = nullptr;
        Destroy(a);
        Destroy(b);
    }
}

// Fixed seeds: random anchors, attachments, rest lengths, spins and inverse inertias (zero
// among them) never give a non-finite velocity, force or spring value.
TEST_F(Articulated, RandomAndDegenerateJointsStayFinite)
{
    for (uint32_t seed : {1u, 7u, 54u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-3.0f, 3.0f);
        auto pick = [&](float v) { return random() % 4 == 0 ? 0.0f : v; };
        auto point = [&] { return P(pick(value(random)), pick(value(random)), pick(value(random))); };
        for (int round = 0; round < 20; ++round) {
            SimActor* a = Dynamic();
            SimActor* b = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, point());
            SimJointRecord* joint = Joint(a, b, kSimJointFirstRecord | kSimJointFirstSpring | kSimJointSecondSpring);
            joint->anchorA = point();
            joint->anchorB = point();
            SimJointLever* springs[2] = {};
            for (SimJointLever*& spring : springs) {
                spring = Spring();
                spring->pointA = point();
                spring->pointB = point();
                spring->limitDistance = pick(std::fabs(value(random)));
                spring->kind = int32_t(random() % 2);
                spring->stiffness = value(random);
            }
            joint->swingLever = springs[0];
            joint->twistLever = springs[1];
            SimSystemRecord* system = System({a, b}, {joint});
            simArticulatedSystemSetup(system);
            const float inverseA = pick(std::fabs(value(random)));
            const float inverseB = pick(std::fabs(value(random)));
            a->worldInverseInertia = Diagonal(inverseA, pick(inverseA), inverseA);
            b->worldInverseInertia = Diagonal(inverseB, inverseB, pick(inverseB));
            a->angularVelocity = point();
            b->angularVelocity = point();
            simArticulatedSystemPreStep(system, pick(0.01f));
            for (const SimActor* body : {a, b}) {
                for (const Vector3& v : {body->angularVelocity, body->force, body->torque})
                    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << round;
            }
            for (const SimJointLever* spring : springs) {
                EXPECT_TRUE(std::isfinite(spring->distance) && std::isfinite(spring->excess) &&
                            std::isfinite(spring->errorDirection.x) && std::isfinite(spring->errorVector.y))
                    << round;
            }
            Destroy(a);
            Destroy(b);
        }
    }
}

} // namespace
