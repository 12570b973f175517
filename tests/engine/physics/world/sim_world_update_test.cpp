// The world update: substeps cut from frame times by the accumulator, the flags that tell the
// stages where they are, the passes of a substep, the stages of a pass in order with their
// conditions, answering collision events and cutting a pass at the earliest impact, and the
// one-update-at-a-time rule. Stages of other subsystems are recording hooks.

#include "engine/physics/world/sim_world_update.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::CaseNameFrom;

// What the recording hooks saw, in order.
struct StageLog {
    std::vector<std::string> stages;
    std::vector<uint32_t> substepFlags;   // the world's flags at the end of each substep
    std::vector<float> detectLengths;     // the pass length when detection ran
    std::vector<uint32_t> detectFlags;    // the world's flags then
    std::vector<float> bounceShares;
    std::vector<const SimCollisionEvent*> bounced;
    std::vector<const SimActor*> integrated;
    std::vector<float> integrateLengths;
};
StageLog g_log;

void Note(const char* stage)
{
    g_log.stages.push_back(stage);
}

// A hook table that writes every stage's name into the log.
SimStepHooks RecordingHooks()
{
    SimStepHooks h{};
    h.force = [](SimWorld*, SimActor*, float) { Note("force"); };
    h.integrate = [](SimWorld*, SimActor* body, float length) {
        Note("integrate");
        g_log.integrated.push_back(body);
        g_log.integrateLengths.push_back(length);
    };
    h.integrateVelocity = [](SimWorld*, SimActor*, float) { Note("integrateVelocity"); };
    h.predictAndRest = [](SimWorld*, SimActor*, float) { Note("predictAndRest"); };
    h.refreshContacts = [](SimWorld*) { Note("refreshContacts"); };
    h.contactResponse = [](SimWorld*, float) { Note("contactResponse"); };
    h.contactCorrection = [](SimWorld*) { Note("contactCorrection"); };
    h.cacheNewContacts = [](SimWorld*) { Note("cacheNewContacts"); };
    h.prepareJoints = [](SimWorld*, float) { Note("prepareJoints"); };
    h.applyJointForces = [](SimWorld*, float) { Note("applyJointForces"); };
    h.applySprings = [](SimWorld*, float) { Note("applySprings"); };
    h.sleepBySystem = [](SimWorld*) { Note("sleepBySystem"); };
    h.sleepByIsland = [](SimWorld*) { Note("sleepByIsland"); };
    h.constraintPasses = [](SimWorld*, float) { Note("constraintPasses"); };
    h.collisionDetect = [](SimWorld* world) {
        Note("collisionDetect");
        g_log.detectLengths.push_back(world->passLength);
        g_log.detectFlags.push_back(world->flags);
    };
    h.reduceContacts = [](SimWorld*) { Note("reduceContacts"); };
    h.contactCallbacks = [](SimWorld*) { Note("contactCallbacks"); };
    h.bounce = [](SimWorld*, SimCollisionEvent* event, float share) {
        Note("bounce");
        g_log.bounced.push_back(event);
        g_log.bounceShares.push_back(share);
    };
    h.systemsFromActors = [](SimWorld*, float) { Note("systemsFromActors"); };
    h.systemUpdate = [](SimWorld*, float) { Note("systemUpdate"); };
    h.actorsFromSystems = [](SimWorld*) { Note("actorsFromSystems"); };
    h.nodesFromActors = [](SimWorld*) { Note("nodesFromActors"); };
    h.followImpulses = [](SimWorld*, float) { Note("followImpulses"); };
    h.meshUpdate = [](SimWorld*, SimActor*, float) { Note("meshUpdate"); };
    h.meshEnd = [](SimWorld*, SimActor*) { Note("meshEnd"); };
    return h;
}

void LinkActive(SimActor* sentinel, SimActor* body)
{
    body->prevActive = sentinel->prevActive;
    body->nextActive = sentinel;
    sentinel->prevActive->nextActive = body;
    sentinel->prevActive = body;
}

void UnlinkActive(SimActor* body)
{
    body->prevActive->nextActive = body->nextActive;
    body->nextActive->prevActive = body->prevActive;
    body->nextActive = nullptr;
    body->prevActive = nullptr;
}

// A world of 16 pairs with the recording hooks installed; the world and the hooks go when the
// test ends.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = StageLog{};
        hooks_ = RecordingHooks();
        saved_ = simSetStepHooks(&hooks_);
        ASSERT_EQ(simCreateWorld(&world_, 16, 0, nullptr, 0, 0, 0, 0, 0, 0), &world_);
        world_.afterSubstep = [](SimWorld* world) { g_log.substepFlags.push_back(world->flags); };
    }
    void TearDown() override
    {
        for (auto& body : linked_)
            UnlinkActive(body.get());
        simDestroyWorld(&world_);
        simSetStepHooks(saved_ == &hooks_ ? nullptr : saved_);
        g_log = StageLog{};
    }
    // A bare body record linked into an active ring (flag 0x400: the commit passes it over).
    SimActor* Active(int ring, uint32_t flags = kSimActorNoIntegration)
    {
        linked_.push_back(std::make_unique<SimActor>());
        SimActor* body = linked_.back().get();
        body->flags = flags;
        LinkActive(world_.awakeRings[ring], body);
        return body;
    }
    SimActor* Loose(uint32_t flags = 0, uint32_t userFlags = 0)
    {
        loose_.push_back(std::make_unique<SimActor>());
        loose_.back()->flags = flags;
        loose_.back()->userFlags = userFlags;
        return loose_.back().get();
    }
    // Appends an event to the world's event array.
    SimCollisionEvent& Event(SimActor* a, SimActor* b, float fraction, float closing, uint32_t feature = 0)
    {
        SimCollisionEvent& e = world_.events[world_.eventCount++];
        e = SimCollisionEvent{};
        e.contact.fraction = fraction;
        e.contact.contactFlags = feature;
        e.contact.normal = {0.0f, 1.0f, 0.0f, 0.0f};
        e.relativeVelocity = {0.0f, -closing, 0.0f, 0.0f};
        e.actorA = a;
        e.actorB = b;
        return e;
    }
    size_t Count(const char* stage) const
    {
        size_t n = 0;
        for (const std::string& s : g_log.stages)
            n += s == stage;
        return n;
    }

    // Worlds make their collision tree from the node pools.
    test_support::ScopedNodePools pools_;
    SimWorld world_{};
    SimStepHooks hooks_{};
    const SimStepHooks* saved_ = nullptr;
    std::vector<std::unique_ptr<SimActor>> linked_;
    std::vector<std::unique_ptr<SimActor>> loose_;
};

