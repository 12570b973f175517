// A level as the game loads it: a world file from our writer whose nodes carry the game's
// designer records (their entity-class resources in the world's reference package) and the
// game's level objects, loaded through the real package handler. The kind tests and the node
// walk read the designer classes; the attach point, vortex, spawn point and player triggers
// read their designer values and act on the world's nodes.

#include "engine/resources/resource_fixture.h"

#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/startup/resource_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "game/world/level_objects.h"
#include "game/world/level_player.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::DesignerDataWriter;
using test_support::NodeRecord;
using test_support::PackedNameHash;
using test_support::RefdWriter;
using test_support::SectorRecord;
using test_support::WorldWriter;

constexpr int32_t kNewInstance = 1;

// A designer record of the class, with its resource (none: a class without values) and the
// values written in the resource's field order.
std::function<void(DesignerDataWriter&)> Record(const std::string& className, const std::string& resource = "",
                                               int32_t valueCount = 0,
                                               std::function<void(DesignerDataWriter&)> values = {})
{
    return [=](DesignerDataWriter& data) {
        data.EntityInstance(className, kNewInstance, 0, resource.empty() ? 0 : PackedNameHash(resource), valueCount);
        if (values)
            values(data);
    };
}

NodeRecord Placed(const std::string& kind, const std::string& name, const std::string& behaviourClass, float x,
                  float y, float z)
{
    NodeRecord node;
    node.kind = kind;
    node.name = name;
    node.className = behaviourClass;
    node.transformKind = 1;
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    return node;
}

NodeRecord Marker(const std::string& name, const std::string& designerClass)
{
    NodeRecord node = Placed("refpoint", name, "", 0.0f, 0.0f, 0.0f);
    node.instance = Record(designerClass, designerClass + " data");
    return node;
}

NodeRecord Prop(const std::string& name, const std::string& behaviourClass, float x, float y, float z)
{
    NodeRecord node = Placed("prop", name, behaviourClass, x, y, z);
    test_support::PropRecord prop;
    prop.meshes = {{name + "Mesh", 0.0f}};
    node.behaviourData = [prop](DesignerDataWriter& data) { test_support::WritePropData(data, prop); };
    return node;
}

NodeRecord Trigger(const std::string& shape, const std::string& name, const std::string& behaviourClass,
                   const test_support::TriggerRecord& trigger, float x, float y, float z)
{
    NodeRecord node = Placed(shape, name, behaviourClass, x, y, z);
    node.behaviourData = [shape, trigger](DesignerDataWriter& data) {
        test_support::WriteTriggerData(data, shape, trigger);
    };
    return node;
}

