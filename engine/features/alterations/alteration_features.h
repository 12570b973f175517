#pragma once
// Timed alterations: feature actions that start an animation on the channels of an overlay (or
// the overlay an overlay set carries) or of a light, and return at once; the overlay or light
// advances the animation itself each frame. Each overlay channel group has a from-to variant,
// a From variant (jump to a value, then return to the current one) and a To variant (move from
// the current value). faAlterAlongSpline alone holds its step: it moves a node along a spline
// frame by frame until its progress animation ends.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/registry/value_layout.h"
#include "maths/animated_float.h"

constexpr uint32_t kAlterColourHash = 0xa16e3a34;                  // HashName("faAlterColour")
constexpr uint32_t kAlterFromColourHash = 0xe2b7b9d3;              // HashName("faAlterFromColour")
constexpr uint32_t kAlterToColourHash = 0xa1143615;                // HashName("faAlterToColour")
constexpr uint32_t kAlterRGBHash = 0x3d0423c3;                     // HashName("faAlterRGB")
constexpr uint32_t kAlterFromRGBHash = 0xb5db7270;                 // HashName("faAlterFromRGB")
constexpr uint32_t kAlterToRGBHash = 0xb8c3bdc4;                   // HashName("faAlterToRGB")
constexpr uint32_t kAlterAlphaHash = 0x81eaa757;                   // HashName("faAlterAlpha")
constexpr uint32_t kAlterFromAlphaHash = 0xf149cac9;               // HashName("faAlterFromAlpha")
constexpr uint32_t kAlterToAlphaHash = 0x49915f26;                 // HashName("faAlterToAlpha")
constexpr uint32_t kAlterPositionXYZHash = 0x23d019e0;             // HashName("faAlterPositionXYZ")
constexpr uint32_t kAlterFromPositionXYZHash = 0x61f27afe;         // HashName("faAlterFromPositionXYZ")
constexpr uint32_t kAlterToPositionXYZHash = 0x51d373ea;           // HashName("faAlterToPositionXYZ")
constexpr uint32_t kAlterPositionXYHash = 0x5abbf3af;              // HashName("faAlterPositionXY")
constexpr uint32_t kAlterFromPositionXYHash = 0x48bc422c;          // HashName("faAlterFromPositionXY")
constexpr uint32_t kAlterToPositionXYHash = 0x54f57e65;            // HashName("faAlterToPositionXY")
constexpr uint32_t kAlterPositionXHash = 0x93b09803;               // HashName("faAlterPositionX")
constexpr uint32_t kAlterFromPositionXHash = 0xef772734;           // HashName("faAlterFromPositionX")
constexpr uint32_t kAlterToPositionXHash = 0xdcb21f43;             // HashName("faAlterToPositionX")
constexpr uint32_t kAlterPositionYHash = 0x977185b4;               // HashName("faAlterPositionY")
constexpr uint32_t kAlterFromPositionYHash = 0xebb63a83;           // HashName("faAlterFromPositionY")
constexpr uint32_t kAlterToPositionYHash = 0xd87302f4;             // HashName("faAlterToPositionY")
constexpr uint32_t kAlterPositionZHash = 0x9a32a36d;               // HashName("faAlterPositionZ")
constexpr uint32_t kAlterFromPositionZHash = 0xe6f51c5a;           // HashName("faAlterFromPositionZ")
constexpr uint32_t kAlterToPositionZHash = 0xd530242d;             // HashName("faAlterToPositionZ")
constexpr uint32_t kAlterScaleHash = 0x3f3833a2;                   // HashName("faAlterScale")
constexpr uint32_t kAlterFromScaleHash = 0x4f9b5e3c;               // HashName("faAlterFromScale")
constexpr uint32_t kAlterToScaleHash = 0xf743cbd3;                 // HashName("faAlterToScale")
constexpr uint32_t kAlterOrientationXHash = 0x58166a07;            // HashName("faAlterOrientationX")
constexpr uint32_t kAlterFromOrientationXHash = 0x47713f1e;        // HashName("faAlterFromOrientationX")
constexpr uint32_t kAlterToOrientationXHash = 0xb24a468e;          // HashName("faAlterToOrientationX")
constexpr uint32_t kAlterOrientationYHash = 0x5cd777b0;            // HashName("faAlterOrientationY")
constexpr uint32_t kAlterFromOrientationYHash = 0x43b022a9;        // HashName("faAlterFromOrientationY")
constexpr uint32_t kAlterToOrientationYHash = 0xb68b5b39;          // HashName("faAlterToOrientationY")
constexpr uint32_t kAlterOrientationZHash = 0x51945169;            // HashName("faAlterOrientationZ")
constexpr uint32_t kAlterFromOrientationZHash = 0x4ef30470;        // HashName("faAlterFromOrientationZ")
constexpr uint32_t kAlterToOrientationZHash = 0xbbc87de0;          // HashName("faAlterToOrientationZ")
constexpr uint32_t kAlterOrientationYXZHash = 0xd2d5c752;          // HashName("faAlterOrientationYXZ")
constexpr uint32_t kAlterFromOrientationYXZHash = 0x98f8f7fb;      // HashName("faAlterFromOrientationYXZ")
constexpr uint32_t kAlterToOrientationYXZHash = 0x7a14a89e;        // HashName("faAlterToOrientationYXZ")
constexpr uint32_t kAlterTimeHash = 0x2dc25361;                    // HashName("faAlterTime")
constexpr uint32_t kAlterFromTimeHash = 0xbd97ed37;                // HashName("faAlterFromTime")
constexpr uint32_t kAlterToTimeHash = 0x9495dfe4;                  // HashName("faAlterToTime")
constexpr uint32_t kAlterAnimationSpeedHash = 0xecd8ff6b;          // HashName("faAlterAnimationSpeed")
constexpr uint32_t kAlterFromAnimationSpeedHash = 0xa6f5cfc2;      // HashName("faAlterFromAnimationSpeed")
constexpr uint32_t kAlterToAnimationSpeedHash = 0x441990a7;        // HashName("faAlterToAnimationSpeed")
constexpr uint32_t kAlterLightColourOverTimeHash = 0x6971c702;     // HashName("faAlterLightColourOverTime")
constexpr uint32_t kAlterLightIntensityOverTimeHash = 0xdde7d26e;  // HashName("faAlterLightIntensityOverTime")
constexpr uint32_t kAlterAlongSplineHash = 0x8ce32549;             // HashName("faAlterAlongSpline")

