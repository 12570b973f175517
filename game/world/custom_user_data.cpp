#include "game/world/custom_user_data.h"

#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kMaterialConstantNames[kMaterialSlots] = {"TintColor", "UVMulXYAddZW"};

} // namespace

void WendralCustomUserData::Init()
{
    std::memset(&movements, 0, sizeof movements);
    std::memset(&materials, 0, sizeof materials);
    for (int slot = 0; slot < kMaterialSlots; ++slot) {
        materials.slots[slot].index = uint8_t(slot);
        materials.slots[slot].constantHash = HashName(kMaterialConstantNames[slot]);
    }
}

WendralUserDataHolder::~WendralUserDataHolder()
{
    Detach();
}

void WendralUserDataHolder::AttachTo(CQWorldNode* node)
{
    WendralCustomUserDataBehaviour::Attach(node, this);
}

void WendralUserDataHolder::Detach()
{
    WendralCustomUserDataBehaviour* behaviour = attached_;
    if (behaviour == nullptr)
        return;
    attached_ = nullptr;
    behaviour->holder_ = nullptr;
    if (behaviour->node != nullptr && !behaviour->node->IsNone())
        behaviour->node->RemoveBehaviour(behaviour, 0, 0);
    delete behaviour;
}

WendralCustomUserDataBehaviour::WendralCustomUserDataBehaviour(CQWorldNode* owner) : CQBehaviour(owner, kKind)
{
    // A copied node gets its own block from its own game behaviour.
    flags |= kBehaviourNotCloned;
}

WendralCustomUserDataBehaviour::~WendralCustomUserDataBehaviour()
{
    if (holder_ != nullptr)
        holder_->attached_ = nullptr;
    holder_ = nullptr;
}

uint32_t WendralCustomUserDataBehaviour::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool WendralCustomUserDataBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

WendralCustomUserDataBehaviour* WendralCustomUserDataBehaviour::FindOn(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    for (int position = 0;; ++position) {
        CQBehaviour* behaviour = node->GetBehaviourAt(position);
        if (behaviour == nullptr)
            return nullptr;
        if (behaviour->kind == kKind && behaviour->IsA(GetTypeId()))
            return static_cast<WendralCustomUserDataBehaviour*>(behaviour);
    }
}

int WendralCustomUserDataBehaviour::Attach(CQWorldNode* node, WendralUserDataHolder* holder)
{
    if (node == nullptr || node->IsNone() || holder == nullptr)
        return 0;
    if (WendralCustomUserDataBehaviour* mine = holder->attached_) {
        if (mine->node == node)
            return 1;
        // The owner moved to another node: its block leaves the old one.
        holder->Detach();
    }
    if (WendralCustomUserDataBehaviour* present = FindOn(node))
        return present->holder_ == holder ? 1 : 0;
    void* storage = bkAlloc(sizeof(WendralCustomUserDataBehaviour), &MemoryCategoryTable[kMemCategoryDefault],
                            kAllocKindObject, 0, nullptr, 0);
    if (storage == nullptr) {
        bkMessage("WendralCustomUserDataBehaviour::Attach: no memory for the behaviour\n");
        return 0;
    }
    auto* behaviour = new (storage) WendralCustomUserDataBehaviour(node);
    behaviour->creationHash = GetTypeId();
    behaviour->holder_ = holder;
    holder->attached_ = behaviour;
    if (!node->AddBehaviour(behaviour)) {
        bkMessage("WendralCustomUserDataBehaviour::Attach: the node takes no more behaviours\n");
        holder->attached_ = nullptr;
        behaviour->holder_ = nullptr;
        delete behaviour;
        return 0;
    }
    return 1;
}

WendralCustomUserData* WendralCustomUserDataBehaviour::Get(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* behaviour = node->GetBehaviour(kKind);
    if (behaviour == nullptr || !behaviour->IsA(GetTypeId()))
        return nullptr;
    return static_cast<WendralCustomUserDataBehaviour*>(behaviour)->Block();
}
