// The stepping of the per-node movement and material slots, and the access to a node's prop
// material constants that the material slots and the player share.

#include "game/world/custom_user_data.h"

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/simulation_object.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_attachments.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>

namespace {

// Node trees are shallow; the bound keeps a damaged ring from running on.
constexpr int kMaxTreeDepth = 64;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

Vector3 AsVector(const float (&v)[4])
{
    return {v[0], v[1], v[2], v[3]};
}

void Store(float (&to)[4], const Vector3& v)
{
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
    to[3] = v.w;
}

Quaternion AsQuaternion(const float (&v)[4])
{
    return {v[0], v[1], v[2], v[3]};
}

void Store(float (&to)[4], const Quaternion& q)
{
    to[0] = q.x;
    to[1] = q.y;
    to[2] = q.z;
    to[3] = q.w;
}

bool Live(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

// The transform the node moves by: the one the world reads its current place from (the base
// transform of an enabled node whose drawn transform is refreshed from it every frame).
Transform* MovingOf(CQWorldNode* node)
{
    return Live(node) ? node->GetTransform(0) : nullptr;
}

// The node's drawn transform, refreshed from the moving one by its sector each frame.
Transform* PlainOf(CQWorldNode* node)
{
    return Live(node) ? node->TransformField() : nullptr;
}

// The record of the node the node rides, when it rides one.
NodeAttachment* RiddenRecord(CQWorldNode* node)
{
    if (!Live(node) || (node->StateFlags() & kNodeStateAttached) == 0)
        return nullptr;
    return static_cast<NodeAttachment*>(node->Attachment());
}

// The pose the node keeps relative to the node it rides; made from the record's own transform
// when it had none, so that a movement has somewhere to write.
Transform* RidingOf(CQWorldNode* node)
{
    NodeAttachment* record = RiddenRecord(node);
    if (record == nullptr)
        return nullptr;
    if (record->offset == nullptr)
        node->SetAttachTransform(&record->ownTransform);
    return record->offset;
}

void MarkRotated(CQWorldNode* node, int depth)
{
    if (!Live(node) || depth > kMaxTreeDepth)
        return;
    if (Transform* own = node->TransformField())
        own->flags |= kTransformRotated;
    if (NodeAttachment* record = RiddenRecord(node); record != nullptr && record->offset != nullptr)
        record->offset->flags |= kTransformRotated;
    CQWorldNode* first = node->FirstChild().Resolve();
    for (CQWorldNode* child = first; child != nullptr;) {
        MarkRotated(child, depth + 1);
        child = child->NextSibling().Resolve();
        if (child == nullptr || child->Handle() == first->Handle())
            break;
    }
}

// Writes a position where the node's movements go: the riding record when it rides a node,
// else its moving transform; either way the moving transform is marked changed.
void PlaceNode(CQWorldNode* node, const Vector3& position)
{
    Transform* moving = MovingOf(node);
    if (Transform* riding = RidingOf(node))
        riding->SetPosition(position);
    else if (moving != nullptr)
        moving->SetPosition(position);
    if (moving != nullptr)
        moving->flags |= kTransformChanged;
}

Vector3 NodePosition(CQWorldNode* node)
{
    if (Transform* riding = RidingOf(node))
        return riding->position;
    Transform* moving = MovingOf(node);
    return moving != nullptr ? moving->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace

Vector3 WendralMovementNodePosition(CQWorldNode* node)
{
    return NodePosition(node);
}

Quaternion WendralMovementNodeRotation(CQWorldNode* node)
{
    if (Transform* riding = RidingOf(node))
        return riding->rotation;
    Transform* moving = MovingOf(node);
    return moving != nullptr ? moving->rotation : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

namespace {

// ---- material constants -------------------------------------------------------------------


// One register of four values: a wider constant would be read past the four values the slots
// hold, so it counts as absent.
bool FourValues(const bdMaterialConstant* constant)
{
    return constant != nullptr && constant->descriptor != nullptr &&
           uint32_t(constant->descriptor->elementCount) * constant->descriptor->registersPerElement == 1;
}

const bdMaterialConstant* ConstantOf(const bdMaterialInstance* instance, uint8_t pass, uint32_t nameHash)
{
    if (instance == nullptr || instance->material == nullptr)
        return nullptr;
    const bdMaterialConstant* pixel =
        bdFindMaterialPixelConstant(instance->material, instance->technique, pass, nameHash);
    if (FourValues(pixel))
        return pixel;
    const bdMaterialConstant* vertex =
        bdFindMaterialVertexConstant(instance->material, instance->technique, pass, nameHash);
    return FourValues(vertex) ? vertex : nullptr;
}

// The instance's copy of the constant, from the registers of the stage the constant belongs
// to. The display's instance read always takes the vertex registers, which for a pixel
// constant such as the tint are another constant's values.
bool ReadFromInstance(CQWorldNode* node, uint8_t pass, uint32_t nameHash, float out[4])
{
    bdMaterialInstance* instance = PropMaterialInstance(node);
    const bdMaterialConstant* constant = ConstantOf(instance, pass, nameHash);
    if (constant == nullptr)
        return false;
    const bdMaterial* material = instance->material;
    if (instance->technique >= material->techniqueCount)
        return false;
    const bdMaterialTechnique& technique = material->techniques[instance->technique];
    if (pass >= technique.passCount)
        return false;
    const bdMaterialPass& p = technique.passes[pass];
    float (*vertex)[4] = nullptr;
    float (*pixel)[4] = nullptr;
    if (bdGetInstancePassRegisters(instance, pass, &vertex, &pixel) == 0)
        return false;
    const bool vertexStage = (constant->descriptor->flags & kConstantVertexStage) != 0;
    float (*stage)[4] = vertexStage ? vertex : pixel;
    const uint32_t available = vertexStage ? p.vertexValueCount : p.pixelValueCount;
    if (stage == nullptr || uint32_t(constant->offset) + 1 > available)
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = stage[constant->offset][i];
    return true;
}

bool WriteToInstance(CQWorldNode* node, uint8_t pass, uint32_t nameHash, const float values[4])
{
    bdMaterialInstance* instance = PropMaterialInstance(node);
    const bdMaterialConstant* constant = ConstantOf(instance, pass, nameHash);
    if (constant == nullptr)
        return false;
    bdSetMaterialInstanceConstant(instance, pass, constant, values);
    return true;
}

const NodeMaterialConstantPort kInstancePort = {&ReadFromInstance, &WriteToInstance};
const NodeMaterialConstantPort* gMaterialPort = &kInstancePort;

} // namespace

bdMaterialInstance* PropMaterialInstance(CQWorldNode* node)
{
    if (!Live(node))
        return nullptr;
    auto* prop = static_cast<PropBehaviourBase*>(node->GetBehaviour(kBehaviourKindProp));
    CQActorInstance* model = prop != nullptr ? prop->model : nullptr;
    auto* list = model != nullptr ? static_cast<bdMaterialInstanceList*>(model->materialInstances) : nullptr;
    if (list == nullptr || list->count == 0 || list->instances == nullptr)
        return nullptr;
    return list->instances[0];
}

namespace {

const bdMaterialConstant* FourValueConstant(const bdMaterialConstant* constant)
{
    return constant != nullptr && constant->descriptor != nullptr &&
                   uint32_t(constant->descriptor->elementCount) * constant->descriptor->registersPerElement == 1
               ? constant
               : nullptr;
}

} // namespace

PropMaterialConstants FindPropMaterialConstants(CQWorldNode* node, uint32_t pixelNameHash)
{
    PropMaterialConstants found;
    bdMaterialInstance* instance = PropMaterialInstance(node);
    if (instance == nullptr || instance->material == nullptr)
        return found;
    const bdMaterial* material = instance->material;
    const int technique = instance->technique;
    found.instance = instance;
    found.uv = FourValueConstant(bdFindMaterialVertexConstant(material, technique, 0, HashName("UVMulXYAddZW")));
    found.pixel = FourValueConstant(bdFindMaterialPixelConstant(material, technique, 0, pixelNameHash));
    return found;
}

float WendralEasedValue(int32_t easing, float elapsed, float duration)
{
    if (!(duration > 0.0f))
        return 1.0f;
    const float t = Clamp01(elapsed / duration);
    float e = 1.0f;
    switch (easing) {
    case kEasingLinear:
        e = t;
        break;
    case kEasingIn:
        e = 1.0f - std::cos(t * kPi * 0.5f);
        break;
    case kEasingOut:
        e = std::sin(t * kPi * 0.5f);
        break;
    case kEasingInOut:
        e = (1.0f - std::cos(t * kPi)) * 0.5f;
        break;
    default:
        break;
    }
    return Clamp01(e);
}

// ---- movements ----------------------------------------------------------------------------

void WendralMovementSlots::Start(int kind, const WendralMovementBlock& block)
{
    if (kind < 0 || kind >= kMovementKinds || IsActive(kind))
        return;
    if (kind == kMovementRotate)
        MarkRotated(block.node, 0);
    activeMask |= 1u << kind;
    blocks[kind] = block;
}

bool WendralMovementSlots::IsActive(int kind) const
{
    return kind >= 0 && kind < kMovementKinds && (activeMask & (1u << kind)) != 0;
}

void WendralMovementSlots::Stop(int kind)
{
    if (kind >= 0 && kind < kMovementKinds)
        activeMask &= ~(1u << kind);
}

void WendralMovementSlots::SetPaused(int kind, int32_t value)
{
    if (kind >= 0 && kind < kMovementKinds)
        blocks[kind].paused = value;
}

void WendralMovementSlots::Update()
{
    Update(timedelta);
}

void WendralMovementSlots::Update(float dt)
{
    if (IsActive(kMovementMove)) {
        WendralMovementBlock& b = blocks[kMovementMove];
        if (b.paused == 0)
            b.elapsed += dt;
        const float e = WendralEasedValue(b.easing, b.elapsed, b.duration);
        Vector3 at;
        bVectorLerp(&at, AsVector(b.start), AsVector(b.end), e);
        PlaceNode(b.node, at);
        if (CQSimulationObject* object = Live(b.node) ? CQSimulationObject::Of(b.node) : nullptr) {
            const Transform* moving = MovingOf(b.node);
            const Transform* plain = PlainOf(b.node);
            float distance2 = 0.0f;
            if (moving != nullptr && plain != nullptr) {
                const float dx = moving->position.x - plain->position.x;
                const float dy = moving->position.y - plain->position.y;
                const float dz = moving->position.z - plain->position.z;
                distance2 = dx * dx + dy * dy + dz * dz;
            }
            object->PlaceFromNode(1, 0, distance2);
        }
        if (WendralEaseFinished(e)) {
            if (b.endMode == kAnimationEndStop) {
                Stop(kMovementMove);
                if (IsActive(kMovementShake))
                    Store(blocks[kMovementShake].start, NodePosition(b.node));
            } else if (b.endMode == kAnimationEndBackAndForth) {
                for (int i = 0; i < 4; ++i) {
                    const float start = b.start[i];
                    b.start[i] = b.end[i];
                    b.end[i] = start;
                }
                b.elapsed = 0.0f;
            } else if (b.endMode == kAnimationEndContinue) {
                // On by the same offset again.
                for (int i = 0; i < 4; ++i) {
                    const float offset = b.end[i] - b.start[i];
                    b.start[i] = b.end[i];
                    b.end[i] = b.end[i] + offset;
                }
                b.elapsed = 0.0f;
            }
        }
    }

    if (IsActive(kMovementRotate)) {
        WendralMovementBlock& b = blocks[kMovementRotate];
        if (b.paused == 0)
            b.elapsed += dt;
        const float e = WendralEasedValue(b.easing, b.elapsed, b.duration);
        Quaternion q;
        if (b.interpolation == kRotateSlerpPerpendicular)
            bQuatSlerpPerpendicular(&q, AsQuaternion(b.start), AsQuaternion(b.end), e);
        else
            bQuatSlerp(&q, AsQuaternion(b.start), AsQuaternion(b.end), e);
        bQuatNormalise(&q, q);
        Transform* moving = MovingOf(b.node);
        if (Transform* riding = RidingOf(b.node))
            riding->SetRotation(q);
        else if (moving != nullptr)
            moving->SetRotation(q);
        if (moving != nullptr)
            moving->flags |= kTransformChanged;
        if (WendralEaseFinished(e)) {
            if (b.endMode == kAnimationEndStop) {
                Stop(kMovementRotate);
            } else if (b.endMode == kAnimationEndBackAndForth) {
                for (int i = 0; i < 4; ++i) {
                    const float start = b.start[i];
                    b.start[i] = b.end[i];
                    b.end[i] = start;
                }
                b.elapsed = 0.0f;
            } else if (b.endMode == kAnimationEndContinue) {
                // On by the same turn again.
                float a0 = 0.0f, b0 = 0.0f, c0 = 0.0f, a1 = 0.0f, b1 = 0.0f, c1 = 0.0f;
                bQuatToEulerAngles(AsQuaternion(b.start), &a0, &b0, &c0);
                bQuatToEulerAngles(AsQuaternion(b.end), &a1, &b1, &c1);
                Quaternion turn;
                bQuatFromEulerAngles(&turn, a1 - a0, b1 - b0, c1 - c0);
                const Quaternion oldEnd = AsQuaternion(b.end);
                Quaternion newEnd;
                bQuatMultiply(&newEnd, turn, oldEnd);
                Store(b.start, oldEnd);
                Store(b.end, newEnd);
                b.elapsed = 0.0f;
            }
        }
    }

    if (IsActive(kMovementShake)) {
        WendralMovementBlock& b = blocks[kMovementShake];
        if (b.paused == 0) {
            b.elapsed += dt;
            b.intervalTimer += dt;
        }
        if (b.intervalTimer >= b.interval) {
            b.intervalTimer = 0.0f;
            const float range = b.randomRange;
            const float r1 = bRandomFloatRange(-range, range);
            const float r2 = bRandomFloatRange(-range, range);
            const float r3 = bRandomFloatRange(-range, range);
            Vector3 offset = {r1 * b.end[0], r2 * b.end[1], r3 * b.end[2], 0.0f};
            Transform* moving = MovingOf(b.node);
            if (b.rotateWithNode == 1 && moving != nullptr)
                bQuatRotateVectorInPlace(moving->rotation, &offset);
            Transform* riding = RidingOf(b.node);
            // A node moving on its own shakes about where the move has put it.
            const Vector3 base =
                riding == nullptr && IsActive(kMovementMove) && moving != nullptr ? moving->position : AsVector(b.start);
            PlaceNode(b.node, {base.x + offset.x, base.y + offset.y, base.z + offset.z, base.w});
        }
        if (!(b.duration > 0.0f) || b.elapsed / b.duration >= 1.0f) {
            if (b.endMode == kAnimationEndStop) {
                Stop(kMovementShake);
                PlaceNode(b.node, AsVector(b.start));
            } else {
                b.elapsed = 0.0f;
            }
        }
    }
}

// ---- material slots -----------------------------------------------------------------------

const NodeMaterialConstantPort* SetNodeMaterialConstantPort(const NodeMaterialConstantPort* port)
{
    const NodeMaterialConstantPort* previous = gMaterialPort;
    gMaterialPort = port != nullptr ? port : &kInstancePort;
    return previous == &kInstancePort ? nullptr : previous;
}

bool ReadNodeMaterialConstant(CQWorldNode* node, uint8_t pass, uint32_t nameHash, float out[4])
{
    return gMaterialPort->read(node, pass, nameHash, out);
}

bool WriteNodeMaterialConstant(CQWorldNode* node, uint8_t pass, uint32_t nameHash, const float values[4])
{
    return gMaterialPort->write(node, pass, nameHash, values);
}

bool WendralMaterialSlots::IsActive(int slot) const
{
    return slot >= 0 && slot < kMaterialSlots && (activeMask & (1u << slot)) != 0;
}

WendralMaterialSlot* WendralMaterialSlots::Begin(int slot)
{
    if (slot < 0 || slot >= kMaterialSlots || IsActive(slot))
        return nullptr;
    activeMask |= 1u << slot;
    return &slots[slot];
}

void WendralMaterialSlots::Stop(int slot)
{
    if (slot >= 0 && slot < kMaterialSlots)
        activeMask &= ~(1u << slot);
}

void WendralMaterialSlots::SetPaused(int slot, int32_t value)
{
    if (slot >= 0 && slot < kMaterialSlots)
        slots[slot].paused = value;
}

void WendralMaterialSlots::Update()
{
    Update(timedelta);
}

void WendralMaterialSlots::Update(float dt)
{
    for (int k = 0; k < kMaterialSlots; ++k) {
        if (!IsActive(k))
            continue;
        WendralMaterialSlot& s = slots[k];
        if (s.paused == 0)
            s.elapsed += dt;
        const float e = WendralEasedValue(s.easing, s.elapsed, s.duration);
        float values[4];
        if (ReadNodeMaterialConstant(s.node, s.pass, s.constantHash, values)) {
            if (k == kMaterialSlotTintAlpha) {
                values[3] = s.values[0] + (s.values[1] - s.values[0]) * e;
            } else {
                values[2] = s.values[0] + (s.values[2] - s.values[0]) * e;
                values[3] = s.values[1] + (s.values[3] - s.values[1]) * e;
            }
            WriteNodeMaterialConstant(s.node, s.pass, s.constantHash, values);
        }
        if (!WendralEaseFinished(e))
            continue;
        if (s.endMode == kAnimationEndStop) {
            Stop(k);
        } else if (s.endMode == kAnimationEndBackAndForth) {
            if (k == kMaterialSlotTintAlpha) {
                const float start = s.values[0];
                s.values[0] = s.values[1];
                s.values[1] = start;
            } else {
                for (int i = 0; i < 2; ++i) {
                    const float start = s.values[i];
                    s.values[i] = s.values[i + 2];
                    s.values[i + 2] = start;
                }
            }
            s.elapsed = 0.0f;
        } else if (s.endMode == kAnimationEndContinue) {
            s.elapsed = 0.0f;
        }
    }
}

float WendralMaterialSlots::GetTintAlpha(int slot) const
{
    if (slot < 0 || slot >= kMaterialSlots)
        return 1.0f;
    const WendralMaterialSlot& s = slots[slot];
    float values[4];
    return ReadNodeMaterialConstant(s.node, s.pass, s.constantHash, values) ? values[3] : 1.0f;
}
