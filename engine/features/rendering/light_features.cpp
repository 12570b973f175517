#include "engine/features/rendering/light_features.h"

#include "engine/designer/action_context.h"
#include "engine/designer/entity_class.h"
#include "engine/features/alterations/alteration_features.h"
#include "engine/overlays/alteration_target_stand_in.h"
#include "engine/render/light_channels.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint8_t kFullChannel = 255;
constexpr uint8_t kHalfRangeFull = 127;
constexpr uint32_t kLightGroupMask = 0xFFFF;

CQBehaviourLight* FindLight(CQFunctionActionParms* instance, NodeValue* light)
{
    return static_cast<CQBehaviourLight*>(
        FindNodeValueBehaviour(light, kBehaviourKindLight, FeatureActionNode(instance)));
}

LightChannels* FindChannels(CQFunctionActionParms* instance, NodeValue* light)
{
    CQBehaviourLight* behaviour = FindLight(instance, light);
    return behaviour != nullptr ? GetAlterationTargetPort().LightChannelsOf(behaviour) : nullptr;
}

void ColourChannels(const uint8_t colour[4], float rgb[3])
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = float(colour[i]);
}

void FillColour(uint8_t colour[4], uint8_t value)
{
    for (int i = 0; i < 4; ++i)
        colour[i] = value;
}

// The designer data of the node whose list runs the feature: its Node parameter is not
// consulted.
CQEntityClass* ActionNodeData(CQFunctionActionParms* instance)
{
    CQWorldNode* node = FeatureActionNode(instance);
    return node != nullptr ? node->EntityInstance() : nullptr;
}

// The value of the field when the instance holds it with that type, else null.
void* LightDataField(CQEntityClass* data, uint32_t field, uint32_t typeHash)
{
    PropertyRef ref = PropertyRef::Init();
    if (data->FindProperty(field, &ref) == 0 || ref.type.typeHash != typeHash)
        return nullptr;
    return ref.address;
}

// The point light's and the spot light's fields at each of the three places they share.
constexpr uint32_t kPointFields[] = {kPointLightRadius, kPointLightFalloffPower, kPointLightThirdValue};
constexpr uint32_t kSpotFields[] = {kSpotLightRange, kSpotLightDistFalloff, kSpotLightOuterConeAngle};

// A spot light holds the point light's third field too (m_lightvaluec), further on: the spot's
// own field is asked for first.
int WriteLightDataFloat(CQFunctionActionParms* instance, LightDataFloat which)
{
    CQEntityClass* data = ActionNodeData(instance);
    if (data == nullptr)
        return 0;
    // Five classes share the three execute functions: their value is found by its key.
    static const uint32_t kValueKey = HashName("value");
    PropertyRef value = PropertyRef::Init();
    if (instance->FindProperty(kValueKey, &value) == 0)
        return 0;
    void* field = LightDataField(data, kSpotFields[which], kTypeFloat);
    if (field == nullptr)
        field = LightDataField(data, kPointFields[which], kTypeFloat);
    if (field != nullptr)
        *static_cast<float*>(field) = *static_cast<const float*>(value.address);
    return 0;
}

} // namespace

void faSetLightColour::SetDefaults(LightColourParams* p)
{
    *p = {};
    FillColour(p->colour, kHalfRangeFull);
}

void faSetLightColourOverTime::SetDefaults(LightColourOverTimeParams* p)
{
    *p = {};
    FillColour(p->colour, kHalfRangeFull);
    p->time = 1.0f;
}

void faSetLightIntensity::SetDefaults(LightIntensityParams* p)
{
    *p = {};
    p->intensity = 1.0f;
}

void faSetLightIntensityOverTime::SetDefaults(LightIntensityOverTimeParams* p)
{
    *p = {};
    p->intensity = 1.0f;
    p->time = 1.0f;
}

void faZvRenderSetLightColour::SetDefaults(LightColourParams* p)
{
    *p = {};
    FillColour(p->colour, kFullChannel);
}

