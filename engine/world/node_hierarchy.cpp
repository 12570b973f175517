// The node hierarchy: moving a node under another parent, into another sector or another
// world (`Reparent`), leaving the sibling ring, joining and leaving a sector and a world,
// the node's room, and the walks over a node's children.

#include "engine/resources/package_handler.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_pools.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

#include <cstdlib>

namespace {

CQMode_World* WorldOf(const CQSector* sector)
{
    return sector != nullptr ? sector->world : nullptr;
}

// The state of the package the sector's nodes come from; -1 without one.
int PackageState(const CQSector* sector)
{
    const PackageRecord* record = sector->GetPackageRecord();
    return record != nullptr ? int(record->state) : -1;
}

// Refreshes a moved child's drawn transform from its base one when the child moves on its own.
void RefreshMoved(CQWorldNode* node)
{
    if (node->TransformField() != nullptr && (node->Flags() & kNodeEnabled) && !(node->Flags() & kNodeStatic))
        node->UpdateTransform();
}

} // namespace

void CQWorldNode::Unlink()
{
    if (IsNone())
        return;
    const CQNodeHandle self = Handle();
    const CQNodeHandle next = NextSibling();
    const CQNodeHandle prev = PrevSibling();
    const bool alone = next.IsNone() || next == self;
    if (!alone) {
        if (CQWorldNode* after = next.Resolve())
            after->PrevSibling() = prev;
        if (CQWorldNode* before = prev.Resolve())
            before->NextSibling() = next;
    }
    if (CQWorldNode* parent = Parent().Resolve()) {
        if (parent->FirstChild() == self)
            parent->FirstChild() = alone ? kNoNode : next;
    }
    if (Sector() != nullptr)
        LeaveSector();
    NextSibling() = kNoNode;
    PrevSibling() = kNoNode;
}

void CQWorldNode::JoinSector(CQSector* sector)
{
    Sector() = sector;
    sector->AddNodeToLists(this);
    CQWorldNode* parent = Parent().Resolve();
    SetRoom(parent != nullptr ? parent->Room() : nullptr);
    // The render room's sector test (state flag 0x400) comes with the rooms: until they are
    // resolved the render item holds the room's name hash.
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnEnterSector(sector); });
    if (sector->world != nullptr && (sector->world->worldFlags & kWorldReflectionPlanes) && RenderItem() != nullptr)
        sector->AddToRenderTables(this);
}

void CQWorldNode::LeaveSector()
{
    CQSector* sector = Sector();
    if (sector == nullptr)
        return;
    // The sector's lists take the node out of its render tables as well.
    SetRoom(nullptr);
    sector->RemoveNodeFromLists(this);
    Sector() = nullptr;
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnLeaveSector(sector); });
}

void CQWorldNode::SetRoom(CQBehaviour* room)
{
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnRoomChanged(room); });
    Room() = room;
    if (room != nullptr && TransformField() != nullptr)
        SetFlags(kNodeStateTransformChanged, kNodeStateTransformChanged, 0, 1);
}

void CQWorldNode::AddToWorld(CQMode_World* world)
{
    if (world == nullptr || IsNone())
        return;
    world->AddToNameTree(this);
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnAddToWorld(world); });
}

void CQWorldNode::RemoveFromWorld(CQMode_World* world)
{
    if (IsNone())
        return;
    // The world's item list keeps node pointers from frame to frame: a node leaving it must
    // take its items along, or a later frame would draw or clear them through a node that
    // has moved on or gone.
    // The pool the node belongs to hears of it: a source's own pool, else a member's.
    if (korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(this)) {
        const PoolMembershipRecord* membership = info->Membership();
        NodePoolObject* pool = info->NodePool() != nullptr                           ? info->NodePool()
                               : membership != nullptr && membership->index >= 0 ? membership->pool
                                                                                   : nullptr;
        if (pool != nullptr && pool->listener != nullptr)
            pool->listener->OnNodeLeavesWorld(pool, this);
    }
    CQMode_World* owner = world != nullptr ? world : WorldOf(Sector());
    if (owner != nullptr && RenderItem() != nullptr)
        owner->RemoveNodeRenderItems(this);
    RemoveFromNameTree(world);
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnRemoveFromWorld(world); });
}

void CQWorldNode::MoveToWorld(CQMode_World* oldWorld, CQMode_World* newWorld, int flag)
{
    if (newWorld == nullptr)
        newWorld = WorldOf(Sector());
    RemoveFromWorld(oldWorld);
    if (SimulationObjectBase* object = AsSimulationObject(SimulationObject()))
        object->OnRemovedFromWorld(0);
    AddToWorld(newWorld);
    const CQNodeHandle first = FirstChild();
    CQNodeHandle at = first;
    while (CQWorldNode* child = at.Resolve()) {
        at = child->NextSibling();
        child->MoveToWorld(oldWorld, newWorld, flag);
        if (at == first || at.IsNone())
            break;
    }
}