// ---------------------------------------------------------------------------------------------
// Frame-time sequences and the update's edge cases, in one table: per frame the substeps, the
// passes returned and the accumulator after it; the first and last substep flags; the time
// grown by whole steps. Detection may find, in every pass, one impact of a pair at a fraction
// of the pass with a closing speed.

constexpr float kStep = 1.0f / 120.0f;

float g_impact = 0.0f;
float g_closing = 0.0f;

// Records the pass and, when an impact is wanted, makes its event.
void DetectImpact(SimWorld* world)
{
    static SimActor a{}, b{};
    a.flags = kSimActorSwept;
    g_log.detectLengths.push_back(world->passLength);
    g_log.detectFlags.push_back(world->flags);
    world->eventCount = 0;
    if (g_impact <= 0.0f)
        return;
    SimCollisionEvent& e = world->events[world->eventCount++];
    e = SimCollisionEvent{};
    e.contact.fraction = g_impact;
    e.contact.normal = {1.0f, 0.0f, 0.0f, 0.0f};
    e.relativeVelocity = {-g_closing, 0.0f, 0.0f, 0.0f};
    e.actorA = &a;
    e.actorB = &b;
}

struct UpdateCase {
    const char* name;
    float step;
    float startAccumulator;
    uint32_t flags;                    // the update's flags argument
    int32_t maximumPasses;
    float impact, closing;             // impact 0: nothing is found
    std::vector<float> frames;
    std::vector<int> substeps;         // per frame
    std::vector<int> passes;           // per frame, as returned
    std::vector<float> accumulators;   // per frame, after it
};
void PrintTo(const UpdateCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateFrames : public UpdateTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateFrames, SubstepsPassesAccumulatorAndFlags)
{
    const UpdateCase& c = GetParam();
    world_.stepLength = c.step;
    world_.accumulator = c.startAccumulator;
    world_.maximumPasses = c.maximumPasses;
    g_impact = c.impact;
    g_closing = c.closing;
    hooks_.collisionDetect = DetectImpact;
    float expectedTime = 0.0f;
    for (size_t f = 0; f < c.frames.size(); ++f) {
        g_log.substepFlags.clear();
        const int32_t passes = simWorldUpdate(&world_, c.frames[f], c.flags, 8);
        const int k = c.substeps[f];
        EXPECT_EQ(passes, c.passes[f]) << "frame " << f;
        ASSERT_EQ(int(g_log.substepFlags.size()), k) << "frame " << f;
        EXPECT_NEAR(world_.accumulator, c.accumulators[f], 1e-7) << "frame " << f;
        for (int s = 0; s < k; ++s) {
            const uint32_t flags = g_log.substepFlags[size_t(s)];
            EXPECT_EQ((flags & kSimWorldFirstSubstep) != 0, s == 0) << "frame " << f << " substep " << s;
            EXPECT_EQ((flags & kSimWorldLastSubstep) != 0, s == k - 1) << "frame " << f << " substep " << s;
        }
        for (int s = 0; s < k; ++s)
            expectedTime += c.step;
        EXPECT_EQ(world_.time, expectedTime) << "frame " << f << ": whole steps only";
        if (world_.flags & kSimWorldPaused) {
            EXPECT_EQ(world_.lastFrameTime, 0.0f) << "a paused update leaves the world alone";
            continue;
        }
        EXPECT_EQ(world_.lastFrameTime, c.frames[f]);
        EXPECT_EQ(world_.flags & kSimWorldFirstSubstep, k > 0 ? 0u : kSimWorldFirstSubstep);
    }
    g_impact = 0.0f;
}

constexpr uint32_t kKeep = kSimUpdateKeepFlags;

