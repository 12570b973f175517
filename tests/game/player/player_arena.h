#pragma once
// The player's arena for tests and the frame benchmark: a world from our world writer with real
// physics. Under a simulation node that carries the movement settings: the player's prop with
// its sphere body, two attach points (the nearer one behind a box body), a spawn point, a death
// plane below, three wall passes and a jointed prop; optionally three more players, more
// attach points and a death sphere. Scripted input writes the action bytes each frame.

#include "../../engine/objects/simulation_world_fixture.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/startup/resource_types.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/input/controllers.h"
#include "game/player/physic_player.h"
#include "game/player/player_input.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/player_trigger_component.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/level_objects.h"
#include "game/world/level_player.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "engine/core/settings.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/record_in_process.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace player_arena {

using test_support::DesignerDataWriter;
using test_support::NodeRecord;
using test_support::PackedNameHash;
using test_support::RefdWriter;

constexpr int32_t kPlayerNewInstance = 1;

inline std::function<void(DesignerDataWriter&)> PlayerRecord(const std::string& className, const std::string& resource,
                                                     int32_t valueCount,
                                                     std::function<void(DesignerDataWriter&)> values = {})
{
    return [=](DesignerDataWriter& data) {
        data.EntityInstance(className, kPlayerNewInstance, 0, PackedNameHash(resource), valueCount);
        if (values)
            values(data);
    };
}

inline NodeRecord PlayerProp(const std::string& name, const std::string& behaviourClass, float x, float y)
{
    NodeRecord node;
    node.kind = "prop";
    node.name = name;
    node.className = behaviourClass;
    node.transformKind = 1;
    // Not drawn: the file carries no render values.
    node.allocationFlag = 0;
    node.position[0] = x;
    node.position[1] = y;
    test_support::PropRecord prop;
    prop.meshes = {{name + "Mesh", 0.0f}};
    node.behaviourData = [prop](DesignerDataWriter& data) { test_support::WritePropData(data, prop); };
    return node;
}

// The arena. Spawn at (960, 500); the open point A up and to the left (150, 150), so that the
// rope starts off the vertical and gravity swings it; the nearer point B 180 to the right
// behind a box of 100 a side that the swing never reaches; the death plane at y = 0 facing up.
constexpr float kSpawnX = 960.0f;
constexpr float kSpawnY = 500.0f;
constexpr float kPointAX = 810.0f;
constexpr float kPointAY = 650.0f;

// The float settings in their designer order (the gravity vector and the two flags apart).
const char* const kFloatSettings[] = {
    "m_RopeAcceleration",    "m_MaxAirSpeed",           "m_MaxLinearSpeed",        "m_MaxAngularSpeed",
    "m_SpeedLevelStep",      "m_SpeedLevelThreshold",   "m_SpeedLevelThresholdStep", "m_SwingBoostAcceleration",
    "m_SwingBoostDuration",  "m_DropSpeedHistorySize",  "m_DropSpeedLatency",      "m_DropSpeedAttenuation",
    "m_DropSpeedBoost",      "m_CollideSpeedDamp",      "m_CollideBounceDelay",    "m_BeamGainRate",
    "m_BeamGainSpeedRatio",  "m_StunDuration",          "m_StunnedChargeFactor",   "m_WaitingRespawnDuration",
    "m_OutOfScreenDeathOffset", "m_DropSpeedOnDeath",   "m_AIUpdateRate",          "m_WallDistanceFactor",
    "m_OutOfScreenRopeReductionSpeed", "m_OutOfScreenRopeReductionDistance"};
constexpr size_t kFloatSettingCount = sizeof kFloatSettings / sizeof kFloatSettings[0];

