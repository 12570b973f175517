// A node's own data from the world file's node record: placement, bounds, flags, the room
// tracking, update gating, action list, script, attachment, observed node and render info.
// Values whose owners are not part of the node yet are read and dropped, so the stream stays
// in step.

#include "engine/world/world_node.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/behaviour.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_pools.h"
#include "engine/world/world_mode.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace {

constexpr int32_t kTransformNone = 0;
constexpr int32_t kTransformOwn = 1;
constexpr int32_t kTransformSplineFollower = 2;
constexpr int32_t kTransformParent = 3;

constexpr uint32_t kNodeRoomModeOne = 0x400000;
constexpr uint32_t kNodeRoomAnySector = 0x10000000;
constexpr uint32_t kNodeParentTransform = 0x80000000;
constexpr uint32_t kNodeCameraRoomOnly = 0x2000000;
constexpr uint32_t kNodeGatingFlags[] = {0x800, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000};
constexpr uint32_t kNodeStateFlag200 = 0x200;

constexpr const char* kShadowCasterClass = "CQBehaviourShadowMapCaster";
constexpr const char* kShadowReceiverClass = "CQBehaviourShadowMapReceiver";

bool ReadFlag(CQDataReader& r)
{
    return (r.ReadInt() & 1) != 0;
}

void SetIf(uint32_t& flags, uint32_t bit, bool on)
{
    if (on)
        flags |= bit;
}

void ReadFloats(CQDataReader& r, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = r.ReadFloat();
}

// A node that may move draws from a transform of its own, refreshed from its base transform
// every frame; the models bound to it follow it (a static transform is copied into them once).
void GiveMovingTransform(CQWorldNode* node)
{
    Transform* base = node->TransformField();
    if (base == nullptr || (node->Flags() & kNodeStatic) != 0 || (base->flags & kTransformMoving) != 0)
        return;
    auto* moving = new MovingTransform(0);
    if (moving == nullptr)
        return;
    moving->Copy(*base);
    moving->flags = uint16_t(base->flags | kTransformMoving);
    base->Release(0);
    node->TransformField() = moving;
    node->SetFlags(kNodeStateSectorRefresh, kNodeStateSectorRefresh, 0, 1);
}

} // namespace