int ExecuteSetLightAreaOfEffect(CQFunctionActionParms* instance)
{
    LightAreaOfEffectParams& p = FeatureParamsOf<faSetLightAreaOfEffect>(instance);
    CQBehaviourLight* light = FindLight(instance, &p.light);
    if (light == nullptr)
        return 0;
    if (CQWorldNode* area = ResolveFeatureNode(instance, &p.area))
        light->areaOfEffect = area;
    return 0;
}

int ExecuteSetLightColour(CQFunctionActionParms* instance)
{
    LightColourParams& p = FeatureParamsOf<faSetLightColour>(instance);
    if (LightChannels* channels = FindChannels(instance, &p.light)) {
        float rgb[3];
        ColourChannels(p.colour, rgb);
        SetLightColour(channels, rgb);
    }
    return 0;
}

int ExecuteSetLightColourOverTime(CQFunctionActionParms* instance)
{
    LightColourOverTimeParams& p = FeatureParamsOf<faSetLightColourOverTime>(instance);
    if (LightChannels* channels = FindChannels(instance, &p.light)) {
        float rgb[3];
        ColourChannels(p.colour, rgb);
        SetLightColourOverTime(channels, rgb, p.time, AlterationCurve(p.curve));
    }
    return 0;
}

int ExecuteSetLightGroups(CQFunctionActionParms* instance)
{
    LightGroupsParams& p = FeatureParamsOf<faSetLightGroups>(instance);
    if (CQBehaviourLight* light = FindLight(instance, &p.light))
        light->lightGroups = uint16_t(p.groups & kLightGroupMask);
    return 0;
}

int ExecuteSetLightIntensity(CQFunctionActionParms* instance)
{
    LightIntensityParams& p = FeatureParamsOf<faSetLightIntensity>(instance);
    if (LightChannels* channels = FindChannels(instance, &p.light))
        SetLightIntensity(channels, p.intensity);
    return 0;
}

int ExecuteSetLightIntensityOverTime(CQFunctionActionParms* instance)
{
    LightIntensityOverTimeParams& p = FeatureParamsOf<faSetLightIntensityOverTime>(instance);
    if (LightChannels* channels = FindChannels(instance, &p.light))
        SetLightIntensityOverTime(channels, p.intensity, p.time, AlterationCurve(p.curve));
    return 0;
}

int ExecuteZvRenderSetLightColour(CQFunctionActionParms* instance)
{
    const LightColourParams& p = FeatureParamsOf<faZvRenderSetLightColour>(instance);
    CQEntityClass* data = ActionNodeData(instance);
    if (data == nullptr)
        return 0;
    // The alpha byte stays as it is.
    if (auto* colour = static_cast<uint8_t*>(LightDataField(data, kLightDataColour, kTypeColour)))
        for (int i = 0; i < 3; ++i)
            colour[i] = p.colour[i];
    return 0;
}

int ExecuteZvRenderSetLightReach(CQFunctionActionParms* instance)
{
    return WriteLightDataFloat(instance, kLightFloatReach);
}

int ExecuteZvRenderSetLightFalloff(CQFunctionActionParms* instance)
{
    return WriteLightDataFloat(instance, kLightFloatFalloff);
}

int ExecuteZvRenderSetLightCone(CQFunctionActionParms* instance)
{
    return WriteLightDataFloat(instance, kLightFloatCone);
}

FeatureParamList LightAreaOfEffectParamList()
{
    using P = LightAreaOfEffectParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, area, "areaofeffect", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList LightColourParamList()
{
    using P = LightColourParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, colour, "colour", kPropColour),
    };
    return ParamsOf(params);
}

FeatureParamList LightColourOverTimeParamList()
{
    using P = LightColourOverTimeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, colour, "colour", kPropColour),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList LightGroupsParamList()
{
    using P = LightGroupsParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, groups, "lightgroups", kPropEnumSet),
    };
    return ParamsOf(params);
}

FeatureParamList LightIntensityParamList()
{
    using P = LightIntensityParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, intensity, "intensity", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList LightIntensityOverTimeParamList()
{
    using P = LightIntensityOverTimeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, light, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, intensity, "intensity", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList LightDataFloatParamList()
{
    using P = LightDataFloatParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, unused, "light", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, value, "value", kPropFloat),
    };
    return ParamsOf(params);
}
