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

// Sums and differences keep a's w.
inline Vector3 Add(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

inline Vector3 Sub(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}

inline Vector3 Scaled(const Vector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s, v.w};
}

// A direction through the 3x3 part of m; w is carried along.
inline Vector3 Rotated(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVector(&out, m, v);
    return out;
}

inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    Vector3 out = kCleared;
    bVectorCross(&out, a, b);
    return out;
}

inline float Dot(const Vector3& a, const Vector3& b)
{
    return bVector3Dot(a, b);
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

// The velocity change at the point for a unit impulse along the direction there.
[[gnu::always_inline]] inline Vector3 ResponseAt(const SimActor* body, const Vector3& point,
                                                 const Vector3& direction)
{
    Vector3 r = Scaled(direction, InverseMass(body));
    if (!(body->flags & kSimActorNoRotation)) {
        const Vector3 w = Rotated(body->worldInverseInertia, Cross(direction, point));
        AddTo(&r, Cross(point, w));
    }
    return r;
}

// What simActorInverseMassAlong answers.
[[gnu::always_inline]] inline float InverseMassAlong(const SimActor* body, const Vector3& point,
                                                    const Vector3& direction)
{
    const Vector3 out = ResponseAt(body, point, direction);
    return direction.x * out.x + direction.y * out.y + direction.z * out.z;
}

// The lanes x, y and z of a vector held in a register.
inline __m128 LanesXYZ()
{
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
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
    AddTo(&body->torque, Cross(force, point));
}

// What simActorApplyImpulse does.
[[gnu::always_inline]] inline void ApplyImpulse(SimActor* body, float scale, const Vector3& impulse,
                                                const Vector3* point)
{
    if (Ignores(body))
        return;
    const Vector3 j = Scaled(impulse, scale);
    // velocity.xyz += (impulse * scale) * inverse mass, summed and snapped in one register and
    // stored once: lane by lane the same operations as on the components one at a time.
    const __m128 v = _mm_loadu_ps(&body->velocity.x);
    const __m128 change =
        _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(&impulse.x), _mm_set1_ps(scale)), _mm_set1_ps(InverseMass(body)));
    const __m128 sum = _mm_or_ps(_mm_and_ps(LanesXYZ(), _mm_add_ps(v, change)), _mm_andnot_ps(LanesXYZ(), v));
    _mm_storeu_ps(&body->velocity.x, SnappedVelocity(sum, body->world));
    if (point && !(body->flags & kSimActorNoRotation))
        AddTo(&body->angularVelocity, Rotated(body->worldInverseInertia, Cross(j, *point)));
}

} // namespace simbody
