// Node pools: the source's pool, the references other nodes draw through, and the node's own
// operations that hand out, place, restart and release pooled nodes, with the search for the
// node's simulation.

#include "engine/world/node_pools.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

#include <algorithm>
#include <cstdio>
#include <new>

using korvex::engine::BehaviourObserveNode;
using korvex::engine::BehaviourPoolInfo;

namespace {

EffectFlagsReader g_effectFlagsReader = nullptr;

// The node's pool reference, or null.
NodePoolReference* ReferenceOf(const CQWorldNode* node)
{
    BehaviourPoolInfo* info = FindPoolInfo(node);
    return info != nullptr ? static_cast<NodePoolReference*>(info->PoolReference()) : nullptr;
}

// True when the node's effect behaviour (if any) has its first designer switch set.
bool EffectSwitchSet(const CQWorldNode* node)
{
    const CQBehaviour* effect = node->GetBehaviour(kBehaviourKindEffect);
    return effect != nullptr && (ReadEffectFlags(effect) & kEffectFirstSwitch) != 0;
}

// The own-node flag a pooled-node choice sets before it asks: a hidden node whose effect is
// not switched on is handed out itself.
void SetOwnNodeFlag(CQWorldNode* node, NodePoolReference* reference)
{
    if (reference == nullptr)
        return;
    const bool own = !(node->Flags() & kNodeShown) && !EffectSwitchSet(node);
    if (own)
        reference->poolFlags |= kPoolReferenceOwnNode;
    else
        reference->poolFlags &= ~kPoolReferenceOwnNode;
}

// The children ring from the first child along the previous links.
template <typename F>
void EachChildBackwards(CQWorldNode* node, F f)
{
    CQWorldNode* first = node->FirstChild().Resolve();
    if (first == nullptr)
        return;
    CQWorldNode* at = first;
    do {
        CQWorldNode* previous = at->PrevSibling().Resolve();
        f(at);
        at = previous;
    } while (at != nullptr && at->Handle() != first->Handle());
}

// A node reference behaviour's placed node, or null.
CQWorldNode* ReferencedTarget(const CQWorldNode* node)
{
    const CQBehaviour* found = node->GetBehaviour(kBehaviourKindNodeRef);
    return found != nullptr ? static_cast<const CQBehaviourNodeRef*>(found)->GetTarget() : nullptr;
}

// The entity instance a behaviour holds of its own (not its node's).
CQEntityClass* OwnInstance(const CQBehaviour* behaviour)
{
    return behaviour->GetEntityInstance(false);
}

// The next behaviour in the chain after `position` that may be cloned; the position moves on.
CQBehaviour* NextCloned(const CQWorldNode* node, int* position)
{
    for (;;) {
        CQBehaviour* b = node->GetBehaviourAt(++*position);
        if (b == nullptr || !(b->flags & kBehaviourNotCloned))
            return b;
    }
}

} // namespace

void ResetBehaviours(CQWorldNode* node, int recursive)
{
    if (node == nullptr || node->IsNone())
        return;
    EachBehaviour(node, [](CQBehaviour* b) { b->Reset(); });
    if (recursive)
        EachChildBackwards(node, [&](CQWorldNode* child) { ResetBehaviours(child, recursive); });
    if (CQWorldNode* target = ReferencedTarget(node))
        ResetBehaviours(target, recursive);
}

void SwitchOffEffects(CQWorldNode* node, int recursive)
{
    if (node == nullptr || node->IsNone())
        return;
    EachBehaviour(node, [](CQBehaviour* b) { b->SwitchOffEffect(); });
    if (recursive)
        EachChildBackwards(node, [&](CQWorldNode* child) { SwitchOffEffects(child, recursive); });
    if (CQWorldNode* target = ReferencedTarget(node))
        SwitchOffEffects(target, recursive);
}

EffectFlagsReader SetEffectFlagsReader(EffectFlagsReader reader)
{
    EffectFlagsReader previous = g_effectFlagsReader;
    g_effectFlagsReader = reader;
    return previous;
}

