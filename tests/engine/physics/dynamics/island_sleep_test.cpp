#include "engine/physics/dynamics/island_sleep.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/contact_scene.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ContactScene;
using test_support::P;

struct Pair {
    int a;
    int b;  // -1: the static floor
};

struct SleepCase {
    const char* name;
    const char* rest;      // per body: 'r' at rest, 'm' moving
    std::vector<Pair> contacts;
    const char* asleep;    // per body: 's' asleep afterwards, 'a' awake
    int ringSize;          // wake-link ring length of body 0 when asleep (1: no link)
};
void PrintTo(const SleepCase& c, std::ostream* os)
{
    *os << c.name;
}

class IslandSleep : public ContactScene {
protected:
    void TearDown() override
    {
        for (int32_t i = 0; i <= World()->highestContact; ++i)
            World()->contactCache[i].flags = 0;
        World()->highestContact = -1;
        World()->contactCount = 0;
        ContactScene::TearDown();
    }
    // A cached contact written as the cache leaves it.
    void Touch(SimActor* a, SimActor* b)
    {
        SimWorld* w = World();
        const int32_t i = ++w->highestContact;
        SimContact& c = w->contactCache[i];
        c = SimContact{};
        c.index = i;
        c.flags = kSimContactInUse;
        c.actorA = a;
        c.actorB = b;
        ++w->contactCount;
    }
    std::vector<SimActor*> Bodies(const char* rest)
    {
        std::vector<SimActor*> bodies;
        for (int i = 0; rest[i]; ++i) {
            SimActor* body = Ball(P(float(3 * i), 2.0f, 0.0f));
            if (rest[i] == 'r')
                body->state |= kSimStateReadyToSleep;
            bodies.push_back(body);
        }
        return bodies;
    }
};

// Writes 's' for each body asleep, 'a' for each awake.
std::string Asleep(const std::vector<SimActor*>& bodies)
{
    std::string out;
    for (SimActor* b : bodies)
        out += (b->state & kSimStateAsleep) ? 's' : 'a';
    return out;
}

int WakeRingLength(SimActor* first)
{
    int n = 1;
    for (SimActor* at = first->wakeLink; at != nullptr && at != first && n < 100; at = at->wakeLink)
        ++n;
    return n;
}

