// Placing bodies, reading their placement back, their velocities, and the animation link's moves.

#include "engine/physics/sim_body.h"

#include "engine/animation/actor.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <xmmintrin.h>

using namespace simbody;

namespace {

// Squared lengths below this are no motion: they neither wake a body nor count. A speed of
// 0.01 squares to this very value in floats and must still wake a body, so it is not "at most".
constexpr float kStillSquared = 0.0001f;
constexpr float kFramesPerSecond = 60.0f;
// Link flags under which the body pushes its animated actor along.
constexpr uint32_t kLinkPushes = 0x10 | 0x1 | 0x40;
constexpr Vector3 kDown = {0.0f, -1.0f, 0.0f, 1.0f};

// The placed mesh of a grid or tree mesh body, whose flags follow its placement; else null.
CollMesh* PlacedGridOrTreeMesh(const SimActor* body)
{
    if (body->kind != uint32_t(kCollKindMesh) || !body->placedShape)
        return nullptr;
    CollMesh* mesh = &static_cast<CollMeshInstance*>(body->placedShape)->mesh;
    return mesh->form == kCollMeshGrid || mesh->form == kCollMeshTree ? mesh : nullptr;
}

void SetMeshFlag(CollMesh* mesh, uint32_t flag, bool on)
{
    if (on)
        mesh->flags |= flag;
    else
        mesh->flags &= ~flag;
}

// M(q) into `rotation` and its transpose into `inverse`, each a whole matrix with the fourth
// row and column of the identity: the very values of the library's conversion, stored a row of
// four floats at a time instead of element by element through a call.
inline void SetRotations(Matrix44* rotation, Matrix44* inverse, const Quaternion& q)
{
    const Rotation3x3 r = bQuatRows(q);
    const __m128 lastRow = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    // Spelled out row by row: as a loop the nine elements went through memory.
    _mm_storeu_ps(rotation->m[0], _mm_setr_ps(r.m[0][0], r.m[0][1], r.m[0][2], 0.0f));
    _mm_storeu_ps(rotation->m[1], _mm_setr_ps(r.m[1][0], r.m[1][1], r.m[1][2], 0.0f));
    _mm_storeu_ps(rotation->m[2], _mm_setr_ps(r.m[2][0], r.m[2][1], r.m[2][2], 0.0f));
    _mm_storeu_ps(rotation->m[3], lastRow);
    _mm_storeu_ps(inverse->m[0], _mm_setr_ps(r.m[0][0], r.m[1][0], r.m[2][0], 0.0f));
    _mm_storeu_ps(inverse->m[1], _mm_setr_ps(r.m[0][1], r.m[1][1], r.m[2][1], 0.0f));
    _mm_storeu_ps(inverse->m[2], _mm_setr_ps(r.m[0][2], r.m[1][2], r.m[2][2], 0.0f));
    _mm_storeu_ps(inverse->m[3], lastRow);
}

void SetTurn(SimActor* body, const Quaternion& orientation)
{
    body->orientation = orientation;
    SetRotations(&body->rotation, &body->inverseRotation, orientation);
}

// What follows any new `position`: the target, the mesh flag, the pending mark or the rebuild,
// and the node.
void ApplyPosition(SimActor* body, int teleport)
{
    body->targetPosition = body->position;
    if (CollMesh* mesh = PlacedGridOrTreeMesh(body)) {
        const Vector3& p = body->position;
        SetMeshFlag(mesh, kCollMeshTranslated, p.x != 0.0f || p.y != 0.0f || p.z != 0.0f);
    }
    if (body->flags & kSimActorDynamic) {
        body->state |= kSimStatePlacementPending;
        if (teleport) {
            body->previousPosition = body->position;
            body->previousOrientation = body->orientation;
        }
    } else {
        body->previousPosition = body->position;
        body->previousOrientation = body->orientation;
        simActorPlaceShape(body);
    }
    if (HasNode(body))
        collNodeSetPosition(NodeOf(body), body->position);
}

// What follows any new orientation: the target, the mesh flag and the world inverse inertia.
void ApplyOrientation(SimActor* body, const Quaternion& orientation)
{
    body->targetOrientation = orientation;
    if (CollMesh* mesh = PlacedGridOrTreeMesh(body)) {
        const bool turned = orientation.x != 0.0f || orientation.y != 0.0f || orientation.z != 0.0f ||
                            orientation.w != 1.0f;
        SetMeshFlag(mesh, kCollMeshRotated, turned);
    }
    if (body->shape && !(body->shape->flags & kCollShapeEqualMoments))
        simActorUpdateWorldInertia(body);
}

void SetOrientationAbout(SimActor* body, const Quaternion& orientation, int reference)
{
    if (reference == kSimRefShapeOrigin || reference == kSimRefShapeCentre) {
        Vector3 point = body->position;
        simActorGetPosition(body, &point, reference);
        SetTurn(body, orientation);
        simActorSetPosition(body, point, reference, 0);
    } else if (reference == kSimRefCentreOfMass) {
        SetTurn(body, orientation);
    }
    ApplyOrientation(body, orientation);
}

// The vector with its component along g replaced by that of `along`.
Vector3 KeepAlong(const Vector3& v, const Vector3& g, const Vector3& along)
{
    const float keep = bVector3Dot(along, g) - bVector3Dot(v, g);
    return {v.x + g.x * keep, v.y + g.y * keep, v.z + g.z * keep, v.w};
}

} // namespace

