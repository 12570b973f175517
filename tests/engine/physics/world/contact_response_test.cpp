#include "engine/physics/world/contact_response.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/case_names.h"
#include "support/contact_normal.h"
#include "support/contact_probe.h"
#include "support/contact_scene.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using test_support::ContactScene;
using test_support::N;
using test_support::P;

// ---------------------------------------------------------------------------------------------
// The penalty profile: 0.3, 0.5, 1.0, 1.6 and 2.0 a unit over widths 1, 1, 2, 2 and 30, then 0.1.

struct PenaltyCase {
    const char* name;
    float depth;
    float penalty;
};
void PrintTo(const PenaltyCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactPenalty : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(ContactPenalty, GrowsPieceByPiece)
{
    EXPECT_NEAR(simContactPenalty(GetParam().depth), GetParam().penalty, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Depths, ContactPenalty,
                         ::testing::Values(PenaltyCase{"None", 0.0f, 0.0f}, PenaltyCase{"Apart", -0.5f, 0.0f},
                                           PenaltyCase{"Half", 0.5f, 0.15f}, PenaltyCase{"One", 1.0f, 0.3f},
                                           PenaltyCase{"OneAndHalf", 1.5f, 0.55f}, PenaltyCase{"Two", 2.0f, 0.8f},
                                           PenaltyCase{"Three", 3.0f, 1.8f}, PenaltyCase{"Five", 5.0f, 4.4f},
                                           PenaltyCase{"Six", 6.0f, 6.0f}, PenaltyCase{"Ten", 10.0f, 14.0f},
                                           PenaltyCase{"ThirtySix", 36.0f, 66.0f},
                                           PenaltyCase{"Forty", 40.0f, 66.4f}),
                         test_support::CaseNameFrom(&PenaltyCase::name));

class ContactResponse : public ContactScene {
protected:
    void SetUp() override
    {
        ContactScene::SetUp();
        simWorldSetContactStiffness(World(), 1000.0f);
    }
};

// ---------------------------------------------------------------------------------------------
// The normal force.

TEST_F(ContactResponse, TheNormalForceIsTheStiffPenaltyOverTheInverseMass)
{
    SimActor* a = Ball(P(0, 1, 0), 2.0f);
    SimActor* floor = Block(P(0, -1, 0));
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 3.0f)});
    ASSERT_NE(rec, nullptr);
    const float stiffness = World()->contactStiffness;
    // Penalty 1.8 at depth 3; inverse mass 0.5.
    EXPECT_NEAR(simContactNormalForce(World(), rec, 0.5f), stiffness * 1.8f / 0.5f, 1e-2);
    EXPECT_EQ(simContactNormalForce(World(), rec, 0.0f), 0.0f) << "nothing answers";
    // Separating at 40 along the normal: a quarter; at 10: whole.
    rec->relativeVelocity = {0.0f, 40.0f, 0.0f, 1.0f};
    EXPECT_NEAR(simContactNormalForce(World(), rec, 0.5f), stiffness * 1.8f / 0.5f / 4.0f, 1e-2);
    rec->relativeVelocity = {0.0f, 10.0f, 0.0f, 1.0f};
    EXPECT_NEAR(simContactNormalForce(World(), rec, 0.5f), stiffness * 1.8f / 0.5f, 1e-2);
}

TEST_F(ContactResponse, AlignedContactsOfARingShareTheForceUnlessABodyAsksNotTo)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    // Normals: up; 0.954 from up (shares); 0.866 from up and 0.676 from the second (shares with none).
    SimContact* last = Cache(a, floor,
                             {Contact(P(0, 0.5f, 0), N(0, 1, 0), 1.0f), Contact(P(0.1f, 0.5f, 0), N(0.3f, 0.953939f, 0), 1.0f),
                              Contact(P(0.2f, 0.5f, 0), N(-0.5f, 0.866025f, 0), 1.0f)});
    ASSERT_NE(last, nullptr);
    SimContact* up = &World()->contactCache[0];
    EXPECT_EQ(simContactAlignedCount(up, kSimAlignedCosine), 2);
    EXPECT_EQ(simContactAlignedCount(last, kSimAlignedCosine), 1);
    const float whole = World()->contactStiffness * 0.3f / 1.0f;
    EXPECT_NEAR(simContactNormalForce(World(), up, 1.0f), whole / 2.0f, 1e-3);
    a->userFlags |= kSimUserNoAlignedSplit;
    EXPECT_NEAR(simContactNormalForce(World(), up, 1.0f), whole, 1e-3);
}