uint32_t ReadEffectFlags(const CQBehaviour* effect)
{
    return g_effectFlagsReader != nullptr && effect != nullptr ? g_effectFlagsReader(effect) : 0;
}

BehaviourPoolInfo* FindPoolInfo(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone() || !(node->StateFlags() & kNodeStatePoolInfo))
        return nullptr;
    return static_cast<BehaviourPoolInfo*>(node->GetBehaviour(kBehaviourKindPoolInfo));
}

// --- the reference ---------------------------------------------------------------------

NodePoolReference::NodePoolReference(CQWorldNode* owner, NodePoolObject* pool, uint32_t hash) : node(owner)
{
    poolFlags = kPoolReferenceDefaults;
    if (pool != nullptr) {
        sourcePool = pool;
    } else {
        sourceHash = hash;
        poolFlags |= kPoolReferenceUnresolved;
    }
}

void NodePoolReference::Start()
{
    if (!(poolFlags & kPoolReferenceUnresolved) || node == nullptr)
        return;
    CQSector* sector = node->Sector();
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    if (world == nullptr)
        return;
    CQWorldNode* source = world->FindNodeByHash(sourceHash, nullptr, nullptr, 0);
    if (source == nullptr)
        return;
    BehaviourPoolInfo* sourceInfo = FindPoolInfo(source);
    sourcePool = sourceInfo != nullptr ? sourceInfo->NodePool() : nullptr;
    if (BehaviourPoolInfo* info = FindPoolInfo(node)) {
        if (PoolInfoObjects* objects = info->EnsureObjects()) {
            delete objects->membership;
            objects->membership = new (std::nothrow) PoolMembershipRecord{node, -1, sourcePool, 1, node, 0};
        }
    }
    poolFlags &= ~kPoolReferenceUnresolved;
    // A source that another node draws from takes its own settings back on what it draws.
    auto* pool = static_cast<NodePool*>(sourcePool);
    if (sourceInfo != nullptr && sourceInfo->PoolReference() == nullptr && pool != nullptr &&
        !(pool->poolFlags & kNodePoolNoSourceReference))
        source->SetPoolReference(sourcePool, 0);
}

CQWorldNode* NodePoolReference::GetNode(int32_t index, CQWorldNode* /*asker*/)
{
    if ((poolFlags & kPoolReferenceOwnNode) && !(poolFlags & kPoolReferenceReleased))
        return node;
    // Unresolved, the source field is only a name: nothing to hand out.
    if ((poolFlags & kPoolReferenceUnresolved) || sourcePool == nullptr)
        return nullptr;
    return sourcePool->GetNode(index, node);
}

void NodePoolReference::ApplyTemplate(CQWorldNode* target)
{
    CQWorldNode* from = node;
    BehaviourPoolInfo* info = FindPoolInfo(target);
    if (info == nullptr || from == nullptr)
        return;
    PoolMembershipRecord* record = info->Membership();
    if (record == nullptr || record->source == from)
        return;
    record->source = from;

    if (poolFlags & kPoolReferenceCopyInstance) {
        CQEntityClass* mine = from->EntityInstance();
        CQEntityClass* theirs = target->EntityInstance();
        if (mine != nullptr && theirs != nullptr && mine != theirs) {
            theirs->ReleaseOwnedData();
            theirs->CopyFrom(mine, nullptr, nullptr, nullptr, nullptr);
        }
    }
    NodeRenderItem* mineItem = from->RenderItem();
    NodeRenderItem* theirItem = target->RenderItem();
    if (mineItem != nullptr && theirItem != nullptr && mineItem->renderInstance != nullptr &&
        theirItem->renderInstance != nullptr && mineItem->renderInstance != theirItem->renderInstance)
        theirItem->renderInstance->CopyFrom(mineItem->renderInstance, nullptr, nullptr, nullptr, nullptr);

    if (poolFlags & (kPoolReferenceCopyOrientation | kPoolReferenceCopyScale)) {
        Transform* placed = target->GetTransform(1);
        const Transform* model = from->TransformField();
        if (placed != nullptr && model != nullptr) {
            // The position stays: a pooled node is placed by whoever spawns it.
            if (poolFlags & kPoolReferenceCopyOrientation)
                placed->SetRotation(model->rotation);
            if (poolFlags & kPoolReferenceCopyScale)
                placed->SetScale(model->scale.x, model->scale.y, model->scale.z);
            target->UpdateTransformTree(1);
        }
    }

    target->SetFlags(from->StateFlags(), kPoolTemplateStateMask, 0, 1);

    int mineAt = 0;
    int theirAt = 0;
    CQBehaviour* b = from->GetBehaviourAt(0);
    CQBehaviour* c = target->GetBehaviourAt(0);
    while (b != nullptr && c != nullptr) {
        if (b->kind == c->kind) {
            if (poolFlags & kPoolReferenceCopyBehaviourInstances) {
                CQEntityClass* i = OwnInstance(b);
                CQEntityClass* j = OwnInstance(c);
                if (i != nullptr && j != nullptr && i != j && i != from->EntityInstance() &&
                    j != target->EntityInstance()) {
                    j->ReleaseOwnedData();
                    j->CopyFrom(i, nullptr, nullptr, nullptr, nullptr);
                }
            }
            c->CopySettings(b);
        }
        b = NextCloned(from, &mineAt);
        c = NextCloned(target, &theirAt);
    }
}

