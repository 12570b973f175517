#include "engine/physics/dynamics/sim_joint.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_world_setup.h"

#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Near4;
using test_support::P;

constexpr float kSimJointTolerance = 1e-5f;
constexpr float kRoot2 = 1.41421356f;

uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Bodies for the joints (the quarter turn about +y of the fixture: the body's orientation matrix
// carries x to (0, 0, 1) and z to (-1, 0, 0)), the shared joint
// scale put back, and every record and lever made here freed.
class SimJointRecords : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        scale_ = simSharedJointScale();
    }
    void TearDown() override
    {
        for (SimJointRecord* r : owned_) {
            if (r->swingLever)
                bkFree(r->swingLever, 1);
            if (r->twistLever)
                bkFree(r->twistLever, 1);
            bkFree(r, 1);
        }
        simSetSharedJointScale(scale_);
        BodyTest::TearDown();
    }
    SimJointRecord* Init(SimActor* a, SimActor* b, const Vector3* anchorA, const Vector3* anchorB, uint32_t flags,
                         int32_t count = 1, const AllocParams* params = nullptr)
    {
        SimJointRecord* r = simJointInitRecord(nullptr, a, b, anchorA, anchorB, flags, nullptr, count, params);
        if (r)
            owned_.push_back(r);
        return r;
    }
    SimActor* Turned(const Quaternion& q) { return Body(nullptr, kSimActorDynamic, P(5, 6, 7), &q); }

    std::vector<SimJointRecord*> owned_;
    float scale_ = 0.0f;
};

// ---------------------------------------------------------------------------------------------
// Common initialisation.

struct InitFlagsCase {
    const char* name;
    bool callerStorage;
    uint32_t flags;
    uint32_t expected;
};

void PrintTo(const InitFlagsCase& c, std::ostream* os) { *os << c.name; }

class SimJointInitFlags : public SimJointRecords, public ::testing::WithParamInterface<InitFlagsCase> {};