INSTANTIATE_TEST_SUITE_P(
    Sequences, UpdateFrames,
    ::testing::Values(
        UpdateCase{"ZeroFrameKeepsANegativeAccumulator", kStep, -0.001f, kKeep, 4, 0, 0, {0.0f}, {0}, {0}, {-0.001f}},
        UpdateCase{"SixtyFramesASecondRunTwoSubstepsEach", kStep, 0.0f, kKeep, 4, 0, 0,
                   {1.0f / 60, 1.0f / 60, 1.0f / 60}, {2, 2, 2}, {2, 2, 2}, {0.0f, 0.0f, 0.0f}},
        UpdateCase{"HalfAStepRunsOneSubstepThenRepaysIt", kStep, 0.0f, kKeep, 4, 0, 0, {0.5f * kStep, 0.5f * kStep},
                   {1, 0}, {1, 0}, {-0.5f * kStep, 0.0f}},
        UpdateCase{"ALeftoverBelowTheLimitIsDropped", kStep, 0.0f, kKeep, 4, 0, 0, {0.01f * kStep}, {0}, {0}, {0.0f}},
        UpdateCase{"JustOverTheLimitRunsASubstep", kStep, 0.0f, kKeep, 4, 0, 0, {0.03f * kStep}, {1}, {1},
                   {-0.97f * kStep}},
        UpdateCase{"ASingleSubstepIsFirstAndLast", kStep, 0.0f, kKeep, 4, 0, 0, {kStep}, {1}, {1}, {0.0f}},
        UpdateCase{"FortyFiveFramesOnSixtyHertzSteps", 1.0f / 60, 0.0f, kKeep, 4, 0, 0,
                   {1.0f / 45, 1.0f / 45, 1.0f / 45}, {2, 1, 1}, {2, 1, 1},
                   {1.0f / 45 - 2.0f / 60, 2.0f / 45 - 3.0f / 60, 0.0f}},
        UpdateCase{"ALongFrameRunsManySubsteps", kStep, 0.0f, kKeep, 4, 0, 0, {0.1f}, {12}, {12}, {0.0f}},
        UpdateCase{"AFrameOfThreeAndAHalfSteps", kStep, 0.0f, kKeep, 4, 0, 0, {3.5f * kStep}, {4}, {4},
                   {-0.5f * kStep}},
        UpdateCase{"AnImpactEveryPassRunsFourPasses", kStep, 0.0f, kKeep, 4, 0.5f, 3.0f, {2 * kStep}, {2}, {8},
                   {0.0f}},
        UpdateCase{"OnePassWorldRunsOnePassASubstep", kStep, 0.0f, kSimWorldOnePass, 4, 0.5f, 3.0f, {2 * kStep}, {2},
                   {2}, {0.0f}},
        UpdateCase{"EarlySlowImpactRestsAndDoesNotCut", kStep, 0.0f, kKeep, 4, 0.0005f, 5.0f, {kStep}, {1}, {1},
                   {0.0f}},
        UpdateCase{"EarlyFastImpactCutsEveryPass", kStep, 0.0f, kKeep, 4, 0.0005f, 50.0f, {kStep}, {1}, {4}, {0.0f}},
        UpdateCase{"PausedKeepsAccumulatorAndTime", kStep, 0.003f, kSimWorldPaused, 4, 0, 0, {1.0f / 60}, {0}, {0},
                   {0.003f}}),
    CaseNameFrom(&UpdateCase::name));

TEST_F(UpdateTest, FlagsReplaceTheWorldsUnlessBit31IsSet)
{
    world_.flags = 0x8000 | 0x100;
    simWorldUpdate(&world_, 0.0f, kSimUpdateKeepFlags, 8);
    EXPECT_EQ(world_.flags & ~kSimWorldFirstSubstep, 0x8100u);
    simWorldUpdate(&world_, 0.0f, 0x200, 8);
    EXPECT_EQ(world_.flags & ~kSimWorldFirstSubstep, 0x200u);
}

TEST_F(UpdateTest, APausedWorldOnlySynchronisesAndKeepsItsTime)
{
    world_.accumulator = -0.002f;
    world_.time = 3.0f;
    EXPECT_EQ(simWorldUpdate(&world_, 1.0f / 30, kSimWorldPaused, 8), 0);
    EXPECT_EQ(world_.accumulator, -0.002f);
    EXPECT_EQ(world_.time, 3.0f);
    EXPECT_EQ(g_log.stages, (std::vector<std::string>{"nodesFromActors", "actorsFromSystems"}));
    EXPECT_TRUE(g_log.substepFlags.empty());
    // Kept flags keep the pause too.
    EXPECT_EQ(simWorldUpdate(&world_, 1.0f / 30, kSimUpdateKeepFlags, 8), 0);
    EXPECT_EQ(world_.time, 3.0f);
}

TEST_F(UpdateTest, TheUpdateSynchronisesAroundItsSubstepsUnlessTold)
{
    Active(0, kSimActorNoIntegration | kSimActorAnimated);
    Active(0, kSimActorNoIntegration | kSimActorAnimated | kSimActorNotTreeMesh);
    Active(0, kSimActorNoIntegration);
    simWorldUpdate(&world_, kStep, 0, 8);
    // Follow impulses, the mesh call of the one linked front body with mesh calls, the
    // substep, then the systems and the end call of both bodies with mesh calls.
    ASSERT_GE(g_log.stages.size(), 4u);
    EXPECT_EQ(g_log.stages[0], "followImpulses");
    EXPECT_EQ(g_log.stages[1], "meshUpdate");
    EXPECT_EQ(Count("meshUpdate"), 1u);
    const size_t n = g_log.stages.size();
    EXPECT_EQ(g_log.stages[n - 3], "actorsFromSystems");
    EXPECT_EQ(g_log.stages[n - 2], "meshEnd");
    EXPECT_EQ(g_log.stages[n - 1], "meshEnd");
    EXPECT_EQ(Count("nodesFromActors"), 1u) << "after the substep";

    g_log.stages.clear();
    simWorldUpdate(&world_, kStep, kSimWorldNoFollowImpulses | kSimWorldNoMeshHooks, 8);
    EXPECT_EQ(Count("followImpulses"), 0u);
    EXPECT_EQ(Count("meshUpdate"), 0u);
    EXPECT_EQ(Count("meshEnd"), 2u) << "the end call is not switched off by 0x800";

    g_log.stages.clear();
    simWorldUpdate(&world_, kStep, kSimWorldNoSystemSync, 8);
    for (const char* stage : {"followImpulses", "meshUpdate", "meshEnd", "actorsFromSystems", "nodesFromActors",
                              "systemsFromActors"})
        EXPECT_EQ(Count(stage), 0u) << stage;
}

