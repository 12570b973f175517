#include "engine/world/timer_counter.h"

#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::engine {

uint32_t BehaviourTimerCounter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourTimerCounter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void BehaviourTimerCounter::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                   const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourTimerCounter*>(target);
    copy->timer = timer;
    copy->lastStep = lastStep;
    copy->counter = counter;
}

void BehaviourTimerCounter::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const TimerCounterCreationRecord*>(record);
    timer = values->timerValue;
    lastStep = values->lastStep;
    counter = values->counterValue;
}

void BehaviourTimerCounter::OnSectorUpdate()
{
    if (node == nullptr || (node->Flags() & kNodeTimerRunning) == 0) {
        // Stopped: the callback withdraws itself, the node's request stays as it is.
        SetCallbackFlags(0, 1, 0, 0, 0);
        return;
    }
    lastStep = timedelta;
    timer += timedelta;
}

} // namespace korvex::engine
