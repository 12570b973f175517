// The node's transforms: setting them, the per-frame motion and copy steps, moves made by
// code reaching children and behaviours, placement, and damped movement towards a target.

#include "engine/core/frame_loop.h"
#include "engine/world/behaviour.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "maths/vector.h"

#include <cmath>

namespace {

constexpr uint32_t kNodeSharesParentTransform = 0x80000000;

// A node placed at another node in another room or sector joins it there: under it when it
// is a room's node, else beside it. Never under or beside its own subtree, whose rings would
// close on themselves.
void JoinNodePlacedAt(CQWorldNode* node, CQWorldNode* at)
{
    if (at == node || at->IsDescendantOf(node))
        return;
    if (at->Room() == node->Room() && at->Sector() == node->Sector())
        return;
    if (at->GetBehaviour(kBehaviourKindRoom) != nullptr)
        node->Reparent(at, nullptr, 1, nullptr);
    else
        node->Reparent(nullptr, at, 1, nullptr);
}

// The move from the drawn transform to the base transform, as one rigid matrix.
void DeltaFromCurrentToBase(const Transform& current, const Transform& base, Matrix44* out)
{
    Matrix44 inverse;
    if (current.flags & kTransformRotated)
        current.GetRigidInverseMatrix(&inverse);
    else
        current.GetInverseTranslationMatrix(&inverse);
    Matrix44 next;
    base.GetRigidMatrix(&next);
    bMatrixMultiplyAffine(out, next, inverse);
}

} // namespace

float FrameRateIndependentShare(float rate, float sixtieths)
{
    return 1.0f - std::pow(1.0f - rate, sixtieths);
}

void CQWorldNode::SetTransform(Transform* transform, int /*toAttached*/)
{
    Transform*& field = TransformField();
    if (transform != nullptr)
        transform->AddRef(0);
    if (field != nullptr)
        field->Release(0);
    field = transform;
    if (transform != nullptr)
        transform->flags |= kTransformChanged;
}

void CQWorldNode::SetExtraTransform(Transform* transform)
{
    Transform*& field = BaseTransform();
    if (transform != nullptr)
        transform->AddRef(0);
    if (field != nullptr)
        field->Release(0);
    field = transform;
    if (transform != nullptr)
        transform->flags |= kTransformChanged;
}

void CQWorldNode::SectorRefresh()
{
    NodeBehaviourBlock& block = Behaviours();
    for (int e = 0; e < block.count; ++e) {
        if (block.flags[e] & kCallbackSectorRefresh) {
            __builtin_prefetch(block.behaviours[e], 0, 0);
            break;
        }
    }
    Transform* current = TransformField();
    if (current != nullptr && (current->flags & kTransformMoving)) {
        auto* moving = static_cast<MovingTransform*>(current);
        if ((moving->flags & kMovingIntegrateAlways) ||
            (!(Flags() & kNodeStatic) && !(moving->flags & kMovingHoldPosition)))
            moving->Integrate(g_frameStepSixtieths, BaseTransform());
    }
    block.CallSectorRefresh();
}

void CQWorldNode::NotifyPlacementChanged()
{
    if (Room() != nullptr)
        EachBehaviour(this, [](CQBehaviour* b) { b->OnRoomPlacementChanged(); });
}

void CQWorldNode::CopyBaseToCurrent()
{
    Transform* current = TransformField();
    Transform* base = BaseTransform();
    if (current != nullptr && base != nullptr && base != current) {
        current->Copy(*base);
        current->flags |= kTransformChanged;
    }
    if (StateFlags() & kNodeStateTransformChanged)
        Behaviours().CallTransformChanged();
    NotifyPlacementChanged();
}

void CQWorldNode::UpdateTransform()
{
    Transform* current = TransformField();
    if (current == nullptr)
        return;
    if (current->flags & kMovingSkipNextCopy) {
        current->flags &= ~kMovingSkipNextCopy;
        return;
    }
    CopyBaseToCurrent();
}

void CQWorldNode::PropagateTransform(int toChildren, const Matrix44* delta)
{
    if (Transform* current = TransformField()) {
        const Vector3 before = current->position;
        current->flags |= kMovingSkipNextCopy;
        SimulationObjectBase* simulation = AsSimulationObject(SimulationObject());
        if (current->flags & kTransformMoving) {
            CopyBaseToCurrent();
            if (simulation != nullptr && BaseTransform() != nullptr)
                simulation->OnMoveNotice(1, 1, bVectorDistanceSquared(before, BaseTransform()->position));
        } else {
            NotifyPlacementChanged();
            if (simulation != nullptr)
                simulation->OnMoveNotice(1, 1, -1.0f);
        }
    }
    if (toChildren && delta == nullptr && !FirstChild().IsNone())
        toChildren = 0;
    EachBehaviour(this, [](CQBehaviour* b) { b->OnNodeMoved(); });
    if (!toChildren)
        return;
    const CQNodeHandle first = FirstChild();
    CQNodeHandle at = first;
    while (!at.IsNone()) {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            break;
        at = child->NextSibling();
        if (child->TransformField() != nullptr && !(child->Flags() & kNodeSharesParentTransform)) {
            if (Transform* base = child->GetTransform(1)) {
                Matrix44 rigid;
                base->GetRigidMatrix(&rigid);
                base->SetFromMatrixProduct(rigid, *delta);
            }
            child->PropagateTransform(toChildren, delta);
        }
        if (at == first)
            break;
    }
}

