#include "engine/physics/dynamics/constraint_passes.h"

#include "engine/physics/dynamics/contact_islands.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/solvers.h"
#include "engine/physics/world/contact_cache.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/island_world.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::IslandWorld;
using test_support::P;

// ---------------------------------------------------------------------------------------------
// Which pass runs over which island: a recording build (every row violated) and apply.

std::string g_record;
const SimActor* g_islandBodies[6];

char IslandLetter()
{
    const SimActor* body = nullptr;
    if (simPassFirstContact() != nullptr)
        body = simPassFirstContact()->actorA;
    else if (simPassFirstRecord() != nullptr)
        body = simPassFirstRecord()->bodyA;
    for (int i = 0; i < 6; ++i)
        if (g_islandBodies[i] == body)
            return i < 2 ? 'a' : (i < 4 ? 'b' : 'j');
    return '?';
}

template <char Kind>
void RecordBuild(SimWorld*, int32_t n)
{
    g_record += std::string(g_record.empty() ? "" : " ") + Kind + IslandLetter();
    const SimPassRows& rows = simPassRows();
    for (int32_t i = 0; i < n; ++i) {
        // Well past any pass tolerance of the world.
        rows.rhs[i] = -1000.0f;
        rows.lambda[i] = 0.0f;
    }
}

template <char Kind>
void RecordApply(SimWorld*, int32_t)
{
    g_record += std::string(" ") + Kind + IslandLetter();
}

struct GroupingCase {
    const char* name;
    uint32_t stageFlags;
    const char* expected;   // build (capital) and apply (small) of each pass over each island
};
void PrintTo(const GroupingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PassGrouping : public ::testing::TestWithParam<GroupingCase> {
protected:
    void SetUp() override
    {
        g_record.clear();
        previous_ = simSetPassCallbacks(&kRecording);
    }
    void TearDown() override
    {
        simSetPassCallbacks(previous_);
        g_record.clear();
    }
    static constexpr SimPassCallbacks kRecording = {
        {RecordBuild<'F'>, RecordBuild<'I'>, RecordBuild<'P'>},
        {RecordApply<'f'>, RecordApply<'i'>, RecordApply<'p'>},
    };
    const SimPassCallbacks* previous_ = nullptr;
};

// Two contact islands (a: bodies 0-1, b: 2-3) and a joint island (j: 4-5).
TEST_P(PassGrouping, PassesRunOverTheirIslandsInOrder)
{
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    for (auto& body : g_islandBodies)
        body = scene.Body('D');
    SimActor** b = const_cast<SimActor**>(g_islandBodies);
    scene.Contact(b[0], b[1]);
    scene.Contact(b[2], b[3]);
    scene.Joint(b[4], b[5]);
    world->stageFlags = GetParam().stageFlags;
    simRunConstraintPasses(world);
    EXPECT_EQ(g_record, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    StageFlags, PassGrouping,
    ::testing::Values(
        GroupingCase{"None", 0x0, ""},
        // Modes 2 and 1 differ: the force pass over all its islands, then the impulse pass.
        GroupingCase{"ForceContactsImpulseJoints11", 0x11, "Fa fa Fb fb Ij ij"},
        // Both mode 3: each island's rows serve the force pass, then the impulse pass.
        GroupingCase{"BothInForceAndImpulse1b", 0x1b, "Fa fa Ia ia Fb fb Ib ib Fj fj Ij ij"},
        GroupingCase{"ContactsInForceAndImpulse03", 0x03, "Fa fa Ia ia Fb fb Ib ib"},
        GroupingCase{"AllThreeChained3f", 0x3f, "Fa fa Ia ia Pa pa Fb fb Ib ib Pb pb Fj fj Ij ij Pj pj"},
        GroupingCase{"ForceAndPositionContacts05", 0x05, "Fa fa Pa pa Fb fb Pb pb"},
        GroupingCase{"ImpulseJointsAlone10", 0x10, "Ij ij"},
        // Force and position equal, impulse apart: the impulse pass first.
        GroupingCase{"ForceEqualsPosition15", 0x15, "Ij ij Fa fa Pa pa Fb fb Pb pb"},
        GroupingCase{"ForceEqualsImpulse3b", 0x3b, "Fa fa Ia ia Fb fb Ib ib Fj fj Ij ij Pj pj"},
        GroupingCase{"ImpulseEqualsPosition31", 0x31, "Fa fa Fb fb Ij ij Pj pj"},
        GroupingCase{"AllThreeDiffer2e", 0x2e, "Fj fj Ia ia Ib ib Pa pa Pb pb Pj pj"}),
    test_support::CaseNameFrom(&GroupingCase::name));

TEST(PassGroupingJoined, AJointJoinsItsContactIslandUnlessOption8)
{
    for (const uint32_t options : {0u, 0x8u}) {
        g_record.clear();
        static constexpr SimPassCallbacks kRecording = {
            {RecordBuild<'F'>, RecordBuild<'I'>, RecordBuild<'P'>},
            {RecordApply<'f'>, RecordApply<'i'>, RecordApply<'p'>},
        };
        const SimPassCallbacks* previous = simSetPassCallbacks(&kRecording);
        IslandWorld scene(16, 16);
        SimWorld* world = &scene.world;
        for (auto& body : g_islandBodies)
            body = scene.Body('D');
        SimActor** b = const_cast<SimActor**>(g_islandBodies);
        scene.Contact(b[0], b[1]);
        // The joint's body A is island a's; as an island of its own it is named by that body.
        scene.Joint(b[1], b[4]);
        world->stageFlags = 0x09;
        world->collisionOptions = options;
        simRunConstraintPasses(world);
        const int32_t rows = simPassRows().n;
        simSetPassCallbacks(previous);
        if (options == 0) {
            EXPECT_EQ(g_record, "Fa fa");
            EXPECT_EQ(rows, 1 + 3) << "one contact row and the point joint's three";
        } else {
            EXPECT_EQ(g_record, "Fa fa Fa fa") << "the joint island is solved on its own";
            EXPECT_EQ(rows, 3);
        }
    }
    g_record.clear();
}

TEST(PassGroupingQuiet, AnIslandWithoutViolatedRowsIsNotApplied)
{
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    SimActor* a = scene.Body('D');
    SimActor* floor = scene.Body('S');
    scene.Mass(a, 1.0f, 1.0f);
    scene.Contact(a, floor);
    world->stageFlags = 0x2;
    world->tolerance = 0.01f;
    static int applied;
    applied = 0;
    static constexpr SimPassCallbacks kCounting = {
        {simForcePassBuild, simImpulsePassBuild, simPositionPassBuild},
        {nullptr, [](SimWorld*, int32_t) { ++applied; }, nullptr},
    };
    const SimPassCallbacks* previous = simSetPassCallbacks(&kCounting);
    // Resting within the tolerance: neither solved nor applied.
    a->velocity = P(0.0f, -0.005f, 0.0f);
    simRunConstraintPasses(world);
    EXPECT_EQ(applied, 0);
    // Approaching faster than the tolerance: applied.
    a->velocity = P(0.0f, -0.5f, 0.0f);
    simRunConstraintPasses(world);
    EXPECT_EQ(applied, 1);
    // With warm start it is applied whatever.
    world->collisionOptions = kSimOptionWarmStart;
    a->velocity = P(0.0f, -0.005f, 0.0f);
    simRunConstraintPasses(world);
    EXPECT_EQ(applied, 2);
    simSetPassCallbacks(previous);
}

// ---------------------------------------------------------------------------------------------
// Contact rows and the matrix, against values worked by hand.
//
// Lower body L at (0, 1, 0): inverse mass 0.5, inverse inertia 2. Upper body U at (0, 2, 0):
// inverse mass 1, inverse inertia 1. Contacts: L on the floor at (0.5, 0.5, 0) and (-0.5, 0.5, 0),
// U on L at (0, 1.5, 0), all with normal +y. The island ring runs c0, c2, c1 (a contact joins
// right after the ring's head), so the rows are in that order.
//   c = d x r: c0 = (0, 0, -0.5), c1 = (0, 0, 0.5), c2 on either body = 0.
//   A00 = 0.5 + 2 (0.25) = 1; A22 likewise; A02 = 0.5 + 2 (-0.25) = 0.
//   A11 = 1 + 0.5 = 1.5; A01 = A12 = -(0.5) = -0.5 (L is row 1's B).

struct MatrixCase {
    const char* name;
    uint32_t worldFlags;
    uint32_t lowerFlags;     // added to L's
    float expected[9];
};
void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactRowMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ContactRowMatrix, MatchesTheHandWorkedMatrix)
{
    const MatrixCase& mc = GetParam();
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->flags |= mc.worldFlags;
    world->stageFlags = 0x2;
    SimActor* floor = scene.Body('S');
    SimActor* lower = scene.Body('D', P(0, 1, 0));
    SimActor* upper = scene.Body('D', P(0, 2, 0));
    lower->flags |= mc.lowerFlags;
    scene.Mass(lower, 0.5f, 2.0f);
    scene.Mass(upper, 1.0f, 1.0f);
    SimContact* c0 = scene.Contact(lower, floor);
    c0->contact.point = P(0.5f, 0.5f, 0.0f);
    SimContact* c1 = scene.Contact(lower, floor);
    c1->contact.point = P(-0.5f, 0.5f, 0.0f);
    SimContact* c2 = scene.Contact(upper, lower);
    c2->contact.point = P(0.0f, 1.5f, 0.0f);

    ASSERT_EQ(simBuildIslands(world, kSimIslandImpulsePass), 1);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simPassFirstContact(), c0);
    world->collisionOptions = 0;
    ASSERT_EQ(simBuildRows(world), 3);
    const SimPassRows& rows = simPassRows();
    const SimPassRow* src = simPassRowSources();
    EXPECT_EQ(src[0].contact, c0);
    EXPECT_EQ(src[1].contact, c2);
    EXPECT_EQ(src[2].contact, c1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows.flags[i], 0x800100) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rows.matrix[i], mc.expected[i], 1e-6) << "A[" << i / 3 << "][" << i % 3 << "]";
    // Arms: B's only when B is dynamic.
    EXPECT_FLOAT_EQ(rows.armsA[0], 0.5f);
    EXPECT_FLOAT_EQ(rows.armsA[1], -0.5f);
    EXPECT_FLOAT_EQ(rows.armsB[1], 0.0f);
    EXPECT_FLOAT_EQ(rows.armsB[3], 1.0f) << "no arm on the static floor";
    EXPECT_FLOAT_EQ(rows.armsB[4 + 1], (mc.lowerFlags & 0x4000) ? 0.0f : 0.5f) << "L's arm in the stacked contact";
    for (SimContact* c : {c0, c1, c2})
        EXPECT_NE(c->flags & kSimContactNoIsland, 0u) << "consumed";
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ContactRowMatrix,
    ::testing::Values(MatrixCase{"Full", 0, 0, {1.0f, -0.5f, 0.0f, -0.5f, 1.5f, -0.5f, 0.0f, -0.5f, 1.0f}},
                      MatrixCase{"NoAngularTerms", 0x10, 0, {0.5f, -0.5f, 0.5f, -0.5f, 1.5f, -0.5f, 0.5f, -0.5f, 0.5f}},
                      MatrixCase{"NoLeverArms", 0x20, 0, {0.5f, -0.5f, 0.5f, -0.5f, 1.5f, -0.5f, 0.5f, -0.5f, 0.5f}},
                      MatrixCase{"LowerDoesNotTurn", 0, 0x100,
                                 {0.5f, -0.5f, 0.5f, -0.5f, 1.5f, -0.5f, 0.5f, -0.5f, 0.5f}},
                      // A locked L takes no part: only U's share of the stacked row is left.
                      MatrixCase{"LowerLocked", 0, 0x4000, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}),
    test_support::CaseNameFrom(&MatrixCase::name));