class IslandSleepTable : public IslandSleep, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(IslandSleepTable, WholeIslandsSleepOnlyWhenEveryBodyRests)
{
    const SleepCase& c = GetParam();
    SimActor* floor = Block(P(0, -1, 0));
    std::vector<SimActor*> bodies = Bodies(c.rest);
    for (const Pair& p : c.contacts)
        Touch(bodies[size_t(p.a)], p.b < 0 ? floor : bodies[size_t(p.b)]);
    simSleepByIsland(World());
    EXPECT_EQ(Asleep(bodies), c.asleep);
    if (bodies[0]->state & kSimStateAsleep) {
        EXPECT_EQ(WakeRingLength(bodies[0]), c.ringSize);
        if (c.ringSize == 1) {
            EXPECT_EQ(bodies[0]->wakeLink, nullptr);
        }
    }
    for (SimActor* b : bodies)
        if (b->state & kSimStateAsleep) {
            EXPECT_EQ(b->nextActive, nullptr) << "a sleeper leaves the awake ring";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, IslandSleepTable,
    ::testing::Values(SleepCase{"StackOfThreeAtRestSleepsAsOne", "rrr", {{0, -1}, {1, 0}, {2, 1}}, "sss", 3},
                      SleepCase{"StackWhoseTopMovesStaysAwake", "rrm", {{0, -1}, {1, 0}, {2, 1}}, "aaa", 0},
                      SleepCase{"StackWhoseBottomMovesStaysAwake", "mrr", {{0, -1}, {1, 0}, {2, 1}}, "aaa", 0},
                      SleepCase{"LoneBodyAtRestSleepsAlone", "r", {}, "s", 1},
                      SleepCase{"MovingLoneBodyStaysAwake", "m", {}, "a", 0},
                      SleepCase{"TwoOnOneFloorSleepApart", "rm", {{0, -1}, {1, -1}}, "sa", 1},
                      SleepCase{"IslandOfOneOnTheFloorSleeps", "r", {{0, -1}}, "s", 1},
                      SleepCase{"TwoIslandsEachJudgedAlone", "rrmr", {{0, 1}, {2, 3}}, "ssaa", 2}),
    test_support::CaseNameFrom(&SleepCase::name));

TEST_F(IslandSleep, NothingHappensUnlessSomeBodyRests)
{
    std::vector<SimActor*> bodies = Bodies("mm");
    Touch(bodies[0], bodies[1]);
    bodies[0]->islandId = 77;
    simSleepByIsland(World());
    EXPECT_EQ(bodies[0]->islandId, 77) << "no islands were built";
    EXPECT_EQ(Asleep(bodies), "aa");
}

TEST_F(IslandSleep, WakingOneSleeperWakesItsWholeIsland)
{
    std::vector<SimActor*> bodies = Bodies("rrr");
    Touch(bodies[0], bodies[1]);
    Touch(bodies[2], bodies[1]);
    simSleepByIsland(World());
    ASSERT_EQ(Asleep(bodies), "sss");
    simActorWake(bodies[1], 0);
    EXPECT_EQ(Asleep(bodies), "aaa");
}

TEST_F(IslandSleep, AnIslandThatIsNotReadyKeepsItsWakeLinks)
{
    std::vector<SimActor*> bodies = Bodies("rrm");
    Touch(bodies[0], bodies[1]);
    Touch(bodies[1], bodies[2]);
    bodies[0]->wakeLink = bodies[2];
    bodies[1]->wakeLink = nullptr;
    simSleepByIsland(World());
    EXPECT_EQ(Asleep(bodies), "aaa");
    EXPECT_EQ(bodies[0]->wakeLink, bodies[2]);
    EXPECT_EQ(bodies[1]->wakeLink, nullptr);
    bodies[0]->wakeLink = nullptr;
}

TEST_F(IslandSleep, ABodyThatRefusesSleepStaysAwakeWhileTheRestSleep)
{
    std::vector<SimActor*> bodies = Bodies("rr");
    bodies[1]->flags |= kSimActorNeverSleeps;
    Touch(bodies[0], bodies[1]);
    simSleepByIsland(World());
    EXPECT_EQ(Asleep(bodies), "sa");
}

struct LooseCase {
    const char* name;
    uint32_t state;        // besides at rest
    int32_t jointGroup;
    bool inSystem;
    bool atRest;
    bool sleeps;
};
void PrintTo(const LooseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SleepBySystemLoose : public IslandSleep, public ::testing::WithParamInterface<LooseCase> {};

TEST_P(SleepBySystemLoose, OnlyLooseBodiesAtRestSleep)
{
    const LooseCase& c = GetParam();
    SimSystemRecord system{};
    std::vector<SimActor*> bodies = Bodies(c.atRest ? "r" : "m");
    SimActor* body = bodies[0];
    body->state |= c.state;
    body->jointGroup = c.jointGroup;
    if (c.inSystem)
        body->system = &system;
    simSleepBySystem(World());
    EXPECT_EQ((body->state & kSimStateAsleep) != 0, c.sleeps);
    body->system = nullptr;
    body->jointGroup = 0;
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepBySystemLoose,
                         ::testing::Values(LooseCase{"LooseAtRest", 0, 0, false, true, true},
                                           LooseCase{"Moving", 0, 0, false, false, false},
                                           LooseCase{"TouchesADynamicBody", kSimStateTouchingDynamic, 0, false, true,
                                                     false},
                                           LooseCase{"InAJointGroup", 0, 3, false, true, false},
                                           LooseCase{"InASystem", 0, 0, true, true, false}),
                         test_support::CaseNameFrom(&LooseCase::name));

struct SystemSleepCase {
    const char* name;
    uint32_t kind;
    int32_t mode;
    const char* rest;      // per part: 'r' at rest, 'm' moving, 's' asleep already
    uint32_t secondState;  // added to part 1's state
    int32_t secondGroup;   // part 1's joint group
    const char* asleep;
};
void PrintTo(const SystemSleepCase& c, std::ostream* os)
{
    *os << c.name;
}

class SleepBySystemWhole : public IslandSleep, public ::testing::WithParamInterface<SystemSleepCase> {};

TEST_P(SleepBySystemWhole, ArticulatedSystemsSleepOnlyWhole)
{
    const SystemSleepCase& c = GetParam();
    std::vector<SimActor*> parts = Bodies(c.rest);
    for (size_t i = 0; i < parts.size(); ++i)
        if (c.rest[i] == 's')
            simActorSleep(parts[i], 0, 0, 1);
    parts[1]->state |= c.secondState;
    parts[1]->jointGroup = c.secondGroup;
    SimSystemRecord system{};
    system.kind = c.kind;
    system.mode = c.mode;
    system.bodies = parts.data();
    system.bodyCount = int32_t(parts.size());
    for (SimActor* part : parts)
        part->system = &system;
    // Linked into the world's system ring by hand: its parts are already the scene's bodies.
    SimRingLink* ring = World()->systemRing;
    system.ring.next = ring->next;
    system.ring.prev = ring;
    ring->next->prev = &system.ring;
    ring->next = &system.ring;

    simSleepBySystem(World());
    EXPECT_EQ(Asleep(parts), c.asleep);

    ring->next = system.ring.next;
    system.ring.next->prev = ring;
    for (SimActor* part : parts) {
        part->system = nullptr;
        part->jointGroup = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SleepBySystemWhole,
    ::testing::Values(SystemSleepCase{"AllAtRestSleepTogether", 2, 6, "rrr", 0, 0, "sss"},
                      SystemSleepCase{"DrivenModeSleepsToo", 2, 3, "rrr", 0, 0, "sss"},
                      SystemSleepCase{"OneMovingKeepsAllAwake", 2, 6, "rrm", 0, 0, "aaa"},
                      SystemSleepCase{"AnimatedModeStaysAwake", 2, 0, "rrr", 0, 0, "aaa"},
                      SystemSleepCase{"SingleBodyModeStaysAwake", 2, 1, "rrr", 0, 0, "aaa"},
                      SystemSleepCase{"RagdollKindIsNotSleptWhole", 1, 6, "rrr", 0, 0, "aaa"},
                      SystemSleepCase{"PartTouchingADynamicBody", 2, 6, "rrr", kSimStateTouchingDynamic, 0, "aaa"},
                      SystemSleepCase{"PartInAJointGroup", 2, 6, "rrr", 0, 2, "aaa"},
                      SystemSleepCase{"APartAlreadyAsleepStopsTheCheck", 2, 6, "rrs", 0, 0, "aas"}),
    test_support::CaseNameFrom(&SystemSleepCase::name));

} // namespace