TEST_F(ContactResponse, TheMoreApproachingNormalIsPicked)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    a->verticalSnap = 0.1f;
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0.1f, 0.994987f, 0), 0.5f)});
    ASSERT_EQ(rec->contact.normal.y, 1.0f);
    rec->relativeVelocity = {-1.0f, -1.0f, 0.0f, 1.0f};
    Vector3 n;
    EXPECT_NEAR(simContactPickNormal(rec, &n), -0.1f - 0.994987f, 1e-5);
    EXPECT_FLOAT_EQ(n.x, 0.1f) << "the first normal approaches faster";
    rec->relativeVelocity = {1.0f, -1.0f, 0.0f, 1.0f};
    EXPECT_NEAR(simContactPickNormal(rec, &n), -1.0f, 1e-6);
    EXPECT_EQ(n.x, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Who responds.

struct Responded {
    int calls = 0;
    int toA = -1;
    int toB = -1;
    float inverseMass = -1.0f;
};
Responded g_responded;
void RecordResponse(SimWorld*, SimContact*, int toB, int toA, float m, float)
{
    ++g_responded.calls;
    g_responded.toA = toA;
    g_responded.toB = toB;
    g_responded.inverseMass = m;
}

struct WhoCase {
    const char* name;
    uint32_t maskA, categoryA, maskB, categoryB;
    bool dynamicB;
    float velocityB;  // along y; A falls at 1
    int toA, toB;
};
void PrintTo(const WhoCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactWhoResponds : public ContactResponse, public ::testing::WithParamInterface<WhoCase> {};

TEST_P(ContactWhoResponds, ResponseWordsChooseTheBodies)
{
    const WhoCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0), 2.0f);
    SimActor* b = Ball(P(0, 0, 0), 4.0f, c.dynamicB ? kSimActorDynamic : 0u);
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f)});
    ASSERT_NE(rec, nullptr);
    a->pushClasses = c.maskA;
    a->pushMask = c.categoryA;
    b->pushClasses = c.maskB;
    b->pushMask = c.categoryB;
    simActorSetVelocity(a, {0.0f, -1.0f, 0.0f, 1.0f}, kSimFrameWorld);
    if (c.dynamicB)
        simActorSetVelocity(b, {0.0f, c.velocityB, 0.0f, 1.0f}, kSimFrameWorld);
    g_responded = Responded{};
    World()->contactResponse = RecordResponse;
    simContactRespond(World(), rec, 1.0f / 120);
    World()->contactResponse = nullptr;
    EXPECT_EQ(g_responded.calls, 1);
    EXPECT_EQ(g_responded.toA, c.toA);
    EXPECT_EQ(g_responded.toB, c.toB);
    const float expected = (c.toA ? 0.5f : 0.0f) + (c.toB && c.dynamicB ? 0.25f : 0.0f);
    EXPECT_FLOAT_EQ(g_responded.inverseMass, expected);
    EXPECT_NE(rec->flags & kSimContactAnswered, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ContactWhoResponds,
    ::testing::Values(WhoCase{"BothByDefault", 0, 1, 0, 1, true, 0.0f, 1, 1},
                      WhoCase{"AMaskMeetsBCategory", 2, 1, 0, 2, true, 0.0f, 0, 1},
                      WhoCase{"BMaskMeetsACategory", 0, 2, 2, 1, true, 0.0f, 1, 0},
                      // Neither: B answers when it closes no slower than A approaches, else A.
                      WhoCase{"NeitherBClosing", 1, 1, 1, 1, true, 1.0f, 0, 1},
                      WhoCase{"NeitherBAway", 1, 1, 1, 1, true, -2.0f, 1, 0},
                      WhoCase{"NeitherStaticB", 1, 1, 1, 1, false, 0.0f, 1, 0}),
    test_support::CaseNameFrom(&WhoCase::name));

