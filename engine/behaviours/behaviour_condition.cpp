#include "engine/behaviours/behaviour_condition.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

ConditionWatch* AllocWatches(int32_t count)
{
    void* block = bkAlloc(sizeof(ConditionWatch) * size_t(count), nullptr, 0, alignof(ConditionWatch), __FILE__,
                          __LINE__);
    if (block == nullptr)
        return nullptr;
    auto* watches = static_cast<ConditionWatch*>(block);
    for (int32_t i = 0; i < count; ++i)
        new (&watches[i]) ConditionWatch();
    return watches;
}

bool NodeIsEnabled(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() && (node->Flags() & kNodeEnabled) != 0;
}

} // namespace

CQBehaviourCondition::CQBehaviourCondition(CQWorldNode* owner) : ConditionBehaviourBase(owner) {}

CQBehaviourCondition::~CQBehaviourCondition()
{
    DropEvent();
    DestroyConditionTree(&tree);
    DestroyActionList(trueList);
    DestroyActionList(falseList);
    FreeWatches();
}

uint32_t CQBehaviourCondition::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCondition::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourCondition::FreeWatches()
{
    if (watches != nullptr)
        bkFree(watches, 1);
    watches = nullptr;
    watchCount = 0;
}

void CQBehaviourCondition::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    passKey = r.ReadInt();
    priority = r.ReadInt();
    triggerMode = r.ReadInt();
    if (triggerMode == kConditionTriggerFrames) {
        triggerLimit.frames = uint32_t(r.ReadInt());
        accumulator.frames = 0;
    } else if (triggerMode == kConditionTriggerTime) {
        triggerLimit.seconds = float(r.ReadInt()) * 0.001f;
        accumulator.seconds = 0.0f;
    } else if (triggerMode == kConditionTriggerEvent) {
        r.ReadString(eventName, sizeof eventName);
    }
    afterMode = r.ReadInt();
    if (afterMode == kConditionAfterRepeat) {
        repeatCount = r.ReadInt();
        intervalUnit = r.ReadInt();
        if (intervalUnit == 1)
            interval.frames = uint32_t(r.ReadInt());
        else
            interval.seconds = float(r.ReadInt()) * 0.001f;
        restartAfterRepeats = r.ReadInt();
    }
    DestroyConditionTree(&tree);
    tree = ConditionTreeValue{};
    ReadConditionTree(&r, &tree);
    DestroyActionList(trueList);
    trueList = nullptr;
    trueCount = r.ReadInt();
    if (trueCount != 0)
        trueList = r.ReadActionList("<condition true>", trueCount, nullptr);
    DestroyActionList(falseList);
    falseList = nullptr;
    falseCount = r.ReadInt();
    if (falseCount != 0)
        falseList = r.ReadActionList("<condition false>", falseCount, nullptr);
    FreeWatches();
    int32_t count = r.ReadInt();
    // Every entry takes at least one byte: a count the data cannot hold is cut to it.
    const auto room = int64_t(r.end - r.cursor);
    if (count < 0 || r.RanOut())
        count = 0;
    else if (count > room)
        count = int32_t(room);
    if (count > 0) {
        watches = AllocWatches(count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t hash = r.ReadHash();
            const int32_t expected = r.ReadInt();
            if (watches != nullptr && !r.RanOut()) {
                watches[watchCount].nameHash = hash;
                watches[watchCount].expectedEnabled = expected;
                ++watchCount;
            }
        }
        if (watchCount == 0)
            FreeWatches();
    }
    initialEdge = r.ReadInt();
}

int CQBehaviourCondition::EvaluateOnce()
{
    CQActionContext context(node, this, node != nullptr ? node->GetWorld() : nullptr);
    return EvaluateCondition(&tree, &context);
}

