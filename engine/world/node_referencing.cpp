#include "engine/world/node_referencing.h"

#include "engine/designer/entity_class.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace {

// The anchor's node reference stops reading the record (each side forgets the other).
void UnlinkAnchor(ReferenceRecord& record)
{
    auto* anchor = static_cast<CQBehaviourNodeRef*>(record.anchor);
    if (anchor != nullptr && anchor->record == &record)
        anchor->record = nullptr;
    record.anchor = nullptr;
}

} // namespace

void ReferenceRecord::Reset()
{
    room = nullptr;
    sector = nullptr;
    UnlinkAnchor(*this);
    flags &= ~0xffffu;
    given = 0;
    user = nullptr;
}

CQNodeReferencing::CQNodeReferencing(CQWorldNode* owner) : CQNodeReferencing(owner, 0) {}

CQNodeReferencing::CQNodeReferencing(CQWorldNode* owner, uint32_t recordCount)
    : CQBehaviour(owner, kBehaviourKindNodeReferencing)
{
    flags |= kBehaviourNotCloned;
    SetRecordCount(recordCount);
    context.owner = this;
    context.flags = kPlacementRegister | kPlacementCopyToMoving | kPlacementWalkSubtree;
    context.options = 0x1 | 0x2;
    context.passValue = nullptr;
}

CQNodeReferencing::~CQNodeReferencing()
{
    FreeRecords();
}

uint32_t CQNodeReferencing::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQNodeReferencing::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQNodeReferencing::OnAddToWorld(CQMode_World* world)
{
    // The world's gather runs the placement passes only when some behaviour asks for them.
    if (world != nullptr)
        world->worldFlags |= kWorldHasNodeReferences;
}

int CQNodeReferencing::Notify(CQMode_World* world, int stage)
{
    if (stage == kNodePoolStage)
        AdoptPoolNodes();
    CQSector* home = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* own = home != nullptr ? home->world : world;
    for (uint32_t i = recordCount; i-- > 0;) {
        const ReferenceRecord& record = records[i];
        if (record.instance != nullptr && !(record.flags & kReferenceAnchored))
            record.instance->ResolveReferences(own, nullptr, uint32_t(stage));
    }
    return 1;
}

void CQNodeReferencing::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    for (uint32_t i = recordCount; i-- > 0;) {
        const ReferenceRecord& record = records[i];
        if (record.instance != nullptr && !(record.flags & kReferenceAnchored))
            record.instance->Activate(world, firstPackage, sectorPackage);
    }
}

void CQNodeReferencing::Deactivate()
{
    for (uint32_t i = recordCount; i-- > 0;) {
        const ReferenceRecord& record = records[i];
        if (record.instance != nullptr && !(record.flags & kReferenceAnchored))
            record.instance->Deactivate();
    }
}

namespace {

struct Adoption {
    CQNodeReferencing* owner;
};

int AdoptVisited(CQWorldNode* visited, void* user)
{
    if (!(visited->Flags() & kNodeRenderable))
        return 1;
    visited->Enable(0, 0);
    visited->Show(0, 0);
    auto* info = static_cast<korvex::engine::BehaviourPoolInfo*>(visited->GetPoolInfo());
    PoolInfoObjects* objects = info != nullptr ? info->EnsureObjects() : nullptr;
    if (objects != nullptr && objects->entity == nullptr) {
        objects->entity = new (std::nothrow) PoolEntityRecord{};
        if (objects->entity != nullptr)
            objects->entity->referencing = static_cast<Adoption*>(user)->owner;
    }
    return 1;
}

} // namespace

void CQNodeReferencing::AdoptNode(CQWorldNode* adopted)
{
    if (adopted == nullptr || adopted->IsNone())
        return;
    Adoption adoption{this};
    adopted->VisitSubtree(&AdoptVisited, &adoption, 1);
    korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(adopted);
    PoolEntityRecord* entity = info != nullptr ? info->Entity() : nullptr;
    if (entity == nullptr || entity->instance == adopted->EntityInstance())
        return;
    if (entity->instance != nullptr)
        entity->instance->Release();
    entity->instance = adopted->EntityInstance();
    if (entity->instance != nullptr)
        entity->instance->AddRef();
}