// Options of faAlterAlongSpline.
constexpr uint32_t kAlongSplineFaceAlong = 0x1;
constexpr uint32_t kAlongSplineFaceForward = 0x2;
constexpr uint32_t kAlongSplineReverse = 0x4;

// From-to alterations of N float channels.
template <int N>
struct AlterFloatsParams {
    NodeValue target;
    float from[N];
    float to[N];
    float time;
    float startOffset;
    int32_t curve;
    int32_t repeat;
    uint8_t relative;
};
// From and To alterations of N float channels: one value per channel.
template <int N>
struct AlterFloatsOneWayParams {
    NodeValue target;
    float value[N];
    float time;
    int32_t curve;
    uint8_t relative;
};
struct AlterAlphaParams {
    NodeValue target;
    uint8_t from;
    uint8_t to;
    float time;
    float startOffset;
    int32_t curve;
    int32_t repeat;
    uint8_t relative;
};
struct AlterAlphaOneWayParams {
    NodeValue target;
    uint8_t value;
    float time;
    int32_t curve;
    uint8_t relative;
};
// Colours are four bytes: red, green, blue, alpha. Colour alterations are never relative.
struct AlterColourParams {
    NodeValue target;
    uint8_t from[4];
    uint8_t to[4];
    float time;
    float startOffset;
    int32_t curve;
    int32_t repeat;
};
struct AlterColourOneWayParams {
    NodeValue target;
    uint8_t value[4];
    float time;
    int32_t curve;
};
struct AlterLightIntensityParams {
    NodeValue target;
    float from;
    float to;
    float time;
    float startOffset;
    int32_t curve;
    int32_t repeat;
};
struct AlterAlongSplineParams {
    NodeValue mover;
    NodeValue spline;
    int32_t wrap;        // the spline's wrap mode; 0 and 2 also make the progress ping-pong or loop
    int32_t curve;
    int32_t evaluation;  // how the spline reads the progress value
    float start;
    float end;
    uint32_t options;    // kAlongSplineFaceAlong, kAlongSplineFaceForward, kAlongSplineReverse
    float maxSpeed;      // units per second; 0: no limit
    // Run time, not designer data: the progress along the path, made at activation.
    AnimatedFloat progress;
    uint8_t progressMade;
};