TEST_F(ContactResponse, AShallowContactDoesNotPushASleeper)
{
    SimActor* a = Ball(P(0, 1, 0), 2.0f);
    SimActor* b = Ball(P(0, 0, 0), 4.0f);
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.05f)});
    simActorSleep(b, 0, 0, 1);
    g_responded = Responded{};
    World()->contactResponse = RecordResponse;
    simContactRespond(World(), rec, 1.0f / 120);
    World()->contactResponse = nullptr;
    EXPECT_EQ(g_responded.toA, 1);
    EXPECT_EQ(g_responded.toB, 0);
    EXPECT_FLOAT_EQ(g_responded.inverseMass, 0.5f);
}

TEST_F(ContactResponse, TheStageAnswersRecordsOfBodiesThatAskAndSkipsUnansweredContacts)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    SimContact* ra = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f)});
    SimContact* rb = Cache(b, floor, {Contact(P(3, 0.5f, 0), N(0, 1, 0), 0.5f)});
    a->userFlags |= kSimUserContactResponse;
    floor->userFlags |= kSimUserContactResponse;
    b->userFlags &= ~kSimUserContactResponse;
    g_responded = Responded{};
    World()->contactResponse = RecordResponse;
    simContactResponseStage(World(), 1.0f / 120);
    EXPECT_EQ(g_responded.calls, 1) << "b does not ask";
    EXPECT_NE(ra->flags & kSimContactAnswered, 0u);
    EXPECT_EQ(rb->flags & kSimContactAnswered, 0u);
    ra->contact.contactFlags |= kCollContactRedundant;
    simContactResponseStage(World(), 1.0f / 120);
    EXPECT_EQ(g_responded.calls, 1);
    World()->contactResponse = nullptr;
}