// --- the source's pool -------------------------------------------------------------------

int NodePool::AddMember(CQWorldNode* member)
{
    if (member == nullptr || count >= kMaxMembers)
        return 0;
    members[count++] = member;
    return 1;
}

NodePool::NodePool(CQWorldNode* source, int32_t size, uint16_t reserve) : source(source), reserve(reserve)
{
    clonesWanted = std::clamp(size, 1, int32_t(kMaxMembers)) - 1;
}

void NodePool::Start()
{
    if (source == nullptr || (poolFlags & kNodePoolStarted))
        return;
    // The clones follow the source in its ring, in order, named by their number alone: "1",
    // "2" ... (no unique suffix).
    CQSector* sector = source->Sector();
    CQWorldNode* after = source;
    for (int32_t i = 1; i <= clonesWanted && sector != nullptr && count + 1 < kMaxMembers; ++i) {
        char pattern[16];
        std::snprintf(pattern, sizeof pattern, "%d", int(i));
        CQWorldNode* clone = source->Clone(after, sector, 1, pattern, 1, 0, 0, nullptr);
        if (clone == nullptr)
            break;
        AddMember(clone);
        after = clone;
    }
    clonesWanted = 0;
    // The source is member 0.
    if (count == 0 || members[0] != source) {
        if (count >= kMaxMembers)
            --count;
        for (int32_t i = count; i > 0; --i) {
            members[i] = members[i - 1];
            locked[i] = locked[i - 1];
        }
        members[0] = source;
        locked[0] = false;
        ++count;
    }
    for (int32_t i = 0; i < count; ++i) {
        CQWorldNode* member = members[i];
        auto* info = static_cast<BehaviourPoolInfo*>(member->GetPoolInfo());
        PoolInfoObjects* objects = info != nullptr ? info->EnsureObjects() : nullptr;
        if (objects == nullptr)
            continue;
        if (member != source)
            delete objects->membership;
        else if (objects->membership != nullptr)
            continue;
        objects->membership = new (std::nothrow) PoolMembershipRecord{member, i, this, 1, source, 0};
    }
    poolFlags |= kNodePoolStarted;
}

CQWorldNode* NodePool::GetNode(int32_t index, CQWorldNode* asker)
{
    if (count == 0)
        return nullptr;
    int32_t chosen = -1;
    for (int32_t n = 1; n <= count && chosen < 0; ++n) {
        const int32_t i = (lastHanded + n) % count;
        if (!locked[i] && !(members[i]->Flags() & (kNodeShown | kNodeLockedInPool)))
            chosen = i;
    }
    if (chosen < 0 && index != 0) {
        for (int32_t n = 1; n <= count && chosen < 0; ++n) {
            const int32_t i = (lastHanded + n) % count;
            if (!locked[i])
                chosen = i;
        }
    }
    if (chosen < 0)
        return nullptr;
    lastHanded = chosen;
    CQWorldNode* member = members[chosen];
    if (NodePoolReference* reference = ReferenceOf(asker))
        reference->ApplyTemplate(member);
    return member;
}

