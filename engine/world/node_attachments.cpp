// Attachments: the world's pools of attachment records, and the node's operations that attach
// it to another node (or a bone of that node's model), resolve the parent by name, keep it
// up to date once a frame and detach it again.

#include "engine/world/node_attachments.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/core/camera.h"
#include "engine/core/frame_loop.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

// The actor instance's flag that lets it skip its pose off screen: a followed bone needs it.
constexpr uint32_t kActorSkipsOffScreen = 0x40000;
// The move notice's distance when it is not known.
constexpr float kUnknownDistance = -1.0f;

NodeAttachment* RecordOf(const CQWorldNode* node)
{
    return node->IsNone() ? nullptr : static_cast<NodeAttachment*>(node->Attachment());
}

// Joins the record to the parent's ring, in front of the head (the ring runs in the order of
// attachment from the head).
void JoinRing(CQWorldNode* parent, NodeAttachment* record)
{
    auto* head = static_cast<NodeAttachment*>(parent->Attachments());
    if (head == nullptr) {
        record->prev = record;
        record->next = record;
        parent->Attachments() = record;
        return;
    }
    record->next = head;
    record->prev = head->prev;
    head->prev->next = record;
    head->prev = record;
}

// Takes the record out of its parent's ring; the head moves on (to none when it was alone).
void LeaveRing(NodeAttachment* record)
{
    CQWorldNode* parent = record->parent;
    if (parent != nullptr && !parent->IsNone() && parent->Attachments() == record)
        parent->Attachments() = record->next != record ? record->next : nullptr;
    if (record->prev != nullptr && record->next != nullptr) {
        record->prev->next = record->next;
        record->next->prev = record->prev;
    }
    record->prev = record;
    record->next = record;
}

void ReleaseTransform(Transform*& t)
{
    if (t != nullptr)
        t->Release(0);
    t = nullptr;
}

// The world matrix of the followed bone, or the actor's own when the bone is missing; 1 when
// it carries a scale.
int BoneMatrix(NodeAttachment* record, Matrix44* out)
{
    CQActorInstance* actor = record->actor;
    if (actor->changeSerial != record->boneStamp) {
        record->boneNode = actor->FindActorNode(record->boneHash);
        record->boneStamp = actor->changeSerial;
    }
    if (record->boneNode != nullptr && actor->actor != nullptr) {
        const int scaled = GetActorLibrary().ActorNodeMatrix(actor->actor, record->boneNode, out);
        if (scaled >= 0)
            return scaled;
    }
    if (actor->transform != nullptr) {
        actor->transform->GetMatrix(out);
        return (actor->transform->flags & kTransformScaled) != 0 ? 1 : 0;
    }
    *out = kMatrixIdentity;
    return 0;
}

// The velocity a moving transform gets from a follow: the distance per 60th of a second.
void SetFollowVelocity(Transform* current, const Vector3& to)
{
    if (current == nullptr || !(current->flags & kTransformMoving) || g_frameStepSixtieths <= 0.0f)
        return;
    auto* moving = static_cast<MovingTransform*>(current);
    const float k = 1.0f / g_frameStepSixtieths;
    moving->positionA = {(to.x - current->position.x) * k, (to.y - current->position.y) * k,
                         (to.z - current->position.z) * k, 0.0f};
}

Transform& ScratchTransform()
{
    static Transform scratch(0);
    return scratch;
}

} // namespace

// --- the pool ---------------------------------------------------------------------------

AttachmentPool::AttachmentPool(int32_t capacity)
{
    if (capacity <= 0)
        return;
    records_ = static_cast<NodeAttachment*>(::operator new(sizeof(NodeAttachment) * size_t(capacity), std::nothrow));
    inUse_ = new (std::nothrow) bool[size_t(capacity)]();
    if (records_ == nullptr || inUse_ == nullptr) {
        bkMessage("AttachmentPool: no memory for %d records\n", int(capacity));
        ::operator delete(records_);
        delete[] inUse_;
        records_ = nullptr;
        inUse_ = nullptr;
        return;
    }
    capacity_ = capacity;
}

AttachmentPool::~AttachmentPool()
{
    FreeStorage();
}

bool AttachmentPool::Owns(const NodeAttachment* record) const
{
    return record != nullptr && records_ != nullptr && record >= records_ && record < records_ + capacity_;
}

NodeAttachment* AttachmentPool::Alloc()
{
    int32_t i = lowestFree_;
    while (i < capacity_ && inUse_[i])
        ++i;
    if (i >= capacity_)
        return nullptr;
    inUse_[i] = true;
    NodeAttachment* record = new (&records_[i]) NodeAttachment();
    ++used_;
    if (i + 1 > highWater_)
        highWater_ = i + 1;
    lowestFree_ = i + 1;
    return record;
}

