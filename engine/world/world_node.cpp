#include "engine/world/world_node.h"

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_sector_port.h"
#include "engine/world/render_behaviour_stand_in.h"
#include "engine/world/sector.h"
#include "engine/world/state_machine.h"
#include "engine/world/world_mode.h"
#include "maths/transform.h"

namespace {

struct KindFlag {
    uint8_t kind;
    uint32_t stateBit;
};
// Kinds whose presence the node answers from its state flags without walking the chain.
constexpr KindFlag kKindStateBits[] = {
    {kBehaviourKindPoolInfo, kNodeStatePoolInfo},
    {kBehaviourKindProp, kNodeStateProp},
    {kBehaviourKindShadowProjector, kNodeStateShadowProjector},
    {kBehaviourKindShadowReceiver, kNodeStateShadowReceiver},
    {kBehaviourKindShadowCaster, kNodeStateShadowCaster},
    {kBehaviourKindSkyBox, kNodeStateSkyBox},
    {kBehaviourKindCamera, kNodeStateCamera},
};

WorldNodePage* PageAt(uint8_t pageIndex)
{
    return static_cast<WorldNodePage*>(GetNodeDataPools().nodeData.PageStorage(pageIndex));
}

} // namespace

CQWorldNode* CQWorldNode::SetId(CQNodeHandle handle)
{
    pageIndex = handle.pageIndex;
    slot = handle.slot;
    page = handle.IsNone() ? nullptr : PageAt(handle.pageIndex);
    if (!page) {
        // A page without storage holds no node.
        pageIndex = kSmallPoolNone;
        slot = kSmallPoolNone;
        serial = 0;
        return this;
    }
    serial = page->serial[slot];
    return this;
}

CQCheckedNodeHandle CQWorldNode::CheckedHandle() const
{
    return IsNone() ? kNoNodeHandle : CQCheckedNodeHandle{pageIndex, slot, serial};
}

CQCheckedNodeHandle CheckedHandleOf(const CQWorldNode* node)
{
    return node ? node->CheckedHandle() : kNoNodeHandle;
}

bool CQCheckedNodeHandle::Validate()
{
    if (sectorSlot != kSmallPoolNone && GetNodeDataPools().nodeData.IsSlotUsed(sectorSlot, nodeIndex) &&
        PageAt(sectorSlot)->serial[nodeIndex] == serial)
        return true;
    *this = kNoNodeHandle;
    return false;
}

CQWorldNode* CQCheckedNodeHandle::GetNode()
{
    return Validate() ? PageAt(sectorSlot)->node[nodeIndex] : nullptr;
}

void CQWorldNode::BumpSerial()
{
    if (IsNone())
        return;
    SlotSerial() = NextNodeSerial(SlotSerial());
    serial = NextNodeSerial(serial);
    NodeSlotsChanged();
}

CQMode_World* CQWorldNode::GetWorld() const
{
    return IsNone() || !Sector() ? nullptr : Sector()->world;
}

int CQWorldNode::Allocate(int renderable)
{
    WorldNodePage* slotPage = nullptr;
    uint8_t newPage = kSmallPoolNone;
    uint8_t newSlot = kSmallPoolNone;
    if (!GetNodeDataPools().nodeData.Alloc(&slotPage, &newPage, &newSlot)) {
        pageIndex = kSmallPoolNone;
        slot = kSmallPoolNone;
        serial = 0;
        page = nullptr;
        return 0;
    }
    pageIndex = newPage;
    slot = newSlot;
    page = slotPage;
    serial = SlotSerial();
    OwnNode() = this;

    NextSibling() = Handle();
    PrevSibling() = Handle();
    RefCount() = 1;
    LifeFlags() = 0;
    StateFlags() = kNodeStateVisible;
    Flags() = 0;
    NameHashField() = 0;
    Radius() = 0.0f;
    LoadStage() = 0;
    FirstChild() = kNoNode;
    Parent() = kNoNode;
    SectorNext() = kNoNode;
    SectorPrev() = kNoNode;
    NameTreeLeft() = kNoNode;
    NameTreeRight() = kNoNode;
    NameTreeParent() = kNoNode;
    NextPendingDelete() = kNoNode;
    Room() = nullptr;
    Sector() = nullptr;
    TransformField() = nullptr;
    BaseTransform() = nullptr;
    RenderItem() = nullptr;
    EntityInstance() = nullptr;
    SimulationObject() = nullptr;
    Attachments() = nullptr;
    Attachment() = nullptr;
    ClearOnDestroy() = nullptr;
    if (renderable == 1)
        Flags() |= kNodeRenderable;
    return 1;
}

