#include "engine/effects/effect_behaviour.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/node_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace {

// Load stages the effect acts on.
constexpr int kStageRestart = 2;
constexpr int kStagePrewarm = 4;
constexpr int kStageRelease = 0;

// The node state bit that asks for the per-sector update.
constexpr uint32_t kRequestSectorUpdate = 0x1;

constexpr float kSixtiethsPerSecond = 60.0f;
// Designer data asks for a few dozen steps; a damaged count must not stall the load for hours.
constexpr int32_t kMaxPrewarmSteps = 6000;

bool NodeEnabled(const CQWorldNode* node) { return node != nullptr && (node->Flags() & kNodeEnabled) != 0; }
bool NodeShown(const CQWorldNode* node) { return node != nullptr && (node->Flags() & kNodeShown) != 0; }

void SetBit(uint32_t& word, uint32_t bit, bool on)
{
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

} // namespace

CQBehaviourEffect::CQBehaviourEffect(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindEffect)
{
    EffectFlags &= ~kEffectFinished;
    SetCallbackFlags(kRequestSectorUpdate, kRequestSectorUpdate, 1, 0, 0);
}

CQBehaviourEffect::~CQBehaviourEffect()
{
    ReleaseData();
}

uint32_t CQBehaviourEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

void CQBehaviourEffect::RaiseEvent(int event)
{
    if (EventCallback != nullptr)
        EventCallback(this, EventUserValue, event);
}

void CQBehaviourEffect::TakeNodeData(bool ownFallback)
{
    DataKeyCount = 1;
    DataKeys = nullptr;
    CQEntityClass* data = node != nullptr ? node->EntityInstance() : nullptr;
    if (data == nullptr && ownFallback)
        data = instance;
    CurrentData = data;
    if (data != nullptr)
        data->AddRef();
}

void CQBehaviourEffect::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    SetBit(EffectFlags, kEffectEndless, (reader.ReadInt() & 1) != 0);
    SetBit(EffectFlags, kEffectLoop, (reader.ReadInt() & 1) != 0);
    ActiveTime = reader.ReadFloat();
    TimerStart = reader.ReadFloat();
    Timer = TimerStart;
    LoopTime = reader.ReadFloat();
    const bool prewarm = (reader.ReadInt() & 1) != 0;
    SetBit(EffectFlags, kEffectPrewarm, prewarm);
    if (prewarm)
        EffectFlags |= kEffectPrewarmPending;
    PrewarmTime = reader.ReadFloat();
    PrewarmSteps = reader.ReadInt();
    SetBit(EffectFlags, kEffectPrewarmOnPlace, (reader.ReadInt() & 1) != 0 && prewarm);
    if (reader.RanOut())
        return;
    // A stream read again must not leak the references the first read took.
    ReleaseData();
    TakeNodeData(true);
}

int CQBehaviourEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == kStageRestart && NodeEnabled(node)) {
        node->Enable(0, 0);
        RestartEffect();
    } else if (stage == kStagePrewarm && NodeEnabled(node) && (EffectFlags & kEffectPrewarmPending)) {
        ApplyPrewarm();
    }
    return result;
}

void CQBehaviourEffect::ReleaseData()
{
    if (CurrentData != nullptr)
        CurrentData->Release();
    if (DataKeys != nullptr) {
        // Entry 0 is the node's own instance; the others are the effect's clones.
        for (int32_t i = 1; i < DataKeyCount; ++i) {
            if (DataKeys[i].data != nullptr)
                DataKeys[i].data->Release();
        }
        delete[] DataKeys;
    }
    CurrentData = nullptr;
    DataKeys = nullptr;
}

void CQBehaviourEffect::OnStageReset(int stage)
{
    if (stage != kStageRelease)
        return;
    RaiseEvent(kEffectEventReleased);
    ReleaseData();
}