int CQWorldNode::UpdateTransformTree(int toChildren)
{
    Transform* current = TransformField();
    if (current == nullptr)
        return 0;
    Matrix44 delta;
    const Matrix44* passed = nullptr;
    if (toChildren && !FirstChild().IsNone() && (current->flags & kTransformMoving) && BaseTransform() != nullptr) {
        DeltaFromCurrentToBase(*current, *BaseTransform(), &delta);
        passed = &delta;
    }
    PropagateTransform(toChildren, passed);
    return 1;
}

void CQWorldNode::TransformBy(const Vector3& offset, const Quaternion* rotation, int turnPosition, int toChildren)
{
    Transform* current = TransformField();
    Transform* base = GetTransform(1);
    if (current == nullptr || base == nullptr)
        return;
    Matrix44 inverse;
    if (current->flags & kTransformRotated)
        current->GetRigidInverseMatrix(&inverse);
    else
        current->GetInverseTranslationMatrix(&inverse);
    base->MoveBy(&offset, rotation, turnPosition);
    Matrix44 next;
    base->GetRigidMatrix(&next);
    Matrix44 delta;
    bMatrixMultiplyAffine(&delta, next, inverse);
    PropagateTransform(toChildren, &delta);
}

int CQWorldNode::CopyTransformFrom(CQWorldNode* source, int orientationToo, int scaleToo, int toChildren)
{
    if (source == nullptr || TransformField() == nullptr || source->TransformField() == nullptr)
        return 0;
    Transform* base = GetTransform(1);
    const Transform* from = source->TransformField();
    base->SetPosition(from->position);
    if (orientationToo)
        base->SetRotation(from->rotation);
    if (scaleToo)
        base->SetScale(from->scale.x, from->scale.y, from->scale.z);
    UpdateTransformTree(toChildren);
    JoinNodePlacedAt(this, source);
    return 1;
}

int CQWorldNode::PlaceAt(const Vector3* position, const Quaternion* rotation, CQWorldNode* at, CQSector* sector,
                         int toChildren)
{
    if (TransformField() == nullptr)
        return 0;
    Transform* base = GetTransform(1);
    if (position != nullptr)
        base->SetPositionXYZ(position->x, position->y, position->z);
    if (rotation != nullptr)
        base->SetRotation(*rotation);
    UpdateTransformTree(toChildren);
    if (at != nullptr)
        JoinNodePlacedAt(this, at);
    else if (sector != nullptr && sector != Sector())
        // Into the sector's top level; a sector without top-level nodes takes the node as its first.
        Reparent(nullptr, sector->firstTopLevel, 1, sector);
    return 1;
}

int CQWorldNode::MoveWithDamping(const Vector3& target, const Quaternion* rotation, float maxSpeed, float rate,
                                 float turnLimit)
{
    Transform* current = TransformField();
    Transform* base = GetTransform(1);
    if (current == nullptr || base == nullptr)
        return 0;
    const float k = g_frameStepSixtieths;
    const float seconds = timedelta;
    const float share = FrameRateIndependentShare(rate, k);
    const Vector3 at = current->position;
    // A step of no time asks for the target itself.
    Vector3 wanted = {0.0f, 0.0f, 0.0f, 0.0f};
    if (seconds > 0.0f)
        wanted = {(target.x - at.x) / seconds, (target.y - at.y) / seconds, (target.z - at.z) / seconds, 0.0f};

    SimulationObjectBase* simulation = AsSimulationObject(SimulationObject());
    const int mode = simulation != nullptr ? simulation->MotionMode() : kSimulationMotionTransform;
    Vector3 velocity = wanted;
    if (mode != kSimulationMotionTransform) {
        velocity = simulation->Velocity();
        const Vector3 goal = {velocity.x + (wanted.x - velocity.x) * share, velocity.y + (wanted.y - velocity.y) * share,
                              velocity.z + (wanted.z - velocity.z) * share, 0.0f};
        if (turnLimit > 0.0f) {
            const float dx = goal.x - velocity.x, dy = goal.y - velocity.y, dz = goal.z - velocity.z;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float most = turnLimit * k;
            const float t = length > most && length > 0.0f ? most / length : 1.0f;
            velocity = {velocity.x + dx * t, velocity.y + dy * t, velocity.z + dz * t, 0.0f};
        } else {
            velocity = goal;
        }
    }
    Vector3 goalPosition = target;
    if (maxSpeed > 0.0f) {
        const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
        if (length > maxSpeed) {
            const float s = maxSpeed / length;
            velocity = {velocity.x * s, velocity.y * s, velocity.z * s, 0.0f};
        }
        goalPosition = {at.x + velocity.x * seconds, at.y + velocity.y * seconds, at.z + velocity.z * seconds, at.w};
    }
    if (mode == kSimulationMotionBody || mode == kSimulationMotionSystem) {
        if (mode == kSimulationMotionBody && (current->flags & kTransformMoving)) {
            auto* moving = static_cast<MovingTransform*>(current);
            const float perSixtieth = 1.0f / 60.0f;
            moving->positionA = {velocity.x * perSixtieth, velocity.y * perSixtieth, velocity.z * perSixtieth,
                                 moving->positionA.w};
        }
        simulation->SetVelocity(velocity);
        if (rotation != nullptr) {
            simulation->SetOrientation(*rotation);
            base->SetRotation(*rotation);
        }
    } else {
        base->SetPositionXYZ(goalPosition.x, goalPosition.y, goalPosition.z);
        if (rotation != nullptr)
            base->SetRotation(*rotation);
    }
    base->flags |= kTransformChanged;
    if (Flags() & kNodeEnabled)
        return 1;
    return UpdateTransformTree(0);
}