int CQBehaviourCondition::Notify(CQMode_World* world, int stage)
{
    const int answer = CQBehaviour::Notify(world, stage);
    if (stage == 0) {
        BindConditionTree(&tree, world, node);
        BindActionList(trueList, world, node);
        BindActionList(falseList, world, node);
        if (triggerMode == kConditionTriggerEvent && eventName[0] != '\0' && eventClient == nullptr &&
            bkRegisterEvent(eventName) != 0)
            eventClient = bkAddEventCallback(eventName, &CQBehaviourCondition::OnEvent, uintptr_t(this), 1);
        eventFired = 0;
        for (int32_t i = 0; i < watchCount; ++i)
            watches[i].node = world != nullptr ? world->FindNodeByHash(watches[i].nameHash) : nullptr;
    } else if (stage == 2) {
        if (initialEdge == 0) {
            EvaluateOnce();
        } else if (initialEdge == 1) {
            tree.state = (tree.state & ~kConditionEvaluated) | kConditionPrevious;
        } else if (initialEdge == 2) {
            tree.state &= ~(kConditionEvaluated | kConditionPrevious);
        }
    }
    return answer;
}

void CQBehaviourCondition::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    ActionListNotify(trueList, world, firstPackage, sectorPackage);
    ActionListNotify(falseList, world, firstPackage, sectorPackage);
    ConditionTreeNotify(&tree, world, firstPackage, sectorPackage);
}

void CQBehaviourCondition::Deactivate()
{
    CQBehaviour::Deactivate();
    ActionListUnbind(trueList);
    ActionListUnbind(falseList);
    ConditionTreeUnbind(&tree);
}

void CQBehaviourCondition::DropEvent()
{
    if (eventClient != nullptr)
        bkRemoveEventClient(&eventClient);
    // Only a registration this condition made is dropped: the name alone holds no reference.
    eventClient = nullptr;
}

void CQBehaviourCondition::OnStageReset(int stage)
{
    CQBehaviour::OnStageReset(stage);
    const bool registered = eventClient != nullptr;
    DropEvent();
    if (registered && eventName[0] != '\0')
        bkDeleteEvent(eventName);
    eventName[0] = '\0';
    eventFired = 0;
}

void CQBehaviourCondition::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                  const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourCondition*>(target);
    DestroyConditionTree(&copy->tree);
    copy->tree = ConditionTreeValue{};
    CloneConditionTree(&tree, &copy->tree, sector, targetNode, params);
    copy->FreeWatches();
    if (watchCount > 0) {
        copy->watches = AllocWatches(watchCount);
        if (copy->watches != nullptr) {
            std::memcpy(static_cast<void*>(copy->watches), watches, sizeof(ConditionWatch) * size_t(watchCount));
            copy->watchCount = watchCount;
        }
    }
    DestroyActionList(copy->trueList);
    DestroyActionList(copy->falseList);
    copy->trueCount = trueCount;
    copy->trueList = trueCount != 0 ? CloneActionList(trueList, sector, targetNode, params) : nullptr;
    copy->falseCount = falseCount;
    copy->falseList = falseCount != 0 ? CloneActionList(falseList, sector, targetNode, params) : nullptr;
    copy->passKey = passKey;
    copy->priority = priority;
    copy->state = state;
    copy->triggerMode = triggerMode;
    copy->triggerLimit = triggerLimit;
    copy->accumulator = accumulator;
    copy->afterMode = afterMode;
    copy->intervalUnit = intervalUnit;
    copy->repeatCount = repeatCount;
    copy->repeatsLeft = repeatsLeft;
    copy->interval = interval;
    copy->restartAfterRepeats = restartAfterRepeats;
    copy->result = result;
    std::memcpy(copy->eventName, eventName, sizeof eventName);
}

void CQBehaviourCondition::Reset()
{
    state = kConditionWaiting;
    ClearAccumulator(triggerMode == kConditionTriggerFrames);
    ResetActionList(trueList);
    ResetActionList(falseList);
}

void CQBehaviourCondition::OnEnable(bool enable)
{
    if (enable)
        EvaluateOnce();
}

void CQBehaviourCondition::OnEvent(const char*, const char*, const EventPayload*, uintptr_t user)
{
    auto* condition = reinterpret_cast<CQBehaviourCondition*>(user);
    if (condition != nullptr && condition->enabled != 0)
        condition->eventFired = 1;
}

