#pragma once
// The AI's designer data as outside input: fuzzy model subtrees of random counts, names,
// ranges and inputs (other models, themselves, nodes without an AI input, no node), rule tables
// of random difficulties and rules, world view steps of 0, negative or not a number, and
// controllers and a door of any values; four computer players run in the arena for 300 frames.
// A case passes when the world loads, every model is built within the engine's room or
// refused, no rule cell names an output set that does not exist, and every decision is 0-100
// or the empty result.

#include "ai_arena.h"

#include "game/ai/fuzzy_names.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace resource_tests {
namespace ai_arena {

inline float AnyFloat(std::mt19937& random)
{
    const float values[] = {0.0f, -1.0f, 1.0f, 50.0f, 100.0f, 1e-40f, 1e30f, -1e30f, 0.25f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    return random() % 2 == 0 ? float(random() % 1000) / 10.0f : values[random() % std::size(values)];
}

inline int32_t AnyIndex(std::mt19937& random, int32_t count)
{
    const int32_t odd[] = {-1, count, count + 7, 1 << 30};
    return random() % 8 == 0 ? odd[random() % std::size(odd)] : int32_t(random() % uint32_t(count));
}

constexpr int kFuzzModels = 4;
constexpr int kFuzzFrames = 300;

inline std::string FuzzModelName(int i)
{
    return "FuzzModel" + std::to_string(i);
}

inline ModelSpec MutatedModel(std::mt19937& random, int index)
{
    static const char* const kSources[] = {"FuzzA", "FuzzB", "FuzzC", "PointA", "NoSuchNode", ""};
    ModelSpec spec;
    spec.name = FuzzModelName(index);
    spec.andMode = AnyIndex(random, 2);
    spec.setsFirst = random() % 2 == 0;
    const int variables = int(random() % 8);
    for (int v = 0; v < variables; ++v) {
        VariableSpec variable;
        variable.output = v == 0 || random() % 5 == 0;
        variable.name = AnyIndex(random, kFuzzyVariableNameCount);
        variable.minimum = AnyFloat(random);
        variable.maximum = random() % 4 == 0 ? AnyFloat(random) : variable.minimum + 100.0f;
        variable.inputNode = random() % 3 == 0 ? FuzzModelName(int(random() % kFuzzModels))
                                               : kSources[random() % std::size(kSources)];
        const int sets = int(random() % 6);
        for (int s = 0; s < sets; ++s) {
            SetSpec set;
            set.kind = 1 + int(random() % 3);
            set.name = AnyIndex(random, kFuzzySetNameCount);
            for (float& x : set.x)
                x = AnyFloat(random);
            set.value = AnyFloat(random);
            variable.sets.push_back(set);
        }
        spec.variables.push_back(variable);
    }
    const int tables = int(random() % 8);
    for (int t = 0; t < tables; ++t) {
        TableSpec table;
        table.inputs = 1 + int(random() % 3);
        table.difficulty = AnyIndex(random, kFuzzyDifficultyCount);
        const int rules = int(random() % 12);
        for (int r = 0; r < rules; ++r) {
            RuleSpec rule{};
            for (int k = 0; k < 3; ++k) {
                rule.inputs[k] = AnyIndex(random, kFuzzyVariableNameCount);
                rule.sets[k] = AnyIndex(random, kFuzzySetNameCount);
            }
            rule.outputSet = AnyIndex(random, kFuzzySetNameCount);
            table.rules.push_back(rule);
        }
        spec.tables.push_back(table);
    }
    if (random() % 4 == 0)
        spec.secondRulesSet = spec.tables;
    return spec;
}

inline ArenaRecords MutatedAIArena(std::mt19937& random)
{
    ArenaRecords records;
    records.extraPlayers = 3;
    records.extraPoints = int32_t(random() % 6);
    records.deathSphere = random() % 2 == 0;
    records.settings = SettingsWithRate(random() % 4 == 0 ? AnyFloat(random) : 30.0f);
    EvaluatorSpec a{"FuzzA", "AIEvalTimeElapsedFlying", AnyFloat(random), AnyFloat(random), {}};
    EvaluatorSpec b{"FuzzB", "AIEvalAttachPointObjTueurProximity", 0.0f, 360.0f, {}};
    EvaluatorSpec c{"FuzzC", "AIEvalTrajectoryAttachPointWithPickup", 0.0f, 10.0f, {AnyFloat(random), AnyFloat(random)}};
    records.extraNodes.push_back(WorldViewNode(AnyFloat(random), AnyFloat(random), {a, b, c}));
    for (int i = 0; i < kFuzzModels; ++i)
        records.extraNodes.push_back(ModelNode(MutatedModel(random, i)));
    for (int32_t i = 0; i < 4; ++i) {
        ControllerSpec controller;
        controller.playerIndex = random() % 6 == 0 ? AnyIndex(random, 4) : i;
        controller.fly = FuzzModelName(int(random() % kFuzzModels));
        controller.attach = random() % 6 == 0 ? "NoSuchNode" : FuzzModelName(int(random() % kFuzzModels));
        controller.reverse = FuzzModelName(int(random() % kFuzzModels));
        controller.difficulty = AnyIndex(random, 3);
        controller.attachDelay = AnyFloat(random);
        controller.detachThreshold = AnyFloat(random);
        records.extraNodes.push_back(ControllerNode(controller));
    }
    if (random() % 2 == 0) {
        records.extraNodes.push_back(BoxTriggerNode("FuzzPassage", 960.0f, 600.0f, AnyFloat(random)));
        records.extraNodes.push_back(
            DoorNode(AnyFloat(random), AnyFloat(random), random() % 2 == 0 ? "PassOne" : "NoSuchNode", "FuzzPassage"));
    }
    return records;
}

// The AI arena driven outside GoogleTest's fixtures (the fuzz program and the tests' seeds).
class DrivenAIArena : public AIArenaTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }

