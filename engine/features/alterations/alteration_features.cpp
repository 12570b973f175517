#include "engine/features/alterations/alteration_features.h"

#include <cstddef>
#include <utility>

#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/placement/placement_features.h"
#include "engine/overlays/alteration_target_stand_in.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/render/light_channels.h"
#include "engine/world/behaviour.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr float kDefaultTime = 1.0f;
constexpr uint8_t kColourByteUnit = 127;
constexpr uint8_t kColourByteFull = 255;
constexpr float kLightDefaultStartOffset = 1.0f;
constexpr float kLightDefaultIntensity = 1.0f;
constexpr float kAlongSplineDefaultEnd = 1000.0f;
constexpr float kAlongSplineDamping = 0.5f;
constexpr int32_t kEvaluationTimesSpeed = 2;

// The group's resting value: what its value parameters default to.
float NeutralValue(OverlayChannelGroup group)
{
    switch (group) {
    case OverlayChannelGroup::Colour:
        return kColourByteUnit;
    case OverlayChannelGroup::RGB:
        return kColourByteFull;
    case OverlayChannelGroup::Scale:
        return 1.0f;
    default:
        return 0.0f;
    }
}

float DefaultTime(OverlayChannelGroup group)
{
    return group == OverlayChannelGroup::RGB ? 0.0f : kDefaultTime;
}

void SetColourDefault(uint8_t* colour, OverlayChannelGroup group, AlterVariant variant)
{
    if (group == OverlayChannelGroup::RGB && variant == AlterVariant::To) {
        colour[0] = colour[1] = colour[2] = kColourByteUnit;
        colour[3] = 0;
        return;
    }
    for (int i = 0; i < 4; ++i)
        colour[i] = uint8_t(NeutralValue(group));
}

// The block's channel values as the overlay takes them (colour bytes unchanged).
void ColourValues(const uint8_t* colour, float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(colour[i]);
}

// The overlay of the target: its own overlay behaviour's channels, else those of the root
// overlay its overlay set carries.
OverlayChannels* FindOverlayChannels(CQActionListEntry* entry, NodeValue* target)
{
    using korvex::overlay::BehaviourOverlay;
    using korvex::overlay::BehaviourOverlaySet;
    CQWorldNode* at = FeatureActionNode(entry);
    if (BehaviourOverlay* overlay = korvex::overlay::OverlayOf(FindNodeValueBehaviour(target, kBehaviourKindOverlay, at)))
        return &overlay->channels;
    CQBehaviour* set = FindNodeValueBehaviour(target, kBehaviourKindOverlaySet, at);
    if (set == nullptr || !set->IsA(BehaviourOverlaySet::GetTypeId()))
        return nullptr;
    BehaviourOverlay* root = static_cast<BehaviourOverlaySet*>(set)->rootOverlay;
    return root != nullptr ? &root->channels : nullptr;
}

LightChannels* FindLightChannels(CQActionListEntry* entry, NodeValue* target)
{
    CQBehaviour* light = FindNodeValueBehaviour(target, kBehaviourKindLight, FeatureActionNode(entry));
    return light != nullptr ? GetAlterationTargetPort().LightChannelsOf(light) : nullptr;
}

// Run at once, an alteration takes no time: a From changes nothing and the others set their
// end value. The RGB alterations keep their time even then.
float AlterationTime(const CQActionListEntry* entry, float time, OverlayChannelGroup group)
{
    if (group != OverlayChannelGroup::RGB && (entry->flags & kActionExecutingOnePass) != 0)
        return 0.0f;
    return time;
}

template <class P>
void StartFromTo(CQActionListEntry* entry, P* p, OverlayChannelGroup group, const float* from, const float* to,
                 int relative)
{
    OverlayChannels* channels = FindOverlayChannels(entry, &p->target);
    if (channels == nullptr)
        return;
    AlterOverlayGroup(channels, group, from, to, AlterationTime(entry, p->time, group), p->startOffset,
                      AlterationCurve(p->curve), AlterationRepeat(p->repeat), relative);
}