int AttachmentPool::Free(NodeAttachment* record)
{
    if (!Owns(record))
        return 0;
    const int32_t i = int32_t(record - records_);
    if (!inUse_[i])
        return 0;
    record->~NodeAttachment();
    inUse_[i] = false;
    --used_;
    if (i < lowestFree_)
        lowestFree_ = i;
    while (highWater_ > 0 && !inUse_[highWater_ - 1])
        --highWater_;
    return 1;
}

void AttachmentPool::FreeStorage()
{
    for (int32_t i = 0; i < capacity_; ++i) {
        if (!inUse_[i])
            continue;
        NodeAttachment* record = &records_[i];
        if (record->node != nullptr && !record->node->IsNone() && record->node->Attachment() == record) {
            record->node->Attachment() = nullptr;
            record->node->StateFlags() &= ~kNodeStateAttached;
        }
        LeaveRing(record);
        ReleaseTransform(record->parentTransform);
        ReleaseTransform(record->offset);
        record->~NodeAttachment();
        inUse_[i] = false;
    }
    ::operator delete(records_);
    delete[] inUse_;
    records_ = nullptr;
    inUse_ = nullptr;
    capacity_ = used_ = highWater_ = lowestFree_ = 0;
}

void AttachmentPool::UpdateAttachments()
{
    for (int32_t i = 0; i < highWater_; ++i) {
        if (!inUse_[i])
            continue;
        CQWorldNode* node = records_[i].node;
        if (node != nullptr && !node->IsNone() && (node->StateFlags() & kNodeStateAttached))
            node->UpdateAttachment(1);
    }
}

// --- the world's pools ------------------------------------------------------------------

AttachmentPool* CQMode_World::CreateAttachmentPool(int32_t capacity)
{
    auto* pool = new (std::nothrow) AttachmentPool(capacity);
    if (pool == nullptr)
        return nullptr;
    if (pool->Capacity() == 0) {
        delete pool;
        return nullptr;
    }
    attachmentPools.PushBack(pool);
    attachmentPool = pool;
    return pool;
}

NodeAttachment* CQMode_World::AllocAttachment()
{
    if (attachmentPool == nullptr)
        return nullptr;
    NodeAttachment* record = attachmentPool->Alloc();
    if (record != nullptr)
        record->owner = this;
    return record;
}

void CQMode_World::FreeAttachment(NodeAttachment* record)
{
    for (uint32_t i = 0; i < attachmentPools.Count(); ++i)
        if (attachmentPools[i]->Free(record))
            return;
}

void CQMode_World::UpdateAttachmentPools()
{
    for (uint32_t i = 0; i < attachmentPools.Count(); ++i)
        attachmentPools[i]->UpdateAttachments();
}

void CQMode_World::ReleaseAttachmentPools()
{
    for (uint32_t i = 0; i < attachmentPools.Count(); ++i)
        delete attachmentPools[i];
    attachmentPools.Reserve(0);
    attachmentPool = nullptr;
}

// --- the node's operations ----------------------------------------------------------------

void CQWorldNode::SetAttachTransform(Transform* offset)
{
    NodeAttachment* record = RecordOf(this);
    if (record == nullptr || record->offset == offset)
        return;
    ReleaseTransform(record->offset);
    record->offset = offset;
    if (offset != nullptr)
        offset->AddRef(0);
}

void CQWorldNode::AttachToNode(CQWorldNode* parent, uint32_t boneHash, uint32_t flags, Transform* offset,
                               int recursive)
{
    if (IsNone() || TransformField() == nullptr)
        return;
    DetachFromNode();
    CQMode_World* world = GetWorld();
    NodeAttachment* record = world != nullptr ? world->AllocAttachment() : nullptr;
    if (record == nullptr || parent == nullptr || parent->IsNone()) {
        if (record != nullptr)
            world->FreeAttachment(record);
        return;
    }
    Attachment() = record;
    SetFlags(kNodeStateAttached, kNodeStateAttached, 0, 1);
    record->node = this;
    record->parent = parent;
    record->parentHash = parent->NameHash();
    record->flags = flags;
    record->boneHash = boneHash;
    SetAttachTransform(offset);
    JoinRing(parent, record);
    if (LoadStage() > 0)
        ResolveAttachment();
    if ((flags & kAttachKeepPose) && boneHash != 0 && record->actor != nullptr) {
        if (record->offset == nullptr)
            SetAttachTransform(&record->ownTransform);
        Matrix44 bone;
        Matrix44 inverse;
        Matrix44 own;
        Matrix44 product;
        BoneMatrix(record, &bone);
        bMatrixInverseAffineUnchecked(&inverse, bone);
        TransformField()->GetMatrix(&own);
        bMatrixMultiplyAffine(&product, inverse, own);
        record->offset->SetFromMatrix(product);
    }
    if (recursive) {
        CQWorldNode* first = FirstChild().Resolve();
        CQWorldNode* at = first;
        while (at != nullptr) {
            CQWorldNode* previous = at->PrevSibling().Resolve();
            at->AttachToNode(parent, boneHash, flags, offset, recursive);
            at = previous;
            if (at == nullptr || at->Handle() == first->Handle())
                break;
        }
    }
}

