#include "engine/world/action_list_behaviour.h"

#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::engine {

uint32_t BehaviourActionList::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourActionList::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void BehaviourActionList::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                 const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourActionList*>(target);
    // A target that already played a list of its own would lose it: the copy replaces it.
    if (copy->list != nullptr && copy->list != list)
        DestroyActionList(copy->list);
    copy->list = CloneActionList(list, sector, targetNode, params);
}

void BehaviourActionList::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record != nullptr)
        list = static_cast<const ActionListCreationRecord*>(record)->list;
}

void BehaviourActionList::SetActionList(CQActionListEntry* newList)
{
    list = newList;
    const int on = newList != nullptr ? 1 : 0;
    SetCallbackFlags(uint32_t(on), 1, on, 0, on);
}

void BehaviourActionList::OnSectorUpdate()
{
    if (list == nullptr || node == nullptr)
        return;
    uint32_t& nodeFlags = node->Flags();
    if ((nodeFlags & kNodeActionListRunning) == 0)
        return;
    CQActionContext context(node, nullptr, nullptr);
    const int done = RunActionListStep(list, &context);
    // The list may have changed the flag word while it ran: only bit 20 is written back.
    uint32_t& after = node->Flags();
    after = done != 0 ? (after & ~kNodeActionListRunning) : (after | kNodeActionListRunning);
}

} // namespace korvex::engine
