// The AI's designer records from the world writer's text form: the AI's classes are found
// through the game's class lookup (no type module holds them), a rule names its variables and
// sets by name or by place alike, and a broken rule, group or AI record is refused with its
// line and reason, nothing written. The arena's tests load such a world and play it.

#include "game/ai/ai_designer_classes.h"
#include "support/case_names.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

// A one-input model's rules table below a refpoint, the text's lines 1 to 6.
constexpr char kAITextHead[] =
    "sector World\n"
    "node - refpoint Model\n"
    "record Model FuzzyModel m_InferenceOperation 0\n"
    "node Model dummy Table\n"
    "record Table FuzzyRulesTable1Input m_RulesSetName 1\n"
    "node Model dummy Plain\n";

class AITextWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = test_support::CurrentDesignerClassLookup();
        test_support::SetDesignerClassLookup(&AIDesignerFieldType);
    }
    void TearDown() override { test_support::SetDesignerClassLookup(previous_); }

private:
    test_support::DesignerClassLookup previous_ = nullptr;
};

// The world's bytes with each record's name hash made its place: two texts name their records
// apart.
std::vector<uint8_t> WorldWithPlacesForNames(const test_support::TextWorld& written)
{
    std::vector<uint8_t> bytes = written.world;
    for (size_t i = 0; i < written.records.size(); ++i) {
        const uint32_t hash = test_support::PackedNameHash(written.records[i].first);
        uint8_t pattern[4];
        std::memcpy(pattern, &hash, 4);
        const uint32_t place = 0xfeed0000u + uint32_t(i);
        for (auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4); at != bytes.end();
             at = std::search(at + 4, bytes.end(), pattern, pattern + 4))
            std::memcpy(&*at, &place, 4);
    }
    return bytes;
}

// Written whole, the world and its records; empty world on a refusal.
test_support::TextWorld WriteAIText(const std::string& text, std::string* error)
{
    test_support::TextWorld written;
    if (!test_support::WriteWorldFromText(text, true, &written, error))
        written.world.clear();
    return written;
}

TEST_F(AITextWorld, ARuleNamesItsVariablesAndSetsByNameOrByPlaceAlike)
{
    std::string error;
    const test_support::TextWorld byName =
        WriteAIText(std::string(kAITextHead) + "rule Table FlyingTimeElapsed High Attach Attach\n"
                                               "rule Table FlyingTimeElapsed Low Attach Wait\n",
                    &error);
    ASSERT_FALSE(byName.world.empty()) << error;
    const test_support::TextWorld byPlace =
        WriteAIText(std::string(kAITextHead) + "rule Table 23 2 24 3\nrule Table 23 0 24 5\n", &error);
    ASSERT_FALSE(byPlace.world.empty()) << error;
    EXPECT_EQ(WorldWithPlacesForNames(byName), WorldWithPlacesForNames(byPlace));
    ASSERT_EQ(byName.records.size(), byPlace.records.size());
    for (size_t i = 0; i < byName.records.size(); ++i)
        EXPECT_EQ(byName.records[i].second, byPlace.records[i].second) << byName.records[i].first;
    // The model's, the table's and one record a rule row.
    EXPECT_EQ(byName.records.size(), 4u);
    // Another set gives another world.
    const test_support::TextWorld other =
        WriteAIText(std::string(kAITextHead) + "rule Table 23 2 24 3\nrule Table 23 0 24 4\n", &error);
    ASSERT_FALSE(other.world.empty()) << error;
    EXPECT_NE(WorldWithPlacesForNames(other), WorldWithPlacesForNames(byPlace));
}

TEST_F(AITextWorld, AGroupListsItsMembersWhereverTheyComeInTheText)
{
    std::string error;
    const test_support::TextWorld written = WriteAIText(std::string(kAITextHead) +
                                                            "group Model Variables Input Output\n"
                                                            "record Variables FuzzyVariableContainer\n"
                                                            "node Variables dummy Input\n"
                                                            "node Variables dummy Output\n",
                                                        &error);
    EXPECT_FALSE(written.world.empty()) << error;
}

