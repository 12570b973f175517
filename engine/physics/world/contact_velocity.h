#pragma once
// Small numeric operations on two bodies at a contact point, shared by the contact cache, the
// collision passes and the solvers: relative velocity and acceleration (allowing for the motion
// of a deforming mesh's surface), the pair's response along a direction, impulses that remove
// relative velocity or close a gap, and projection. Only dynamic bodies are moved; nothing is
// allocated.

#include "engine/collision/mesh.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/maths_types.h"
#include "maths/vector.h"

#include <cmath>
#include <cstdint>

// World flags these operations read.
constexpr uint32_t kSimWorldLinearContacts = 0x10;   // contacts ignore angular velocity

// The motion of a deforming mesh's surface at a contact: a reference point, the surface's
// linear velocity and its angular velocity, one after the other (the mesh keeps them so).
struct SimSurfaceMotion {
    Vector3 reference;
    Vector3 linearVelocity;
    Vector3 angularVelocity;
};

namespace simvelocity {

constexpr uint16_t kMeshFormDeforming = 2;

// The deforming mesh a body's shape is, or null.
inline const CollMesh* DeformingMeshOf(const SimActor* body)
{
    if (!body->shape || body->shape->kind != kCollKindMesh)
        return nullptr;
    const auto* mesh = static_cast<const CollMesh*>(body->shape->data);
    return mesh && mesh->form == kMeshFormDeforming ? mesh : nullptr;
}

// v + r x w at the point, or v alone for a body that does not turn; w is v's.
inline __m128 PointVelocityLanes(const SimActor* body, __m128 point)
{
    const __m128 v = simbody::Lanes(body->velocity);
    if (body->flags & kSimActorNoRotation)
        return v;
    const __m128 r = _mm_sub_ps(point, simbody::Lanes(body->position));
    return simbody::WithW(_mm_add_ps(v, simbody::CrossLanes(r, simbody::Lanes(body->angularVelocity))), v);
}

} // namespace simvelocity

// The surface motion of a deforming mesh (form 2): its frame's origin and its velocities.
// False, and nothing written, for a mesh that does not deform or none. Inline, as is the
// relative velocity: the contact passes ask them for every contact point.
inline bool simSurfaceMotionOf(const CollMesh* mesh, SimSurfaceMotion* out)
{
    if (!mesh || mesh->form != simvelocity::kMeshFormDeforming)
        return false;
    const float* origin = mesh->localToParent.m[3];
    out->reference = {origin[0], origin[1], origin[2], 1.0f};
    out->linearVelocity = mesh->linearVelocity;
    out->angularVelocity = mesh->angularVelocity;
    return true;
}

// Velocity of A relative to B (or to the world without B) at the point: v + r x w of each body,
// less the motion of B's deforming surface when it is given, B's shape deforms and B does not
// ignore moving surfaces (`kSimActorNotTreeMesh`). The feature word
// is not read.
[[gnu::always_inline]] inline void simRelativeVelocity(Vector3* out, const SimWorld* world, const SimActor* a,
                                                      const SimActor* b, const Vector3& point, uint32_t,
                                                      const SimSurfaceMotion* surface)
{
    const bool followsSurface =
        surface && b && simvelocity::DeformingMeshOf(b) && !(b->flags & kSimActorNotTreeMesh);
    if (world && (world->flags & kSimWorldLinearContacts)) {
        Vector3 v = a->velocity;
        if (b)
            v = bVectorSub(v, b->velocity);
        if (followsSurface)
            v = bVectorSub(v, surface->linearVelocity);
        *out = v;
        return;
    }
    const __m128 p = simbody::Lanes(point);
    __m128 v = simvelocity::PointVelocityLanes(a, p);
    if (b)
        v = simbody::WithW(_mm_sub_ps(v, simvelocity::PointVelocityLanes(b, p)), v);
    _mm_storeu_ps(&out->x, v);
    if (followsSurface && !(world && (world->flags & kSimWorldNoMeshHooks))) {
        const Vector3 moving = bVectorAdd(
            surface->linearVelocity, bVectorCrossed(bVectorSub(point, surface->reference), surface->angularVelocity));
        *out = bVectorSub(*out, moving);
    }
}
// Acceleration of A relative to B at the point, from the force and torque accumulators when
// `fromForces` is set, else from the stored accelerations. Only dynamic, unlocked bodies count.
void simRelativeAcceleration(Vector3* out, const SimWorld* world, const SimActor* a, const SimActor* b,
                             const Vector3& point, int fromForces);