void CQBehaviourEffect::CopyTo(CQBehaviour* targetBehaviour, CQSector* sector, CQWorldNode* targetNode,
                               const AllocParams* params)
{
    CQBehaviour::CopyTo(targetBehaviour, sector, targetNode, params);
    auto* target = static_cast<CQBehaviourEffect*>(targetBehaviour);
    target->EffectFlags = EffectFlags & ~(kEffectStopping | kEffectFinished);
    target->ActiveTime = ActiveTime;
    target->LoopTime = LoopTime;
    target->TimerStart = TimerStart;
    target->Timer = TimerStart;
    target->DataKeyCount = DataKeyCount;
    CQEntityClass* targetData = targetNode != nullptr ? targetNode->EntityInstance() : nullptr;
    if (targetData != nullptr) {
        // The target starts afresh: whatever it held goes first.
        target->ReleaseData();
        target->DataKeyCount = DataKeyCount;
        if (DataKeyCount <= 1 || DataKeys == nullptr) {
            target->DataKeys = nullptr;
            target->CurrentData = targetData;
            targetData->AddRef();
            target->DataKeyTime = DataKeyTime;
        } else {
            target->DataKeys = new (std::nothrow) EffectDataKey[size_t(DataKeyCount)];
            target->CurrentData = CloneEntityClassInstance(targetData, sector, targetNode, params);
            target->DataKeyTime = 0.0f;
            if (target->DataKeys == nullptr) {
                target->DataKeyCount = 1;
            } else {
                for (int32_t i = 0; i < DataKeyCount; ++i) {
                    target->DataKeys[i].seconds = DataKeys[i].seconds;
                    target->DataKeys[i].data =
                        i == 0 ? targetData : CloneEntityClassInstance(DataKeys[i].data, sector, targetNode, params);
                }
            }
        }
    }
    target->PrewarmTime = PrewarmTime;
    target->PrewarmSteps = PrewarmSteps;
}

void CQBehaviourEffect::CopySettings(CQBehaviour* source)
{
    if (source == nullptr || !source->IsA(GetTypeId()))
        return;
    const auto* effect = static_cast<const CQBehaviourEffect*>(source);
    ActiveTime = effect->ActiveTime;
    SetBit(EffectFlags, kEffectEndless, (effect->EffectFlags & kEffectEndless) != 0);
}

void CQBehaviourEffect::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    // No entity class declares the effect settings, and reading them from a fixed place would
    // take a particle class's own fields for them: the settings keep their initial values.
    ReleaseData();
    TakeNodeData(false);
}

void CQBehaviourEffect::Reset()
{
    EffectFlags &= ~(kEffectResetPending | kEffectFinished | kEffectStopping | kEffectAwaitingLoop);
    Timer = TimerStart;
}

void CQBehaviourEffect::RestartEffect()
{
    bool wasOff = false;
    if (node != nullptr) {
        if (!NodeEnabled(node)) {
            node->Enable(1, 0);
            wasOff = true;
        } else if (EffectFlags & kEffectAwaitingLoop) {
            wasOff = true;
        }
        // A pooled node hears its show notification again, as a fresh show would give it.
        if (!NodeShown(node) || FindPoolInfo(node) != nullptr)
            node->Show(1, 0);
    }
    Reset();
    if (wasOff)
        RaiseEvent(kEffectEventSwitchedOn);
}

void CQBehaviourEffect::SwitchOnEffect()
{
    if (node != nullptr) {
        if (!NodeEnabled(node))
            node->Enable(1, 0);
        if (!NodeShown(node))
            node->Show(1, 0);
    }
    if (EffectFlags & kEffectFinished) {
        Reset();
        RaiseEvent(kEffectEventSwitchedOn);
    } else {
        Timer = TimerStart;
        EffectFlags &= ~kEffectStopping;
    }
}

void CQBehaviourEffect::SwitchOffEffect()
{
    if (!(EffectFlags & (kEffectFinished | kEffectStopping)))
        RaiseEvent(kEffectEventSwitchedOff);
    Timer = TimerStart;
    EffectFlags |= kEffectStopping;
}

void CQBehaviourEffect::OnNodeMoved()
{
    if ((EffectFlags & kEffectPrewarmOnPlace) && NodeShown(node)) {
        RestartEffect();
        EffectFlags |= kEffectPrewarmPending;
        ApplyPrewarm();
    }
}