    // The first fault found, or an empty text.
    std::string Run(const ArenaRecords& records)
    {
        OpenAI(records);
        if (::testing::Test::HasFatalFailure() || players_[3] == nullptr)
            return "the arena did not load";
        for (int i = 0; i < kFuzzModels; ++i) {
            const CWendralFuzzyModel* model = LogicOf<CWendralFuzzyModel>(FuzzModelName(i));
            if (model == nullptr)
                return "model " + std::to_string(i) + " has no behaviour";
            if (std::string fault = CheckEngine(model->Engine()); !fault.empty())
                return "model " + std::to_string(i) + ": " + fault;
        }
        StartWith(4);
        for (int frame = 0; frame < kFuzzFrames; ++frame) {
            Step();
            const std::string when = " at frame " + std::to_string(frame);
            for (int i = 0; i < 4; ++i) {
                CWendralPlayer* p = players_[i];
                const Vector4 at = p->WorldPosition();
                if (!std::isfinite(at.x) || !std::isfinite(at.y))
                    return "player " + std::to_string(i) + " left the finite plane" + when;
                AIInputComponent* ai = AIOf(p);
                if (ai == nullptr || ai->controller == nullptr || frame % 10 != 0)
                    continue;
                for (float decision : {ai->controller->EvaluateAttachInput(p->node),
                                       ai->controller->EvaluateInverseRotation(p->node)})
                    if (decision != kFuzzyEmptyResult && !(decision >= 0.0f && decision <= 100.0f))
                        return "player " + std::to_string(i) + " decided " + std::to_string(decision) + when;
            }
        }
        return "";
    }

    static std::string CheckEngine(const FuzzyEngine* engine)
    {
        if (engine == nullptr)
            return "";  // refused
        if (engine->inputCount < 0 || engine->inputCount > kFuzzyMaxInputs || engine->tableCount < 0 ||
            engine->tableCount > kFuzzyMaxTables)
            return "counts past the engine's room";
        const int outputs = engine->output != nullptr ? engine->output->setCount : 0;
        if (outputs > kFuzzyMaxSets)
            return "output sets past three";
        for (int i = 0; i < engine->inputCount; ++i)
            if (engine->inputs[i]->setCount > kFuzzyMaxSets)
                return "input sets past three";
        for (int t = 0; t < engine->tableCount; ++t) {
            const FuzzyRuleTable* table = engine->tables[t];
            for (uint32_t k = 0; k < table->size; ++k)
                if (table->cells[k] != kFuzzyNoRule && table->cells[k] >= outputs)
                    return "a rule cell names output set " + std::to_string(table->cells[k]);
        }
        return "";
    }
};

} // namespace ai_arena
} // namespace resource_tests