int32_t NodePool::UsedCount() const
{
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
        used += usedSince[i] != 0 ? 1 : 0;
    return used;
}

void NodePool::Recycle()
{
    if (reserve == 0 || UsedCount() < count - int32_t(reserve))
        return;
    int32_t oldest = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (usedSince[i] != 0 && (oldest < 0 || usedSince[i] < usedSince[oldest]))
            oldest = i;
    }
    if (oldest < 0)
        return;
    usedSince[oldest] = 0;
    SwitchOffEffects(members[oldest], 1);
}

int NodePool::SetMemberActive(int32_t index, int active)
{
    if (!(poolFlags & kNodePoolStarted) || index < 0 || index >= count || members[index] == nullptr)
        return 0;
    CQWorldNode* member = members[index];
    if (active != 0) {
        if (usedSince[index] != 0)
            return 0;
        Recycle();
        usedSince[index] = ++useCounter;
        member->SetActive(1, 1, 1, 1);
        return 1;
    }
    if (usedSince[index] == 0)
        return 0;
    usedSince[index] = 0;
    member->BumpSerial();
    ResetBehaviours(member, 1);
    member->SetActive(0, 0, 1, 1);
    return 1;
}

void NodePool::LockMember(int32_t index, int lock)
{
    if (index >= 0 && index < count)
        locked[index] = lock != 0;
}

void ReleasePoolMember(PoolMembershipRecord* record, int lock)
{
    if (record == nullptr)
        return;
    BehaviourPoolInfo* info = FindPoolInfo(record->node);
    NodePoolReferenceObject* reference = info != nullptr ? info->PoolReference() : nullptr;
    if (reference != nullptr && info->NodePool() == nullptr) {
        if (lock)
            reference->poolFlags |= kPoolReferenceReleased;
        else
            reference->poolFlags &= ~kPoolReferenceReleased;
        return;
    }
    if (record->pool != nullptr)
        record->pool->LockMember(record->index, lock);
}

// --- the node's operations ---------------------------------------------------------------

void CQWorldNode::SetPoolReference(NodePoolObject* pool, uint32_t sourceHash)
{
    auto* info = static_cast<BehaviourPoolInfo*>(GetPoolInfo());
    PoolInfoObjects* objects = info != nullptr ? info->EnsureObjects() : nullptr;
    if (objects == nullptr || objects->poolReference != nullptr)
        return;
    objects->poolReference = new (std::nothrow) NodePoolReference(this, pool, sourceHash);
}

CQWorldNode* CQWorldNode::GetPooledNode(int32_t index)
{
    BehaviourPoolInfo* info = FindPoolInfo(this);
    if (info == nullptr)
        return this;
    if (NodePoolObject* reference = info->PoolReference())
        return reference->GetNode(index, this);
    if (NodePoolObject* pool = info->NodePool())
        return pool->GetNode(index, this);
    return this;
}

CQWorldNode* CQWorldNode::TakePooledNode()
{
    BehaviourPoolInfo* info = FindPoolInfo(this);
    if (info == nullptr || info->Membership() == nullptr)
        return this;
    SetOwnNodeFlag(this, static_cast<NodePoolReference*>(info->PoolReference()));
    return GetPooledNode(1);
}

CQWorldNode* CQWorldNode::TakePooledNodeToSwitchOn()
{
    BehaviourPoolInfo* info = FindPoolInfo(this);
    if (info == nullptr)
        return this;
    auto* reference = static_cast<NodePoolReference*>(info->PoolReference());
    if (!(Flags() & kNodeShown)) {
        if (info->Membership() == nullptr || (reference != nullptr && !EffectSwitchSet(this)))
            return this;
    }
    if (info->Membership() == nullptr)
        return nullptr;
    SetOwnNodeFlag(this, reference);
    return GetPooledNode(0);
}

