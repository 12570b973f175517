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

#include <functional>
#include <string>
#include <vector>

namespace resource_tests {
namespace ai_arena {

using player_arena::ArenaRecords;
using test_support::DesignerDataWriter;
using test_support::NodeRecord;
using Values = std::function<void(DesignerDataWriter&)>;

// Name-table indices the tests use.
namespace names {
constexpr int32_t kEasy = 0, kMedium = 1, kHard = 2;
constexpr int32_t kLow = 0, kMediumSet = 1, kHigh = 2, kAttach = 3, kDrop = 4, kWait = 5, kReverse = 9;
constexpr int32_t kAttachPointTimeElapsed = 2, kTrajectoryInterest = 6, kAttachPointInterest = 7,
                  kPlayerAction = 8, kPlayerDeathZoneDistance = 10, kFlyingTimeElapsed = 23, kAttachVar = 24,
                  kTurn = 35, kRespawn = 39;
} // namespace names

inline std::string RecordName(const std::string& designerClass)
{
    return designerClass + " record";
}

// Every field of the class, its ancestors' first.
inline std::vector<AIDesignerField> AllFields(const AIDesignerClass& c)
{
    std::vector<AIDesignerField> fields;
    if (c.parent != nullptr)
        if (const AIDesignerClass* parent = FindAIDesignerClass(c.parent))
            fields = AllFields(*parent);
    for (uint32_t i = 0; i < c.fieldCount; ++i)
        fields.push_back(c.fields[i]);
    return fields;
}

inline std::vector<uint8_t> AIRefd(const AIDesignerClass& c)
{
    test_support::RefdWriter writer(HashName(c.name), 0);
    for (const AIDesignerField& field : AllFields(c))
        writer.Field(HashName(field.name), field.type);
    return writer.Build();
}

// The reference records of every AI class, for the arena's package.
inline void AddAIRecords(ArenaRecords* records)
{
    uint32_t count = 0;
    const AIDesignerClass* classes = AIDesignerClasses(&count);
    for (uint32_t i = 0; i < count; ++i)
        records->extraRecords.push_back({RecordName(classes[i].name), AIRefd(classes[i])});
}

// A node's record of the AI class; `values` writes every field in descriptor order.
inline Values AIInstance(const std::string& designerClass, Values values = {})
{
    const AIDesignerClass* c = FindAIDesignerClass(designerClass.c_str());
    const int32_t count = c != nullptr ? int32_t(AllFields(*c).size()) : 0;
    return player_arena::PlayerRecord(designerClass, RecordName(designerClass), count, values);
}

// A Node value naming a node of the world.
inline void NodeValue(DesignerDataWriter& d, const std::string& name)
{
    d.Hash(name.empty() ? 0u : HashName(name.c_str())).Int(0);
}

inline NodeRecord LogicNode(const std::string& kind, const std::string& name, const std::string& className,
                            Values instance)
{
    NodeRecord node;
    node.kind = kind;
    node.name = name;
    node.className = className;
    node.transformKind = 1;
    node.instance = instance;
    return node;
}

inline NodeRecord GroupNode(const std::string& name, const std::vector<std::string>& members, Values instance)
{
    NodeRecord node = LogicNode("group", name, "CQBehaviourGroup", instance);
    node.behaviourData = [members](DesignerDataWriter& d) {
        d.Int(int32_t(members.size())).Int(int32_t(members.size()));
        for (const std::string& member : members)
            d.Hash(HashName(member.c_str()));
    };
    return node;
}

// ---- fuzzy models ---------------------------------------------------------------------------

struct SetSpec {
    int32_t kind = kFuzzyTriangle;  // kFuzzyTriangle, kFuzzyTrapeze or kFuzzySingleton
    int32_t name = 0;
    float x[4] = {};
    float value = 0.0f;  // a singleton's
};
struct VariableSpec {
    bool output = false;
    int32_t name = 0;
    float minimum = 0.0f;
    float maximum = 100.0f;
    std::string inputNode;  // the node whose AI input feeds an input variable
    std::vector<SetSpec> sets;
};
struct RuleSpec {
    int32_t inputs[3];
    int32_t sets[3];
    int32_t outputSet;
};
struct TableSpec {
    int32_t inputs = 1;  // which of the three table classes
    int32_t difficulty = 0;
    std::vector<RuleSpec> rules;
};
struct ModelSpec {
    std::string name;
    int32_t andMode = 0;
    std::vector<VariableSpec> variables;
    std::vector<TableSpec> tables;
    // The container's group lists the sets before the variables.
    bool setsFirst = false;
    // A second rules set after the first (the model takes the last); its tables.
    std::vector<TableSpec> secondRulesSet;
};

inline SetSpec Triangle(int32_t name, float a, float b, float c)
{
    SetSpec s;
    s.kind = kFuzzyTriangle;
    s.name = name;
    s.x[0] = a, s.x[1] = b, s.x[2] = c;
    return s;
}
inline SetSpec Trapeze(int32_t name, float a, float b, float c, float e)
{
    SetSpec s;
    s.kind = kFuzzyTrapeze;
    s.name = name;
    s.x[0] = a, s.x[1] = b, s.x[2] = c, s.x[3] = e;
    return s;
}
inline SetSpec Singleton(int32_t name, float value)
{
    SetSpec s;
    s.kind = kFuzzySingleton;
    s.name = name;
    s.value = value;
    return s;
}

inline NodeRecord SetNode(const std::string& name, const SetSpec& set)
{
    static const char* const kClasses[] = {"", "FuzzyVariableSetTriangle", "FuzzyVariableSetTrapeze",
                                           "FuzzyVariableSetSingleton"};
    return LogicNode("dummy", name, "", AIInstance(kClasses[set.kind], [set](DesignerDataWriter& d) {
                         d.Int(set.name);
                         if (set.kind == kFuzzySingleton) {
                             d.Float(set.value);
                             return;
                         }
                         const int corners = set.kind == kFuzzyTriangle ? 3 : 4;
                         // x, y (rising to 1 at the inner corners), z.
                         for (int i = 0; i < corners; ++i)
                             d.Float(set.x[i]).Float(i == 0 || i == corners - 1 ? 0.0f : 1.0f).Float(0.0f);
                     }));
}

inline NodeRecord TableNode(const std::string& name, const TableSpec& table)
{
    const std::string tableClass = "FuzzyRulesTable" + std::to_string(table.inputs) + "Input";
    const std::string ruleClass = "FuzzyRule" + std::to_string(table.inputs) + "Input";
    return LogicNode("dummy", name, "", AIInstance(tableClass, [table, ruleClass](DesignerDataWriter& d) {
                         d.Int(int32_t(table.rules.size()));
                         for (const RuleSpec& rule : table.rules) {
                             d.EntityInstance(ruleClass, player_arena::kPlayerNewInstance, 0,
                                              test_support::PackedNameHash(RecordName(ruleClass)),
                                              2 * table.inputs + 2);
                             for (int i = 0; i < table.inputs; ++i)
                                 d.Int(rule.inputs[i]).Int(rule.sets[i]);
                             d.Int(names::kAttachVar).Int(rule.outputSet);
                         }
                         d.Int(table.difficulty);
                     }));
}

// The model node with its container and rules set below it; names are prefixed by the model's.
inline NodeRecord ModelNode(const ModelSpec& spec)
{
    NodeRecord model = LogicNode("refpoint", spec.name, CWendralFuzzyModel::kClassName,
                                 AIInstance("FuzzyModel", [spec](DesignerDataWriter& d) { d.Int(spec.andMode); }));
    std::vector<std::string> variableNames;
    std::vector<std::string> setNames;
    std::vector<NodeRecord> variableNodes;
    for (size_t v = 0; v < spec.variables.size(); ++v) {
        const VariableSpec& variable = spec.variables[v];
        const std::string name = spec.name + "Var" + std::to_string(v);
        Values values = [variable](DesignerDataWriter& d) {
            d.Int(variable.name).Float(variable.minimum).Float(variable.maximum);
            if (variable.output)
                d.Int(0);
            else
                NodeValue(d, variable.inputNode);
        };
        NodeRecord node =
            LogicNode("dummy", name, "", AIInstance(variable.output ? "FuzzyVariableOutput" : "FuzzyVariableInput", values));
        for (size_t s = 0; s < variable.sets.size(); ++s) {
            const std::string setName = name + "Set" + std::to_string(s);
            node.children.push_back(SetNode(setName, variable.sets[s]));
            setNames.push_back(setName);
        }
        variableNames.push_back(name);
        variableNodes.push_back(node);
    }
    std::vector<std::string> members = spec.setsFirst ? setNames : variableNames;
    for (const std::string& name : spec.setsFirst ? variableNames : setNames)
        members.push_back(name);
    NodeRecord container = GroupNode(spec.name + "Variables", members, AIInstance("FuzzyVariableContainer"));
    container.children = variableNodes;
    auto rulesSet = [&](const std::string& name, const std::vector<TableSpec>& tables) {
        std::vector<std::string> tableNames;
        std::vector<NodeRecord> tableNodes;
        for (size_t t = 0; t < tables.size(); ++t) {
            tableNames.push_back(name + "Table" + std::to_string(t));
            tableNodes.push_back(TableNode(tableNames.back(), tables[t]));
        }
        NodeRecord node = GroupNode(name, tableNames, AIInstance("FuzzyRulesSet"));
        node.children = tableNodes;
        return node;
    };
    model.children = {container, rulesSet(spec.name + "Rules", spec.tables)};
    if (!spec.secondRulesSet.empty())
        model.children.push_back(rulesSet(spec.name + "LaterRules", spec.secondRulesSet));
    return model;
}

// The same table for the three difficulties.
inline std::vector<TableSpec> EveryDifficulty(TableSpec table)
{
    std::vector<TableSpec> tables;
    for (int32_t d = names::kEasy; d <= names::kHard; ++d) {
        table.difficulty = d;
        tables.push_back(table);
    }
    return tables;
}

// A one-input model: below the input's split the output is `below`, above it `above`
// (singletons at 0 and 100 of an output of range 0-100).
inline ModelSpec ThresholdModel(const std::string& name, int32_t variable, const std::string& inputNode, float range,
                                float split)
{
    ModelSpec spec;
    spec.name = name;
    VariableSpec in;
    in.name = variable;
    in.minimum = 0.0f;
    in.maximum = range;
    in.inputNode = inputNode;
    in.sets = {Trapeze(names::kLow, 0.0f, 0.0f, split, split), Trapeze(names::kHigh, split, split + range / 200.0f,
                                                                       range, range)};
    VariableSpec out;
    out.output = true;
    out.name = names::kAttachVar;
    out.sets = {Singleton(names::kWait, 0.0f), Singleton(names::kAttach, 100.0f)};
    spec.variables = {in, out};
    TableSpec table;
    table.inputs = 1;
    table.rules = {{{variable}, {names::kLow}, names::kWait}, {{variable}, {names::kHigh}, names::kAttach}};
    spec.tables = EveryDifficulty(table);
    return spec;
}

// ---- evaluators, world view, controllers, door -----------------------------------------------

struct EvaluatorSpec {
    std::string name;
    std::string className;  // without the leading C
    float rangeMin = 0.0f;
    float rangeMax = 100.0f;
    float extra[2] = {};  // the class's own fields, when it has them
};

// The world view with the evaluators two levels under it.
inline NodeRecord WorldViewNode(float duration, float step, const std::vector<EvaluatorSpec>& evaluators)
{
    NodeRecord view = LogicNode("refpoint", "AIView", CAIWorldView::kClassName,
                                AIInstance("AIWorldView", [duration, step](DesignerDataWriter& d) {
                                    d.Float(duration).Float(step);
                                }));
    NodeRecord holder = LogicNode("dummy", "AIEvaluators", "", {});
    for (const EvaluatorSpec& e : evaluators) {
        const AIDesignerClass* c = FindAIDesignerClass(e.className.c_str());
        const size_t own = c != nullptr ? c->fieldCount : 0;
        holder.children.push_back(LogicNode("refpoint", e.name, "C" + e.className,
                                            AIInstance(e.className, [e, own](DesignerDataWriter& d) {
                                                d.Float(e.rangeMin).Float(e.rangeMax);
                                                for (size_t i = 0; i < own; ++i)
                                                    d.Float(e.extra[i]);
                                            })));
    }
    view.children = {holder};
    return view;
}

struct ControllerSpec {
    int32_t playerIndex = 0;
    std::string fly, attach, reverse;
    int32_t difficulty = 0;
    float attachDelay = 0.0f;
    float detachThreshold = 0.0f;
    bool verboseFly = false, verboseAttach = false, verboseReverse = false;
};

inline NodeRecord ControllerNode(const ControllerSpec& c)
{
    return LogicNode("refpoint", "AIController" + std::to_string(c.playerIndex), CAIPlayerController::kClassName,
                     AIInstance("AIPlayerController", [c](DesignerDataWriter& d) {
                         d.Int(c.playerIndex);
                         NodeValue(d, c.fly);
                         d.Int(c.verboseFly ? 1 : 0);
                         NodeValue(d, c.attach);
                         d.Int(c.verboseAttach ? 1 : 0);
                         NodeValue(d, c.reverse);
                         d.Int(c.verboseReverse ? 1 : 0);
                         d.Int(c.difficulty).Float(c.attachDelay).Float(c.detachThreshold);
                     }));
}

// A box trigger of the half size round the point.
inline NodeRecord BoxTriggerNode(const std::string& name, float x, float y, float half)
{
    test_support::TriggerRecord box;
    for (int k = 0; k < 3; ++k) {
        box.boxMin[k] = -half;
        box.boxMax[k] = half;
    }
    NodeRecord node;
    node.kind = "trigger_box";
    node.name = name;
    node.transformKind = 1;
    node.position[0] = x;
    node.position[1] = y;
    node.behaviourData = [box](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_box", box); };
    return node;
}

inline NodeRecord DoorNode(float delay, float interval, const std::string& wallPass, const std::string& passage)
{
    return LogicNode("refpoint", "StartDoor", CAIStartLevelDoor::kClassName,
                     AIInstance("AIStartLevelDoor", [=](DesignerDataWriter& d) {
                         d.Float(delay).Float(interval);
                         NodeValue(d, wallPass);
                         NodeValue(d, passage);
                     }));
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
        ControllerSpec c;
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