// The arena: two sectors of walls, attach points, a vortex, a spawn point, the three player
// triggers and one node of each other kind the players test for.
std::vector<uint8_t> LevelArenaFile(bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});

    NodeRecord closedPoint = Prop("ClosedPoint", "CAttachPoint", 1.0f, 2.0f, 0.0f);
    closedPoint.instance = Record("AttachPoint", "attach data", 1, [](DesignerDataWriter& d) { d.Int(0); });
    NodeRecord openPoint = Prop("OpenPoint", "CAttachPoint", -1.0f, 2.0f, 0.0f);
    openPoint.instance = Record("AttachPoint", "attach data", 1, [](DesignerDataWriter& d) { d.Int(1); });
    NodeRecord vortex = Prop("Vortex", "CGravityVortex", 4.0f, 5.0f, 6.0f);
    vortex.instance = Record("GravityVortex", "vortex data", 2, [](DesignerDataWriter& d) { d.Float(2.5f).Float(0.75f); });
    NodeRecord spawn = Placed("refpoint", "Spawn", "CPlayerSpawn", 10.0f, 0.0f, -3.0f);
    spawn.instance = Record("PlayerSpawn", "spawn data", 2, [](DesignerDataWriter& d) { d.Float(3.0f).Int(-1); });
    NodeRecord keeperSpawn = Placed("refpoint", "KeeperSpawn", "CPlayerSpawn", -20.0f, 1.0f, 0.0f);
    keeperSpawn.instance = Record("PlayerSpawn", "spawn data", 2, [](DesignerDataWriter& d) { d.Float(1.5f).Int(2); });

    test_support::TriggerRecord sphere;
    sphere.radius = 2.0f;
    NodeRecord deathSphere =
        Trigger("trigger_sphere", "DeathSphere", "CWendralPlayerDeathSphereTrigger", sphere, 0.0f, 50.0f, 0.0f);
    deathSphere.instance = Record("WendralPlayerDeathSphereTrigger", "WendralPlayerDeathSphereTrigger data");
    test_support::TriggerRecord box;
    box.boxMin[0] = box.boxMin[1] = box.boxMin[2] = -1.0f;
    box.boxMax[0] = box.boxMax[1] = box.boxMax[2] = 1.0f;
    NodeRecord passDoor =
        Trigger("trigger_box", "PassDoor", "CWendralPlayerIgnoreWallCollisionTrigger", box, 30.0f, 0.0f, 0.0f);
    passDoor.instance = Record("WendralPlayerIgnoreWallCollisionTrigger", "pass data", 2, [](DesignerDataWriter& d) {
        d.Hash(HashName("DoorWall")).Int(0).Hash(2);  // a UInt32 travels as a hash word
    });
    test_support::TriggerRecord plane;
    plane.width = 100.0f;
    plane.height = 100.0f;
    plane.axis = 1;
    NodeRecord deathPlane = Trigger("trigger_plane", "DeathPlane", "", plane, 0.0f, -40.0f, 0.0f);
    deathPlane.instance = Record("WendralPlayerDeathTrigger", "WendralPlayerDeathTrigger data");

    SectorRecord ground;
    ground.name = "World";
    ground.nodes = {Marker("Wall1", "Wall"),       Marker("DoorWall", "Wall"),   Marker("Glass", "WallWithFX"),
                    closedPoint,                    openPoint,                    vortex,
                    spawn,                          keeperSpawn,                  deathSphere,
                    passDoor,                       deathPlane,                   Marker("Body", "WendralPlayer"),
                    Marker("Brick", "BreakerBrick"), Marker("Shot", "Projectile"), Marker("Line", "Rope"),
                    Marker("Gem", "PickUp"),        Placed("refpoint", "Plain", "", 0.0f, 0.0f, 0.0f)};
    // Level objects whose nodes carry no designer record.
    ground.nodes.push_back(Prop("BarePoint", "CAttachPoint", 0.0f, 0.0f, 7.0f));
    ground.nodes.push_back(Prop("BareVortex", "CGravityVortex", 0.0f, 0.0f, 8.0f));
    ground.nodes.push_back(Placed("refpoint", "BareSpawn", "CPlayerSpawn", 0.0f, 0.0f, 9.0f));
    // The player's own node, a child that the spawn point moves about.
    NodeRecord hero = Placed("refpoint", "Hero", "", 0.0f, 0.0f, 0.0f);
    ground.nodes.push_back(hero);
    writer.Sector(ground);

    SectorRecord upper;
    upper.name = "Upper";
    NodeRecord ledge = Marker("Ledge", "Wall");
    ledge.children = {Marker("LedgeBrick", "BreakerBrick")};
    NodeRecord high = Prop("HighPoint", "CAttachPoint", 0.0f, 9.0f, 0.0f);
    high.instance = Record("AttachPoint", "attach data", 1, [](DesignerDataWriter& d) { d.Int(1); });
    upper.nodes = {ledge, high};
    writer.Sector(upper).End();
    return writer.Bytes();
}