template <class P>
void StartOneWay(CQActionListEntry* entry, P* p, OverlayChannelGroup group, AlterVariant variant,
                 const float* values, int relative)
{
    OverlayChannels* channels = FindOverlayChannels(entry, &p->target);
    if (channels == nullptr)
        return;
    const float time = AlterationTime(entry, p->time, group);
    if (variant == AlterVariant::From)
        AlterOverlayGroupFrom(channels, group, values, time, AlterationCurve(p->curve), relative);
    else
        AlterOverlayGroupTo(channels, group, values, time, AlterationCurve(p->curve), relative);
}

template <int N>
void FloatsDefaults(AlterFloatsParams<N>* p, OverlayChannelGroup group)
{
    ClearNodeValue(&p->target);
    for (int i = 0; i < N; ++i)
        p->from[i] = p->to[i] = NeutralValue(group);
    p->time = DefaultTime(group);
    p->startOffset = 0.0f;
    p->curve = kCurveLinear;
    p->repeat = kLoopOnce;
    p->relative = 0;
}

template <int N>
void OneWayDefaults(AlterFloatsOneWayParams<N>* p, OverlayChannelGroup group)
{
    ClearNodeValue(&p->target);
    for (int i = 0; i < N; ++i)
        p->value[i] = NeutralValue(group);
    p->time = DefaultTime(group);
    p->curve = kCurveLinear;
    p->relative = 0;
}

// The spline's wrap mode as the progress's repeat mode.
uint8_t RepeatOfWrap(int32_t wrap)
{
    if (wrap == kSplineWrapPingPong)
        return kLoopBackAndForth;
    if (wrap == kSplineWrapLoop)
        return kLoopRepeat;
    return kLoopOnce;
}

// Parameter rows of a from-to block of N floats: target, the from values, the to values, time,
// start offset, curve, repeat mode, relative.
template <int N>
FeatureParamList FloatsList()
{
    using P = AlterFloatsParams<N>;
    static const char* const kFromNames[3][3] = {{"from"}, {"fromx", "fromy"}, {"fromx", "fromy", "fromz"}};
    static const char* const kToNames[3][3] = {{"to"}, {"tox", "toy"}, {"tox", "toy", "toz"}};
    static const FeatureParam* params = [] {
        static FeatureParam rows[1 + 2 * N + 5];
        int row = 0;
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode);
        for (int i = 0; i < N; ++i)
            rows[row++] = FeatureParam{HashName(kFromNames[N - 1][i]), uint16_t(offsetof(P, from) + i * sizeof(float)),
                                       kPropFloat};
        for (int i = 0; i < N; ++i)
            rows[row++] = FeatureParam{HashName(kToNames[N - 1][i]), uint16_t(offsetof(P, to) + i * sizeof(float)),
                                       kPropFloat};
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, startOffset, "startoffset", kPropFloat);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, repeat, "repeatmode", kPropEnum);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, relative, "relative", kPropByteBool);
        return rows;
    }();
    return FeatureParamList{params, uint32_t(1 + 2 * N + 5)};
}

// Target, one value per channel, time, curve, relative.
template <int N>
FeatureParamList OneWayList()
{
    using P = AlterFloatsOneWayParams<N>;
    static const char* const kNames[3][3] = {{"value"}, {"x", "y"}, {"x", "y", "z"}};
    static const FeatureParam* params = [] {
        static FeatureParam rows[1 + N + 3];
        int row = 0;
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode);
        for (int i = 0; i < N; ++i)
            rows[row++] = FeatureParam{HashName(kNames[N - 1][i]), uint16_t(offsetof(P, value) + i * sizeof(float)),
                                       kPropFloat};
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum);
        rows[row++] = ENGINE_FEATURE_KEYED_PARAM(P, relative, "relative", kPropByteBool);
        return rows;
    }();
    return FeatureParamList{params, uint32_t(1 + N + 3)};
}

} // namespace

uint8_t AlterationCurve(int32_t curve)
{
    return curve >= kCurveLinear && curve <= kCurveEaseInOut ? uint8_t(curve) : uint8_t(kCurveLinear);
}

