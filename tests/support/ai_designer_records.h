#pragma once
// The AI's designer records as world-file nodes: fuzzy models written as node subtrees
// (variables, sets under their variables, rule tables as data tables), evaluators two levels
// under a world view, controllers and a start door, each with its record laid out from the
// class's descriptors; and the same records mutated as outside input (random counts, names,
// ranges and inputs, steps of 0, negative or not a number). The game's AI fuzz and the engine's
// world-file fuzz draw the same records from a seed.

#include "game/ai/ai_designer_classes.h"
#include "game/ai/fuzzy_engine.h"
#include "support/designer_data_writer.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace test_support {
namespace ai_records {

using Values = std::function<void(DesignerDataWriter&)>;

// Name-table indices the tests use.
namespace names {
constexpr int32_t kEasy = 0, kMedium = 1, kHard = 2;
constexpr int32_t kLow = 0, kMediumSet = 1, kHigh = 2, kAttach = 3, kDrop = 4, kWait = 5, kReverse = 9;
constexpr int32_t kAttachPointTimeElapsed = 2, kTrajectoryInterest = 6, kAttachPointInterest = 7,
                  kPlayerAction = 8, kPlayerDeathZoneDistance = 10, kFlyingTimeElapsed = 23, kAttachVar = 24,
                  kTurn = 35, kRespawn = 39;
} // namespace names

// ---- fuzzy models ---------------------------------------------------------------------------

struct SetRecipe {
    int32_t kind = kFuzzyTriangle;  // kFuzzyTriangle, kFuzzyTrapeze or kFuzzySingleton
    int32_t name = 0;
    float x[4] = {};
    float value = 0.0f;  // a singleton's
};
struct VariableRecipe {
    bool output = false;
    int32_t name = 0;
    float minimum = 0.0f;
    float maximum = 100.0f;
    std::string inputNode;  // the node whose AI input feeds an input variable
    std::vector<SetRecipe> sets;
};
struct RuleRecipe {
    int32_t inputs[3];
    int32_t sets[3];
    int32_t outputSet;
};
struct TableRecipe {
    int32_t inputs = 1;  // which of the three table classes
    int32_t difficulty = 0;
    std::vector<RuleRecipe> rules;
};
struct ModelRecipe {
    std::string name;
    int32_t andMode = 0;
    std::vector<VariableRecipe> variables;
    std::vector<TableRecipe> tables;
    // The container's group lists the sets before the variables.
    bool setsFirst = false;
    // A second rules set after the first (the model takes the last); its tables.
    std::vector<TableRecipe> secondRulesSet;
};

// ---- evaluators, world view, controllers, door -----------------------------------------------

struct EvaluatorRecipe {
    std::string name;
    std::string className;  // without the leading C
    float rangeMin = 0.0f;
    float rangeMax = 100.0f;
    float extra[2] = {};  // the class's own fields, when it has them
};

struct ControllerRecipe {
    int32_t playerIndex = 0;
    std::string fly, attach, reverse;
    int32_t difficulty = 0;
    float attachDelay = 0.0f;
    float detachThreshold = 0.0f;
    bool verboseFly = false, verboseAttach = false, verboseReverse = false;
};

std::string RecordName(const std::string& designerClass);
// Every field of the class, its ancestors' first.
std::vector<AIDesignerField> AllFields(const AIDesignerClass& c);
std::vector<uint8_t> AIRefd(const AIDesignerClass& c);
// A node's record of the AI class; `values` writes every field in descriptor order.
Values AIInstance(const std::string& designerClass, Values values = {});
// A Node value naming a node of the world.
void NodeValue(DesignerDataWriter& d, const std::string& name);
NodeRecord LogicNode(const std::string& kind, const std::string& name, const std::string& className,
                     Values instance);
NodeRecord GroupNode(const std::string& name, const std::vector<std::string>& members, Values instance);
SetRecipe Triangle(int32_t name, float a, float b, float c);
SetRecipe Trapeze(int32_t name, float a, float b, float c, float e);
SetRecipe Singleton(int32_t name, float value);
NodeRecord SetNode(const std::string& name, const SetRecipe& set);
NodeRecord TableNode(const std::string& name, const TableRecipe& table);
// The model node with its container and rules set below it; names are prefixed by the model's.
NodeRecord ModelNode(const ModelRecipe& recipe);
// The world view with the evaluators two levels under it.
NodeRecord WorldViewNode(float duration, float step, const std::vector<EvaluatorRecipe>& evaluators);
NodeRecord ControllerNode(const ControllerRecipe& c);
// A box trigger of the half size round the point.
NodeRecord BoxTriggerNode(const std::string& name, float x, float y, float half);
NodeRecord DoorNode(float delay, float interval, const std::string& wallPass, const std::string& passage);
// ---- mutated records ------------------------------------------------------------------------

float AnyFloat(std::mt19937& random);
int32_t AnyIndex(std::mt19937& random, int32_t count);
std::string FuzzModelName(int i);
ModelRecipe MutatedModel(std::mt19937& random, int index);

// The reference records of every AI class, added to a world's reference package.
void AddAIReferences(PackageWriter& refs);

constexpr int kFuzzModels = 4;

// What one seed draws: the arena's extra attach points and death sphere, the AI's rate, and the
// world view, kFuzzModels models, four controllers and at times a passage and a start door.
struct MutatedAIRecords {
    int32_t extraPoints = 0;
    bool deathSphere = false;
    float rate = 30.0f;
    std::vector<NodeRecord> nodes;
};
MutatedAIRecords MutateAIRecords(std::mt19937& random);

} // namespace ai_records
} // namespace test_support
