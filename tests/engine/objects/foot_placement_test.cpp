// Foot placement of a two-legged actor over static boxes in a real world: the damped spring and
// the bounded move, the construction values, the leg set-up by bone keys (and its refusal of
// missing bones and of more than four legs), the frame's leg and pelvis offsets (placing,
// relaxing, the clamps and the slow raised foot), the ground probe, and the reach requests handed
// to the actor or to another owner of the list.

#include "engine/objects/foot_placement.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_fixture.h"
#include "engine/animation/actor_instance.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "platform/kernel/base/name_hash.h"

#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using animation_test::FixedActorData;
using test_support::ActorDataDesc;
using test_support::ActorNodeDesc;

using test_support::kSixtiethSecond;

TEST(SpringValue, StepsVelocityThenPositionWithTheNewVelocity)
{
    // dt 0.1, stiffness 60, damping 9, from 0 towards 10:
    // v = 600 x 0.1 = 60, x = 6; then v = 60 + (4 x 60 - 60 x 9) x 0.1 = 30, x = 9.
    SpringValue spring{0.0f, 10.0f, 0.0f, 9.0f, 60.0f};
    spring.Update(0.1f);
    EXPECT_FLOAT_EQ(spring.velocity, 60.0f);
    EXPECT_FLOAT_EQ(spring.position, 6.0f);
    spring.Update(0.1f);
    EXPECT_FLOAT_EQ(spring.velocity, 30.0f);
    EXPECT_FLOAT_EQ(spring.position, 9.0f);
}

