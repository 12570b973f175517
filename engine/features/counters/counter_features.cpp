#include "engine/features/counters/counter_features.h"

#include <cstddef>

#include "engine/designer/feature_comparison.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_text_stand_in.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_queries.h"
#include "engine/world/timer_counter.h"
#include "engine/world/world_node.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// r / 32767, as the shared generator's users scale it.
constexpr double kRandomScale = 3.0518509447574615e-05;
constexpr int32_t kFlagBitMask = 31;
// The node's state flag that a resumed timer sets: the node takes part in sector updates.
constexpr uint32_t kResumedTimerStateFlag = 0x1;

} // namespace

uint32_t SystemNodeFlags()
{
    return kNodeShown | kNodeEnabled | kNodeCullUnlessShownVisible | kNodeTracksRoom | kNodeCullOutsideViewedRoom |
           kNodeCullUnlessSectorShown | kNodeCullOutsideCurrentRoom | kNodeCullOutsideCurrentSector |
           kNodeCullUntilLoaded | kNodeRenderable | kNodeFixedBounds | kNodeDynamicBounds | kNodeOwnRenderStates |
           kNodeLarge | kNodeDormant | kNodeActionListRunning | kNodeTimerRunning | kNodeLockedInPool;
}

bool IsUserFlagBit(int32_t bit)
{
    return (SystemNodeFlags() & (1u << (bit & kFlagBitMask))) == 0;
}

float DrawSharedFraction()
{
    const uint32_t r = bkRandomStep();
    return float(double(r) * kRandomScale);
}

int ExecuteIncrementNodeCounter(CQFunctionActionParms* instance)
{
    CounterAmountParams& p = FeatureParamsOf<faIncrementNodeCounter>(instance);
    if (CQWorldNode* node = ResolveFeatureNode(instance, &p.node))
        node->AddToCounter(p.amount);
    return 0;
}

int ExecuteIncrementNodeTimer(CQFunctionActionParms* instance)
{
    TimerAmountParams& p = FeatureParamsOf<faIncrementNodeTimer>(instance);
    if (CQWorldNode* node = ResolveFeatureNode(instance, &p.node))
        node->AdvanceTimer(p.amount);
    return 0;
}

int ExecuteSetNodeCounter(CQFunctionActionParms* instance)
{
    SetCounterParams& p = FeatureParamsOf<faSetNodeCounter>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    node->SetCounter(p.value);
    if (const CQWorldNode* added = ResolveFeatureNode(instance, &p.addNode))
        node->AddToCounter(added->GetCounterValue());
    return 0;
}

int ExecuteSetNodeTimer(CQFunctionActionParms* instance)
{
    SetTimerParams& p = FeatureParamsOf<faSetNodeTimer>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    node->SetTimer(p.value);
    if (const CQWorldNode* added = ResolveFeatureNode(instance, &p.addNode))
        node->AdvanceTimer(added->GetTimerValue());
    return 0;
}

int ExecuteRandomiseNodeCounter(CQFunctionActionParms* instance)
{
    RandomCounterParams& p = FeatureParamsOf<faRandomiseNodeCounter>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    const float f = DrawSharedFraction();
    // The difference is taken whole first: minimum and maximum may lie far apart.
    const int64_t span = int64_t(p.maximum) - int64_t(p.minimum);
    const auto offset = int64_t(double(span) * double(f));
    node->SetCounter(int32_t(int64_t(p.minimum) + offset));
    return 0;
}

int ExecuteRandomiseNodeTimer(CQFunctionActionParms* instance)
{
    RandomTimerParams& p = FeatureParamsOf<faRandomiseNodeTimer>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    const float f = DrawSharedFraction();
    node->SetTimer(p.minimum + (p.maximum - p.minimum) * f);
    return 0;
}

int ExecutePauseNodeTimer(CQFunctionActionParms* instance)
{
    PauseTimerParams& p = FeatureParamsOf<faPauseNodeTimer>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    if (p.pause != 0) {
        node->SetTimerRunning(false);
        return 0;
    }
    node->SetTimerRunning(true);
    if (p.enableOnResume != 0) {
        node->SetFlags(kResumedTimerStateFlag, kResumedTimerStateFlag, 0, 1);
        node->Enable(1, 0);
    }
    return 0;
}

int ExecuteSetUserFlag(CQFunctionActionParms* instance)
{
    SetUserFlagParams& p = FeatureParamsOf<faSetUserFlag>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    // The engine's own bits change only through their own operations.
    if (node == nullptr || !IsUserFlagBit(p.bit))
        return 0;
    const uint32_t bit = 1u << (p.bit & kFlagBitMask);
    if (p.set != 0)
        node->Flags() |= bit;
    else
        node->Flags() &= ~bit;
    return 0;
}

int ExecuteTestNodeCounter(CQFunctionActionParms* instance)
{
    TestCounterParams& p = FeatureParamsOf<ffTestNodeCounter>(instance);
    const CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    int32_t reference = p.reference;
    if (const CQWorldNode* added = ResolveFeatureNode(instance, &p.addNode))
        reference = int32_t(uint32_t(reference) + uint32_t(added->GetCounterValue()));
    return CompareFeatureValues(p.comparison, node->GetCounterValue(), reference);
}

