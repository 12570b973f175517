// The walker controller: made by the simulation object with its options, the blend of the
// body's velocity towards the target per step, damping, the ground clamp and the snap by ray,
// ground tracking and its grace, the launch and its filter, placement notices, turning, the
// move frame on tilted ground, and a walker crossing a mesh floor of slopes and a step, stepped
// twice and in a second process with bit-identical results.

#include "engine/objects/simulation_object_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/collision/shape.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/character_physics.h"
#include "engine/objects/foot_placement.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/frame_state.h"
#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/mesh_queries.h"
#include "support/record_in_process.h"
#include "support/simulation_objects.h"

namespace {

using test_support::SteppedSimulationTest;

constexpr float kRadius = 20.0f;
constexpr char kWalkerRecordVariable[] = "WALKER_RECORD_FILE";
// Frames for a walker dropped 1 unit onto the floor to touch it, before it may fall asleep (a
// sleeping body keeps no support contact).
constexpr int kSettleFrames = 8;
// The contact solver lets a resting body sink this far into the floor under this gravity.
constexpr double kSink = 2.5;

// The floor's profile along x (z runs from -100 to 100): flat at 0, a slope up to 40 over 200
// units (a rise of 0.2), flat at 40, a step of 5 at x 400, flat at 45.
struct ProfilePoint {
    float x, y;
};
const std::vector<ProfilePoint> kProfile = {{-300.0f, 0.0f}, {0.0f, 0.0f},   {200.0f, 40.0f},
                                            {400.0f, 40.0f}, {400.0f, 45.0f}, {800.0f, 45.0f}};
constexpr float kSlopeRise = 0.2f;

test_support::CollisionMeshDesc FloorMesh()
{
    test_support::CollisionMeshDesc d;
    for (const ProfilePoint& p : kProfile) {
        d.vertices.push_back({p.x, p.y, -100.0f, 1.0f});
        d.vertices.push_back({p.x, p.y, 100.0f, 1.0f});
    }
    for (size_t i = 0; i + 1 < kProfile.size(); ++i) {
        // Wound so that the normals face up (and the step's face towards -x).
        const auto a = uint16_t(2 * i), e = uint16_t(2 * i + 1), c = uint16_t(2 * i + 3), b = uint16_t(2 * i + 2);
        test_support::MeshTriangleDesc t0, t1;
        t0.corner[0] = a;
        t0.corner[1] = e;
        t0.corner[2] = c;
        t1.corner[0] = a;
        t1.corner[1] = c;
        t1.corner[2] = b;
        t0.normal = uint16_t(d.triangles.size());
        d.triangles.push_back(t0);
        t1.normal = uint16_t(d.triangles.size());
        d.triangles.push_back(t1);
    }
    return d;
}

class WalkerTest : public SteppedSimulationTest {
protected:
    void TearDown() override
    {
        for (SimActor* floor : floors_)
            simDestroyActor(floor);
        for (CollShape* shape : floorShapes_)
            collShapeRelease(shape);
        SteppedSimulationTest::TearDown();
    }
    SimWorld* World() { return &simulation_->world; }
    // The static mesh floor of kProfile in the world (the fixture's first one without one).
    SimActor* Floor(SimWorld* world = nullptr)
    {
        meshes_.push_back(std::make_unique<test_support::LoadedMesh>(FloorMesh()));
        CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, meshes_.back()->get(), 0.0f, nullptr, 0, nullptr);
        floorShapes_.push_back(shape);
        const Vector3 origin = {0.0f, 0.0f, 0.0f, 1.0f};
        SimActor* floor = simCreateActor(nullptr, shape, &origin, nullptr, 0, 0, nullptr, nullptr);
        floors_.push_back(floor);
        simWorldAddActor(world != nullptr ? world : World(), floor, kCollNullNode);
        return floor;
    }
    // A walker: a sphere of radius 20 and mass 1 at the point, in the world that governs its
    // node (under the parent given), with a controller made with the arguments given.
    SimulationObjectController* Walker(const Vector3& at, int a = 1, int b = 1, int c = 1,
                                       CQWorldNode* parent = nullptr)
    {
        object_ = MakeObject(MakeNode(at, parent));
        body_ = Body(Sphere(kRadius, 1.0f), kSimActorDynamic, at);
        body_->worldNode = object_->node;
        object_->body = body_;
        object_->bodySlot = &object_->body;
        EXPECT_EQ(object_->Refile(nullptr), 1);
        auto* made = static_cast<SimulationObjectController*>(object_->CreateController(1, a, b, c));
        EXPECT_EQ(object_->listener, made);
        return made;
    }
    void SetVelocity(const Vector3& v) { simActorSetVelocity(body_, v, kSimFrameWorld); }

    CQSimulationObject* object_ = nullptr;
    SimActor* body_ = nullptr;
    std::vector<std::unique_ptr<test_support::LoadedMesh>> meshes_;
    std::vector<CollShape*> floorShapes_;
    std::vector<SimActor*> floors_;
};

// ---- creation -----------------------------------------------------------------------------