void CQWorldNode::Destroy()
{
    if (IsNone())
        return;
    NodeSectorPort& port = GetNodeSectorPort();
    NodeDataPools& pools = GetNodeDataPools();
    port.DetachFromNode(this);
    RemoveFromNameTree(nullptr);
    if (uint32_t* word = ClearOnDestroy())
        *word = 0;
    if (!(LifeFlags() & kNodeQueuedForDelete)) {
        // The first child's successors in ring order, the first child last.
        const CQNodeHandle first = FirstChild();
        if (CQWorldNode* firstNode = first.Resolve()) {
            CQNodeHandle at = firstNode->NextSibling();
            while (!(at == first)) {
                CQWorldNode* child = at.Resolve();
                if (!child)
                    break;
                at = child->NextSibling();
                child->QueueDelete();
            }
            firstNode->QueueDelete();
        }
    }
    port.DestroyActionList(this);
    if (Sector())
        Sector()->RemoveNodeFromLists(this);
    LeaveSiblingRing();
    Sector() = nullptr;
    while (CQBehaviour* behaviour = Behaviours().GetAt(0)) {
        RemoveBehaviour(behaviour, 0, 0);
        delete behaviour;
    }
    if (Transform* current = TransformField()) {
        TransformField() = nullptr;
        current->Release(0);
    }
    if (Transform* base = BaseTransform()) {
        BaseTransform() = nullptr;
        base->Release(0);
    }
    if (NodeRenderItem* item = RenderItem()) {
        RenderItem() = nullptr;
        pools.renderInfo.Free(item);
    }
    if (CQEntityClass* entity = EntityInstance()) {
        EntityInstance() = nullptr;
        entity->Release();
    }
    pools.nodeData.FreeAt(pageIndex, slot);
    // This view names a free slot now: a second Destroy through it must not free it again.
    pageIndex = kSmallPoolNone;
    slot = kSmallPoolNone;
    serial = 0;
    page = nullptr;
}

int CQWorldNode::Release()
{
    if (!IsNone()) {
        const int16_t left = --RefCount();
        if (left > 0)
            return left;
        Destroy();
    }
    if (!GetNodeDataPools().worldNodes.Free(this))
        delete this;
    return 0;
}

int CQWorldNode::Attach(CQBehaviour* behaviour, bool first, bool replay)
{
    if (!behaviour || IsNone() || Behaviours().FindPosition(behaviour, nullptr))
        return 0;
    CQWorldNode* previousOwner = behaviour->node;
    behaviour->node = this;
    if (!(first ? Behaviours().InsertFirst(behaviour) : Behaviours().Add(behaviour))) {
        behaviour->node = previousOwner;
        return 0;
    }
    SetKindFlag(behaviour);
    CQSector* sector = Sector();
    if (sector)
        sector->AddBehaviour(behaviour);
    if (replay) {
        // A late behaviour passes the stages the node has passed, activated before stage 8.
        CQMode_World* world = sector ? sector->world : nullptr;
        for (int stage = 0; stage < LoadStage(); ++stage) {
            if (stage == kNodeActivationStage)
                behaviour->Activate(world, FirstSectorPackageId(world), sector ? sector->GetPackageId() : -1);
            behaviour->Notify(world, stage);
        }
    }
    AddCallbackFlags(behaviour);
    if (replay && !first && behaviour->kind == kBehaviourKindStateMachine)
        static_cast<CQStateMachine*>(behaviour)->machineFlags &= ~kStateMachineDetached;
    return 1;
}

int CQWorldNode::AddBehaviour(CQBehaviour* behaviour)
{
    return Attach(behaviour, false, true);
}

int CQWorldNode::AddBehaviourFirst(CQBehaviour* behaviour)
{
    return Attach(behaviour, true, true);
}

int CQWorldNode::MoveBehaviourFrom(CQWorldNode* source, CQBehaviour* behaviour)
{
    if (source && !source->IsNone())
        source->RemoveBehaviour(behaviour, 0, 0);
    return Attach(behaviour, false, false);
}

void CQWorldNode::RemoveBehaviour(CQBehaviour* behaviour, int deactivate, int destroy)
{
    if (!behaviour || IsNone())
        return;
    if (deactivate && LoadStage() > kNodeActivationStage)
        behaviour->Deactivate();
    Behaviours().Remove(behaviour);
    if (Sector())
        Sector()->RemoveBehaviourFromKindList(behaviour);
    if (SimulationObject() == behaviour)
        SimulationObject() = nullptr;
    if (destroy) {
        behaviour->OnNodeRelease();
        delete behaviour;
    }
}

