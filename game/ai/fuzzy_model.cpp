#include "game/ai/fuzzy_model.h"

#include "engine/behaviours/group_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/ai/fuzzy_names.h"
#include "game/world/designer_values.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kStageBuild = 2;
// Deeper than any designer nests models; a walk this deep has met a cycle elsewhere.
constexpr int kMaxModelNesting = 8;

struct FuzzyClassHashes {
    uint32_t container = HashName("FuzzyVariableContainer");
    uint32_t rulesSet = HashName("FuzzyRulesSet");
    uint32_t input = HashName("FuzzyVariableInput");
    uint32_t output = HashName("FuzzyVariableOutput");
    uint32_t singleton = HashName("FuzzyVariableSetSingleton");
    uint32_t triangle = HashName("FuzzyVariableSetTriangle");
    uint32_t trapeze = HashName("FuzzyVariableSetTrapeze");
    uint32_t table1 = HashName("FuzzyRulesTable1Input");
    uint32_t table2 = HashName("FuzzyRulesTable2Input");
    uint32_t table3 = HashName("FuzzyRulesTable3Input");
};
const FuzzyClassHashes& Classes()
{
    static const FuzzyClassHashes hashes;
    return hashes;
}

int32_t EnumField(CQEntityClass* record, const char* field, int32_t fallback)
{
    int32_t value = fallback;
    if (!ReadDesignerField(record, HashName(field), kTypeEnum, &value, sizeof value))
        return fallback;
    return value;
}

float FloatField(CQEntityClass* record, const char* field)
{
    float value = 0.0f;
    ReadDesignerField(record, HashName(field), kTypeFloat, &value, sizeof value);
    return value;
}

struct Point2 {
    float x, y;
};
Point2 VectorField(CQEntityClass* record, const char* field)
{
    float value[4] = {};
    ReadDesignerField(record, HashName(field), kTypeVector3, value, sizeof value);
    return {value[0], value[1]};
}

// The node a Node field names, from the record's node.
CQWorldNode* NodeField(CQEntityClass* record, const char* field, CQWorldNode* context)
{
    if (record == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(field), &ref) == 0 || ref.indirect != 0 || ref.type.typeHash != kTypeNode)
        return nullptr;
    return DesignerNodeOf(ref.address, context);
}

const char* Printable(const char* name)
{
    return name != nullptr ? name : "(none)";
}

template <typename F>
void EachChild(CQWorldNode* node, F f)
{
    if (node == nullptr || node->IsNone())
        return;
    CQWorldNode* first = node->FirstChild().Resolve();
    for (CQWorldNode* child = first; child != nullptr;) {
        f(child);
        child = child->NextSibling().Resolve();
        if (child == nullptr || child->Handle() == first->Handle())
            break;
    }
}

template <typename F>
void EachMember(CQWorldNode* groupNode, F f)
{
    CQBehaviourGroup* group = FuzzyGroupOf(groupNode);
    if (group == nullptr || group->members == nullptr)
        return;
    for (int32_t i = 0; i < group->count && i < group->capacity; ++i)
        if (CQWorldNode* member = group->members[i].node; member != nullptr && !member->IsNone())
            f(member);
}

// The container and rules-set children of a model node; the last of each wins.
void FindModelParts(CQWorldNode* model, CQWorldNode** container, CQWorldNode** rulesSet)
{
    EachChild(model, [&](CQWorldNode* child) {
        if (child->IsOfClass(Classes().container, 0))
            *container = child;
        else if (child->IsOfClass(Classes().rulesSet, 0))
            *rulesSet = child;
    });
}

} // namespace

CQEntityClass* FuzzyNodeRecord(CQWorldNode* node, uint32_t classHash)
{
    return node != nullptr && !node->IsNone() && node->IsOfClass(classHash, 0) ? node->EntityInstance() : nullptr;
}

CQBehaviourGroup* FuzzyGroupOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindGroup);
    return behaviour != nullptr && behaviour->IsA(CQBehaviourGroup::GetTypeId()) ? static_cast<CQBehaviourGroup*>(behaviour)
                                                                                 : nullptr;
}