// Sum of the dynamic bodies' velocity responses along the unit direction to a unit impulse
// along it at the point; 0 when neither is dynamic. Inline, as are the impulses below: every
// contact of a pass applies two or three.
[[gnu::always_inline]] inline float simPairResponseLanes(const SimActor* a, const SimActor* b, __m128 point,
                                                        __m128 direction)
{
    float k = 0.0f;
    if (a && (a->flags & kSimActorDynamic))
        k += simbody::InverseMassAlongLanes(a, _mm_sub_ps(point, simbody::Lanes(a->position)), direction);
    if (b && (b->flags & kSimActorDynamic))
        k += simbody::InverseMassAlongLanes(b, _mm_sub_ps(point, simbody::Lanes(b->position)), direction);
    return k;
}

[[gnu::always_inline]] inline float simPairResponse(const SimActor* a, const SimActor* b, const Vector3& point,
                                                   const Vector3& direction)
{
    return simPairResponseLanes(a, b, simbody::Lanes(point), simbody::Lanes(direction));
}

// Opposite impulses along a direction whose length, sqrt(direction . direction), the caller has
// already taken (a contact's friction has it from its tangent): see simApplyImpulseAlong.
[[gnu::always_inline]] inline void simApplyImpulseAlongLength(SimActor* a, SimActor* b, const Vector3& point,
                                                             float fraction, const Vector3& d, float length,
                                                             float limit)
{
    const __m128 n = length > 0.0f ? _mm_mul_ps(simbody::Lanes(d), _mm_set1_ps(1.0f / length))
                                   : simbody::Lanes(simbody::kCleared);
    const __m128 p = simbody::Lanes(point);
    const float k = simPairResponseLanes(a, b, p, n);
    if (k * length == 0.0f)
        return;
    float j = fraction * length / k;
    if (limit >= 0.0f) {
        if (j > limit)
            j = limit;
        else if (j < -limit)
            j = -limit;
    }
    if (a && (a->flags & kSimActorDynamic)) {
        const __m128 arm = _mm_sub_ps(p, simbody::Lanes(a->position));
        simbody::ApplyImpulseLanes(a, -j, n, &arm);
    }
    if (b && (b->flags & kSimActorDynamic)) {
        const __m128 arm = _mm_sub_ps(p, simbody::Lanes(b->position));
        simbody::ApplyImpulseLanes(b, j, n, &arm);
    }
}

// Opposite impulses that remove `fraction` of the relative velocity along the direction (the
// relative velocity itself without one) at the point, clamped to +-limit when limit >= 0.
inline void simApplyImpulseAlong(SimWorld* world, SimActor* a, SimActor* b, const Vector3& point, float fraction,
                                 const Vector3* direction, float limit, uint32_t)
{
    Vector3 d = simbody::kCleared;
    if (direction) {
        d = *direction;
    } else if (a && (a->flags & kSimActorDynamic)) {
        simRelativeVelocity(&d, world, a, b, point, 0, nullptr);
    } else if (b) {
        Vector3 v = simbody::kCleared;
        simRelativeVelocity(&v, world, b, a, point, 0, nullptr);
        d = {-v.x, -v.y, -v.z, v.w};
    }
    simApplyImpulseAlongLength(a, b, point, fraction, d, std::sqrt(bVector3Dot(d, d)), limit);
}
// Moves the bodies so that `fraction` of the gap between their attachments closes. An
// attachment is an offset from its body's position, or a world point when its body is null.
void simPullPointsTogether(SimActor* a, SimActor* b, const Vector3& attachA, const Vector3& attachB, float fraction);
// out = (direction . v) direction; returns the dot product.
float simProjectOnto(Vector3* out, const Vector3& v, const Vector3& direction);