void CQWorldNode::ResolveAttachment()
{
    NodeAttachment* record = RecordOf(this);
    if (record == nullptr || TransformField() == nullptr)
        return;
    if (record->parent == nullptr) {
        CQMode_World* world = GetWorld();
        CQWorldNode* parent = world != nullptr ? world->FindNodeByHash(record->parentHash, nullptr, nullptr, 0) : nullptr;
        if (parent == nullptr)
            return;
        record->parent = parent;
        JoinRing(parent, record);
    }
    CQWorldNode* parent = record->parent;
    CQActorInstance* actor = nullptr;
    if (parent->StateFlags() & kNodeStateProp) {
        if (CQBehaviour* prop = parent->GetBehaviour(kBehaviourKindProp))
            actor = static_cast<PropBehaviourBase*>(prop)->model;
    }
    // Bound again: the transform taken the first time is given back first.
    ReleaseTransform(record->parentTransform);
    if (record->boneHash != 0 && actor != nullptr) {
        actor->stateFlags &= ~kActorSkipsOffScreen;
        if (record->actor != actor)
            record->boneNode = nullptr;
        record->actor = actor;
        if (record->boneNode == nullptr) {
            record->boneNode = actor->FindActorNode(record->boneHash);
            record->boneStamp = actor->changeSerial;
        }
    } else {
        record->actor = nullptr;
        record->boneNode = nullptr;
        record->boneHash = 0;
        record->parentTransform = parent->TransformField();
        if (record->parentTransform != nullptr)
            record->parentTransform->AddRef(0);
    }
    if ((record->flags & kAttachKeepPose) && parent->TransformField() != nullptr) {
        if (record->offset == nullptr)
            SetAttachTransform(&record->ownTransform);
        Matrix44 inverse;
        Matrix44 own;
        Matrix44 product;
        parent->TransformField()->GetInverseMatrix(&inverse);
        TransformField()->GetMatrix(&own);
        bMatrixMultiplyAffine(&product, inverse, own);
        record->offset->SetFromMatrix(product);
    }
}

void CQWorldNode::DetachFromNode()
{
    NodeAttachment* record = RecordOf(this);
    // A node without transform still gives its record back: the pool would lose it.
    if (record == nullptr)
        return;
    LeaveRing(record);
    ReleaseTransform(record->parentTransform);
    ReleaseTransform(record->offset);
    CQMode_World* owner = record->owner;
    Attachment() = nullptr;
    if (owner != nullptr)
        owner->FreeAttachment(record);
    SetFlags(0, kNodeStateAttached, 0, 1);
}

void CQWorldNode::DetachAttached()
{
    if (IsNone())
        return;
    while (auto* head = static_cast<NodeAttachment*>(Attachments())) {
        CQWorldNode* node = head->node;
        if (node == nullptr || node->IsNone() || node->Attachment() != head) {
            // A record whose node no longer holds it: taken out so the walk ends.
            LeaveRing(head);
            continue;
        }
        node->DetachFromNode();
    }
}

