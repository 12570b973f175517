#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/island_sleep.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/sim_system_fixture.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::BodyNode;
using test_support::P;
using test_support::ParentOf;
using test_support::Same;

// Group node kinds as the system builder makes them: A for parts that do not follow the
// animation, B for those that do; both are kept whole in the pair search.
constexpr uint32_t kGroupKindA = 0x1041;
constexpr uint32_t kGroupKindB = 0x1244;

// 's' for each part asleep and out of the awake rings, 'a' otherwise.
std::string PartsAsleep(const SimSystemRecord* system)
{
    std::string out;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        const SimActor* part = system->bodies[i];
        out += (part->state & kSimStateAsleep) && part->nextActive == nullptr ? 's' : 'a';
    }
    return out;
}

class SystemPartsSleep : public test_support::SystemRecordTest {
protected:
    // An articulated system of two parts for a world; grouped systems get
    // their group nodes the way the builder gives them.
    SimSystemRecord* RestingSystem(bool grouped, const uint32_t links[2], uint32_t flags = 0)
    {
        SimSystemRecord* system = Alloc(kSimSystemArticulated, 2, 0, kSimSystemParts | flags);
        if (!system)
            return nullptr;
        system->mode = kDrivenMode;
        for (int i = 0; i < 2; ++i) {
            system->bodies[i] = Part(P(float(2 * i), 0, 0));
            Link(system->bodies[i], links[i]);
        }
        if (grouped) {
            EXPECT_TRUE(collGetNodeCalls().init(&system->groupNodes[0], kGroupKindA, system->groupUserDataA, nullptr,
                                                0, "group", 0));
            EXPECT_TRUE(collGetNodeCalls().init(&system->groupNodes[1], kGroupKindB, system->groupUserDataB, nullptr,
                                                0, "group", 0));
        }
        return system;
    }
    static void Rest(SimSystemRecord* system)
    {
        for (int32_t i = 0; i < system->bodyCount; ++i)
            system->bodies[i]->state |= kSimStateReadyToSleep;
    }

    static constexpr int32_t kDrivenMode = 6;
};

enum class Caller { SleepPass, IslandPass, SystemCall };

struct PartsSleepCase {
    const char* name;
    Caller caller;
    bool grouped;
    uint32_t links[2];
    int parents[2];  // 0 the system's node, 1 group node A, 2 group node B
};
void PrintTo(const PartsSleepCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemPartsSleepTable : public SystemPartsSleep, public ::testing::WithParamInterface<PartsSleepCase> {};

TEST_P(SystemPartsSleepTable, ARestingSystemInAWorldFallsAsleepWhole)
{
    const PartsSleepCase& c = GetParam();
    test_support::SimTestWorld world;
    SimSystemRecord* system = RestingSystem(c.grouped, c.links);
    ASSERT_NE(system, nullptr);
    simWorldAddSystem(&world.world, system, kCollNullNode);
    const collNodeRef parents[3] = {system->node, system->groupNodes[0], system->groupNodes[1]};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Same(ParentOf(BodyNode(system->bodies[i])), parents[c.parents[i]])) << "part " << i;
    ASSERT_EQ(PartsAsleep(system), "aa");
    Rest(system);

    switch (c.caller) {
    case Caller::SleepPass:
        simSleepBySystem(&world.world);
        break;
    case Caller::IslandPass:
        simSleepByIsland(&world.world);
        break;
    case Caller::SystemCall:
        simSystemSleep(system, 0, 0);
        break;
    }
    EXPECT_EQ(PartsAsleep(system), "ss");
    EXPECT_TRUE(world.Ring(0).empty());
    EXPECT_TRUE(world.RingsConsistent());
    simWorldRemoveSystem(&world.world, system);
}

// The island pass walks the first awake ring only; a part that follows the animation lives in
// the driven ring, so that pass is shown with parts that do not follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPartsSleepTable,
    ::testing::Values(PartsSleepCase{"SleepPassOneGroup", Caller::SleepPass, true, {0x0, 0x12}, {1, 1}},
                      PartsSleepCase{"SleepPassTwoGroups", Caller::SleepPass, true, {0x2, 0x0}, {2, 1}},
                      PartsSleepCase{"SleepPassUngrouped", Caller::SleepPass, false, {0x0, 0x0}, {0, 0}},
                      PartsSleepCase{"IslandPassOneGroup", Caller::IslandPass, true, {0x0, 0x12}, {1, 1}},
                      PartsSleepCase{"IslandPassUngrouped", Caller::IslandPass, false, {0x0, 0x0}, {0, 0}},
                      PartsSleepCase{"SystemCallOneGroup", Caller::SystemCall, true, {0x0, 0x12}, {1, 1}},
                      PartsSleepCase{"SystemCallTwoGroups", Caller::SystemCall, true, {0x2, 0x0}, {2, 1}},
                      PartsSleepCase{"SystemCallUngrouped", Caller::SystemCall, false, {0x0, 0x0}, {0, 0}}),
    test_support::CaseNameFrom(&PartsSleepCase::name));

// A system in both forms: the single body's node sits beside the group nodes under the
// system's node, and those nodes hold the system's group data, not bodies.
TEST_F(SystemPartsSleep, TheSingleBodyOfABothFormsSystemSleepsBesideItsGroupNodes)
{
    test_support::SimTestWorld world;
    const uint32_t links[2] = {0x2, 0x0};
    SimSystemRecord* system = RestingSystem(true, links, kSimSystemSingleBody);
    ASSERT_NE(system, nullptr);
    SimActor* single = Part(P(1, 1, 0));
    Link(single, 0);
    system->singleBody = single;
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_TRUE(Same(ParentOf(BodyNode(single)), system->node));
    ASSERT_EQ(single->world, &world.world);

    simActorSleep(single, 0, 0, 0);
    EXPECT_NE(single->state & kSimStateAsleep, 0u);
    EXPECT_EQ(single->nextActive, nullptr);
    simActorWake(single, 0);
    ASSERT_EQ(single->state & kSimStateAsleep, 0u);

    simSystemSleep(system, 0, 0);
    EXPECT_EQ(PartsAsleep(system), "ss");
    EXPECT_NE(single->state & kSimStateAsleep, 0u);
    EXPECT_TRUE(world.Ring(0).empty());
    EXPECT_TRUE(world.RingsConsistent());
    simWorldRemoveSystem(&world.world, system);
}

// One part of a system in a world is put to sleep on its own, beside the other part still
// awake under the same node: it sleeps and the other stays awake, grouped or not.
TEST_F(SystemPartsSleep, APartInAWorldSleepsOnItsOwnBesideAnAwakePart)
{
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "ungrouped");
        test_support::SimTestWorld world;
        const uint32_t links[2] = {0x0, 0x0};
        SimSystemRecord* system = RestingSystem(grouped, links);
        ASSERT_NE(system, nullptr);
        simWorldAddSystem(&world.world, system, kCollNullNode);
        ASSERT_TRUE(Same(ParentOf(BodyNode(system->bodies[0])), ParentOf(BodyNode(system->bodies[1]))));

        simActorSleep(system->bodies[1], 0, 0, 0);
        EXPECT_EQ(PartsAsleep(system), "as");
        EXPECT_EQ(world.Ring(0), (std::vector<SimActor*>{system->bodies[0]}));
        EXPECT_TRUE(world.RingsConsistent());
        simWorldRemoveSystem(&world.world, system);
    }
}

} // namespace
