#include "engine/physics/dynamics/joint_solver.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "maths/matrix.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/memory_system.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::P;

constexpr Vector3 kAxisX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisY = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisZ = {0.0f, 0.0f, 1.0f, 1.0f};

// Joints are assembled by hand: records in the test's storage with their bodies, type, anchors
// and frame axes; the solver reads nothing else.
class JointSolverTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
    }
    void TearDown() override
    {
        for (SimJointSolver* solver : solvers_)
            simDestroyJointSolver(solver);
        BodyTest::TearDown();
    }

    // An awake dynamic sphere of the mass at the point.
    SimActor* Ball(float mass, const Vector3& at = P(0, 0, 0))
    {
        SimActor* body = Body(Sphere(0.5f, mass), kSimActorDynamic, at);
        simActorWake(body, 1);
        return body;
    }

    SimJointRecord* Joint(SimActor* a, SimActor* b, int32_t type = 0, uint32_t flags = kSimJointFirstRecord,
                          const Vector3& anchorA = P(0, 0, 0), const Vector3& anchorB = P(0, 0, 0))
    {
        records_.emplace_back();
        SimJointRecord* head = records_.back().records;
        for (SimJointRecord& r : records_.back().records) {
            r.bodyA = a;
            r.bodyB = b;
            r.type = type;
            r.anchorA = anchorA;
            r.anchorB = anchorB;
            r.frameAxes[0] = r.worldFrameAxes[0] = kAxisX;
            r.frameAxes[1] = r.worldFrameAxes[1] = kAxisY;
            r.frameAxes[2] = r.worldFrameAxes[2] = kAxisZ;
        }
        head->flags = flags;
        pointers_.push_back(head);
        return head;
    }

    SimJointSolver* Solver(const std::vector<SimJointRecord*>& joints, uint32_t flags)
    {
        lists_.emplace_back(joints.begin(), joints.end());
        SimJointSolver* solver =
            simCreateJointSolver(nullptr, lists_.back().data(), int32_t(joints.size()), flags, 0, nullptr);
        if (solver)
            solvers_.push_back(solver);
        return solver;
    }

    static float K(const SimJointSolver* s, int32_t r, int32_t c)
    {
        return s->matrix[size_t(r) * size_t(s->stride) + size_t(c)];
    }

private:
    struct Records {
        SimJointRecord records[2]{};
    };
    std::deque<Records> records_;
    std::vector<SimJointRecord*> pointers_;
    std::deque<std::vector<void*>> lists_;
    std::vector<SimJointSolver*> solvers_;
};

// --- rows by joint type ---

struct RowsCase {
    const char* name;
    int32_t type;
    int32_t rows;
};