std::vector<uint8_t> ReferencePackage()
{
    test_support::PackageWriter refs;
    refs.Add("attach data", "REFD",
             RefdWriter(HashName("AttachPoint"), 0).Field(HashName("m_IsActive"), kPropByteBool).Build());
    refs.Add("vortex data", "REFD",
             RefdWriter(HashName("GravityVortex"), 0)
                 .Field(HashName("m_Attraction"), kPropFloat)
                 .Field(HashName("m_Drag"), kPropFloat)
                 .Build());
    refs.Add("spawn data", "REFD",
             RefdWriter(HashName("PlayerSpawn"), 0)
                 .Field(HashName("m_ImmunityTime"), kPropFloat)
                 .Field(HashName("m_PlayerIndex"), kPropInt32)
                 .Build());
    refs.Add("pass data", "REFD",
             RefdWriter(HashName("WendralPlayerIgnoreWallCollisionTrigger"), 0)
                 .Field(HashName("m_Wall"), kPropNode)
                 .Field(HashName("m_PlayerNumber"), kPropUInt32)
                 .Build());
    // Every class the designer tools export has its resource, values or not.
    for (const char* bare : {"Wall", "WallWithFX", "WendralPlayer", "BreakerBrick", "Projectile", "Rope", "PickUp",
                             "WendralPlayerDeathSphereTrigger", "WendralPlayerDeathTrigger"})
        refs.Add(std::string(bare) + " data", "REFD", RefdWriter(HashName(bare), 0).Build());
    return refs.Build();
}

// A real player on a node of the arena, as the level objects see it. It counts its spawns by
// the message each spawn posts through its hub.
class ArenaPlayer {
public:
    ArenaPlayer(int32_t index, CQWorldNode* node) : player(node), listener_(nullptr, 1)
    {
        player.fields.m_PlayerIndex = int8_t(index);
        listener_.AddHandler(PlayerMessage_Spawned::TypeId(), &CountSpawn, this);
        if (player.hub != nullptr)
            player.hub->AddListener(&listener_, 0);
    }
    ~ArenaPlayer()
    {
        if (player.hub != nullptr)
            player.hub->RemoveListener(&listener_);
    }
    // Taking part and waiting to respawn, as a game start leaves a human player.
    void Wait()
    {
        player.active = 1;
        player.WaitForRespawn();
    }
    bool Waiting() const { return player.WaitsForSpawnPoint(); }
    float Immunity() const { return player.ImmunityTimer(); }

    CWendralPlayer player;
    int spawns = 0;

private:
    static void CountSpawn(const Delegate*, void* self) { ++static_cast<ArenaPlayer*>(self)->spawns; }
    CMessageDispatcher listener_;
};

class TestPlayers : public LevelPlayerPort {
public:
    int32_t PlayerCount() override { return int32_t(players.size()); }
    LevelPlayer* PlayerAt(int32_t i) override
    {
        return i >= 0 && i < PlayerCount() ? players[size_t(i)] : nullptr;
    }
    std::vector<LevelPlayer*> players;
};

