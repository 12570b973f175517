// Forces, torques, impulses and position corrections on bodies, and the proximity tests that
// particles use against them.

#include "engine/physics/sim_body.h"

#include "engine/collision/segment_geometry.h"
#include "engine/physics/sim_body_detail.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <emmintrin.h>

using namespace simbody;

namespace {

// v scaled, read as its x and y together and its z alone: the contact passes build their forces
// on the stack in those two stores, and one read spanning both would wait for them to reach
// memory. Lane by lane the same products as Scaled.
inline Vector3 ScaledFromPieces(const Vector3& v, float s)
{
    // An 8-byte load through the intrinsic's own may-alias type.
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
    const __m128 xyz = _mm_movelh_ps(xy, _mm_load_ss(&v.z));
    Vector3 out;
    _mm_storeu_ps(&out.x, _mm_mul_ps(xyz, _mm_set1_ps(s)));
    out.w = v.w;
    return out;
}

} // namespace

void simActorAddForceScaled(SimActor* body, float scale, const Vector3& force, const Vector3* point)
{
    if (Ignores(body))
        return;
    const Vector3 f = ScaledFromPieces(force, scale);
    AddTo(&body->force, f);
    if (point && !(body->flags & kSimActorNoRotation))
        simActorAddTorqueAtPoint(body, f, *point);
}

void simActorAddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point)
{
    if (body->flags & kSimActorLocked)
        return;
    // Only an asleep dynamic body has anything to wake; the test spares the call for the others.
    if ((body->state & kSimStateAsleep) && (body->flags & kSimActorDynamic))
        simActorWake(body, 0);
    simActorAddForceScaled(body, 1.0f, force, point);
}

void simActorAddTorqueAtPoint(SimActor* body, const Vector3& force, const Vector3& point)
{
    AddTorqueAtPoint(body, force, point);
}

void simActorAddTorque(SimActor* body, const Vector3& torque)
{
    simActorWake(body, 0);
    // A body that stays asleep (a static one) gathers nothing.
    if (body->state & kSimStateAsleep)
        return;
    AddTo(&body->torque, torque);
}

void simActorAddLocalTorque(SimActor* body, const Vector3& torque)
{
    simActorWake(body, 0);
    if (body->state & kSimStateAsleep)
        return;
    AddTo(&body->torque, Rotated(body->rotation, torque));
}

void simActorApplyImpulse(SimActor* body, float scale, const Vector3& impulse, const Vector3* point)
{
    ApplyImpulse(body, scale, impulse, point);
}

void simActorCorrectPosition(SimActor* body, float magnitude, const Vector3& direction, const Vector3* point)
{
    if (body->state & kSimStateAsleep)
        return;
    AddTo(&body->position, bVectorScaled(direction, magnitude * InverseMass(body)));
    if (!point || (body->flags & kSimActorNoRotation))
        return;
    Vector3 w = Rotated(body->worldInverseInertia, bVectorCrossed(bVectorScaled(direction, magnitude), *point));
    const Quaternion spin = {w.x, w.y, w.z, 0.0f};
    Quaternion d;
    bQuatMultiply(&d, body->orientation, spin);
    Quaternion& q = body->orientation;
    const Quaternion turned = {q.x + d.x * 0.5f, q.y + d.y * 0.5f, q.z + d.z * 0.5f, q.w + d.w * 0.5f};
    bQuatNormalise(&q, turned);
}

void simActorImpulseResponse(const SimActor* body, Vector3* out, const Vector3& point, const Vector3& direction)
{
    const Vector3 r = ResponseAt(body, point, direction);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
}

float simActorInverseMassAlong(const SimActor* body, const Vector3& point, const Vector3& direction)
{
    return InverseMassAlong(body, point, direction);
}

int simActorTouchesSphere(const SimActor* body, const Vector3& centre, float radius)
{
    const float reach = radius + (body->shape ? body->shape->radius : 0.0f);
    if (bVectorDistanceSquared(centre, body->position) > reach * reach)
        return 0;
    AABox box;
    box.min = body->boundsMin;
    box.max = body->boundsMax;
    Vector3 clamped = centre;
    collBoxClampPoint(box, &clamped);
    return bVectorDistanceSquared(clamped, centre) <= radius * radius ? 1 : 0;
}

int simActorSphereNear(const Vector3& a, const Vector3& b, float radius)
{
    return bVectorDistanceSquared(a, b) <= radius * radius ? 1 : 0;
}

int simSphereOverlap(const Vector3& a, float radiusA, const Vector3& b, float radiusB)
{
    const float reach = radiusA + radiusB;
    return bVectorDistanceSquared(a, b) <= reach * reach ? 1 : 0;
}
