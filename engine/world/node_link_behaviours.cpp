#include "engine/world/node_link_behaviours.h"

#include "engine/designer/entity_class.h"
#include "engine/world/node_referencing.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace {
// The sector-update and sector-refresh requests.
constexpr uint32_t kUpdateAndRefresh = 0x3;
} // namespace

CQBehaviourNodeRef::CQBehaviourNodeRef(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindNodeRef)
{
    SetCallbackFlags(0, kUpdateAndRefresh, 1, 0, 0);
}

uint32_t CQBehaviourNodeRef::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourNodeRef::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourNodeRef::ReadData(CQMode_World*)
{
    SetCallbackFlags(0, kUpdateAndRefresh, 1, 0, 0);
}

CQBehaviourNodeRef::~CQBehaviourNodeRef()
{
    if (record != nullptr && record->anchor == this)
        record->anchor = nullptr;
}

CQWorldNode* CQBehaviourNodeRef::GetTarget() const
{
    return record != nullptr ? record->user : nullptr;
}

void CQBehaviourNodeRef::OnRemoveFromWorld(CQMode_World*)
{
    if (CQWorldNode* target = GetTarget(); target != nullptr && referencing != nullptr)
        referencing->ReleaseNode(target);
}

namespace korvex::engine {

uint32_t BehaviourObserveNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourObserveNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int BehaviourObserveNode::Notify(CQMode_World* world, int stage)
{
    const int answer = CQBehaviour::Notify(world, stage);
    if (stage == kNodeBindStage && observedHash != 0 && world != nullptr) {
        if (CQWorldNode* found = world->FindNodeByHash(observedHash, nullptr, nullptr, 0)) {
            observed = found;
            SetCallbackFlags(1, 1, 1, 0, 0);
        }
    }
    return answer;
}

void BehaviourObserveNode::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                  const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourObserveNode*>(target);
    copy->observedHash = observedHash;
    copy->observed = observed;
}

void BehaviourObserveNode::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const ObserveNodeCreationRecord*>(record);
    observedHash = values->observedHash;
    observed = values->observed;
}

void BehaviourObserveNode::OnSectorUpdate()
{
    if (observed == nullptr || node == nullptr)
        return;
    Transform* own = node->BaseTransform();
    Transform* other = observed->BaseTransform();
    if (own == nullptr || other == nullptr)
        return;
    Matrix44 facing;
    bMatrixLookAtPoint(&facing, own->position, other->position, 0.0f);
    bMatrixToQuat(&own->rotation, facing);
    own->UpdateRotatedFlag();
    own->flags |= kTransformChanged;
}

BehaviourPoolInfo::BehaviourPoolInfo(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindPoolInfo)
{
    flags |= 0x1;
}

BehaviourPoolInfo::~BehaviourPoolInfo()
{
    DropObjects();
}

uint32_t BehaviourPoolInfo::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourPoolInfo::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

PoolInfoObjects* BehaviourPoolInfo::EnsureObjects()
{
    if (objects == nullptr)
        objects = new (std::nothrow) PoolInfoObjects{};
    return objects;
}

void BehaviourPoolInfo::DropObjects()
{
    PoolInfoObjects* held = objects;
    objects = nullptr;
    if (held == nullptr || --held->owners > 0)
        return;
    delete held->membership;
    delete held->nodePool;
    delete held->poolReference;
    if (held->entity != nullptr) {
        // The record the node was placed at must not keep naming a node that is gone.
        if (held->entity->currentRecord != nullptr)
            held->entity->currentRecord->user = nullptr;
        if (held->entity->instance != nullptr)
            held->entity->instance->Release();
        delete held->entity;
    }
    delete held;
}

void BehaviourPoolInfo::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                               const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourPoolInfo*>(target);
    if (copy->objects == objects)
        return;
    copy->DropObjects();
    // Shared, not copied: the last holder destroys them.
    copy->objects = objects;
    if (objects != nullptr)
        ++objects->owners;
}

void BehaviourPoolInfo::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const PoolInfoCreationRecord*>(record);
    if (values->nodePool == nullptr && values->poolReference == nullptr && values->membership == nullptr &&
        values->entity == nullptr)
        return;
    DropObjects();
    objects = new PoolInfoObjects{values->nodePool, values->poolReference, values->membership, values->entity, 1};
}

} // namespace korvex::engine