TEST_F(AITextWorld, WithoutTheLookupTheAIClassesAreUnknown)
{
    test_support::SetDesignerClassLookup(nullptr);
    std::string error;
    EXPECT_TRUE(WriteAIText(kAITextHead, &error).world.empty());
    EXPECT_EQ(error, "line 3: no designer class \"FuzzyModel\" is registered");
}

struct AITextBrokenCase {
    const char* name;
    const char* statements;  // after the head's six lines
    const char* error;
    int line = 7;
};

class AITextBrokenStatements : public AITextWorld, public ::testing::WithParamInterface<AITextBrokenCase> {};

TEST_P(AITextBrokenStatements, AreRefusedWithTheirLineAndReason)
{
    const AITextBrokenCase& c = GetParam();
    test_support::TextWorld written;
    written.world = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(test_support::WriteWorldFromText(std::string(kAITextHead) + c.statements + "\nnode - refpoint After\n",
                                                  true, &written, &error));
    EXPECT_EQ(error, "line " + std::to_string(c.line) + ": " + c.error);
    EXPECT_EQ(written.world, (std::vector<uint8_t>{1, 2, 3})) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Statements, AITextBrokenStatements,
    ::testing::Values(
        AITextBrokenCase{"rule of no node", "rule Missing Attach Low Attach Wait",
                         "no earlier node \"Missing\" in this sector"},
        AITextBrokenCase{"rule of a node without a record", "rule Plain Attach Low Attach Wait",
                         "the node \"Plain\" has no record yet"},
        AITextBrokenCase{"rule of a model", "rule Model Attach Low Attach Wait",
                         "the node \"Model\" holds a FuzzyModel, not a rules table"},
        AITextBrokenCase{"two inputs in a one-input table", "rule Table Attach Low Turn High Attach Wait",
                         "a rule of a FuzzyRulesTable1Input takes 1 input and set pairs and an output and its set, "
                         "not 6 words"},
        AITextBrokenCase{"a rule without its output's set", "rule Table Attach Low Attach",
                         "a rule of a FuzzyRulesTable1Input takes 1 input and set pairs and an output and its set, "
                         "not 3 words"},
        AITextBrokenCase{"an unknown variable", "rule Table Speed Low Attach Wait",
                         "\"Speed\" is no fuzzy variable's name"},
        AITextBrokenCase{"a variable past the table", "rule Table 41 Low Attach Wait",
                         "\"41\" is no fuzzy variable's name"},
        AITextBrokenCase{"a negative variable place", "rule Table -1 Low Attach Wait",
                         "\"-1\" is no fuzzy variable's name"},
        AITextBrokenCase{"an unknown set", "rule Table Attach Lowest Attach Wait", "\"Lowest\" is no fuzzy set's name"},
        AITextBrokenCase{"a set past the table", "rule Table Attach 0 Attach 13", "\"13\" is no fuzzy set's name"},
        AITextBrokenCase{"a two-input table's rule short of its second set",
                         "record Table FuzzyRulesTable2Input\nrule Table Attach Low Turn Attach Wait",
                         "a rule of a FuzzyRulesTable2Input takes 2 input and set pairs and an output and its set, "
                         "not 5 words",
                         8},
        AITextBrokenCase{"a field the AI class lacks", "record Plain FuzzyVariableInput m_Nope 1",
                         "the designer class \"FuzzyVariableInput\" has no field \"m_Nope\""},
        AITextBrokenCase{"an inherited field's bad value", "record Plain FuzzyVariableInput m_RangeMin x",
                         "field m_RangeMin (Float) wants a number, not \"x\""},
        AITextBrokenCase{"a group without members", "group Model Empty", "a group needs at least one member"},
        AITextBrokenCase{"a group under no node", "group Missing Set Model",
                         "no earlier node \"Missing\" in this sector"},
        AITextBrokenCase{"a group listing no node", "group Model Rules Table Nowhere\nnode - refpoint Later",
                         "the group \"Rules\" lists \"Nowhere\", no node of its sector"},
        AITextBrokenCase{"a group listing itself", "group Model Rules Table Rules",
                         "the group \"Rules\" lists \"Rules\", itself"}),
    test_support::CaseNameFrom(&AITextBrokenCase::name));

} // namespace
} // namespace resource_tests
