// Fuzzy models built from designer nodes written by the world writer: whatever the order of
// the container's members, with the last of two rules sets, nested models with a rule set per
// caller, and the refusals of what the engine cannot hold or the data does not name.

#include "ai_arena.h"

namespace resource_tests {
namespace {

using namespace ai_arena;

// A measurement that always answers `value`: the pickup count clamped to [value, value].
EvaluatorRecipe Constant(const std::string& name, float value)
{
    EvaluatorRecipe e;
    e.name = name;
    e.className = "AIEvalPickupCountActive";
    e.rangeMin = value;
    e.rangeMax = value;
    return e;
}

ModelRecipe OneInput(const std::string& name, int32_t variable, const std::string& input)
{
    return ThresholdModel(name, variable, input, 100.0f, 50.0f);
}

class FuzzyModels : public AIArenaTest {
protected:
    void Open(std::vector<ModelRecipe> models)
    {
        ArenaRecords records;
        records.extraNodes.push_back(
            WorldViewNode(0.0f, 0.0f, {Constant("Const30", 30.0f), Constant("Const70", 70.0f)}));
        for (const ModelRecipe& model : models)
            records.extraNodes.push_back(ModelNode(model));
        OpenAI(records);
    }
    CWendralFuzzyModel* Model(const std::string& name)
    {
        CWendralFuzzyModel* model = LogicOf<CWendralFuzzyModel>(name);
        EXPECT_NE(model, nullptr) << name;
        return model;
    }
    // Messages of the load that begin with the prefix.
    int LoadMessages(const std::string& prefix) const
    {
        int count = 0;
        for (const std::string& message : loadMessages_)
            count += message.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // A new rule set for the hero and its value.
    float Ask(CWendralFuzzyModel* model, int32_t difficulty = names::kMedium)
    {
        const int32_t ruleSet = model->BuildRuleSet(player_->node, difficulty);
        return model->Evaluate(ruleSet, player_->node, nullptr, 0);
    }
};

TEST_F(FuzzyModels, SetsListedBeforeTheirVariablesAreStillBuilt)
{
    ModelRecipe ordered = OneInput("Ordered", names::kPlayerAction, "Const70");
    ModelRecipe setsFirst = ordered;
    setsFirst.name = "SetsFirst";
    setsFirst.setsFirst = true;
    Open({ordered, setsFirst});
    if (HasFatalFailure())
        return;
    for (const char* name : {"Ordered", "SetsFirst"}) {
        SCOPED_TRACE(name);
        CWendralFuzzyModel* model = Model(name);
        ASSERT_NE(model, nullptr);
        FuzzyEngine* engine = model->Engine();
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->inputCount, 1);
        EXPECT_EQ(engine->inputs[0]->setCount, 2);
        ASSERT_NE(engine->output, nullptr);
        EXPECT_EQ(engine->output->setCount, 2);
        EXPECT_EQ(engine->tableCount, 3);
        EXPECT_EQ(engine->FindRuleTable("Hard"), 2);
        EXPECT_FLOAT_EQ(Ask(model), 100.0f) << "70 is High: attach";
    }
}

TEST_F(FuzzyModels, TheLastOfTwoRulesSetsIsUsed)
{
    ModelRecipe model = OneInput("TwoSets", names::kPlayerAction, "Const30");
    // The later set turns the rules round: Low attaches.
    TableRecipe reversed;
    reversed.inputs = 1;
    reversed.rules = {{{names::kPlayerAction}, {names::kLow}, names::kAttach},
                      {{names::kPlayerAction}, {names::kHigh}, names::kWait}};
    model.secondRulesSet = EveryDifficulty(reversed);
    Open({model});
    if (HasFatalFailure())
        return;
    CWendralFuzzyModel* built = Model("TwoSets");
    ASSERT_NE(built, nullptr);
    EXPECT_FLOAT_EQ(Ask(built), 100.0f);
}

// Outer reads Middle, which reads Inner: each caller of Outer registers with all three, with
// a buffer of its own in each.
TEST_F(FuzzyModels, NestedModelsRegisterEveryCallerTwoDeep)
{
    Open({OneInput("Inner", names::kAttachPointInterest, "Const70"), OneInput("Middle", names::kTrajectoryInterest, "Inner"),
          OneInput("Outer", names::kPlayerAction, "Middle"), OneInput("InnerLow", names::kAttachPointInterest, "Const30"),
          OneInput("OuterLow", names::kPlayerAction, "InnerLow")});
    if (HasFatalFailure())
        return;
    CWendralFuzzyModel* outer = Model("Outer");
    CWendralFuzzyModel* middle = Model("Middle");
    CWendralFuzzyModel* inner = Model("Inner");
    ASSERT_TRUE(outer != nullptr && middle != nullptr && inner != nullptr);
    for (int32_t caller = 0; caller < 4; ++caller) {
        CQWorldNode* node = Named(caller == 0 ? "Hero" : "PointA");
        EXPECT_EQ(outer->BuildRuleSet(node, caller % 3), caller);
    }
    EXPECT_EQ(outer->ruleSetCount, 4);
    EXPECT_EQ(middle->ruleSetCount, 4);
    EXPECT_EQ(inner->ruleSetCount, 4);
    for (int32_t caller = 0; caller < 4; ++caller) {
        const FuzzyRuleSetRecord* record = outer->RuleSet(caller);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->entries.Count(), 1u);
        EXPECT_EQ(record->entries[0].input, middle);
        EXPECT_EQ(record->entries[0].registration, caller) << "its own registration with the nested model";
        EXPECT_EQ(record->table, caller % 3);
        for (int32_t other = 0; other < caller; ++other)
            EXPECT_NE(record->buffer, outer->RuleSet(other)->buffer);
        EXPECT_FLOAT_EQ(outer->Evaluate(caller, player_->node, nullptr, 0), 100.0f);
    }
    EXPECT_FLOAT_EQ(Ask(Model("OuterLow")), 0.0f) << "the nested answer decides";
}

TEST_F(FuzzyModels, ModelsReadingEachOtherAreRefusedAtBuild)
{
    Open({OneInput("CycleA", names::kPlayerAction, "CycleB"), OneInput("CycleB", names::kPlayerAction, "CycleA"),
          OneInput("Self", names::kPlayerAction, "Self")});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(LoadMessages("CWendralFuzzyModel::Notify:"), 3);
    for (const char* name : {"CycleA", "CycleB", "Self"}) {
        CWendralFuzzyModel* model = Model(name);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->cyclic) << name;
        EXPECT_EQ(model->BuildRuleSet(player_->node, 0), kAIRegistrationRefused) << name;
        EXPECT_EQ(model->Evaluate(kAIRegistrationRefused, player_->node, nullptr, 0), kFuzzyEmptyResult);
    }
}