// ---------------------------------------------------------------------------------------------
// The stages of one pass, in order, with their conditions.

struct StageCase {
    const char* name;
    uint32_t stageFlags;
    uint32_t worldFlags;
    uint32_t createFlags;
    int32_t joints, springs, systems;
    bool withEvent;
    std::vector<std::string> expected;
};
void PrintTo(const StageCase& c, std::ostream* os)
{
    *os << c.name;
}

class StepStages : public UpdateTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StepStages, RunInOrderUnderTheirConditions)
{
    const StageCase& c = GetParam();
    Active(0);
    world_.stageFlags = c.stageFlags;
    world_.flags = c.worldFlags | kSimWorldFinalPass;
    world_.createFlags = c.createFlags;
    world_.jointRecordCount = c.joints;
    world_.springCount = c.springs;
    world_.systemCount = c.systems;
    if (c.withEvent) {
        // Detection finds one resting event of a pair that takes no answer.
        hooks_.collisionDetect = [](SimWorld* world) {
            Note("collisionDetect");
            world->eventCount = 1;
            world->events[0] = SimCollisionEvent{};
        };
    }
    const float consumed = simWorldStep(&world_, 0.004f, world_.flags, 3);
    EXPECT_EQ(consumed, 0.004f);
    EXPECT_EQ(world_.passLength, 0.004f);
    EXPECT_EQ(world_.collisionOptions, 3u);
    EXPECT_EQ(g_log.stages, c.expected);
}

const std::vector<std::string> kEveryStage = {
    "force", "refreshContacts", "prepareJoints", "contactResponse", "applyJointForces", "applySprings",
    "integrateVelocity", "systemsFromActors", "constraintPasses", "systemUpdate", "predictAndRest", "sleepByIsland",
    "collisionDetect", "reduceContacts", "contactCallbacks", "contactCorrection", "cacheNewContacts"};

INSTANTIATE_TEST_SUITE_P(
    Conditions, StepStages,
    ::testing::Values(
        StageCase{"EveryStage", 0x3ff, 0, 0, 1, 1, 1, true, kEveryStage},
        StageCase{"NothingOptional", 0, kSimWorldNoSystemSync, kSimCreateNoSleep, 0, 0, 0, false,
                  {"force", "refreshContacts", "prepareJoints", "integrateVelocity", "predictAndRest",
                   "collisionDetect", "reduceContacts", "contactCallbacks"}},
        StageCase{"JointForcesNeedJointsAndTheirFlag", 0x200, 0, kSimCreateNoSleep, 0, 0, 0, false,
                  {"force", "refreshContacts", "prepareJoints", "integrateVelocity", "systemsFromActors",
                   "predictAndRest", "collisionDetect", "reduceContacts", "contactCallbacks"}},
        StageCase{"JointsWithoutTheFlag", 0x0, 0, kSimCreateNoSleep, 3, 0, 0, false,
                  {"force", "refreshContacts", "prepareJoints", "integrateVelocity", "systemsFromActors",
                   "predictAndRest", "collisionDetect", "reduceContacts", "contactCallbacks"}},
        StageCase{"AnyConstraintBitRunsThePasses", 0x20, kSimWorldNoSystemSync, kSimCreateNoSleep, 0, 0, 0, false,
                  {"force", "refreshContacts", "prepareJoints", "integrateVelocity", "constraintPasses",
                   "predictAndRest", "collisionDetect", "reduceContacts", "contactCallbacks"}},
        StageCase{"SleepBySystems", 0x80, kSimWorldNoSystemSync, kSimCreateSleepBySystem, 0, 2, 0, false,
                  {"force", "refreshContacts", "prepareJoints", "applySprings", "integrateVelocity",
                   "predictAndRest", "sleepBySystem", "collisionDetect", "reduceContacts", "contactCallbacks",
                   "contactCorrection"}},
        StageCase{"NoSleepEvenBySystems", 0x40, kSimWorldNoSystemSync, kSimCreateNoSleep | kSimCreateSleepBySystem, 0,
                  0, 1, true,
                  {"force", "refreshContacts", "prepareJoints", "contactResponse", "integrateVelocity",
                   "systemUpdate", "predictAndRest", "collisionDetect", "reduceContacts", "contactCallbacks",
                   "cacheNewContacts"}}),
    CaseNameFrom(&StageCase::name));

TEST_F(UpdateTest, TheForceStageCallsTheWorldsOwnForceCallbackForEveryBody)
{
    hooks_.force = simActorForceStep;
    Active(0);
    Active(0);
    world_.forceCallback = [](SimWorld*, SimActor*, float length) {
        Note("ownForce");
        g_log.integrateLengths.push_back(length);
    };
    world_.flags = kSimWorldFinalPass;
    simWorldStep(&world_, 0.005f, world_.flags, 8);
    EXPECT_EQ(Count("ownForce"), 2u) << "once for each body of ring 0";
    EXPECT_EQ(g_log.integrateLengths, (std::vector<float>{0.005f, 0.005f}));
}

TEST_F(UpdateTest, WithoutAForceStageTheWorldsForceCallbackIsTheStage)
{
    hooks_.force = nullptr;
    Active(0);
    world_.forceCallback = [](SimWorld*, SimActor*, float) { Note("ownForce"); };
    world_.flags = kSimWorldFinalPass;
    simWorldStep(&world_, 0.005f, world_.flags, 8);
    EXPECT_EQ(Count("ownForce"), 1u);
}

