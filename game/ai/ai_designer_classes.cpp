#include "game/ai/ai_designer_classes.h"

#include "engine/registry/value_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr AIDesignerField kFuzzyModelFields[] = {{"m_InferenceOperation", kPropEnum}};
constexpr AIDesignerField kVariableBaseFields[] = {
    {"m_VariableName", kPropEnum}, {"m_RangeMin", kPropFloat}, {"m_RangeMax", kPropFloat}};
constexpr AIDesignerField kVariableInputFields[] = {{"m_InputNode", kPropNode}};
constexpr AIDesignerField kVariableOutputFields[] = {{"m_CompositionOperation", kPropEnum}};
constexpr AIDesignerField kSetBaseFields[] = {{"m_SetName", kPropEnum}};
constexpr AIDesignerField kSingletonFields[] = {{"m_Value", kPropFloat}};
constexpr AIDesignerField kTriangleFields[] = {
    {"m_Point1", kPropVector3}, {"m_Point2", kPropVector3}, {"m_Point3", kPropVector3}};
constexpr AIDesignerField kTrapezeFields[] = {
    {"m_Point1", kPropVector3}, {"m_Point2", kPropVector3}, {"m_Point3", kPropVector3}, {"m_Point4", kPropVector3}};
constexpr AIDesignerField kRulesTableFields[] = {{"m_RulesTables", kPropDataTable}, {"m_RulesSetName", kPropEnum}};
constexpr AIDesignerField kRule1Fields[] = {
    {"m_Input1", kPropEnum}, {"m_InputSet1", kPropEnum}, {"m_OutputVariable", kPropEnum}, {"m_OutputSet", kPropEnum}};
constexpr AIDesignerField kRule2Fields[] = {{"m_Input1", kPropEnum},         {"m_InputSet1", kPropEnum},
                                            {"m_Input2", kPropEnum},         {"m_InputSet2", kPropEnum},
                                            {"m_OutputVariable", kPropEnum}, {"m_OutputSet", kPropEnum}};
constexpr AIDesignerField kRule3Fields[] = {{"m_Input1", kPropEnum},         {"m_InputSet1", kPropEnum},
                                            {"m_Input2", kPropEnum},         {"m_InputSet2", kPropEnum},
                                            {"m_Input3", kPropEnum},         {"m_InputSet3", kPropEnum},
                                            {"m_OutputVariable", kPropEnum}, {"m_OutputSet", kPropEnum}};
constexpr AIDesignerField kFixedInputFields[] = {{"m_RangeMin", kPropFloat}, {"m_RangeMax", kPropFloat}};
constexpr AIDesignerField kPredictionFields[] = {{"m_TrajectoryPredictionDuration", kPropFloat}};
constexpr AIDesignerField kToleranceFields[] = {{"m_Tolerance", kPropFloat}};
constexpr AIDesignerField kPickupSearchFields[] = {{"m_Tolerance", kPropFloat}, {"m_Radius", kPropFloat}};
constexpr AIDesignerField kWorldViewFields[] = {{"m_TrajectoryPredictionDuration", kPropFloat},
                                                {"m_TrajectoryPredictionStep", kPropFloat}};
constexpr AIDesignerField kDoorFields[] = {{"m_StartSpawnDelay", kPropFloat},
                                           {"m_SpawnInterval", kPropFloat},
                                           {"m_WallPassTrigger", kPropNode},
                                           {"m_PassageTrigger", kPropNode}};
constexpr AIDesignerField kControllerFields[] = {
    {"m_PlayerIndex", kPropInt32},
    {"m_PlayerOnFlyInput", kPropNode},
    {"m_VerboseOnFlyInput", kPropByteBool},
    {"m_PlayerOnAttachInput", kPropNode},
    {"m_VerboseOnAttachInput", kPropByteBool},
    {"m_PlayerInverseRotationInput", kPropNode},
    {"m_VerboseInverseRotation", kPropByteBool},
    {"m_DefaultDifficulty", kPropEnum},
    {"m_AttachDelay", kPropFloat},
    {"m_DetachGaugeThreshold", kPropFloat},
};

#define AI_CLASS(name, parent, fields) {name, parent, fields, uint32_t(std::size(fields))}
#define AI_EMPTY_CLASS(name, parent) {name, parent, nullptr, 0}