CQBehaviour* CQWorldNode::GetBehaviour(uint8_t kind) const
{
    return IsNone() ? nullptr : Behaviours().GetBehaviour(kind);
}

CQBehaviour* CQWorldNode::GetBehaviourAt(int position) const
{
    return IsNone() ? nullptr : Behaviours().GetAt(position);
}

bool CQWorldNode::IsOfClass(uint32_t classHash, int exact) const
{
    const CQEntityClass* entity = IsNone() ? nullptr : EntityInstance();
    if (!entity)
        return false;
    return exact ? entity->typeHash == classHash : entity->IsKindOf(classHash);
}

void CQWorldNode::SetKindFlag(const CQBehaviour* behaviour)
{
    for (const KindFlag& entry : kKindStateBits)
        if (entry.kind == behaviour->kind)
            StateFlags() |= entry.stateBit;
}

void CQWorldNode::AddCallbackFlags(const CQBehaviour* behaviour)
{
    const uint32_t bits = NodeRequestBitsOf(behaviour->flags);
    SetFlags(bits, bits, 0, 1);
}

void CQWorldNode::SetFlags(uint32_t value, uint32_t mask, int recursive, int refile)
{
    if (IsNone())
        return;
    const uint32_t updated = (StateFlags() & ~mask) | (value & mask);
    if (updated != StateFlags()) {
        CQSector* sector = Sector();
        if (sector && refile == 1) {
            CQMode_World* world = sector->world;
            sector->MarkListDirty(CQSector::ListIndexOfNode(this));
            if (world)
                world->listsChanged = 1;
            StateFlags() = updated;
            sector->Refile(this, 0);
            sector->MarkListDirty(CQSector::ListIndexOfNode(this));
            if (world)
                world->listsChanged = 1;
        } else {
            StateFlags() = updated;
        }
    }
    if (recursive != 1)
        return;
    // Children from the first along the previous-sibling links, back round to the first.
    const CQNodeHandle first = FirstChild();
    CQNodeHandle at = first;
    while (!at.IsNone()) {
        CQWorldNode* child = at.Resolve();
        if (!child)
            break;
        child->SetFlags(value, mask, 1, 1);
        at = child->PrevSibling();
        if (at == first)
            break;
    }
}

void CQWorldNode::ApplyFlags(uint32_t newFlags, uint32_t oldFlags)
{
    if (newFlags == oldFlags || IsNone())
        return;
    if ((newFlags ^ oldFlags) & kNodeEnabled)
        Enable((newFlags & kNodeEnabled) ? 1 : 0, 0);
    if ((newFlags ^ oldFlags) & kNodeShown)
        Show(newFlags & kNodeShown ? 1 : 0, 0);
    Flags() = newFlags;
    if (Sector())
        Sector()->Refile(this, 0);
}

bool CQWorldNode::IsVisible() const
{
    if (IsNone())
        return false;
    if (RenderItem() && (Flags() & kNodeShown) && (StateFlags() & kNodeStateVisible) &&
        (StateFlags() & kNodeStateDrawStages))
        return true;
    for (int i = 0;; ++i) {
        CQBehaviour* behaviour = Behaviours().GetAt(i);
        if (!behaviour)
            return false;
        if (behaviour->IsReady())
            return true;
    }
}

NodeRenderItem* CQWorldNode::GetOrCreateRenderInfo()
{
    if (IsNone())
        return nullptr;
    if (!RenderItem()) {
        NodeRenderItem* item = nullptr;
        if (GetNodeDataPools().renderInfo.Alloc(&item, nullptr, nullptr))
            RenderItem() = item;
    }
    return RenderItem();
}

int CQWorldNode::ApplyRenderStateOverride()
{
    if (IsNone())
        return 0;
    if (NodeRenderItem* info = RenderItem(); info != nullptr && info->renderStateOverride != nullptr) {
        GetRenderBehaviourPort().ApplyRenderStateOverride(this, info->renderStateOverride);
        return 1;
    }
    return (Flags() & kNodeOwnRenderStates) != 0 ? 1 : 0;
}

CQWorldNode* AllocWorldNode(int flag)
{
    WorldNodePool& objects = GetNodeDataPools().worldNodes;
    CQWorldNode* node = nullptr;
    if (!objects.Alloc(&node, nullptr, nullptr))
        return nullptr;
    if (!node->Allocate(flag == 1 ? 1 : 0)) {
        objects.Free(node);
        return nullptr;
    }
    return node;
}