struct MoveCase {
    const char* name;
    float value, target, step, expected;
};
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}
class MoveTowardsCases : public ::testing::TestWithParam<MoveCase> {};
TEST_P(MoveTowardsCases, MovesByAtMostTheStep)
{
    const MoveCase& c = GetParam();
    EXPECT_EQ(MoveTowards(c.value, c.target, c.step), c.expected);
}
const MoveCase kMoves[] = {
    {"UpByStep", 0.0f, 10.0f, 1.5f, 1.5f},       {"DownByStep", 0.0f, -10.0f, 1.5f, -1.5f},
    {"ArrivesWithinStep", 9.0f, 10.0f, 1.5f, 10.0f}, {"AtTarget", 10.0f, 10.0f, 1.5f, 10.0f},
    {"RelaxesToZero", -0.25f, 0.0f, 0.3f, 0.0f},  {"ZeroStepStays", 4.0f, 0.0f, 0.0f, 4.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, MoveTowardsCases, ::testing::ValuesIn(kMoves),
                         test_support::CaseNameFrom(&MoveCase::name));

TEST(FootPlacementValues, ConstructionGivesTheWalkerDefaults)
{
    FootPlacement f;
    EXPECT_EQ(f.legCount, 0);
    EXPECT_EQ(f.pelvisSpring.position, 0.0f);
    EXPECT_EQ(f.pelvisSpring.target, 0.0f);
    EXPECT_EQ(f.pelvisSpring.velocity, 0.0f);
    EXPECT_EQ(f.pelvisSpring.damping, 9.0f);
    EXPECT_EQ(f.pelvisSpring.stiffness, 60.0f);
    EXPECT_EQ(f.pelvisMin, -30.0f);
    EXPECT_EQ(f.pelvisMax, 10.0f);
    EXPECT_EQ(f.adjustSpeed, 90.0f);
    EXPECT_EQ(f.legRange, 30.0f);
    EXPECT_EQ(f.active, 1);
    EXPECT_EQ(f.ikWeight, 1.0f);
    EXPECT_EQ(f.speedLimit, 200.0f);
    EXPECT_EQ(f.queryCategory, 0u);
    EXPECT_EQ(f.queryIgnore, 0u);
    EXPECT_EQ(f.actor, nullptr);
    EXPECT_EQ(f.rootBone, nullptr);
    EXPECT_EQ(f.excludedBody, nullptr);
    EXPECT_EQ(f.poseSource, nullptr);
    for (int i = 0; i < kFootPlacementMaxLegs; ++i) {
        EXPECT_EQ(f.legOffsets[i], 0.0f);
        EXPECT_EQ(f.groundHeights[i], 0.0f);
        EXPECT_EQ(f.footBones[i], nullptr);
        EXPECT_EQ(f.middleBones[i], nullptr);
        EXPECT_EQ(f.upperBones[i], nullptr);
    }
}

// "pelvis", then per leg "upperN" - "middleN" - "footN" hanging from it.
ActorDataDesc LegsDesc(int legs)
{
    ActorDataDesc desc;
    ActorNodeDesc pelvis;
    pelvis.name = "pelvis";
    pelvis.kind = 1;
    pelvis.flags = 0x3;
    desc.nodes.push_back(pelvis);
    for (int leg = 0; leg < legs; ++leg) {
        const char* roles[3] = {"upper", "middle", "foot"};
        for (int r = 0; r < 3; ++r) {
            ActorNodeDesc node = pelvis;
            node.name = roles[r] + std::to_string(leg);
            node.parent = r == 0 ? 0 : int(desc.nodes.size()) - 1;
            desc.nodes.push_back(node);
        }
    }
    return desc;
}

uint32_t Key(const std::string& name)
{
    return HashNameExact(name.c_str());
}

struct ActorDeleter {
    void operator()(Actor* actor) const { bDeleteActor(actor); }
};

// Two legs, feet at (-25, 0, 0) and (25, foot1Y, 0) in world space; static boxes under them with
// their tops at the heights asked for.
class FootPlacementTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        savedFrame = timedelta;
        timedelta = kSixtiethSecond;
        data = std::make_unique<FixedActorData>(LegsDesc(4));
        ASSERT_NE(data->get(), nullptr);
        actor.reset(bCreateActor(nullptr, data->get(), 1, 4, 0, 0));
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->constraints, nullptr);
        ASSERT_EQ(actor->constraintCapacity, 4);
        ASSERT_EQ(simCreateWorld(&world, 32, 0, nullptr, 0, 0, 0, 0, 0, 0), &world);
        for (int i = 0; i < 4; ++i) {
            footKeys[i] = Key("foot" + std::to_string(i));
            middleKeys[i] = Key("middle" + std::to_string(i));
            upperKeys[i] = Key("upper" + std::to_string(i));
        }
        PlaceFeet(0.0f);
    }
    void TearDown() override
    {
        for (SimActor* body : added)
            simWorldRemoveActor(&world, body);
        added.clear();
        simDestroyWorld(&world);
        actor.reset();
        data.reset();
        timedelta = savedFrame;
        BodyTest::TearDown();
    }
    ActorNode* Node(const std::string& name) { return bFindActorNode(actor->nodes, Key(name)); }
    // Feet in actor space with an identity world matrix: world and actor space agree.
    void PlaceFeet(float foot1Y)
    {
        const float xs[4] = {-25.0f, 25.0f, -75.0f, 75.0f};
        for (int i = 0; i < 4; ++i) {
            ActorNode* foot = Node("foot" + std::to_string(i));
            foot->model.m[3][0] = xs[i];
            foot->model.m[3][1] = i == 1 ? foot1Y : 0.0f;
            foot->model.m[3][2] = 0.0f;
        }
    }
    // A static box whose top is at `top`, under the foot at x.
    void Ground(float x, float top)
    {
        SimActor* box = Body(Box(20.0f, 0.5f, 20.0f, 0.0f), 0, {x, top - 0.5f, 0.0f, 1.0f});
        simWorldAddActor(&world, box, kCollNullNode);
        added.push_back(box);
    }
    void Enable(FootPlacement** slot, int legs)
    {
        footPlacementEnable(slot, 1, actor.get(), Key("pelvis"), footKeys, middleKeys, upperKeys, legs, 0, 0,
                            nullptr);
    }

    float savedFrame = 0.0f;
    std::unique_ptr<FixedActorData> data;
    std::unique_ptr<Actor, ActorDeleter> actor;
    SimWorld world{};
    std::vector<SimActor*> added;
    uint32_t footKeys[4] = {};
    uint32_t middleKeys[4] = {};
    uint32_t upperKeys[4] = {};
};