CWendralFuzzyModel::CWendralFuzzyModel(CQWorldNode* node) : CAIFuzzyInput(node)
{
    inUse.Reserve(kFuzzyModelMaxRuleSets);
    for (FuzzyRuleSetRecord& record : records)
        record.entries.Reserve(kFuzzyRuleSetEntryReserve);
}

CWendralFuzzyModel::~CWendralFuzzyModel() = default;

uint32_t CWendralFuzzyModel::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralFuzzyModel::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CAIFuzzyInput::IsA(typeId);
}

int CWendralFuzzyModel::Notify(CQMode_World* world, int stage)
{
    const int result = CAIFuzzyInput::Notify(world, stage);
    if (stage == kStageBuild && host.Engine() == nullptr)
        Build(world);
    return result;
}

const FuzzyRuleSetRecord* CWendralFuzzyModel::RuleSet(int32_t index) const
{
    return index >= 0 && index < ruleSetCount ? &records[index] : nullptr;
}

bool CWendralFuzzyModel::ReachesSelf(CQWorldNode* model, int depth) const
{
    if (depth > kMaxModelNesting)
        return false;
    CQWorldNode* parts[2] = {};
    FindModelParts(model, &parts[0], &parts[1]);
    bool found = false;
    EachMember(parts[0], [&](CQWorldNode* member) {
        CQEntityClass* record = FuzzyNodeRecord(member, Classes().input);
        if (found || record == nullptr)
            return;
        CQWorldNode* source = NodeField(record, "m_InputNode", member);
        if (source == nullptr)
            return;
        if (source->Handle() == node->Handle())
            found = true;
        else if (CAIGenericInput* input = AIInputOf(source); input != nullptr && input->IsA(GetTypeId()))
            found = ReachesSelf(source, depth + 1);
    });
    return found;
}

void CWendralFuzzyModel::Build(CQMode_World*)
{
    fields = GetEntityInstance(true);
    FindModelParts(node, &container, &rulesSet);
    FuzzyEngine* engine = host.CreateEngine();
    if (engine == nullptr) {
        bkMessage("CWendralFuzzyModel::Notify: no room for the engine\n");
        return;
    }
    engine->andMode = EnumField(fields, "m_InferenceOperation", 0);
    if (node != nullptr && !node->IsNone() && ReachesSelf(node, 0)) {
        // Building and evaluating it would recurse without end.
        bkMessage("CWendralFuzzyModel::Notify: model %08x takes its own value through its inputs; it is left empty\n",
                  unsigned(node->NameHash()));
        cyclic = true;
        return;
    }
    EachMember(container, [&](CQWorldNode* member) { AddVariables(member, false); });
    EachMember(container, [&](CQWorldNode* member) { AddVariables(member, true); });
    EachMember(container, [&](CQWorldNode* member) { AddSet(member); });
    EachMember(rulesSet, [&](CQWorldNode* member) { AddRuleTable(member); });
}

void CWendralFuzzyModel::AddVariables(CQWorldNode* member, bool outputs)
{
    CQEntityClass* record = FuzzyNodeRecord(member, outputs ? Classes().output : Classes().input);
    if (record == nullptr)
        return;
    const int32_t index = EnumField(record, "m_VariableName", -1);
    const char* name = FuzzyVariableName(index);
    if (name == nullptr) {
        bkMessage("CWendralFuzzyModel::Notify: variable name %d is not one of the %d; the variable is left out\n",
                  int(index), kFuzzyVariableNameCount);
        return;
    }
    const float minimum = FloatField(record, "m_RangeMin");
    const float maximum = FloatField(record, "m_RangeMax");
    FuzzyEngine* engine = host.Engine();
    const int added = outputs ? engine->AddOutputVariable(name, minimum, maximum)
                              : engine->AddInputVariable(name, minimum, maximum);
    if (added != 0 && engine->HasVariableNamed(name, nullptr))
        bkMessage("CWendralFuzzyModel::Notify: variable %s is given twice; the second is left out\n", name);
}