CQWorldNode* CQWorldNode::SpawnFromPool(int recursive, const Vector3* position, const Quaternion* rotation,
                                        CQWorldNode* at, CQSector* sector, CQWorldNode* node)
{
    if (node == nullptr)
        node = TakePooledNode();
    if (node == nullptr)
        return nullptr;
    node->PlaceSpawned(recursive, position, rotation, at, sector);
    node->NotifyBehaviours(recursive);
    return node;
}

CQWorldNode* CQWorldNode::SpawnFromPoolOrFail(int recursive, const Vector3* position, const Quaternion* rotation,
                                              CQWorldNode* at, CQSector* sector, CQWorldNode* node)
{
    if (node == nullptr)
        node = TakePooledNodeToSwitchOn();
    if (node == nullptr) {
        BehaviourPoolInfo* info = FindPoolInfo(this);
        if (PoolMembershipRecord* record = info != nullptr ? info->Membership() : nullptr)
            if (record->pool != nullptr)
                record->pool->NotifyEmpty();
        return nullptr;
    }
    node->PlaceSpawned(recursive, position, rotation, at, sector);
    node->NotifySwitchOn(recursive);
    return node;
}

void CQWorldNode::PlaceSpawned(int recursive, const Vector3* position, const Quaternion* rotation, CQWorldNode* at,
                               CQSector* sector)
{
    if (position == nullptr && rotation == nullptr && at == nullptr && sector == nullptr)
        return;
    if (sector == nullptr)
        sector = Sector();
    if (at == nullptr)
        at = Parent().Resolve();
    PlaceAt(position, rotation, at, sector, recursive);
}

void CQWorldNode::NotifyBehaviours(int recursive)
{
    EachBehaviour(this, [](CQBehaviour* b) { b->RestartEffect(); });
    if (recursive)
        EachChildBackwards(this, [&](CQWorldNode* child) { child->NotifyBehaviours(recursive); });
    if (CQWorldNode* target = ReferencedTarget(this))
        target->NotifyBehaviours(recursive);
}

int CQWorldNode::NotifySwitchOn(int recursive)
{
    EachBehaviour(this, [](CQBehaviour* b) { b->SwitchOnEffect(); });
    if (recursive)
        EachChildBackwards(this, [&](CQWorldNode* child) { child->NotifySwitchOn(recursive); });
    if (CQWorldNode* target = ReferencedTarget(this))
        target->NotifySwitchOn(recursive);
    return 0;
}

void CQWorldNode::ReleaseToPool(int lock)
{
    BehaviourPoolInfo* info = FindPoolInfo(this);
    if (info == nullptr || info->Entity() == nullptr)
        return;
    ReleasePoolMember(info->Membership(), lock);
    if (lock)
        Flags() |= kNodeLockedInPool;
    else
        Flags() &= ~kNodeLockedInPool;
}


void ReadNodePoolInfo(CQWorldNode* node, CQDataReader& r)
{
    const int32_t size = r.ReadInt();
    const int32_t mask = r.ReadInt();
    if (size > 1 && node != nullptr) {
        auto* info = static_cast<BehaviourPoolInfo*>(node->GetPoolInfo());
        PoolInfoObjects* objects = info != nullptr ? info->EnsureObjects() : nullptr;
        if (objects != nullptr && objects->nodePool == nullptr)
            objects->nodePool = new (std::nothrow) NodePool(node, size, uint16_t(mask));
    }
    const uint32_t sourceHash = r.ReadHash();
    if (sourceHash == 0)
        return;
    if (node != nullptr)
        node->SetPoolReference(nullptr, sourceHash);
    const int32_t copyOrientation = r.ReadInt();
    const int32_t copyScale = r.ReadInt();
    BehaviourPoolInfo* info = FindPoolInfo(node);
    NodePoolReferenceObject* reference = info != nullptr ? info->PoolReference() : nullptr;
    if (reference == nullptr)
        return;
    if (copyOrientation != 0)
        reference->poolFlags |= kPoolReferenceCopyOrientation;
    else
        reference->poolFlags &= ~kPoolReferenceCopyOrientation;
    if (copyScale != 0)
        reference->poolFlags |= kPoolReferenceCopyScale;
    else
        reference->poolFlags &= ~kPoolReferenceCopyScale;
}