// What a rule set cannot be built for: one message, -1, and the empty result.
TEST_F(FuzzyModels, RuleSetsThatCannotBeBuiltAreRefused)
{
    ModelRecipe easyOnly = OneInput("EasyOnly", names::kPlayerAction, "Const70");
    easyOnly.tables.resize(1);
    Open({easyOnly, OneInput("NoInput", names::kPlayerAction, "PointA"),
          OneInput("Busy", names::kPlayerAction, "Const70")});
    if (HasFatalFailure())
        return;
    struct Case {
        const char* model;
        int32_t difficulty;
        const char* message;
    } cases[] = {{"EasyOnly", names::kHard, "CWendralFuzzyModel::BuildRuleSet:"},
                 {"NoInput", names::kEasy, "CWendralFuzzyModel::BuildRuleSet:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CWendralFuzzyModel* model = Model(c.model);
        ASSERT_NE(model, nullptr);
        test_support::MessageCapture capture;
        const int32_t ruleSet = model->BuildRuleSet(player_->node, c.difficulty);
        EXPECT_EQ(ruleSet, kAIRegistrationRefused);
        EXPECT_EQ(capture.CountStartingWith(c.message), 1);
        EXPECT_EQ(model->Evaluate(ruleSet, player_->node, nullptr, 0), kFuzzyEmptyResult);
        EXPECT_EQ(model->Evaluate(0, player_->node, nullptr, 0), kFuzzyEmptyResult) << "its record answers nothing";
    }
    EXPECT_FLOAT_EQ(Ask(Model("EasyOnly"), names::kEasy), 100.0f);
    CWendralFuzzyModel* busy = Model("Busy");
    for (int32_t i = 0; i < kFuzzyModelMaxRuleSets; ++i)
        ASSERT_EQ(busy->BuildRuleSet(player_->node, 0), i);
    test_support::MessageCapture capture;
    EXPECT_EQ(busy->BuildRuleSet(player_->node, 0), kAIRegistrationRefused);
    EXPECT_EQ(capture.CountStartingWith("CWendralFuzzyModel::BuildRuleSet:"), 1);
}

// Past the engine's room, or naming nothing: each refused with one message, the rest built.
TEST_F(FuzzyModels, WhatTheEngineCannotHoldIsLeftOutAtBuild)
{
    ModelRecipe crowded = OneInput("Crowded", names::kPlayerAction, "Const70");
    // Five more inputs (one past the five), a fourth set on the first, and a variable whose
    // name is not in the table with a set under it.
    const int32_t more[] = {names::kAttachPointInterest, names::kTrajectoryInterest, names::kFlyingTimeElapsed,
                            names::kTurn, names::kRespawn};
    for (int32_t name : more) {
        VariableRecipe v = crowded.variables[0];
        v.name = name;
        crowded.variables.push_back(v);
    }
    crowded.variables[0].sets.push_back(Triangle(names::kMediumSet, 10.0f, 20.0f, 30.0f));
    crowded.variables[0].sets.push_back(Triangle(names::kReverse, 40.0f, 50.0f, 60.0f));
    VariableRecipe unnamed = crowded.variables[0];
    unnamed.name = 99;
    unnamed.sets.resize(1);
    crowded.variables.push_back(unnamed);
    // A rule naming a set its input lacks.
    crowded.tables[0].rules.push_back({{names::kPlayerAction}, {names::kDrop}, names::kAttach});
    Open({crowded});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(LoadMessages("FuzzyEngine::AddInputVariable:"), 1);
    EXPECT_EQ(LoadMessages("FuzzyVariable::AddSet:"), 1);
    // The rule is in the three difficulties' tables.
    EXPECT_EQ(LoadMessages("FuzzyEngine::AddRule:"), 1);
    // The unnamed variable and its set, and the two sets of the input left out.
    EXPECT_EQ(LoadMessages("CWendralFuzzyModel::Notify:"), 4);
    CWendralFuzzyModel* model = Model("Crowded");
    ASSERT_NE(model, nullptr);
    FuzzyEngine* engine = model->Engine();
    EXPECT_EQ(engine->inputCount, kFuzzyMaxInputs);
    EXPECT_EQ(engine->inputs[0]->setCount, kFuzzyMaxSets);
    const int32_t ruleSet = model->BuildRuleSet(player_->node, names::kEasy);
    ASSERT_GE(ruleSet, 0);
    EXPECT_EQ(model->RuleSet(ruleSet)->entries.Count(), uint32_t(kFuzzyMaxInputs)) << "the left-out input is not asked";
}

} // namespace
} // namespace resource_tests
