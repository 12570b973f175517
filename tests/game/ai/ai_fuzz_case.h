#pragma once
// The AI's designer data as outside input (drawn by support/ai_designer_records.h): fuzzy
// model subtrees of random counts, names, ranges and inputs (other models, themselves, nodes
// without an AI input, no node), rule tables of random difficulties and rules, world view steps
// of 0, negative or not a number, and controllers and a door of any values; four computer
// players run in the arena for 300 frames.
// A case passes when the world loads, every model is built within the engine's room or
// refused, no rule cell names an output set that does not exist, and every decision is 0-100
// or the empty result.

#include "ai_arena.h"

#include "game/ai/fuzzy_names.h"

#include <cmath>
#include <random>
#include <string>

namespace resource_tests {
namespace ai_arena {

constexpr int kFuzzFrames = 300;

inline ArenaRecords MutatedAIArena(std::mt19937& random)
{
    const MutatedAIRecords mutated = MutateAIRecords(random);
    ArenaRecords records;
    records.extraPlayers = 3;
    records.extraPoints = mutated.extraPoints;
    records.deathSphere = mutated.deathSphere;
    records.settings = SettingsWithRate(mutated.rate);
    records.extraNodes = mutated.nodes;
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
