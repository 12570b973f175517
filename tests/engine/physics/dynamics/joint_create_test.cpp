#include "engine/physics/dynamics/joint_create.h"

#include "engine/collision/sim_actor.h"
#include "platform/kernel/memory/memory.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Near4;
using test_support::P;

constexpr float kCreateTolerance = 1e-5f;

// What the recording set-up saw, and how often it ran.
SimJointSetupArgs g_seen{};
int g_setupCalls = 0;
SimJointRecord g_madeBySetup{};

SimJoint* RecordingSetup(const SimJointSetupArgs& args)
{
    g_seen = args;
    ++g_setupCalls;
    return static_cast<SimJoint*>(&g_madeBySetup);
}

// Body A turned a quarter about +y (its matrix: x -> (0, 0, 1), z -> (-1, 0, 0), so world x is
// A's -z and world z is A's x); body B turned a quarter about +x as the fixture's quaternion gives
// it. Every set-up entry is put back; every joint made here is freed.
class JointCreate : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        for (int32_t t = 0; t < kSimJointTypeCount; ++t)
            saved_[t] = simSetJointSetup(t, nullptr);
        g_setupCalls = 0;
        g_seen = SimJointSetupArgs{};
    }
    void TearDown() override
    {
        for (void* block : owned_)
            bkFree(block, 1);
        for (int32_t t = 0; t < kSimJointTypeCount; ++t)
            simSetJointSetup(t, saved_[t]);
        BodyTest::TearDown();
    }
    SimActor* A() { return Body(nullptr, kSimActorDynamic, P(1, 2, 3), &test_support::kQuarterTurnY); }
    SimActor* B()
    {
        static constexpr Quaternion kQuarterTurnX = {0.70710678f, 0.0f, 0.0f, 0.70710678f};
        return Body(nullptr, kSimActorDynamic, P(-4, 0, 0), &kQuarterTurnX);
    }
    SimJoint* Create(SimActor* a, SimActor* b, const Vector3* anchorA, const Vector3* anchorB, uint32_t flags,
                     int32_t type, const float* block)
    {
        SimJoint* joint = simCreateJoint(nullptr, a, b, anchorA, anchorB, flags, type, block, nullptr);
        if (joint && joint != &g_madeBySetup)
            owned_.push_back(joint);
        return joint;
    }
    // World axes into a body's axes by its matrix transposed, written out.
    static Vector3 IntoBody(const SimActor* body, const Vector3& v)
    {
        const Matrix44& m = body->rotation;
        return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z, v.w};
    }

    std::vector<void*> owned_;
    SimJointSetup* saved_[kSimJointTypeCount] = {};
};

// A block of up to three axes (x, y, z, 1 each, in the layout's order) and scalars 10, 11, ...
std::vector<float> Block(const char* layout, const std::vector<Vector3>& axes)
{
    std::vector<float> block;
    size_t axis = 0;
    float scalar = 10.0f;
    for (const char* f = layout; *f; ++f) {
        if (*f == 's') {
            block.push_back(scalar);
            scalar += 1.0f;
        } else {
            const Vector3& v = axes[axis++];
            block.insert(block.end(), {v.x, v.y, v.z, v.w});
        }
    }
    return block;
}

// ---------------------------------------------------------------------------------------------

TEST_F(JointCreate, TypesNotBuiltGiveNone)
{
    const float block[32] = {};
    for (const int32_t type : {2, 3, 4, 8, 24, 100, -1}) {
        test_support::MessageCapture messages;
        EXPECT_EQ(Create(nullptr, nullptr, nullptr, nullptr, 0, type, block), nullptr) << "type " << type;
        EXPECT_TRUE(messages.Has("simCreateJoint:")) << "type " << type;
        EXPECT_EQ(simSetJointSetup(type, RecordingSetup), nullptr) << "no entry for type " << type;
        EXPECT_EQ(simJointSetup(type), nullptr);
    }
    EXPECT_EQ(g_setupCalls, 0);
}

// Every built type but 0, 20, 21 and 22 needs its block: without one, none, and the set-up is
// never reached with nothing to read.
TEST_F(JointCreate, BlockRequiredExceptForTheBlocklessTypes)
{
    for (int32_t type = 0; type < kSimJointTypeCount; ++type) {
        if (!simJointTypeBuilt(type))
            continue;
        simSetJointSetup(type, RecordingSetup);
        const int before = g_setupCalls;
        test_support::MessageCapture messages;
        SimJoint* joint = Create(nullptr, nullptr, nullptr, nullptr, 0, type, nullptr);
        const bool blockless = type == 0 || type == 20 || type == 21 || type == 22;
        EXPECT_EQ(simJointTypeNeedsBlock(type), !blockless) << "type " << type;
        if (blockless) {
            EXPECT_EQ(joint, static_cast<SimJoint*>(&g_madeBySetup)) << "type " << type;
            EXPECT_EQ(g_setupCalls, before + 1);
        } else {
            EXPECT_EQ(joint, nullptr) << "type " << type;
            EXPECT_EQ(g_setupCalls, before);
            EXPECT_TRUE(messages.Has("simCreateJoint:"));
        }
    }
}

