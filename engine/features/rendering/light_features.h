#pragma once
// Features that set a light's properties: through the light behaviour of a named node (its
// area of effect, colour, light groups and intensity, at once or over time), or directly in
// the designer data of the node whose action list runs them (colour, and the point light's
// radius and falloff power or the spot light's range, distance falloff and cone angle).

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kSetLightAreaOfEffectHash = 0x5bdcb016;               // faSetLightAreaOfEffect
constexpr uint32_t kSetLightColourHash = 0x64438c17;                     // faSetLightColour
constexpr uint32_t kSetLightColourOverTimeHash = 0xe609d2b2;             // faSetLightColourOverTime
constexpr uint32_t kSetLightGroupsHash = 0x4054ee19;                     // faSetLightGroups
constexpr uint32_t kSetLightIntensityHash = 0x0c066f3a;                  // faSetLightIntensity
constexpr uint32_t kSetLightIntensityOverTimeHash = 0x2a578073;          // faSetLightIntensityOverTime
constexpr uint32_t kZvRenderSetLightColourHash = 0x56589020;             // faZvRenderSetLightColour
constexpr uint32_t kZvRenderSetPointLightRadiusHash = 0x3c4c7757;        // faZvRenderSetPointLightRadius
constexpr uint32_t kZvRenderSetPointLightFalloffPowerHash = 0x5ca097b8;  // faZvRenderSetPointLightFalloffPower
constexpr uint32_t kZvRenderSetSpotLightRangeHash = 0xa710d58f;          // faZvRenderSetSpotLightRange
constexpr uint32_t kZvRenderSetSpotLightDistFalloffHash = 0x5dd09c68;    // faZvRenderSetSpotLightDistFalloff
constexpr uint32_t kZvRenderSetSpotLightOuterConeAngleHash = 0x3e6cbddb; // faZvRenderSetSpotLightOuterConeAngle

// Fields of a light's designer data the direct features write (name hashes of the fields).
constexpr uint32_t kLightDataColour = 0x30eddda8;          // m_colour, of every light
constexpr uint32_t kPointLightRadius = 0x977b3fd7;         // m_radius
constexpr uint32_t kPointLightFalloffPower = 0xdaea3792;   // m_falloffpower
constexpr uint32_t kPointLightThirdValue = 0x4013663d;     // m_lightvaluec
constexpr uint32_t kSpotLightRange = 0xfe900dfd;           // m_range
constexpr uint32_t kSpotLightDistFalloff = 0x97e59a2c;     // m_lightvalueb
constexpr uint32_t kSpotLightOuterConeAngle = 0x56bae418;  // m_spotlightvalue1

// The three floats the point and spot lights hold in the same places.
enum LightDataFloat : uint8_t {
    kLightFloatReach,    // point radius, spot range
    kLightFloatFalloff,  // point falloff power, spot distance falloff
    kLightFloatCone,     // spot outer cone angle (the point light's third value)
};

struct LightAreaOfEffectParams {
    NodeValue light;
    NodeValue area;
};
class faSetLightAreaOfEffect : public EngineFeature<faSetLightAreaOfEffect, CQActionListEntry,
                                                    LightAreaOfEffectParams, kEngineFeatureSetLightAreaOfEffect> {
public:
    static constexpr char kName[] = "faSetLightAreaOfEffect";
    static constexpr uint32_t kLayoutId = 0xBC1921D3;
    static void SetDefaults(LightAreaOfEffectParams* p) { *p = {}; }
};

// Colours are four bytes: red, green, blue, alpha (the alpha is not used).
struct LightColourParams {
    NodeValue light;
    uint8_t colour[4];
};
class faSetLightColour
    : public EngineFeature<faSetLightColour, CQActionListEntry, LightColourParams, kEngineFeatureSetLightColour> {
public:
    static constexpr char kName[] = "faSetLightColour";
    static constexpr uint32_t kLayoutId = 0x127F42C8;
    static void SetDefaults(LightColourParams* p);
};

struct LightColourOverTimeParams {
    NodeValue light;
    uint8_t colour[4];
    float time;
    int32_t curve;
};
class faSetLightColourOverTime : public EngineFeature<faSetLightColourOverTime, CQActionListEntry,
                                                      LightColourOverTimeParams, kEngineFeatureSetLightColourOverTime> {
public:
    static constexpr char kName[] = "faSetLightColourOverTime";
    static constexpr uint32_t kLayoutId = 0xCCDA4B1F;
    static void SetDefaults(LightColourOverTimeParams* p);
};

struct LightGroupsParams {
    NodeValue light;
    uint32_t groups;  // the low 16 bits are the mask
};
class faSetLightGroups
    : public EngineFeature<faSetLightGroups, CQActionListEntry, LightGroupsParams, kEngineFeatureSetLightGroups> {
public:
    static constexpr char kName[] = "faSetLightGroups";
    static constexpr uint32_t kLayoutId = 0x578FF21B;
    static void SetDefaults(LightGroupsParams* p) { *p = {}; }
};