void CWendralFuzzyModel::AddSet(CQWorldNode* member)
{
    const FuzzyClassHashes& c = Classes();
    CQEntityClass* record = nullptr;
    uint32_t kind = 0;
    for (uint32_t hash : {c.singleton, c.triangle, c.trapeze})
        if ((record = FuzzyNodeRecord(member, hash)) != nullptr) {
            kind = hash;
            break;
        }
    if (record == nullptr)
        return;
    FuzzyEngine* engine = host.Engine();
    CQWorldNode* parent = member->Parent().Resolve();
    CQEntityClass* parentRecord = parent != nullptr && !parent->IsNone() ? parent->EntityInstance() : nullptr;
    const char* variableName = FuzzyVariableName(EnumField(parentRecord, "m_VariableName", -1));
    FuzzyVariable* variable = nullptr;
    if (variableName != nullptr) {
        const int input = engine->FindInput(variableName);
        if (input >= 0)
            variable = engine->inputs[input];
        else if (engine->output != nullptr && engine->output->name == variableName)
            variable = engine->output;
    }
    const int32_t setIndex = EnumField(record, "m_SetName", -1);
    const char* setName = FuzzySetName(setIndex);
    if (variable == nullptr || setName == nullptr) {
        bkMessage("CWendralFuzzyModel::Notify: set %08x: %s; it is left out\n", unsigned(member->NameHash()),
                  variable == nullptr ? "its parent names no variable of the model" : "its set name is not in the table");
        return;
    }
    int added = 0;
    if (kind == c.singleton) {
        added = variable->AddSingletonSet(setName, FloatField(record, "m_Value"));
    } else if (kind == c.triangle) {
        const Point2 p1 = VectorField(record, "m_Point1");
        const Point2 p2 = VectorField(record, "m_Point2");
        const Point2 p3 = VectorField(record, "m_Point3");
        added = variable->AddTriangleSet(setName, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    } else {
        const Point2 p1 = VectorField(record, "m_Point1");
        const Point2 p2 = VectorField(record, "m_Point2");
        const Point2 p3 = VectorField(record, "m_Point3");
        const Point2 p4 = VectorField(record, "m_Point4");
        added = variable->AddTrapezeSet(setName, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    }
    if (added != 0 && variable->FindSet(setName) >= 0)
        bkMessage("CWendralFuzzyModel::Notify: variable %s has set %s twice; the second is left out\n",
                  Printable(variable->name), setName);
}

void CWendralFuzzyModel::AddRuleTable(CQWorldNode* member)
{
    const FuzzyClassHashes& c = Classes();
    int inputs = 0;
    CQEntityClass* record = nullptr;
    if ((record = FuzzyNodeRecord(member, c.table3)) != nullptr)
        inputs = 3;
    else if ((record = FuzzyNodeRecord(member, c.table2)) != nullptr)
        inputs = 2;
    else if ((record = FuzzyNodeRecord(member, c.table1)) != nullptr)
        inputs = 1;
    else
        return;
    FuzzyEngine* engine = host.Engine();
    const int32_t difficulty = EnumField(record, "m_RulesSetName", -1);
    const char* tableName = FuzzyDifficultyName(difficulty);
    if (tableName == nullptr) {
        bkMessage("CWendralFuzzyModel::Notify: rule table %08x serves difficulty %d, not one of the %d; it is left out\n",
                  unsigned(member->NameHash()), int(difficulty), kFuzzyDifficultyCount);
        return;
    }
    engine->AddRuleTable(tableName);
    const int table = engine->FindRuleTable(tableName);
    if (table < 0)
        return;  // refused by the engine, with its message
    CQEntityClassList* rows = nullptr;
    if (!ReadDesignerField(record, HashName("m_RulesTables"), kTypeDataTable, &rows, sizeof rows) || rows == nullptr ||
        rows->instances == nullptr)
        return;
    static const char* const kInputFields[3] = {"m_Input1", "m_Input2", "m_Input3"};
    static const char* const kSetFields[3] = {"m_InputSet1", "m_InputSet2", "m_InputSet3"};
    for (uint32_t i = 0; i < rows->count; ++i) {
        CQEntityClass* row = rows->instances[i];
        if (row == nullptr)
            continue;
        FuzzyAntecedent antecedents[3] = {};
        for (int k = 0; k < inputs; ++k)
            antecedents[k] = {FuzzyVariableName(EnumField(row, kInputFields[k], -1)),
                              FuzzySetName(EnumField(row, kSetFields[k], -1))};
        engine->AddRule(table, antecedents, inputs, FuzzySetName(EnumField(row, "m_OutputSet", -1)));
    }
}

int32_t CWendralFuzzyModel::BuildRuleSet(CQWorldNode* caller, int32_t difficulty)
{
    FuzzyEngine* engine = host.Engine();
    if (busy_ || cyclic || engine == nullptr) {
        bkMessage("CWendralFuzzyModel::BuildRuleSet: model %08x %s\n", node != nullptr ? unsigned(node->NameHash()) : 0u,
                  engine == nullptr ? "is not built" : "takes its own value through its inputs");
        return kAIRegistrationRefused;
    }
    if (ruleSetCount >= kFuzzyModelMaxRuleSets) {
        bkMessage("CWendralFuzzyModel::BuildRuleSet: model %08x already serves %d callers\n",
                  unsigned(node->NameHash()), kFuzzyModelMaxRuleSets);
        return kAIRegistrationRefused;
    }
    FuzzyRuleSetRecord& record = records[ruleSetCount];
    record.buffer = host.Buffer(host.NewEvaluationBuffer());
    record.table = engine->FindRuleTable(FuzzyDifficultyName(difficulty));
    record.refused = record.buffer == nullptr;
    if (record.table < 0) {
        bkMessage("CWendralFuzzyModel::BuildRuleSet: model %08x has no rule table for difficulty %d\n",
                  unsigned(node->NameHash()), int(difficulty));
        record.refused = true;
    }
    busy_ = true;
    EachMember(container, [&](CQWorldNode* member) {
        CQEntityClass* fieldsOf = FuzzyNodeRecord(member, Classes().input);
        if (fieldsOf == nullptr)
            return;
        const char* name = FuzzyVariableName(EnumField(fieldsOf, "m_VariableName", -1));
        if (name == nullptr || engine->FindInput(name) < 0)
            return;  // left out at the build, with its message
        CAIGenericInput* input = AIInputOf(NodeField(fieldsOf, "m_InputNode", member));
        if (input == nullptr) {
            bkMessage("CWendralFuzzyModel::BuildRuleSet: input %s of model %08x names no AI input\n", name,
                      unsigned(node->NameHash()));
            record.refused = true;
            return;
        }
        const int32_t registration = input->BuildRuleSet(caller, difficulty);
        if (registration < 0) {
            record.refused = true;
            return;
        }
        record.entries.PushBack({name, input, registration});
    });
    busy_ = false;
    inUse.PushBack(&record);
    const int32_t index = ruleSetCount++;
    return record.refused ? kAIRegistrationRefused : index;
}

float CWendralFuzzyModel::Evaluate(int32_t ruleSet, CQWorldNode* player, CQWorldNode* attachPoint, int32_t verbose)
{
    if (ruleSet < 0 || ruleSet >= ruleSetCount || busy_)
        return kFuzzyEmptyResult;
    FuzzyRuleSetRecord& record = records[ruleSet];
    if (record.refused)
        return kFuzzyEmptyResult;
    busy_ = true;
    for (uint32_t i = 0; i < record.entries.Count(); ++i) {
        const FuzzyRuleSetEntry& entry = record.entries[i];
        record.buffer->SetInput(entry.variableName,
                                entry.input->Evaluate(entry.registration, player, attachPoint, verbose));
    }
    busy_ = false;
    return record.buffer->Evaluate(record.table);
}