enum class AlterVariant : uint8_t { FromTo, From, To };

// The defaults of an overlay alteration's block: the group's neutral value (colour bytes of
// 127, white and 255 for RGB, scale 1, everything else 0), a second, no offset, linear, once,
// absolute. RGB alone defaults to a time of 0 and its To variant to (127, 127, 127, 0).
void SetOverlayAlterationDefaults(AlterFloatsParams<1>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterFloatsParams<2>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterFloatsParams<3>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<1>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<2>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<3>* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterAlphaParams* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterAlphaOneWayParams* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterColourParams* p, OverlayChannelGroup group, AlterVariant variant);
void SetOverlayAlterationDefaults(AlterColourOneWayParams* p, OverlayChannelGroup group, AlterVariant variant);

// Starts the alteration of the block on the overlay its target carries (or the overlay of the
// overlay set it carries); nothing without one.
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<1>* p, OverlayChannelGroup group);
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<2>* p, OverlayChannelGroup group);
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<3>* p, OverlayChannelGroup group);
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<1>* p, OverlayChannelGroup group,
                          AlterVariant variant);
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<2>* p, OverlayChannelGroup group,
                          AlterVariant variant);
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<3>* p, OverlayChannelGroup group,
                          AlterVariant variant);
void RunOverlayAlteration(CQActionListEntry* entry, AlterAlphaParams* p, OverlayChannelGroup group);
void RunOverlayAlteration(CQActionListEntry* entry, AlterAlphaOneWayParams* p, OverlayChannelGroup group,
                          AlterVariant variant);
void RunOverlayAlteration(CQActionListEntry* entry, AlterColourParams* p, OverlayChannelGroup group);
void RunOverlayAlteration(CQActionListEntry* entry, AlterColourOneWayParams* p, OverlayChannelGroup group,
                          AlterVariant variant);

// An alteration of an overlay channel group in one of its three variants.
template <class Self, class P, EngineFeatureClass Index, OverlayChannelGroup Group, AlterVariant Variant>
class OverlayAlteration : public EngineFeature<Self, CQActionListEntry, P, Index> {
public:
    static constexpr OverlayChannelGroup kGroup = Group;
    static constexpr AlterVariant kVariant = Variant;
    static void SetDefaults(P* p) { SetOverlayAlterationDefaults(p, Group, Variant); }
};

#define ENGINE_OVERLAY_ALTERATION(Name, P, Group, Variant, Layout)                                          \
    class fa##Name : public OverlayAlteration<fa##Name, P, kEngineFeature##Name, OverlayChannelGroup::Group, \
                                              AlterVariant::Variant> {                                       \
    public:                                                                                                  \
        static constexpr char kName[] = "fa" #Name;                                                          \
        static constexpr uint32_t kLayoutId = Layout;                                                        \
    }