void CQWorldNode::Reparent(CQWorldNode* newParent, CQWorldNode* sibling, int carry, CQSector* sector)
{
    CQSector* const oldSector = Sector();
    if (IsNone() || oldSector == nullptr)
        return;
    CQSector* newSector = oldSector;
    if (sibling != nullptr)
        newSector = sibling->Sector();
    else if (newParent != nullptr)
        newSector = newParent->Sector();
    else if (sector != nullptr)
        newSector = sector;
    if (newSector == nullptr)
        return;
    // Nothing may hang under itself or its own subtree: the rings would close on themselves.
    if (newParent != nullptr && (newParent == this || newParent->Handle() == Handle() || newParent->IsDescendantOf(this)))
        return;
    const bool parentChanges = !(newParent != nullptr && newParent->Handle() == Parent());
    CQMode_World* const oldWorld = WorldOf(oldSector);
    CQMode_World* const newWorld = WorldOf(newSector);
    const bool worldChanges = newWorld != oldWorld;
    const bool sectorChanges = newSector != oldSector;

    if (worldChanges)
        RemoveFromWorld(oldWorld);
    if (sectorChanges && oldSector->IsLoaded() && !newSector->IsLoaded() && (StateFlags() & kNodeStateSectorBound))
        Behaviours().CallSectorUnbound();
    // Within one world a node may still leave its home world's sectors for a placed instance's.
    if (sectorChanges && !worldChanges && oldWorld != nullptr)
        oldWorld->TrackNodeTransfer(this, oldSector, newSector);

    if (parentChanges)
        Unlink();
    else if (sectorChanges)
        LeaveSector();
    else if (newParent != nullptr)
        SetRoom(newParent->Room());

    if (SimulationObjectBase* object = AsSimulationObject(SimulationObject())) {
        CQWorldNode* place = newParent;
        if (place == nullptr && sibling != nullptr)
            place = sibling->Parent().Resolve();
        object->MoveToSector(place, newSector);
    }

    if (parentChanges) {
        if (newParent != nullptr)
            newSector->AddNodeUnder(this, newParent);
        else
            newSector->AddNode(this, sibling);
    } else if (Sector() == nullptr) {
        JoinSector(newSector);
    } else if (newParent != nullptr) {
        SetRoom(newParent->Room());
    }

    if (worldChanges)
        AddToWorld(newWorld);
    if (sectorChanges) {
        if (newSector->IsLoaded() && !oldSector->IsLoaded() && (StateFlags() & kNodeStateSectorBound))
            Behaviours().CallSectorBound();
        if (!(Flags() & kNodeDormant) && ((newSector->sectorFlags & kSectorDormant) || IsUpdateSkipped())) {
            EachBehaviour(this, [](CQBehaviour* b) { b->SetDormant(true); });
            Flags() |= kNodeDormant;
        }
    }

    // The children follow into the new sector, world and room, keeping their places. Their
    // drawn transforms are refreshed only when the node comes from a sector whose package
    // is not loaded into one whose package is: until then their bases were not kept moving.
    const bool refresh = sectorChanges && PackageState(oldSector) != kPackageLoaded &&
                         PackageState(newSector) == kPackageLoaded;
    if (CQWorldNode* first = FirstChild().Resolve()) {
        const CQNodeHandle self = Handle();
        const CQNodeHandle firstHandle = first->Handle();
        // A behaviour may take a child elsewhere as it moves: the child is brought back once
        // and the walk starts again after the first child. Each child is brought back at most
        // once and no walk takes more steps than twice the children, so it always ends.
        int children = 1;
        for (CQNodeHandle at = first->NextSibling(); !(at == firstHandle) && !at.IsNone(); ++children) {
            CQWorldNode* next = at.Resolve();
            if (next == nullptr)
                break;
            at = next->NextSibling();
        }
        int returns = 0;
        CQNodeHandle at = firstHandle;
        for (int steps = 0; steps < 2 * children + 2; ++steps) {
            CQWorldNode* child = at.Resolve();
            if (child == nullptr)
                break;
            child->Reparent(this, nullptr, 0, nullptr);
            if (child->Parent() == self) {
                if (refresh)
                    RefreshMoved(child);
                at = child->NextSibling();
            } else {
                if (returns++ == children)
                    break;
                child->Reparent(this, nullptr, 0, nullptr);
                if (refresh)
                    RefreshMoved(child);
                at = first->NextSibling();
            }
            if (at == firstHandle || at.IsNone())
                break;
        }
    }
    // Attached nodes that are not below this node follow it into its room's node.
    if (carry && Room() != nullptr) {
        if (auto* head = static_cast<NodeAttachment*>(Attachments())) {
            NodeAttachment* record = head;
            do {
                NodeAttachment* next = record->next;
                CQWorldNode* attached = record->node;
                CQWorldNode* roomNode = Room()->node;
                if (attached != nullptr && roomNode != nullptr && !attached->IsDescendantOf(this) &&
                    attached->Room() != nullptr && attached->Room() != Room() && attached != roomNode) {
                    attached->Reparent(roomNode, nullptr, 0, nullptr);
                    RefreshMoved(attached);
                }
                record = next;
            } while (record != head && Attachments() == head);
        }
    }
    EachBehaviour(this, [&](CQBehaviour* b) { b->OnAttach(newParent, sibling, carry, sector); });
}

