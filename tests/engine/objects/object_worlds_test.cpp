// Simulation objects and their worlds: freezing, dormancy, moving between the worlds of the
// simulations that govern their nodes, collision parents and contact lookups.

#include "engine/objects/simulation_object.h"

#include "engine/core/frame_loop.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace {

using test_support::RecordingListener;
using test_support::SimulationObjectTest;

// ---- MoveToSector -----------------------------------------------------------------------

enum class Place { Home, Rig, None };

struct SectorMoveCase {
    const char* name;
    uint32_t state;          // object state bits before the move
    uint32_t dormancyMode;
    bool underRig;           // the object's node hangs under a node with its own simulation
    bool startInHome;        // the body is in the home world before the move
    int result;
    Place world;             // where the body is afterwards
    uint32_t stateAfter;     // the frozen and dormancy bits afterwards
    std::vector<std::string> told;
};
void PrintTo(const SectorMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint32_t kBits = kSimObjFrozen | kSimObjFrozenByDormancy | kSimObjDormant;

class MoveToSector : public SimulationObjectTest, public testing::WithParamInterface<SectorMoveCase> {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        home_ = MakeSimulation();
        rig_ = MakeSimulation();
        // Home is the sector's default simulation: the first of its kind list.
        if (sector_->KindAt(kBehaviourKindSimulation, 0) != home_)
            std::swap(home_, rig_);
    }
    CQBehaviourSimulation* home_ = nullptr;
    CQBehaviourSimulation* rig_ = nullptr;
};