void simActorSetPosition(SimActor* body, const Vector3& point, int reference, int teleport)
{
    const CollShape* shape = body->shape;
    if (!shape) {
        body->position = point;
        return;
    }
    Vector3 p = body->position;
    if (reference == kSimRefShapeOrigin)
        p = bVectorAdd(point, Rotated(body->rotation, shape->centreOfMass));
    else if (reference == kSimRefShapeCentre)
        p = bVectorSub(point, Rotated(body->rotation, bVectorSub(shape->centre, shape->centreOfMass)));
    else if (reference == kSimRefCentreOfMass)
        p = point;
    body->position = {p.x, p.y, p.z, reference == kSimRefCentreOfMass ? point.w : body->position.w};
    ApplyPosition(body, teleport);
}

void simActorGetPosition(const SimActor* body, Vector3* out, int reference)
{
    const CollShape* shape = body->shape;
    if (!shape) {
        *out = body->position;
        return;
    }
    Vector3 p;
    if (reference == kSimRefShapeOrigin)
        _mm_storeu_ps(&p.x, ShapeOriginLanes(body));
    else if (reference == kSimRefShapeCentre)
        p = bVectorAdd(body->position, Rotated(body->rotation, bVectorSub(shape->centre, shape->centreOfMass)));
    else if (reference == kSimRefCentreOfMass) {
        *out = body->position;
        return;
    } else {
        return;
    }
    out->x = p.x;
    out->y = p.y;
    out->z = p.z;
}

void simActorSetOrientation(SimActor* body, const Quaternion& orientation, int reference)
{
    simActorWake(body, 0);
    SetOrientationAbout(body, orientation, reference);
}

void simActorSetPlacement(SimActor* body, const Vector3& point, const Quaternion& orientation, int reference)
{
    SetTurn(body, orientation);
    ApplyOrientation(body, orientation);
    simActorSetPosition(body, point, reference, 0);
}

void simActorTranslate(SimActor* body, const Vector3& delta, int teleport)
{
    simActorWake(body, 0);
    body->position = bVectorAdd(body->position, delta);
    ApplyPosition(body, teleport);
    if (body->world)
        simGetWorldCalls().refreshLinks(body->world, body);
}

void simActorSetVelocity(SimActor* body, const Vector3& velocity, int frame)
{
    if (bVectorLengthSquared(velocity) < kStillSquared) {
        body->velocity = kCleared;
        return;
    }
    simActorWake(body, 0);
    // A body that stays asleep (a static one) keeps holding no motion.
    if (body->state & kSimStateAsleep)
        return;
    if (frame == kSimFrameBody)
        body->velocity = Rotated(body->rotation, velocity);
    else if (frame == kSimFrameWorld)
        body->velocity = velocity;
    simActorSnapVelocity(body);
}

void simActorGetVelocity(const SimActor* body, Vector3* out, int frame)
{
    if (frame == kSimFrameBody)
        *out = Rotated(body->inverseRotation, body->velocity);
    else if (frame == kSimFrameWorld)
        *out = body->velocity;
}

void simActorSetAngularVelocity(SimActor* body, const Vector3& velocity, int frame)
{
    if (bVectorLengthSquared(velocity) >= kStillSquared) {
        simActorWake(body, 0);
        if (body->state & kSimStateAsleep)
            return;
    }
    if (frame == kSimFrameBody)
        body->angularVelocity = Rotated(body->rotation, velocity);
    else if (frame == kSimFrameWorld)
        body->angularVelocity = velocity;
}