uint8_t AlterationRepeat(int32_t repeat)
{
    return repeat >= kLoopOnce && repeat <= kLoopBackAndForth ? uint8_t(repeat) : uint8_t(kLoopOnce);
}

// --- parameter lists ------------------------------------------------------------------------

FeatureParamList AlterFloatsParamList(int channels)
{
    switch (channels) {
    case 2:
        return FloatsList<2>();
    case 3:
        return FloatsList<3>();
    default:
        return FloatsList<1>();
    }
}

FeatureParamList AlterFloatsOneWayParamList(int channels)
{
    switch (channels) {
    case 2:
        return OneWayList<2>();
    case 3:
        return OneWayList<3>();
    default:
        return OneWayList<1>();
    }
}

FeatureParamList AlterAlphaParamList()
{
    using P = AlterAlphaParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, from, "from", kPropUInt8),
        ENGINE_FEATURE_KEYED_PARAM(P, to, "to", kPropUInt8),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, startOffset, "startoffset", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, repeat, "repeatmode", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, relative, "relative", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList AlterAlphaOneWayParamList()
{
    using P = AlterAlphaOneWayParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, value, "value", kPropUInt8),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, relative, "relative", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList AlterColourParamList()
{
    using P = AlterColourParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, from, "fromcolour", kPropColour),
        ENGINE_FEATURE_KEYED_PARAM(P, to, "tocolour", kPropColour),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, startOffset, "startoffset", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, repeat, "repeatmode", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList AlterColourOneWayParamList()
{
    using P = AlterColourOneWayParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, value, "colour", kPropColour),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList AlterLightIntensityParamList()
{
    using P = AlterLightIntensityParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, from, "fromintensity", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, to, "tointensity", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, time, "time", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, startOffset, "startoffset", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, repeat, "repeatmode", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList AlterAlongSplineParamList()
{
    using P = AlterAlongSplineParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, mover, "mover", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, spline, "spline", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, wrap, "wrapmode", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, evaluation, "evaluationmode", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, start, "start", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, end, "end", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, options, "options", kPropBitfield),
        {HashName("facealong"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAlongSplineFaceAlong},
        {HashName("faceforward"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAlongSplineFaceForward},
        {HashName("reverse"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAlongSplineReverse},
        ENGINE_FEATURE_KEYED_PARAM(P, maxSpeed, "maxspeed", kPropFloat),
    };
    return ParamsOf(params);
}

// --- defaults -------------------------------------------------------------------------------

void SetOverlayAlterationDefaults(AlterFloatsParams<1>* p, OverlayChannelGroup group, AlterVariant)
{
    FloatsDefaults(p, group);
}
void SetOverlayAlterationDefaults(AlterFloatsParams<2>* p, OverlayChannelGroup group, AlterVariant)
{
    FloatsDefaults(p, group);
}
void SetOverlayAlterationDefaults(AlterFloatsParams<3>* p, OverlayChannelGroup group, AlterVariant)
{
    FloatsDefaults(p, group);
}
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<1>* p, OverlayChannelGroup group, AlterVariant)
{
    OneWayDefaults(p, group);
}
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<2>* p, OverlayChannelGroup group, AlterVariant)
{
    OneWayDefaults(p, group);
}
void SetOverlayAlterationDefaults(AlterFloatsOneWayParams<3>* p, OverlayChannelGroup group, AlterVariant)
{
    OneWayDefaults(p, group);
}

void SetOverlayAlterationDefaults(AlterAlphaParams* p, OverlayChannelGroup group, AlterVariant)
{
    ClearNodeValue(&p->target);
    p->from = p->to = 0;
    p->time = DefaultTime(group);
    p->startOffset = 0.0f;
    p->curve = kCurveLinear;
    p->repeat = kLoopOnce;
    p->relative = 0;
}

void SetOverlayAlterationDefaults(AlterAlphaOneWayParams* p, OverlayChannelGroup group, AlterVariant)
{
    ClearNodeValue(&p->target);
    p->value = 0;
    p->time = DefaultTime(group);
    p->curve = kCurveLinear;
    p->relative = 0;
}