void CQNodeReferencing::AdoptPoolNodes()
{
    if (node == nullptr || node->IsNone())
        return;
    auto* info = static_cast<korvex::engine::BehaviourPoolInfo*>(node->GetPoolInfo());
    if (info == nullptr)
        return;
    if (info->Membership() == nullptr && info->NodePool() == nullptr) {
        if (info->Entity() == nullptr)
            AdoptNode(node);
        return;
    }
    auto* pool = dynamic_cast<NodePool*>(info->NodePool());
    if (pool == nullptr)
        return;
    for (int32_t i = 0; i < pool->count; ++i) {
        CQWorldNode* member = pool->members[i];
        if (member == nullptr || member->IsNone())
            continue;
        korvex::engine::BehaviourPoolInfo* memberInfo = FindPoolInfo(member);
        if (memberInfo == nullptr || memberInfo->Entity() == nullptr)
            AdoptNode(member);
    }
}

void CQNodeReferencing::ReleaseAllNodes()
{
    for (uint32_t i = recordCount; i-- > 0;) {
        CQWorldNode* placed = records[i].user;
        if (placed == nullptr)
            continue;
        placed->SetActive(0, 0, 1, 0);
        SetNodeRecord(placed, nullptr);
        records[i].user = nullptr;
    }
}

void CQNodeReferencing::FreeRecords()
{
    // A bound anchored record borrows the anchor node's instance; every other holds its own
    // (an anchored record left unbound still holds the one the file gave it).
    for (uint32_t i = recordCount; i-- > 0;) {
        ReferenceRecord& record = records[i];
        // A placed node must not keep naming a freed record.
        if (record.user != nullptr)
            SetNodeRecord(record.user, nullptr);
        record.user = nullptr;
        if (!record.instanceBorrowed && record.instance != nullptr)
            record.instance->Release();
        record.instance = nullptr;
        record.instanceBorrowed = false;
        // A node reference on an anchor must not keep reading a freed record.
        UnlinkAnchor(record);
    }
    delete[] records;
    records = nullptr;
    recordCount = 0;
}

void CQNodeReferencing::SetRecordCount(uint32_t n)
{
    FreeRecords();
    if (n == 0)
        return;
    records = new (std::nothrow) ReferenceRecord[n];
    if (records == nullptr)
        return;
    recordCount = n;
    for (uint32_t i = 0; i < n; ++i)
        records[i].Reset();
}

void CQNodeReferencing::PrepareReferences()
{
    CQSector* home = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = home != nullptr ? home->world : nullptr;
    if (world == nullptr)
        return;
    for (uint32_t i = recordCount; i-- > 0;) {
        if (records[i].flags & kReferenceAnchored)
            BindAnchored(world, records[i]);
        else
            BindNamed(world, records[i]);
    }
}

void CQNodeReferencing::BindAnchored(CQMode_World* world, ReferenceRecord& record)
{
    CQWorldNode* anchorNode = nullptr;
    CQBehaviour* found = world->FindBehaviourOnNode(record.anchorHash, kBehaviourKindNodeRef, &anchorNode);
    if (found == nullptr || anchorNode == nullptr)
        return;
    auto* anchor = static_cast<CQBehaviourNodeRef*>(found);
    if (record.anchor != found)
        UnlinkAnchor(record);
    // A node reference stands for one record at a time.
    if (anchor->record != nullptr && anchor->record != &record)
        UnlinkAnchor(*anchor->record);
    record.anchor = anchor;
    anchor->record = &record;
    anchor->referencing = this;
    record.room = nullptr;
    // The instance read with the record gives way to the anchor's, which is only borrowed.
    if (!record.instanceBorrowed && record.instance != nullptr)
        record.instance->Release();
    record.instance = anchorNode->EntityInstance();
    record.instanceBorrowed = true;
}

void CQNodeReferencing::BindNamed(CQMode_World* world, ReferenceRecord& record)
{
    if (record.roomHash == 0)
        return;
    if (CQSector* sector = world->FindSectorByHash(record.roomHash)) {
        record.sector = sector;
        record.room = nullptr;
        return;
    }
    if (record.sector != nullptr)
        return;
    CQWorldNode* named = world->FindNodeByHash(record.roomHash, nullptr, nullptr, 0);
    if (named == nullptr)
        return;
    CQBehaviour* room = named->GetBehaviour(kBehaviourKindRoom);
    record.room = room != nullptr ? room : named->Room();
    record.sector = named->Sector();
}

void PrepareWorldReferences(CQMode_World* world)
{
    if (world == nullptr || (world->worldFlags & kWorldHasNodeReferences) == 0)
        return;
    for (uint32_t s = 0; s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindNodeReferencing); ++i)
            static_cast<CQNodeReferencing*>(sector->KindAt(kBehaviourKindNodeReferencing, i))->PrepareReferences();
    }
}