int ExecuteTestNodeTimer(CQFunctionActionParms* instance)
{
    TestTimerParams& p = FeatureParamsOf<ffTestNodeTimer>(instance);
    const CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    float reference = p.reference;
    if (const CQWorldNode* added = ResolveFeatureNode(instance, &p.addNode))
        reference += added->GetTimerValue();
    return CompareFeatureValues(p.comparison, node->GetTimerValue(), reference);
}

int ExecuteTestUserFlag(CQFunctionActionParms* instance)
{
    TestUserFlagParams& p = FeatureParamsOf<ffTestUserFlag>(instance);
    const CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr || !IsUserFlagBit(p.bit))
        return 0;
    return (node->Flags() & (1u << (p.bit & kFlagBitMask))) != 0 ? 1 : 0;
}

int ExecuteTestBool(CQFunctionActionParms* instance)
{
    const TestBoolParams& p = FeatureParamsOf<ffTestBool>(instance);
    return p.first == p.second ? 1 : 0;
}

int ExecuteSetNodeCounterAsString(CQFunctionActionParms* instance)
{
    ValueAsStringParams& p = FeatureParamsOf<faSetNodeCounterAsString>(instance);
    const CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    CQBehaviour* overlay =
        FindNodeValueBehaviour(&p.overlay, kBehaviourKindOverlay, FeatureActionNode(instance));
    if (node != nullptr && overlay != nullptr)
        GetOverlayTextPort().ShowInteger(overlay, node->GetCounterValue());
    return 0;
}

int ExecuteSetNodeTimerAsString(CQFunctionActionParms* instance)
{
    ValueAsStringParams& p = FeatureParamsOf<faSetNodeTimerAsString>(instance);
    const CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    CQBehaviour* overlay =
        FindNodeValueBehaviour(&p.overlay, kBehaviourKindOverlay, FeatureActionNode(instance));
    if (node != nullptr && overlay != nullptr)
        GetOverlayTextPort().ShowNumber(overlay, node->GetTimerValue(), kTimerTextDecimals);
    return 0;
}

int ExecuteSetFloatAsString(CQFunctionActionParms* instance)
{
    FloatAsStringParams& p = FeatureParamsOf<faSetFloatAsString>(instance);
    if (CQBehaviour* overlay =
            FindNodeValueBehaviour(&p.overlay, kBehaviourKindOverlay, FeatureActionNode(instance)))
        GetOverlayTextPort().ShowNumber(overlay, p.value, p.decimals);
    return 0;
}

void ffTestNodeCounter::SetDefaults(TestCounterParams* p)
{
    *p = {};
    p->comparison = kCompareEqual;
}

void ffTestNodeTimer::SetDefaults(TestTimerParams* p)
{
    *p = {};
    p->comparison = kCompareEqual;
}


FeatureParamList IncrementNodeCounterParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(CounterAmountParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(CounterAmountParams, amount, kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList IncrementNodeTimerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TimerAmountParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(TimerAmountParams, amount, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeCounterParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(SetCounterParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(SetCounterParams, addNode, kPropNode),
        ENGINE_FEATURE_PARAM(SetCounterParams, value, kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeTimerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(SetTimerParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(SetTimerParams, addNode, kPropNode),
        ENGINE_FEATURE_PARAM(SetTimerParams, value, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList RandomiseNodeCounterParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(RandomCounterParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(RandomCounterParams, minimum, kPropInt32),
        ENGINE_FEATURE_PARAM(RandomCounterParams, maximum, kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList RandomiseNodeTimerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(RandomTimerParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(RandomTimerParams, minimum, kPropFloat),
        ENGINE_FEATURE_PARAM(RandomTimerParams, maximum, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList PauseNodeTimerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(PauseTimerParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(PauseTimerParams, pause, kPropByteBool),
        ENGINE_FEATURE_PARAM(PauseTimerParams, enableOnResume, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetUserFlagParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(SetUserFlagParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(SetUserFlagParams, bit, kPropEnum),
        ENGINE_FEATURE_PARAM(SetUserFlagParams, set, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList TestNodeCounterParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TestCounterParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(TestCounterParams, addNode, kPropNode),
        ENGINE_FEATURE_PARAM(TestCounterParams, reference, kPropInt32),
        ENGINE_FEATURE_PARAM(TestCounterParams, comparison, kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList TestNodeTimerParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TestTimerParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(TestTimerParams, addNode, kPropNode),
        ENGINE_FEATURE_PARAM(TestTimerParams, reference, kPropFloat),
        ENGINE_FEATURE_PARAM(TestTimerParams, comparison, kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList TestUserFlagParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TestUserFlagParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(TestUserFlagParams, bit, kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList TestBoolParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(TestBoolParams, first, kPropByteBool),
        ENGINE_FEATURE_PARAM(TestBoolParams, second, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeCounterAsStringParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(ValueAsStringParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(ValueAsStringParams, overlay, kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeTimerAsStringParamList()
{
    return SetNodeCounterAsStringParamList();
}

FeatureParamList SetFloatAsStringParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(FloatAsStringParams, value, kPropFloat),
        ENGINE_FEATURE_PARAM(FloatAsStringParams, overlay, kPropNode),
        ENGINE_FEATURE_PARAM(FloatAsStringParams, decimals, kPropUInt8),
    };
    return ParamsOf(params);
}
