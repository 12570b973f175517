#include "engine/behaviours/node_referencing.h"

#include "engine/registry/entity_class.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

void ReferenceRecord::Reset()
{
    room = nullptr;
    sector = nullptr;
    anchor = nullptr;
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

void CQNodeReferencing::FreeRecords()
{
    // Anchored records borrow the anchor node's instance; the others own theirs.
    for (uint32_t i = recordCount; i-- > 0;) {
        ReferenceRecord& record = records[i];
        if ((record.flags & kReferenceAnchored) == 0 && record.instance != nullptr) {
            record.instance->Release();
            record.instance = nullptr;
        }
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
