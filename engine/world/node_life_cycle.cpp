// The world node's life cycle: its step of each load stage, activation and deactivation,
// the walks that apply them to a sibling ring and its subtrees, deletion through the world's
// pending-delete list, and the swap of its entity instance.

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_sector_port.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

// Calls f on every node of the sibling ring that starts at `start`, along nextSibling. The
// next node is taken before f runs, so f may take the node out of the ring.
template <typename F>
void EachInRing(CQWorldNode* start, F f)
{
    const CQNodeHandle first = start->Handle();
    CQNodeHandle at = first;
    do {
        CQWorldNode* node = at.Resolve();
        if (node == nullptr)
            return;
        at = node->NextSibling();
        f(node);
    } while (!(at == first) && !at.IsNone());
}

int32_t SectorPackageId(const CQWorldNode* node)
{
    return node->Sector() != nullptr ? node->Sector()->GetPackageId() : -1;
}

} // namespace

void CQWorldNode::RunStage(CQMode_World* world, int stage)
{
    NodeSectorPort& port = GetNodeSectorPort();
    if ((Flags() & kNodeRenderable) && stage == kNodePoolStage && (StateFlags() & kNodeStatePoolInfo))
        port.RunPoolStage(this, world, stage);
    if (CQEntityClass* instance = EntityInstance())
        instance->ResolveReferences(world, this, uint32_t(stage));
    if (stage == kNodeBindStage) {
        if (Attachment() != nullptr)
            port.ResolveAttachment(this);
        if (CQActionListEntry* list = port.ActionListOf(this))
            BindActionList(list, world, this);
    }
    if (stage == kNodeBoundsStage) {
        if (Flags() & kNodeFixedBounds)
            UpdateRenderRadius();
        else
            UpdateBounds();
        if (RenderItem() != nullptr) {
            const NodeBounds& box = Bounds();
            bool large = false;
            for (int axis = 0; axis < 3; ++axis)
                large = large || box.max[axis] > kNodeLargeExtent || box.min[axis] < -kNodeLargeExtent;
            if (large)
                Flags() |= kNodeLarge;
            else
                Flags() &= ~kNodeLarge;
        }
    }
    if (stage == kNodeDormancyStage && !(Flags() & (kNodeEnabled | kNodeDormant))) {
        EachBehaviour(this, [](CQBehaviour* b) { b->SetDormant(true); });
        Flags() |= kNodeDormant;
    }
    EachBehaviour(this, [&](CQBehaviour* b) { b->Notify(world, stage); });
}

void CQWorldNode::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    if (CQEntityClass* instance = EntityInstance())
        instance->Activate(world, firstPackage, sectorPackage);
    if (CQActionListEntry* list = GetNodeSectorPort().ActionListOf(this))
        ActionListNotify(list, world, firstPackage, sectorPackage);
    LifeFlags() |= kNodeActivated;
    EachBehaviour(this, [&](CQBehaviour* b) { b->Activate(world, firstPackage, sectorPackage); });
}

void CQWorldNode::Deactivate()
{
    EachBehaviour(this, [](CQBehaviour* b) { b->Deactivate(); });
    if (CQEntityClass* instance = EntityInstance())
        instance->Deactivate();
    if (CQActionListEntry* list = GetNodeSectorPort().ActionListOf(this))
        ActionListUnbind(list);
    LifeFlags() &= uint8_t(~kNodeActivated);
}

void CQWorldNode::NotifyWorldStageRing(int stage)
{
    EachInRing(this, [&](CQWorldNode* node) {
        EachBehaviour(node, [&](CQBehaviour* b) { b->OnWorldStage(stage); });
        if (CQWorldNode* child = node->FirstChild().Resolve())
            child->NotifyWorldStageRing(stage);
    });
}

void CQWorldNode::ActivateRing(CQMode_World* world)
{
    EachInRing(this, [&](CQWorldNode* node) {
        if (!(node->LifeFlags() & kNodeActivated))
            node->Activate(world, FirstSectorPackageId(world), SectorPackageId(node));
        if (CQWorldNode* child = node->FirstChild().Resolve())
            child->ActivateRing(world);
    });
}

void CQWorldNode::DeactivateRing()
{
    EachInRing(this, [](CQWorldNode* node) {
        if (CQWorldNode* child = node->FirstChild().Resolve())
            child->DeactivateRing();
        if (node->LifeFlags() & kNodeActivated)
            node->Deactivate();
    });
}