ENGINE_OVERLAY_ALTERATION(AlterColour, AlterColourParams, Colour, FromTo, 0x17294F21);
ENGINE_OVERLAY_ALTERATION(AlterFromColour, AlterColourOneWayParams, Colour, From, 0xCCDA4B1F);
ENGINE_OVERLAY_ALTERATION(AlterToColour, AlterColourOneWayParams, Colour, To, 0xCCDA4B1F);
ENGINE_OVERLAY_ALTERATION(AlterRGB, AlterColourParams, RGB, FromTo, 0x17294F21);
ENGINE_OVERLAY_ALTERATION(AlterFromRGB, AlterColourOneWayParams, RGB, From, 0xCCDA4B1F);
ENGINE_OVERLAY_ALTERATION(AlterToRGB, AlterColourOneWayParams, RGB, To, 0xCCDA4B1F);
ENGINE_OVERLAY_ALTERATION(AlterAlpha, AlterAlphaParams, Alpha, FromTo, 0x32368A95);
ENGINE_OVERLAY_ALTERATION(AlterFromAlpha, AlterAlphaOneWayParams, Alpha, From, 0x45EFE4BE);
ENGINE_OVERLAY_ALTERATION(AlterToAlpha, AlterAlphaOneWayParams, Alpha, To, 0x45EFE4BE);
ENGINE_OVERLAY_ALTERATION(AlterPositionXYZ, AlterFloatsParams<3>, PositionXYZ, FromTo, 0x7A93E9BB);
ENGINE_OVERLAY_ALTERATION(AlterFromPositionXYZ, AlterFloatsOneWayParams<3>, PositionXYZ, From, 0xF9C91E6E);
ENGINE_OVERLAY_ALTERATION(AlterToPositionXYZ, AlterFloatsOneWayParams<3>, PositionXYZ, To, 0xF9C91E6E);
ENGINE_OVERLAY_ALTERATION(AlterPositionXY, AlterFloatsParams<2>, PositionXY, FromTo, 0x286FFF5D);
ENGINE_OVERLAY_ALTERATION(AlterFromPositionXY, AlterFloatsOneWayParams<2>, PositionXY, From, 0x1477DB00);
ENGINE_OVERLAY_ALTERATION(AlterToPositionXY, AlterFloatsOneWayParams<2>, PositionXY, To, 0x1477DB00);
ENGINE_OVERLAY_ALTERATION(AlterPositionX, AlterFloatsParams<1>, PositionX, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromPositionX, AlterFloatsOneWayParams<1>, PositionX, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToPositionX, AlterFloatsOneWayParams<1>, PositionX, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterPositionY, AlterFloatsParams<1>, PositionY, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromPositionY, AlterFloatsOneWayParams<1>, PositionY, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToPositionY, AlterFloatsOneWayParams<1>, PositionY, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterPositionZ, AlterFloatsParams<1>, PositionZ, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromPositionZ, AlterFloatsOneWayParams<1>, PositionZ, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToPositionZ, AlterFloatsOneWayParams<1>, PositionZ, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterScale, AlterFloatsParams<2>, Scale, FromTo, 0x286FFF5D);
ENGINE_OVERLAY_ALTERATION(AlterFromScale, AlterFloatsOneWayParams<2>, Scale, From, 0x1477DB00);
ENGINE_OVERLAY_ALTERATION(AlterToScale, AlterFloatsOneWayParams<2>, Scale, To, 0x1477DB00);
ENGINE_OVERLAY_ALTERATION(AlterOrientationX, AlterFloatsParams<1>, OrientationX, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromOrientationX, AlterFloatsOneWayParams<1>, OrientationX, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToOrientationX, AlterFloatsOneWayParams<1>, OrientationX, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterOrientationY, AlterFloatsParams<1>, OrientationY, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromOrientationY, AlterFloatsOneWayParams<1>, OrientationY, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToOrientationY, AlterFloatsOneWayParams<1>, OrientationY, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterOrientationZ, AlterFloatsParams<1>, OrientationZ, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromOrientationZ, AlterFloatsOneWayParams<1>, OrientationZ, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToOrientationZ, AlterFloatsOneWayParams<1>, OrientationZ, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterOrientationYXZ, AlterFloatsParams<3>, OrientationXYZ, FromTo, 0x7A93E9BB);
ENGINE_OVERLAY_ALTERATION(AlterFromOrientationYXZ, AlterFloatsOneWayParams<3>, OrientationXYZ, From, 0xF9C91E6E);
ENGINE_OVERLAY_ALTERATION(AlterToOrientationYXZ, AlterFloatsOneWayParams<3>, OrientationXYZ, To, 0xF9C91E6E);
ENGINE_OVERLAY_ALTERATION(AlterTime, AlterFloatsParams<1>, Time, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromTime, AlterFloatsOneWayParams<1>, Time, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToTime, AlterFloatsOneWayParams<1>, Time, To, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterAnimationSpeed, AlterFloatsParams<1>, AnimationSpeed, FromTo, 0x3E52FE6F);
ENGINE_OVERLAY_ALTERATION(AlterFromAnimationSpeed, AlterFloatsOneWayParams<1>, AnimationSpeed, From, 0xD486A76C);
ENGINE_OVERLAY_ALTERATION(AlterToAnimationSpeed, AlterFloatsOneWayParams<1>, AnimationSpeed, To, 0xD486A76C);

