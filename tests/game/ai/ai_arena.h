#pragma once
// The player arena with the AI in it: the AI's designer records laid out from their
// descriptors, fuzzy models written as node subtrees (variables, sets under their variables,
// rule tables as data tables), evaluators two levels under a world view, one controller per
// slot and a start door; four computer players that make their own decisions.

#include "../player/player_arena.h"

#include "engine/behaviours/group_behaviour.h"
#include "game/ai/ai_designer_classes.h"
#include "game/ai/ai_evaluators.h"
#include "game/ai/ai_player_controller.h"
#include "game/ai/ai_registration.h"
#include "game/ai/ai_start_door.h"
#include "game/ai/ai_world_view.h"
#include "game/ai/fuzzy_model.h"
#include "game/player/human_input.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "maths/scalar.h"
#include "support/ai_designer_records.h"

#include <functional>
#include <string>
#include <vector>

namespace resource_tests {
namespace ai_arena {

using player_arena::ArenaRecords;
using test_support::DesignerDataWriter;
using test_support::NodeRecord;
using namespace test_support::ai_records;

// The reference records of every AI class, for the arena's package.
inline void AddAIRecords(ArenaRecords* records)
{
    uint32_t count = 0;
    const AIDesignerClass* classes = AIDesignerClasses(&count);
    for (uint32_t i = 0; i < count; ++i)
        records->extraRecords.push_back({RecordName(classes[i].name), AIRefd(classes[i])});
}

// The same table for the three difficulties.
inline std::vector<TableRecipe> EveryDifficulty(TableRecipe table)
{
    std::vector<TableRecipe> tables;
    for (int32_t d = names::kEasy; d <= names::kHard; ++d) {
        table.difficulty = d;
        tables.push_back(table);
    }
    return tables;
}

// A one-input model: below the input's split the output is `below`, above it `above`
// (singletons at 0 and 100 of an output of range 0-100).
inline ModelRecipe ThresholdModel(const std::string& name, int32_t variable, const std::string& inputNode, float range,
                                float split)
{
    ModelRecipe recipe;
    recipe.name = name;
    VariableRecipe in;
    in.name = variable;
    in.minimum = 0.0f;
    in.maximum = range;
    in.inputNode = inputNode;
    in.sets = {Trapeze(names::kLow, 0.0f, 0.0f, split, split), Trapeze(names::kHigh, split, split + range / 200.0f,
                                                                       range, range)};
    VariableRecipe out;
    out.output = true;
    out.name = names::kAttachVar;
    out.sets = {Singleton(names::kWait, 0.0f), Singleton(names::kAttach, 100.0f)};
    recipe.variables = {in, out};
    TableRecipe table;
    table.inputs = 1;
    table.rules = {{{variable}, {names::kLow}, names::kWait}, {{variable}, {names::kHigh}, names::kAttach}};
    recipe.tables = EveryDifficulty(table);
    return recipe;
}

// The play every computer player gets: attach once it has flown 0.4 s, let go after 1.2 s on
// its point, never reverse.
inline void AddDefaultPlay(ArenaRecords* records, int32_t players)
{
    records->extraNodes.push_back(WorldViewNode(1.0f, 0.25f,
                                                {{"EvalFlying", "AIEvalTimeElapsedFlying", 0.0f, 10.0f},
                                                 {"EvalAttached", "AIEvalTimeElapsedAttach", 0.0f, 10.0f},
                                                 {"EvalPickups", "AIEvalPickupCountActive", 0.0f, 10.0f}}));
    records->extraNodes.push_back(ModelNode(ThresholdModel("FlyModel", names::kFlyingTimeElapsed, "EvalFlying", 10.0f, 0.4f)));
    records->extraNodes.push_back(
        ModelNode(ThresholdModel("AttachedModel", names::kAttachPointTimeElapsed, "EvalAttached", 10.0f, 1.2f)));
    // A pickup count of 0 to 10 that never reaches the split: never reverse.
    records->extraNodes.push_back(ModelNode(ThresholdModel("ReverseModel", names::kTrajectoryInterest, "EvalPickups", 10.0f, 9.0f)));
    for (int32_t i = 0; i < players; ++i) {
        ControllerRecipe c;
        c.playerIndex = i;
        c.fly = "FlyModel";
        c.attach = "AttachedModel";
        c.reverse = "ReverseModel";
        records->extraNodes.push_back(ControllerNode(c));
    }
}

// The float settings with the AI's rate changed.
inline std::vector<float> SettingsWithRate(float rate)
{
    const WendralSimulationSettings defaults;
    std::vector<float> values = {
        defaults.m_RopeAcceleration,    defaults.m_MaxAirSpeed,           defaults.m_MaxLinearSpeed,
        defaults.m_MaxAngularSpeed,     defaults.m_SpeedLevelStep,        defaults.m_SpeedLevelThreshold,
        defaults.m_SpeedLevelThresholdStep, defaults.m_SwingBoostAcceleration, defaults.m_SwingBoostDuration,
        defaults.m_DropSpeedHistorySize, defaults.m_DropSpeedLatency,     defaults.m_DropSpeedAttenuation,
        defaults.m_DropSpeedBoost,      defaults.m_CollideSpeedDamp,      defaults.m_CollideBounceDelay,
        defaults.m_BeamGainRate,        defaults.m_BeamGainSpeedRatio,    defaults.m_StunDuration,
        defaults.m_StunnedChargeFactor, defaults.m_WaitingRespawnDuration, defaults.m_OutOfScreenDeathOffset,
        defaults.m_DropSpeedOnDeath,    rate,                             defaults.m_WallDistanceFactor,
        defaults.m_OutOfScreenRopeReductionSpeed, defaults.m_OutOfScreenRopeReductionDistance};
    return values;
}

// ---- the fixture ----------------------------------------------------------------------------

class AIArenaTest : public player_arena::PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourTriggerBox>(CQBehaviourTriggerBox::kClassName, 0);
        RegisterAI<CAIGenericInput, CAIFuzzyInput, CWendralFuzzyModel, CAIEvalAttachPointPickupProximity,
                   CAIEvalAttachPointEnemyProximity, CAIEvalAttachPointDeathZoneDistance, CAIEvalPlayerDeathZoneDistance,
                   CAIEvalAttachPointPlayerRotationSpeed, CAIEvalAttachPointPlayerDropSpeed, CAIEvalPickupCountActive,
                   CAIEvalTimeElapsedAttach, CAIEvalTimeElapsedFlying, CAIEvalTimeElapsedPlayerInFlyCollision,
                   CAIEvalTimeElapsedRopeCut, CAIEvalTrajectoryDeathZoneDistanceDelta, CAIEvalTrajectoryPickupProximity,
                   CAIEvalTrajectoryObjTueurProximity, CAIEvalTrajectoryAttachPointWithEnemy,
                   CAIEvalTrajectoryAttachPointWithPickup, CAIEvalAttachPointObjTueurProximity, CAIWorldView,
                   CAIPlayerController, CAIStartLevelDoor, CDebugDeathInput>();
        HashBehaviourKindTable();
        previousMaker_ = SetAIInputComponentMaker(&MakeAIInputComponent);
        for (int32_t i = 0; i < kGamePlayerCount; ++i) {
            savedComputer_[i] = IsComputerPlayer(i);
            SetComputerPlayer(i, true);
        }
        GameType = kGameTypeMulti;
        savedSeed_ = bkRandomSeed;
    }
    void TearDown() override
    {
        PlayerArenaTest::TearDown();
        SetAIInputComponentMaker(previousMaker_);
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            SetComputerPlayer(i, savedComputer_[i]);
        bkRandomSeed = savedSeed_;
    }
    template <typename... T>
    static void RegisterAI()
    {
        (RegisterBehaviourClass<T>(T::kClassName, 0), ...);
    }
    // Opens the arena as it is written, the players with the inputs their slots give them.
    void OpenAI(ArenaRecords records)
    {
        AddAIRecords(&records);
        AddWorldFile("arena", player_arena::ArenaFile(records));
        loader_->files[test_support::WorldReferencePackageName("", "arena")] = player_arena::ArenaReferences(records);
        test_support::MessageCapture messages;
        world_ = OpenWorld(nullptr, 0, "arena", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(world_, nullptr);
        const bool running = RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; });
        loadMessages_ = messages.Messages();
        if (!running)
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
        ASSERT_TRUE(running);
        for (int32_t i = 0; i < records.extraPlayers + 1 && i < kGamePlayerCount; ++i) {
            players_[i] = PlayerNamed(i == 0 ? "Hero" : "Hero" + std::to_string(i));
            ASSERT_NE(players_[i], nullptr) << "player " << i;
        }
        player_ = players_[0];
    }
    CWendralPlayer* PlayerNamed(const std::string& name) const
    {
        CQWorldNode* node = Named(name.c_str());
        CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
        return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
    }
    template <typename T>
    T* LogicOf(const std::string& name) const
    {
        CQWorldNode* node = Named(name.c_str());
        CQBehaviour* b = node != nullptr ? node->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
        return b != nullptr && b->IsA(T::GetTypeId()) ? static_cast<T*>(b) : nullptr;
    }
    static AIInputComponent* AIOf(CWendralPlayer* player)
    {
        PlayerComponent* c = player != nullptr ? player->components.FindById(player_component_ids::kAIInput) : nullptr;
        return c != nullptr && dynamic_cast<AIInputComponent*>(c) != nullptr ? static_cast<AIInputComponent*>(c)
                                                                              : nullptr;
    }
    // "OnGameStart" with the players taking part.
    void StartWith(int32_t count)
    {
        GameStartRecord record;
        record.playerCount = count;
        record.playerNodeCount = count;
        for (int32_t i = 0; i < count; ++i)
            record.playerNodes[i] = players_[i]->node;
        PostGameEvent("OnGameStart", nullptr, &record);
    }

    CWendralPlayer* players_[kGamePlayerCount] = {};

private:
    AIInputComponentMaker previousMaker_ = nullptr;
    bool savedComputer_[kGamePlayerCount] = {};
    uint32_t savedSeed_ = 0;
};

} // namespace ai_arena
} // namespace resource_tests