void CQWorldNode::ResetStageRing(int stage)
{
    EachInRing(this, [&](CQWorldNode* node) {
        if (CQWorldNode* child = node->FirstChild().Resolve())
            child->ResetStageRing(stage);
        node->ResetStage(stage);
    });
}

void CQWorldNode::ResetStage(int stage)
{
    if (stage == kNodeBindStage) {
        NodeSectorPort& port = GetNodeSectorPort();
        port.DetachFromNode(this);
        if (CQSector* sector = Sector()) {
            sector->RemoveNodeFromLists(this);
            RemoveFromWorld(sector->world);
        }
    }
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnStageReset(stage); });
}

void CQWorldNode::QueueDelete()
{
    if (IsNone() || (LifeFlags() & kNodeQueuedForDelete))
        return;
    CQMode_World* world = GetWorld();
    if (world == nullptr || !world->InFrameStep()) {
        ReleaseNow();
        return;
    }
    NextPendingDelete() = world->pendingDelete;
    world->pendingDelete = Handle();
    LifeFlags() |= kNodeQueuedForDelete;
    if (CQWorldNode* child = FirstChild().Resolve())
        EachInRing(child, [](CQWorldNode* node) { node->QueueDelete(); });
}

void CQWorldNode::ReleaseNow()
{
    if (IsNone())
        return;
    if (RenderItem() != nullptr && Sector() != nullptr && Sector()->world != nullptr)
        Sector()->world->RemoveNodeRenderItems(this);
    if (LifeFlags() & kNodeActivated)
        Deactivate();
    for (int stage = -2; stage <= 0; ++stage)
        ResetStage(stage);
    EachBehaviour(this, [](CQBehaviour* b) { b->OnNodeRelease(); });
    Room() = nullptr;
    Release();
}

void CQWorldNode::ReleaseRing()
{
    EachInRing(this, [](CQWorldNode* node) {
        if (CQWorldNode* child = node->FirstChild().Resolve()) {
            child->ReleaseRing();
            node->FirstChild() = kNoNode;
        }
    });
    while (!(NextSibling() == Handle()) && !NextSibling().IsNone()) {
        CQWorldNode* other = NextSibling().Resolve();
        if (other == nullptr)
            break;
        other->LeaveSiblingRing();
        other->Release();
    }
    Release();
}

void CQWorldNode::ReplaceEntityInstance(CQEntityClass* instance)
{
    EachBehaviour(this, [&](CQBehaviour* b) { b->SetEffectResource(instance); });
    CQEntityClass* current = EntityInstance();
    if (instance == current)
        return;
    if (current != nullptr) {
        current->Deactivate();
        current->Release();
    }
    EntityInstance() = instance;
    if (instance != nullptr) {
        instance->AddRef();
        CQMode_World* world = GetWorld();
        instance->Activate(world, FirstSectorPackageId(world), SectorPackageId(this));
    }
}

void CQWorldNode::LeaveSiblingRing()
{
    if (IsNone())
        return;
    const CQNodeHandle self = Handle();
    const CQNodeHandle next = NextSibling();
    const bool alone = next == self || next.IsNone();
    if (CQWorldNode* parent = Parent().Resolve()) {
        if (parent->FirstChild() == self)
            parent->FirstChild() = alone ? kNoNode : next;
    } else if (CQSector* sector = Sector()) {
        if (sector->firstTopLevel != nullptr && sector->firstTopLevel->Handle() == self)
            sector->firstTopLevel = alone ? nullptr : next.Resolve();
    }
    if (!alone) {
        CQWorldNode* before = PrevSibling().Resolve();
        CQWorldNode* after = next.Resolve();
        if (before != nullptr && after != nullptr) {
            before->NextSibling() = next;
            after->PrevSibling() = PrevSibling();
        }
    }
    NextSibling() = self;
    PrevSibling() = self;
}

void CQWorldNode::SetActive(int enable, int show, int recursive, int simulation)
{
    Enable(enable, 0);
    Show(uint32_t(show), 0);
    // A node switched off with its simulation takes its bodies out of their world, so that
    // nothing collides with or finds them; switched on, they come back at the node.
    if (simulation != 0) {
        if (SimulationObjectBase* object = AsSimulationObject(SimulationObject()))
            object->SetFrozen(enable == 0 ? 1 : 0, 0, 0);
    }
    if (!recursive)
        return;
    // Children from the first along the previous-sibling links.
    const CQNodeHandle first = FirstChild();
    CQNodeHandle at = first;
    while (!at.IsNone()) {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            break;
        at = child->PrevSibling();
        child->SetActive(enable, show, 1, simulation);
        if (at == first)
            break;
    }
}
