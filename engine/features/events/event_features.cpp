#include "engine/features/events/event_features.h"

#include <cstdio>

#include "engine/animation/anim_event_context.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/designer/feature_comparison.h"
#include "engine/features/bounded_text.h"
#include "engine/features/feature_nodes.h"
#include "platform/input/input_map.h"
#include "platform/kernel/log/events.h"

namespace {

constexpr int kPostWithLock = 1;

bool InAnimationEvent()
{
    return gAnimationEventContext.actor != nullptr;
}

// The controller behaviour of the node when it has an input map and the channel is one of it.
const CQBehaviourController* ControllerWithChannel(NodeValue& node, int32_t channel, CQActionContext* context)
{
    CQBehaviour* found = FindNodeValueBehaviour(&node, kBehaviourKindController, GetActionNode(context));
    if (found == nullptr || !found->IsA(CQBehaviourController::GetTypeId()))
        return nullptr;
    const auto* controller = static_cast<const CQBehaviourController*>(found);
    const CQController* first = controller->controllers[0];
    if (first == nullptr || first->Map() == nullptr)
        return nullptr;
    if (channel < 0 || channel >= first->ChannelCount())
        return nullptr;
    return controller;
}

} // namespace

int ExecuteZendricEvent(CQFunctionActionParms* instance)
{
    const EventParams& p = FeatureParamsOf<faZendricEvent>(instance);
    const BoundedText<kFeatureEventNameSize> name(p.name);
    const BoundedText<kFeatureEventParameterSize> parameter(p.parameter);
    const AnimationEventContext& event = gAnimationEventContext;
    if (event.actor != nullptr && event.animationState != nullptr) {
        char tagged[kTaggedEventTextSize];
        std::snprintf(tagged, sizeof tagged, "%08x %08x %s", AnimationEventIdentity(event.actor),
                      AnimationEventIdentity(event.animationState), parameter.text);
        bkGenerateEvent(name.text, tagged, nullptr, kPostWithLock);
        return 0;
    }
    bkGenerateEvent(name.text, parameter.text, nullptr, kPostWithLock);
    return 0;
}

int ExecuteZendricEventWindow(CQFunctionActionParms* instance)
{
    if (!InAnimationEvent())
        return 0;
    const EventWindowParams& p = FeatureParamsOf<faZendricEventWindow>(instance);
    AnimationEventContext& event = gAnimationEventContext;
    event.flags |= kAnimationEventFlagUsed;
    event.eventWord = uint32_t(p.windowId);
    event.values[0] = p.windowStart;
    event.values[1] = p.windowEnd;
    const BoundedText<kFeatureEventNameSize> name(p.name);
    const BoundedText<kFeatureEventParameterSize> parameter(p.parameter);
    bkGenerateEvent(name.text, parameter.text, nullptr, kPostWithLock);
    return 0;
}

int ExecuteInputEdge(CQFunctionActionParms* instance)
{
    InputEdgeParams& p = FeatureParamsOf<ffInputEdge>(instance);
    const CQBehaviourController* controller = ControllerWithChannel(p.node, p.channel, instance->context);
    if (controller == nullptr)
        return 0;
    p.value = controller->GetChannelValue(p.channel, p.pad);
    return controller->GetChannelState(p.channel, p.pad) != 0 ? 1 : 0;
}

int ExecuteTestInputChannel(CQFunctionActionParms* instance)
{
    TestInputParams& p = FeatureParamsOf<ffTestInputChannel>(instance);
    const CQBehaviourController* controller = ControllerWithChannel(p.node, p.channel, instance->context);
    if (controller == nullptr)
        return 0;
    p.value = controller->GetChannelValue(p.channel, p.pad);
    return CompareFeatureValues(p.comparison, p.value, p.threshold);
}

int ExecuteSetSystemControllerPower(CQFunctionActionParms* instance)
{
    ControllerPowerParams& p = FeatureParamsOf<faSetSystemControllerPower>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    if (void* part = simulation.FindSystemPart(node, p.partKey))
        simulation.SetControllerPower(part, p.power);
    return 0;
}

int ExecuteSetSystemControllerPowerFromInput(CQFunctionActionParms* instance)
{
    PowerFromInputParams& p = FeatureParamsOf<faSetSystemControllerPowerFromInput>(instance);
    const CQBehaviourController* controller = ControllerWithChannel(p.controllerNode, p.channel, instance->context);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (controller == nullptr || node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    void* part = simulation.FindSystemPart(node, p.partKey);
    if (part == nullptr)
        return 0;
    // The controller's own channel record, whatever the pad: raw value over its range.
    const InputChannel* channel = controller->controllers[0]->Channel(p.channel);
    float x = channel->maximum != 0 ? float(channel->value) / float(channel->maximum) : 0.0f;
    if (simulation.PartKind(part) == kGearboxPartKind) {
        if (x > 0.0f) {
            simulation.SetPartReverse(part, 0);
        } else {
            simulation.SetPartReverse(part, 1);
            x = -x;
        }
    }
    simulation.SetControllerPower(part, x);
    return 0;
}

void ffTestInputChannel::SetDefaults(TestInputParams* p)
{
    *p = {};
    p->comparison = kCompareAbove;
    p->pad = kAnyInputPad;
}

FeatureParamList ZendricEventParamList()
{
    static const FeatureParam params[] = {
        {HashName("event"), uint16_t(offsetof(EventParams, name)), kPropString, kFeatureEventNameSize},
        {HashName("parameter"), uint16_t(offsetof(EventParams, parameter)), kPropString, kFeatureEventParameterSize},
    };
    return ParamsOf(params);
}

FeatureParamList ZendricEventWindowParamList()
{
    static const FeatureParam params[] = {
        {HashName("event"), uint16_t(offsetof(EventWindowParams, name)), kPropString, kFeatureEventNameSize},
        {HashName("parameter"), uint16_t(offsetof(EventWindowParams, parameter)), kPropString,
         kFeatureEventParameterSize},
        ENGINE_FEATURE_PARAM(EventWindowParams, windowId, kPropInt32),
        ENGINE_FEATURE_PARAM(EventWindowParams, unread, kPropByteBool),
        ENGINE_FEATURE_PARAM(EventWindowParams, windowStart, kPropFloat),
        ENGINE_FEATURE_PARAM(EventWindowParams, windowEnd, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList InputEdgeParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(InputEdgeParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(InputEdgeParams, channel, kPropInt32),
        ENGINE_FEATURE_PARAM(InputEdgeParams, pad, kPropInt8),
        ENGINE_FEATURE_PARAM(InputEdgeParams, value, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList TestInputChannelParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TestInputParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(TestInputParams, channel, kPropInt32),
        ENGINE_FEATURE_PARAM(TestInputParams, comparison, kPropEnum),
        ENGINE_FEATURE_PARAM(TestInputParams, threshold, kPropFloat),
        ENGINE_FEATURE_PARAM(TestInputParams, pad, kPropInt8),
        ENGINE_FEATURE_PARAM(TestInputParams, value, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetSystemControllerPowerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(ControllerPowerParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(ControllerPowerParams, partKey, kPropStringCrc),
        ENGINE_FEATURE_PARAM(ControllerPowerParams, power, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetSystemControllerPowerFromInputParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(PowerFromInputParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(PowerFromInputParams, partKey, kPropStringCrc),
        ENGINE_FEATURE_PARAM(PowerFromInputParams, controllerNode, kPropNode),
        ENGINE_FEATURE_PARAM(PowerFromInputParams, channel, kPropInt32),
    };
    return ParamsOf(params);
}