// What the arena's designer records say.
struct ArenaRecords {
    float maxAngularSpeed = 6.0f;
    // Every float setting, in kFloatSettings order; empty: only the angular speed above.
    std::vector<float> settings;
    int32_t playerIndex = 0;
    int32_t joinable = 1;
    int32_t isEnemy = 0;
    int32_t avatar = 0;
    int32_t pointActive = 1;
    // For the frame benchmark: players 1 to 3 beside player 0, more attach points spread over
    // the play area, and a death sphere.
    int32_t extraPlayers = 0;
    int32_t extraPoints = 0;
    bool deathSphere = false;
    // More nodes under the simulation node, and the entity-class records they name.
    std::vector<NodeRecord> extraNodes;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraRecords;
    // Room for nodes riding other nodes (a player caught on a slide or stick wall).
    int16_t attachments = 0;
    // Nodes below each player's node, by player index (Hero, Hero1, ...).
    std::vector<std::vector<NodeRecord>> playerChildren;
};

inline std::vector<uint8_t> ArenaFile(const ArenaRecords& records)
{
    test_support::SimulationDataRecord data;
    data.gravity[0] = 0.0f;
    data.gravity[1] = 0.0f;
    data.gravity[2] = 0.0f;
    data.adaptive = 0;
    data.type = 1;

    NodeRecord hero = PlayerProp("Hero", "CWendralPlayer", kSpawnX, kSpawnY);
    hero.simulationKind = 1;
    hero.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    hero.instance = PlayerRecord("WendralPlayer", "player data", 4, [records](DesignerDataWriter& d) {
        d.Int(records.playerIndex).Int(records.joinable).Int(records.isEnemy).Int(records.avatar);
    });
    NodeRecord pointA = PlayerProp("PointA", "CAttachPoint", kPointAX, kPointAY);
    pointA.instance =
        PlayerRecord("AttachPoint", "attach data", 1, [records](DesignerDataWriter& d) { d.Int(records.pointActive); });
    NodeRecord pointB = PlayerProp("PointB", "CAttachPoint", kSpawnX + 180.0f, kSpawnY);
    pointB.instance = PlayerRecord("AttachPoint", "attach data", 1, [](DesignerDataWriter& d) { d.Int(1); });
    NodeRecord blocker = SimulationBodyNode("Blocker", "SimBodyBox", kSpawnX + 100.0f, kSpawnY);
    NodeRecord spawn;
    spawn.kind = "refpoint";
    spawn.name = "Spawn";
    spawn.className = "CPlayerSpawn";
    spawn.transformKind = 1;
    spawn.position[0] = kSpawnX;
    spawn.position[1] = kSpawnY;
    spawn.instance = PlayerRecord("PlayerSpawn", "spawn data", 2, [](DesignerDataWriter& d) { d.Float(0.0f).Int(-1); });
    test_support::TriggerRecord plane;
    plane.width = 5000.0f;
    plane.height = 5000.0f;
    plane.axis = 0;  // the node's y axis is the plane's normal
    NodeRecord deathPlane;
    deathPlane.kind = "trigger_plane";
    deathPlane.name = "DeathPlane";
    deathPlane.transformKind = 1;
    deathPlane.position[0] = kSpawnX;
    deathPlane.behaviourData = [plane](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_plane", plane); };
    deathPlane.instance = PlayerRecord("WendralPlayerDeathTrigger", "death data", 0);

    // Wall passes: round the spawn one for player 1 and one for player 0 whose reference names
    // no node; 300 to the right one for player 0 naming the box.
    test_support::TriggerRecord box;
    box.boxMin[0] = box.boxMin[1] = box.boxMin[2] = -20.0f;
    box.boxMax[0] = box.boxMax[1] = box.boxMax[2] = 20.0f;
    auto pass = [&](const char* name, const char* wall, uint32_t number, float dx) {
        NodeRecord node;
        node.kind = "trigger_box";
        node.name = name;
        node.className = "CWendralPlayerIgnoreWallCollisionTrigger";
        node.transformKind = 1;
        node.position[0] = kSpawnX + dx;
        node.position[1] = kSpawnY;
        node.behaviourData = [box](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_box", box); };
        node.instance = PlayerRecord("WendralPlayerIgnoreWallCollisionTrigger", "pass data", 2,
                                     [wall, number](DesignerDataWriter& d) { d.Hash(HashName(wall)).Int(0).Hash(number); });
        return node;
    };

    // The jointed prop, well away from the play: a sphere body tied to point C while held.
    NodeRecord swinger = PlayerProp("Swinger", "CWendralPhysicPlayer", 3000.0f, 500.0f);
    swinger.simulationKind = 1;
    swinger.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    swinger.instance = PlayerRecord("WendralPhysicPlayer", "swinger data", 1,
                                    [](DesignerDataWriter& d) { d.Hash(HashName("PointC")).Int(0); });
    NodeRecord pointC = PlayerProp("PointC", "", 3000.0f, 700.0f);

    test_support::WorldWriter writer(true);
    test_support::WorldSectionRecord section;
    section.attachmentCount = records.attachments;
    writer.Header().World(section);
    NodeRecord physics;
    physics.kind = "simulation";
    physics.name = "Physics";
    physics.behaviourData = [data](DesignerDataWriter& out) { test_support::WriteSimulationData(out, data); };
    if (records.settings.empty())
        physics.instance = PlayerRecord("WendralSimulation", "settings data", 1, [records](DesignerDataWriter& d) {
            d.Float(records.maxAngularSpeed);
        });
    else
        physics.instance = PlayerRecord("WendralSimulation", "all settings data", int32_t(kFloatSettingCount),
                                        [records](DesignerDataWriter& d) {
                                            for (float value : records.settings)
                                                d.Float(value);
                                        });
    const auto childrenOf = [&records](size_t index) {
        return index < records.playerChildren.size() ? records.playerChildren[index] : std::vector<NodeRecord>{};
    };
    hero.children = childrenOf(0);
    physics.children = {hero,        pointA, pointB, blocker, spawn, deathPlane, pass("PassOne", "Blocker", 1, 0.0f),
                        pass("PassNowhere", "NoSuchWall", 0, 0.0f), pass("PassZero", "Blocker", 0, 300.0f),
                        swinger,     pointC};
    for (int32_t i = 1; i <= records.extraPlayers && i < 4; ++i) {
        NodeRecord other = hero;
        other.name = "Hero" + std::to_string(i);
        other.children = childrenOf(size_t(i));
        other.position[0] = kSpawnX - 400.0f + 400.0f * float(i);
        other.position[1] = kSpawnY + 200.0f;
        other.instance = PlayerRecord("WendralPlayer", "player data", 4, [i](DesignerDataWriter& d) {
            d.Int(i).Int(1).Int(0).Int(0);
        });
        physics.children.push_back(other);
    }
    for (int32_t i = 0; i < records.extraPoints; ++i) {
        NodeRecord point = PlayerProp("Point" + std::to_string(i), "CAttachPoint", 100.0f + 190.0f * float(i % 10),
                                      300.0f + 200.0f * float(i / 10));
        point.instance = PlayerRecord("AttachPoint", "attach data", 1, [](DesignerDataWriter& d) { d.Int(1); });
        physics.children.push_back(point);
    }
    if (records.deathSphere) {
        test_support::TriggerRecord sphere;
        sphere.radius = 50.0f;
        NodeRecord node;
        node.kind = "trigger_sphere";
        node.name = "DeathSphere";
        node.className = "CWendralPlayerDeathSphereTrigger";
        node.transformKind = 1;
        node.position[0] = 1800.0f;
        node.position[1] = 1000.0f;
        node.behaviourData = [sphere](DesignerDataWriter& d) {
            test_support::WriteTriggerData(d, "trigger_sphere", sphere);
        };
        node.instance = PlayerRecord("WendralPlayerDeathSphereTrigger", "sphere data", 0);
        physics.children.push_back(node);
    }
    for (const NodeRecord& node : records.extraNodes)
        physics.children.push_back(node);
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    sector.nodes = {physics};
    writer.Sector(sector).End();
    return writer.Bytes();
}

inline std::vector<uint8_t> ArenaReferences(const ArenaRecords& records = {})
{
    test_support::PackageWriter refs;
    for (const auto& [name, bytes] : records.extraRecords)
        refs.Add(name, "REFD", bytes);
    refs.Add("player data", "REFD",
             RefdWriter(HashName("WendralPlayer"), 0)
                 .Field(HashName("m_PlayerIndex"), kPropInt32)
                 .Field(HashName("m_Joinable"), kPropInt32)
                 .Field(HashName("m_IsEnemy"), kPropInt32)
                 .Field(HashName("m_Avatar"), kPropInt32)
                 .Build());
    RefdWriter all(HashName("WendralSimulation"), 0);
    for (const char* name : kFloatSettings)
        all.Field(HashName(name), kPropFloat);
    refs.Add("all settings data", "REFD", all.Build());
    refs.Add("settings data", "REFD",
             RefdWriter(HashName("WendralSimulation"), 0).Field(HashName("m_MaxAngularSpeed"), kPropFloat).Build());
    refs.Add("attach data", "REFD",
             RefdWriter(HashName("AttachPoint"), 0).Field(HashName("m_IsActive"), kPropByteBool).Build());
    refs.Add("spawn data", "REFD",
             RefdWriter(HashName("PlayerSpawn"), 0)
                 .Field(HashName("m_ImmunityTime"), kPropFloat)
                 .Field(HashName("m_PlayerIndex"), kPropInt32)
                 .Build());
    refs.Add("death data", "REFD", RefdWriter(HashName("WendralPlayerDeathTrigger"), 0).Build());
    refs.Add("sphere data", "REFD", RefdWriter(HashName("WendralPlayerDeathSphereTrigger"), 0).Build());
    refs.Add("swinger data", "REFD",
             RefdWriter(HashName("WendralPhysicPlayer"), 0).Field(HashName("m_AttachPoint"), kPropNode).Build());
    refs.Add("pass data", "REFD",
             RefdWriter(HashName("WendralPlayerIgnoreWallCollisionTrigger"), 0)
                 .Field(HashName("m_Wall"), kPropNode)
                 .Field(HashName("m_PlayerNumber"), kPropUInt32)
                 .Build());
    return refs.Build();
}

// Writes the script's bytes for the frame in its pass A.
class ScriptedInput : public PlayerInputComponent {
public:
    void PassA() override
    {
        const size_t frame = frame_++;
        actions[0] = Byte(attach, frame);
        actions[1] = Byte(reverse, frame);
    }
    std::vector<uint8_t> attach;
    std::vector<uint8_t> reverse;
    // The script starts over at its end instead of writing zeros.
    bool loop = false;

private:
    uint8_t Byte(const std::vector<uint8_t>& script, size_t frame) const
    {
        if (script.empty())
            return 0;
        if (loop)
            return script[frame % script.size()];
        return frame < script.size() ? script[frame] : 0;
    }
    size_t frame_ = 0;
};

class PlayerArenaTest : public SimulationWorldTest {
protected:
    void SetUp() override
    {
        SimulationWorldTest::SetUp();
        // Room for the game's classes beside the simulation's.
        behaviours_.reset();
        table_.reset();
        table_ = std::make_unique<test_support::OwnBehaviourTable>(128);
        behaviours_ = std::make_unique<test_support::BehaviourFixture>(128);
        RegisterSimulationBehaviour();
        RegisterSimulationObject();
        InstallEntityClassResourceHandlers();
        RegisterBehaviourClass<CWendralPlayer>(CWendralPlayer::kClassName, 0);
        RegisterBehaviourClass<CAttachPoint>(CAttachPoint::kClassName, 0);
        RegisterBehaviourClass<CPlayerSpawn>(CPlayerSpawn::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourTriggerPlane>(CQBehaviourTriggerPlane::kClassName, 0);
        RegisterBehaviourClass<CWendralPhysicPlayer>(CWendralPhysicPlayer::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerDeathSphereTrigger>(CWendralPlayerDeathSphereTrigger::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerIgnoreWallCollisionTrigger>(
            CWendralPlayerIgnoreWallCollisionTrigger::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourRefPoint>("CQBehaviourRefPoint", 0);
        HashBehaviourKindTable();
        RegisterGameEvents();
        previousPort_ = SetLevelPlayerPort(&port_);
        savedTime_ = g_elapsedGameTime;
        savedGameType_ = GameType;
        GameType = kGameTypeSolo;
    }
    void TearDown() override
    {
        SimulationWorldTest::TearDown();
        SetLevelPlayerPort(previousPort_);
        UnregisterGameEvents();
        RemoveEntityClassResourceHandlers();
        g_elapsedGameTime = savedTime_;
        GameType = savedGameType_;
    }
    void OpenArena(float maxAngularSpeed = 6.0f)
    {
        ArenaRecords records;
        records.maxAngularSpeed = maxAngularSpeed;
        OpenArena(records);
    }
    void OpenArena(const ArenaRecords& records)
    {
        AddWorldFile("arena", ArenaFile(records));
        loader_->files[test_support::WorldReferencePackageName("", "arena")] = ArenaReferences(records);
        test_support::MessageCapture messages;
        world_ = OpenWorld(nullptr, 0, "arena", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(world_, nullptr);
        const bool running = RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; });
        loadMessages_ = messages.Messages();
        if (!running)
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
        ASSERT_TRUE(running);
        CQWorldNode* hero = world_->FindNodeByHash(HashName("Hero"));
        ASSERT_NE(hero, nullptr);
        CQBehaviour* prop = hero->GetBehaviour(kBehaviourKindProp);
        ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()));
        player_ = static_cast<CWendralPlayer*>(prop);
        if (!player_->built)
            return;  // a bad player index builds nothing
        input_ = InstallScriptedInput(player_);
        ASSERT_NE(input_, nullptr);
    }

public:
    // Puts a scripted input at the head of the player's list, as the human one is; the player's
    // list deletes it.
    static ScriptedInput* InstallScriptedInput(CWendralPlayer* player)
    {
        if (player->components.FindById(player_component_ids::kMovement) == nullptr ||
            player->components.FindById(player_component_ids::kTrigger) == nullptr)
            return nullptr;
        std::vector<PlayerComponent*> built;
        for (int32_t i = 0; i < player->components.Count(); ++i)
            built.push_back(player->components.At(i));
        auto* input = new ScriptedInput();
        player->components.Clear();
        player->components.Append(input);
        for (PlayerComponent* component : built)
            player->components.Append(component);
        input->Attach(player);
        input->Init();
        return input;
    }
    CQMode_World* World() const { return world_; }
    CWendralPlayer* Player() const { return player_; }
    ScriptedInput* Input() const { return input_; }
    void StartGameNow() { StartGame(); }

protected:
public:
    void StepFrame() { Step(); }

protected:
    // One frame of the world with the game clock advanced.
    void Step()
    {
        g_elapsedGameTime += double(timedelta);
        Frames(1);
    }
    Vector4 Position() const { return player_->WorldPosition(); }
    CQWorldNode* Named(const char* name) const { return world_->FindNodeByHash(HashName(name)); }
    // What "OnGameStart" hands: a solo game of one player.
    void StartGame()
    {
        GameStartRecord record;
        record.playerCount = 1;
        PostGameEvent("OnGameStart", nullptr, &record);
    }

    WendralPlayerPort port_;
    LevelPlayerPort* previousPort_ = nullptr;
    CWendralPlayer* player_ = nullptr;
    ScriptedInput* input_ = nullptr;
    std::vector<std::string> loadMessages_;
    double savedTime_ = 0.0;
    int32_t savedGameType_ = 0;
};

// The arena driven outside GoogleTest (the benchmarks): a caller's own Begin calls SetUp and
// OpenArena, End closes it again.
class DrivenArena : public PlayerArenaTest {
public:
    void TestBody() override {}
    void End() { TearDown(); }
    CQWorldNode* NodeNamed(const std::string& name) const { return World()->FindNodeByHash(HashName(name.c_str())); }
    // The player on the named node; null where there is none.
    CWendralPlayer* PlayerOf(const std::string& name) const
    {
        CQWorldNode* node = NodeNamed(name);
        CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
        return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
    }
};

// Designer records as outside input: each float setting at a third of the time 0, negative,
// denormal, huge, not a number or infinite; the player index out of range half of the time; the
// look, joinable and attach-point switches of any value.
inline ArenaRecords MutatedArenaRecords(std::mt19937& random)
{
    const float values[] = {0.0f,    -1.0f,  1e-40f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.5f,
                            1000.0f};
    const int32_t indices[] = {-128, -1, 0, 1, 3, 4, 127};
    const int32_t bytes[] = {0, 1, 2, 255, -1};
    ArenaRecords records;
    const WendralSimulationSettings defaults;
    const float* defaultFloats[] = {
        &defaults.m_RopeAcceleration,    &defaults.m_MaxAirSpeed,           &defaults.m_MaxLinearSpeed,
        &defaults.m_MaxAngularSpeed,     &defaults.m_SpeedLevelStep,        &defaults.m_SpeedLevelThreshold,
        &defaults.m_SpeedLevelThresholdStep, &defaults.m_SwingBoostAcceleration, &defaults.m_SwingBoostDuration,
        &defaults.m_DropSpeedHistorySize, &defaults.m_DropSpeedLatency,     &defaults.m_DropSpeedAttenuation,
        &defaults.m_DropSpeedBoost,      &defaults.m_CollideSpeedDamp,      &defaults.m_CollideBounceDelay,
        &defaults.m_BeamGainRate,        &defaults.m_BeamGainSpeedRatio,    &defaults.m_StunDuration,
        &defaults.m_StunnedChargeFactor, &defaults.m_WaitingRespawnDuration, &defaults.m_OutOfScreenDeathOffset,
        &defaults.m_DropSpeedOnDeath,    &defaults.m_AIUpdateRate,          &defaults.m_WallDistanceFactor,
        &defaults.m_OutOfScreenRopeReductionSpeed, &defaults.m_OutOfScreenRopeReductionDistance};
    static_assert(sizeof defaultFloats / sizeof defaultFloats[0] == kFloatSettingCount);
    for (size_t i = 0; i < kFloatSettingCount; ++i)
        records.settings.push_back(random() % 3 == 0 ? values[random() % std::size(values)] : *defaultFloats[i]);
    records.playerIndex = random() % 2 == 0 ? 0 : indices[random() % std::size(indices)];
    records.avatar = int32_t(random() % 9) - 3;
    records.joinable = bytes[random() % std::size(bytes)];
    records.pointActive = bytes[random() % std::size(bytes)];
    return records;
}

// 300 frames of scripted input in the arena the records opened: the first fault found, or an
// empty text. A player index outside 0-3 must build nothing.
inline std::string RunMutatedArena(const ArenaRecords& records, PlayerArenaTest& arena)
{
    CWendralPlayer* player = arena.Player();
    if (player == nullptr)
        return "the arena has no player";
    if (records.playerIndex < 0 || records.playerIndex > 3) {
        if (player->built || player->components.Count() != 0)
            return "a player of index " + std::to_string(records.playerIndex) + " was built";
        arena.StepFrame();
        return "";
    }
    ScriptedInput* input = arena.Input();
    if (!player->built || input == nullptr)
        return "the player was not built";
    arena.StartGameNow();
    player->SetActive(1, 0);
    player->WaitForRespawn();
    for (int frame = 0; frame < 300; ++frame) {
        const int phase = frame % 60;
        input->attach.push_back(phase == 2 ? kActionWentDown | kActionHeld
                                : phase > 2 && phase < 30 ? kActionHeld
                                : 0);
        input->reverse.push_back(phase == 15 ? kActionWentDown | kActionHeld : 0);
    }
    for (int frame = 0; frame < 300; ++frame) {
        arena.StepFrame();
        const Vector4 at = player->WorldPosition();
        const std::string when = " at frame " + std::to_string(frame);
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return "a position is not finite" + when;
        if (!std::isfinite(player->velocity.x) || !std::isfinite(player->velocity.y))
            return "a velocity is not finite" + when;
        if (player->speedLevel < 0 || player->speedLevel > kMaxSpeedLevel)
            return "the speed level left 0-5" + when;
        if (player->trailWrite < 0 || player->trailWrite >= kPlayerTrailSamples || player->orbitWrite >= kOrbitHistorySamples ||
            player->orbitOldest >= kOrbitHistorySamples)
            return "a history index left its ring" + when;
    }
    return "";
}

} // namespace player_arena
} // namespace resource_tests