void simActorGetAngularState(const SimActor* body, Vector3* out, int frame)
{
    if (frame == kSimFrameBody)
        *out = Rotated(body->inverseRotation, body->angularVelocity);
    else if (frame == kSimFrameWorld)
        *out = body->angularVelocity;
}

void simActorSetHorizontalVelocity(SimActor* body, const Vector3& velocity, int frame)
{
    Vector3 current = kCleared;
    simActorGetVelocity(body, &current, frame);
    Vector3 g;
    simActorGetGravityDirection(body, &g);
    simActorSetVelocity(body, KeepAlong(velocity, g, current), frame);
}

void simActorSetVelocityAlong(SimActor* body, const Vector3& velocity, float factor, int keepVertical)
{
    Vector3 target = velocity;
    if (keepVertical) {
        Vector3 g;
        simActorGetGravityDirection(body, &g);
        target = KeepAlong(velocity, g, body->velocity);
    }
    if (bVectorLengthSquared(velocity) >= kStillSquared)
        simActorWake(body, 0);
    if (body->state & kSimStateAsleep)
        return;
    Vector3& v = body->velocity;
    v = {v.x + (target.x - v.x) * factor, v.y + (target.y - v.y) * factor, v.z + (target.z - v.z) * factor, v.w};
    simActorSnapVelocity(body);
}

void simActorBlendAngularVelocity(SimActor* body, const Vector3& target, float factor)
{
    if (bVectorLengthSquared(target) >= kStillSquared)
        simActorWake(body, 0);
    if (body->state & kSimStateAsleep)
        return;
    Vector3& w = body->angularVelocity;
    w = {w.x + (target.x - w.x) * factor, w.y + (target.y - w.y) * factor, w.z + (target.z - w.z) * factor, w.w};
    simActorSnapVelocity(body);
}

void simActorGetGravityDirection(const SimActor* body, Vector3* out)
{
    *out = kDown;
    if (body->flags & kSimActorOwnGravity)
        bVectorNormaliseFast(out, body->ownGravity);
    else if (body->world)
        bVectorNormaliseFast(out, body->world->gravity);
}

void simActorSnapVelocity(SimActor* body)
{
    SnapVelocity(body);
}

void simActorFollowAnimation(SimActor* body, int, int deriveVelocity)
{
    SimAnimLink* link = body->animLink;
    if (!link || !link->actor || !body->shape)
        return;
    const Actor* actor = static_cast<const Actor*>(link->actor);
    Vector3 centre = body->shape->centreOfMass;
    bMatrixTransformVector4(&centre, actor->world, body->shape->centreOfMass);
    centre.w = 1.0f;
    simActorSetPosition(body, centre, kSimRefCentreOfMass, 0);
    Vector3 velocity = kCleared;
    if (deriveVelocity) {
        body->displacement = bVectorSub(body->position, body->previousPosition);
        const float interval = actor->lastStep;
        if (interval != 0.0f)
            velocity = bVectorScaled(body->displacement, kFramesPerSecond / interval);
        else
            velocity = {0.0f, 0.0f, 0.0f, body->displacement.w};
        link->slots[0].x = velocity.x;
        link->slots[0].y = velocity.y;
        link->slots[0].z = velocity.z;
    } else {
        velocity = {link->slots[0].x, link->slots[0].y, link->slots[0].z, 1.0f};
    }
    body->acceleration = kCleared;
    body->velocity = {velocity.x, velocity.y, velocity.z, 1.0f};
    simActorSnapVelocity(body);
}

void simActorPushAnimation(SimActor* body)
{
    SimAnimLink* link = body->animLink;
    if (!link || !link->actor || (link->flags & kLinkPushes) != kLinkPushes)
        return;
    Actor* actor = static_cast<Actor*>(link->actor);
    actor->position = bVectorAdd(actor->position, bVectorSub(body->position, body->previousPosition));
}

void simActorCommitMove(SimActor* body)
{
    if (body->state & kSimStateAsleep)
        return;
    simActorSnapVelocity(body);
    simActorSetPosition(body, body->targetPosition, kSimRefCentreOfMass, 0);
    if (!(body->flags & kSimActorNoRotation))
        SetOrientationAbout(body, body->targetOrientation, kSimRefCentreOfMass);
}
