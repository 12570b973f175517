// The node-referencing behaviour's placement passes: each gather keeps the nodes whose records
// the camera still sees, detaches the others, and places free nodes (its own node, or nodes of
// its node's pool) at the free records it accepts.

#include "engine/world/node_referencing.h"

#include "engine/designer/entity_class.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/transform.h"

using korvex::engine::BehaviourPoolInfo;

namespace {

constinit uint32_t g_referenceGroupMask = 0xffffffffu;

// Room flags that count as reached this frame: reached by the walk, or keeping its
// cross-sector nodes.
constexpr uint32_t kRoomReachedOrKept = 0x8 | 0x10;
constexpr uint32_t kSectorReached = kSectorVisible | kSectorNoPortalVisibility;
// Node state: the visibility is tested per view.
constexpr uint32_t kNodeStateTestsVisibility = 0x40;
// The list bit a sector keeps for lists that drew something this pass.
constexpr uint32_t kListVisibleBit = 0x80;
// Attachment flags of a node placed at an anchored record: position, orientation and scale.
constexpr uint32_t kAnchorAttachFlags = 7;

const Quaternion kNoRotation = {0.0f, 0.0f, 0.0f, 1.0f};

PoolEntityRecord* EntityOf(const CQWorldNode* node)
{
    BehaviourPoolInfo* info = FindPoolInfo(node);
    return info != nullptr ? info->Entity() : nullptr;
}

CQBehaviourRoom* AsRoom(CQBehaviour* room)
{
    return room != nullptr && room->kind == kBehaviourKindRoom ? static_cast<CQBehaviourRoom*>(room) : nullptr;
}

CQMode_World* WorldOf(CQSector* sector, const CQNodeReferencing* owner)
{
    if (sector != nullptr && sector->world != nullptr)
        return sector->world;
    return owner != nullptr && owner->node != nullptr && !owner->node->IsNone() ? owner->node->GetWorld() : nullptr;
}

Vector3 CameraOf(const CQMode_World* world)
{
    return world != nullptr ? world->cameraPosition : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

// The pool the behaviour's node lends from: its own, else the one its reference draws from.
NodePool* LendingPool(const CQWorldNode* node)
{
    BehaviourPoolInfo* info = FindPoolInfo(node);
    if (info == nullptr)
        return nullptr;
    if (auto* own = dynamic_cast<NodePool*>(info->NodePool()))
        return own;
    auto* reference = dynamic_cast<NodePoolReference*>(info->PoolReference());
    return reference != nullptr ? dynamic_cast<NodePool*>(reference->sourcePool) : nullptr;
}

bool IsLockedInPool(const CQWorldNode* node)
{
    return (node->Flags() & kNodeLockedInPool) != 0;
}

// A pool member placed nowhere and not locked, whose class is the target's (any without one).
CQWorldNode* TakeFreeMember(NodePool* pool, const CQWorldNode* target)
{
    const CQEntityClass* wanted = target != nullptr && !target->IsNone() ? target->EntityInstance() : nullptr;
    for (int32_t i = 0; i < pool->count; ++i) {
        CQWorldNode* member = pool->members[i];
        if (member == nullptr || member->IsNone() || IsLockedInPool(member))
            continue;
        const PoolEntityRecord* entity = EntityOf(member);
        if (entity == nullptr || entity->currentRecord != nullptr)
            continue;
        if (wanted != nullptr && !member->IsOfClass(wanted->typeHash, 1))
            continue;
        return member;
    }
    return nullptr;
}

bool VisibleAgainst(CQWorldNode* node, const PlacementContext* ctx, const ViewRecord* planeSet)
{
    if (ctx->passValue == nullptr)
        return true;
    const CQMode_World* world = WorldOf(node->Sector(), ctx->owner);
    return node->UpdateVisibility(static_cast<const Frustum*>(ctx->passValue), CameraOf(world), planeSet) != 0;
}

void ResetSimulation(CQWorldNode* node)
{
    if (CQBehaviour* simulation = node->SimulationObject()) {
        simulation->Reset();
        simulation->SetDormant(false);
    }
}

} // namespace

uint32_t SetReferenceGroupMask(uint32_t mask)
{
    const uint32_t previous = g_referenceGroupMask;
    g_referenceGroupMask = mask;
    return previous;
}

uint32_t GetReferenceGroupMask()
{
    return g_referenceGroupMask;
}

CQWorldNode* ReferenceRecord::AnchorNode() const
{
    if (!(flags & kReferenceAnchored) || anchor == nullptr)
        return nullptr;
    CQWorldNode* at = anchor->node;
    return at != nullptr && !at->IsNone() ? at : nullptr;
}

CQSector* ReferenceRecord::GetSector() const
{
    if (!(flags & kReferenceAnchored))
        return sector;
    CQWorldNode* at = AnchorNode();
    return at != nullptr ? at->Sector() : nullptr;
}

CQBehaviour* ReferenceRecord::GetRoom() const
{
    if (!(flags & kReferenceAnchored))
        return room;
    CQWorldNode* at = AnchorNode();
    return at != nullptr ? at->Room() : nullptr;
}

bool ReferenceRecord::GetPlacement(Vector3* positionOut, Quaternion* orientationOut, Vector3* scaleOut,
                                   uint32_t* givenOut) const
{
    if (!(flags & kReferenceAnchored)) {
        *positionOut = {position[0], position[1], position[2], 1.0f};
        *orientationOut = {orientation[0], orientation[1], orientation[2], orientation[3]};
        *scaleOut = {scale[0], scale[1], scale[2], 1.0f};
        *givenOut = given;
        return true;
    }
    CQWorldNode* at = AnchorNode();
    const Transform* t = at != nullptr ? at->GetTransform(1) : nullptr;
    if (t == nullptr)
        return false;
    *positionOut = t->position;
    *orientationOut = t->rotation;
    *scaleOut = t->scale;
    *givenOut = kReferenceScaleGiven | kReferenceOrientationGiven;
    return true;
}

const ViewRecord* RoomPlaneSet(const CQBehaviour* room, int32_t* indexOut)
{
    *indexOut = -1;
    const CQBehaviourRoom* r = AsRoom(const_cast<CQBehaviour*>(room));
    if (r == nullptr || !(r->roomFlags & kRoomReached))
        return nullptr;
    const CQSector* sector = r->Sector();
    const CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    if (world == nullptr || world->visibility == nullptr || r->viewRecord < 0 || r->viewRecord >= kViewRecordCount)
        return nullptr;
    *indexOut = r->viewRecord;
    return &world->visibility->records[r->viewRecord];
}

namespace {

// Called for every record in every gather, so kept where the acceptance test can inline it;
// the common case (no room, a record of its own) reads the fields directly.
inline bool InRange(CQSector* sector, CQBehaviour* room, const ReferenceRecord& record, float rangeSquared,
                    float* distanceSquared)
{
    if (room != nullptr) {
        if (room->kind != kBehaviourKindRoom)
            return false;
        const auto* r = static_cast<const CQBehaviourRoom*>(room);
        sector = r->node != nullptr && !r->node->IsNone() ? r->node->Sector() : nullptr;
        if (sector == nullptr || !(sector->sectorFlags & kSectorReached) || !(r->roomFlags & kRoomReachedOrKept))
            return false;
    } else if (sector == nullptr || !(sector->sectorFlags & kSectorReached)) {
        return false;
    }
    if (rangeSquared == 0.0f)
        return true;
    float x = record.position[0];
    float y = record.position[1];
    float z = record.position[2];
    if (record.flags & kReferenceAnchored) {
        Vector3 position;
        Quaternion orientation;
        Vector3 scale;
        uint32_t given = 0;
        if (!record.GetPlacement(&position, &orientation, &scale, &given))
            return false;
        x = position.x;
        y = position.y;
        z = position.z;
    }
    const CQMode_World* world = sector->world;
    if (world == nullptr)
        return false;
    const float dx = x - world->cameraPosition.x;
    const float dy = y - world->cameraPosition.y;
    const float dz = z - world->cameraPosition.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (distanceSquared != nullptr)
        *distanceSquared = d2;
    return !(d2 > rangeSquared);
}

} // namespace

bool IsReferenceInRange(CQSector* sector, CQBehaviour* room, const ReferenceRecord& record, float rangeSquared,
                        float* distanceSquared)
{
    return InRange(sector, room, record, rangeSquared, distanceSquared);
}

namespace {

// Everything AcceptReference does; it answers the commonest case itself, where this would
// only add the work of a larger function's entry and exit to each record.
[[gnu::noinline]] float AcceptReferenceWhole(PlacementContext* ctx)
{
    ReferenceRecord* record = ctx->record;
    CQWorldNode* placed = ctx->node;
    if (record == nullptr)
        return 0.0f;
    const bool anchored = (record->flags & kReferenceAnchored) != 0;
    if (anchored) {
        CQWorldNode* at = record->AnchorNode();
        if (at == nullptr || !(at->Flags() & kNodeShown))
            return 0.0f;
    }
    if ((record->flags & kReferenceGroupMask & g_referenceGroupMask) == 0)
        return 0.0f;
    const NodeRenderItem* item = placed != nullptr ? placed->RenderItem() : nullptr;
    const float range = item != nullptr ? item->maxDistance : 0.0f;
    CQBehaviour* room = anchored ? record->GetRoom() : record->room;
    const bool inRange = InRange(anchored ? record->GetSector() : record->sector, room, *record, range, nullptr);
    // Nothing left to do but answer (no node, or a placed node with nothing to cull against):
    // answered without a branch on the distance, which no predictor guesses.
    if (placed == nullptr || (record->user != nullptr && (item == nullptr || ctx->passValue == nullptr)))
        return inRange ? 1.0f : 0.0f;
    if (!inRange)
        return 0.0f;
    if (record->user == nullptr)
        CQNodeReferencing::ApplyPlacement(ctx);
    // Without a view volume (or a render item) there is nothing to cull against.
    if (item == nullptr || ctx->passValue == nullptr)
        return 1.0f;
    int32_t index = -1;
    const ViewRecord* planeSet = RoomPlaneSet(room, &index);
    return VisibleAgainst(placed, ctx, planeSet) ? 1.0f : 0.0f;
}

} // namespace

float CQNodeReferencing::AcceptReference(PlacementContext* ctx)
{
    const ReferenceRecord* record = ctx->record;
    const CQWorldNode* placed = ctx->node;
    // A record of its own place, already placed, with no view volume to cull against: the
    // group and the range answer it.
    if (record == nullptr || (record->flags & kReferenceAnchored) || placed == nullptr || record->user == nullptr ||
        ctx->passValue != nullptr)
        return AcceptReferenceWhole(ctx);
    if ((record->flags & kReferenceGroupMask & g_referenceGroupMask) == 0)
        return 0.0f;
    const NodeRenderItem* item = placed->RenderItem();
    const float range = item != nullptr ? item->maxDistance : 0.0f;
    // 1.0 or 0.0 by conversion, not by a branch on the distance, which no predictor guesses.
    return float(InRange(record->sector, record->room, *record, range, nullptr));
}

void CQNodeReferencing::ApplyPlacement(PlacementContext* ctx)
{
    CQWorldNode* placed = ctx->node;
    Transform* t = placed != nullptr && !placed->IsNone() ? placed->GetTransform(1) : nullptr;
    if (t == nullptr || ctx->record == nullptr)
        return;
    const BehaviourPoolInfo* info = FindPoolInfo(placed);
    if (!(ctx->workingFlags & kPlacementSaved) &&
        ((info != nullptr && info->Membership() != nullptr) || !placed->FirstChild().IsNone())) {
        ctx->savedFlags = t->flags;
        ctx->savedPosition = t->position;
        ctx->savedRotation = t->rotation;
        ctx->savedScale = t->scale;
        ctx->workingFlags |= kPlacementSaved;
    }
    Vector3 position;
    Quaternion orientation;
    Vector3 scale;
    uint32_t given = 0;
    if (!ctx->record->GetPlacement(&position, &orientation, &scale, &given))
        return;
    t->SetPosition(position);
    if (given & kReferenceOrientationGiven)
        t->SetRotation(orientation);
    else if (t->flags & kTransformRotated)
        t->SetRotation(kNoRotation);
    if (given & kReferenceScaleGiven)
        t->SetScale(scale.x, scale.y, scale.z);
    else if (t->flags & kTransformScaled)
        t->SetScale(1.0f, 1.0f, 1.0f);
}

int CQNodeReferencing::RegisterVisibleNode(CQWorldNode* visited, void* user)
{
    auto* ctx = static_cast<PlacementContext*>(user);
    if (!(visited->Flags() & kNodeRenderable) || visited->RenderItem() == nullptr)
        return 1;
    if (!(visited->Flags() & kNodeShown))
        visited->Show(1, 0);
    ReferenceRecord* record = ctx->record;
    CQBehaviour* room = record != nullptr ? record->GetRoom() : nullptr;
    int32_t index = -1;
    const ViewRecord* planeSet = RoomPlaneSet(room, &index);
    uint32_t& state = visited->StateFlags();
    const uint32_t options = ctx->owner != nullptr ? ctx->owner->context.options : ctx->options;
    if (((state & kNodeStateTestsVisibility) && visited != ctx->node) || (options & kPlacementOptionPass)) {
        const CQBehaviourRoom* r = AsRoom(room);
        bool visible = false;
        if (room == nullptr || (r != nullptr && (r->roomFlags & kRoomReachedOrKept)))
            visible = VisibleAgainst(visited, ctx, planeSet);
        if (!visible) {
            auto* own = static_cast<CQBehaviour*>(visited->RenderItem()->room);
            int32_t ownIndex = -1;
            const ViewRecord* ownSet = RoomPlaneSet(own, &ownIndex);
            if (ownSet != nullptr) {
                visible = VisibleAgainst(visited, ctx, ownSet);
                if (visible)
                    index = ownIndex;
            }
        }
        state = visible ? state | kNodeStateVisible : state & ~kNodeStateVisible;
    }
    const bool visible = !(state & kNodeStateTestsVisibility) || (state & kNodeStateVisible);
    if (!visible)
        return 1;
    CQSector* sector = record != nullptr ? record->GetSector() : nullptr;
    CQMode_World* world = WorldOf(sector, ctx->owner);
    if (world == nullptr)
        return 1;
    world->RegisterNodeRenderItems(visited, int8_t(index), -1);
    if (CQSector* home = visited->Sector())
        home->SetListUnionBits(CQSector::ListIndexOfNode(visited), kListVisibleBit, kListVisibleBit);
    world->listsChanged = 1;
    return 1;
}

int CQNodeReferencing::KeepOrDrop(PlacementContext* ctx)
{
    CQWorldNode* placed = ctx->node;
    if (placed->Flags() & kNodeDynamicBounds)
        placed->UpdateBounds();
    float (*accept)(PlacementContext*) = ctx->accept != nullptr ? ctx->accept : &AcceptReference;
    if (!(accept(ctx) > 0.0f)) {
        DetachNode(ctx);
        return 0;
    }
    if (ctx->workingFlags & kPlacementRegister)
        placed->VisitSubtree(&RegisterVisibleNode, ctx, 1);
    return 1;
}

void CQNodeReferencing::SetNodeRecord(CQWorldNode* placed, ReferenceRecord* record)
{
    PoolEntityRecord* entity = EntityOf(placed);
    if (entity == nullptr)
        return;
    if (entity->currentRecord != nullptr && entity->currentRecord->user == placed)
        entity->currentRecord->user = nullptr;
    entity->currentRecord = record;
    if (record != nullptr)
        record->user = placed;
}

void CQNodeReferencing::PlaceNode(PlacementContext* ctx)
{
    CQWorldNode* placed = ctx->node;
    ReferenceRecord* record = ctx->record;
    PoolEntityRecord* entity = EntityOf(placed);
    if (entity != nullptr && entity->placeHook != nullptr)
        entity->placeHook(placed, record, entity->hookData);
    if (ctx->workingFlags & kPlacementApply)
        ApplyPlacement(ctx);
    if (record->instance != nullptr) {
        if (placed->EntityInstance() != record->instance)
            placed->ReplaceEntityInstance(record->instance);
    } else if (entity != nullptr && placed->EntityInstance() != entity->instance) {
        placed->ReplaceEntityInstance(entity->instance);
    }
    if (ctx->workingFlags & kPlacementCopyToMoving) {
        Transform* base = placed->GetTransform(1);
        Transform* moving = placed->TransformField();
        if (base != nullptr && moving != nullptr && moving != base) {
            const uint16_t pose = kTransformScaled | kTransformRotated;
            moving->flags = uint16_t((moving->flags & ~pose) | (base->flags & pose));
            moving->position = base->position;
            moving->rotation = base->rotation;
            moving->scale = base->scale;
            if (ctx->workingFlags & kPlacementSaved) {
                base->flags = uint16_t((base->flags & ~pose) | (ctx->savedFlags & pose));
                base->position = ctx->savedPosition;
                base->rotation = ctx->savedRotation;
                base->scale = ctx->savedScale;
            }
        }
        ResetSimulation(placed);
    }
    SetNodeRecord(placed, record);
    if (ctx->workingFlags & kPlacementRegister) {
        if (ctx->workingFlags & kPlacementWalkSubtree)
            placed->VisitSubtree(&RegisterVisibleNode, ctx, 1);
        else if (!(placed->Flags() & kNodeShown))
            placed->Show(1, 0);
    }
    if (ctx->workingFlags & kPlacementCopyToMoving) {
        placed->PropagateTransform(0, nullptr);
        CQWorldNode* at = record->AnchorNode();
        const uint32_t options = ctx->owner != nullptr ? ctx->owner->context.options : ctx->options;
        if ((options & kPlacementOptionAttach) && at != nullptr && !(placed->Flags() & kNodeStatic) &&
            !(at->Flags() & kNodeStatic))
            placed->AttachToNode(at, 0, kAnchorAttachFlags, nullptr, 0);
    }
    if (entity != nullptr && entity->leaveHook != nullptr)
        entity->leaveHook(placed, record, entity->hookData);
}

void CQNodeReferencing::DetachNode(PlacementContext* ctx)
{
    CQWorldNode* placed = ctx->node;
    if (placed == nullptr || placed->IsNone())
        return;
    PoolEntityRecord* entity = EntityOf(placed);
    ReferenceRecord* record = entity != nullptr ? entity->currentRecord : ctx->record;
    if (entity != nullptr && entity->leaveHook != nullptr)
        entity->leaveHook(placed, record, entity->hookData);
    if (CQWorldNode* at = record != nullptr ? record->AnchorNode() : nullptr) {
        // Only the attachment to this anchor is let go: other nodes may follow it too.
        auto* attachment = static_cast<NodeAttachment*>(placed->Attachment());
        if (attachment != nullptr && attachment->parent == at)
            placed->DetachFromNode();
        at->PropagateTransform(0, nullptr);
    }
    placed->PropagateTransform(0, nullptr);
    ResetSimulation(placed);
    SetNodeRecord(placed, nullptr);
    if (ctx->workingFlags & kPlacementRegister)
        placed->Show(0, 0);
}

int CQNodeReferencing::ReleaseNode(CQWorldNode* placed)
{
    if (placed == nullptr || placed->IsNone())
        return 0;
    PlacementContext released = context;
    released.node = placed;
    const PoolEntityRecord* entity = EntityOf(placed);
    released.record = entity != nullptr ? entity->currentRecord : nullptr;
    released.workingFlags = context.flags;
    DetachNode(&released);
    return 1;
}

int CQNodeReferencing::RecheckPooledNodes()
{
    NodePool* pool = LendingPool(node);
    context.placesLeft = 0;
    if (pool == nullptr)
        return 4;
    for (int32_t i = 0; i < pool->count; ++i) {
        CQWorldNode* member = pool->members[i];
        if (member != nullptr && !member->IsNone() && !IsLockedInPool(member))
            ++context.placesLeft;
    }
    for (int32_t i = 0; i < pool->count; ++i) {
        CQWorldNode* member = pool->members[i];
        const PoolEntityRecord* entity = member != nullptr && !member->IsNone() ? EntityOf(member) : nullptr;
        if (entity == nullptr || entity->currentRecord == nullptr)
            continue;
        context.currentNode = context.node = member;
        context.currentRecord = context.record = entity->currentRecord;
        if (KeepOrDrop(&context))
            --context.placesLeft;
    }
    return 4;
}

void CQNodeReferencing::UpdatePlacements(const Frustum* view)
{
    if (node == nullptr || node->IsNone())
        return;
    context.currentRecord = nullptr;
    context.currentNode = nullptr;
    context.passValue = view;
    context.workingFlags = context.flags;
    NodePool* pool = LendingPool(node);
    if (pool != nullptr && pool->count > 0) {
        RecheckPooledNodes();
    } else if (!IsLockedInPool(node)) {
        const PoolEntityRecord* entity = EntityOf(node);
        context.placesLeft = 1;
        if (entity != nullptr && entity->currentRecord != nullptr) {
            context.currentNode = context.node = node;
            context.currentRecord = context.record = entity->currentRecord;
            if (KeepOrDrop(&context))
                return;
        }
    } else {
        context.placesLeft = 0;
    }
    float (*accept)(PlacementContext*) = context.accept != nullptr ? context.accept : &AcceptReference;
    for (uint32_t i = recordCount; i-- > 0 && context.placesLeft > 0;) {
        ReferenceRecord* record = &records[i];
        if (record->user != nullptr)
            continue;
        context.currentRecord = context.record = record;
        CQWorldNode* candidate = node;
        if (pool != nullptr && pool->count > 0) {
            if (context.options & kPlacementOptionTestFirst) {
                context.node = nullptr;
                if (!(accept(&context) > 0.0f))
                    continue;
            }
            candidate = TakeFreeMember(pool, record->target);
            if (candidate == nullptr)
                continue;
        } else if (EntityOf(node) == nullptr || EntityOf(node)->currentRecord != nullptr) {
            // The own node is placed only once adopted, and at one record at a time.
            break;
        }
        context.currentNode = context.node = candidate;
        context.workingFlags &= ~kPlacementSaved;
        if (accept(&context) > 0.0f) {
            PlaceNode(&context);
            context.currentNode = nullptr;
            --context.placesLeft;
        }
    }
}

void UpdateWorldPlacements(CQMode_World* world, const Frustum* view)
{
    if (world == nullptr || !(world->worldFlags & kWorldHasNodeReferences))
        return;
    for (uint32_t s = 0; s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindNodeReferencing); ++i) {
            auto* referencing = static_cast<CQNodeReferencing*>(sector->KindAt(kBehaviourKindNodeReferencing, i));
            if (referencing->context.options & kPlacementOptionPass)
                referencing->UpdatePlacements(view);
        }
    }
}