const AIDesignerClass kClasses[] = {
    AI_EMPTY_CLASS("AIGenericInput", nullptr),
    AI_EMPTY_CLASS("AIFuzzyInput", "AIGenericInput"),
    AI_CLASS("FuzzyModel", "AIFuzzyInput", kFuzzyModelFields),
    AI_EMPTY_CLASS("FuzzyVariableContainer", nullptr),
    AI_EMPTY_CLASS("FuzzyRulesSet", nullptr),
    AI_CLASS("FuzzyVariableBase", nullptr, kVariableBaseFields),
    AI_CLASS("FuzzyVariableInput", "FuzzyVariableBase", kVariableInputFields),
    AI_CLASS("FuzzyVariableOutput", "FuzzyVariableBase", kVariableOutputFields),
    AI_CLASS("FuzzyVariableSetBase", nullptr, kSetBaseFields),
    AI_CLASS("FuzzyVariableSetSingleton", "FuzzyVariableSetBase", kSingletonFields),
    AI_CLASS("FuzzyVariableSetTriangle", "FuzzyVariableSetBase", kTriangleFields),
    AI_CLASS("FuzzyVariableSetTrapeze", "FuzzyVariableSetBase", kTrapezeFields),
    AI_CLASS("FuzzyRulesTable1Input", nullptr, kRulesTableFields),
    AI_CLASS("FuzzyRulesTable2Input", nullptr, kRulesTableFields),
    AI_CLASS("FuzzyRulesTable3Input", nullptr, kRulesTableFields),
    AI_CLASS("FuzzyRule1Input", nullptr, kRule1Fields),
    AI_CLASS("FuzzyRule2Input", nullptr, kRule2Fields),
    AI_CLASS("FuzzyRule3Input", nullptr, kRule3Fields),
    AI_CLASS("AIFixedInput", "AIGenericInput", kFixedInputFields),
    AI_EMPTY_CLASS("AIEvalAttachPointPickupProximity", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalAttachPointEnemyProximity", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalAttachPointDeathZoneDistance", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalPlayerDeathZoneDistance", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalAttachPointPlayerRotationSpeed", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalAttachPointPlayerDropSpeed", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalPickupCountActive", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalTimeElapsedAttach", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalTimeElapsedFlying", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalTimeElapsedPlayerInFlyCollision", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalTimeElapsedRopeCut", "AIFixedInput"),
    AI_CLASS("AIEvalTrajectoryDeathZoneDistanceDelta", "AIFixedInput", kPredictionFields),
    AI_EMPTY_CLASS("AIEvalTrajectoryPickupProximity", "AIFixedInput"),
    AI_EMPTY_CLASS("AIEvalTrajectoryObjTueurProximity", "AIFixedInput"),
    AI_CLASS("AIEvalTrajectoryAttachPointWithEnemy", "AIFixedInput", kToleranceFields),
    AI_CLASS("AIEvalTrajectoryAttachPointWithPickup", "AIFixedInput", kPickupSearchFields),
    AI_EMPTY_CLASS("AIEvalAttachPointObjTueurProximity", "AIFixedInput"),
    AI_CLASS("AIWorldView", nullptr, kWorldViewFields),
    AI_CLASS("AIStartLevelDoor", nullptr, kDoorFields),
    AI_CLASS("AIPlayerController", nullptr, kControllerFields),
};

#undef AI_CLASS
#undef AI_EMPTY_CLASS

// Parents before their children: a class and its ancestors, root first.
constexpr int kMaxAncestry = 4;

int Ancestry(const AIDesignerClass& designerClass, const AIDesignerClass** out)
{
    const AIDesignerClass* chain[kMaxAncestry] = {};
    int count = 0;
    for (const AIDesignerClass* c = &designerClass; c != nullptr && count < kMaxAncestry;
         c = c->parent != nullptr ? FindAIDesignerClass(c->parent) : nullptr)
        chain[count++] = c;
    for (int i = 0; i < count; ++i)
        out[i] = chain[count - 1 - i];
    return count;
}

// Lays out the class's fields from the root; calls f(field, offset) for each.
template <typename F>
uint32_t Layout(const AIDesignerClass& designerClass, uint32_t width, F f)
{
    const PropertyTypeTable types = BuildPropertyTypes(width);
    const AIDesignerClass* chain[kMaxAncestry] = {};
    const int count = Ancestry(designerClass, chain);
    FieldPlacer placer;
    placer.alignment = 4;
    for (int i = 0; i < count; ++i)
        for (uint32_t k = 0; k < chain[i]->fieldCount; ++k) {
            const AIDesignerField& field = chain[i]->fields[k];
            const PropertyType& type = types[field.type];
            f(field, placer.Place(type.size, type.alignment));
        }
    return placer.Size();
}

} // namespace

const AIDesignerClass* FindAIDesignerClass(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const AIDesignerClass& c : kClasses)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

const AIDesignerClass* AIDesignerClasses(uint32_t* count)
{
    if (count != nullptr)
        *count = uint32_t(std::size(kClasses));
    return kClasses;
}

bool AIDesignerFieldType(const char* className, const char* field, uint8_t* type)
{
    const AIDesignerClass* designerClass = FindAIDesignerClass(className);
    if (designerClass == nullptr)
        return false;
    if (field == nullptr)
        return true;
    bool found = false;
    Layout(*designerClass, 4, [&](const AIDesignerField& f, uint32_t) {
        if (!found && std::strcmp(f.name, field) == 0) {
            found = true;
            if (type != nullptr)
                *type = f.type;
        }
    });
    return found;
}

int32_t AIDesignerFieldOffset(const AIDesignerClass& designerClass, const char* field, uint32_t width)
{
    int32_t found = -1;
    Layout(designerClass, width, [&](const AIDesignerField& f, uint32_t offset) {
        if (found < 0 && std::strcmp(f.name, field) == 0)
            found = int32_t(offset);
    });
    return found;
}

uint32_t AIDesignerClassSize(const AIDesignerClass& designerClass, uint32_t width)
{
    return Layout(designerClass, width, [](const AIDesignerField&, uint32_t) {});
}