struct LightIntensityParams {
    NodeValue light;
    float intensity;
};
class faSetLightIntensity : public EngineFeature<faSetLightIntensity, CQActionListEntry, LightIntensityParams,
                                                 kEngineFeatureSetLightIntensity> {
public:
    static constexpr char kName[] = "faSetLightIntensity";
    static constexpr uint32_t kLayoutId = 0x3906F5DC;
    static void SetDefaults(LightIntensityParams* p);
};

struct LightIntensityOverTimeParams {
    NodeValue light;
    float intensity;
    float time;
    int32_t curve;
};
class faSetLightIntensityOverTime
    : public EngineFeature<faSetLightIntensityOverTime, CQActionListEntry, LightIntensityOverTimeParams,
                           kEngineFeatureSetLightIntensityOverTime> {
public:
    static constexpr char kName[] = "faSetLightIntensityOverTime";
    static constexpr uint32_t kLayoutId = 0xB4429879;
    static void SetDefaults(LightIntensityOverTimeParams* p);
};

// The direct features keep a Node parameter for the editor; it is never consulted.
class faZvRenderSetLightColour : public EngineFeature<faZvRenderSetLightColour, CQActionListEntry,
                                                      LightColourParams, kEngineFeatureZvRenderSetLightColour> {
public:
    static constexpr char kName[] = "faZvRenderSetLightColour";
    static constexpr uint32_t kLayoutId = 0x127F42C8;
    static void SetDefaults(LightColourParams* p);
};

struct LightDataFloatParams {
    NodeValue unused;
    float value;
};
// The direct float features: each gives its name and default; its execute function says
// which float it writes.
template <class Self, EngineFeatureClass Index>
class LightDataFloatFeature : public EngineFeature<Self, CQActionListEntry, LightDataFloatParams, Index> {
public:
    static constexpr uint32_t kLayoutId = 0x3906F5DC;
    static void SetDefaults(LightDataFloatParams* p)
    {
        *p = {};
        p->value = Self::kDefault;
    }
};
class faZvRenderSetPointLightRadius
    : public LightDataFloatFeature<faZvRenderSetPointLightRadius, kEngineFeatureZvRenderSetPointLightRadius> {
public:
    static constexpr char kName[] = "faZvRenderSetPointLightRadius";
    static constexpr float kDefault = 100.0f;
};
class faZvRenderSetPointLightFalloffPower
    : public LightDataFloatFeature<faZvRenderSetPointLightFalloffPower,
                                   kEngineFeatureZvRenderSetPointLightFalloffPower> {
public:
    static constexpr char kName[] = "faZvRenderSetPointLightFalloffPower";
    static constexpr float kDefault = 1.0f;
};
class faZvRenderSetSpotLightRange
    : public LightDataFloatFeature<faZvRenderSetSpotLightRange, kEngineFeatureZvRenderSetSpotLightRange> {
public:
    static constexpr char kName[] = "faZvRenderSetSpotLightRange";
    static constexpr float kDefault = 100.0f;
};
class faZvRenderSetSpotLightDistFalloff
    : public LightDataFloatFeature<faZvRenderSetSpotLightDistFalloff, kEngineFeatureZvRenderSetSpotLightDistFalloff> {
public:
    static constexpr char kName[] = "faZvRenderSetSpotLightDistFalloff";
    static constexpr float kDefault = 1.0f;
};
class faZvRenderSetSpotLightOuterConeAngle
    : public LightDataFloatFeature<faZvRenderSetSpotLightOuterConeAngle,
                                   kEngineFeatureZvRenderSetSpotLightOuterConeAngle> {
public:
    static constexpr char kName[] = "faZvRenderSetSpotLightOuterConeAngle";
    static constexpr float kDefault = 60.0f;
};

int ExecuteSetLightAreaOfEffect(CQFunctionActionParms* instance);
int ExecuteSetLightColour(CQFunctionActionParms* instance);
int ExecuteSetLightColourOverTime(CQFunctionActionParms* instance);
int ExecuteSetLightGroups(CQFunctionActionParms* instance);
int ExecuteSetLightIntensity(CQFunctionActionParms* instance);
int ExecuteSetLightIntensityOverTime(CQFunctionActionParms* instance);
int ExecuteZvRenderSetLightColour(CQFunctionActionParms* instance);
// Radius and range share one; falloff power and distance falloff another.
int ExecuteZvRenderSetLightReach(CQFunctionActionParms* instance);
int ExecuteZvRenderSetLightFalloff(CQFunctionActionParms* instance);
int ExecuteZvRenderSetLightCone(CQFunctionActionParms* instance);

FeatureParamList LightAreaOfEffectParamList();
FeatureParamList LightColourParamList();
FeatureParamList LightColourOverTimeParamList();
FeatureParamList LightGroupsParamList();
FeatureParamList LightIntensityParamList();
FeatureParamList LightIntensityOverTimeParamList();
FeatureParamList LightDataFloatParamList();