TEST_F(JointCreate, TypeZeroWithoutBodiesOrAnchors)
{
    SimJoint* joint = Create(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_NE(joint, nullptr);
    EXPECT_TRUE(Near4(joint->anchorA, P(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near4(joint->anchorB, P(0, 0, 0), 0.0f));
    const uint32_t expected = kSimJointWorldFrame | kSimJointFirstRecord | kSimJointNoFriction;
    EXPECT_EQ(joint->flags & expected, expected);
    EXPECT_EQ(joint->type, 0);
    EXPECT_EQ(simJointHead(joint), joint);
}

TEST_F(JointCreate, WorldAnchorsTurnedIntoBodyAxesAndFlagDropped)
{
    SimActor* a = A();
    // World offset (0, 0, 2) from A's centre is A's (2, 0, 0); B has no body: used unchanged.
    const Vector3 anchorA = P(0, 0, 2);
    const Vector3 anchorB = P(7, 8, 9);
    SimJoint* joint = Create(a, nullptr, &anchorA, &anchorB, kSimJointWorldAnchors | kSimJointWorldAxes | 0x1, 0,
                             nullptr);
    ASSERT_NE(joint, nullptr);
    EXPECT_TRUE(Near4(joint->anchorA, P(2, 0, 0), kCreateTolerance));
    EXPECT_TRUE(Near4(joint->anchorB, P(7, 8, 9), 0.0f));
    EXPECT_EQ(joint->flags & kSimJointWorldAnchors, 0u);
    EXPECT_EQ(joint->flags & kSimJointWorldAxes, kSimJointWorldAxes);
    // Refreshed: the world offset is the world anchor again.
    EXPECT_TRUE(Near4(joint->worldOffsetA, P(0, 0, 2), kCreateTolerance));

    // The flag with no anchors given reads nothing: both are the body centres.
    SimJoint* missing = Create(a, nullptr, nullptr, nullptr, kSimJointWorldAnchors, 0, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(Near4(missing->anchorA, P(0, 0, 0), kCreateTolerance));
    EXPECT_TRUE(Near4(missing->anchorB, P(0, 0, 0), 0.0f));

    // Without the flag the anchors are the body's own.
    SimJoint* plain = Create(a, nullptr, &anchorA, &anchorB, 0, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(Near4(plain->anchorA, P(0, 0, 2), 0.0f));
}

struct AxisCase {
    const char* name;
    int32_t type;
    const char* layout;     // as the test builds the block
    bool bodyA;
    bool bodyB;
    uint32_t flags;
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class JointCreateAxes : public JointCreate, public ::testing::WithParamInterface<AxisCase> {};

// Each axis turns by the body of its own side (when that side has one and 0x1000 is set); the
// scalars come through in block order.
TEST_P(JointCreateAxes, TurnBySideAndKeepOrder)
{
    const AxisCase& c = GetParam();
    SimActor* a = c.bodyA ? A() : nullptr;
    SimActor* b = c.bodyB ? B() : nullptr;
    const std::vector<Vector3> axes = {P(1, 0, 0), P(0, 0, 1), P(0, 1, 0)};
    const std::vector<float> block = Block(c.layout, axes);
    simSetJointSetup(c.type, RecordingSetup);
    ASSERT_EQ(Create(a, b, nullptr, nullptr, c.flags, c.type, block.data()), static_cast<SimJoint*>(&g_madeBySetup));
    ASSERT_EQ(g_setupCalls, 1);
    EXPECT_EQ(g_seen.type, c.type);
    EXPECT_EQ(g_seen.flags, c.flags);
    EXPECT_EQ(g_seen.bodyA, a);
    EXPECT_EQ(g_seen.bodyB, b);
    int32_t axis = 0;
    int32_t scalar = 0;
    for (const char* f = c.layout; *f; ++f) {
        if (*f == 's') {
            EXPECT_EQ(g_seen.scalars[scalar], 10.0f + scalar);
            ++scalar;
            continue;
        }
        const SimActor* side = *f == 'A' ? a : b;
        const Vector3 expected = (side && (c.flags & kSimJointWorldAxes)) ? IntoBody(side, axes[axis]) : axes[axis];
        EXPECT_TRUE(Near4(g_seen.axes[axis], expected, kCreateTolerance)) << "axis " << axis;
        ++axis;
    }
    EXPECT_EQ(g_seen.axisCount, axis);
    EXPECT_EQ(g_seen.scalarCount, scalar);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointCreateAxes,
    ::testing::Values(AxisCase{"SwingAxesBothSidesTurned", 1, "ABsss", true, true, kSimJointWorldAxes},
                      AxisCase{"AxesInBodyAxesUnchanged", 1, "ABsss", true, true, 0},
                      AxisCase{"SideWithoutBodyUnchanged", 9, "AABsss", true, false, kSimJointWorldAxes},
                      AxisCase{"AxleBelongsToSideB", 10, "BAsssss", true, true, kSimJointWorldAxes},
                      AxisCase{"SlideWithSwingAxes", 12, "AABssss", true, true, kSimJointWorldAxes},
                      AxisCase{"SlideSpringSixScalars", 15, "Assssss", true, true, kSimJointWorldAxes},
                      AxisCase{"PlaneAxesAndSwingB", 18, "AABsssss", false, true, kSimJointWorldAxes},
                      AxisCase{"SlideSpring", 23, "Asss", true, false, kSimJointWorldAxes}),
    test_support::CaseNameFrom(&AxisCase::name));

// The hand-worked sides of type 10: axle (world x) on B's side, suspension (world z) on A's.
TEST_F(JointCreate, TypeTenAxleTurnsWithBodyB)
{
    SimActor* a = A();
    SimActor* b = B();
    const std::vector<float> block = Block("BAsssss", {P(1, 0, 0), P(0, 0, 1)});
    simSetJointSetup(10, RecordingSetup);
    ASSERT_NE(Create(a, b, nullptr, nullptr, kSimJointWorldAxes, 10, block.data()), nullptr);
    // B turns about x: world x stays B's x. A's matrix carries x to world z: world z is A's x.
    EXPECT_TRUE(Near4(g_seen.axes[0], P(1, 0, 0), kCreateTolerance));
    EXPECT_TRUE(Near4(g_seen.axes[1], P(1, 0, 0), kCreateTolerance));
}

struct CreateSpringCase {
    const char* name;
    int32_t type;
    bool withBlock;
    float expected[3];
};

void PrintTo(const CreateSpringCase& c, std::ostream* os) { *os << c.name; }

class JointCreateSprings : public JointCreate, public ::testing::WithParamInterface<CreateSpringCase> {};

TEST_P(JointCreateSprings, TakeThreeScalarsOrZeros)
{
    const CreateSpringCase& c = GetParam();
    const float block[3] = {5.0f, 6.0f, 7.0f};
    simSetJointSetup(c.type, RecordingSetup);
    ASSERT_NE(Create(nullptr, nullptr, nullptr, nullptr, 0, c.type, c.withBlock ? block : nullptr), nullptr);
    EXPECT_EQ(g_seen.scalarCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_seen.scalars[i], c.expected[i]);
    EXPECT_EQ(g_seen.maximumForce, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Joints, JointCreateSprings,
                         ::testing::Values(CreateSpringCase{"DistanceWithBlock", 21, true, {5, 6, 7}},
                                           CreateSpringCase{"DistanceWithoutBlock", 21, false, {0, 0, 0}},
                                           CreateSpringCase{"CompactWithBlock", 22, true, {5, 6, 7}},
                                           CreateSpringCase{"CompactWithoutBlock", 22, false, {0, 0, 0}}),
                         test_support::CaseNameFrom(&CreateSpringCase::name));

// Without a set-up the compact spring is its own small record, linked to itself.
TEST_F(JointCreate, CompactSpringByConventions)
{
    SimActor* a = A();
    SimActor* b = B();
    const float block[3] = {50.0f, 2.0f, 1.5f};
    const Vector3 anchorA = P(0, 1, 0);
    int user = 0;
    SimJoint* joint = simCreateJoint(nullptr, a, b, &anchorA, nullptr, 0x1, kSimJointTypeSpring, block, &user);
    ASSERT_NE(joint, nullptr);
    owned_.push_back(joint);
    const SimSpring* spring = reinterpret_cast<const SimSpring*>(joint);
    EXPECT_EQ(spring->type, 22);
    EXPECT_EQ(spring->bodyA, a);
    EXPECT_EQ(spring->bodyB, b);
    EXPECT_EQ(spring->flags, 0x1u);
    EXPECT_TRUE(Near4(spring->anchorA, P(0, 1, 0), 0.0f));
    EXPECT_TRUE(Near4(spring->anchorB, P(0, 0, 0), 0.0f));
    EXPECT_EQ(spring->stiffness, 50.0f);
    EXPECT_EQ(spring->damping, 2.0f);
    EXPECT_EQ(spring->restLength, 1.5f);
    EXPECT_EQ(spring->maximumForceSquared, 0.0f);
    EXPECT_EQ(spring->ring.next, &spring->ring);
    EXPECT_EQ(spring->ring.prev, &spring->ring);
    EXPECT_EQ(spring->userValue, &user);
}

// Without a set-up a group's records are all initialised, the head alone marked, each of the
// joint's type; any record finds the head.
TEST_F(JointCreate, GroupByConventions)
{
    SimActor* a = A();
    const std::vector<float> block = Block("Assss", {P(0, 1, 0)});
    SimJoint* joint = Create(a, nullptr, nullptr, nullptr, 0x1, 7, block.data());
    ASSERT_NE(joint, nullptr);
    for (int i = 0; i < 3; ++i) {
        SimJointRecord* r = joint + i;
        EXPECT_EQ(r->type, 7) << "record " << i;
        EXPECT_EQ(r->bodyA, a);
        EXPECT_EQ(r->flags & kSimJointFirstRecord, i == 0 ? kSimJointFirstRecord : 0u) << "record " << i;
        EXPECT_EQ(r->flags & kSimJointCallerStorage, 0u) << "record " << i;
        EXPECT_EQ(r->flags & kSimJointEnabled, kSimJointEnabled);
        EXPECT_EQ(simJointHead(r), joint);
    }
    EXPECT_GE(bkGetBlockSize(joint, 1), 3 * sizeof(SimJointRecord));
}

TEST_F(JointCreate, CallerStorageIsUsedAndMarked)
{
    SimJointRecord storage[2];
    const std::vector<float> block = Block("AB", {P(1, 0, 0), P(1, 0, 0)});
    SimJoint* joint = simCreateJoint(storage, nullptr, nullptr, nullptr, nullptr, 0, kSimJointTypeHinge, block.data(), nullptr);
    ASSERT_EQ(joint, static_cast<SimJoint*>(&storage[0]));
    for (const SimJointRecord& r : storage)
        EXPECT_EQ(r.flags & kSimJointCallerStorage, kSimJointCallerStorage);
    EXPECT_EQ(storage[1].type, 5);
}

TEST_F(JointCreate, FailedAllocationGivesNone)
{
    test_support::FullHeap full;
    const AllocParams saved = MemoryCategoryTable[kMemCategorySimulation];
    MemoryCategoryTable[kMemCategorySimulation] = full.Params();
    test_support::MessageCapture messages;
    const std::vector<float> block = Block("Ass", {P(1, 0, 0)});
    SimJoint* joint = Create(nullptr, nullptr, nullptr, nullptr, 0, 6, block.data());
    SimJoint* spring = Create(nullptr, nullptr, nullptr, nullptr, 0, 22, nullptr);
    MemoryCategoryTable[kMemCategorySimulation] = saved;
    EXPECT_EQ(joint, nullptr);
    EXPECT_EQ(spring, nullptr);
    EXPECT_TRUE(messages.Has("simJointInitRecord:"));
    EXPECT_TRUE(messages.Has("simCreateJoint:"));
}

TEST_F(JointCreate, SetupReceivesStorageAndUserValue)
{
    SimJointRecord storage[2];
    int user = 0;
    const std::vector<float> block = Block("Ass", {P(0, 0, 1)});
    simSetJointSetup(6, RecordingSetup);
    ASSERT_NE(simCreateJoint(storage, nullptr, nullptr, nullptr, nullptr, 0x1, kSimJointTypeLimitedHinge, block.data(), &user), nullptr);
    EXPECT_EQ(g_seen.storage, static_cast<void*>(storage));
    EXPECT_EQ(g_seen.userValue, &user);
    EXPECT_EQ(g_seen.scalars[0], 10.0f);
    EXPECT_EQ(g_seen.scalars[1], 11.0f);
}

TEST_F(JointCreate, SetupEntryReplacedAndGivenBack)
{
    EXPECT_EQ(simSetJointSetup(6, RecordingSetup), nullptr);
    EXPECT_EQ(simJointSetup(6), RecordingSetup);
    EXPECT_EQ(simSetJointSetup(6, nullptr), RecordingSetup);
    EXPECT_EQ(simJointSetup(6), nullptr);
}

} // namespace