void CQWorldNode::UpdateAttachment(int parentsFirst)
{
    NodeAttachment* record = RecordOf(this);
    Transform* current = TransformField();
    if (record == nullptr || current == nullptr || record->parent == nullptr ||
        record->frameStamp == bkGetFrameCounter())
        return;
    // A camera riding on the node sees through the placement about to change.
    if (StateFlags() & kNodeStateCamera) {
        auto* cameraBehaviour = static_cast<CameraBehaviourBase*>(GetBehaviour(kBehaviourKindCamera));
        if (cameraBehaviour != nullptr && cameraBehaviour->camera != nullptr)
            cameraBehaviour->camera->flags |= kCameraViewDirty;
    }
    CQWorldNode* parent = record->parent;
    // Stamped before the parents are brought up to date: a chain that designer data closed on
    // itself (a node attached to itself, or two to each other) then ends its walk here
    // instead of recursing until the stack runs out.
    record->frameStamp = bkGetFrameCounter();
    if (parentsFirst && parent->Attachment() != nullptr)
        parent->UpdateAttachment(1);

    Transform* target = GetTransform(0);
    const bool onBase = target == BaseTransform();
    Matrix44 source;
    int sourceScaled = 0;
    int sourceOriented = 1;
    if (record->actor != nullptr) {
        sourceScaled = BoneMatrix(record, &source);
    } else if (record->parentTransform != nullptr) {
        record->parentTransform->GetMatrix(&source);
        sourceScaled = (record->parentTransform->flags & kTransformScaled) != 0;
        sourceOriented = (record->parentTransform->flags & kTransformRotated) != 0;
    } else {
        return;  // nothing to follow
    }

    const uint32_t flags = record->flags;
    if (Transform* offset = record->offset) {
        Matrix44 offsetMatrix;
        Matrix44 placed;
        offset->GetMatrix(&offsetMatrix);
        bMatrixMultiplyAffine(&placed, source, offsetMatrix);
        const bool offsetScaled = (offset->flags & kTransformScaled) != 0;
        if (flags & kAttachScale)
            current->SetFlags(kTransformScaled, offsetScaled || sourceScaled);
        if ((flags & kAttachAll) == kAttachAll) {
            target->SetFromMatrix(placed);
            SetFollowVelocity(current, target->position);
        } else {
            Transform& scratch = ScratchTransform();
            scratch.flags = 0;
            scratch.SetFlags(kTransformScaled, (flags & kAttachScale) && (offsetScaled || sourceScaled));
            scratch.SetFlags(kTransformRotated, (flags & kAttachOrientation) != 0);
            scratch.SetFromMatrix(placed);
            if (flags & kAttachPosition) {
                SetFollowVelocity(current, scratch.position);
                target->SetPositionXYZ(scratch.position.x, scratch.position.y, scratch.position.z);
                target->flags |= kTransformChanged;
            }
            if (flags & kAttachOrientation) {
                const Quaternion identity = {0.0f, 0.0f, 0.0f, 1.0f};
                target->SetRotation((scratch.flags & kTransformRotated) ? scratch.rotation : identity);
            }
            if (flags & kAttachScale) {
                if (scratch.flags & kTransformScaled)
                    target->SetScale(scratch.scale.x, scratch.scale.y, scratch.scale.z);
                else
                    target->SetScale(1.0f, 1.0f, 1.0f);
            }
        }
    } else {
        Vector3 position;
        Vector3 scale;
        Quaternion rotation;
        if (record->actor != nullptr) {
            bMatrixDecompose(source, &position, &scale, &rotation);
        } else {
            position = record->parentTransform->position;
            scale = record->parentTransform->scale;
            rotation = record->parentTransform->rotation;
        }
        if (flags & kAttachPosition) {
            SetFollowVelocity(current, position);
            target->SetPositionXYZ(position.x, position.y, position.z);
            target->flags |= kTransformChanged;
        }
        if (flags & kAttachOrientation) {
            target->SetRotation(rotation);
            current->SetFlags(kTransformRotated, sourceOriented);
        }
        if (flags & kAttachScale) {
            target->SetScale(scale.x, scale.y, scale.z);
            current->SetFlags(kTransformScaled, sourceScaled);
        }
    }

    if (Transform* base = BaseTransform()) {
        if (base != current) {
            base->SetFlags(kTransformScaled, (current->flags & kTransformScaled) != 0);
            base->SetFlags(kTransformRotated, (current->flags & kTransformRotated) != 0);
        }
    }

    CQBehaviour* object = SimulationObject();
    auto* simulation = object != nullptr && object->kind == kBehaviourKindSimulationObject
                           ? static_cast<SimulationObjectBase*>(object)
                           : nullptr;
    if (simulation != nullptr && simulation->MotionMode() != kSimulationMotionTransform) {
        if (simulation->MotionMode() == kSimulationMotionBody) {
            simulation->OnMoveNotice(1, 1, kUnknownDistance);
        } else if (onBase && BaseTransform() != nullptr) {
            const Transform* base = BaseTransform();
            const bool moved = current->position.x != base->position.x || current->position.y != base->position.y ||
                               current->position.z != base->position.z;
            const bool turned = current->rotation.x != base->rotation.x || current->rotation.y != base->rotation.y ||
                                current->rotation.z != base->rotation.z;
            if (moved || turned)
                simulation->OnMoveNotice(moved ? 1 : 0, turned ? 1 : 0, kUnknownDistance);
        }
    }

    if ((Flags() & kNodeRenderable) && (Flags() & kNodeEnabled) && !(Flags() & kNodeStatic))
        UpdateTransform();
    current->flags |= kTransformChanged;
    if (BaseTransform() != nullptr)
        BaseTransform()->flags |= kTransformChanged;
}
