#pragma once
// The fuzzy model: a designer-built subtree of nodes made into a fuzzy engine at load stage 2.
// Below the model node, a `FuzzyVariableContainer` node's group lists the input and output
// variables and their sets (a set hangs under its variable's node), and a `FuzzyRulesSet`
// node's group lists one rule table per difficulty. Each caller builds a rule set of its own
// (a buffer, a table, a registration with every input) and then asks for the model's value.

#include "game/ai/ai_inputs.h"
#include "game/ai/fuzzy_engine.h"
#include "maths/array.h"

#include <cstdint>

constexpr int32_t kFuzzyModelMaxRuleSets = 20;
constexpr uint32_t kFuzzyRuleSetEntryReserve = 4;

struct FuzzyRuleSetEntry {
    const char* variableName;
    CAIGenericInput* input;
    int32_t registration;
};

struct FuzzyRuleSetRecord {
    CQArray<FuzzyRuleSetEntry> entries;
    FuzzyEvaluationBuffer* buffer = nullptr;
    int32_t table = -1;
    // Refused at its building: it answers the empty result.
    bool refused = false;
};

class CWendralFuzzyModel : public CAIFuzzyInput {
public:
    static constexpr char kClassName[] = "CWendralFuzzyModel";
    explicit CWendralFuzzyModel(CQWorldNode* node);
    ~CWendralFuzzyModel() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override {}

    float Evaluate(int32_t ruleSet, CQWorldNode* player, CQWorldNode* attachPoint, int32_t verbose) override;
    int32_t BuildRuleSet(CQWorldNode* caller, int32_t difficulty) override;

    // Builds the engine from the subtree; the stage-2 work, callable again only on a fresh model.
    void Build(CQMode_World* world);

    FuzzyEngine* Engine() const { return host.Engine(); }
    const FuzzyRuleSetRecord* RuleSet(int32_t index) const;

    FuzzyRuleSetRecord records[kFuzzyModelMaxRuleSets];
    int32_t ruleSetCount = 0;
    CQArray<FuzzyRuleSetRecord*> inUse;
    CQEntityClass* fields = nullptr;
    FuzzyEngineHost host;
    CQWorldNode* container = nullptr;
    CQWorldNode* rulesSet = nullptr;
    // A model that reaches itself through its inputs builds no engine.
    bool cyclic = false;

private:
    void AddVariables(CQWorldNode* member, bool outputs);
    void AddSet(CQWorldNode* member);
    void AddRuleTable(CQWorldNode* member);
    bool ReachesSelf(CQWorldNode* model, int depth) const;
    // Guards against a cycle the build could not see (a model changed under it).
    bool busy_ = false;
};

// The node's own fields' designer record when it is of the class, else null.
CQEntityClass* FuzzyNodeRecord(CQWorldNode* node, uint32_t classHash);
// The group behaviour (kind 14) of the node, or null.
class CQBehaviourGroup;
CQBehaviourGroup* FuzzyGroupOf(CQWorldNode* node);