void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(JointSolverRows, TypeGivesItsRows)
{
    EXPECT_EQ(simJointSolverRows(GetParam().type), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Types, JointSolverRows,
                         ::testing::Values(RowsCase{"Ball", 0, 3}, RowsCase{"LimitedBall", 1, 3},
                                           RowsCase{"Wheel", 10, 3}, RowsCase{"Hinge", 5, 5},
                                           RowsCase{"LimitedHinge", 6, 5}, RowsCase{"SprungHinge", 7, 5},
                                           RowsCase{"Slide", 23, 2}, RowsCase{"Fixed", 20, 0},
                                           RowsCase{"Spring", 22, 0}, RowsCase{"Composite", 9, 0}),
                         test_support::CaseNameFrom(&RowsCase::name));

// --- layouts ---

struct LayoutCase {
    const char* name;
    std::vector<std::pair<int, int>> joints;  // body indexes of A and B; -1: none
    uint32_t asked;
    bool banded;
    int32_t values;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverLayout : public JointSolverTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(JointSolverLayout, BandedOnlyWithinNineTenthsOfDense)
{
    const LayoutCase& c = GetParam();
    SimActor* bodies[5];
    for (SimActor*& body : bodies)
        body = Ball(1.0f);
    std::vector<SimJointRecord*> joints;
    for (const auto& [a, b] : c.joints)
        joints.push_back(Joint(a < 0 ? nullptr : bodies[a], b < 0 ? nullptr : bodies[b]));
    SimJointSolver* s = Solver(joints, c.asked);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((s->flags & kSimSolverBanded) != 0, c.banded);
    EXPECT_EQ(s->matrixValues, c.values);
    EXPECT_EQ(s->rowCount, 3 * int32_t(c.joints.size()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->block) % 64, 0u);
    EXPECT_EQ(s->blockSize % 16, 0u);
    // Everything lies inside the one block.
    const auto* begin = static_cast<const unsigned char*>(s->block);
    const auto* end = begin + s->blockSize;
    const auto* lastRows = reinterpret_cast<const unsigned char*>(s->rowsPerJoint + s->jointCount);
    EXPECT_LE(lastRows, end);
    if (c.banded) {
        const auto* lastBand = reinterpret_cast<const unsigned char*>(s->bandFirstColumn + s->rowCount);
        EXPECT_LE(lastBand, end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointSolverLayout,
    ::testing::Values(
        // 2 x 3 rows sharing a body: 36 band values > 0.9 x 36 = 32.4.
        LayoutCase{"TwoSharingABodyFallBackToDense", {{0, 1}, {1, 2}}, kSimSolverBanded, false, 36},
        // A chain of three: 3 x 6 + 3 x 9 + 3 x 6 = 63 <= 0.9 x 81 = 72.9.
        LayoutCase{"ChainOfThreeStaysBanded", {{0, 1}, {1, 2}, {2, 3}}, kSimSolverBanded, true, 63},
        // Two joints with nothing in common: 2 x 9 = 18 <= 32.4.
        LayoutCase{"TwoApartStayBanded", {{0, 1}, {2, 3}}, kSimSolverBanded, true, 18},
        LayoutCase{"DenseWhenNotAsked", {{0, 1}, {1, 2}, {2, 3}}, 0, false, 81},
        // World joints: a missing body never relates two joints.
        LayoutCase{"WorldSidesDoNotRelate", {{-1, 0}, {-1, 1}}, kSimSolverBanded, true, 18}),
    test_support::CaseNameFrom(&LayoutCase::name));

TEST_F(JointSolverTest, ChainBandsStartAtTheFirstRelatedJoint)
{
    SimActor* b[4] = {Ball(1), Ball(1), Ball(1), Ball(1)};
    SimJointSolver* s = Solver({Joint(b[0], b[1]), Joint(b[1], b[2]), Joint(b[2], b[3])}, kSimSolverBanded);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->flags & kSimSolverBanded);
    // Rows of joint 0: columns 0-5; joint 1: 0-8; joint 2: 3-8.
    const int32_t first[9] = {0, 0, 0, 0, 0, 0, 3, 3, 3};
    const int32_t width[9] = {6, 6, 6, 9, 9, 9, 6, 6, 6};
    int32_t offset = 0;
    for (int32_t r = 0; r < 9; ++r) {
        EXPECT_EQ(s->bandFirstColumn[r], first[r]) << r;
        EXPECT_EQ(s->bandWidth[r], width[r]) << r;
        EXPECT_EQ(s->bandOffset[r], offset) << r;
        offset += width[r];
    }
    // The pairs list body B of joint i = body A of joint j.
    ASSERT_EQ(s->pairCount, 2);
    EXPECT_EQ(s->pairs[0], 0);
    EXPECT_EQ(s->pairs[1], 1);
    EXPECT_EQ(s->pairs[2], 1);
    EXPECT_EQ(s->pairs[3], 2);
}

// --- matrix blocks ---

struct CouplingCase {
    const char* name;
    int a0, b0, a1, b1;  // body indexes of the two joints (body 2 is the shared one, mass 1/4)
    float expected;      // K between the same axes of the two joints
};

void PrintTo(const CouplingCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverCoupling : public JointSolverTest, public ::testing::WithParamInterface<CouplingCase> {};

TEST_P(JointSolverCoupling, SharedBodyCouplesTheRows)
{
    const CouplingCase& c = GetParam();
    SimActor* bodies[3] = {Ball(1.0f), Ball(2.0f), Ball(4.0f)};
    SimJointSolver* s = Solver({Joint(bodies[c.a0], bodies[c.b0]), Joint(bodies[c.a1], bodies[c.b1])}, 0);
    ASSERT_NE(s, nullptr);
    // Anchors at the centres: only the shared body's inverse mass couples, along equal axes.
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            const float want = k == l ? c.expected : 0.0f;
            EXPECT_FLOAT_EQ(K(s, k, 3 + l), want) << k << "," << l;
            EXPECT_FLOAT_EQ(K(s, 3 + l, k), want) << k << "," << l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JointSolverCoupling,
                         ::testing::Values(CouplingCase{"SameBodyA", 2, 0, 2, 1, 0.25f},
                                           CouplingCase{"BOfFirstIsAOfSecond", 0, 2, 2, 1, -0.25f},
                                           CouplingCase{"AOfFirstIsBOfSecond", 2, 0, 1, 2, -0.25f},
                                           CouplingCase{"SameBodyBDoesNotCouple", 0, 2, 1, 2, 0.0f}),
                         test_support::CaseNameFrom(&CouplingCase::name));

TEST_F(JointSolverTest, DiagonalBlockHoldsBothInverseMassesAndTheArmTerms)
{
    // Masses 1 and 4; anchor A one unit up on A: rows along x and z gain the turn of A.
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(4.0f, P(0, 1, 0));
    SimJointSolver* s = Solver({Joint(a, b, 0, kSimJointFirstRecord, P(0, 1, 0), P(0, 0, 0))}, 0);
    ASSERT_NE(s, nullptr);
    // A solid sphere of radius 0.5 and mass 1: I = 0.4 x 0.25 = 0.1, so I^-1 = 10. An arm r = (0, 1, 0)
    // adds |n x r|^2 x 10 along x and z, nothing along y.
    EXPECT_FLOAT_EQ(K(s, 0, 0), 1.25f + 10.0f);
    EXPECT_FLOAT_EQ(K(s, 1, 1), 1.25f);
    EXPECT_FLOAT_EQ(K(s, 2, 2), 1.25f + 10.0f);
    EXPECT_FLOAT_EQ(K(s, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(K(s, 0, 2), 0.0f);
}

TEST_F(JointSolverTest, FiveRowJointCouplesItsTwoRecordsThroughTheMassTerm)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    SimJointRecord* hinge = Joint(a, b, 5);
    SimJointSolver* s = Solver({hinge}, kSimSolverBanded);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->flags & kSimSolverBanded);  // 25 > 22.5
    EXPECT_EQ(s->rowCount, 5);
    EXPECT_FLOAT_EQ(K(s, 0, 3), 2.0f);
    EXPECT_FLOAT_EQ(K(s, 3, 0), 2.0f);
    EXPECT_FLOAT_EQ(K(s, 1, 4), 2.0f);
    EXPECT_FLOAT_EQ(K(s, 4, 1), 2.0f);
    EXPECT_FLOAT_EQ(K(s, 0, 4), 0.0f);
    EXPECT_FLOAT_EQ(K(s, 2, 3), 0.0f);

    // Rows 0 and 3 measure the same direction: together they stop the relative motion, and rows
    // 3-4 push through the second record.
    a->velocity = {1.0f, 0.0f, 0.0f, 1.0f};
    simJointSolverSolve(s);
    EXPECT_NEAR(a->velocity.x - b->velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(hinge[0].storedImpulse.x + hinge[1].storedImpulse.x, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(a->velocity.x, 0.5f);
    EXPECT_FLOAT_EQ(b->velocity.x, 0.5f);
}

struct FrameCase {
    const char* name;
    int32_t type;
    bool shareA;        // a second joint of the set shares body A
    uint32_t asked;
    bool keepsWorldFrame;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverWorldFrame : public JointSolverTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(JointSolverWorldFrame, BuildingClearsTheWorldFrameOfBallsThatShareBodyA)
{
    const FrameCase& c = GetParam();
    SimActor* a = Ball(1.0f);
    SimJointRecord* joint = Joint(a, Ball(1.0f), c.type, kSimJointFirstRecord | kSimJointWorldFrame);
    SimJointRecord* other = Joint(c.shareA ? a : Ball(1.0f), Ball(1.0f));
    ASSERT_NE(Solver({joint, other}, c.asked), nullptr);
    EXPECT_EQ((joint->flags & kSimJointWorldFrame) != 0, c.keepsWorldFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointSolverWorldFrame,
    ::testing::Values(FrameCase{"BallSharingADense", 0, true, 0, false},
                      FrameCase{"LimitedBallSharingADense", 1, true, 0, false},
                      FrameCase{"BallAloneDenseKeeps", 0, false, 0, true},
                      FrameCase{"BallAloneBandedLoses", 0, false, kSimSolverBanded, false},
                      FrameCase{"HingeSharingAKeeps", 5, true, kSimSolverBanded, true}),
    test_support::CaseNameFrom(&FrameCase::name));

TEST_F(JointSolverTest, RebuildTurnsAxesAndOffsetsWithTheBodies)
{
    const Quaternion quarterY = test_support::kQuarterTurnY;
    SimActor* a = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0), &quarterY);
    SimActor* b = Ball(1.0f);
    SimJointRecord* hinge = Joint(a, b, 5, kSimJointFirstRecord, P(1, 0, 0), P(0, 0, 1));
    SimJointRecord* fixedFrame = Joint(a, b, 5, kSimJointFirstRecord | kSimJointWorldFrame, P(1, 0, 0));
    fixedFrame->worldFrameAxes[0] = P(0, 0, 7);
    ASSERT_NE(Solver({hinge, fixedFrame}, 0), nullptr);
    Vector3 turnedX = kAxisX;
    bMatrixRotateVector(&turnedX, a->rotation, kAxisX);
    for (const SimJointRecord* r : {hinge, hinge + 1}) {
        EXPECT_NEAR(r->worldFrameAxes[0].x, turnedX.x, 1e-6f);
        EXPECT_NEAR(r->worldFrameAxes[0].z, turnedX.z, 1e-6f);
        EXPECT_NEAR(r->worldOffsetA.x, turnedX.x, 1e-6f);
        EXPECT_NEAR(r->worldOffsetA.z, turnedX.z, 1e-6f);
        EXPECT_NEAR(r->worldOffsetB.z, 1.0f, 1e-6f);
    }
    // A quarter turn about y takes x off the x axis.
    EXPECT_NEAR(std::fabs(turnedX.z), 1.0f, 1e-6f);
    // Flag 0x2 keeps the world axes as they were; the offsets still follow the body.
    EXPECT_EQ(fixedFrame->worldFrameAxes[0].z, 7.0f);
    EXPECT_NEAR(fixedFrame->worldOffsetA.z, turnedX.z, 1e-6f);
}

// --- solving ---

TEST_F(JointSolverTest, ErrorAtRestGivesMinusTwentyFiveTimesTheError)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(3.0f);
    SimJointRecord* joint = Joint(a, b);
    joint->errors[0] = 0.1f;
    SimJointSolver* s = Solver({joint}, kSimSolverBanded);
    ASSERT_NE(s, nullptr);
    simJointSolverSolve(s);
    EXPECT_FLOAT_EQ(s->rhs[0], -2.5f);
    EXPECT_EQ(s->rhs[1], 0.0f);
    // Point A now moves away from B at 25 x 0.1 along x; momentum stays zero (masses 1 and 3).
    EXPECT_FLOAT_EQ(a->velocity.x, 1.875f);
    EXPECT_FLOAT_EQ(b->velocity.x, -0.625f);
    EXPECT_FLOAT_EQ(a->velocity.x - b->velocity.x, 2.5f);
    EXPECT_FLOAT_EQ(joint->storedImpulse.x, -1.875f);
    EXPECT_EQ(a->velocity.y, 0.0f);
}

TEST_F(JointSolverTest, RowsWithinTheToleranceChangeNothing)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    SimJointRecord* joint = Joint(a, b);
    joint->storedImpulse = {7.0f, 8.0f, 9.0f, 1.0f};
    SimJointSolver* s = Solver({joint}, 0);
    ASSERT_NE(s, nullptr);
    // Without a world the tolerance is 0.0001.
    a->velocity = {0.00009f, 0.0f, 0.0f, 1.0f};
    simJointSolverSolve(s);
    EXPECT_EQ(a->velocity.x, 0.00009f);
    EXPECT_EQ(b->velocity.x, 0.0f);
    EXPECT_EQ(joint->storedImpulse.x, 7.0f);
    EXPECT_EQ(joint->storedImpulse.z, 9.0f);

    // The first joint's world gives the tolerance.
    SimWorld world{};
    world.tolerance = 0.5f;
    joint->world = &world;
    a->velocity = {0.4f, 0.0f, 0.0f, 1.0f};
    simJointSolverSolve(s);
    EXPECT_EQ(a->velocity.x, 0.4f);
    EXPECT_EQ(joint->storedImpulse.x, 7.0f);

    world.tolerance = 0.3f;
    simJointSolverSolve(s);
    EXPECT_FLOAT_EQ(a->velocity.x, 0.2f);
    EXPECT_FLOAT_EQ(b->velocity.x, 0.2f);
    joint->world = nullptr;
}

struct ImmovableCase {
    const char* name;
    int sideA;  // 0 missing, 1 free, 2 locked, 3 asleep, 4 static
    int sideB;
    float endA;  // velocity along x after the solve (A starts at 0, B at -1)
    float endB;
};

void PrintTo(const ImmovableCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverImmovable : public JointSolverTest, public ::testing::WithParamInterface<ImmovableCase> {
protected:
    SimActor* Side(int kind, const Vector3& velocity)
    {
        if (kind == 0)
            return nullptr;
        SimActor* body = Body(Sphere(0.5f, 1.0f), kind == 4 ? 0u : kSimActorDynamic);
        body->flags |= kind == 2 ? kSimActorLocked : 0u;
        simActorWake(body, 1);
        if (kind == 3)
            simActorSleep(body, 0, 0, 1);
        body->velocity = velocity;
        return body;
    }
};

TEST_P(JointSolverImmovable, OnlyFreeAwakeBodiesTakeImpulses)
{
    const ImmovableCase& c = GetParam();
    SimActor* a = Side(c.sideA, {0.0f, 0.0f, 0.0f, 1.0f});
    SimActor* b = Side(c.sideB, {-1.0f, 0.0f, 0.0f, 1.0f});
    if (c.sideA == 3) {
        ASSERT_TRUE(a->state & kSimStateAsleep);
    }
    SimJointSolver* s = Solver({Joint(a, b)}, 0);
    ASSERT_NE(s, nullptr);
    simJointSolverSolve(s);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(std::isfinite(s->impulses[r])) << r;
    if (a) {
        EXPECT_FLOAT_EQ(a->velocity.x, c.endA);
    }
    if (b) {
        EXPECT_FLOAT_EQ(b->velocity.x, c.endB);
    }
    if (a && c.sideA == 3) {
        EXPECT_TRUE(a->state & kSimStateAsleep);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointSolverImmovable,
    ::testing::Values(ImmovableCase{"BothFree", 1, 1, -0.5f, -0.5f},
                      ImmovableCase{"MissingAIsTheWorld", 0, 1, 0.0f, 0.0f},
                      ImmovableCase{"LockedAStaysPut", 2, 1, 0.0f, 0.0f},
                      ImmovableCase{"SleepingAStaysPutAndAsleep", 3, 1, 0.0f, 0.0f},
                      ImmovableCase{"StaticAStaysPut", 4, 1, 0.0f, 0.0f},
                      // Nothing can move: a zero diagonal takes no impulse instead of dividing.
                      ImmovableCase{"LockedAndStaticZeroDiagonal", 2, 4, 0.0f, -1.0f},
                      ImmovableCase{"LockedAgainstTheWorld", 2, 0, 0.0f, 0.0f}),
    test_support::CaseNameFrom(&ImmovableCase::name));

// A chain of four bodies on three offset balls, swinging: the banded and the dense layouts hold
// the same values and give the same impulses.
TEST_F(JointSolverTest, BandedAndDenseSolveAlike)
{
    std::vector<float> results[2];
    for (int layout = 0; layout < 2; ++layout) {
        SimActor* b[4];
        for (int i = 0; i < 4; ++i) {
            b[i] = Ball(1.0f + float(i), P(float(i), 0, 0));
            b[i]->velocity = {0.1f * float(i), -0.2f * float(i % 2), 0.05f, 1.0f};
            b[i]->angularVelocity = {0.0f, 0.3f * float(i), 0.0f, 1.0f};
        }
        std::vector<SimJointRecord*> joints;
        for (int i = 0; i < 3; ++i) {
            joints.push_back(Joint(b[i], b[i + 1], 0, kSimJointFirstRecord, P(0.5f, 0, 0), P(-0.5f, 0, 0)));
            joints.back()->errors[1] = 0.01f * float(i + 1);
        }
        SimJointSolver* s = Solver(joints, layout == 0 ? kSimSolverBanded : 0u);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ((s->flags & kSimSolverBanded) != 0, layout == 0);
        simJointSolverSolve(s);
        for (SimActor* body : b)
            for (float v : {body->velocity.x, body->velocity.y, body->velocity.z, body->angularVelocity.x,
                            body->angularVelocity.y, body->angularVelocity.z})
                results[layout].push_back(v);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6f) << i;
}

// Seven sweeps on a chain bring the rows' velocities close to what the errors ask.
TEST_F(JointSolverTest, SweepsDriveAChainTowardsItsTargets)
{
    SimActor* b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = Ball(1.0f, P(float(i), 0, 0));
        b[i]->velocity = {0.0f, float(i % 2), 0.0f, 1.0f};
    }
    std::vector<SimJointRecord*> joints;
    for (int i = 0; i < 3; ++i)
        joints.push_back(Joint(b[i], b[i + 1]));
    SimJointSolver* s = Solver(joints, kSimSolverBanded);
    ASSERT_NE(s, nullptr);
    simJointSolverSolve(s);
    // With zero errors every joint's bodies should end moving together.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b[i]->velocity.y, b[i + 1]->velocity.y, 0.02f) << i;
    // Momentum along y (masses 1, starting total 2) is kept.
    EXPECT_NEAR(b[0]->velocity.y + b[1]->velocity.y + b[2]->velocity.y + b[3]->velocity.y, 2.0f, 1e-5f);
}

// Sweeps over a prepared matrix leave the diagonal's terms out and take the impulse just found
// from a register: they give the impulses of sweeps that read every stored value from memory, bit
// for bit.
struct SweepCase {
    const char* name;
    std::vector<int32_t> types;  // of at most two records, the fixture's storage for a joint;
                                 // joint i holds bodies i and i + 1, or bodies 0 and i + 1 (star)
    bool star;
    uint32_t asked;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSolverPreparedSweeps : public JointSolverTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(JointSolverPreparedSweeps, MatchSweepsOverEveryStoredValue)
{
    const SweepCase& c = GetParam();
    std::vector<SimActor*> bodies;
    for (size_t i = 0; i <= c.types.size(); ++i) {
        SimActor* body = Ball(1.0f + 0.5f * float(i % 3), P(float(i), 0.2f * float(i % 2), 0));
        body->velocity = {0.3f * float(i % 3), -0.7f * float(i % 2), 0.11f * float(i), 1.0f};
        body->angularVelocity = {0.05f * float(i), 0.4f * float(i % 4), -0.2f, 1.0f};
        bodies.push_back(body);
    }
    std::vector<SimJointRecord*> joints;
    for (size_t i = 0; i < c.types.size(); ++i) {
        SimJointRecord* joint = Joint(bodies[c.star ? 0 : i], bodies[i + 1], c.types[i], kSimJointFirstRecord,
                                      P(0.5f, 0.1f * float(i % 3), 0), P(-0.5f, 0, 0.2f));
        joint->errors[0] = 0.003f * float(i % 4);
        joint->errors[2] = -0.002f;
        joints.push_back(joint);
    }
    SimJointSolver* s = Solver(joints, c.asked);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ((s->flags & kSimSolverBanded) != 0, c.asked == kSimSolverBanded);
    simJointSolverSolve(s);
    ASSERT_TRUE(s->flags & kSimSolverDiagonalPrepared);

    const int32_t n = s->rowCount;
    const bool banded = (s->flags & kSimSolverBanded) != 0;
    std::vector<float> want(size_t(n), 0.0f);
    for (int32_t r = 0; r < n; ++r)
        want[r] = s->rhs[r] * s->inverseDiagonal[r];
    for (int32_t sweep = 0; sweep < kSimSolverSweeps; ++sweep) {
        for (int32_t r = 0; r < n; ++r) {
            const int32_t from = banded ? s->bandFirstColumn[r] : 0;
            const int32_t width = banded ? s->bandWidth[r] : n;
            const float* values = banded ? s->matrix + s->bandOffset[r] : s->matrix + size_t(r) * size_t(n);
            float sum = 0.0f;
            for (int32_t k = 0; k < width; ++k)
                sum += values[k] * want[size_t(from + k)];
            want[r] = (s->rhs[r] - sum) * s->inverseDiagonal[r];
        }
    }

    simJointSolverSweeps(s);
    int32_t pushing = 0;
    for (int32_t r = 0; r < n; ++r) {
        uint32_t got = 0, expected = 0;
        std::memcpy(&got, &s->impulses[r], sizeof got);
        std::memcpy(&expected, &want[r], sizeof expected);
        EXPECT_EQ(got, expected) << "row " << r << ": " << s->impulses[r] << " against " << want[r];
        pushing += want[r] != 0.0f;
    }
    EXPECT_GT(pushing, n / 2);  // the rows push: the sums are not of zeros
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointSolverPreparedSweeps,
    ::testing::Values(SweepCase{"BandedBallChain", {0, 0, 0, 0, 0, 0}, false, kSimSolverBanded},
                      SweepCase{"DenseBallChain", {0, 0, 0, 0, 0, 0}, false, 0},
                      SweepCase{"BandedHingesAndBalls", {0, 5, 0, 5, 1, 6}, false, kSimSolverBanded},
                      SweepCase{"BandedLimitedBallsAndHinges", {1, 6, 1, 6, 1}, false, kSimSolverBanded},
                      SweepCase{"DenseStarOnOneBody", {0, 5, 0, 6}, true, 0}),
    test_support::CaseNameFrom(&SweepCase::name));

// --- a system's joint group ---

TEST_F(JointSolverTest, ASystemsJointGroupIsItsOwnSolver)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    SimActor* c = Ball(1.0f);
    SimJointRecord* hinge = Joint(b, c, 5);
    SimJointRecord* ball = Joint(a, b);
    SimSystemRecord* system = simAllocSystem(nullptr, kSimSystemArticulated, simSystemRecordSize(2, sizeof(void*)), 0,
                                             0, 2, 0, kSimSystemParts, nullptr);
    ASSERT_NE(system, nullptr);
    system->joints[0] = ball;
    system->joints[1] = hinge;
    simSystemRebuildJointGroup(system);
    ASSERT_NE(system->jointSolver, nullptr);
    EXPECT_EQ(system->jointSolver->rowCount, 8);
    EXPECT_EQ(system->jointSolver->joints, static_cast<void* const*>(system->joints));
    for (const SimJointRecord* r : {ball, hinge, hinge + 1})
        EXPECT_TRUE(r->flags & kSimJointGrouped);
    // A second rebuild replaces the solver.
    simSystemRebuildJointGroup(system);
    ASSERT_NE(system->jointSolver, nullptr);

    a->velocity = {0.0f, 0.0f, 2.0f, 1.0f};
    simSystemSolveJointGroup(system, 1.0f / 120.0f);
    EXPECT_LT(a->velocity.z, 2.0f);
    EXPECT_GT(b->velocity.z, 0.0f);

    // The joints are the test's: the system lets go of them before it goes.
    system->joints[0] = nullptr;
    system->joints[1] = nullptr;
    simDestroySystem(system);
}

} // namespace