#undef ENGINE_OVERLAY_ALTERATION

class faAlterLightColourOverTime
    : public EngineFeature<faAlterLightColourOverTime, CQActionListEntry, AlterColourParams,
                           kEngineFeatureAlterLightColourOverTime> {
public:
    static constexpr char kName[] = "faAlterLightColourOverTime";
    static constexpr uint32_t kLayoutId = 0x17294F21;
    static void SetDefaults(AlterColourParams* p);
};
class faAlterLightIntensityOverTime
    : public EngineFeature<faAlterLightIntensityOverTime, CQActionListEntry, AlterLightIntensityParams,
                           kEngineFeatureAlterLightIntensityOverTime> {
public:
    static constexpr char kName[] = "faAlterLightIntensityOverTime";
    static constexpr uint32_t kLayoutId = 0x45D336B7;
    static void SetDefaults(AlterLightIntensityParams* p);
};
class faAlterAlongSpline
    : public EngineFeature<faAlterAlongSpline, CQActionListEntry, AlterAlongSplineParams,
                           kEngineFeatureAlterAlongSpline> {
public:
    static constexpr char kName[] = "faAlterAlongSpline";
    static constexpr uint32_t kLayoutId = 0xD705AC02;
    static void SetDefaults(AlterAlongSplineParams* p);
    // Prepares the path's progress from its start; the step then runs every frame.
    int OnActivate(CQMode_World* world, CQWorldNode* node) override;
    // Gives the progress's interpolator back to the pool.
    void OnRelease() override;
};

// The execute function of every overlay alteration class.
template <class Feature>
int ExecuteOverlayAlteration(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<Feature*>(feature);
    if constexpr (Feature::kVariant == AlterVariant::FromTo)
        RunOverlayAlteration(entry, &entry->params, Feature::kGroup);
    else
        RunOverlayAlteration(entry, &entry->params, Feature::kGroup, Feature::kVariant);
    return 0;
}
int ExecuteAlterLightColourOverTime(CQFunctionActionParms* feature);
int ExecuteAlterLightIntensityOverTime(CQFunctionActionParms* feature);
int ExecuteAlterAlongSpline(CQFunctionActionParms* feature);

// The designer curves are 0 to 3; any other value eases linearly.
uint8_t AlterationCurve(int32_t curve);
// Repeat modes are once, loop and ping-pong; any other value runs once.
uint8_t AlterationRepeat(int32_t repeat);

FeatureParamList AlterFloatsParamList(int channels);
FeatureParamList AlterFloatsOneWayParamList(int channels);
FeatureParamList AlterAlphaParamList();
FeatureParamList AlterAlphaOneWayParamList();
FeatureParamList AlterColourParamList();
FeatureParamList AlterColourOneWayParamList();
FeatureParamList AlterLightIntensityParamList();
FeatureParamList AlterAlongSplineParamList();