void SetOverlayAlterationDefaults(AlterColourParams* p, OverlayChannelGroup group, AlterVariant variant)
{
    ClearNodeValue(&p->target);
    SetColourDefault(p->from, group, variant);
    SetColourDefault(p->to, group, variant);
    p->time = DefaultTime(group);
    p->startOffset = 0.0f;
    p->curve = kCurveLinear;
    p->repeat = kLoopOnce;
}

void SetOverlayAlterationDefaults(AlterColourOneWayParams* p, OverlayChannelGroup group, AlterVariant variant)
{
    ClearNodeValue(&p->target);
    SetColourDefault(p->value, group, variant);
    p->time = DefaultTime(group);
    p->curve = kCurveLinear;
}

void faAlterLightColourOverTime::SetDefaults(AlterColourParams* p)
{
    ClearNodeValue(&p->target);
    for (int i = 0; i < 4; ++i)
        p->from[i] = p->to[i] = kColourByteUnit;
    p->time = kDefaultTime;
    p->startOffset = kLightDefaultStartOffset;
    p->curve = kCurveLinear;
    p->repeat = kLoopOnce;
}

void faAlterLightIntensityOverTime::SetDefaults(AlterLightIntensityParams* p)
{
    ClearNodeValue(&p->target);
    p->from = p->to = kLightDefaultIntensity;
    p->time = kDefaultTime;
    p->startOffset = kLightDefaultStartOffset;
    p->curve = kCurveLinear;
    p->repeat = kLoopOnce;
}

void faAlterAlongSpline::SetDefaults(AlterAlongSplineParams* p)
{
    ClearNodeValue(&p->mover);
    ClearNodeValue(&p->spline);
    p->wrap = kSplineWrapClamp;
    p->curve = kCurveLinear;
    p->evaluation = kEvaluationTimesSpeed;
    p->start = 0.0f;
    p->end = kAlongSplineDefaultEnd;
    p->options = 0;
    p->maxSpeed = 0.0f;
}

// --- overlay alterations --------------------------------------------------------------------

void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<1>* p, OverlayChannelGroup group)
{
    StartFromTo(entry, p, group, p->from, p->to, p->relative);
}
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<2>* p, OverlayChannelGroup group)
{
    StartFromTo(entry, p, group, p->from, p->to, p->relative);
}
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsParams<3>* p, OverlayChannelGroup group)
{
    StartFromTo(entry, p, group, p->from, p->to, p->relative);
}
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<1>* p, OverlayChannelGroup group,
                          AlterVariant variant)
{
    StartOneWay(entry, p, group, variant, p->value, p->relative);
}
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<2>* p, OverlayChannelGroup group,
                          AlterVariant variant)
{
    StartOneWay(entry, p, group, variant, p->value, p->relative);
}
void RunOverlayAlteration(CQActionListEntry* entry, AlterFloatsOneWayParams<3>* p, OverlayChannelGroup group,
                          AlterVariant variant)
{
    StartOneWay(entry, p, group, variant, p->value, p->relative);
}

void RunOverlayAlteration(CQActionListEntry* entry, AlterAlphaParams* p, OverlayChannelGroup group)
{
    const float from = p->from;
    const float to = p->to;
    StartFromTo(entry, p, group, &from, &to, p->relative);
}

// The overlay's alpha From and To do not apply the flag they are handed.
void RunOverlayAlteration(CQActionListEntry* entry, AlterAlphaOneWayParams* p, OverlayChannelGroup group,
                          AlterVariant variant)
{
    const float value = p->value;
    StartOneWay(entry, p, group, variant, &value, p->relative);
}

void RunOverlayAlteration(CQActionListEntry* entry, AlterColourParams* p, OverlayChannelGroup group)
{
    float from[4];
    float to[4];
    ColourValues(p->from, from);
    ColourValues(p->to, to);
    StartFromTo(entry, p, group, from, to, 0);
}

void RunOverlayAlteration(CQActionListEntry* entry, AlterColourOneWayParams* p, OverlayChannelGroup group,
                          AlterVariant variant)
{
    float values[4];
    ColourValues(p->value, values);
    StartOneWay(entry, p, group, variant, values, 0);
}