class LevelWorld : public ResourceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        InstallEntityClassResourceHandlers();
        classes_ = std::make_unique<test_support::OwnBehaviourTable>(128);
        // Node pools with room for the arena's drawn nodes; the kind table hashed.
        pools_ = std::make_unique<test_support::BehaviourFixture>(128);
        // Factory flag 0 throughout: the file carries no render values, so no node is drawn.
        RegisterBehaviourClass<CAttachPoint>(CAttachPoint::kClassName, 0);
        RegisterBehaviourClass<CGravityVortex>(CGravityVortex::kClassName, 0);
        RegisterBehaviourClass<CPlayerSpawn>(CPlayerSpawn::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerDeathSphereTrigger>(CWendralPlayerDeathSphereTrigger::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerIgnoreWallCollisionTrigger>(
            CWendralPlayerIgnoreWallCollisionTrigger::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourTriggerPlane>(CQBehaviourTriggerPlane::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourRefPoint>("CQBehaviourRefPoint", 0);
        previousPort_ = SetLevelPlayerPort(&players_);
        world_ = new CQMode_World(0, "Arena");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Arena");
    }
    void TearDown() override
    {
        SetLevelPlayerPort(previousPort_);
        world_->OnPopped(0);
        world_->Release();
        pools_.reset();
        classes_.reset();
        RemoveEntityClassResourceHandlers();
        ResourceTest::TearDown();
    }
    int32_t Load()
    {
        loader_->files[test_support::WorldReferencePackageName("", "Arena")] = ReferencePackage();
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Arena"), "STRD", LevelArenaFile(GetParam()));
        loader_->files[test_support::WorldPackageName("", "Arena")] = writer.Build();
        test_support::MessageCapture messages;
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        if (world_->LoadState() != kWorldLoadRunning)
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
        return world_->LoadState();
    }
    CQWorldNode* Named(const char* name) { return world_->FindNodeByHash(HashName(name)); }
    template <class T>
    T* Behaviour(const char* name, uint8_t kind)
    {
        CQWorldNode* node = Named(name);
        if (node == nullptr)
            return nullptr;
        CQBehaviour* behaviour = node->GetBehaviour(kind);
        return behaviour != nullptr && behaviour->IsA(T::GetTypeId()) ? static_cast<T*>(behaviour) : nullptr;
    }
    static Vector3 PositionOf(CQWorldNode* node)
    {
        Transform* transform = node != nullptr ? node->TransformField() : nullptr;
        return transform != nullptr ? transform->position : Vector3{-999.0f, -999.0f, -999.0f, 0.0f};
    }

    std::unique_ptr<test_support::OwnBehaviourTable> classes_;
    std::unique_ptr<test_support::BehaviourFixture> pools_;
    TestPlayers players_;
    LevelPlayerPort* previousPort_ = nullptr;
    CQMode_World* world_ = nullptr;
};

struct KindRow {
    const char* node;
    bool (*test)(const CQWorldNode*);
    const char* kind;
};

// Each kind test says yes to its own designer class only; walls are both wall classes.
TEST_P(LevelWorld, KindTestsReadTheDesignerClassOfTheNode)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    const KindRow rows[] = {
        {"Wall1", &IsWallKind, "wall"},
        {"Glass", &IsWallKind, "wall"},
        {"Body", &IsWendralPlayerKind, "player"},
        {"Brick", &IsBreakerBrickKind, "brick"},
        {"Shot", &IsProjectileKind, "projectile"},
        {"Line", &IsRopeKind, "rope"},
        {"Gem", &IsPickUpKind, "pickup"},
        {"OpenPoint", &IsAttachPointKind, "attach point"},
        {"Vortex", &IsGravityVortexKind, "vortex"},
        {"DeathPlane", &IsPlayerDeathTriggerKind, "death plane"},
        {"DeathSphere", &IsPlayerDeathSphereTriggerKind, "death sphere"},
        {"PassDoor", &IsPlayerIgnoreWallCollisionTriggerKind, "wall pass"},
    };
    for (const KindRow& row : rows) {
        for (const KindRow& other : rows) {
            CQWorldNode* node = Named(other.node);
            ASSERT_NE(node, nullptr) << other.node;
            const bool same = std::string(row.kind) == other.kind;
            EXPECT_EQ(row.test(node), same) << row.kind << " test on " << other.node;
        }
        EXPECT_FALSE(row.test(nullptr)) << row.kind;
        EXPECT_FALSE(row.test(Named("Plain"))) << row.kind << ": a node without designer data";
    }
}

// The walk meets every node of the class in both sectors, children included, each once, and
// then answers null for good.
TEST_P(LevelWorld, TheWalkMeetsEveryNodeOfTheClassOnce)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    struct WalkRow {
        uint32_t classHash;
        std::vector<std::string> expected;
    };
    const WalkRow walks[] = {
        {GameClasses().wall, {"Wall1", "DoorWall", "Ledge"}},
        {GameClasses().breakerBrick, {"Brick", "LedgeBrick"}},
        {GameClasses().attachPoint, {"ClosedPoint", "OpenPoint", "HighPoint"}},
        {HashName("NoSuchClass"), {}},
    };
    for (const WalkRow& walk : walks) {
        std::vector<CQWorldNode*> expected;
        for (const std::string& name : walk.expected)
            expected.push_back(Named(name.c_str()));
        std::vector<CQWorldNode*> met;
        WorldNodeIterator it(walk.classHash, world_);
        for (CQWorldNode* node = it.Next(); node != nullptr && met.size() < 32; node = it.Next())
            met.push_back(node);
        EXPECT_EQ(it.Next(), nullptr) << "still null after the end";
        ASSERT_EQ(met.size(), expected.size());
        for (CQWorldNode* node : expected)
            EXPECT_EQ(std::count(met.begin(), met.end(), node), 1) << "met exactly once";
    }
    WorldNodeIterator none(GameClasses().wall, nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

// The designer's switch picks which points may be chosen; occupants fill the slot of their
// player index and leave it; a fifth occupant finds no slot.
TEST_P(LevelWorld, AttachPointKeepsOccupantsBySlotAndReadsItsSwitch)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* closed = Behaviour<CAttachPoint>("ClosedPoint", kBehaviourKindProp);
    auto* open = Behaviour<CAttachPoint>("OpenPoint", kBehaviourKindProp);
    ASSERT_TRUE(closed != nullptr && open != nullptr);
    EXPECT_FALSE(closed->IsActive());
    EXPECT_TRUE(open->IsActive());

    ArenaPlayer firstPlayer(0, nullptr);
    ArenaPlayer thirdPlayer(2, nullptr);
    ArenaPlayer strangerPlayer(4, nullptr);
    CWendralPlayer* first = &firstPlayer.player;
    CWendralPlayer* third = &thirdPlayer.player;
    EXPECT_TRUE(open->OnPlayerAttached(third));
    EXPECT_TRUE(open->OnPlayerAttached(first));
    EXPECT_EQ(open->Occupant(0), first);
    EXPECT_EQ(open->Occupant(1), nullptr);
    EXPECT_EQ(open->Occupant(2), third);
    test_support::MessageCapture messages;
    EXPECT_FALSE(open->OnPlayerAttached(&strangerPlayer.player));
    EXPECT_EQ(messages.CountStartingWith("CAttachPoint::OnPlayerAttached:"), 1);
    open->OnPlayerDetached(third);
    EXPECT_EQ(open->Occupant(2), nullptr);
    EXPECT_EQ(open->Occupant(0), first);
    open->OnPlayerDetached(third);  // not there any more: nothing changes
    EXPECT_EQ(open->Occupant(0), first);
    EXPECT_EQ(closed->Occupant(0), nullptr) << "each point keeps its own slots";
}

struct Heard {
    std::vector<std::string> calls;
};

void HearNearest(const Delegate* message, void* context)
{
    auto* m = static_cast<const AttachPointNearestPlayerMessage*>(message);
    static_cast<Heard*>(context)->calls.push_back("nearest " + std::to_string(m->playerIndex) + " " +
                                                  std::to_string(m->gaugeFull));
}

void HearAttempt(const Delegate* message, void* context)
{
    auto* m = static_cast<const AttachPointAttachAttemptMessage*>(message);
    static_cast<Heard*>(context)->calls.push_back("attempt " + std::to_string(m->playerIndex) + " " +
                                                  std::to_string(m->accepted));
}

// The point's feedback reaches its own listeners, each message type its own handler.
TEST_P(LevelWorld, AttachPointFeedbackReachesItsOwnHubOnly)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* open = Behaviour<CAttachPoint>("OpenPoint", kBehaviourKindProp);
    auto* closed = Behaviour<CAttachPoint>("ClosedPoint", kBehaviourKindProp);
    ASSERT_TRUE(open != nullptr && closed != nullptr);
    Heard heard;
    CMessageDispatcher listener(nullptr, 1);
    listener.AddHandler(AttachPointNearestPlayerMessage::TypeId(), &HearNearest, &heard);
    listener.AddHandler(AttachPointAttachAttemptMessage::TypeId(), &HearAttempt, &heard);
    open->hub.AddListener(&listener, 0);
    open->NotifyNearestPlayer(3, true);
    open->NotifyAttachAttempt(1, false);
    closed->NotifyAttachAttempt(2, true);
    open->hub.RemoveListener(&listener);
    const std::vector<std::string> expected = {"nearest 3 1", "attempt 1 0"};
    EXPECT_EQ(heard.calls, expected);
}

