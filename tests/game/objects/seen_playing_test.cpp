// A level seen playing: in the player tests' arena with a warp zone below the open attach
// point, a switch at the zone's destination and a node whose stored action list kills and
// respawns the player, scripted input swings the player into the zone; it reappears at the
// destination, toggles the switch there, dies and comes back through the list, and its trick
// list records the way it went.

#include "../player/player_arena.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/trick.h"
#include "game/startup/game_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

// Records a step of the way every frame while the player hangs on a point.
class WayRecorder : public CTrick {
public:
    explicit WayRecorder(CWendralPlayer* owner) : CTrick(owner) {}
    const TrickDefinition* GetDefinition() const override { return &TrickWendral; }
    void Update() override
    {
        if (player != nullptr && player->attachPoint != nullptr)
            RecordStep(false);
    }
    void Complete() override { OnPerformed(); }
};

CTrick* MakeWayRecorder(CWendralPlayer* player)
{
    return new WayRecorder(player);
}

// Below point A by the rope's length at the spawn: the bottom of the first swing.
constexpr float kSeenRope = 212.132f;  // |(150, 150)|
constexpr float kSeenWarpX = kPointAX;
constexpr float kSeenWarpY = kPointAY - kSeenRope;
constexpr float kSeenOutX = 1700.0f;
constexpr float kSeenOutY = 900.0f;

test_support::StoredActionRecord SeenStep(uint32_t hash)
{
    test_support::StoredActionRecord action;
    action.nameHash = hash;
    action.moduleKey = kFeatureModuleGame;
    action.layoutId = 0x5EED;  // the game's classes read whatever layout is stored
    action.valueCount = 2;
    action.values = [](test_support::DesignerDataWriter& d) { d.Hash(HashName("Hero")).Int(0); };
    return action;
}

ArenaRecords SeenArena()
{
    ArenaRecords records;
    test_support::TriggerRecord sphere;
    sphere.radius = 40.0f;
    NodeRecord warp;
    warp.kind = "trigger_sphere";
    warp.name = "Warp";
    warp.className = "CWendralWarpZone";
    warp.transformKind = 1;
    warp.position[0] = kSeenWarpX;
    warp.position[1] = kSeenWarpY;
    warp.behaviourData = [sphere](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_sphere", sphere); };
    warp.instance = PlayerRecord("WarpZone", "warp data", 1, [](DesignerDataWriter& d) { d.Hash(HashName("Out")).Int(0); });
    NodeRecord out;
    out.kind = "refpoint";
    out.name = "Out";
    out.transformKind = 1;
    out.position[0] = kSeenOutX;
    out.position[1] = kSeenOutY;
    NodeRecord sw = PlayerProp("Switch", "CSwitchObject", kSeenOutX, kSeenOutY);
    sw.simulationKind = 1;
    sw.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    NodeRecord keeper;
    keeper.kind = "refpoint";
    keeper.name = "Keeper";
    keeper.transformKind = 1;
    keeper.actions = {SeenStep(kNotifyPlayerDeathHash), SeenStep(kSpawnPlayerHash)};
    records.extraNodes = {warp, out, sw, keeper};
    records.extraRecords = {
        {"warp data", RefdWriter(HashName("WarpZone"), 0).Field(HashName("m_Destination"), kPropNode).Build()}};
    return records;
}

void CountSeenMessage(const Delegate*, void* context)
{
    ++*static_cast<int*>(context);
}

void KeepSeenEvent(const char* name, const char*, const void*, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

class SeenPlaying : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWendralWarpZone>(CWendralWarpZone::kClassName, 0);
        RegisterBehaviourClass<CSwitchObject>(CSwitchObject::kClassName, 0);
        RegisterBehaviourClass<korvex::engine::BehaviourActionList>(korvex::engine::BehaviourActionList::kClassName, 0);
        HashBehaviourKindTable();
        savedCreator_ = SetTrickCreator(7, &MakeWayRecorder);
        madeRegistries_ = FeatureActionRegistry() == nullptr;
        if (madeRegistries_)
            CreateFeatureRegistries();
        RegisterGameFeatureTables();
    }
    void TearDown() override
    {
        PlayerArenaTest::TearDown();
        if (madeRegistries_)
            DeleteFeatureRegistries();
        SetTrickCreator(7, savedCreator_);
    }
    TrickCreator savedCreator_ = nullptr;
    bool madeRegistries_ = false;
};

TEST_F(SeenPlaying, ThePlayerSwingsIntoTheWarpTogglesTheSwitchDiesAndRespawns)
{
    OpenArena(SeenArena());
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* switchNode = Named("Switch");
    ASSERT_NE(switchNode, nullptr);
    auto* sw = static_cast<CSwitchObject*>(switchNode->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(sw != nullptr && sw->IsA(CSwitchObject::GetTypeId()));
    StartGame();
    player_->SetActive(1, 0);
    player_->WaitForRespawn();
    int warped = 0, toggled = 0;
    CMessageDispatcher listener(nullptr, 1);
    listener.AddHandler(PlayerMessage_Warped::TypeId(), &CountSeenMessage, &warped);
    listener.AddHandler(PlayerMessage_SwitchActivated::TypeId(), &CountSeenMessage, &toggled);
    player_->hub->AddListener(&listener, 0);
    struct Unlisten {
        CWendralPlayer* player;
        CMessageDispatcher* listener;
        ~Unlisten() { player->hub->RemoveListener(listener); }
    } unlisten{player_, &listener};

    // Hook on at frame 2 and hold.
    input_->attach = {0, 0, kActionWentDown | kActionHeld};
    input_->attach.resize(240, kActionHeld);
    int warpFrame = -1;
    float lowest = 1e9f;
    for (int frame = 0; frame < 240 && warpFrame < 0; ++frame) {
        Step();
        lowest = std::min(lowest, Position().y);
        if (warped != 0)
            warpFrame = frame;
    }
    ASSERT_GE(warpFrame, 0) << "never warped; lowest y " << lowest;
    const Vector4 at = Position();
    EXPECT_NEAR(at.x, kSeenOutX, 20.0f);
    EXPECT_NEAR(at.y, kSeenOutY, 20.0f);
    CTrickList* list = TrickListOf(player_);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->slots[7], nullptr);
    // Steps 0.1 s apart over the swing: about six a second.
    EXPECT_GE(list->slots[7]->PathCount(), 2);
    for (int32_t i = 0; i < list->slots[7]->PathCount(); ++i) {
        EXPECT_GE(list->slots[7]->path[i], 0);
        EXPECT_LT(list->slots[7]->path[i], kPlayerTrailSamples);
    }
    for (int frame = 0; frame < 10; ++frame)
        Step();
    EXPECT_GE(toggled, 1);
    EXPECT_EQ(sw->state, toggled % 2);

    std::vector<std::string> events;
    GameEventSubscription death, spawn;
    SubscribeGameEvent("OnPlayerDeath", &death, &KeepSeenEvent, &events);
    SubscribeGameEvent("OnPlayerSpawn", &spawn, &KeepSeenEvent, &events);
    CQWorldNode* keeper = Named("Keeper");
    ASSERT_NE(keeper, nullptr);
    CQActionListEntry* actions = keeper->GetActionList();
    if (actions == nullptr)
        for (const std::string& message : loadMessages_)
            ADD_FAILURE() << message;
    ASSERT_NE(actions, nullptr);
    CQActionContext context(keeper, nullptr, world_);
    ExecuteActionList(actions, &context, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnPlayerDeath", "OnPlayerSpawn"}));
    EXPECT_EQ(player_->dying, 0u);
}

} // namespace
} // namespace resource_tests