void CQBehaviourCondition::ClearAccumulator(bool frames)
{
    if (frames)
        accumulator.frames = 0;
    else
        accumulator.seconds = 0.0f;
}

void CQBehaviourCondition::DisableNode()
{
    if (node != nullptr && !node->IsNone())
        node->Enable(0, 0);
}

bool CQBehaviourCondition::StepList(CQActionListEntry* list, int32_t count)
{
    if (count == 0)
        return true;
    CQActionContext context(node, this, nullptr);
    return RunActionListStep(list, &context) != 0;
}

int32_t CQBehaviourCondition::AfterTrueList()
{
    switch (afterMode) {
    case kConditionAfterDisable:
        DisableNode();
        return kConditionDisabledNode;
    case kConditionAfterRepeat:
        if (repeatCount == 1) {
            DisableNode();
            return kConditionDisabledNode;
        }
        state = kConditionInterval;
        ClearAccumulator(intervalUnit == 1);
        if (repeatsLeft == repeatCount) {
            --repeatsLeft;
            return kConditionFirstRunDone;
        }
        if (repeatCount == 0)
            return kConditionRunning;
        --repeatsLeft;
        if (repeatsLeft != 0)
            return kConditionRunning;
        if (restartAfterRepeats != 0) {
            state = kConditionWaiting;
            ClearAccumulator(triggerMode == kConditionTriggerFrames);
            return kConditionBackToWaiting;
        }
        DisableNode();
        return kConditionDisabledNode;
    case kConditionAfterWait:
        state = kConditionWaiting;
        ClearAccumulator(triggerMode == kConditionTriggerFrames);
        return kConditionBackToWaiting;
    default:
        return kConditionRunning;
    }
}

int32_t CQBehaviourCondition::UpdateCondition()
{
    if (!NodeIsEnabled(node))
        return kConditionStillWaiting;
    if (state == kConditionWaiting) {
        switch (triggerMode) {
        case kConditionTriggerFrames:
            accumulator.frames += 1;
            if (accumulator.frames < triggerLimit.frames)
                return kConditionStillWaiting;
            accumulator.frames = 0;
            break;
        case kConditionTriggerTime:
            accumulator.seconds += timedelta;
            if (triggerLimit.seconds > accumulator.seconds)
                return kConditionStillWaiting;
            accumulator.seconds = 0.0f;
            break;
        case kConditionTriggerEvent:
            if (eventFired == 0)
                return kConditionStillWaiting;
            eventFired = 0;
            break;
        default:
            break;
        }
        for (int32_t i = 0; i < watchCount; ++i) {
            // A watched node the world does not hold never matches.
            const CQWorldNode* watched = watches[i].node;
            if (watched == nullptr || watched->IsNone())
                return kConditionStillWaiting;
            const int32_t enabledNow = (watched->Flags() & kNodeEnabled) != 0 ? 1 : 0;
            if (enabledNow != watches[i].expectedEnabled)
                return kConditionStillWaiting;
        }
        result = EvaluateOnce();
        state = kConditionExecuting;
        repeatsLeft = repeatCount;
        ResetActionList(result != 0 ? trueList : falseList);
    }
    if (state == kConditionExecuting) {
        if (result != 0) {
            if (!StepList(trueList, trueCount))
                return kConditionRunning;
            return AfterTrueList();
        }
        if (!StepList(falseList, falseCount))
            return kConditionRunning;
        state = kConditionWaiting;
        ClearAccumulator(triggerMode == kConditionTriggerFrames);
        return kConditionBackToWaiting;
    }
    if (state == kConditionInterval) {
        if (intervalUnit == 1) {
            accumulator.frames += 1;
            if (accumulator.frames < interval.frames)
                return kConditionStillWaiting;
            accumulator.frames = 0;
        } else {
            accumulator.seconds += timedelta;
            if (interval.seconds > accumulator.seconds)
                return kConditionStillWaiting;
            accumulator.seconds = 0.0f;
        }
        state = kConditionExecuting;
        return kConditionIntervalOver;
    }
    return kConditionStillWaiting;
}