void CQBehaviourEffect::SetEffectResource(CQEntityClass* replacement)
{
    if (replacement == CurrentData)
        return;
    if (CurrentData != nullptr)
        CurrentData->Release();
    CurrentData = replacement;
    if (CurrentData != nullptr)
        CurrentData->AddRef();
}

void CQBehaviourEffect::ApplyPrewarm() {}

void CQBehaviourEffect::StepDataKeys()
{
    DataKeyTime += timedelta;
    // A key of no length counts as over at once, rather than dividing by its zero length.
    if (DataKeys[DataKeyIndex].seconds <= 0.0f || DataKeyTime > DataKeys[DataKeyIndex].seconds) {
        DataKeyIndex = (DataKeyIndex + 1) % DataKeyCount;
        DataKeyTime = 0.0f;
    }
    const EffectDataKey& from = DataKeys[DataKeyIndex];
    const EffectDataKey& to = DataKeys[(DataKeyIndex + 1) % DataKeyCount];
    const float weight = from.seconds > 0.0f ? DataKeyTime / from.seconds : 1.0f;
    if (CurrentData != nullptr && from.data != nullptr && to.data != nullptr)
        CurrentData->Interpolate(from.data, to.data, weight);
}

void CQBehaviourEffect::OnSectorUpdate()
{
    if (EffectFlags & kEffectPrewarmPending)
        ApplyPrewarm();
    if (EffectFlags & kEffectResetPending)
        Reset();
    Timer += timedelta;
    if (EffectFlags & (kEffectFinished | kEffectStopping)) {
        if (Timer > LoopTime && (EffectFlags & kEffectLoop))
            RestartEffect();
        if (EffectFlags & kEffectAwaitingLoop)
            return;
    } else if (Timer > ActiveTime && !(EffectFlags & kEffectEndless)) {
        RaiseEvent(kEffectEventSwitchedOff);
        Timer = TimerStart;
        EffectFlags |= (EffectFlags & kEffectRunsDown) ? kEffectStopping : kEffectFinished;
    }
    if ((EffectFlags & kEffectStopping) && !(EffectFlags & kEffectRunsDown))
        EffectFlags |= kEffectFinished;
    if (EffectFlags & kEffectFinished) {
        RaiseEvent(kEffectEventFinished);
        if (EffectFlags & kEffectLoop)
            EffectFlags |= kEffectAwaitingLoop;
        if (node != nullptr)
            node->Show(0, 0);
        return;
    }
    if (DataKeyCount > 1 && DataKeys != nullptr)
        StepDataKeys();
}

void CQBehaviourEffect::Prewarm()
{
    const float savedStep = timedelta;
    const float savedSixtieths = g_frameStepSixtieths;
    EffectFlags &= ~kEffectPrewarmPending;
    if (PrewarmSteps <= 0)
        return;
    const int32_t steps = PrewarmSteps < kMaxPrewarmSteps ? PrewarmSteps : kMaxPrewarmSteps;
    timedelta = PrewarmTime / float(PrewarmSteps);
    g_frameStepSixtieths = kSixtiethsPerSecond * timedelta;
    uint32_t savedActionLists = 0;
    if (node != nullptr) {
        savedActionLists = node->Flags() & kEffectNodeActionLists;
        node->Flags() &= ~kEffectNodeActionLists;
    }
    for (int32_t step = 0; step < steps; ++step)
        OnSectorUpdate();
    if (node != nullptr)
        node->Flags() = (node->Flags() & ~kEffectNodeActionLists) | savedActionLists;
    timedelta = savedStep;
    g_frameStepSixtieths = savedSixtieths;
}

uint32_t ReadEffectBehaviourFlags(const CQBehaviour* behaviour)
{
    if (behaviour == nullptr || !behaviour->IsA(CQBehaviourEffect::GetTypeId()))
        return 0;
    return static_cast<const CQBehaviourEffect*>(behaviour)->EffectFlags;
}