TEST_F(UpdateTest, TheBuiltInTableRunsTheBodyMotionStages)
{
    simSetStepHooks(nullptr);
    const SimStepHooks& h = simGetStepHooks();
    EXPECT_EQ(h.force, &simActorForceStep);
    EXPECT_EQ(h.integrate, &simDefaultIntegrateCallback);
    EXPECT_EQ(h.integrateVelocity, &simActorIntegrateVelocity);
    EXPECT_EQ(h.predictAndRest, &simActorPredictAndRestStep);
    simSetStepHooks(&hooks_);
}

TEST_F(UpdateTest, WithoutHooksAPassRunsAndConsumesItsLength)
{
    const SimStepHooks empty{};
    simSetStepHooks(&empty);
    Active(0);
    world_.flags = kSimWorldFinalPass;
    EXPECT_EQ(simWorldStep(&world_, 0.004f, world_.flags, 8), 0.004f);
    EXPECT_EQ(simWorldUpdate(&world_, 1.0f / 60, kSimUpdateKeepFlags, 8), 2);
    EXPECT_TRUE(g_log.stages.empty());
    simSetStepHooks(&hooks_);
}

// ---------------------------------------------------------------------------------------------
// Walking the active rings.

struct ActiveWalkCase {
    const char* name;
    int ring;
    uint32_t mask, value;
    int frontOnly;
    int stopAt;                  // the visit that answers 0, or -1
    std::vector<int> visited;    // indices of the bodies below
    int result;
};
void PrintTo(const ActiveWalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActiveWalk : public UpdateTest, public ::testing::WithParamInterface<ActiveWalkCase> {};

TEST_P(ActiveWalk, VisitsTheBodiesThatMatch)
{
    const ActiveWalkCase& c = GetParam();
    // Ring 0: two linked bodies, then a plain one, then a linked one; ring 1: one body.
    const uint32_t flags[4] = {kSimActorAnimated, kSimActorAnimated | 0x4, 0x4, kSimActorAnimated};
    std::vector<SimActor*> bodies;
    for (uint32_t f : flags)
        bodies.push_back(Active(0, f));
    bodies.push_back(Active(1, 0));
    struct Walk {
        std::vector<SimActor*>* bodies;
        std::vector<int> seen;
        int stopAt;
    } walk{&bodies, {}, c.stopAt};
    const int result = simWorldForEachActiveMasked(
        &world_,
        [](SimWorld*, SimActor* body, void* user) {
            auto* w = static_cast<Walk*>(user);
            for (size_t i = 0; i < w->bodies->size(); ++i)
                if ((*w->bodies)[i] == body)
                    w->seen.push_back(int(i));
            return w->seen.back() == w->stopAt ? 0 : 1;
        },
        &walk, c.ring, c.mask, c.value, c.frontOnly);
    EXPECT_EQ(walk.seen, c.visited);
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, ActiveWalk,
    ::testing::Values(ActiveWalkCase{"EveryBodyOfRingZero", 0, 0, 0, 0, -1, {0, 1, 2, 3}, 1},
                      ActiveWalkCase{"RingOne", 1, 0, 0, 0, -1, {4}, 1},
                      ActiveWalkCase{"MaskedBodies", 0, 0x4, 0x4, 0, -1, {1, 2}, 1},
                      ActiveWalkCase{"MaskedToZero", 0, 0x4, 0, 0, -1, {0, 3}, 1},
                      ActiveWalkCase{"FrontOnlyStopsAtTheFirstUnlinked", 0, 0, 0, 1, -1, {0, 1}, 1},
                      ActiveWalkCase{"AVisitAnsweringZeroStopsTheWalk", 0, 0, 0, 0, 1, {0, 1}, 0},
                      ActiveWalkCase{"NoSuchRing", 2, 0, 0, 0, -1, {}, 1}),
    CaseNameFrom(&ActiveWalkCase::name));

TEST_F(UpdateTest, AVisitMayUnlinkItsBody)
{
    for (int i = 0; i < 3; ++i)
        Active(0);
    int visits = 0;
    simWorldForEachActive(
        &world_,
        [](SimWorld*, SimActor* body, void* user) {
            ++*static_cast<int*>(user);
            body->prevActive->nextActive = body->nextActive;
            body->nextActive->prevActive = body->prevActive;
            body->nextActive = body->prevActive = body;
            return 1;
        },
        &visits, 0);
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(world_.awakeRings[0]->nextActive, world_.awakeRings[0]);
    for (auto& body : linked_) {
        body->nextActive = body->prevActive = body.get();
    }
}

// ---------------------------------------------------------------------------------------------
// Collision events.

struct EventRestCase {
    const char* name;
    float fraction;
    float closing;   // speed along -normal
    bool rests;
};
void PrintTo(const EventRestCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventRest : public ::testing::TestWithParam<EventRestCase> {};

TEST_P(EventRest, ByFractionAndClosingSpeed)
{
    const EventRestCase& c = GetParam();
    SimCollisionEvent e{};
    e.contact.fraction = c.fraction;
    e.contact.normal = {0.0f, 0.0f, 1.0f, 0.0f};
    e.relativeVelocity = {3.0f, 0.0f, -c.closing, 0.0f};
    EXPECT_EQ(simEventIsResting(e), c.rests);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventRest,
    ::testing::Values(EventRestCase{"TouchingAtTheStart", 0.0f, 500.0f, true},
                      EventRestCase{"EarlyAndSlow", 0.0005f, 5.0f, true},
                      EventRestCase{"EarlyButFast", 0.0005f, 50.0f, false},
                      EventRestCase{"EarlyAndSeparatingFast", 0.0005f, -50.0f, false},
                      EventRestCase{"AtTheFractionBoundAndSlow", 0.001f, 9.0f, true},
                      EventRestCase{"PastTheFractionBound", 0.0011f, 0.0f, false},
                      EventRestCase{"LateInThePass", 0.5f, 0.0f, false}),
    CaseNameFrom(&EventRestCase::name));

struct AnswerCase {
    const char* name;
    uint32_t stageFlags;
    uint32_t userA, userB;
    uint32_t flagsA, flagsB;
    bool answered;
};
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventAnswer : public UpdateTest, public ::testing::WithParamInterface<AnswerCase> {};

// Three events of one pair, one never answered and one separating: the two answerable share
// the answer, and only the approaching one is bounced.
TEST_P(EventAnswer, APairTakesAnswersByItsFlags)
{
    const AnswerCase& c = GetParam();
    world_.stageFlags = c.stageFlags;
    SimActor* a = Loose(c.flagsA, c.userA);
    SimActor* b = Loose(c.flagsB, c.userB);
    SimCollisionEvent& approaching = Event(a, b, 0.3f, 2.0f);
    Event(a, b, 0.3f, 2.0f, kSimEventNotAnswered);
    Event(a, b, 0.3f, -1.0f);
    simWorldAnswerAllEvents(&world_);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(world_.events[i].handledFlags & kSimEventHandled, 0u) << i;
    if (c.answered) {
        EXPECT_EQ(g_log.bounced, (std::vector<const SimCollisionEvent*>{&approaching}));
        EXPECT_EQ(g_log.bounceShares, (std::vector<float>{0.5f}));
    } else {
        EXPECT_TRUE(g_log.bounced.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, EventAnswer,
    ::testing::Values(AnswerCase{"AllThreeShareTheCallbackBit", 0x100, 0x100, 0x100, 0, 0, true},
                      AnswerCase{"TheWorldLacksTheBit", 0x240, 0x100, 0x100, 0, 0, false},
                      AnswerCase{"OneBodyLacksTheBit", 0x100, 0x100, 0x0ff, 0, 0, false},
                      AnswerCase{"ASweptBodyIsAlwaysAnswered", 0, 0, 0, 0, kSimActorSwept, true},
                      AnswerCase{"OtherBitsDoNotCount", 0xeff, 0xeff, 0xeff, 0x1, 0x1, false}),
    CaseNameFrom(&AnswerCase::name));

TEST_F(UpdateTest, GroupsAreConsecutiveEventsOfOnePair)
{
    world_.stageFlags = kSimStageEventCallbacks;
    SimActor* a = Loose(0, ~0u);
    SimActor* b = Loose(0, ~0u);
    SimActor* c = Loose(0, ~0u);
    Event(a, b, 0.4f, 1.0f);
    Event(a, b, 0.4f, 1.0f);
    Event(a, c, 0.4f, 1.0f);
    Event(b, a, 0.4f, 1.0f);  // the pair the other way round is another pair
    Event(a, b, 0.4f, 1.0f);  // not next to the first two: a group of its own
    simWorldAnswerAllEvents(&world_);
    EXPECT_EQ(g_log.bounceShares, (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(UpdateTest, RestingEventsAreAnsweredAndTheirBodiesPredictedAgain)
{
    world_.stageFlags = kSimStageEventCallbacks;
    SimActor* a = Loose(0, kSimUserEventCallbacks);
    SimActor* b = Loose(0, kSimUserEventCallbacks);
    SimActor* c = Loose(0, 0);
    SimActor* d = Loose(0, 0);
    Event(a, b, 0.0f, 1.0f);
    Event(a, b, 0.0005f, 1.0f);
    Event(a, b, 0.3f, 1.0f);   // does not rest: ends the group and is left
    Event(c, d, 0.0f, 1.0f);   // rests, but the pair takes no answer
    Event(a, nullptr, 0.0f, 1.0f);  // world geometry does not hold its body back
    simWorldAnswerRestingEvents(&world_, 0.006f);
    EXPECT_EQ(g_log.bounceShares, (std::vector<float>{0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(g_log.integrated, (std::vector<const SimActor*>{a, b, a}));
    EXPECT_EQ(g_log.integrateLengths, (std::vector<float>{0.006f, 0.006f, 0.006f}));
    EXPECT_EQ(world_.events[2].handledFlags, 0u);
    EXPECT_NE(world_.events[3].handledFlags & kSimEventHandled, 0u) << "handled though not answered";
}

TEST_F(UpdateTest, APassIsCutAtTheEarliestImpact)
{
    world_.stageFlags = kSimStageEventCallbacks;
    SimActor* body = Active(0);
    SimActor* a = Loose(kSimActorSwept);
    SimActor* b = Loose(kSimActorSwept);
    SimActor* c = Loose(kSimActorSwept);
    Event(a, b, 0.0f, 1.0f);     // resting: passed over here
    Event(a, c, 0.5f, 1.0f);
    Event(b, c, 0.25f, 1.0f);
    Event(b, c, 0.25f, 1.0f);
    Event(a, b, 0.25f, 1.0f);
    Event(c, a, 0.75f, 1.0f);
    world_.flags = 0;
    const float consumed = simWorldAdvanceToImpact(&world_, 0.008f);
    EXPECT_EQ(consumed, 0.25f * 0.008f);
    EXPECT_EQ(world_.passLength, 0.25f * 0.008f);
    EXPECT_EQ(g_log.integrated, (std::vector<const SimActor*>{body})) << "ring 0 predicted again";
    EXPECT_EQ(g_log.integrateLengths, (std::vector<float>{0.002f}));
    // Only the impacts at a quarter of the pass: the (b, c) pair twice, then (a, b).
    EXPECT_EQ(g_log.bounced, (std::vector<const SimCollisionEvent*>{&world_.events[2], &world_.events[3],
                                                                      &world_.events[4]}));
    EXPECT_EQ(g_log.bounceShares, (std::vector<float>{0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(world_.events[1].handledFlags, 0u);
    EXPECT_EQ(world_.events[5].handledFlags, 0u);
}

TEST_F(UpdateTest, TheFinalPassAnswersEveryImpactAndConsumesAll)
{
    SimActor* a = Loose(kSimActorSwept);
    SimActor* b = Loose(kSimActorSwept);
    Active(0);
    Event(a, b, 0.0f, 1.0f);
    Event(a, b, 0.5f, 1.0f);
    Event(b, a, 0.25f, 1.0f);
    world_.flags = kSimWorldFinalPass;
    EXPECT_EQ(simWorldAdvanceToImpact(&world_, 0.008f), 0.008f);
    EXPECT_EQ(world_.passLength, 0.002f) << "the pass length still says where the impact was";
    EXPECT_TRUE(g_log.integrated.empty()) << "nothing predicted again on the final pass";
    // The resting event is passed over; the other two groups are answered whatever their fraction.
    EXPECT_EQ(g_log.bounced, (std::vector<const SimCollisionEvent*>{&world_.events[1], &world_.events[2]}));
}

TEST_F(UpdateTest, ImpactsAtTheEndKeepThePass)
{
    SimActor* a = Loose(kSimActorSwept);
    SimActor* b = Loose(kSimActorSwept);
    Active(0);
    Event(a, b, 0.0f, 1.0f);
    Event(a, b, 1.0f, 1.0f);
    Event(b, a, 1.0f, 1.0f);
    world_.flags = 0;
    world_.passLength = 0.008f;
    EXPECT_EQ(simWorldAdvanceToImpact(&world_, 0.008f), 0.008f);
    EXPECT_EQ(world_.passLength, 0.008f);
    EXPECT_TRUE(g_log.integrated.empty());
    EXPECT_EQ(g_log.bounced, (std::vector<const SimCollisionEvent*>{&world_.events[1], &world_.events[2]}));
    EXPECT_EQ(g_log.bounceShares, (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(UpdateTest, OnlyRestingEventsLeaveThePassWhole)
{
    SimActor* a = Loose(kSimActorSwept);
    SimActor* b = Loose(kSimActorSwept);
    Event(a, b, 0.0f, 1.0f);
    Event(a, b, 0.0008f, 0.5f);
    world_.flags = 0;
    world_.passLength = 0.008f;
    EXPECT_EQ(simWorldAdvanceToImpact(&world_, 0.008f), 0.008f);
    EXPECT_TRUE(g_log.bounced.empty());
    world_.eventCount = 0;
    EXPECT_EQ(simWorldAdvanceToImpact(&world_, 0.008f), 0.008f);
}

// ---------------------------------------------------------------------------------------------
// Passes of a substep.

struct PassCase {
    const char* name;
    int32_t maximumPasses;
    uint32_t worldFlags;
    float impact;                       // fraction of every pass's impact; 0: no events
    std::vector<float> passLengths;     // as a share of the step
    bool lastIsFinal;                   // whether the last pass ran with the final-pass flag
    int bounces;
};
void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class SubstepPasses : public UpdateTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(SubstepPasses, ImpactsCutPassesUntilTheFinalOne)
{
    const PassCase& c = GetParam();
    world_.maximumPasses = c.maximumPasses;
    world_.flags = c.worldFlags;
    g_impact = c.impact;
    g_closing = 3.0f;
    // Every pass detects one impact of the pair at the same share of what is left.
    hooks_.collisionDetect = DetectImpact;
    const float step = 0.008f;
    const int32_t passes = simWorldSubstep(&world_, step, 0, 8);
    ASSERT_EQ(size_t(passes), c.passLengths.size());
    ASSERT_EQ(g_log.detectLengths.size(), c.passLengths.size());
    // Each pass is given what the passes before it left of the step.
    for (size_t i = 0; i < c.passLengths.size(); ++i) {
        EXPECT_NEAR(g_log.detectLengths[i], c.passLengths[i] * step, 1e-9) << "pass " << i;
        const bool final = i + 1 == c.passLengths.size() && c.lastIsFinal;
        EXPECT_EQ((g_log.detectFlags[i] & kSimWorldFinalPass) != 0, final) << "pass " << i;
    }
    EXPECT_EQ(int(g_log.bounced.size()), c.bounces);
    ASSERT_EQ(g_log.substepFlags.size(), 1u) << "the after-substep call, once";
    g_impact = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SubstepPasses,
    ::testing::Values(PassCase{"NoImpactOnePass", 4, 0, 0.0f, {1.0f}, false, 0},
                      PassCase{"AnImpactEveryPassRunsFour", 4, 0, 0.5f, {1.0f, 0.5f, 0.25f, 0.125f}, true, 4},
                      PassCase{"TwoPassesAtMost", 2, 0, 0.5f, {1.0f, 0.5f}, true, 2},
                      PassCase{"OnePassWorldAnswersEverythingAtOnce", 4, kSimWorldOnePass, 0.5f, {1.0f}, true, 1},
                      PassCase{"MaximumOfOnePass", 1, 0, 0.5f, {1.0f}, true, 1}),
    CaseNameFrom(&PassCase::name));

int g_detects = 0;

TEST_F(UpdateTest, TheUpdateReturnsThePassesOfAllItsSubsteps)
{
    world_.maximumPasses = 3;
    g_detects = 0;
    static SimActor a{}, b{};
    // One impact halfway through the first pass of the update, none after it.
    hooks_.collisionDetect = [](SimWorld* world) {
        world->eventCount = 0;
        if (g_detects++ != 0)
            return;
        SimCollisionEvent& e = world->events[world->eventCount++];
        e = SimCollisionEvent{};
        e.contact.fraction = 0.5f;
        e.actorA = &a;
        e.actorB = &b;
    };
    // Two substeps: the first cut once (two passes), the second whole (one).
    EXPECT_EQ(simWorldUpdate(&world_, 2 * kStep, kSimUpdateKeepFlags, 8), 3);
    EXPECT_EQ(g_detects, 3);
    EXPECT_EQ(world_.time, 2 * kStep);
}

// ---------------------------------------------------------------------------------------------
// One update at a time.

SimWorld* g_other = nullptr;
int32_t g_nestedResult = -1;

TEST_F(UpdateTest, AnUpdateInsideAnotherIsRefused)
{
    SimWorld other{};
    ASSERT_EQ(simCreateWorld(&other, 4, 0, nullptr, 0, 0, 0, 0, 0, 0), &other);
    g_other = &other;
    g_nestedResult = -1;
    world_.afterSubstep = [](SimWorld*) { g_nestedResult = simWorldUpdate(g_other, kStep, kSimUpdateKeepFlags, 8); };
    test_support::MessageCapture messages;
    EXPECT_EQ(simWorldUpdate(&world_, kStep, kSimUpdateKeepFlags, 8), 1);
    EXPECT_EQ(g_nestedResult, 0);
    EXPECT_EQ(other.time, 0.0f);
    EXPECT_EQ(other.accumulator, 0.0f);
    EXPECT_EQ(messages.CountStartingWith("simWorldUpdate:"), 1);

    // Once the first has returned, the other world updates as usual.
    world_.afterSubstep = nullptr;
    EXPECT_EQ(simWorldUpdate(&other, kStep, kSimUpdateKeepFlags, 8), 1);
    EXPECT_EQ(other.time, kStep);
    simDestroyWorld(&other);
    g_other = nullptr;
}

TEST_F(UpdateTest, AnUpdateFromAnotherThreadDuringOneIsRefused)
{
    SimWorld other{};
    ASSERT_EQ(simCreateWorld(&other, 4, 0, nullptr, 0, 0, 0, 0, 0, 0), &other);
    g_other = &other;
    g_nestedResult = -1;
    world_.afterSubstep = [](SimWorld*) {
        std::thread thread([] { g_nestedResult = simWorldUpdate(g_other, kStep, kSimUpdateKeepFlags, 8); });
        thread.join();
    };
    test_support::MessageCapture messages;
    EXPECT_EQ(simWorldUpdate(&world_, kStep, kSimUpdateKeepFlags, 8), 1);
    EXPECT_EQ(g_nestedResult, 0);
    EXPECT_EQ(other.time, 0.0f);
    simDestroyWorld(&other);
    g_other = nullptr;
}

TEST_F(UpdateTest, AStepLengthThatCannotAdvanceIsRefused)
{
    for (float step : {0.0f, -kStep, std::nanf("")}) {
        world_.stepLength = step;
        world_.accumulator = 0.0f;
        test_support::MessageCapture messages;
        EXPECT_EQ(simWorldUpdate(&world_, 1.0f / 60, kSimUpdateKeepFlags, 8), 0) << step;
        EXPECT_EQ(world_.time, 0.0f);
        EXPECT_EQ(world_.accumulator, 0.0f);
        EXPECT_EQ(messages.CountStartingWith("simWorldUpdate:"), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The commit takes each awake body to its predicted pose.

class UpdateCommit : public test_support::BodyTest {};

TEST_F(UpdateCommit, AwakeBodiesTakeTheirPredictedPoseUnlessHeld)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 0, 0, 0, 0, 0), &world);
    // No stages: the bodies keep the predicted pose given here.
    const SimStepHooks empty{};
    const SimStepHooks* saved = simSetStepHooks(&empty);
    SimActor* moving = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    SimActor* held = Body(Sphere(0.5f, 1.0f), kSimActorDynamic | kSimActorNoIntegration);
    for (SimActor* body : {moving, held}) {
        LinkActive(world.awakeRings[0], body);
        body->targetPosition = {1.0f, 2.0f, 3.0f, 1.0f};
        body->targetOrientation = test_support::kQuarterTurnY;
    }
    // Components inside the world's dead zone (1e-10 at creation) become 0.
    moving->world = &world;
    moving->velocity = {1e-11f, 5.0f, -1e-11f, 1.0f};
    world.flags = kSimWorldFinalPass;
    simWorldStep(&world, 0.004f, world.flags, 8);
    EXPECT_EQ(moving->position.x, 1.0f);
    EXPECT_EQ(moving->position.y, 2.0f);
    EXPECT_EQ(moving->position.z, 3.0f);
    EXPECT_NEAR(moving->orientation.y, test_support::kQuarterTurnY.y, 1e-6);
    EXPECT_EQ(moving->velocity.x, 0.0f);
    EXPECT_EQ(moving->velocity.y, 5.0f);
    EXPECT_EQ(moving->velocity.z, 0.0f);
    EXPECT_EQ(held->position.x, 0.0f);
    EXPECT_EQ(held->position.y, 0.0f);
    moving->world = nullptr;
    for (SimActor* body : {moving, held})
        UnlinkActive(body);
    simSetStepHooks(saved);
    simDestroyWorld(&world);
}

} // namespace