// The vortex stands where its node stands and reads its first two designer values.
TEST_P(LevelWorld, VortexGivesItsPositionAttractionAndDrag)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* vortex = Behaviour<CGravityVortex>("Vortex", kBehaviourKindProp);
    ASSERT_NE(vortex, nullptr);
    EXPECT_TRUE(vortex->active);
    const Vector3 at = vortex->Position();
    EXPECT_FLOAT_EQ(at.x, 4.0f);
    EXPECT_FLOAT_EQ(at.y, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 6.0f);
    EXPECT_FLOAT_EQ(vortex->Attraction(), 2.5f);
    EXPECT_FLOAT_EQ(vortex->Drag(), 0.75f);
}

// Each frame a spawn point spawns the lowest-index waiting player it serves: the player keeps
// the point's immunity time and stands at the point after the spawn, whose reset clears the one.
TEST_P(LevelWorld, SpawnPointSpawnsTheLowestWaitingPlayerItServes)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* anyone = Behaviour<CPlayerSpawn>("Spawn", kBehaviourKindRefPoint);
    auto* keeper = Behaviour<CPlayerSpawn>("KeeperSpawn", kBehaviourKindRefPoint);
    ASSERT_TRUE(anyone != nullptr && keeper != nullptr);
    EXPECT_EQ(anyone->ServedPlayer(), -1);
    EXPECT_EQ(keeper->ServedPlayer(), 2);

    CQWorldNode* hero = Named("Hero");
    ArenaPlayer p0(0, hero);
    ArenaPlayer p1(1, hero);
    ArenaPlayer p2(2, hero);
    players_.players = {&p2.player, &p1.player, &p0.player};  // table order is not index order
    p1.Wait();
    p2.Wait();

    keeper->OnSectorUpdate();
    EXPECT_EQ(p2.spawns, 1) << "the keeper serves player 2 only";
    EXPECT_EQ(p1.spawns, 0);
    EXPECT_FLOAT_EQ(p2.Immunity(), 1.5f);
    EXPECT_FALSE(p2.Waiting());
    EXPECT_TRUE(p1.Waiting());
    EXPECT_FLOAT_EQ(PositionOf(hero).x, -20.0f);
    EXPECT_FLOAT_EQ(PositionOf(hero).y, 1.0f);

    p2.Wait();
    anyone->OnSectorUpdate();
    EXPECT_EQ(p1.spawns, 1) << "the lowest index first";
    EXPECT_EQ(p2.spawns, 1);
    EXPECT_FLOAT_EQ(p1.Immunity(), 3.0f);
    EXPECT_FLOAT_EQ(PositionOf(hero).x, 10.0f);
    EXPECT_FLOAT_EQ(PositionOf(hero).z, -3.0f);
    anyone->OnSectorUpdate();
    EXPECT_EQ(p2.spawns, 2) << "one player a frame";
    anyone->OnSectorUpdate();
    EXPECT_EQ(p0.spawns + p1.spawns + p2.spawns, 3) << "no one waits: no one spawns";

    SetLevelPlayerPort(nullptr);
    p0.Wait();
    anyone->OnSectorUpdate();
    EXPECT_EQ(p0.spawns, 0) << "without players nothing happens";
}