TEST_P(SimJointInitFlags, AddsNoFrictionSpringAndStorageBits)
{
    const InitFlagsCase& c = GetParam();
    SimJointRecord storage;
    std::memset(static_cast<void*>(&storage), 0xcd, sizeof storage);
    SimJointRecord* r = c.callerStorage
                            ? simJointInitRecord(&storage, nullptr, nullptr, nullptr, nullptr, c.flags, nullptr, 1, nullptr)
                            : Init(nullptr, nullptr, nullptr, nullptr, c.flags);
    ASSERT_NE(r, nullptr);
    if (c.callerStorage) {
        EXPECT_EQ(r, &storage);
    }
    EXPECT_EQ(r->flags, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointInitFlags,
    ::testing::Values(InitFlagsCase{"Plain", false, 0x1, 0x4000001},
                      InitFlagsCase{"SpringRecordLeavesThePasses", false, 0x10000, 0x4018000},
                      InitFlagsCase{"CallerStorage", true, 0x1, 0x84000001u},
                      InitFlagsCase{"CallerStorageSpring", true, 0x10001, 0x84018001u}),
    test_support::CaseNameFrom(&InitFlagsCase::name));

TEST_F(SimJointRecords, InitSetsEveryDefault)
{
    simSetSharedJointScale(0.75f);
    SimActor* a = Body(nullptr, kSimActorDynamic);
    int user = 0;
    const Vector3 anchorA = P(1, 2, 3);
    SimJointRecord storage;
    std::memset(static_cast<void*>(&storage), 0xcd, sizeof storage);
    SimJointRecord* r = simJointInitRecord(&storage, a, nullptr, &anchorA, nullptr, 0, &user, 1, nullptr);
    ASSERT_EQ(r, &storage);
    EXPECT_EQ(r->bodyA, a);
    EXPECT_EQ(r->bodyB, nullptr);
    EXPECT_EQ(r->userValue, &user);
    EXPECT_TRUE(Near4(r->anchorA, P(1, 2, 3), 0.0f));
    EXPECT_TRUE(Near4(r->anchorB, P(0, 0, 0), 0.0f)) << "a missing anchor is (0, 0, 0, 1)";

    const Vector3* unset[] = {&r->worldOffsetA, &r->worldOffsetB, &r->swingAxisA, &r->referenceA, &r->thirdAxisA,
                              &r->worldSwingAxisA, &r->worldReferenceA, &r->worldThirdAxisA, &r->swingAxisB,
                              &r->twistReferenceB, &r->worldSwingAxisB, &r->worldTwistReferenceB,
                              &r->constraintForce, &r->storedImpulse, &r->parkedAnchor, &r->separation,
                              &r->separationDirection, &r->rangeCentreOffset, &r->linearDriveAxis,
                              &r->angularDriveAxis};
    for (const Vector3* v : unset)
        EXPECT_TRUE(Near4(*v, P(0, 0, 0), 0.0f)) << "vector at offset "
                                                 << (reinterpret_cast<const char*>(v) - reinterpret_cast<const char*>(r));
    EXPECT_EQ(r->swingLever, nullptr);
    EXPECT_EQ(r->twistLever, nullptr);
    EXPECT_EQ(r->chainedRecord, nullptr);
    EXPECT_EQ(r->extraBlock, nullptr);
    EXPECT_EQ(r->parkedBody, nullptr);
    EXPECT_EQ(r->world, nullptr);
    EXPECT_EQ(r->system, nullptr);
    EXPECT_EQ(r->breakCallback, nullptr);
    EXPECT_EQ(r->islandLink, nullptr);

    // No limit: the float maximum, bit pattern 0x7F7FFFFF.
    for (const float limit : {r->swingLimit, r->swingLimitCopy, r->halfRanges[0], r->halfRanges[1], r->halfRanges[2],
                              r->twistLimit})
        EXPECT_EQ(Bits(limit), 0x7F7FFFFFu);
    EXPECT_EQ(r->solveOrder, 0);
    EXPECT_EQ(r->slideSpring, 0.0f);
    EXPECT_EQ(r->breakMode, 0u);
    EXPECT_EQ(r->minimumForceSquared, 0.0f);
    EXPECT_EQ(r->maximumForceSquared, 0.0f);
    EXPECT_EQ(r->stiffness, 0.0f);
    EXPECT_EQ(r->stiffnessFactor, 1.0f);
    EXPECT_EQ(r->damping, 0.0f);
    EXPECT_EQ(r->dampingFactor, 1.0f);
    EXPECT_EQ(r->axialTorque, 0.0f);
    EXPECT_EQ(r->axialForce, 0.0f);
    EXPECT_EQ(r->restLength, 0.0f);
    EXPECT_EQ(r->linearFriction, 0.0f);
    EXPECT_EQ(r->angularFriction, 0.0f);
    EXPECT_EQ(r->key, 0u);
    for (const float f : r->turnFactors)
        EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(r->driveWeight, 1.0f);
    EXPECT_EQ(r->lengthUnit, 0.75f);
    EXPECT_EQ(r->ring.next, nullptr);
    EXPECT_EQ(r->ring.prev, nullptr);
}

// Without parameters the block comes from "Simulation"; with them, from where they say.
TEST_F(SimJointRecords, BlockComesFromSimulationCategoryOrTheParameters)
{
    test_support::ScopedHeap simulationHeap(1 << 20);
    test_support::ScopedHeap ownHeap(1 << 20);
    const AllocParams saved = MemoryCategoryTable[kMemCategorySimulation];
    MemoryCategoryTable[kMemCategorySimulation].heap = simulationHeap.get();
    const uint32_t before = simulationHeap->blocksUsed;
    SimJointRecord* r = Init(nullptr, nullptr, nullptr, nullptr, 0, 3);
    MemoryCategoryTable[kMemCategorySimulation] = saved;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(simulationHeap->blocksUsed, before + 1);
    EXPECT_GE(bkGetBlockSize(r, 1), 3 * sizeof(SimJointRecord)) << "room for the whole group";
    EXPECT_EQ(r->flags & kSimJointCallerStorage, 0u);

    const AllocParams own{ownHeap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t ownBefore = ownHeap->blocksUsed;
    ASSERT_NE(Init(nullptr, nullptr, nullptr, nullptr, 0, 1, &own), nullptr);
    EXPECT_EQ(ownHeap->blocksUsed, ownBefore + 1);
    // Freed by the fixture while the heaps still stand.
    for (SimJointRecord* made : owned_)
        bkFree(made, 1);
    owned_.clear();
}

TEST_F(SimJointRecords, FailedAllocationGivesNoneWithMessage)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    test_support::MessageCapture messages;
    EXPECT_EQ(Init(nullptr, nullptr, nullptr, nullptr, 0, 2, &params), nullptr);
    EXPECT_TRUE(messages.Has("simJointInitRecord:"));
    messages.Clear();
    EXPECT_EQ(Init(nullptr, nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(messages.Has("simJointInitRecord:"));
}

// ---------------------------------------------------------------------------------------------
// World vectors.

struct RefreshCase {
    const char* name;
    bool bodyA;
    bool bodyB;
    uint32_t flags;
    Vector3 worldOffsetA, worldFrame0, worldSwingA, worldOffsetB, worldSwingB;
    uint32_t expectedFlags;
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class SimJointRefreshCases : public SimJointRecords, public ::testing::WithParamInterface<RefreshCase> {};

// Anchor A (1, 0, 0), B (0, 0, 2), frame axis 0 (1, 0, 0), swing axes A (0, 0, 1) and B (1, 0, 0);
// bodies turned a quarter about +y: x -> (0, 0, 1), z -> (-1, 0, 0).
TEST_P(SimJointRefreshCases, TurnsBySidesBodies)
{
    const RefreshCase& c = GetParam();
    SimActor* a = c.bodyA ? Turned(test_support::kQuarterTurnY) : nullptr;
    SimActor* b = c.bodyB ? Turned(test_support::kQuarterTurnY) : nullptr;
    const Vector3 anchorA = P(1, 0, 0);
    const Vector3 anchorB = P(0, 0, 2);
    SimJointRecord* r = Init(a, b, &anchorA, &anchorB, c.flags);
    ASSERT_NE(r, nullptr);
    r->frameAxes[0] = P(1, 0, 0);
    r->swingAxisA = P(0, 0, 1);
    r->swingAxisB = P(1, 0, 0);
    simJointRefreshRecord(r);
    EXPECT_TRUE(Near4(r->worldOffsetA, c.worldOffsetA, kSimJointTolerance));
    EXPECT_TRUE(Near4(r->worldFrameAxes[0], c.worldFrame0, kSimJointTolerance));
    EXPECT_TRUE(Near4(r->worldSwingAxisA, c.worldSwingA, kSimJointTolerance));
    EXPECT_TRUE(Near4(r->worldOffsetB, c.worldOffsetB, kSimJointTolerance));
    EXPECT_TRUE(Near4(r->worldSwingAxisB, c.worldSwingB, kSimJointTolerance));
    EXPECT_EQ(r->flags, c.expectedFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointRefreshCases,
    ::testing::Values(
        RefreshCase{"NoBodiesCopiesAndFixesTheFrame", false, false, 0, P(1, 0, 0), P(1, 0, 0), P(0, 0, 1), P(0, 0, 2),
                    P(1, 0, 0), 0x4000002},
        RefreshCase{"BothBodiesTurn", true, true, 0, P(0, 0, 1), P(0, 0, 1), P(-1, 0, 0), P(-2, 0, 0), P(0, 0, 1),
                    0x4000000},
        RefreshCase{"WorldFrameFlagKeepsFrame", true, false, kSimJointWorldFrame, P(0, 0, 1), P(1, 0, 0),
                    P(-1, 0, 0), P(0, 0, 2), P(1, 0, 0), 0x4000002}),
    test_support::CaseNameFrom(&RefreshCase::name));

TEST_F(SimJointRecords, RefreshFromAnyRecordDoesTheWholeGroup)
{
    SimActor* a = Turned(test_support::kQuarterTurnY);
    // Type 7: three records, and one more behind that is not part of the joint.
    SimJointRecord* head = Init(a, nullptr, nullptr, nullptr, 0, 4);
    ASSERT_NE(head, nullptr);
    for (int i = 1; i < 4; ++i)
        simJointInitRecord(head + i, a, nullptr, nullptr, nullptr, 0, nullptr, 1, nullptr);
    for (int i = 0; i < 4; ++i) {
        head[i].type = kSimJointTypeSprungHinge;
        head[i].anchorA = P(1, 0, 0);
    }
    head->flags |= kSimJointFirstRecord;
    simJointRefresh(head + 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near4(head[i].worldOffsetA, P(0, 0, 1), kSimJointTolerance)) << "record " << i;
    EXPECT_TRUE(Near4(head[3].worldOffsetA, P(0, 0, 0), 0.0f)) << "not of the joint";
}

// ---------------------------------------------------------------------------------------------
// Hinge frames and perpendiculars.

struct HingeFrameCase {
    const char* name;
    bool turnedB;
    Vector3 anchorA, anchorB, axis;
    Vector3 first, second;
};

void PrintTo(const HingeFrameCase& c, std::ostream* os) { *os << c.name; }

class SimJointHingeFrames : public SimJointRecords, public ::testing::WithParamInterface<HingeFrameCase> {};

TEST_P(SimJointHingeFrames, GiveTheHandWorkedFrame)
{
    const HingeFrameCase& c = GetParam();
    SimActor* b = c.turnedB ? Turned(test_support::kQuarterTurnY) : nullptr;
    Vector3 first{};
    Vector3 second{};
    simJointHingeFrame(nullptr, b, c.anchorA, c.anchorB, c.axis, &first, &second);
    EXPECT_TRUE(test_support::Near3(first, c.first, kSimJointTolerance));
    EXPECT_TRUE(test_support::Near3(second, c.second, kSimJointTolerance));
}

const float kH = 0.70710678f;

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointHingeFrames,
    ::testing::Values(
        // u = -anchor A = (0, 1, 0); v = u x z = (1, 0, 0); u = z x v = (0, 1, 0).
        HingeFrameCase{"WithoutBodyFromAnchorA", false, P(0, -1, 0), P(9, 9, 9), P(0, 0, 1), P(0, 1, 0), P(1, 0, 0)},
        // u = (1, 1, 0): v = (1, -1, 0) normalised; u = z x v = (h, h, 0).
        HingeFrameCase{"SlantedAnchorIsMadeNormal", false, P(-1, -1, 0), P(0, 0, 0), P(0, 0, 1), P(kH, kH, 0),
                  P(kH, -kH, 0)},
        // Anchor along the axis: v is zero; the z axis takes x and y.
        HingeFrameCase{"AnchorOnZAxis", false, P(0, 0, 2), P(0, 0, 0), P(0, 0, 1), P(1, 0, 0), P(0, 1, 0)},
        // Along x: u = normalise(z x x) = (0, 1, 0), v = u x x = (0, 0, -1).
        HingeFrameCase{"AnchorOnXAxis", false, P(3, 0, 0), P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, -1)},
        // B's anchor (0, 0, 1) turns to world (-1, 0, 0): u = (1, 0, 0); v = u x y = (0, 0, 1);
        // u = y x v = (1, 0, 0).
        HingeFrameCase{"FromBodyBsAnchor", true, P(0, 0, 0), P(0, 0, 1), P(0, 1, 0), P(1, 0, 0), P(0, 0, 1)}),
    test_support::CaseNameFrom(&HingeFrameCase::name));

struct PerpendicularCase {
    const char* name;
    Vector3 axis, first, second;
};

void PrintTo(const PerpendicularCase& c, std::ostream* os) { *os << c.name; }

class SimJointPerpendiculars : public ::testing::TestWithParam<PerpendicularCase> {};

TEST_P(SimJointPerpendiculars, AreNormalToTheAxis)
{
    const PerpendicularCase& c = GetParam();
    Vector3 first{};
    Vector3 second{};
    simJointPerpendicular(c.axis, &first, &second);
    EXPECT_TRUE(test_support::Near3(first, c.first, kSimJointTolerance));
    EXPECT_TRUE(test_support::Near3(second, c.second, kSimJointTolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointPerpendiculars,
    ::testing::Values(PerpendicularCase{"AxisZ", P(0, 0, 1), P(1, 0, 0), P(0, 1, 0)},
                      PerpendicularCase{"AxisMinusZLong", P(0, 0, -2), P(1, 0, 0), P(0, 1, 0)},
                      // z x x = (0, 1, 0); (0, 1, 0) x x = (0, 0, -1).
                      PerpendicularCase{"AxisX", P(1, 0, 0), P(0, 1, 0), P(0, 0, -1)},
                      // z x y = (-1, 0, 0); (-1, 0, 0) x y = (0, 0, -1).
                      PerpendicularCase{"AxisY", P(0, 1, 0), P(-1, 0, 0), P(0, 0, -1)}),
    test_support::CaseNameFrom(&PerpendicularCase::name));

// ---------------------------------------------------------------------------------------------
// Levers.

struct SimLeverCase {
    const char* name;
    float theta;
    int32_t role;
    int32_t kind;
    float limit;     // in units of L
    float pointAz;   // anchor A (1, 2, 3) plus or minus L along z, in units: 3 + this x L
    float stiffnessFactor, dampingFactor, stiffness, damping;
};

void PrintTo(const SimLeverCase& c, std::ostream* os) { *os << c.name; }

class SimJointLevers : public SimJointRecords, public ::testing::WithParamInterface<SimLeverCase> {};

// L = 0.5; record stiffness 100 (factor 2), damping 10 (factor 4); a = (0, 0, 1), b = (0, 1, 0).
TEST_P(SimJointLevers, BuildKindLimitAndShares)
{
    const SimLeverCase& c = GetParam();
    constexpr float kL = 0.5f;
    simSetSharedJointScale(kL);
    const Vector3 anchorA = P(1, 2, 3);
    const Vector3 anchorB = P(-1, 0, 0);
    SimJointRecord* r = Init(nullptr, nullptr, &anchorA, &anchorB, 0);
    ASSERT_NE(r, nullptr);
    r->stiffness = 100.0f;
    r->stiffnessFactor = 2.0f;
    r->damping = 10.0f;
    r->dampingFactor = 4.0f;
    SimJointLever lever;
    std::memset(static_cast<void*>(&lever), 0xcd, sizeof lever);
    simJointBuildLever(r, &lever, P(0, 0, 1), P(0, 1, 0), c.theta, c.role);
    EXPECT_EQ(lever.kind, c.kind);
    EXPECT_NEAR(lever.limitDistance, c.limit * kL, kSimJointTolerance);
    EXPECT_NEAR(lever.limitDistanceSquared, c.limit * kL * c.limit * kL, kSimJointTolerance);
    EXPECT_TRUE(Near4(lever.pointA, P(1, 2, 3 + c.pointAz * kL), kSimJointTolerance));
    EXPECT_TRUE(Near4(lever.pointB, P(-1, kL, 0), kSimJointTolerance));
    EXPECT_TRUE(Near4(lever.worldPointA, lever.pointA, 0.0f));
    EXPECT_TRUE(Near4(lever.worldPointB, lever.pointB, 0.0f));
    EXPECT_TRUE(Near4(lever.errorVector, P(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near4(lever.errorDirection, P(0, 0, 0), 0.0f));
    EXPECT_EQ(lever.storedForce, 0.0f);
    EXPECT_EQ(lever.storedImpulse, 0.0f);
    EXPECT_EQ(lever.elliptic, 0);
    EXPECT_EQ(lever.ellipticScale, 1.0f);
    EXPECT_NEAR(lever.stiffnessFactor, c.stiffnessFactor, kSimJointTolerance);
    EXPECT_NEAR(lever.dampingFactor, c.dampingFactor, kSimJointTolerance);
    EXPECT_NEAR(lever.stiffness, c.stiffness, 1e-4f);
    EXPECT_NEAR(lever.damping, c.damping, kSimJointTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointLevers,
    ::testing::Values(
        // Swing shares 0.3 and 0.6: factors 0.6 and 2.4, effective 30 and 6.
        SimLeverCase{"ZeroHoldsAxesAligned", 0.0f, kSimLeverSwing, 1, 0.0f, 1.0f, 0.6f, 2.4f, 30.0f, 6.0f},
        // 2 sin(pi/8) = 0.76536686.
        SimLeverCase{"QuarterPi", 0.78539816f, kSimLeverSwing, 1, 0.76536686f, 1.0f, 0.6f, 2.4f, 30.0f, 6.0f},
        // At a right angle still kind 1: 2 sin(pi/4) = sqrt 2.
        SimLeverCase{"RightAngleAtMost", 1.5707964f, kSimLeverSwing, 1, kRoot2, 1.0f, 0.6f, 2.4f, 30.0f, 6.0f},
        // Just beyond: point A flipped, at least 2 cos(theta/2), about sqrt 2.
        SimLeverCase{"BeyondRightAngleFlips", 1.5708f, kSimLeverSwing, 0, kRoot2, -1.0f, 0.6f, 2.4f, 30.0f, 6.0f},
        // 2 cos(1) = 1.0806046.
        SimLeverCase{"TwoRadians", 2.0f, kSimLeverSwing, 0, 1.0806046f, -1.0f, 0.6f, 2.4f, 30.0f, 6.0f},
        // Twist shares 0.05 and 0.4: factors 0.1 and 1.6, effective 5 and 4.
        SimLeverCase{"TwistShares", 0.5f, kSimLeverTwist, 1, 0.49480792f, 1.0f, 0.1f, 1.6f, 5.0f, 4.0f}),
    test_support::CaseNameFrom(&SimLeverCase::name));

// The limit does what it is for: with coincident anchors and the axes phi apart, the lever
// distance stays within the limit exactly while phi stays within theta.
TEST_F(SimJointRecords, LeverDistanceHoldsTheAngle)
{
    constexpr float kL = 0.25f;
    simSetSharedJointScale(kL);
    SimJointRecord* r = Init(nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    for (const float theta : {0.3f, 1.0f, 1.5f, 1.7f, 2.5f}) {
        for (const float offset : {-0.05f, 0.05f}) {
            const float phi = theta + offset;
            SimJointLever lever{};
            const Vector3 b = P(std::sin(phi), 0, std::cos(phi));
            simJointBuildLever(r, &lever, P(0, 0, 1), b, theta, kSimLeverSwing);
            const float dx = lever.pointB.x - lever.pointA.x;
            const float dy = lever.pointB.y - lever.pointA.y;
            const float dz = lever.pointB.z - lever.pointA.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const bool held = lever.kind == kSimLeverAtMost ? distance <= lever.limitDistance
                                                            : distance >= lever.limitDistance;
            EXPECT_EQ(held, phi <= theta) << "theta " << theta << " phi " << phi;
        }
    }
}

TEST_F(SimJointRecords, SwingLeverIsAddedThenReused)
{
    simSetSharedJointScale(1.0f);
    SimJointRecord* r = Init(nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    r->swingAxisA = P(0, 0, 1);
    r->swingAxisB = P(0, 0, 1);
    r->swingLimit = 1.0f;
    SimJointLever* lever = simJointAddSwingLever(r, nullptr);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(r->swingLever, lever);
    EXPECT_EQ(r->flags & kSimJointFirstSpring, kSimJointFirstSpring);
    EXPECT_EQ(lever->kind, 1);
    EXPECT_NEAR(lever->limitDistance, 2.0f * std::sin(0.5f), kSimJointTolerance);
    EXPECT_TRUE(Near4(lever->pointA, P(0, 0, 1), kSimJointTolerance));

    // A wider limit rebuilds the same lever.
    r->swingLimit = 2.0f;
    EXPECT_EQ(simJointAddSwingLever(r, nullptr), lever);
    EXPECT_EQ(lever->kind, 0);
    EXPECT_NEAR(lever->limitDistance, 2.0f * std::cos(1.0f), kSimJointTolerance);
    EXPECT_TRUE(Near4(lever->pointA, P(0, 0, -1), kSimJointTolerance));
}

struct TwistCase {
    const char* name;
    bool turnedA;
    float limit;
    Vector3 expectedPointA;  // anchor A (0, 0, 0) plus or minus L x r in A axes, L = 1
};

void PrintTo(const TwistCase& c, std::ostream* os) { *os << c.name; }

class SimJointTwistLevers : public SimJointRecords, public ::testing::WithParamInterface<TwistCase> {};

// World swing axis B (0, 1, 0), A's world reference (1, 1, 0): projected, r = (1, 0, 0) in world
// axes; in the axes of A turned a quarter about +y (z -> (-1, 0, 0)) that is (0, 0, -1).
TEST_P(SimJointTwistLevers, UseTheReferenceProjectedNormalToBsAxis)
{
    const TwistCase& c = GetParam();
    simSetSharedJointScale(1.0f);
    SimActor* a = c.turnedA ? Turned(test_support::kQuarterTurnY) : nullptr;
    SimJointRecord* r = Init(a, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    r->worldSwingAxisB = P(0, 1, 0);
    r->worldReferenceA = P(1, 1, 0);
    r->twistReferenceB = P(1, 0, 0);
    r->twistLimit = c.limit;
    r->stiffness = 20.0f;
    SimJointLever* lever = simJointAddTwistLever(r, nullptr);
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(r->twistLever, lever);
    EXPECT_EQ(r->flags & kSimJointSecondSpring, kSimJointSecondSpring);
    EXPECT_EQ(r->flags & kSimJointFirstSpring, 0u);
    EXPECT_TRUE(Near4(lever->pointA, c.expectedPointA, kSimJointTolerance));
    EXPECT_TRUE(Near4(lever->pointB, P(1, 0, 0), kSimJointTolerance));
    EXPECT_NEAR(lever->stiffness, 1.0f, kSimJointTolerance);  // 20 x 0.05
    EXPECT_EQ(simJointAddTwistLever(r, nullptr), lever) << "reused";
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointTwistLevers,
    ::testing::Values(TwistCase{"WorldSideA", false, 0.5f, P(1, 0, 0)},
                      TwistCase{"TurnedBodyA", true, 0.5f, P(0, 0, -1)},
                      TwistCase{"WideLimitFlipsPointA", false, 2.0f, P(-1, 0, 0)}),
    test_support::CaseNameFrom(&TwistCase::name));

TEST_F(SimJointRecords, TwistLeverUpdateFollowsTheWorldVectors)
{
    simSetSharedJointScale(1.0f);
    const Vector3 anchorA = P(0, 1, 0);
    for (const float limit : {0.5f, 2.0f}) {
        SimJointRecord* r = Init(nullptr, nullptr, &anchorA, nullptr, 0);
        ASSERT_NE(r, nullptr);
        r->worldSwingAxisB = P(0, 1, 0);
        r->worldReferenceA = P(1, 0, 0);
        r->twistReferenceB = P(1, 0, 0);
        r->twistLimit = limit;
        ASSERT_NE(simJointAddTwistLever(r, nullptr), nullptr);
        // A's reference turns to (0, 0, 1): projected onto the plane normal to y it is itself.
        r->worldReferenceA = P(0, 0, 1);
        simJointUpdateTwistLever(r);
        const float sign = limit < 1.5707964f ? 1.0f : -1.0f;
        EXPECT_TRUE(Near4(r->twistLever->pointA, P(0, 1, sign), kSimJointTolerance)) << "limit " << limit;
        EXPECT_TRUE(Near4(r->twistLever->worldPointA, P(0, 1, sign), kSimJointTolerance)) << "A without body";
    }
}

TEST_F(SimJointRecords, FailedLeverLeavesFlagClearWithMessage)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    SimJointRecord* r = Init(nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    test_support::MessageCapture messages;
    EXPECT_EQ(simJointAddSwingLever(r, &params), nullptr);
    EXPECT_EQ(simJointAddTwistLever(r, &params), nullptr);
    EXPECT_EQ(r->flags & (kSimJointFirstSpring | kSimJointSecondSpring), 0u);
    EXPECT_EQ(r->swingLever, nullptr);
    EXPECT_EQ(r->twistLever, nullptr);
    EXPECT_TRUE(messages.Has("simJointAddSwingLever:"));
    EXPECT_TRUE(messages.Has("simJointAddTwistLever:"));
}

// ---------------------------------------------------------------------------------------------
// Records per joint.

struct CountCase {
    int32_t type;
    uint32_t headFlags;
    int32_t expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << "type " << c.type << " flags " << c.headFlags; }

class SimJointCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SimJointCounts, FollowTheTypeAndHeadFlags)
{
    const CountCase& c = GetParam();
    SimJointRecord head{};
    head.flags = c.headFlags;
    EXPECT_EQ(simJointCount(c.type, &head), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, SimJointCounts,
    ::testing::Values(CountCase{5, 0, 2}, CountCase{6, 0, 2}, CountCase{9, 0, 2}, CountCase{7, 0, 3},
                      CountCase{13, 0, 3}, CountCase{17, 0, 3}, CountCase{20, 0, 3}, CountCase{10, 0, 3},
                      CountCase{10, 0x800000, 4}, CountCase{10, 0x4, 3}, CountCase{14, 0x4, 2}, CountCase{14, 0, 3},
                      CountCase{14, 0x800000, 3}, CountCase{15, 0x4, 3}, CountCase{15, 0, 4}, CountCase{0, 0, 1},
                      CountCase{1, 0x800004, 1}, CountCase{2, 0, 1}, CountCase{8, 0, 1}, CountCase{11, 0, 1},
                      CountCase{12, 0, 1}, CountCase{16, 0, 1}, CountCase{18, 0, 1}, CountCase{19, 0, 1},
                      CountCase{21, 0, 1}, CountCase{22, 0, 1}, CountCase{23, 0, 1}, CountCase{24, 0, 1},
                      CountCase{-1, 0, 1}),
    [](const ::testing::TestParamInfo<CountCase>& info) {
        const CountCase& c = info.param;
        return test_support::CaseName(std::string("Type") + (c.type < 0 ? "Minus" : "") +
                                      std::to_string(std::abs(c.type)) + "Flags" + std::to_string(c.headFlags));
    });

} // namespace