// A box landing flat on its four bottom corners: the ring's points are answered together, so
// the damping turns it about no axis and the result does not depend on the order of the ring.
struct FlatLandingCase {
    const char* name;
    int order[4];  // corners in the ring: 0 (-x, -z), 1 (+x, -z), 2 (-x, +z), 3 (+x, +z)
    float friction;
};
void PrintTo(const FlatLandingCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactFlatLanding : public ContactResponse, public ::testing::WithParamInterface<FlatLandingCase> {};

TEST_P(ContactFlatLanding, FourCornersDampTheFallWithoutTurningTheBox)
{
    const FlatLandingCase& c = GetParam();
    // Half size (0.5, 0.25, 0.5), mass 2, its bottom face 0.05 into a static block's top at y = 0.
    SimActor* box = Body(Box(0.5f, 0.25f, 0.5f, 2.0f), kSimActorDynamic, P(0, 0.2f, 0));
    SimActor* floor = Block(P(0, -1, 0));
    ASSERT_NE(box, nullptr);
    box->frictionOverride = c.friction;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    std::vector<CollContact> ring;
    for (int k : c.order)
        ring.push_back(Contact(P(corners[k][0], -0.05f, corners[k][1]), N(0, 1, 0), 0.05f));
    ASSERT_NE(Cache(box, floor, ring), nullptr);
    box->userFlags |= kSimUserContactResponse;
    floor->userFlags |= kSimUserContactResponse;
    const float falling = -5.0f;
    simActorSetVelocity(box, {0.0f, falling, 0.0f, 1.0f}, kSimFrameWorld);
    const float dt = 1.0f / 120;
    World()->contactDampingRate = 40.0f;
    simContactResponseStage(World(), dt);

    EXPECT_NEAR(box->angularVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(box->angularVelocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(box->angularVelocity.z, 0.0f, 1e-5f);
    EXPECT_NEAR(box->velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(box->velocity.z, 0.0f, 1e-5f);
    // Each corner takes dt x rate of its closing speed away through its own response
    // k = 1/m + ((r x n) I^-1 (r x n)) = 0.5 + 2 x 0.25 / (2 x 1.25 / 12) = 2.9; the four push
    // the middle up by 4 x (dt x rate x 5 / k) / m.
    const float k = 0.5f + 2.0f * 0.25f / (2.0f * 1.25f / 12.0f);
    const float expected = falling + 4.0f * (dt * 40.0f * 5.0f / k) / 2.0f;
    EXPECT_NEAR(box->velocity.y, expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ContactFlatLanding,
    ::testing::Values(FlatLandingCase{"InOrder", {0, 1, 2, 3}, 0.0f}, FlatLandingCase{"Reversed", {3, 2, 1, 0}, 0.0f},
                      FlatLandingCase{"Crossed", {1, 3, 0, 2}, 0.0f},
                      FlatLandingCase{"InOrderWithFriction", {0, 1, 2, 3}, 1.0f},
                      FlatLandingCase{"CrossedWithFriction", {2, 0, 3, 1}, 1.0f}),
    test_support::CaseNameFrom(&FlatLandingCase::name));

TEST_F(ContactResponse, TheBuiltInResponsePushesAlongTheNormalAndDampsTheApproach)
{
    SimActor* a = Ball(P(0, 1, 0), 2.0f);
    SimActor* floor = Block(P(0, -1, 0));
    a->frictionOverride = 0.0f;
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f)});
    simActorSetVelocity(a, {0.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    a->force = {0.0f, 0.0f, 0.0f, 1.0f};
    World()->contactDampingRate = 30.0f;
    const float dt = 1.0f / 120;
    simContactRespond(World(), rec, dt);
    // Penalty 0.15 at depth 0.5, inverse mass 0.5.
    EXPECT_NEAR(a->force.y, World()->contactStiffness * 0.15f / 0.5f, 1e-2);
    EXPECT_EQ(a->force.x, 0.0f);
    // The point lies under the centre: the damping removes dt x rate of the approach.
    EXPECT_NEAR(a->velocity.y, -2.0f * (1.0f - dt * 30.0f), 1e-5);
    World()->flags |= kSimWorldNoContactDamping;
    simActorSetVelocity(a, {0.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactRespond(World(), rec, dt);
    EXPECT_FLOAT_EQ(a->velocity.y, -2.0f);
    World()->flags &= ~kSimWorldNoContactDamping;
}

TEST_F(ContactResponse, FrictionStopsAtMuTimesForceTimesStep)
{
    // A ball that does not turn: the sliding point moves with the centre.
    SimActor* a = Ball(P(0, 1, 0), 2.0f, kSimActorDynamic | kSimActorNoRotation);
    SimActor* floor = Block(P(0, -1, 0));
    a->frictionOverride = 0.5f;
    floor->frictionOverride = 1.0f;
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f)});
    World()->contactDampingRate = 0.0f;
    const float dt = 1.0f / 120;
    const float force = World()->contactStiffness * 0.15f / 0.5f;
    const float limit = 0.5f * force * dt;
    // Slow sliding stops at once; fast sliding loses only the limit's worth (impulse / mass).
    simActorSetVelocity(a, {0.01f, 0.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactRespond(World(), rec, dt);
    EXPECT_NEAR(a->velocity.x, 0.0f, 1e-6);
    simActorSetVelocity(a, {50.0f, 0.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactRespond(World(), rec, dt);
    EXPECT_NEAR(a->velocity.x, 50.0f - limit * 0.5f, 1e-3);
    World()->flags |= kSimWorldNoFriction;
    simActorSetVelocity(a, {50.0f, 0.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactRespond(World(), rec, dt);
    EXPECT_FLOAT_EQ(a->velocity.x, 50.0f);
    World()->flags &= ~kSimWorldNoFriction;
}

// ---------------------------------------------------------------------------------------------
// The correction stage.

std::vector<std::pair<const SimContact*, float>> g_corrected;
void RecordCorrection(SimWorld*, SimContact* c, float share)
{
    g_corrected.emplace_back(c, share);
}

TEST_F(ContactResponse, CorrectionSharesTheRingAmongItsApproachingRecords)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    SimContact* last = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f), Contact(P(0, 0.5f, 0.1f), N(0, 1, 0), 0.5f)});
    a->userFlags |= kSimUserContactCorrection;
    floor->userFlags |= kSimUserContactCorrection;
    World()->eventResponse = RecordCorrection;
    g_corrected.clear();
    simActorSetVelocity(a, {0.0f, -1.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactCorrectionStage(World());
    ASSERT_EQ(g_corrected.size(), 2u);
    for (const auto& call : g_corrected)
        EXPECT_FLOAT_EQ(call.second, 0.5f);
    EXPECT_NE(last->flags & kSimContactAnswered, 0u);
    // Separating: nothing to correct.
    g_corrected.clear();
    simActorSetVelocity(a, {0.0f, 1.0f, 0.0f, 1.0f}, kSimFrameWorld);
    simContactCorrectionStage(World());
    EXPECT_TRUE(g_corrected.empty());
    World()->eventResponse = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Materials of the response.

TEST_F(ContactResponse, MaterialsMultiplyPerBodyAndMeshSidesTakeTheFeatureMaterial)
{
    const float table[3 * 5] = {0.5f, 0.4f, 0.0f, 0.0f, 0.0f,  // 0
                                0.8f, 0.9f, 0.0f, 0.0f, 0.0f,  // 1
                                0.2f, 0.3f, 0.0f, 0.0f, 0.0f}; // 2
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, 0, table, 3, 0, 0, 0, 0, 0), &world);
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    a->material = 1;
    b->material = 2;
    CollContact k = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.5f);
    float friction = -1.0f;
    float restitution = -1.0f;
    simContactMaterials(&world, &k, a, b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.9f * 0.3f);
    EXPECT_FLOAT_EQ(restitution, 0.8f * 0.2f);
    a->frictionOverride = 0.25f;
    simContactMaterials(&world, &k, a, b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.25f * 0.3f);
    a->frictionOverride = -1.0f;
    // A missing body counts as material 0.
    simContactMaterials(&world, nullptr, a, nullptr, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.9f * 0.4f);
    EXPECT_FLOAT_EQ(restitution, 0.8f * 0.5f);
    simDestroyWorld(&world);
}

struct OutsideCase {
    const char* name;
    uint32_t materialA, materialB;
    uint32_t createFlags;
};
void PrintTo(const OutsideCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactMaterialsOutside : public ContactScene, public ::testing::WithParamInterface<OutsideCase> {};

// Materials at or above the count read no entry: they take the pair fallbacks, and a world with a
// pair table takes the pair's combined values.
TEST_P(ContactMaterialsOutside, TakeThePairParameters)
{
    const OutsideCase& c = GetParam();
    const float table[2 * 5] = {0.5f, 0.4f, 0.0f, 0.0f, 0.0f, 0.7f, 0.6f, 0.0f, 0.0f, 0.0f};
    // A matrix of 2 x 2 pair entries for the pair-table worlds.
    const float pairs[4 * 5] = {0.11f, 0.12f, 0, 0, 0, 0.21f, 0.22f, 0, 0, 0,
                                0.31f, 0.32f, 0, 0, 0, 0.41f, 0.42f, 0, 0, 0};
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, c.createFlags, c.createFlags ? pairs : table, 2, 0, 0, 0, 0, 0), &world);
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    a->material = c.materialA;
    b->material = c.materialB;
    float expectedRestitution = 0.0f;
    float expectedFriction = 0.0f;
    simGetMaterialPairParams(&world, c.materialA, c.materialB, &expectedRestitution, &expectedFriction, nullptr,
                             nullptr, nullptr);
    float friction = -1.0f;
    float restitution = -1.0f;
    simContactMaterials(&world, nullptr, a, b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, expectedFriction);
    EXPECT_FLOAT_EQ(restitution, expectedRestitution);
    simDestroyWorld(&world);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactMaterialsOutside,
                         ::testing::Values(OutsideCase{"AOutside", 2, 0, 0u}, OutsideCase{"BOutside", 1, 200, 0u},
                                           OutsideCase{"PairMatrix", 1, 0, kSimCreateMaterialMatrix},
                                           OutsideCase{"PairMatrixOutside", 9, 0, kSimCreateMaterialMatrix}),
                         test_support::CaseNameFrom(&OutsideCase::name));

TEST_F(ContactResponse, OutsideMaterialsUseTheFallbackValues)
{
    // Written out: a material past the table on A side gives 0.6 / 0.6, on B side 0.5 / 0.5.
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    a->material = 250;
    float friction = 0.0f;
    float restitution = 0.0f;
    simContactMaterials(World(), nullptr, a, b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.6f);
    EXPECT_FLOAT_EQ(restitution, 0.6f);
    a->material = 0;
    b->material = 250;
    simContactMaterials(World(), nullptr, a, b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.5f);
    EXPECT_FLOAT_EQ(restitution, 0.5f);
}

} // namespace