// The sector's update pass runs the spawn points: the nodes ask for the update, and a waiting
// player comes back without anyone calling a point.
TEST_P(LevelWorld, TheSectorsUpdatePassRunsTheSpawnPoints)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    ArenaPlayer p0(0, Named("Hero"));
    players_.players = {&p0.player};
    p0.Wait();
    world_->SectorAt(0)->UpdateNodes();
    EXPECT_EQ(p0.spawns, 1);
    EXPECT_FALSE(p0.Waiting());
    EXPECT_EQ(p0.player.spawned, 1u);
}

// Without a designer record each object takes its defaults: an attach point may be chosen, a
// vortex pulls with 0 and drags with 0, a spawn point gives no immunity and serves anyone.
TEST_P(LevelWorld, WithoutADesignerRecordObjectsTakeTheirDefaults)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* point = Behaviour<CAttachPoint>("BarePoint", kBehaviourKindProp);
    auto* vortex = Behaviour<CGravityVortex>("BareVortex", kBehaviourKindProp);
    auto* spawn = Behaviour<CPlayerSpawn>("BareSpawn", kBehaviourKindRefPoint);
    ASSERT_TRUE(point != nullptr && vortex != nullptr && spawn != nullptr);
    EXPECT_TRUE(point->IsActive());
    EXPECT_EQ(vortex->Attraction(), 0.0f);
    EXPECT_EQ(vortex->Drag(), 0.0f);
    EXPECT_FLOAT_EQ(vortex->Position().z, 8.0f);
    EXPECT_EQ(spawn->ImmunityTime(), 0.0f);
    EXPECT_EQ(spawn->ServedPlayer(), -1);
    // The kind tests go by the designer record, not by the behaviour: without one the node is
    // no attach point to the players.
    EXPECT_FALSE(IsAttachPointKind(Named("BarePoint")));
}

