#pragma once
// Small helpers the body operations share: the body's node, the cleared vector and the zero
// matrix, and the impulse helpers the contact passes call for every contact point (defined
// here so that those passes inline them; the simActor... functions call the same ones). The
// hottest are always inlined: out of line, each call saved and restored the vector registers it
// used, which cost more than its arithmetic.

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <emmintrin.h>

namespace simbody {

constexpr Vector3 kCleared = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Matrix44 kZeroMatrix = {};

inline collNodeRef NodeOf(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

inline bool HasNode(const SimActor* body)
{
    return collNodeExists(NodeOf(body));
}

// The tree the body's node is in, or null.
inline void* TreeOf(const SimActor* body)
{
    const collNodeRef node = NodeOf(body);
    return collNodeExists(node) ? node.block->tree[collHandleSlot(node.handle)] : nullptr;
}

inline collNodeRef ParentOf(const SimActor* body)
{
    const collNodeRef node = NodeOf(body);
    return node.block->parent[collHandleSlot(node.handle)];
}

// A direction through the 3x3 part of m; w is carried along.
inline Vector3 Rotated(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVector(&out, m, v);
    return out;
}

// An asleep or locked body takes no forces and no impulses.
inline bool Ignores(const SimActor* body)
{
    return (body->state & kSimStateAsleep) || (body->flags & kSimActorLocked);
}

inline void AddTo(Vector3* total, const Vector3& v)
{
    total->x += v.x;
    total->y += v.y;
    total->z += v.z;
}

inline float InverseMass(const SimActor* body)
{
    return body->shape ? body->shape->inverseMass : 0.0f;
}

// The lanes x, y and z of a vector held in a register.
inline __m128 LanesXYZ()
{
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
}

// Register forms of Cross, Rotated and Dot for the impulse paths, which make them for every
// contact point. Each lane does the operations of the scalar form in the same order, so the
// x, y and z lanes are bit for bit the scalar results; lane w is not meaningful.
inline __m128 Lanes(const Vector3& v)
{
    return _mm_loadu_ps(&v.x);
}

inline __m128 CrossLanes(__m128 a, __m128 b)
{
    const __m128 aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 aZXY = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bZXY = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_sub_ps(_mm_mul_ps(aYZX, bZXY), _mm_mul_ps(aZXY, bYZX));
}

inline __m128 RotatedLanes(const Matrix44& m, __m128 v)
{
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(m.m[0])), _mm_mul_ps(y, _mm_loadu_ps(m.m[1]))),
                      _mm_mul_ps(z, _mm_loadu_ps(m.m[2])));
}

// x*x' + y*y' + z*z', summed left to right as Dot does.
inline float DotLanes(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    const float x = _mm_cvtss_f32(p);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(p, p));
    return x + y + z;
}

// The x, y and z lanes of `xyz` with the w lane of `w`.
inline __m128 WithW(__m128 xyz, __m128 w)
{
    return _mm_or_ps(_mm_and_ps(LanesXYZ(), xyz), _mm_andnot_ps(LanesXYZ(), w));
}

// Where the body's shape origin stands (what simActorGetPosition gives for kSimRefShapeOrigin):
// the centre of mass less the turned offset to it; lane w is the body's position's.
inline __m128 ShapeOriginLanes(const SimActor* body)
{
    const __m128 position = _mm_loadu_ps(&body->position.x);
    if (!body->shape)
        return position;
    return WithW(_mm_sub_ps(position, RotatedLanes(body->rotation, Lanes(body->shape->centreOfMass))), position);
}

// ResponseAt in lanes (lane w not meaningful).
[[gnu::always_inline]] inline __m128 ResponseAtLanes(const SimActor* body, __m128 point, __m128 direction)
{
    __m128 r = _mm_mul_ps(direction, _mm_set1_ps(InverseMass(body)));
    if (!(body->flags & kSimActorNoRotation)) {
        const __m128 w = RotatedLanes(body->worldInverseInertia, CrossLanes(direction, point));
        r = _mm_add_ps(r, CrossLanes(point, w));
    }
    return r;
}

// The velocity change at the point for a unit impulse along the direction there; w is the
// direction's.
[[gnu::always_inline]] inline Vector3 ResponseAt(const SimActor* body, const Vector3& point,
                                                 const Vector3& direction)
{
    Vector3 r;
    _mm_storeu_ps(&r.x, WithW(ResponseAtLanes(body, Lanes(point), Lanes(direction)), Lanes(direction)));
    return r;
}

// What simActorInverseMassAlong answers.
[[gnu::always_inline]] inline float InverseMassAlongLanes(const SimActor* body, __m128 point, __m128 direction)
{
    return DotLanes(direction, ResponseAtLanes(body, point, direction));
}

[[gnu::always_inline]] inline float InverseMassAlong(const SimActor* body, const Vector3& point,
                                                    const Vector3& direction)
{
    return InverseMassAlongLanes(body, Lanes(point), Lanes(direction));
}

// The x, y and z lanes of v within the world's rest threshold (-rest <= c <= rest) become 0; w
// is kept. Masks, not branches: whether a component is at rest is a coin toss for a body
// settling on a pile, and every contact impulse asks it three times.
inline __m128 SnappedVelocity(__m128 v, const SimWorld* world)
{
    if (!world)
        return v;
    const float rest = world->restThreshold;
    const __m128 within = _mm_and_ps(_mm_cmple_ps(v, _mm_set1_ps(rest)), _mm_cmpge_ps(v, _mm_set1_ps(-rest)));
    return _mm_andnot_ps(_mm_and_ps(within, LanesXYZ()), v);
}

// What simActorSnapVelocity does: components within the world's rest threshold become 0.
inline void SnapVelocity(SimActor* body)
{
    _mm_storeu_ps(&body->velocity.x, SnappedVelocity(_mm_loadu_ps(&body->velocity.x), body->world));
}

// What simActorAddTorqueAtPoint does.
inline void AddTorqueAtPoint(SimActor* body, const Vector3& force, const Vector3& point)
{
    if (Ignores(body))
        return;
    AddTo(&body->torque, bVectorCrossed(force, point));
}

// What simActorApplyImpulse does, with the impulse and the point in registers.
[[gnu::always_inline]] inline void ApplyImpulseLanes(SimActor* body, float scale, __m128 impulse, const __m128* point)
{
    if (Ignores(body))
        return;
    const __m128 j = _mm_mul_ps(impulse, _mm_set1_ps(scale));
    // velocity.xyz += (impulse * scale) * inverse mass, summed and snapped in one register and
    // stored once: lane by lane the same operations as on the components one at a time.
    const __m128 v = _mm_loadu_ps(&body->velocity.x);
    const __m128 change = _mm_mul_ps(j, _mm_set1_ps(InverseMass(body)));
    _mm_storeu_ps(&body->velocity.x, SnappedVelocity(WithW(_mm_add_ps(v, change), v), body->world));
    if (point && !(body->flags & kSimActorNoRotation)) {
        const __m128 w = _mm_loadu_ps(&body->angularVelocity.x);
        const __m128 turn = RotatedLanes(body->worldInverseInertia, CrossLanes(j, *point));
        _mm_storeu_ps(&body->angularVelocity.x, WithW(_mm_add_ps(w, turn), w));
    }
}

// What simActorApplyImpulse does.
[[gnu::always_inline]] inline void ApplyImpulse(SimActor* body, float scale, const Vector3& impulse,
                                                const Vector3* point)
{
    const __m128 p = point ? Lanes(*point) : _mm_setzero_ps();
    ApplyImpulseLanes(body, scale, Lanes(impulse), point ? &p : nullptr);
}

} // namespace simbody