struct CreateCase {
    const char* name;
    int a, b, c;
    uint32_t options;  // by hand: 0x80 always, 0x8 from a, 0x10 from b, 0x2 from c
};
void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerCreation : public WalkerTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(WalkerCreation, TakesItsOptionsFromTheArgumentsAndHooksIntoTheStep)
{
    const CreateCase& c = GetParam();
    SimulationObjectController* walker = Walker({0.0f, 100.0f, 0.0f, 1.0f}, c.a, c.b, c.c);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->options, c.options);
    EXPECT_EQ(walker->owner, object_);
    EXPECT_FLOAT_EQ(walker->velocityBlend, 0.3f);
    EXPECT_FLOAT_EQ(walker->ownDamping, 0.01f);
    EXPECT_FLOAT_EQ(walker->extraDamping, 0.01f);
    EXPECT_EQ(walker->groundGrace, 10);
    EXPECT_EQ(walker->groundTimer, 0.0f);
    EXPECT_EQ(walker->footPlacement, nullptr);
    EXPECT_EQ(body_->controllers, &walker->stepController) << "the step controller is on the body";
    EXPECT_EQ(walker->stepController.type, kSimControllerCallback);
    EXPECT_NE(walker->stepController.flags & kSimControllerEnabled, 0u);
    EXPECT_NE(walker->removalListener.listener.link.next, nullptr) << "listening for removed bodies";

    // Enable 0 deletes it: the body's controller list and the world's listener list let go.
    EXPECT_EQ(object_->CreateController(0, 0, 0, 0), nullptr);
    EXPECT_EQ(object_->listener, nullptr);
    EXPECT_EQ(body_->controllers, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Arguments, WalkerCreation,
                         testing::Values(CreateCase{"AllOn", 1, 1, 1, 0x9Au}, CreateCase{"AllOff", 0, 0, 0, 0x80u},
                                         CreateCase{"StayDownOnly", 1, 0, 0, 0x88u},
                                         CreateCase{"GroundVelocityOnly", 0, 1, 0, 0x90u},
                                         CreateCase{"GroundHandlingOnly", 0, 0, 1, 0x82u}),
                         test_support::CaseNameFrom(&CreateCase::name));

// ---- the blend ----------------------------------------------------------------------------

