// The node's own operations on the small behaviours it makes on demand: its action list, its
// designer timer and counter, the node it observes and its pool info.

#include "engine/world/world_node.h"

#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/timer_counter.h"
#include "platform/kernel/base/name_hash.h"

using korvex::engine::BehaviourActionList;
using korvex::engine::BehaviourObserveNode;
using korvex::engine::BehaviourPoolInfo;
using korvex::engine::BehaviourTimerCounter;

namespace {

// The node's behaviour of the kind, made and attached when asked and missing.
template <class T>
T* BehaviourFor(const CQWorldNode* node, uint8_t kind, bool make)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    if (CQBehaviour* found = node->GetBehaviour(kind))
        return static_cast<T*>(found);
    if (!make)
        return nullptr;
    auto* owner = const_cast<CQWorldNode*>(node);
    CQBehaviour* made = CQBehaviour::Create(HashName(T::kClassName), owner, "Unknown", nullptr, nullptr);
    if (made == nullptr)
        return nullptr;
    if (owner->AddBehaviour(made) == 0) {
        delete made;
        return nullptr;
    }
    return static_cast<T*>(made);
}

} // namespace

CQActionListEntry* CQWorldNode::GetActionList() const
{
    auto* behaviour = BehaviourFor<BehaviourActionList>(this, kBehaviourKindActionList, false);
    return behaviour != nullptr ? behaviour->list : nullptr;
}

void CQWorldNode::SetActionList(CQActionListEntry* list)
{
    if (auto* behaviour = BehaviourFor<BehaviourActionList>(this, kBehaviourKindActionList, list != nullptr))
        behaviour->SetActionList(list);
}

float CQWorldNode::GetTimerValue() const
{
    auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, false);
    return behaviour != nullptr ? behaviour->timer : 0.0f;
}

int32_t CQWorldNode::GetCounterValue() const
{
    auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, false);
    return behaviour != nullptr ? behaviour->counter : 0;
}

void CQWorldNode::SetTimer(float value)
{
    if (auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, value != 0.0f)) {
        behaviour->lastStep = value - behaviour->timer;
        behaviour->timer = value;
    }
}

void CQWorldNode::AdvanceTimer(float amount)
{
    if (auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, amount != 0.0f)) {
        behaviour->lastStep = amount;
        behaviour->timer += amount;
    }
}

void CQWorldNode::SetCounter(int32_t value)
{
    if (auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, value != 0))
        behaviour->counter = value;
}

void CQWorldNode::AddToCounter(int32_t amount)
{
    if (auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, amount != 0))
        behaviour->counter += amount;
}

void CQWorldNode::SetTimerRunning(bool run)
{
    if (!run) {
        if (!IsNone())
            Flags() &= ~kNodeTimerRunning;
        return;
    }
    auto* behaviour = BehaviourFor<BehaviourTimerCounter>(this, kBehaviourKindTimerCounter, true);
    if (behaviour == nullptr)
        return;
    behaviour->SetCallbackFlags(1, 1, 1, 0, 1);
    Flags() |= kNodeTimerRunning;
}

CQWorldNode* CQWorldNode::GetObservedNode() const
{
    auto* behaviour = BehaviourFor<BehaviourObserveNode>(this, kBehaviourKindObserveNode, false);
    return behaviour != nullptr ? behaviour->observed : nullptr;
}

void CQWorldNode::SetObservedNode(CQWorldNode* observed)
{
    auto* behaviour = BehaviourFor<BehaviourObserveNode>(this, kBehaviourKindObserveNode, observed != nullptr);
    if (behaviour == nullptr)
        return;
    behaviour->observed = observed;
    behaviour->observedHash = observed != nullptr ? observed->NameHash() : 0;
    const int on = observed != nullptr ? 1 : 0;
    behaviour->SetCallbackFlags(uint32_t(on), 1, on, 0, 0);
}

void CQWorldNode::SetObservedNodeHash(uint32_t nameHash)
{
    if (auto* behaviour = BehaviourFor<BehaviourObserveNode>(this, kBehaviourKindObserveNode, nameHash != 0))
        behaviour->observedHash = nameHash;
}

CQBehaviour* CQWorldNode::GetPoolInfo()
{
    return BehaviourFor<BehaviourPoolInfo>(this, kBehaviourKindPoolInfo, true);
}
