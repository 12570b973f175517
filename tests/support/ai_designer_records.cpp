#include "support/ai_designer_records.h"

#include "game/ai/ai_player_controller.h"
#include "game/ai/ai_start_door.h"
#include "game/ai/ai_world_view.h"
#include "game/ai/fuzzy_model.h"
#include "game/ai/fuzzy_names.h"
#include "platform/kernel/base/name_hash.h"
#include "support/refd_writer.h"

#include <iterator>
#include <limits>

namespace test_support {
namespace ai_records {

namespace {
constexpr int32_t kNewInstance = 1;
} // namespace

std::string RecordName(const std::string& designerClass)
{
    return designerClass + " record";
}

// Every field of the class, its ancestors' first.
std::vector<AIDesignerField> AllFields(const AIDesignerClass& c)
{
    std::vector<AIDesignerField> fields;
    if (c.parent != nullptr)
        if (const AIDesignerClass* parent = FindAIDesignerClass(c.parent))
            fields = AllFields(*parent);
    for (uint32_t i = 0; i < c.fieldCount; ++i)
        fields.push_back(c.fields[i]);
    return fields;
}

std::vector<uint8_t> AIRefd(const AIDesignerClass& c)
{
    RefdWriter writer(HashName(c.name), 0);
    for (const AIDesignerField& field : AllFields(c))
        writer.Field(HashName(field.name), field.type);
    return writer.Build();
}

// A node's record of the AI class; `values` writes every field in descriptor order.
Values AIInstance(const std::string& designerClass, Values values)
{
    const AIDesignerClass* c = FindAIDesignerClass(designerClass.c_str());
    const int32_t count = c != nullptr ? int32_t(AllFields(*c).size()) : 0;
    return [=](DesignerDataWriter& d) {
        d.EntityInstance(designerClass, kNewInstance, 0, PackedNameHash(RecordName(designerClass)), count);
        if (values)
            values(d);
    };
}

// A Node value naming a node of the world.
void NodeValue(DesignerDataWriter& d, const std::string& name)
{
    d.Hash(name.empty() ? 0u : HashName(name.c_str())).Int(0);
}

NodeRecord LogicNode(const std::string& kind, const std::string& name, const std::string& className,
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

NodeRecord GroupNode(const std::string& name, const std::vector<std::string>& members, Values instance)
{
    NodeRecord node = LogicNode("group", name, "CQBehaviourGroup", instance);
    node.behaviourData = [members](DesignerDataWriter& d) {
        d.Int(int32_t(members.size())).Int(int32_t(members.size()));
        for (const std::string& member : members)
            d.Hash(HashName(member.c_str()));
    };
    return node;
}

SetRecipe Triangle(int32_t name, float a, float b, float c)
{
    SetRecipe s;
    s.kind = kFuzzyTriangle;
    s.name = name;
    s.x[0] = a, s.x[1] = b, s.x[2] = c;
    return s;
}
SetRecipe Trapeze(int32_t name, float a, float b, float c, float e)
{
    SetRecipe s;
    s.kind = kFuzzyTrapeze;
    s.name = name;
    s.x[0] = a, s.x[1] = b, s.x[2] = c, s.x[3] = e;
    return s;
}
SetRecipe Singleton(int32_t name, float value)
{
    SetRecipe s;
    s.kind = kFuzzySingleton;
    s.name = name;
    s.value = value;
    return s;
}

NodeRecord SetNode(const std::string& name, const SetRecipe& set)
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

NodeRecord TableNode(const std::string& name, const TableRecipe& table)
{
    const std::string tableClass = "FuzzyRulesTable" + std::to_string(table.inputs) + "Input";
    const std::string ruleClass = "FuzzyRule" + std::to_string(table.inputs) + "Input";
    return LogicNode("dummy", name, "", AIInstance(tableClass, [table, ruleClass](DesignerDataWriter& d) {
                         d.Int(int32_t(table.rules.size()));
                         for (const RuleRecipe& rule : table.rules) {
                             d.EntityInstance(ruleClass, kNewInstance, 0,
                                              PackedNameHash(RecordName(ruleClass)),
                                              2 * table.inputs + 2);
                             for (int i = 0; i < table.inputs; ++i)
                                 d.Int(rule.inputs[i]).Int(rule.sets[i]);
                             d.Int(names::kAttachVar).Int(rule.outputSet);
                         }
                         d.Int(table.difficulty);
                     }));
}

// The model node with its container and rules set below it; names are prefixed by the model's.
NodeRecord ModelNode(const ModelRecipe& recipe)
{
    NodeRecord model = LogicNode("refpoint", recipe.name, CWendralFuzzyModel::kClassName,
                                 AIInstance("FuzzyModel", [recipe](DesignerDataWriter& d) { d.Int(recipe.andMode); }));
    std::vector<std::string> variableNames;
    std::vector<std::string> setNames;
    std::vector<NodeRecord> variableNodes;
    for (size_t v = 0; v < recipe.variables.size(); ++v) {
        const VariableRecipe& variable = recipe.variables[v];
        const std::string name = recipe.name + "Var" + std::to_string(v);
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
    std::vector<std::string> members = recipe.setsFirst ? setNames : variableNames;
    for (const std::string& name : recipe.setsFirst ? variableNames : setNames)
        members.push_back(name);
    NodeRecord container = GroupNode(recipe.name + "Variables", members, AIInstance("FuzzyVariableContainer"));
    container.children = variableNodes;
    auto rulesSet = [&](const std::string& name, const std::vector<TableRecipe>& tables) {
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
    model.children = {container, rulesSet(recipe.name + "Rules", recipe.tables)};
    if (!recipe.secondRulesSet.empty())
        model.children.push_back(rulesSet(recipe.name + "LaterRules", recipe.secondRulesSet));
    return model;
}

// The world view with the evaluators two levels under it.
NodeRecord WorldViewNode(float duration, float step, const std::vector<EvaluatorRecipe>& evaluators)
{
    NodeRecord view = LogicNode("refpoint", "AIView", CAIWorldView::kClassName,
                                AIInstance("AIWorldView", [duration, step](DesignerDataWriter& d) {
                                    d.Float(duration).Float(step);
                                }));
    NodeRecord holder = LogicNode("dummy", "AIEvaluators", "", {});
    for (const EvaluatorRecipe& e : evaluators) {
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

NodeRecord ControllerNode(const ControllerRecipe& c)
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
NodeRecord BoxTriggerNode(const std::string& name, float x, float y, float half)
{
    TriggerRecord box;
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
    node.behaviourData = [box](DesignerDataWriter& d) { WriteTriggerData(d, "trigger_box", box); };
    return node;
}

NodeRecord DoorNode(float delay, float interval, const std::string& wallPass, const std::string& passage)
{
    return LogicNode("refpoint", "StartDoor", CAIStartLevelDoor::kClassName,
                     AIInstance("AIStartLevelDoor", [=](DesignerDataWriter& d) {
                         d.Float(delay).Float(interval);
                         NodeValue(d, wallPass);
                         NodeValue(d, passage);
                     }));
}

float AnyFloat(std::mt19937& random)
{
    const float values[] = {0.0f, -1.0f, 1.0f, 50.0f, 100.0f, 1e-40f, 1e30f, -1e30f, 0.25f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    return random() % 2 == 0 ? float(random() % 1000) / 10.0f : values[random() % std::size(values)];
}

int32_t AnyIndex(std::mt19937& random, int32_t count)
{
    const int32_t odd[] = {-1, count, count + 7, 1 << 30};
    return random() % 8 == 0 ? odd[random() % std::size(odd)] : int32_t(random() % uint32_t(count));
}

std::string FuzzModelName(int i)
{
    return "FuzzModel" + std::to_string(i);
}

ModelRecipe MutatedModel(std::mt19937& random, int index)
{
    static const char* const kSources[] = {"FuzzA", "FuzzB", "FuzzC", "PointA", "NoSuchNode", ""};
    ModelRecipe recipe;
    recipe.name = FuzzModelName(index);
    recipe.andMode = AnyIndex(random, 2);
    recipe.setsFirst = random() % 2 == 0;
    const int variables = int(random() % 8);
    for (int v = 0; v < variables; ++v) {
        VariableRecipe variable;
        variable.output = v == 0 || random() % 5 == 0;
        variable.name = AnyIndex(random, kFuzzyVariableNameCount);
        variable.minimum = AnyFloat(random);
        variable.maximum = random() % 4 == 0 ? AnyFloat(random) : variable.minimum + 100.0f;
        variable.inputNode = random() % 3 == 0 ? FuzzModelName(int(random() % kFuzzModels))
                                               : kSources[random() % std::size(kSources)];
        const int sets = int(random() % 6);
        for (int s = 0; s < sets; ++s) {
            SetRecipe set;
            set.kind = 1 + int(random() % 3);
            set.name = AnyIndex(random, kFuzzySetNameCount);
            for (float& x : set.x)
                x = AnyFloat(random);
            set.value = AnyFloat(random);
            variable.sets.push_back(set);
        }
        recipe.variables.push_back(variable);
    }
    const int tables = int(random() % 8);
    for (int t = 0; t < tables; ++t) {
        TableRecipe table;
        table.inputs = 1 + int(random() % 3);
        table.difficulty = AnyIndex(random, kFuzzyDifficultyCount);
        const int rules = int(random() % 12);
        for (int r = 0; r < rules; ++r) {
            RuleRecipe rule{};
            for (int k = 0; k < 3; ++k) {
                rule.inputs[k] = AnyIndex(random, kFuzzyVariableNameCount);
                rule.sets[k] = AnyIndex(random, kFuzzySetNameCount);
            }
            rule.outputSet = AnyIndex(random, kFuzzySetNameCount);
            table.rules.push_back(rule);
        }
        recipe.tables.push_back(table);
    }
    if (random() % 4 == 0)
        recipe.secondRulesSet = recipe.tables;
    return recipe;
}

void AddAIReferences(PackageWriter& refs)
{
    uint32_t count = 0;
    const AIDesignerClass* classes = AIDesignerClasses(&count);
    for (uint32_t i = 0; i < count; ++i)
        refs.Add(RecordName(classes[i].name), "REFD", AIRefd(classes[i]));
}

MutatedAIRecords MutateAIRecords(std::mt19937& random)
{
    MutatedAIRecords records;
    records.extraPoints = int32_t(random() % 6);
    records.deathSphere = random() % 2 == 0;
    records.rate = random() % 4 == 0 ? AnyFloat(random) : 30.0f;
    EvaluatorRecipe a{"FuzzA", "AIEvalTimeElapsedFlying", AnyFloat(random), AnyFloat(random), {}};
    EvaluatorRecipe b{"FuzzB", "AIEvalAttachPointObjTueurProximity", 0.0f, 360.0f, {}};
    EvaluatorRecipe c{"FuzzC", "AIEvalTrajectoryAttachPointWithPickup", 0.0f, 10.0f, {AnyFloat(random), AnyFloat(random)}};
    records.nodes.push_back(WorldViewNode(AnyFloat(random), AnyFloat(random), {a, b, c}));
    for (int i = 0; i < kFuzzModels; ++i)
        records.nodes.push_back(ModelNode(MutatedModel(random, i)));
    for (int32_t i = 0; i < 4; ++i) {
        ControllerRecipe controller;
        controller.playerIndex = random() % 6 == 0 ? AnyIndex(random, 4) : i;
        controller.fly = FuzzModelName(int(random() % kFuzzModels));
        controller.attach = random() % 6 == 0 ? "NoSuchNode" : FuzzModelName(int(random() % kFuzzModels));
        controller.reverse = FuzzModelName(int(random() % kFuzzModels));
        controller.difficulty = AnyIndex(random, 3);
        controller.attachDelay = AnyFloat(random);
        controller.detachThreshold = AnyFloat(random);
        records.nodes.push_back(ControllerNode(controller));
    }
    if (random() % 2 == 0) {
        records.nodes.push_back(BoxTriggerNode("FuzzPassage", 960.0f, 600.0f, AnyFloat(random)));
        records.nodes.push_back(
            DoorNode(AnyFloat(random), AnyFloat(random), random() % 2 == 0 ? "PassOne" : "NoSuchNode", "FuzzPassage"));
    }
    return records;
}

} // namespace ai_records
} // namespace test_support
