#pragma once
// Small helpers the body operations share: the body's node, the cleared vector and the zero
// matrix, and the impulse helpers the contact passes call for every contact point (defined
// here so that those passes inline them; the simActor... functions call the same ones).

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"
#include "maths/matrix.h"
#include "maths/vector.h"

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
inline Vector3 ResponseAt(const SimActor* body, const Vector3& point, const Vector3& direction)
{
    Vector3 r = Scaled(direction, InverseMass(body));
    if (!(body->flags & kSimActorNoRotation)) {
        const Vector3 w = Rotated(body->worldInverseInertia, Cross(direction, point));
        AddTo(&r, Cross(point, w));
    }
    return r;
}

// What simActorInverseMassAlong answers.
inline float InverseMassAlong(const SimActor* body, const Vector3& point, const Vector3& direction)
{
    const Vector3 out = ResponseAt(body, point, direction);
    return direction.x * out.x + direction.y * out.y + direction.z * out.z;
}

// What simActorSnapVelocity does: components within the world's rest threshold become 0.
inline void SnapVelocity(SimActor* body)
{
    const SimWorld* world = body->world;
    if (!world)
        return;
    const float rest = world->restThreshold;
    float* v[3] = {&body->velocity.x, &body->velocity.y, &body->velocity.z};
    for (float* c : v)
        if (*c <= rest && *c >= -rest)
            *c = 0.0f;
}

// What simActorAddTorqueAtPoint does.
inline void AddTorqueAtPoint(SimActor* body, const Vector3& force, const Vector3& point)
{
    if (Ignores(body))
        return;
    AddTo(&body->torque, Cross(force, point));
}

// What simActorApplyImpulse does.
inline void ApplyImpulse(SimActor* body, float scale, const Vector3& impulse, const Vector3* point)
{
    if (Ignores(body))
        return;
    const Vector3 j = Scaled(impulse, scale);
    AddTo(&body->velocity, Scaled(j, InverseMass(body)));
    SnapVelocity(body);
    if (point && !(body->flags & kSimActorNoRotation))
        AddTo(&body->angularVelocity, Rotated(body->worldInverseInertia, Cross(j, *point)));
}

} // namespace simbody