TEST_F(FootPlacementTest, SetUpFindsEveryBoneByKey)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->active, 1);
    EXPECT_EQ(module->legCount, 2);
    EXPECT_EQ(module->rootBone, Node("pelvis"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(module->footBones[i], Node("foot" + std::to_string(i)));
        EXPECT_EQ(module->middleBones[i], Node("middle" + std::to_string(i)));
        EXPECT_EQ(module->upperBones[i], Node("upper" + std::to_string(i)));
    }
    EXPECT_EQ(module->footBones[2], nullptr) << "only the legs asked for";
    // A second set-up with a null array and a 0 key leaves those bones as they were.
    uint32_t feet[2] = {0, Key("foot2")};
    module->SetupLegs(Key("pelvis"), feet, nullptr, nullptr, 2);
    EXPECT_EQ(module->active, 1);
    EXPECT_EQ(module->footBones[0], Node("foot0"));
    EXPECT_EQ(module->footBones[1], Node("foot2"));
    EXPECT_EQ(module->middleBones[1], Node("middle1"));
    footPlacementDelete(&module);
    EXPECT_EQ(module, nullptr);
}

struct SetupFailure {
    const char* name;
    const char* root;
    const char* foot1;
    int legs;
    int expectedLegs;
    int requests;
};
void PrintTo(const SetupFailure& c, std::ostream* os)
{
    *os << c.name;
}
class FootPlacementSetupFailure : public FootPlacementTest, public ::testing::WithParamInterface<SetupFailure> {};
TEST_P(FootPlacementSetupFailure, SwitchesTheModuleOffWithAMessage)
{
    const SetupFailure& c = GetParam();
    footKeys[1] = Key(c.foot1);
    test_support::MessageCapture messages;
    FootPlacement* module = nullptr;
    footPlacementEnable(&module, 1, actor.get(), Key(c.root), footKeys, middleKeys, upperKeys, c.legs, 0, 0,
                        nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->active, 0);
    EXPECT_EQ(module->legCount, c.expectedLegs);
    EXPECT_EQ(messages.CountStartingWith("FootPlacement::SetupLegs:"), 1);
    // The frame still runs, skipping what is missing: no request for a leg without bones.
    module->Update(1, 0.0f, 0.0f, &world);
    for (int i = 0; i < actor->constraintCount; ++i) {
        EXPECT_NE(actor->constraints[i].first, nullptr);
        EXPECT_NE(actor->constraints[i].third, nullptr);
    }
    EXPECT_EQ(actor->constraintCount, c.requests);
    footPlacementDelete(&module);
}
const SetupFailure kSetupFailures[] = {
    {"MissingFoot", "pelvis", "nofoot", 2, 2, 1},
    {"MissingRoot", "nopelvis", "foot1", 2, 2, 2},
    {"FiveLegs", "pelvis", "foot1", 5, 0, 0},
    {"NegativeLegs", "pelvis", "foot1", -1, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, FootPlacementSetupFailure, ::testing::ValuesIn(kSetupFailures),
                         test_support::CaseNameFrom(&SetupFailure::name));

TEST_F(FootPlacementTest, EnableMakesTheModuleOnceAndSwitchesIt)
{
    FootPlacement* slot = nullptr;
    EXPECT_EQ(footPlacementEnable(&slot, 0, actor.get(), 0, nullptr, nullptr, nullptr, 0, 1, 2, nullptr), nullptr);
    EXPECT_EQ(slot, nullptr) << "switching off makes nothing";
    SimActor* body = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
    FootPlacement* made =
        footPlacementEnable(&slot, 1, actor.get(), 0, nullptr, nullptr, nullptr, 0, 0x11, 0x22, body);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(made->actor, actor.get());
    EXPECT_EQ(made->legCount, 0) << "no root key: no legs";
    EXPECT_EQ(made->queryCategory, 0x11u);
    EXPECT_EQ(made->queryIgnore, 0x22u);
    EXPECT_EQ(made->excludedBody, body);
    EXPECT_EQ(footPlacementEnable(&slot, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 0x33, 0x44, nullptr), nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(made->active, 0);
    EXPECT_EQ(made->actor, actor.get()) << "switching off keeps the actor";
    EXPECT_EQ(made->queryCategory, 0x33u);
    EXPECT_EQ(made->excludedBody, nullptr);
    EXPECT_EQ(footPlacementEnable(&slot, 1, actor.get(), 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(made->active, 1);
    footPlacementDelete(&slot);
}

// One frame of 1/60 s from rest (pelvis spring at 0) with feet at (-25, 0) and (25, foot1Y).
// Placing: the pelvis target is the lowest ground less the actor's y, clamped to -30..10; the
// spring then moves by v = 60 x target x dt, x = v x dt = target / 60; each leg offset moves
// towards ground - (offset + x) by at most 90 / 60 = 1.5 (0.15 for a foot more than 5 above the
// lowest), within +-30. Relaxing: every offset moves towards 0 by 0.3 (unsupported, switched off
// or too fast) or 1.5 (ground heights too far apart).
struct SolveCase {
    const char* name;
    float ground0, ground1;
    bool boxes;
    float foot1Y;
    float actorY;
    int supported;
    int active;
    float speed;
    float startOffset;
    float target;
    float offset0, offset1;
};
void PrintTo(const SolveCase& c, std::ostream* os)
{
    *os << c.name;
}
class FootPlacementSolve : public FootPlacementTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(FootPlacementSolve, OneFrame)
{
    const SolveCase& c = GetParam();
    if (c.boxes) {
        Ground(-25.0f, c.ground0);
        Ground(25.0f, c.ground1);
    }
    PlaceFeet(c.foot1Y);
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->active, 1);
    module->active = c.active;
    module->legOffsets[0] = c.startOffset;
    module->legOffsets[1] = c.startOffset;
    actor->position.y = c.actorY;
    module->Update(c.supported, -5.0f, c.speed, &world);
    EXPECT_NEAR(module->pelvisSpring.target, c.target, 1e-4f);
    EXPECT_NEAR(module->pelvisSpring.position, c.target / 60.0f, 1e-5f);
    EXPECT_NEAR(module->legOffsets[0], c.offset0, 1e-4f);
    EXPECT_NEAR(module->legOffsets[1], c.offset1, 1e-4f);
    footPlacementDelete(&module);
}

const SolveCase kSolveCases[] = {
    // 0 - (-29/60) = 0.48333 within the step; -29 + 0.48333 beyond it.
    {"Places29Apart", 0.0f, -29.0f, true, 0.0f, 0.0f, 1, 1, 0.0f, 0.0f, -29.0f, 29.0f / 60.0f, -1.5f},
    // Feet too far apart relax at the full step of 1.5; the other reasons at 0.3.
    {"Relaxes31Apart", 0.0f, -31.0f, true, 0.0f, 0.0f, 1, 1, 0.0f, 10.0f, 0.0f, 8.5f, 8.5f},
    {"UnsupportedRelaxes", 0.0f, -10.0f, true, 0.0f, 0.0f, 0, 1, 0.0f, 10.0f, 0.0f, 9.7f, 9.7f},
    {"InactiveRelaxes", 0.0f, -10.0f, true, 0.0f, 0.0f, 1, 0, 0.0f, -10.0f, 0.0f, -9.7f, -9.7f},
    {"Speed200Relaxes", 0.0f, -29.0f, true, 0.0f, 0.0f, 1, 1, 200.0f, 10.0f, 0.0f, 9.7f, 9.7f},
    {"Speed199Places", 0.0f, -29.0f, true, 0.0f, 0.0f, 1, 1, 199.9f, 0.0f, -29.0f, 29.0f / 60.0f, -1.5f},
    // -40 - (-0.5) and 15 - 1/6 are both beyond the step.
    {"GroundFar40BelowPelvisAtMinus30", -40.0f, -40.0f, true, 0.0f, 0.0f, 1, 1, 0.0f, 0.0f, -30.0f, -1.5f, -1.5f},
    {"Ground15AbovePelvisAt10", 15.0f, 15.0f, true, 0.0f, 0.0f, 1, 1, 0.0f, 0.0f, 10.0f, 1.5f, 1.5f},
    // Foot 1 stands 6 above foot 0: it moves 0.15 where foot 0 moves 1.5.
    {"RaisedFootMovesSlowly", -10.0f, -10.0f, true, 6.0f, 0.0f, 1, 1, 0.0f, 0.0f, -10.0f, -1.5f, -0.15f},
    {"FootOnly4AboveMovesFully", -10.0f, -10.0f, true, 4.0f, 0.0f, 1, 1, 0.0f, 0.0f, -10.0f, -1.5f, -1.5f},
    // Ground 45 above the actor: 29.5 + 1.5 stops at 30.
    {"OffsetStopsAt30", 0.0f, 0.0f, true, 0.0f, -45.0f, 1, 1, 0.0f, 29.5f, 10.0f, 30.0f, 30.0f},
    // No ground under either foot: the default height -5 stands in.
    {"NoGroundTakesTheDefaultHeight", 0.0f, 0.0f, false, 0.0f, 0.0f, 1, 1, 0.0f, 0.0f, -5.0f, -1.5f, -1.5f},
};
INSTANTIATE_TEST_SUITE_P(Cases, FootPlacementSolve, ::testing::ValuesIn(kSolveCases),
                         test_support::CaseNameFrom(&SolveCase::name));

TEST_F(FootPlacementTest, ProbeFindsGroundFromFiftyAboveToSixtyBelowAndSkipsTheExcludedBody)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    // Foot 0 over ground 39 above it (the sphere starts with its bottom at 40), foot 1 over
    // ground 61 below it (beyond the sweep's reach).
    Ground(-25.0f, 39.0f);
    Ground(25.0f, -61.0f);
    const Vector3 starts[2] = {{-25.0f, 0.0f, 0.0f, 1.0f}, {25.0f, 0.0f, 0.0f, 1.0f}};
    module->ProbeGround(&world, 7.0f, starts);
    EXPECT_NEAR(module->groundHeights[0], 39.0f, 1e-3f);
    EXPECT_EQ(module->groundHeights[1], 7.0f) << "out of reach: the default height";
    // The excluded body is not ground.
    module->excludedBody = added[0];
    module->ProbeGround(&world, 7.0f, starts);
    EXPECT_EQ(module->groundHeights[0], 7.0f);
    footPlacementDelete(&module);
}

TEST_F(FootPlacementTest, UpdateMovesThePelvisAndAsksOneReachPerLegInActorSpace)
{
    // The actor stands at (100, 0, 0): its world matrix carries actor space there.
    actor->world.m[3][0] = 100.0f;
    Ground(75.0f, -10.0f);
    Ground(125.0f, -10.0f);

    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    ActorNode* pelvis = Node("pelvis");
    pelvis->position.y = 50.0f;
    actor->constraintCount = 3;  // last frame's requests are dropped
    module->Update(1, 0.0f, 0.0f, &world);

    EXPECT_NEAR(module->footPositions[0].x, 75.0f, 1e-4f);
    EXPECT_NEAR(module->footPositions[1].x, 125.0f, 1e-4f);
    const float x = -10.0f / 60.0f;
    EXPECT_NEAR(pelvis->position.y, 50.0f + x, 1e-4f);
    ASSERT_EQ(actor->constraintCount, 2);
    for (int i = 0; i < 2; ++i) {
        const ActorConstraint& r = actor->constraints[i];
        EXPECT_NEAR(r.target.x, i == 0 ? -25.0f : 25.0f, 1e-3f) << "back in actor space";
        EXPECT_NEAR(r.target.y, -1.5f + x, 1e-4f);
        EXPECT_EQ(r.first, Node("upper" + std::to_string(i)));
        EXPECT_EQ(r.second, Node("middle" + std::to_string(i)));
        EXPECT_EQ(r.third, Node("foot" + std::to_string(i)));
        EXPECT_EQ(r.weight, 1.0f);
        EXPECT_EQ(r.worldTarget, 0u);
    }
    footPlacementDelete(&module);
}

TEST_F(FootPlacementTest, AnotherOwnerOfTheListTakesTheRequests)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    ActorConstraint items[1] = {};
    FootPlacementPoseSource source{items, 0, 1, 5, nullptr, nullptr, nullptr};
    module->poseSource = &source;
    actor->constraintCount = 2;
    module->Update(1, 0.0f, 0.0f, &world);
    EXPECT_EQ(source.count, 1) << "emptied, then one request; the second finds the list full";
    EXPECT_EQ(items[0].third, Node("foot0"));
    EXPECT_EQ(actor->constraintCount, 2) << "the actor's own list is left alone";
    footPlacementDelete(&module);
}

struct RequestCase {
    const char* name;
    float weight;
    int capacity;
    int count;
    bool items;
    int added;
    float stored;
};
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}
class FootPlacementRequest : public ::testing::TestWithParam<RequestCase> {};
TEST_P(FootPlacementRequest, ClampsTheWeightAndDropsWhenFull)
{
    const RequestCase& c = GetParam();
    ActorConstraint items[2] = {};
    items[0].weight = -7.0f;
    items[1].weight = -7.0f;
    int32_t count = c.count;
    ActorNode nodes[3] = {};
    const Vector3 target = {1.0f, 2.0f, 3.0f, 1.0f};
    EXPECT_EQ(footPlacementAddRequest(c.items ? items : nullptr, c.capacity, &count, target, &nodes[0], &nodes[1],
                                      &nodes[2], c.weight),
              c.added);
    EXPECT_EQ(count, c.count + c.added);
    if (c.added) {
        const ActorConstraint& r = items[c.count];
        EXPECT_EQ(r.weight, c.stored);
        EXPECT_EQ(r.target.y, 2.0f);
        EXPECT_EQ(r.first, &nodes[0]);
        EXPECT_EQ(r.second, &nodes[1]);
        EXPECT_EQ(r.third, &nodes[2]);
        EXPECT_EQ(r.worldTarget, 0u);
    } else {
        EXPECT_EQ(items[0].weight, -7.0f);
        EXPECT_EQ(items[1].weight, -7.0f);
    }
}
const RequestCase kRequests[] = {
    {"WeightAboveOneStoredAsOne", 1.5f, 2, 0, true, 1, 1.0f},
    {"NegativeWeightStoredAsZero", -0.5f, 2, 0, true, 1, 0.0f},
    {"WeightKept", 0.25f, 2, 1, true, 1, 0.25f},
    {"FullListDrops", 1.0f, 2, 2, true, 0, 0.0f},
    {"NoItemsDrops", 1.0f, 2, 0, false, 0, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, FootPlacementRequest, ::testing::ValuesIn(kRequests),
                         test_support::CaseNameFrom(&RequestCase::name));

// Sixty frames of placing towards ground 70 below the actor: the pelvis aims at -30, and the leg
// offsets, needing about -40, move 1.5 a frame and stop at -30.
TEST_F(FootPlacementTest, OffsetsMoveOneAndAHalfAFrameAndStopAtTheRange)
{
    Ground(-25.0f, -20.0f);
    Ground(25.0f, -20.0f);
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    actor->position.y = 50.0f;
    float previous = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        module->Update(1, 0.0f, 0.0f, &world);
        const float moved = previous - module->legOffsets[0];
        EXPECT_LE(moved, 1.5f + 1e-4f) << "frame " << frame;
        if (frame == 0) {
            EXPECT_NEAR(moved, 1.5f, 1e-4f);
        }
        previous = module->legOffsets[0];
    }
    EXPECT_EQ(module->legOffsets[0], -30.0f);
    EXPECT_NEAR(module->pelvisSpring.target, -30.0f, 1e-4f);
    footPlacementDelete(&module);
}

} // namespace