// The death sphere kills from the start and holds the sphere the designer drew; the wall pass
// is closed at the start and names its wall and its player; the death plane is the engine's.
TEST_P(LevelWorld, PlayerTriggersReadTheirShapesAndRecords)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    auto* sphere = Behaviour<CWendralPlayerDeathSphereTrigger>("DeathSphere", kBehaviourKindTrigger);
    auto* pass = Behaviour<CWendralPlayerIgnoreWallCollisionTrigger>("PassDoor", kBehaviourKindTrigger);
    ASSERT_TRUE(sphere != nullptr && pass != nullptr);
    EXPECT_TRUE(sphere->active);
    const float inside[4] = {0.0f, 51.5f, 0.0f, 1.0f};
    const float outside[4] = {0.0f, 52.5f, 0.0f, 1.0f};
    EXPECT_TRUE(sphere->IsInside(inside));
    EXPECT_FALSE(sphere->IsInside(outside));

    EXPECT_FALSE(pass->active);
    EXPECT_EQ(pass->PassableWall(), Named("DoorWall"));
    EXPECT_EQ(pass->PlayerNumber(), 2u);
    EXPECT_TRUE(pass->SetPlayerNumber(3));
    EXPECT_EQ(pass->PlayerNumber(), 3u);

    CQBehaviour* plane = Named("DeathPlane")->GetBehaviour(kBehaviourKindTrigger);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->IsA(CQBehaviourTriggerPlane::GetTypeId()));
}

// Every level object hangs its game block on its node, one attach behaviour per node.
TEST_P(LevelWorld, EveryLevelObjectHangsItsBlockOnItsNode)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    const char* objects[] = {"OpenPoint", "Vortex", "Spawn", "DeathSphere", "PassDoor"};
    for (const char* name : objects) {
        CQWorldNode* node = Named(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_NE(WendralCustomUserDataBehaviour::Get(node), nullptr) << name;
        int attached = 0;
        for (int i = 0; CQBehaviour* b = node->GetBehaviourAt(i); ++i)
            attached += b->IsA(WendralCustomUserDataBehaviour::GetTypeId()) ? 1 : 0;
        EXPECT_EQ(attached, 1) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, LevelWorld, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Binary" : "Text");
});

} // namespace
} // namespace resource_tests