int CQWorldNode::ReadFromDesignerData(CQMode_World* world)
{
    CQDataReader& r = world->reader;
    const bool renderable = (Flags() & kNodeRenderable) != 0;
    NodeRenderItem* info = renderable ? GetOrCreateRenderInfo() : nullptr;

    const int32_t kind = r.ReadInt();
    if (kind == kTransformOwn) {
        float position[3], scale[3], orientation[4];
        ReadFloats(r, position, 3);
        ReadFloats(r, scale, 3);
        ReadFloats(r, orientation, 4);
        if (auto* transform = new Transform(0)) {
            transform->SetPositionXYZ(position[0], position[1], position[2]);
            transform->SetScale(scale[0], scale[1], scale[2]);
            transform->SetRotation(Quaternion{orientation[0], orientation[1], orientation[2], orientation[3]});
            transform->AddRef(0);
            TransformField() = transform;
            BaseTransform() = transform;
        }
    } else if (kind == kTransformSplineFollower) {
        // The spline follower comes with the spline behaviours; its values are read past.
        r.ReadHash();
        r.ReadFloat();
    } else if (kind == kTransformParent) {
        Flags() |= kNodeParentTransform;
        if (CQWorldNode* parent = Parent().Resolve()) {
            if (Transform* transform = parent->GetTransform(0)) {
                transform->AddRef(0);
                transform->AddRef(0);
                TransformField() = transform;
                BaseTransform() = transform;
            }
        }
    }
    uint32_t& flags = Flags();
    SetIf(flags, kNodeFixedBounds, ReadFlag(r));
    float box[6];
    ReadFloats(r, box, 6);
    NodeBounds& bounds = Bounds();
    for (int axis = 0; axis < 3; ++axis) {
        bounds.min[axis] = box[axis];
        bounds.max[axis] = box[axis + 3];
    }
    bounds.min[3] = 1.0f;
    bounds.max[3] = 1.0f;
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = std::fmax(std::fabs(box[axis]), std::fabs(box[axis + 3]));
        sum += extent * extent;
    }
    Radius() = std::sqrt(sum);
    SetIf(flags, kNodeEnabled, ReadFlag(r));
    SetIf(flags, kNodeShown, ReadFlag(r));
    SetIf(flags, kNodeStatic, ReadFlag(r) || kind == kTransformNone || kind == kTransformParent);
    SetIf(flags, kNodeActionListRunning, ReadFlag(r));
    flags |= r.ReadHash();
    // Timer and counter: kept by the node's helpers when they exist.
    r.ReadInt();
    r.ReadFloat();
    r.ReadInt();
    if ((flags & (kNodeRenderable | kNodeStatic)) == 0)
        flags |= kNodeStatic;
    if (ReadFlag(r)) {
        flags |= kNodeTracksRoom | kNodeRoomModeOne;
        flags &= ~kNodeRoomAnySector;
        const int32_t mode = r.ReadInt();
        if (mode == 0)
            flags &= ~kNodeRoomModeOne;
        else if (mode == 2)
            flags |= kNodeRoomAnySector;
    }
    const uint32_t roomHash = r.ReadHash();
    if (info != nullptr)
        info->room = reinterpret_cast<void*>(uintptr_t(roomHash));
    for (uint32_t bit : kNodeGatingFlags)
        SetIf(flags, bit, ReadFlag(r));
    if (ReadFlag(r))
        SetFlags(kNodeStateFlag200, kNodeStateFlag200, 0, 1);
    const int32_t actions = r.ReadInt();
    if (actions > 0) {
        if (CQActionListEntry* list = r.ReadActionList(nullptr, actions, nullptr)) {
            SetActionList(list);
            // A node that could not take the list does not keep it.
            if (GetActionList() != list)
                DestroyActionList(list);
        }
        SetFlags(kNodeStateSectorUpdate, kNodeStateSectorUpdate, 0, 1);
    }
    if (ScriptControllerRecord* script = r.ReadScriptController(this)) {
        if (script->behaviour != nullptr && AddBehaviour(script->behaviour) == 0)
            delete script->behaviour;
        delete script;
    }
    GiveMovingTransform(this);
    if (ReadFlag(r)) {
        // Without a pool (or a free record) the values are read and dropped.
        NodeAttachment* record = world != nullptr ? world->AllocAttachment() : nullptr;
        char name[64];
        r.ReadString(name, sizeof name);
        const uint32_t parentHash = HashName(name);
        r.ReadString(name, sizeof name);
        const uint32_t boneHash = HashName(name);
        uint32_t flags = 0;
        if (r.ReadInt() != 0)
            flags |= kAttachPosition;
        if (r.ReadInt() != 0)
            flags |= kAttachOrientation;
        if (r.ReadInt() != 0)
            flags |= kAttachScale;
        const bool placed = r.ReadInt() != 0;
        float placement[10] = {};
        if (placed)
            ReadFloats(r, placement, 10);
        if (record != nullptr) {
            DetachFromNode();
            Attachment() = record;
            SetFlags(kNodeStateAttached, kNodeStateAttached, 0, 1);
            record->node = this;
            record->prev = record;
            record->next = record;
            record->parentHash = parentHash;
            record->boneHash = boneHash;
            record->flags = flags;
            if (placed) {
                Transform& own = record->ownTransform;
                own.SetPositionXYZ(placement[0], placement[1], placement[2]);
                own.SetScale(placement[3], placement[4], placement[5]);
                own.SetRotation({placement[6], placement[7], placement[8], placement[9]});
                SetAttachTransform(&own);
            }
        }
    }
    SetObservedNodeHash(r.ReadHash());
    if (renderable)
        return ReadRenderInfo(world);
    return 0;
}

int CQWorldNode::ReadRenderInfo(CQMode_World* world)
{
    CQDataReader& r = world->reader;
    NodeRenderItem* info = GetOrCreateRenderInfo();
    for (int layer = 0; layer < 4; ++layer) {
        const int32_t present = r.ReadInt();
        const int32_t value = r.ReadInt();
        if (present != 0 && info != nullptr)
            info->layers[layer] = int8_t(value);
    }
    const uint16_t lightGroups = uint16_t(r.ReadHash());
    const uint16_t passMask = uint16_t(r.ReadHash());
    const uint32_t viewportMask = r.ReadHash();
    const int32_t distancePresent = r.ReadInt();
    const float distance = r.ReadFloat();
    CQEntityClass* instance = r.ReadEntityInstance(world, 1, 0, nullptr);
    if (info != nullptr) {
        info->lightGroups = lightGroups;
        info->passMask = passMask;
        info->viewportMask = viewportMask;
        info->maxDistance = distancePresent != 0 ? distance * distance : 0.0f;
        info->ReleaseEntityInstance();
        info->renderInstance = instance;
    } else if (instance != nullptr) {
        instance->Release();
    }
    SetIf(Flags(), kNodeCameraRoomOnly, ReadFlag(r));
    ReadNodePoolInfo(this, r);
    const int32_t caster = r.ReadInt();
    const int32_t receiver = r.ReadInt();
    if (caster != 0)
        if (CQBehaviour* b = CQBehaviour::Create(HashName(kShadowCasterClass), this, "Unknown", nullptr, nullptr))
            if (AddBehaviour(b) == 0)
                delete b;
    if (receiver != 0) {
        const uint32_t hash = r.ReadHash();
        if (CQBehaviour* b = CQBehaviour::Create(HashName(kShadowReceiverClass), this, "Unknown", nullptr, nullptr)) {
            // The receiver keeps the node it names, to be found at load stage 0.
            if (b->kind == kBehaviourKindShadowReceiver)
                static_cast<CQBehaviourShadowMapReceiver*>(b)->nodeNameHash = hash;
            if (AddBehaviour(b) == 0)
                delete b;
        }
    }
    return 1;
}

