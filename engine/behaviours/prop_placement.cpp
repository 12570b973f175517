// The prop moved by its model's animation: the node takes the animated placement, the actor
// follows it, and the actor's reference frame takes the offset that keeps it where it was in
// the world. A dynamic body of the node's simulation object goes along, its physics held off
// while the node moves so that the move is not read back as a push.

#include "engine/behaviours/prop_behaviour.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"

namespace {

// The change bracket of a simulation object: its physics off while the node is moved, then
// on again, without placing the bodies from the node.
constexpr int kBracketOpen = 0;
constexpr int kBracketClose = 1;
constexpr int kBracketNoPlacement = 0;
// The move carries the node's children with it.
constexpr int kTreeToChildren = 1;
// The model pushes its transform into the actor now, without preparing it.
constexpr int kSyncForce = 1;
constexpr int kSyncNoPrepare = 0;
constexpr int kWakeNoForce = 0;
constexpr int kPlaceTeleport = 1;

} // namespace

const Matrix44& CQBehaviourProp::CacheActorInverse(Actor* record)
{
    if ((record->flags & kActorInverseCurrent) == 0) {
        bMatrixInverseAffineUnchecked(&record->inverse, record->world);
        record->flags |= kActorInverseCurrent;
    }
    return record->inverse;
}

void CQBehaviourProp::SetTransformFromAnimation(const Vector3* position, const Quaternion* orientation)
{
    if (model == nullptr || model->actor == nullptr || node == nullptr || node->IsNone())
        return;
    if (Transform* base = node->BaseTransform()) {
        if (position != nullptr)
            base->SetPositionXYZ(position->x, position->y, position->z);
        if (orientation != nullptr)
            base->SetRotation(*orientation);
    }

    // The frame where it stands in the world now, before the actor moves. A library whose
    // actors are not the engine's records has no matrix to read: the frame is left alone.
    Actor* record = GetActorLibrary().ActorRecord(model->actor);
    ActorReferenceFrame& frame = model->ReferenceFrame();
    Matrix44 placed;
    if (record != nullptr)
        bTransformPointQuatPos(&placed, record->world, frame.matrix, frame.scale);

    SimulationObjectBase* simulation = AsSimulationObject(node->SimulationObject());
    if (simulation != nullptr)
        simulation->SetPhysicsActive(kBracketOpen, kBracketNoPlacement);
    node->UpdateTransformTree(kTreeToChildren);
    model->SyncTransform(kSyncForce, kSyncNoPrepare);

    if (record != nullptr) {
        // The frame seen from the moved actor: its placement, then the actor's inverse.
        Matrix44 offset;
        bMatrixMultiplyAffine(&offset, CacheActorInverse(record), placed);
        frame.offsetTranslation = {offset.m[3][0], offset.m[3][1], offset.m[3][2], offset.m[3][3]};
        bMatrixToQuat(&frame.offsetOrientation, offset);
    }

    if (simulation == nullptr)
        return;
    SimActor* body = simulation->SingleBody();
    if (body != nullptr && (body->flags & kSimActorDynamic) != 0) {
        // The actor stands where the model's transform put it.
        const Vector3* at = record != nullptr            ? &record->position
                            : model->transform != nullptr ? &model->transform->position
                                                          : nullptr;
        simActorWake(body, kWakeNoForce);
        if (at != nullptr)
            simActorSetPosition(body, *at, kSimRefShapeOrigin, kPlaceTeleport);
        if (body->world != nullptr)
            simActorRefreshLinks(body->world, body);
    }
    simulation->SetPhysicsActive(kBracketClose, kBracketNoPlacement);
}