// --- light alterations ----------------------------------------------------------------------

int ExecuteAlterLightColourOverTime(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<faAlterLightColourOverTime*>(feature);
    auto& p = entry->params;
    LightChannels* channels = FindLightChannels(entry, &p.target);
    if (channels == nullptr)
        return 0;
    const float from[3] = {float(p.from[0]), float(p.from[1]), float(p.from[2])};
    const float to[3] = {float(p.to[0]), float(p.to[1]), float(p.to[2])};
    AlterLightColourOverTime(channels, from, to, p.time, p.startOffset, AlterationCurve(p.curve),
                             AlterationRepeat(p.repeat));
    return 0;
}

int ExecuteAlterLightIntensityOverTime(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<faAlterLightIntensityOverTime*>(feature);
    auto& p = entry->params;
    LightChannels* channels = FindLightChannels(entry, &p.target);
    if (channels == nullptr)
        return 0;
    AlterLightIntensityOverTime(channels, p.from, p.to, p.time, p.startOffset, AlterationCurve(p.curve),
                                AlterationRepeat(p.repeat));
    return 0;
}

// --- along a spline -------------------------------------------------------------------------

int faAlterAlongSpline::OnActivate(CQMode_World*, CQWorldNode*)
{
    if (params.progressMade == 0) {
        InitAnimatedFloats(&params.progress, 1);
        params.progressMade = 1;
    }
    float start = params.start;
    float end = params.end;
    if ((params.options & kAlongSplineReverse) != 0)
        std::swap(start, end);
    // The step's repeat count counts frames of the configured rate.
    const float duration = float(repeatCount) / ConfiguredFrameRate();
    AnimateFloatFromTo(&params.progress, start, end, duration, 0.0f, AlterationCurve(params.curve),
                       RepeatOfWrap(params.wrap), 0);
    flags |= kActionRepeatForever;
    return 1;
}

void faAlterAlongSpline::OnRelease()
{
    if (params.progressMade != 0)
        StopAnimatedFloats(&params.progress, 1);
    params.progressMade = 0;
}

int ExecuteAlterAlongSpline(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<faAlterAlongSpline*>(feature);
    auto& p = entry->params;
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* mover = ResolveNodeValue(&p.mover, at);
    auto* spline = static_cast<const CQBehaviourSpline*>(FindNodeValueBehaviour(&p.spline, kBehaviourKindSpline, at));
    // The path needs both: without either this frame is skipped and the progress waits.
    if (mover == nullptr || spline == nullptr)
        return 0;
    // A step fired without activation prepares its path now.
    if (p.progressMade == 0)
        entry->OnActivate(nullptr, nullptr);
    uint32_t running = 1;
    CollectChangedAnimatedFloats(&p.progress, 1, timedelta, &running);
    if (p.progress.interpolator == kNoInterpolator) {
        // The path has ended: the step is done, and ready to run the path again from its
        // start when the list is reset.
        entry->flags |= kActionDone;
        entry->OnActivate(nullptr, at);
        return 0;
    }

    const bool face = (p.options & kAlongSplineFaceAlong) != 0;
    Vector3 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 direction{0.0f, 0.0f, 0.0f, 0.0f};
    float roll = 0.0f;
    float fraction = 0.0f;
    // A spline without segments, or an evaluation mode it does not know, gives no point: the
    // mover stays rather than heading for the origin.
    if (spline->Evaluate(&position, &roll, p.progress.value, p.evaluation, p.wrap, 0, &fraction,
                         face ? &direction : nullptr, 1, 0) < 0)
        return 0;
    Quaternion rotation{};
    bool turn = false;
    if (face) {
        Vector3 along{};
        if (bVectorNormalise(&along, direction) > 0.0f) {
            if ((p.options & kAlongSplineFaceForward) == 0)
                along = Vector3{-along.x, -along.y, -along.z, 0.0f};
            const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
            bQuatLookAt(&rotation, along, &up);
            turn = true;
        }
    }
    mover->MoveWithDamping(position, turn ? &rotation : nullptr, p.maxSpeed, kAlongSplineDamping, 0.0f);
    return 0;
}