void NodeCreationRecord::Copy(const NodeCreationRecord& source)
{
    std::copy(std::begin(source.bounds), std::end(source.bounds), bounds);
    std::copy(std::begin(source.orientation), std::end(source.orientation), orientation);
    std::copy(std::begin(source.position), std::end(source.position), position);
    std::copy(std::begin(source.scale), std::end(source.scale), scale);
    renderInstance = nullptr;
    nodeFlags = source.nodeFlags;
    stateFlags = source.stateFlags;
    timer = source.timer;
    counter = source.counter;
    renderRoom = source.renderRoom;
    placementPresent = source.placementPresent;
}

void CQWorldNode::CopyRecordRenderInfo(const NodeCreationRecord& record)
{
    NodeRenderItem* info = GetOrCreateRenderInfo();
    if (info == nullptr)
        return;
    for (int layer = 0; layer < 4; ++layer)
        info->layers[layer] = int8_t(record.drawLayers[layer]);
    info->lightGroups = record.lightGroups;
    info->passMask = record.passMask;
    info->viewportMask = record.viewportMask;
    info->maxDistance = record.maxDistance * record.maxDistance;
}

void CQWorldNode::InitFromRecord(const NodeCreationRecord& record, const AllocParams* params)
{
    SetFlags(record.stateFlags, record.stateFlags, 0, 1);
    ApplyFlags(Flags() | record.nodeFlags, Flags());
    if ((record.nodeFlags & kNodeRenderable) != 0)
        GetOrCreateRenderInfo();
    // The timer and counter live in the node's timer-counter helper, which comes with its
    // behaviour; the record's values wait for it.
    if ((Flags() & (kNodeRenderable | kNodeStatic)) == 0)
        ApplyFlags(Flags() | kNodeStatic, Flags());
    NodeRenderItem* info = RenderItem();
    if (info != nullptr)
        info->room = reinterpret_cast<void*>(uintptr_t(record.renderRoom));
    if (record.placementPresent != 0) {
        auto* transform = new Transform(0);  // from the transform pool; null when it is full
        if (transform != nullptr) {
            transform->SetPositionXYZ(record.position[0], record.position[1], record.position[2]);
            transform->SetScale(record.scale[0], record.scale[1], record.scale[2]);
            transform->SetRotation(
                Quaternion{record.orientation[0], record.orientation[1], record.orientation[2], record.orientation[3]});
            transform->AddRef(0);
            if (Transform* old = TransformField())
                old->Release(0);
            if (Transform* old = BaseTransform())
                old->Release(0);
            TransformField() = transform;
            BaseTransform() = transform;
        }
    }
    NodeBounds& box = Bounds();
    float sum = 0.0f;
    for (int axis = 0; axis < 4; ++axis) {
        box.min[axis] = record.bounds[axis];
        box.max[axis] = record.bounds[axis + 4];
    }
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = std::fmax(std::fabs(record.bounds[axis]), std::fabs(record.bounds[axis + 4]));
        sum += extent * extent;
    }
    Radius() = std::sqrt(sum);
    if (info != nullptr && record.renderInstance != nullptr) {
        info->ReleaseEntityInstance();
        info->renderInstance = CloneEntityClassInstance(record.renderInstance, nullptr, nullptr, params);
    }
    if ((record.nodeFlags & kNodeRenderable) != 0)
        CopyRecordRenderInfo(record);
    // Before the behaviours read the record: a model they make binds to the transform drawn.
    GiveMovingTransform(this);
}