// ---------------------------------------------------------------------------------------------
// Right-hand sides of contact rows.

struct ContactRhsCase {
    const char* name;
    int kind;
    float depth;
    float velocityY;
    float forceY;
    float expected;
};
void PrintTo(const ContactRhsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactRhs : public ::testing::TestWithParam<ContactRhsCase> {};

TEST_P(ContactRhs, FromVelocityForceOrDepth)
{
    const ContactRhsCase& c = GetParam();
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x7;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->velocity = P(0.0f, c.velocityY, 0.0f);
    body->force = P(0.0f, c.forceY, 0.0f);
    SimContact* rec = scene.Contact(body, floor);
    rec->contact.point = P(0.0f, 0.5f, 0.0f);
    rec->contact.depth = c.depth;
    simBuildIslands(world, c.kind);
    simPassSetUp(world, c.kind);
    simPassPickIsland(world);
    ASSERT_EQ(simBuildRows(world), 1);
    const SimPassCallbacks& builtIn = simBuiltInPassCallbacks();
    builtIn.build[c.kind](world, 1);
    EXPECT_NEAR(simPassRows().rhs[0], c.expected, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ContactRhs,
    ::testing::Values(ContactRhsCase{"ImpulseShallow", kSimImpulsePass, 1.0f, -1.0f, 0.0f, -1.0f},
                      ContactRhsCase{"ImpulseAtTwoNoCorrection", kSimImpulsePass, 2.0f, -1.0f, 0.0f, -1.0f},
                      ContactRhsCase{"ImpulseAtThreeCorrects7", kSimImpulsePass, 3.0f, 0.0f, 0.0f, -7.0f},
                      ContactRhsCase{"ImpulseAtFourCorrects14", kSimImpulsePass, 4.0f, -1.0f, 0.0f, -15.0f},
                      ContactRhsCase{"ForceFromAccumulatedForce", kSimForcePass, 1.0f, -3.0f, -10.0f, -5.0f},
                      ContactRhsCase{"PositionIsMinusDepth", kSimPositionPass, 0.25f, -3.0f, -10.0f, -0.25f}),
    test_support::CaseNameFrom(&ContactRhsCase::name));

// ---------------------------------------------------------------------------------------------
// Whole passes on a body falling onto the floor.

struct FallCase {
    const char* name;
    uint32_t options;
    float storedBefore;
};
void PrintTo(const FallCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImpulsePassStopsAFall : public ::testing::TestWithParam<FallCase> {};

// Two contacts under a body of inverse mass 0.5 at x = +-0.5: A is the identity (see above), b is
// -1 for each, so each λ is 1 and the body stops without turning.
TEST_P(ImpulsePassStopsAFall, TheBodyStopsAndTheImpulsesAreKept)
{
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    world->collisionOptions = GetParam().options;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->velocity = P(0.0f, -1.0f, 0.0f);
    SimContact* c0 = scene.Contact(body, floor);
    c0->contact.point = P(0.5f, 0.5f, 0.0f);
    SimContact* c1 = scene.Contact(body, floor);
    c1->contact.point = P(-0.5f, 0.5f, 0.0f);
    c0->storedImpulse[0] = GetParam().storedBefore;
    c1->storedImpulse[0] = GetParam().storedBefore;
    simRunConstraintPasses(world);
    EXPECT_NEAR(body->velocity.y, 0.0f, 1e-5);
    EXPECT_NEAR(body->angularVelocity.z, 0.0f, 1e-5);
    EXPECT_NEAR(c0->storedImpulse[0], 1.0f, 1e-5);
    EXPECT_NEAR(c1->storedImpulse[0], 1.0f, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Options, ImpulsePassStopsAFall,
                         ::testing::Values(FallCase{"Direct", 0, 0.0f}, FallCase{"Iterative", kSimOptionIterative, 0.0f},
                                           FallCase{"WarmStart", kSimOptionWarmStart, 0.75f},
                                           FallCase{"WarmAndIterative", kSimOptionWarmStart | kSimOptionIterative,
                                                    0.25f}),
                         test_support::CaseNameFrom(&FallCase::name));

TEST(ConstraintPasses, AWarmStartWithNothingViolatedAppliesTheStoredImpulsesAsTheyAre)
{
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    world->collisionOptions = kSimOptionWarmStart;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->velocity = P(0.0f, -1.0f, 0.0f);
    SimContact* c0 = scene.Contact(body, floor);
    c0->contact.point = P(0.5f, 0.5f, 0.0f);
    SimContact* c1 = scene.Contact(body, floor);
    c1->contact.point = P(-0.5f, 0.5f, 0.0f);
    // b + A λ = -1 + 1.5 > 0 for both rows: nothing is solved, λ = 1.5 each is applied.
    c0->storedImpulse[0] = 1.5f;
    c1->storedImpulse[0] = 1.5f;
    simRunConstraintPasses(world);
    EXPECT_NEAR(body->velocity.y, -1.0f + 0.5f * 3.0f, 1e-5);
    EXPECT_NEAR(c0->storedImpulse[0], 1.5f, 1e-6);
    // A stored value below the tolerance is cleared with its pair.
    c0->storedImpulse[0] = 0.0005f;
    c0->storedImpulse[1] = 4.0f;
    c1->storedImpulse[0] = 0.0f;
    body->velocity = P(0.0f, 0.0f, 0.0f);
    body->angularVelocity = P(0.0f, 0.0f, 0.0f);
    simRunConstraintPasses(world);
    EXPECT_EQ(c0->storedImpulse[0], 0.0f);
    EXPECT_EQ(c0->storedImpulse[1], 0.0f);
}

TEST(ConstraintPasses, ASeparatingContactIsLeftAloneAndAPullIsNeverApplied)
{
    // One contact off-centre with the body spinning so that its point separates while the centre
    // approaches: λ of the equality solve would pull; the complementarity solver frees the row.
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    SimContact* c0 = scene.Contact(body, floor);
    c0->contact.point = P(0.5f, 0.5f, 0.0f);
    SimContact* c1 = scene.Contact(body, floor);
    c1->contact.point = P(-0.5f, 0.5f, 0.0f);
    // Point velocity v + r x w: with w = (0, 0, -4), r0 = (0.5, -0.5, 0): r0 x w = (2, 2, 0);
    // r1 = (-0.5, -0.5, 0): r1 x w = (2, -2, 0). With v = (0, -1, 0): b0 = 1, b1 = -3.
    body->velocity = P(0.0f, -1.0f, 0.0f);
    body->angularVelocity = P(0.0f, 0.0f, -4.0f);
    simRunConstraintPasses(world);
    // Only c1 pushes: λ1 = 3 (A11 = 1), c0 gets nothing.
    EXPECT_NEAR(c0->storedImpulse[0], 0.0f, 1e-5);
    EXPECT_NEAR(c1->storedImpulse[0], 3.0f, 1e-4);
    // λ1 = 3 at r1: Δv = 1.5 up; Δw = I^-1 (P x r) = 2 (3 (0, 1, 0) x (-0.5, -0.5, 0)) = (0, 0, 3).
    EXPECT_NEAR(body->velocity.y, 0.5f, 1e-4);
    EXPECT_NEAR(body->angularVelocity.z, -1.0f, 1e-4);
}

TEST(ConstraintPasses, ARowThatIsNotFiniteIsLeftOutWithOneMessagePerPass)
{
    test_support::MessageCapture messages;
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    std::vector<SimActor*> bodies;
    std::vector<SimContact*> good;
    for (int i = 0; i < 2; ++i) {
        SimActor* body = scene.Body('D', P(float(4 * i), 1, 0));
        scene.Mass(body, 0.5f, 2.0f);
        body->velocity = P(0.0f, -1.0f, 0.0f);
        SimContact* bad = scene.Contact(body, floor);
        bad->contact.point = P(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f);
        SimContact* fine = scene.Contact(body, floor);
        fine->contact.point = P(float(4 * i), 0.5f, 0.0f);
        bodies.push_back(body);
        good.push_back(fine);
    }
    simRunConstraintPasses(world);
    EXPECT_EQ(messages.CountStartingWith("simPassSolveIsland:"), 1) << "two islands, one pass";
    for (int i = 0; i < 2; ++i) {
        // The sound row alone stops the body: A = 0.5, b = -1, λ = 2.
        EXPECT_TRUE(std::isfinite(bodies[size_t(i)]->velocity.y));
        EXPECT_TRUE(std::isfinite(bodies[size_t(i)]->angularVelocity.z));
        EXPECT_NEAR(bodies[size_t(i)]->velocity.y, 0.0f, 1e-5);
        EXPECT_NEAR(good[size_t(i)]->storedImpulse[0], 2.0f, 1e-5);
    }
    // A second run of the passes reports again.
    for (SimActor* body : bodies)
        body->velocity = P(0.0f, -1.0f, 0.0f);
    simRunConstraintPasses(world);
    EXPECT_EQ(messages.CountStartingWith("simPassSolveIsland:"), 2);
}

TEST(ConstraintPasses, PositionPassPushesOutByTheDepth)
{
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x4;
    world->baseTolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    SimContact* c = scene.Contact(body, floor);
    c->contact.point = P(0.0f, 0.5f, 0.0f);
    c->contact.depth = 0.2f;
    simRunConstraintPasses(world);
    // A = 0.5, b = -0.2: λ = 0.4, moved 0.5 x 0.4 = 0.2 up.
    EXPECT_NEAR(body->position.y, 1.2f, 1e-5);
}

TEST(ConstraintPasses, ForcePassCancelsTheWeightOnTheFloor)
{
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x1;
    world->toleranceSquared = 1e-6f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->force = P(0.0f, -20.0f, 0.0f);
    SimContact* c = scene.Contact(body, floor);
    c->contact.point = P(0.0f, 0.5f, 0.0f);
    simRunConstraintPasses(world);
    // b = 0.5 (-20) = -10, A = 0.5: λ = 20 balances the weight.
    EXPECT_NEAR(body->force.y, 0.0f, 1e-4);
    EXPECT_NEAR(c->storedForce[0], 20.0f, 1e-4);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Joint rows by point mode, limits and levers.

constexpr float kNoLever = 1e30f;

struct JointRowCase {
    const char* name;
    int32_t pointMode;
    uint32_t recordFlags;
    uint32_t options;
    float errors[3];
    float halfRanges[3];
    float swingExcess;
    float twistExcess;
    std::vector<int32_t> rows;
    bool limitRows;
};
void PrintTo(const JointRowCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointRows : public ::testing::TestWithParam<JointRowCase> {};

TEST_P(JointRows, FlagsFollowModeLimitsAndLevers)
{
    const JointRowCase& c = GetParam();
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x10;
    world->collisionOptions = c.options;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    SimActor* b = scene.Body('D', P(0, 2, 0));
    SimJointRecord* r = scene.Joint(a, b, c.recordFlags);
    r->pointMode = c.pointMode;
    SimJointLever swing{};
    SimJointLever twist{};
    for (int k = 0; k < 3; ++k) {
        r->errors[k] = c.errors[k];
        r->halfRanges[k] = c.halfRanges[k];
    }
    if (c.swingExcess != kNoLever) {
        swing.excess = c.swingExcess;
        r->swingLever = &swing;
    }
    if (c.twistExcess != kNoLever) {
        twist.excess = c.twistExcess;
        r->twistLever = &twist;
    }
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simPassFirstRecord(), r);
    const int32_t n = simBuildRows(world);
    std::vector<int32_t> flags(simPassRows().flags, simPassRows().flags + n);
    std::vector<std::string> shown;
    for (int32_t f : flags) {
        char text[16];
        snprintf(text, sizeof text, "%x", unsigned(f));
        shown.push_back(text);
    }
    std::vector<std::string> expected;
    for (int32_t f : c.rows) {
        char text[16];
        snprintf(text, sizeof text, "%x", unsigned(f));
        expected.push_back(text);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(simPassHasLimitRows(), c.limitRows);
    EXPECT_NE(r->flags & kSimJointConsumed, 0u) << "consumed";
    r->swingLever = nullptr;
    r->twistLever = nullptr;
}

constexpr uint32_t kLeverRowFlags = 0x4 | 0x20000000;

INSTANTIATE_TEST_SUITE_P(
    Records, JointRows,
    ::testing::Values(
        JointRowCase{"PointHasThreeAxisRows", 0, 0, 0, {}, {}, kNoLever, kNoLever, {0x1a00, 0x2a00, 0x2804a00}, false},
        JointRowCase{"LineAxisWithinTheBandMakesNoRow", 1, 0, 0, {0, 0, 0.0019f}, {0, 0, 1}, kNoLever, kNoLever,
                     {0x1a00, 0x2802a00}, false},
        JointRowCase{"LineBeyondItsHalfRange", 1, 0, 0, {0, 0, 0.5f}, {0, 0, 1}, kNoLever, kNoLever,
                     {0x1a00, 0x2a00, 0x2804900}, true},
        JointRowCase{"LineBelowItsHalfRange", 1, 0, 0, {0, 0, -0.5f}, {0, 0, 1}, kNoLever, kNoLever,
                     {0x1a00, 0x2a00, 0x3804900}, true},
        JointRowCase{"ZeroHalfRangeIsAnEquality", 1, 0, 0, {0, 0, 0.5f}, {0, 0, 0}, kNoLever, kNoLever,
                     {0x1a00, 0x2a00, 0x2804a00}, false},
        JointRowCase{"PlaneWithTwoLimitRows", 2, 0, 0, {0, 0.5f, -0.5f}, {0, 1, 1}, kNoLever, kNoLever,
                     {0x1a00, 0x2900, 0x3804900}, true},
        JointRowCase{"FreeWithoutErrorsHasNoRows", 3, 0, 0, {}, {1, 1, 1}, kNoLever, kNoLever, {}, false},
        JointRowCase{"DiscLimitStopsTheAxes", 3, 0x80, 0, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, kNoLever, kNoLever,
                     {0x2c01900}, true},
        JointRowCase{"SphereLimitOnAxisOne", 2, 0x80, 0, {0, 0.5f, 0.5f}, {1, 1, 1}, kNoLever, kNoLever,
                     {0x1a00, 0x2a02900}, true},
        JointRowCase{"RadialModeAboveStopsTheAxes", 3, 0x80, 0, {0.001f, 0.5f, 0.5f}, {1, 1, 1}, kNoLever, kNoLever,
                     {}, false},
        JointRowCase{"SingleSeparationRow", 0, 0x80000, 0x4, {}, {}, kNoLever, kNoLever, {0x6800a00}, false},
        JointRowCase{"SingleRowNeedsTheOption", 0, 0x80000, 0, {}, {}, kNoLever, kNoLever,
                     {0x1a00, 0x2a00, 0x2804a00}, false},
        JointRowCase{"SwingLeverBeyondItsLimit", 0, kLeverRowFlags | 0x10, 0x10, {}, {}, 0.5f, kNoLever,
                     {0x1a00, 0x2a00, 0x2004a00, 0x2808900}, true},
        JointRowCase{"SwingLeverOnTheNegativeSide", 0, kLeverRowFlags | 0x10, 0x10, {}, {}, -0.5f, kNoLever,
                     {0x1a00, 0x2a00, 0x2004a00, 0x3808900}, true},
        JointRowCase{"SwingAndTwistLevers", 0, kLeverRowFlags | 0x18, 0x10, {}, {}, 0.5f, -0.5f,
                     {0x1a00, 0x2a00, 0x2004a00, 0x2008900, 0x3900900}, true},
        JointRowCase{"TwistAloneBreaksTheSharedTerms", 0, kLeverRowFlags | 0x8, 0x10, {}, {}, kNoLever, 0.5f,
                     {0x1a00, 0x2a00, 0x2004a00, 0x2900900}, true},
        JointRowCase{"LeverRowsNeedTheOption", 0, kLeverRowFlags | 0x10, 0, {}, {}, 0.5f, kNoLever,
                     {0x1a00, 0x2a00, 0x2804a00}, false},
        JointRowCase{"LeverWithinTheBandMakesNoRow", 0, kLeverRowFlags | 0x10, 0x10, {}, {}, 0.0015f, kNoLever,
                     {0x1a00, 0x2a00, 0x2804a00}, false}),
    test_support::CaseNameFrom(&JointRowCase::name));

TEST(JointRowsShape, DirectionsArmsAndTheRowlessRecordsBeforeARecord)
{
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x10;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    SimActor* b = scene.Body('D', P(0, 2, 0));
    SimActor* floor = scene.Body('S');
    // Two rowless records (free, no errors) come first in the island's ring, then a line joint
    // to the static floor whose free axis is below its limit.
    SimJointRecord* free1 = scene.Joint(a, b);
    free1->pointMode = 3;
    SimJointRecord* free2 = scene.Joint(b, a);
    free2->pointMode = 3;
    SimJointRecord* line = scene.Joint(a, floor);
    line->pointMode = 1;
    line->errors[2] = -0.5f;
    line->halfRanges[2] = 1.0f;
    line->worldFrameAxes[0] = P(1, 0, 0);
    line->worldFrameAxes[1] = P(0, 1, 0);
    line->worldFrameAxes[2] = P(0, 0, 1);
    line->worldOffsetA = P(0.25f, 0.5f, 0.0f);
    line->worldOffsetB = P(3.0f, 3.0f, 3.0f);
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simPassFirstRecord(), free1);
    ASSERT_EQ(simBuildRows(world), 3);
    const SimPassRows& rows = simPassRows();
    EXPECT_EQ(rows.flags[0], 0x1a00 | 2) << "two rowless records stand before it";
    EXPECT_EQ(simPassFirstRecord(), line) << "the island's first record moves past them";
    // The negative side reverses the axis.
    EXPECT_FLOAT_EQ(rows.directions[2 * 4 + 2], -1.0f);
    EXPECT_FLOAT_EQ(rows.directions[0 * 4 + 0], 1.0f);
    // A's arm is its offset; the static floor gets none.
    EXPECT_FLOAT_EQ(rows.armsA[0], 0.25f);
    EXPECT_FLOAT_EQ(rows.armsA[1], 0.5f);
    EXPECT_FLOAT_EQ(rows.armsB[0], 0.0f);
    EXPECT_FLOAT_EQ(rows.armsB[3], 1.0f);
    // Only A moves: A[i][j] = m^-1 d_i . d_j with no mass here, so the matrix is zero.
    EXPECT_EQ(simPassRowSources()[0].actorB, nullptr);
    EXPECT_EQ(simPassRowSources()[0].actorA, a);
}

// A four-limit block in the swing lever's place: a row for each active plane after the record's
// axis rows, pointing against the plane's normal, at the block's lever point on either side; the
// impulse pass closes the excess at its rate, the position pass by the excess itself, and each
// plane's row keeps its own stored force and impulse. Planes 0 and 2 are active here: the lever
// point (0, 0.5, 0) from B's centre lies 0.25 behind plane 0 (normal +y) and 0.5 behind plane 2
// (normal +x); B moves at (1, -2, 0) and does not turn.
TEST(JointRowsShape, FourLimitPlanesGiveARowEachWithTheirOwnStoredValues)
{
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x10;
    world->collisionOptions = kSimOptionLeverRows | kSimOptionWarmStart;
    world->tolerance = 0.001f;
    SimActor* b = scene.Body('D', P(0, 0, 0));
    scene.Mass(b, 1.0f, 1.0f);
    b->flags |= kSimActorNoRotation;
    b->velocity = P(1.0f, -2.0f, 0.0f);
    SimJointRecord* r = scene.Joint(nullptr, b, kSimJointLevers | kSimJointLeverRows | kSimJointFourLimits);
    r->bodyA = nullptr;
    r->pointMode = 0;
    r->worldFrameAxes[0] = P(1, 0, 0);
    r->worldFrameAxes[1] = P(0, 1, 0);
    r->worldFrameAxes[2] = P(0, 0, 1);
    SimJointFourLimits block{};
    block.worldPlanes[0] = {0.0f, 1.0f, 0.0f, 0.75f};
    block.worldPlanes[1] = {0.0f, -1.0f, 0.0f, -3.0f};
    block.worldPlanes[2] = {1.0f, 0.0f, 0.0f, 0.5f};
    block.worldPlanes[3] = {-1.0f, 0.0f, 0.0f, -3.0f};
    block.worldLeverOffsetB = P(0.0f, 0.5f, 0.0f);
    block.armA = P(0.0f, 0.5f, 0.0f);
    block.excesses[0] = 0.25f;
    block.excesses[2] = 0.5f;
    block.active[0] = 1;
    block.active[2] = 1;
    block.storedForces[0] = 3.0f;
    block.storedForces[2] = 4.0f;
    block.storedImpulses[0] = 5.0f;
    block.storedImpulses[2] = 6.0f;
    r->swingLever = reinterpret_cast<SimJointLever*>(&block);
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simBuildRows(world), 5);
    const SimPassRows& rows = simPassRows();
    EXPECT_EQ(rows.flags[2], 0x2004a00) << "the planes' rows need fresh shared terms";
    EXPECT_EQ(rows.flags[3], 0x10900);
    EXPECT_EQ(rows.flags[4], 0x2840900);
    EXPECT_TRUE(simPassHasLimitRows());
    const float normals[2][3] = {{0, 1, 0}, {1, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(rows.directions[(3 + i) * 4 + c], -normals[i][c]) << "row " << 3 + i;
            EXPECT_FLOAT_EQ(rows.armsB[(3 + i) * 4 + c], c == 1 ? 0.5f : 0.0f) << "row " << 3 + i;
        }
        EXPECT_FLOAT_EQ(rows.directions[(3 + i) * 4 + 3], 1.0f) << "the plane's offset stays out of the row";
    }
    auto build = [&](int kind, uint32_t options) {
        world->collisionOptions = options;
        simPassSetUp(world, kind);
        simBuiltInPassCallbacks().build[kind](world, 5);
    };
    // Impulse pass: b = d . (0 - v_B) + 25 (-excess); warm started from each plane's impulse.
    build(kSimImpulsePass, kSimOptionLeverRows);
    EXPECT_NEAR(rows.rhs[3], -2.0f - 25.0f * 0.25f, 1e-5);
    EXPECT_NEAR(rows.rhs[4], 1.0f - 25.0f * 0.5f, 1e-5);
    build(kSimImpulsePass, kSimOptionLeverRows | kSimOptionWarmStart);
    EXPECT_EQ(rows.lambda[3], 5.0f);
    EXPECT_EQ(rows.lambda[4], 6.0f);
    build(kSimForcePass, kSimOptionLeverRows | kSimOptionWarmStart);
    EXPECT_EQ(rows.lambda[3], 3.0f);
    EXPECT_EQ(rows.lambda[4], 4.0f);
    build(kSimPositionPass, kSimOptionLeverRows);
    EXPECT_NEAR(rows.rhs[3], -0.25f, 1e-6);
    EXPECT_NEAR(rows.rhs[4], -0.5f, 1e-6);
    // Applied, each plane's impulse is kept in its own place and pushes B out along the normal.
    world->collisionOptions = kSimOptionLeverRows;
    simPassSetUp(world, kSimImpulsePass);
    for (int i = 0; i < 5; ++i)
        rows.lambda[i] = 0.0f;
    rows.lambda[3] = 2.0f;
    rows.lambda[4] = 1.5f;
    b->velocity = P(0.0f, 0.0f, 0.0f);
    simImpulsePassApply(world, 5);
    EXPECT_EQ(block.storedImpulses[0], 2.0f);
    EXPECT_EQ(block.storedImpulses[2], 1.5f);
    EXPECT_EQ(block.storedImpulses[1], 0.0f);
    EXPECT_NEAR(b->velocity.x, 1.5f, 1e-5);
    EXPECT_NEAR(b->velocity.y, 2.0f, 1e-5);
    r->swingLever = nullptr;
}

TEST(JointRowsShape, ImpulseRowsCloseTheSeparationAtTheirRate)
{
    // A point joint between a body and the world: b = d . (v_A) + 25 d . e, e = -separation.
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x10;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    scene.Mass(a, 1.0f, 1.0f);
    a->velocity = P(1.0f, 2.0f, 3.0f);
    SimJointRecord* r = scene.Joint(a, nullptr);
    r->pointMode = 0;
    r->worldFrameAxes[0] = P(1, 0, 0);
    r->worldFrameAxes[1] = P(0, 1, 0);
    r->worldFrameAxes[2] = P(0, 0, 1);
    r->separation = P(0.1f, -0.2f, 0.0f);
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simBuildRows(world), 3);
    simImpulsePassBuild(world, 3);
    const SimPassRows& rows = simPassRows();
    EXPECT_NEAR(rows.rhs[0], 1.0f - 25.0f * 0.1f, 1e-5);
    EXPECT_NEAR(rows.rhs[1], 2.0f + 25.0f * 0.2f, 1e-5);
    EXPECT_NEAR(rows.rhs[2], 3.0f, 1e-5);
    // Solved whole: the body ends with the velocity that closes the separation at the rate.
    world->tolerance = 0.001f;
    simRunConstraintPasses(world);
    EXPECT_NEAR(a->velocity.x, 25.0f * 0.1f, 1e-4);
    EXPECT_NEAR(a->velocity.y, -25.0f * 0.2f, 1e-4);
    EXPECT_NEAR(a->velocity.z, 0.0f, 1e-4);
    EXPECT_NEAR(r->storedImpulse.x, 25.0f * 0.1f - 1.0f, 1e-4);
}

} // namespace

namespace {

TEST(JointRowsShape, ARecordMadeByTheJointInitialisationGivesItsRows)
{
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x10;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    SimActor* b = scene.Body('D', P(0, 2, 0));
    const Vector3 anchorA = P(0.0f, 1.0f, 0.0f);
    const Vector3 anchorB = P(0.0f, -1.0f, 0.0f);
    SimJointRecord storage{};
    SimJointRecord* r = simJointInitRecord(&storage, a, b, &anchorA, &anchorB, kSimJointEnabled | kSimJointFirstRecord,
                                           nullptr, 1, nullptr);
    ASSERT_EQ(r, &storage);
    simJointRefreshRecord(r);
    // A line joint: the third axis free, past its (unlimited) half-range on the negative side.
    r->pointMode = 1;
    r->errors[2] = -0.25f;
    scene.Link(r);
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    ASSERT_EQ(simPassFirstRecord(), r);
    ASSERT_EQ(simBuildRows(world), 3);
    const SimPassRows& rows = simPassRows();
    EXPECT_EQ(rows.flags[0], 0x1a00);
    EXPECT_EQ(rows.flags[1], 0x2a00);
    EXPECT_EQ(rows.flags[2], 0x3804900) << "a limit row: the record's half-ranges are not zero";
    EXPECT_TRUE(simPassHasLimitRows());
    // Arms are the world offsets of the anchors (the bodies are not turned).
    EXPECT_FLOAT_EQ(rows.armsA[1], 1.0f);
    EXPECT_FLOAT_EQ(rows.armsB[1], -1.0f);
}

} // namespace

namespace {

TEST(ConstraintPassesLimits, AnIslandLongerThanTheRowsIsSolvedInBlocksUntilEveryContactIsTaken)
{
    // Four solver rows; one body on the floor with six contacts.
    IslandWorld scene(16, 4);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    std::vector<SimContact*> contacts;
    for (int i = 0; i < 6; ++i) {
        SimContact* c = scene.Contact(body, floor);
        c->contact.point = P(0.0f, 0.5f, 0.0f);
        contacts.push_back(c);
    }
    ASSERT_EQ(world->solverRows, 4);
    const auto taken = [&contacts] {
        int count = 0;
        for (const SimContact* c : contacts)
            count += (c->flags & kSimContactNoIsland) ? 1 : 0;
        return count;
    };
    simBuildIslands(world, kSimIslandImpulsePass);
    simPassSetUp(world, kSimImpulsePass);
    simPassPickIsland(world);
    EXPECT_EQ(simBuildRows(world), 4);
    EXPECT_EQ(taken(), 4) << "the rows that found no room wait for the next block";
    // The next call takes the island's other two contacts, and then nothing is left.
    simPassSetUp(world, kSimImpulsePass);
    EXPECT_EQ(simImpulsePass(world, 0), 2);
    EXPECT_EQ(taken(), 6);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(simPassRowSources()[i].contact->actorA, body);
    simPassSetUp(world, kSimImpulsePass);
    EXPECT_EQ(simImpulsePass(world, 0), 0);
}

TEST(ConstraintPassesLimits, WithoutLeverArmsImpulsesActAtTheCentre)
{
    for (const uint32_t worldFlags : {0u, uint32_t(kSimWorldNoLeverArms)}) {
        IslandWorld scene(16, 8);
        SimWorld* world = &scene.world;
        world->stageFlags = 0x2;
        world->tolerance = 0.001f;
        world->flags |= worldFlags;
        SimActor* floor = scene.Body('S');
        SimActor* body = scene.Body('D', P(0, 1, 0));
        scene.Mass(body, 0.5f, 2.0f);
        body->velocity = P(0.0f, -1.0f, 0.0f);
        SimContact* c = scene.Contact(body, floor);
        c->contact.point = P(0.5f, 0.5f, 0.0f);
        simRunConstraintPasses(world);
        if (worldFlags == 0) {
            // A = 1 (see the matrix above): λ = 1; Δw = 2 ((0, 1, 0) x (0.5, -0.5, 0)) = (0, 0, -1).
            EXPECT_NEAR(body->velocity.y, -0.5f, 1e-5);
            EXPECT_NEAR(body->angularVelocity.z, -1.0f, 1e-5);
        } else {
            // A = 0.5: λ = 2, all of it at the centre.
            EXPECT_NEAR(body->velocity.y, 0.0f, 1e-5);
            EXPECT_EQ(body->angularVelocity.z, 0.0f);
        }
    }
}

} // namespace

namespace {

// A point joint of one body to the world with a swing lever past its limit: three axis rows and
// the lever's row. Body: inverse mass 0.5, force (2, 4, 6), velocity (1, 2, 3), no turning.
// Separation (0.1, -0.2, 0.3); lever error vector (0.05, 0, 0) along (1, 0, 0).
struct JointRhsCase {
    const char* name;
    int kind;
    float expected[4];
};
void PrintTo(const JointRhsCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointRhs : public ::testing::TestWithParam<JointRhsCase> {};

TEST_P(JointRhs, FromForcesVelocitiesAndErrors)
{
    const JointRhsCase& c = GetParam();
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x38;
    world->collisionOptions = kSimOptionLeverRows | kSimOptionWarmStart;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    scene.Mass(a, 0.5f, 2.0f);
    a->force = P(2.0f, 4.0f, 6.0f);
    a->velocity = P(1.0f, 2.0f, 3.0f);
    SimJointRecord* r = scene.Joint(a, nullptr, kSimJointLevers | kSimJointLeverRows | kSimJointFirstSpring);
    r->pointMode = 0;
    r->worldFrameAxes[0] = P(1, 0, 0);
    r->worldFrameAxes[1] = P(0, 1, 0);
    r->worldFrameAxes[2] = P(0, 0, 1);
    r->worldOffsetA = P(0.0f, 1.0f, 0.0f);
    r->separation = P(0.1f, -0.2f, 0.3f);
    r->constraintForce = P(1.0f, 2.0f, 3.0f);
    r->storedImpulse = P(4.0f, 5.0f, 6.0f);
    SimJointLever swing{};
    swing.excess = 0.5f;
    swing.errorDirection = P(1, 0, 0);
    swing.errorVector = P(0.05f, 0.0f, 0.0f);
    swing.worldPointA = P(0.0f, 0.5f, 0.0f);
    swing.storedForce = 7.0f;
    swing.storedImpulse = 8.0f;
    r->swingLever = &swing;
    simBuildIslands(world, c.kind);
    simPassSetUp(world, c.kind);
    simPassPickIsland(world);
    ASSERT_EQ(simBuildRows(world), 4);
    // Without warm start first: b alone.
    world->collisionOptions = kSimOptionLeverRows;
    simPassSetUp(world, c.kind);
    simBuiltInPassCallbacks().build[c.kind](world, 4);
    const SimPassRows& rows = simPassRows();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rows.rhs[i], c.expected[i], 1e-5) << "row " << i;
    // With warm start, λ starts from the stored values (the position pass keeps none).
    world->collisionOptions = kSimOptionLeverRows | kSimOptionWarmStart;
    simPassSetUp(world, c.kind);
    simBuiltInPassCallbacks().build[c.kind](world, 4);
    const float forces[4] = {1.0f, 2.0f, 3.0f, 7.0f};
    const float impulses[4] = {4.0f, 5.0f, 6.0f, 8.0f};
    for (int i = 0; i < 4; ++i) {
        const float expected = c.kind == kSimForcePass ? forces[i] : (c.kind == kSimImpulsePass ? impulses[i] : 0.0f);
        EXPECT_EQ(rows.lambda[i], expected) << "row " << i;
    }
    r->swingLever = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Passes, JointRhs,
                         ::testing::Values(
                             // t = m^-1 F = (1, 2, 3) for every row.
                             JointRhsCase{"Force", kSimForcePass, {1.0f, 2.0f, 3.0f, 1.0f}},
                             // v + 25 d . (-separation); the lever: 1 + 25 (-0.05).
                             JointRhsCase{"Impulse", kSimImpulsePass, {-1.5f, 7.0f, -4.5f, -0.25f}},
                             JointRhsCase{"Position", kSimPositionPass, {-0.1f, 0.2f, -0.3f, -0.05f}}),
                         test_support::CaseNameFrom(&JointRhsCase::name));

} // namespace

namespace {

TEST(PassGroupingJoined, AJointWhoseBodyAIsStaticStillJoinsItsContactIsland)
{
    g_record.clear();
    static constexpr SimPassCallbacks kRecording = {
        {RecordBuild<'F'>, RecordBuild<'I'>, RecordBuild<'P'>},
        {RecordApply<'f'>, RecordApply<'i'>, RecordApply<'p'>},
    };
    const SimPassCallbacks* previous = simSetPassCallbacks(&kRecording);
    IslandWorld scene(16, 16);
    SimWorld* world = &scene.world;
    for (auto& body : g_islandBodies)
        body = scene.Body('D');
    SimActor* wall = scene.Body('S');
    SimActor** b = const_cast<SimActor**>(g_islandBodies);
    scene.Contact(b[0], b[1]);
    scene.Joint(wall, b[1]);
    world->stageFlags = 0x09;
    world->collisionOptions = 0;
    simRunConstraintPasses(world);
    const int32_t rows = simPassRows().n;
    simSetPassCallbacks(previous);
    EXPECT_EQ(g_record, "Fa fa") << "one island";
    EXPECT_EQ(rows, 1 + 3);
    g_record.clear();
}

TEST(ConstraintPasses, APositionPassSharingAForcePassesRowsStartsFromNothing)
{
    // Contacts in the force and position passes (mode 2 both) with warm starts: the position pass
    // reuses the rows after the force pass solved them; it has no warm start of its own, so the
    // force pass's λ must not become a displacement.
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x05;
    world->collisionOptions = kSimOptionWarmStart;
    world->toleranceSquared = 1e-6f;
    world->baseTolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->force = P(0.0f, -20.0f, 0.0f);
    SimContact* c = scene.Contact(body, floor);
    c->contact.point = P(0.0f, 0.5f, 0.0f);
    c->contact.depth = 0.0f;
    simRunConstraintPasses(world);
    EXPECT_NEAR(c->storedForce[0], 20.0f, 1e-4) << "the force pass ran";
    EXPECT_EQ(body->position.y, 1.0f) << "nothing to push out";
}

// ---------------------------------------------------------------------------------------------
// Islands whose complementarity solve, started from the equality solution, fails: rows of
// A = J J^T + 0.001 I with J of rank below the rows (contacts of nearly one direction). The
// equality solution of such an island is far from the answer, and pivoting from it ran to the
// pivot limit with rows still violated, at impulses up to hundreds of times the answer.

struct DegenerateIsland {
    const char* name;
    int32_t rows;
    int32_t rank;
    float j[4][2];   // J, a row per contact
    float b[4];
};
void PrintTo(const DegenerateIsland& c, std::ostream* os)
{
    *os << c.name;
}

const DegenerateIsland* g_degenerate = nullptr;
std::vector<float> g_degenerateLambda;

double DegenerateEntry(const DegenerateIsland& c, int32_t i, int32_t k)
{
    double sum = i == k ? 0.001 : 0.0;
    for (int32_t r = 0; r < c.rank; ++r)
        sum += double(c.j[i][r]) * double(c.j[k][r]);
    return sum;
}

void DegenerateBuild(SimWorld* world, int32_t n)
{
    simImpulsePassBuild(world, n);
    const SimPassRows& rows = simPassRows();
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < n; ++k)
            rows.matrix[i * n + k] = float(DegenerateEntry(*g_degenerate, i, k));
        rows.rhs[i] = g_degenerate->b[i];
        rows.lambda[i] = 0.0f;
    }
}

void DegenerateApply(SimWorld*, int32_t n)
{
    const SimPassRows& rows = simPassRows();
    g_degenerateLambda.assign(rows.lambda, rows.lambda + n);
}

class DegenerateIslands : public ::testing::TestWithParam<DegenerateIsland> {
protected:
    void SetUp() override { previous_ = simSetPassCallbacks(&kDegenerate); }
    void TearDown() override
    {
        simSetPassCallbacks(previous_);
        g_degenerate = nullptr;
        g_degenerateLambda.clear();
    }
    static constexpr SimPassCallbacks kDegenerate = {
        {simForcePassBuild, DegenerateBuild, simPositionPassBuild},
        {simForcePassApply, DegenerateApply, simPositionPassApply},
    };
    const SimPassCallbacks* previous_ = nullptr;
};

TEST_P(DegenerateIslands, TheSolveAppliesAComplementaryAnswer)
{
    const DegenerateIsland& c = GetParam();
    g_degenerate = &c;
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.01f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 1.0f, 1.0f);
    for (int32_t i = 0; i < c.rows; ++i)
        scene.Contact(body, floor)->contact.point = P(0.1f * float(i), 0.5f, 0.0f);
    simRunConstraintPasses(world);
    ASSERT_EQ(g_degenerateLambda.size(), size_t(c.rows));
    const double tolerance = 0.01;
    // Within the tolerance: no push below 0, no row left approaching, and a push only where its
    // row comes to rest. That also bounds each push by the answer's.
    for (int32_t i = 0; i < c.rows; ++i) {
        double w = c.b[i];
        for (int32_t k = 0; k < c.rows; ++k)
            w += DegenerateEntry(c, i, k) * double(g_degenerateLambda[size_t(k)]);
        const double lambda = g_degenerateLambda[size_t(i)];
        ASSERT_TRUE(std::isfinite(lambda)) << "row " << i;
        EXPECT_GE(lambda, -tolerance) << "row " << i;
        EXPECT_GE(w, -2.0 * tolerance) << "row " << i << ", lambda " << lambda;
        EXPECT_TRUE(lambda <= tolerance || std::fabs(w) <= 2.0 * tolerance)
            << "row " << i << ": lambda " << lambda << " with the row moving at " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RankBelowRows, DegenerateIslands,
    ::testing::Values(
        DegenerateIsland{"three rows of rank one", 3, 1,
                         {{-0.25f, 0.0f}, {0.75f, 0.0f}, {-0.25f, 0.0f}}, {1.75f, -1.0f, 2.0f}},
        DegenerateIsland{"three rows of rank one, equality solution far off", 3, 1,
                         {{-1.0f, 0.0f}, {0.75f, 0.0f}, {-0.25f, 0.0f}}, {-1.75f, 1.5f, 0.0f}},
        DegenerateIsland{"four rows of rank two", 4, 2,
                         {{-0.25f, -0.75f}, {-0.5f, -0.25f}, {0.25f, 0.75f}, {-1.0f, -0.75f}},
                         {1.25f, 0.5f, -0.75f, 1.5f}}),
    test_support::CaseNameFrom(&DegenerateIsland::name));

// Rows coupled through a value that is not finite (their own diagonal and b finite, so they are
// not left out before the solve): no answer of either start is applied, the bodies keep their
// motion, and one message says so.
TEST(ConstraintPasses, AnIslandWhoseSolveIsNotFiniteKeepsItsValuesWithAMessage)
{
    test_support::MessageCapture messages;
    static constexpr SimPassCallbacks kCoupled = {
        {simForcePassBuild,
         [](SimWorld* world, int32_t n) {
             simImpulsePassBuild(world, n);
             const SimPassRows& rows = simPassRows();
             rows.matrix[0 * n + 1] = std::numeric_limits<float>::quiet_NaN();
             rows.matrix[1 * n + 0] = std::numeric_limits<float>::quiet_NaN();
         },
         simPositionPassBuild},
        {simForcePassApply, simImpulsePassApply, simPositionPassApply},
    };
    const SimPassCallbacks* previous = simSetPassCallbacks(&kCoupled);
    IslandWorld scene(16, 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x2;
    world->tolerance = 0.001f;
    SimActor* floor = scene.Body('S');
    SimActor* body = scene.Body('D', P(0, 1, 0));
    scene.Mass(body, 0.5f, 2.0f);
    body->velocity = P(0.0f, -1.0f, 0.0f);
    SimContact* c0 = scene.Contact(body, floor);
    c0->contact.point = P(0.5f, 0.5f, 0.0f);
    SimContact* c1 = scene.Contact(body, floor);
    c1->contact.point = P(-0.5f, 0.5f, 0.0f);
    simRunConstraintPasses(world);
    simSetPassCallbacks(previous);
    EXPECT_EQ(body->velocity.y, -1.0f);
    EXPECT_EQ(body->angularVelocity.z, 0.0f);
    EXPECT_EQ(c0->storedImpulse[0], 0.0f);
    EXPECT_EQ(c1->storedImpulse[0], 0.0f);
    EXPECT_EQ(messages.CountStartingWith("simPassSolveIsland:"), 1);
}

} // namespace