namespace {

// The frame's drive over a model instance that holds the actor.
struct PoseCalls {
    std::vector<std::string> calls;
};
PoseCalls* g_poseCalls = nullptr;

class FootPlacementDrive : public FootPlacementTest {
protected:
    void SetUp() override
    {
        FootPlacementTest::SetUp();
        instance = std::make_unique<CQActorInstance>(0, HashName("walker"), int16_t(1), kInstAnimating, 0u);
        instance->actor = reinterpret_cast<bActor*>(actor.get());
        g_poseCalls = &poseCalls;
    }
    void TearDown() override
    {
        instance->actor = nullptr;
        instance.reset();
        g_poseCalls = nullptr;
        FootPlacementTest::TearDown();
    }
    std::unique_ptr<CQActorInstance> instance;
    PoseCalls poseCalls;
};

TEST_F(FootPlacementDrive, UpdatesTheModuleBetweenTheInstancesPoseCalls)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    ActorConstraint items[4] = {};
    FootPlacementPoseSource source{items, 0, 4, 0,
                                   [](FootPlacementPoseSource*) {
                                       g_poseCalls->calls.push_back("entry");
                                       return 1;
                                   },
                                   [](FootPlacementPoseSource*) { g_poseCalls->calls.push_back("own"); },
                                   [](FootPlacementPoseSource*, int value) {
                                       g_poseCalls->calls.push_back("notify " + std::to_string(value));
                                   }};
    module->poseSource = &source;
    footPlacementDriveFrame(&module, instance.get(), 1, 0.0f, 0.0f, &world);
    ASSERT_NE(module, nullptr) << "the same actor keeps the module";
    EXPECT_EQ(source.count, 2);
    EXPECT_EQ(poseCalls.calls, (std::vector<std::string>{"entry", "own", "notify 1"}));
    EXPECT_NE(instance->stateFlags & kInstTransformDirtyOnce, 0u) << "marked dirty for the frame's draw";
    EXPECT_NE(instance->stateFlags & kInstPoseDirtyOnce, 0u);
    footPlacementDelete(&module);
}

TEST_F(FootPlacementDrive, NothingWhileTheInstanceIsNotAnimating)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    instance->stateFlags &= ~kInstAnimating;
    actor->constraintCount = 3;
    footPlacementDriveFrame(&module, instance.get(), 1, 0.0f, 0.0f, &world);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(actor->constraintCount, 3);
    footPlacementDelete(&module);
}

TEST_F(FootPlacementDrive, AnotherActorOnTheInstanceDeletesTheModule)
{
    FootPlacement* module = nullptr;
    Enable(&module, 2);
    ASSERT_NE(module, nullptr);
    std::unique_ptr<Actor, ActorDeleter> other(bCreateActor(nullptr, data->get(), 1, 4, 0, 0));
    ASSERT_NE(other, nullptr);
    instance->actor = reinterpret_cast<bActor*>(other.get());
    other->constraintCount = 0;
    footPlacementDriveFrame(&module, instance.get(), 1, 0.0f, 0.0f, &world);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(other->constraintCount, 0);
    instance->actor = reinterpret_cast<bActor*>(actor.get());
}

} // namespace