struct BlendCase {
    const char* name;
    float step;
    uint32_t options;
    double fraction;   // of the way to the target across gravity, by hand: 1 - 0.7^(60 step)
    double verticalY;  // the body's y velocity afterwards, by hand
};
void PrintTo(const BlendCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerBlend : public WalkerTest, public testing::WithParamInterface<BlendCase> {};

TEST_P(WalkerBlend, MovesTheVelocityTheFrameRateIndependentShareOfTheWay)
{
    const BlendCase& c = GetParam();
    SimulationObjectController* walker = Walker({0.0f, 100.0f, 0.0f, 1.0f});
    walker->options = c.options;
    SetVelocity({0.0f, -50.0f, 0.0f, 1.0f});
    walker->SetMoveInput({100.0f, 20.0f, 0.0f, 1.0f}, 0);
    walker->ApplyVelocity(0, c.step);
    EXPECT_NEAR(body_->velocity.x, 100.0 * c.fraction, 1e-3);
    EXPECT_NEAR(body_->velocity.y, c.verticalY, 1e-3);
    EXPECT_EQ(body_->velocity.z, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WalkerBlend,
    testing::Values(
        // Keep-gravity: the y velocity stays -50.
        BlendCase{"SixtiethKeepsGravity", 1.0f / 60.0f, 0x9Au, 0.30, -50.0},
        BlendCase{"ThirtiethKeepsGravity", 1.0f / 30.0f, 0x9Au, 0.51, -50.0},
        BlendCase{"HundredTwentiethKeepsGravity", 1.0f / 120.0f, 0x9Au, 0.16333997, -50.0},
        BlendCase{"NoStepNoChange", 0.0f, 0x9Au, 0.0, -50.0},
        // Without ground handling gravity's share blends too: -50 + 0.3 x 70.
        BlendCase{"SixtiethAllAxes", 1.0f / 60.0f, 0x98u, 0.30, -29.0}),
    test_support::CaseNameFrom(&BlendCase::name));

TEST_F(WalkerTest, SetNowReplacesTheVelocityKeepingGravitysShare)
{
    SimulationObjectController* walker = Walker({0.0f, 100.0f, 0.0f, 1.0f});
    SetVelocity({0.0f, -50.0f, 0.0f, 1.0f});
    walker->SetOwnVelocity({10.0f, 0.0f, 0.0f, 1.0f}, 0, 0.01f);
    walker->SetExtraVelocity({0.0f, 0.0f, 5.0f, 1.0f}, 0, 0.01f);
    walker->SetMoveInput({100.0f, 30.0f, 0.0f, 1.0f}, 1);
    EXPECT_FLOAT_EQ(body_->velocity.x, 110.0f) << "own + move";
    EXPECT_FLOAT_EQ(body_->velocity.y, -50.0f) << "gravity's share kept";
    EXPECT_FLOAT_EQ(body_->velocity.z, 5.0f) << "extra";
}

TEST_F(WalkerTest, TheStepControllerBlendsOnceASubstep)
{
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    // Drag would take its own share of the speed.
    body_->flags |= kSimActorNoDrag;
    walker->SetMoveInput({100.0f, 0.0f, 0.0f, 1.0f}, 0);
    Frames(1);
    EXPECT_NEAR(body_->velocity.x, 30.0, 1e-3) << "one substep of 1/60 s: 30% of the way";
    Frames(1);
    EXPECT_NEAR(body_->velocity.x, 51.0, 1e-3) << "two: 51%";
}

// ---- damping ------------------------------------------------------------------------------

TEST_F(WalkerTest, KeptVelocitiesDampPerSixtiethOwnOnlyWhileAirborne)
{
    SimulationObjectController* walker = Walker({0.0f, 100.0f, 0.0f, 1.0f});
    walker->options &= ~(kWalkerGroundHandling);
    walker->SetOwnVelocity({100.0f, 0.0f, 0.0f, 1.0f}, 0, 0.01f);
    walker->SetExtraVelocity({0.0f, 0.0f, 100.0f, 1.0f}, 0, 0.01f);
    for (int i = 0; i < 60; ++i)
        walker->Update();
    const double after = 100.0 * std::pow(0.99, 60);  // 54.72
    EXPECT_NEAR(walker->ownVelocity.x, after, 1e-2);
    EXPECT_NEAR(walker->extraVelocity.z, after, 1e-2);

    // Standing on something, the own velocity is kept; the extra one still damps. A frame of
    // 1/30 s damps as two of 1/60.
    walker->groundBody = body_;
    walker->SetOwnVelocity({100.0f, 0.0f, 0.0f, 1.0f}, 0, 0.01f);
    walker->SetExtraVelocity({0.0f, 0.0f, 100.0f, 1.0f}, 0, 0.01f);
    timedelta = 1.0f / 30.0f;
    walker->Update();
    EXPECT_FLOAT_EQ(walker->ownVelocity.x, 100.0f);
    EXPECT_NEAR(walker->extraVelocity.z, 100.0 * 0.99 * 0.99, 1e-3);
}

// ---- ground clamp and snap ----------------------------------------------------------------

struct ClampCase {
    const char* name;
    Vector3 normal;
    float timer;
    Vector3 velocity;
    Vector3 expected;  // by hand
};
void PrintTo(const ClampCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerClamp : public WalkerTest, public testing::WithParamInterface<ClampCase> {};

TEST_P(WalkerClamp, NeitherLeavesTheGroundNorRisesWithinTheGrace)
{
    const ClampCase& c = GetParam();
    SimulationObjectController* walker = Walker({0.0f, 5000.0f, 0.0f, 1.0f});
    walker->options |= kWalkerNoSnap;
    walker->groundNormal = c.normal;
    walker->groundTimer = c.timer;
    SetVelocity(c.velocity);
    walker->Update();
    EXPECT_NEAR(body_->velocity.x, c.expected.x, 1e-4);
    EXPECT_NEAR(body_->velocity.y, c.expected.y, 1e-4);
    EXPECT_NEAR(body_->velocity.z, c.expected.z, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkerClamp,
    testing::Values(
        ClampCase{"OffTheGroundAlongItsNormal", {0, 1, 0, 0}, 10.0f, {10, 5, 0, 1}, {10, 0, 0, 1}},
        ClampCase{"TowardsTheGroundKept", {0, 1, 0, 0}, 10.0f, {10, -5, 0, 1}, {10, -5, 0, 1}},
        ClampCase{"BarelyOffKept", {0, 1, 0, 0}, 10.0f, {10, 0.1f, 0, 1}, {10, 0.1f, 0, 1}},
        // A tilted normal (0.6, 0.8): v . n = 6 + 4 = 10 is taken off along it.
        ClampCase{"OffATiltedGround", {0.6f, 0.8f, 0, 0}, 10.0f, {10, 5, 0, 1}, {4, -3, 0, 1}},
        // No ground normal known: rising within the grace (timer below 10) is removed.
        ClampCase{"RisingWithinTheGrace", {0, 0, 0, 1}, 5.0f, {3, 7, 0, 1}, {3, 0, 0, 1}},
        ClampCase{"RisingWhileGroundedKept", {0, 0, 0, 1}, 10.0f, {3, 7, 0, 1}, {3, 7, 0, 1}}),
    test_support::CaseNameFrom(&ClampCase::name));

struct SnapCase {
    const char* name;
    float height;        // of the node above the flat floor at y 0
    float bodySpeedY;    // the walker's
    float floorSpeedY;   // the floor's (a moving floor body)
    uint32_t extraOptions;
    double expectedY;    // the walker's y velocity afterwards, by hand
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerSnap : public WalkerTest, public testing::WithParamInterface<SnapCase> {};

TEST_P(WalkerSnap, PullsDownTowardsTheGroundALittleBelow)
{
    const SnapCase& c = GetParam();
    SimActor* floor = Floor();
    floor->velocity = {0.0f, c.floorSpeedY, 0.0f, 1.0f};
    SimulationObjectController* walker = Walker({-100.0f, c.height, 0.0f, 1.0f});
    walker->options |= c.extraOptions;
    // The body stands elsewhere so that it does not touch the floor; the ray starts at the node.
    body_->state &= ~(kSimStateAsleep | kSimStateTouching | kSimStateJustWoken);
    body_->velocity = {0.0f, c.bodySpeedY, 0.0f, 1.0f};
    walker->Update();
    EXPECT_NEAR(body_->velocity.y, c.expectedY, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, WalkerSnap,
    testing::Values(
        SnapCase{"OneBelowIsLeftAlone", 1.0f, 0.0f, 0.0f, 0, 0.0},
        SnapCase{"AlmostTwoBelowIsLeftAlone", 1.95f, 0.0f, 0.0f, 0, 0.0},
        // Needed 90 down (3 / 0.0333333); new = 0.6 x 0 + 0.4 x (-90).
        SnapCase{"ThreeBelowBlendsTowardsNinety", 3.0f, 0.0f, 0.0f, 0, -36.0000036},
        SnapCase{"TenBelow", 10.0f, 0.0f, 0.0f, 0, -120.000012},
        // Already falling faster than needed: left alone.
        SnapCase{"FallingFasterIsLeftAlone", 3.0f, -100.0f, 0.0f, 0, -100.0},
        // Falling at 50 of 90: 0.6 x (-50) + 0.4 x (-90).
        SnapCase{"FallingSlowerIsBlended", 3.0f, -50.0f, 0.0f, 0, -66.0000014},
        // A floor sinking at 10 asks 10 more: 0.4 x (-100).
        SnapCase{"SinkingFloorAsksMore", 3.0f, 0.0f, -10.0f, 0, -40.0000036},
        SnapCase{"NoSnapOption", 3.0f, 0.0f, 0.0f, kWalkerNoSnap, 0.0},
        SnapCase{"OutOfReach", 60.0f, 0.0f, 0.0f, 0, 0.0}),
    test_support::CaseNameFrom(&SnapCase::name));

// ---- ground tracking ----------------------------------------------------------------------

TEST_F(WalkerTest, StandingOnTheFloorTracksItAndLosingItRunsTheGraceOut)
{
    SimActor* floor = Floor();
    SimulationObjectController* walker = Walker({-100.0f, kRadius + 1.0f, 0.0f, 1.0f});
    Frames(kSettleFrames);
    EXPECT_TRUE(walker->Grounded());
    EXPECT_EQ(walker->groundBody, floor);
    EXPECT_EQ(walker->groundTimer, 10.0f);
    EXPECT_NEAR(walker->groundNormal.y, 1.0, 1e-3);
    EXPECT_NEAR(walker->groundPoint.y, 0.0, 0.5);
    EXPECT_NEAR(body_->position.y, kRadius, kSink) << "resting on the floor";
    EXPECT_EQ(walker->options & kWalkerMovingGround, 0u);

    // The support goes: each frame without it takes s off the timer, and at 0 the ground goes.
    body_->supportContact = nullptr;
    timedelta = 1.0f / 30.0f;
    walker->TrackGround();
    EXPECT_FLOAT_EQ(walker->groundTimer, 8.0f);
    EXPECT_EQ(walker->groundBody, floor);
    for (int i = 0; i < 4; ++i)
        walker->TrackGround();
    EXPECT_EQ(walker->groundTimer, 0.0f);
    EXPECT_EQ(walker->groundBody, nullptr);
    EXPECT_FALSE(walker->Grounded());
}

// A support contact made by hand: the walker is A or B of a pair with `other`, the normal
// as the pair test wrote it (from B towards A).
struct SupportCase {
    const char* name;
    bool walkerIsB;
    uint32_t contactFlags;
    Vector3 otherVelocity, otherSpin;
    int usedSlots;
    uint32_t options;
    Vector3 groundVelocity;  // expected, by hand
    bool riding;             // expected, by hand
};
void PrintTo(const SupportCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerSupport : public WalkerTest, public testing::WithParamInterface<SupportCase> {};

TEST_P(WalkerSupport, TakesTheGroundFromTheSupportContact)
{
    const SupportCase& c = GetParam();
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    walker->options = c.options;
    SimActor* other = Body(Box(50.0f, 50.0f, 50.0f, 0.0f), 0, {0.0f, 430.0f, 0.0f, 1.0f});
    other->material = 7;
    other->velocity = c.otherVelocity;
    other->angularVelocity = c.otherSpin;
    SimContact support{};
    support.actorA = c.walkerIsB ? other : body_;
    support.actorB = c.walkerIsB ? body_ : other;
    support.contact.normal = {0.0f, c.walkerIsB ? -1.0f : 1.0f, 0.0f, 0.0f};
    support.contact.point = {0.0f, 480.0f, 10.0f, 1.0f};
    support.contact.featureA = c.walkerIsB ? 11 : 22;
    support.contact.featureB = c.walkerIsB ? 22 : 11;
    support.flags = c.contactFlags;
    body_->supportContact = &support;
    for (int i = 0; i < c.usedSlots; ++i)
        body_->contactSlots[i].body = other;
    walker->TrackGround();

    EXPECT_EQ(walker->groundBody, other);
    EXPECT_EQ(walker->rideBody, other);
    EXPECT_NEAR(walker->groundNormal.y, 1.0, 1e-6) << "as seen from the walker";
    EXPECT_EQ(walker->groundPoint.z, 10.0f);
    EXPECT_EQ(walker->groundMaterial, 7u) << "no per-side material: the body's";
    EXPECT_EQ(walker->groundValue, 11u) << "the other side's";
    EXPECT_EQ(walker->groundTimer, 10.0f);
    EXPECT_NEAR(walker->groundVelocity.x, c.groundVelocity.x, 1e-4);
    EXPECT_NEAR(walker->groundVelocity.y, c.groundVelocity.y, 1e-4);
    EXPECT_NEAR(walker->groundVelocity.z, c.groundVelocity.z, 1e-4);
    EXPECT_NEAR(walker->ownVelocity.x, c.groundVelocity.x, 1e-4) << "option 0x10 takes it";
    EXPECT_EQ((walker->options & kWalkerRiding) != 0, c.riding);
    // The ride offset is the walker's place in the other body's frame.
    EXPECT_NEAR(walker->rideOffset.y, 70.0, 1e-4);
    body_->supportContact = nullptr;
    for (auto& slot : body_->contactSlots)
        slot.body = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, WalkerSupport,
    testing::Values(
        // Options 0x1A: the defaults without "never ride".
        SupportCase{"StillGroundOneContactRides", false, 0, {5, 0, 0, 1}, {0, 0, 0, 1}, 1, 0x1A, {0, 0, 0, 1}, true},
        SupportCase{"WalkerSecondOfThePair", true, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0x1A, {0, 0, 0, 1}, true},
        SupportCase{"TwoContactsNeverRide", false, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 2, 0x1A, {0, 0, 0, 1}, false},
        SupportCase{"NeverRideByDefault", false, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0x9A, {0, 0, 0, 1}, false},
        SupportCase{"MovingNeverRides", false, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0x1B, {0, 0, 0, 1}, false},
        // Moving ground: the point's velocity v + r x w, r = (0, 50, 10) from the body's centre,
        // w = (0, 2, 0): r x w = (50 x 0 - 10 x 2, 10 x 0 - 0 x 0, 0 x 2 - 50 x 0) = (-20, 0, 0).
        SupportCase{"MovingGroundPointVelocity", false, kSimContactHeavySupport, {5, 0, 0, 1}, {0, 2, 0, 1}, 1, 0x1A,
                    {-15, 0, 0, 1}, true},
        // Spinning at 10 or faster (squared 100): the linear velocity alone.
        SupportCase{"FastSpinLinearOnly", false, kSimContactHeavySupport, {5, 0, 0, 1}, {0, 10, 0, 1}, 1, 0x1A,
                    {5, 0, 0, 1}, true}),
    test_support::CaseNameFrom(&SupportCase::name));

TEST_F(WalkerTest, RidingFollowsTheRideBodyWhileTheWalkerStaysOverIt)
{
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    walker->options |= kWalkerNoSnap;
    SimActor* platform = Body(Box(50.0f, 5.0f, 50.0f, 0.0f), 0, {0.0f, 470.0f, 0.0f, 1.0f});
    walker->rideBody = platform;
    walker->rideOffset = {5.0f, 30.0f, 0.0f, 1.0f};
    walker->rideOrientation = test_support::kQuatIdentity;
    walker->options |= kWalkerRiding;
    // The platform has turned a quarter about y and moved 3 along z: the target is its place
    // plus the offset turned with it, (0, 470, 3) + (0, 30, 5) (+x goes onto +z).
    platform->position = {0.0f, 470.0f, 3.0f, 1.0f};
    platform->orientation = test_support::kQuarterTurnY;
    walker->Update();
    EXPECT_NEAR(body_->position.x, 0.0, 1e-4);
    EXPECT_NEAR(body_->position.y, 500.0, 1e-4) << "at its own height";
    EXPECT_NEAR(body_->position.z, 8.0, 1e-4);
    EXPECT_NEAR(std::fabs(body_->orientation.y), test_support::kQuarterTurnY.y, 1e-5) << "turned with it";
    EXPECT_NE(walker->options & kWalkerRiding, 0u);

    // Carried further than the walker's radius (20) from it: the ride ends.
    platform->position = {100.0f, 470.0f, 3.0f, 1.0f};
    walker->Update();
    EXPECT_EQ(walker->options & kWalkerRiding, 0u);
    EXPECT_NEAR(body_->position.x, 0.0, 1e-4) << "left where it was";
}

TEST_F(WalkerTest, TheFloorLeavingTheWorldClearsTheGround)
{
    SimActor* floor = Floor();
    SimulationObjectController* walker = Walker({-100.0f, kRadius + 1.0f, 0.0f, 1.0f});
    Frames(kSettleFrames);
    ASSERT_EQ(walker->groundBody, floor);
    walker->rideBody = floor;
    simWorldRemoveActor(World(), floor);
    EXPECT_EQ(walker->groundBody, nullptr);
    EXPECT_EQ(walker->rideBody, nullptr);
    EXPECT_EQ(walker->groundTimer, 0.0f);
}

// ---- launch -------------------------------------------------------------------------------

TEST_F(WalkerTest, ThrownUpFasterThanTenLaunchesAndDropsItsContacts)
{
    Floor();
    SimulationObjectController* walker = Walker({-100.0f, kRadius + 1.0f, 0.0f, 1.0f});
    Frames(kSettleFrames);
    ASSERT_NE(body_->supportContact, nullptr);
    walker->SetVelocity({0.0f, 5.0f, 0.0f, 1.0f}, 0, 0);
    EXPECT_EQ(walker->options & kWalkerLaunched, 0u) << "5 up is no launch";
    EXPECT_NE(body_->supportContact, nullptr);

    walker->SetOwnVelocity({1.0f, 0.0f, 0.0f, 1.0f}, 0, 0.01f);
    walker->SetExtraVelocity({0.0f, 0.0f, 2.0f, 1.0f}, 0, 0.01f);
    walker->SetVelocity({0.0f, 50.0f, 0.0f, 1.0f}, 1, 1);
    EXPECT_NE(walker->options & kWalkerLaunched, 0u);
    EXPECT_EQ(walker->airTime, 0.0f);
    EXPECT_FLOAT_EQ(body_->velocity.x, 1.0f) << "the kept velocities added";
    EXPECT_FLOAT_EQ(body_->velocity.y, 50.0f);
    EXPECT_FLOAT_EQ(body_->velocity.z, 2.0f);
    EXPECT_FLOAT_EQ(walker->ownVelocity.y, 50.0f) << "stored";
    EXPECT_EQ(body_->supportContact, nullptr) << "cached contacts released";
    for (const auto& slot : body_->contactSlots)
        EXPECT_EQ(slot.body, nullptr);

    // Air time runs while launched.
    walker->TrackGround();
    walker->TrackGround();
    EXPECT_FLOAT_EQ(walker->airTime, 2.0f * kFrameStep);
}

struct LandingCase {
    const char* name;
    float riseSpeed;  // the body's upward speed
    float airTime;
    Vector3 normal;   // of the contact, as the pair test wrote it
    bool bodyIsB;
    bool landed;      // by hand
};
void PrintTo(const LandingCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerLanding : public WalkerTest, public testing::WithParamInterface<LandingCase> {};

TEST_P(WalkerLanding, OnlyASupportSurfaceEndsTheLaunchAndIsAnsweredAtOnce)
{
    const LandingCase& c = GetParam();
    SimActor* floor = Floor();
    SimulationObjectController* walker = Walker({-100.0f, 200.0f, 0.0f, 1.0f});
    walker->options |= kWalkerLaunched;
    walker->airTime = c.airTime;
    SetVelocity({0.0f, c.riseSpeed, 0.0f, 1.0f});
    SimCollisionEvent events[2]{};
    for (SimCollisionEvent& e : events) {
        e.actorA = c.bodyIsB ? floor : body_;
        e.actorB = c.bodyIsB ? body_ : floor;
        e.contact.point = {-100.0f, 0.0f, 0.0f, 1.0f};
    }
    // A wall contact first, then the one under test.
    events[0].contact.normal = {c.bodyIsB ? -1.0f : 1.0f, 0.0f, 0.0f, 0.0f};
    events[1].contact.normal = c.normal;
    EXPECT_TRUE(walker->Contact(World(), body_, floor, events, 2, c.bodyIsB ? 1 : 0)) << "always accepted";
    EXPECT_EQ((walker->options & kWalkerLaunched) == 0, c.landed);
    EXPECT_EQ(events[0].handledFlags & kSimEventHandled, 0u) << "the wall is not a landing";
    EXPECT_EQ((events[1].handledFlags & kSimEventHandled) != 0, c.landed);
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, WalkerLanding,
    testing::Values(
        LandingCase{"StillRisingFastEarly", 150.0f, 0.2f, {0, 1, 0, 0}, false, false},
        LandingCase{"StillRisingFastButLate", 150.0f, 0.6f, {0, 1, 0, 0}, false, true},
        LandingCase{"SlowEarly", 50.0f, 0.1f, {0, 1, 0, 0}, false, true},
        // cos 60 degrees is the limit: 0.51 (59.3 degrees) lands, 0.34 (70 degrees) does not.
        LandingCase{"FiftyNineDegreeSlope", 50.0f, 0.1f, {0.8601744f, 0.51f, 0, 0}, false, true},
        LandingCase{"SeventyDegreeSlope", 50.0f, 0.1f, {0.9396926f, 0.3420201f, 0, 0}, false, false},
        LandingCase{"BodyIsTheSecondOfThePair", 50.0f, 0.1f, {0, -1, 0, 0}, true, true},
        LandingCase{"CeilingIsNoLanding", 50.0f, 0.1f, {0, -1, 0, 0}, false, false}),
    test_support::CaseNameFrom(&LandingCase::name));

TEST_F(WalkerTest, ContactsDoNotLandAWalkerThatWasNotLaunched)
{
    SimActor* floor = Floor();
    SimulationObjectController* walker = Walker({-100.0f, 200.0f, 0.0f, 1.0f});
    SimCollisionEvent event{};
    event.actorA = body_;
    event.actorB = floor;
    event.contact.normal = {0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(walker->Contact(World(), body_, floor, &event, 1, 0));
    EXPECT_EQ(event.handledFlags, 0u);
}

// ---- placement, turning and the move frame --------------------------------------------------

struct PlacedCase {
    const char* name;
    int moved, turned;
    float distanceSquared;
    bool withSupport;
    bool groundKept;  // by hand
};
void PrintTo(const PlacedCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerPlaced : public WalkerTest, public testing::WithParamInterface<PlacedCase> {};

TEST_P(WalkerPlaced, MovingTheNodeFarOrOffItsSupportDropsTheGround)
{
    const PlacedCase& c = GetParam();
    SimActor* floor = Floor();
    SimulationObjectController* walker = Walker({-100.0f, kRadius + 1.0f, 0.0f, 1.0f});
    Frames(kSettleFrames);
    ASSERT_EQ(walker->groundBody, floor);
    walker->rideBody = floor;
    walker->options |= kWalkerRiding;
    if (!c.withSupport)
        body_->supportContact = nullptr;
    walker->OnBodyPlaced(c.moved, c.turned, c.distanceSquared);
    EXPECT_EQ(walker->groundBody != nullptr, c.groundKept);
    EXPECT_EQ(walker->rideBody != nullptr, c.groundKept);
    EXPECT_EQ((walker->options & kWalkerRiding) != 0, c.groundKept);
    EXPECT_EQ(walker->groundTimer > 0.0f, c.groundKept);
}

INSTANTIATE_TEST_SUITE_P(Moves, WalkerPlaced,
                         testing::Values(PlacedCase{"Near", 1, 0, 400.0f, true, true},
                                         PlacedCase{"JustTooFar", 1, 0, 401.0f, true, false},
                                         PlacedCase{"NearWithoutSupport", 1, 0, 1.0f, false, false},
                                         PlacedCase{"TurnedOnly", 0, 1, 10000.0f, true, true}),
                         test_support::CaseNameFrom(&PlacedCase::name));

TEST_F(WalkerTest, TurnToSwingsTheBodyAboutThePivot)
{
    Walker({10.0f, 500.0f, 0.0f, 1.0f});
    SimulationObjectController* walker = static_cast<SimulationObjectController*>(object_->listener);
    // The pivot 10 units along the body's -x: the world point (0, 500, 0).
    const Vector3 offset = {-10.0f, 0.0f, 0.0f, 0.0f};
    walker->TurnTo(test_support::kQuarterTurnY, kSimRefCentreOfMass, &offset);
    // In the engine's row-vector convention this quarter turn about +y carries +x onto +z.
    Vector3 unit;
    bQuatRotateVector(&unit, test_support::kQuarterTurnY, Vector3{1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NEAR(unit.z, 1.0, 1e-6);
    EXPECT_NEAR(body_->position.x, 0.0, 1e-4);
    EXPECT_NEAR(body_->position.y, 500.0, 1e-4);
    EXPECT_NEAR(body_->position.z, 10.0, 1e-4);
    EXPECT_NEAR(body_->orientation.y, test_support::kQuarterTurnY.y, 1e-6);
    EXPECT_NEAR(body_->orientation.w, test_support::kQuarterTurnY.w, 1e-6);
}

struct FrameCase {
    const char* name;
    Vector3 gravity;
    Vector3 normal;
    Vector3 input;
    Vector3 expected;  // by hand: rows (b, n, a), a = |n x (0, 0, 1)|, b = a x n
};
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}
class WalkerMoveFrame : public WalkerTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(WalkerMoveFrame, CarriesTheInputOntoTheGround)
{
    const FrameCase& c = GetParam();
    simWorldSetGravity(World(), c.gravity);
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    walker->options |= kWalkerGroundFrame;
    walker->groundBody = body_;
    walker->groundTimer = 10.0f;
    walker->groundNormal = c.normal;
    walker->SetMoveInput(c.input, 0);
    EXPECT_NEAR(walker->moveVelocity.x, c.expected.x, 1e-5);
    EXPECT_NEAR(walker->moveVelocity.y, c.expected.y, 1e-5);
    EXPECT_NEAR(walker->moveVelocity.z, c.expected.z, 1e-5);
    EXPECT_TRUE(std::isfinite(walker->moveVelocity.x));
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, WalkerMoveFrame,
    testing::Values(
        // n (0, 1, 0): a = (1, 0, 0), b = (0, 0, 1).
        FrameCase{"FlatGround", {0, -980, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}},
        FrameCase{"FlatGroundSideways", {0, -980, 0, 1}, {0, 1, 0, 0}, {0, 0, 2, 1}, {2, 0, 0, 1}},
        // n (0, 0.6, 0.8): a = (1, 0, 0), b = (0, -0.8, 0.6).
        FrameCase{"TiltedGround", {0, -980, 0, 1}, {0, 0.6f, 0.8f, 0}, {1, 0, 0, 1}, {0, -0.8f, 0.6f, 1}},
        // A normal opposing gravity less than half way: the input as given.
        FrameCase{"WallLikeGround", {0, -980, 0, 1}, {0.8f, 0.4f, 0, 0}, {1, 2, 3, 1}, {1, 2, 3, 1}},
        // Gravity along -z and ground facing +z: the frame's reference axis, no frame to build.
        FrameCase{"NormalAlongTheReferenceAxis", {0, 0, -980, 1}, {0, 0, 1, 0}, {1, 2, 3, 1}, {1, 2, 3, 1}}),
    test_support::CaseNameFrom(&FrameCase::name));

TEST_F(WalkerTest, WithoutTheGroundFrameOptionTheInputIsUsedAsGiven)
{
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    walker->groundBody = body_;
    walker->groundTimer = 10.0f;
    walker->groundNormal = {0.0f, 0.6f, 0.8f, 0.0f};
    walker->SetMoveInput({1.0f, 2.0f, 3.0f, 1.0f}, 0);
    EXPECT_EQ(walker->moveVelocity.x, 1.0f);
    EXPECT_EQ(walker->moveVelocity.y, 2.0f);
    EXPECT_EQ(walker->moveVelocity.z, 3.0f);
}

// ---- foot placement -----------------------------------------------------------------------

TEST_F(WalkerTest, OwnsOneFootPlacementModuleUntilTheModelGoes)
{
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    FootPlacement* made = walker->EnableFootPlacement(1, 0, nullptr, nullptr, nullptr, 0, 0x5, 0x6);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(walker->footPlacement, made);
    EXPECT_EQ(made->excludedBody, body_) << "its ground probes skip the walker's own body";
    EXPECT_EQ(made->queryCategory, 0x5u);
    EXPECT_EQ(made->active, 1);
    EXPECT_EQ(walker->EnableFootPlacement(0, 0, nullptr, nullptr, nullptr, 0, 0x5, 0x6), nullptr) << "no new one";
    EXPECT_EQ(walker->footPlacement, made);
    EXPECT_EQ(made->active, 0);
    // Without a model the frame's drive does nothing; the module stays.
    walker->TrackGround();
    EXPECT_EQ(walker->footPlacement, made);
    walker->OnResourceUnloaded();
    EXPECT_EQ(walker->footPlacement, nullptr);
    // A module alive when the controller goes is deleted with it (the leak check of the run
    // would show it otherwise).
    walker->EnableFootPlacement(1, 0, nullptr, nullptr, nullptr, 0, 0, 0);
    EXPECT_NE(walker->footPlacement, nullptr);
}

TEST_F(WalkerTest, TheCharacterPortsLegIKIsTheWalkersFootPlacement)
{
    SimulationObjectController* walker = Walker({0.0f, 500.0f, 0.0f, 1.0f});
    CharacterPhysics physics;
    CharacterPort& port = physics;
    SimCharacter* character = AsSimCharacter(walker);
    EXPECT_EQ(port.LegIK(character), nullptr);
    EXPECT_EQ(port.LegIK(nullptr), nullptr);
    EXPECT_EQ(port.SetupLegIK(nullptr, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0), nullptr);
    SimLegIK* record = port.SetupLegIK(character, 1, 0, nullptr, nullptr, nullptr, 0, 0x5, 0x6);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(AsFootPlacement(record), walker->footPlacement);
    EXPECT_EQ(port.LegIK(character), record);
    EXPECT_EQ(walker->footPlacement->queryCategory, 0x5u);
    EXPECT_EQ(walker->footPlacement->queryIgnore, 0x6u);
    EXPECT_EQ(port.SetupLegIK(character, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0), nullptr) << "made once";
    // The graph's node takes the requests, and giving none hands them back to the actor.
    FootPlacementPoseSource source{};
    port.SetLegIKRequestSource(record, &source);
    EXPECT_EQ(walker->footPlacement->poseSource, &source);
    port.SetLegIKRequestSource(record, nullptr);
    EXPECT_EQ(walker->footPlacement->poseSource, nullptr);
    port.SetLegIKRequestSource(nullptr, &source);  // no record: nothing to reach
}

// ---- a walk over the floor ----------------------------------------------------------------

class WalkerWalk : public WalkerTest {
protected:
    // Walks from x -150 at 80 units a second for 600 substeps, one a frame, in the fixture's
    // world or in a new one of its own; the record holds the body's position, velocity and
    // orientation every 60 substeps.
    std::vector<uint8_t> Run(bool ownWorld = false, std::vector<Vector3>* path = nullptr,
                             std::vector<bool>* grounded = nullptr)
    {
        CQBehaviourSimulation* simulation = simulation_;
        if (ownWorld) {
            simulation = MakeFallingSimulation();
        }
        Floor(&simulation->world);
        SimulationObjectController* walker =
            Walker({-150.0f, kRadius + 0.5f, 0.0f, 1.0f}, 1, 1, 1, ownWorld ? simulation->node : nullptr);
        EXPECT_EQ(body_->world, &simulation->world);
        walker->SetMoveInput({80.0f, 0.0f, 0.0f, 1.0f}, 0);
        std::vector<uint8_t> record;
        CQSimulationObject* object = object_;
        SimActor* body = body_;
        for (int i = 1; i <= 600; ++i) {
            object->Step();
            simulation->Step();
            bkAdvanceFrameCounter();
            object->SyncTransforms();
            if (path != nullptr)
                path->push_back(body->position);
            if (grounded != nullptr)
                grounded->push_back(walker->Grounded());
            if (i % 60 == 0)
                for (const float* values : {&body->position.x, &body->velocity.x, &body->orientation.x}) {
                    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
                    record.insert(record.end(), bytes, bytes + 4 * sizeof(float));
                }
        }
        return record;
    }
};

// Where the centre of a sphere resting on the profile stands at x, by hand: the floor's
// height plus the radius over the cosine of the slope.
double RestingHeight(double x)
{
    if (x <= 0.0)
        return kRadius;
    if (x < 200.0)
        return kSlopeRise * x + kRadius / std::cos(std::atan(kSlopeRise));
    if (x < 400.0)
        return 40.0 + kRadius;
    return 45.0 + kRadius;
}

TEST_F(WalkerWalk, ClimbsTheSlopeAndTheStepStayingOnTheGround)
{
    std::vector<Vector3> path;
    std::vector<bool> grounded;
    Run(false, &path, &grounded);
    ASSERT_EQ(path.size(), 600u);
    int checked = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const Vector3& p = path[i];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
        // Away from the slope's ends and the step's edge the centre rides the profile.
        const bool plain = (p.x < -30.0f) || (p.x > 30.0f && p.x < 170.0f) || (p.x > 230.0f && p.x < 380.0f) ||
                           (p.x > 430.0f);
        if (i > 30 && plain) {
            EXPECT_NEAR(p.y, RestingHeight(p.x), kSink) << "substep " << i << " at x " << p.x;
            EXPECT_TRUE(grounded[i]) << "substep " << i << " at x " << p.x;
            ++checked;
        }
    }
    EXPECT_GT(checked, 400);
    // At most 80 units a second for ten seconds.
    EXPECT_GT(path.back().x, 430.0f) << "over the step";
    EXPECT_LT(path.back().x, -150.0f + 800.0f);
    EXPECT_NEAR(path.back().z, 0.0, 1.0) << "straight along x";
}

TEST_F(WalkerWalk, TwoRunsAreBitIdentical)
{
    const std::vector<uint8_t> first = Run();
    const std::vector<uint8_t> second = Run(true);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(test_support::FirstDifference(first, second), first.size());
}

TEST_F(WalkerWalk, ARunInAnotherProcessIsBitIdentical)
{
    test_support::ExpectSameRecordFromAnotherProcess(
        Run(), "engine_tests.exe", "WalkerWalk.DISABLED_WritesItsRecordForAnotherProcess", kWalkerRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(WalkerWalk, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kWalkerRecordVariable, Run());
}

} // namespace