bool CQWorldNode::IsDescendantOf(const CQWorldNode* node) const
{
    if (node == nullptr || node->IsNone() || IsNone())
        return false;
    const CQNodeHandle target = node->Handle();
    int guard = 0;
    for (CQWorldNode* at = Parent().Resolve(); at != nullptr && guard < 65536; at = at->Parent().Resolve(), ++guard)
        if (at->Handle() == target)
            return true;
    return false;
}

CQBehaviour* CQWorldNode::FindSimulation(int useDefault) const
{
    if (IsNone())
        return nullptr;
    int guard = 0;
    for (const CQWorldNode* at = this; at != nullptr && guard < 65536; at = at->Parent().Resolve(), ++guard)
        if (CQBehaviour* simulation = at->GetBehaviour(kBehaviourKindSimulation))
            return simulation;
    if (!useDefault || Sector() == nullptr || Sector()->world == nullptr)
        return nullptr;
    CQSector* first = Sector()->world->firstSector;
    return first != nullptr && first->KindCount(kBehaviourKindSimulation) > 0 ? first->KindAt(kBehaviourKindSimulation, 0)
                                                                             : nullptr;
}

bool CQWorldNode::IsUpdateSkipped() const
{
    if (!(Flags() & kNodeEnabled))
        return true;
    return (Flags() & kNodeCullUntilLoaded) && Sector() != nullptr && !Sector()->IsLoaded();
}

CQWorldNode* CQWorldNode::ParentOrSelf(CQWorldNode* node, int useParent)
{
    if (useParent != 1)
        return node;
    return node != nullptr ? node->Parent().Resolve() : nullptr;
}

int CQWorldNode::CollectChildrenOfKind(uint8_t kind, CQWorldNode** out, int32_t* count, int32_t limit) const
{
    CQWorldNode* first = FirstChild().Resolve();
    if (first == nullptr)
        return 1;
    const CQNodeHandle firstHandle = first->Handle();
    CQNodeHandle at = first->NextSibling();
    for (;;) {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            return 1;
        const bool last = child->Handle() == firstHandle;
        at = child->NextSibling();
        if (kind == kAnyNodeKind || child->GetBehaviour(kind) != nullptr) {
            if (out != nullptr)
                out[*count] = child;
            ++*count;
            if (*count == limit)
                return 0;
        }
        if (child->CollectChildrenOfKind(kind, out, count, limit) == 0)
            return 0;
        if (last)
            return 1;
    }
}

int32_t CQWorldNode::CollectChildren(uint8_t kind, CQWorldNode*** out, int32_t* outCount) const
{
    int32_t count = 0;
    CollectChildrenOfKind(kind, nullptr, &count, -1);
    CQWorldNode** array = nullptr;
    if (count > 0) {
        array = static_cast<CQWorldNode**>(std::malloc(sizeof(CQWorldNode*) * size_t(count)));
        int32_t filled = 0;
        if (array != nullptr)
            CollectChildrenOfKind(kind, array, &filled, count);
        else
            count = 0;
    }
    *out = array;
    if (outCount != nullptr)
        *outCount = count;
    return count;
}

int CQWorldNode::VisitSubtree(int (*visit)(CQWorldNode* node, void* user), void* user, int includeSelf)
{
    if (includeSelf && visit(this, user) == 0)
        return 0;
    CQWorldNode* first = FirstChild().Resolve();
    if (first == nullptr)
        return 1;
    const CQNodeHandle firstHandle = first->Handle();
    CQNodeHandle at = firstHandle;
    do {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            return 1;
        at = child->PrevSibling();
        if (child->VisitSubtree(visit, user, 1) == 0)
            return 0;
    } while (!(at == firstHandle) && !at.IsNone());
    return 1;
}
