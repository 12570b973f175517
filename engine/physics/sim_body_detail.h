#pragma once
// Small helpers the body operations share: the body's node, the cleared vector and the zero
// matrix.

#include "engine/collision/collision_node.h"
#include "engine/collision/sim_actor.h"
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

} // namespace simbody