TEST_P(MoveToSector, ThePhysicsFollowsTheNodeIntoTheGoverningWorld)
{
    const SectorMoveCase& c = GetParam();
    CQWorldNode* node = MakeNode({0.0f, 5.0f, 0.0f, 1.0f}, c.underRig ? rig_->node : nullptr);
    CQSimulationObject* object = MakeObject(node);
    SimActor* body = GiveBody(object);
    if (c.startInHome) {
        ASSERT_EQ(object->MoveToSector(nullptr, sector_), 1);
        ASSERT_EQ(body->world, &home_->world);
    }
    std::vector<std::string>& log = told_;
    object->SetListener(new RecordingListener(&log, "l"));
    log.clear();
    object->state |= c.state;
    object->dormancyMode = c.dormancyMode;
    EXPECT_EQ(object->Refile(nullptr), c.result);
    SimWorld* expected = c.world == Place::Home ? &home_->world : c.world == Place::Rig ? &rig_->world : nullptr;
    EXPECT_EQ(body->world, expected);
    EXPECT_EQ(object->CurrentSimulation(),
              c.world == Place::Home ? static_cast<BehaviourSimulationBase*>(home_)
              : c.world == Place::Rig ? static_cast<BehaviourSimulationBase*>(rig_)
                                      : nullptr);
    EXPECT_EQ(object->state & kBits, c.stateAfter);
    EXPECT_EQ(log, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveToSector,
    testing::Values(
        SectorMoveCase{"EntersTheSectorsDefaultWorld", 0, 1, false, false, 1, Place::Home, 0, {"l:enter"}},
        SectorMoveCase{"SameWorldChangesNothing", 0, 1, false, true, 1, Place::Home, 0, {}},
        SectorMoveCase{"NearestSimulationAboveWins", 0, 1, true, false, 1, Place::Rig, 0, {"l:enter"}},
        SectorMoveCase{"MovesFromOneWorldToAnother", 0, 1, true, true, 1, Place::Rig, 0, {"l:leave", "l:enter"}},
        SectorMoveCase{"FrozenLeavesItsWorld", kSimObjFrozen, 1, false, true, 0, Place::None, kSimObjFrozen,
                 {"l:leave"}},
        SectorMoveCase{"FrozenOutsideStaysOut", kSimObjFrozen, 1, false, false, 0, Place::None, kSimObjFrozen, {}},
        SectorMoveCase{"DormantModeFourFreezesItself", kSimObjDormant, 4, false, false, 0, Place::None,
                 kSimObjDormant | kSimObjFrozen | kSimObjFrozenByDormancy, {}},
        SectorMoveCase{"DormantModeOneStillEnters", kSimObjDormant, 1, false, false, 1, Place::Home, kSimObjDormant,
                 {"l:enter"}}),
    test_support::CaseNameFrom(&SectorMoveCase::name));

TEST_F(SimulationObjectTest, AnObjectWithoutPhysicsOnlyRecordsWhereItBelongs)
{
    CQBehaviourSimulation* home = MakeSimulation();
    CQSimulationObject* object = MakeObject();
    EXPECT_EQ(object->Refile(nullptr), 1);
    EXPECT_EQ(object->CurrentSimulation(), home);
    EXPECT_FALSE(object->IsInWorld());
}

TEST_F(SimulationObjectTest, EnteringAWorldInstallsTheTrampolinesOnlyWhenSomeoneListens)
{
    MakeSimulation();
    CQSimulationObject* quiet = MakeObject();
    SimActor* quietBody = GiveBody(quiet);
    CQSimulationObject* heard = MakeObject();
    SimActor* heardBody = GiveBody(heard);
    heard->contactCallback = [](SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t) { return 1; };
    ASSERT_EQ(quiet->Refile(nullptr), 1);
    ASSERT_EQ(heard->Refile(nullptr), 1);
    EXPECT_NE(quietBody->contactCallback, &CQSimulationObject::ContactTrampoline);
    EXPECT_EQ(heardBody->contactCallback, &CQSimulationObject::ContactTrampoline);
    EXPECT_NE(heardBody->pairFilter, &CQSimulationObject::FilterTrampoline) << "no filter function, no listener";
}

// ---- freezing ---------------------------------------------------------------------------

TEST_F(SimulationObjectTest, FreezingWithKeepLastsOnlyUntilTheFirstStage)
{
    MakeSimulation();
    CQSimulationObject* object = MakeObject();
    SimActor* body = GiveBody(object);
    ASSERT_EQ(object->Refile(nullptr), 1);
    object->SetFrozen(1, 1, 0);
    EXPECT_EQ(object->state & (kSimObjFrozen | kSimObjFrozenUntilStage), kSimObjFrozen | kSimObjFrozenUntilStage);
    EXPECT_EQ(body->world, nullptr) << "frozen bodies are out of their world";
    object->Notify(&world_, 1);
    EXPECT_EQ(object->state & (kSimObjFrozen | kSimObjFrozenUntilStage), 0u);
    EXPECT_NE(body->world, nullptr) << "the first stage files it again";
}

TEST_F(SimulationObjectTest, FreezingAnAlreadyFrozenObjectWithKeepDoesNotMarkItTemporary)
{
    CQSimulationObject* object = MakeObject();
    object->SetFrozen(1, 0, 0);
    object->SetFrozen(1, 1, 0);
    EXPECT_EQ(object->state & kSimObjFrozenUntilStage, 0u);
    EXPECT_NE(object->state & kSimObjFrozen, 0u);
}

TEST_F(SimulationObjectTest, RecursiveFreezingReachesEveryDescendantOnce)
{
    MakeSimulation();
    CQSimulationObject* root = MakeObject();
    GiveBody(root);
    std::vector<std::string>& log = told_;
    // Three children, one without an object whose own child has one, and a grandchild.
    std::vector<CQSimulationObject*> below;
    CQWorldNode* bare = nullptr;
    for (int i = 0; i < 3; ++i) {
        CQSimulationObject* child = MakeObject(MakeNode({float(i), 0.0f, 0.0f, 1.0f}, root->node));
        GiveBody(child);
        below.push_back(child);
    }
    bare = MakeNode({0.0f, 0.0f, 5.0f, 1.0f}, root->node);
    below.push_back(MakeObject(MakeNode({0.0f, 1.0f, 5.0f, 1.0f}, bare)));
    GiveBody(below.back());
    below.push_back(MakeObject(MakeNode({1.0f, 1.0f, 0.0f, 1.0f}, below[0]->node)));
    GiveBody(below.back());
    for (size_t i = 0; i < below.size(); ++i) {
        below[i]->SetListener(new RecordingListener(&log, std::to_string(i)));
        ASSERT_EQ(below[i]->Refile(nullptr), 1);
    }
    root->SetFrozen(1, 0, 1);
    for (CQSimulationObject* object : below) {
        EXPECT_NE(object->state & kSimObjFrozen, 0u);
        EXPECT_FALSE(object->IsInWorld());
    }
    log.clear();
    root->SetFrozen(0, 0, 1);
    // Unfreezing places each object at its node once: one notice each.
    for (size_t i = 0; i < below.size(); ++i) {
        int placed = 0;
        for (const std::string& entry : log)
            placed += entry == std::to_string(i) + ":placed 11";
        EXPECT_EQ(placed, 1) << "object " << i;
        EXPECT_TRUE(below[i]->IsInWorld()) << "object " << i;
    }
}

// ---- dormancy ---------------------------------------------------------------------------

// Records the state calls dormancy makes, then does them.
class DormancyProbe : public CQSimulationObject {
public:
    using CQSimulationObject::CQSimulationObject;
    void SetAwake(int awake, int force, int lock) override
    {
        calls.push_back("awake " + std::to_string(awake) + std::to_string(force) + std::to_string(lock));
        CQSimulationObject::SetAwake(awake, force, lock);
    }
    void SetWakeLock(int on) override
    {
        calls.push_back("lock " + std::to_string(on));
        CQSimulationObject::SetWakeLock(on);
    }
    void SetCollidable(int on) override
    {
        calls.push_back("collide " + std::to_string(on));
        CQSimulationObject::SetCollidable(on);
    }
    void SetFrozen(int frozen, int keep, int recursive) override
    {
        calls.push_back("freeze " + std::to_string(frozen) + std::to_string(keep) + std::to_string(recursive));
        CQSimulationObject::SetFrozen(frozen, keep, recursive);
    }
    std::vector<std::string> calls;
};

struct DormancyCase {
    const char* name;
    uint32_t mode;
    bool dynamic;
    bool frozenBefore;
    std::vector<std::string> goingDormant;
    uint32_t bitsWhileDormant;  // 0x2, 0x8, 0x10
    std::vector<std::string> waking;
    uint32_t bitsAwake;
};
void PrintTo(const DormancyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Dormancy : public SimulationObjectTest, public testing::WithParamInterface<DormancyCase> {};

TEST_P(Dormancy, EachModeDoesItsOwnThingAndUndoesItOnWaking)
{
    const DormancyCase& c = GetParam();
    MakeSimulation();
    CQWorldNode* node = MakeNode();
    auto* object = new DormancyProbe(node);
    node->AddBehaviour(object);
    node->SimulationObject() = object;
    objects_.push_back(object);
    GiveBody(object, c.dynamic ? kSimActorDynamic : 0);
    object->dormancyMode = c.mode;
    ASSERT_EQ(object->Refile(nullptr), 1);
    if (c.frozenBefore)
        object->SetFrozen(1, 0, 0);
    object->calls.clear();
    constexpr uint32_t kWatched = kSimObjFrozen | kSimObjWasDynamic | kSimObjFrozenByDormancy;
    object->SetDormant(true);
    EXPECT_EQ(object->calls, c.goingDormant);
    EXPECT_EQ(object->state & kWatched, c.bitsWhileDormant);
    EXPECT_NE(object->state & kSimObjDormant, 0u);
    object->calls.clear();
    object->SetDormant(true);
    EXPECT_TRUE(object->calls.empty()) << "the same value twice does nothing";
    object->SetDormant(false);
    EXPECT_EQ(object->calls, c.waking);
    EXPECT_EQ(object->state & (kSimObjFrozen | kSimObjFrozenByDormancy), c.bitsAwake);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Dormancy,
    testing::Values(
        DormancyCase{"Mode1Static", 1, false, false, {"awake 010"}, 0, {"awake 100"}, 0},
        DormancyCase{"Mode1Dynamic", 1, true, false, {}, kSimObjWasDynamic, {}, 0},
        DormancyCase{"Mode2Static", 2, false, false, {"awake 011"}, 0, {"awake 110"}, 0},
        DormancyCase{"Mode2Dynamic", 2, true, false, {"lock 0"}, kSimObjWasDynamic, {"lock 1"}, 0},
        DormancyCase{"Mode3Static", 3, false, false, {"collide 0", "awake 010"}, 0, {"collide 1", "awake 110"}, 0},
        DormancyCase{"Mode3Dynamic", 3, true, false, {"collide 0", "awake 010"}, kSimObjWasDynamic, {"collide 1"},
                     0},
        DormancyCase{"Mode4FreezesAndThaws", 4, true, false, {"freeze 100"},
                     kSimObjFrozen | kSimObjWasDynamic | kSimObjFrozenByDormancy, {"freeze 000"}, 0},
        DormancyCase{"Mode4LeavesAFrozenObjectFrozen", 4, false, true, {}, kSimObjFrozen, {}, kSimObjFrozen},
        DormancyCase{"OtherModeOnlyRemembers", 9, true, false, {}, kSimObjWasDynamic, {}, 0}),
    test_support::CaseNameFrom(&DormancyCase::name));

TEST_F(SimulationObjectTest, DormancyWithoutBodiesChangesNothing)
{
    CQSimulationObject* object = MakeObject();
    object->dormancyMode = 4;
    const uint32_t before = object->state;
    object->SetDormant(true);
    EXPECT_EQ(object->state, before);
}

TEST_F(SimulationObjectTest, CollidableSwitchesEveryBodyOfTheObject)
{
    CQSimulationObject* object = MakeObject();
    GiveBody(object);
    object->bodyB = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    object->SetCollidable(0);
    EXPECT_NE(object->body->flags & kSimActorNoCollision, 0u);
    EXPECT_NE(object->bodyB->flags & kSimActorNoCollision, 0u);
    object->SetCollidable(1);
    EXPECT_EQ(object->body->flags & kSimActorNoCollision, 0u);
    EXPECT_EQ(object->bodyB->flags & kSimActorNoCollision, 0u);
}

// ---- collision parents ------------------------------------------------------------------

TEST_F(SimulationObjectTest, AnOwnCollisionParentInATreeIsTheParent)
{
    CQBehaviourSimulation* home = MakeSimulation();
    CQSimulationObject* object = MakeObject();
    const int32_t group = home->AddCollisionNode(0x1, -1, nullptr);
    ASSERT_GE(group, 0);
    object->collisionNode = collNodeFromHandle(uint32_t(group));
    collNodeRef parent = kCollNullNode;
    object->GetParentNode(&parent);
    EXPECT_EQ(parent.handle, uint32_t(group));
    home->RemoveCollisionNode(group);
    object->GetParentNode(&parent);
    EXPECT_EQ(parent.handle, kCollNoNode) << "a parent no longer in a tree is not used";
}

// ---- contacts ---------------------------------------------------------------------------

TEST_F(SimulationObjectTest, ContactsOfAnyOwnBodyAreFoundInOrder)
{
    CQBehaviourSimulation* home = MakeSimulation();
    CQSimulationObject* object = MakeObject(MakeNode({0.0f, 0.0f, 0.0f, 1.0f}));
    SimActor* own = GiveBody(object, 0);
    CQSimulationObject* other = MakeObject(MakeNode({0.0f, 1.9f, 0.0f, 1.0f}));
    SimActor* touching = GiveBody(other);
    CQSimulationObject* far = MakeObject(MakeNode({50.0f, 0.0f, 0.0f, 1.0f}));
    SimActor* away = GiveBody(far);
    for (CQSimulationObject* each : {object, other, far})
        ASSERT_EQ(each->Refile(nullptr), 1);
    // A few steps let the overlapping pair be found and cached.
    const float savedStep = timedelta;
    timedelta = 1.0f / 60.0f;
    for (int i = 0; i < 3; ++i)
        home->Step();
    timedelta = savedStep;
    const SimContact* expected = simContactFind(&home->world, own, touching);
    ASSERT_NE(expected, nullptr) << "the world cached the touching pair";
    EXPECT_EQ(object->FindContactWithBody(touching), expected);
    EXPECT_EQ(other->FindContactWithBody(own), expected);
    EXPECT_EQ(object->FindContactWithBody(away), nullptr);
    object->SetFrozen(1, 0, 0);
    EXPECT_EQ(object->FindContactWithBody(touching), nullptr) << "a body out of its world has no contacts";
}

} // namespace
