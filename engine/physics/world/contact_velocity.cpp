#include "engine/physics/world/contact_velocity.h"

#include "engine/collision/mesh.h"
#include "engine/collision/shape.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/vector.h"

#include <cmath>

using simbody::kCleared;
using simbody::Rotated;

namespace {

bool IsDynamic(const SimActor* body)
{
    return body && (body->flags & kSimActorDynamic);
}

bool TakesPart(const SimActor* body)
{
    return body && (body->flags & kSimActorDynamic) && !(body->flags & kSimActorLocked);
}

Vector3 PointAcceleration(const SimWorld* world, const SimActor* body, const Vector3& point, int fromForces)
{
    const bool linearOnly = (world && (world->flags & kSimWorldLinearContacts)) || (body->flags & kSimActorNoRotation);
    const Vector3 linear = fromForces ? bVectorScaled(body->force, simbody::InverseMass(body)) : body->acceleration;
    if (linearOnly)
        return linear;
    const Vector3 r = bVectorSub(point, body->position);
    const Vector3 angular =
        fromForces ? Rotated(body->worldInverseInertia, body->torque) : body->angularAcceleration;
    return bVectorAdd(linear, bVectorCrossed(r, angular));
}

} // namespace

void simRelativeAcceleration(Vector3* out, const SimWorld* world, const SimActor* a, const SimActor* b,
                             const Vector3& point, int fromForces)
{
    const bool withA = TakesPart(a);
    const bool withB = TakesPart(b);
    if (!withA && !withB) {
        *out = kCleared;
        return;
    }
    if (!withA) {
        const Vector3 acc = PointAcceleration(world, b, point, fromForces);
        *out = {-acc.x, -acc.y, -acc.z, acc.w};
        return;
    }
    Vector3 acc = PointAcceleration(world, a, point, fromForces);
    if (withB)
        acc = bVectorSub(acc, PointAcceleration(world, b, point, fromForces));
    *out = acc;
}

void simPullPointsTogether(SimActor* a, SimActor* b, const Vector3& attachA, const Vector3& attachB, float fraction)
{
    const Vector3 from = a ? bVectorAdd(a->position, attachA) : attachA;
    const Vector3 to = b ? bVectorAdd(b->position, attachB) : attachB;
    const Vector3 d = bVectorSub(to, from);
    const float length = std::sqrt(bVector3Dot(d, d));
    if (length == 0.0f)
        return;
    const Vector3 n = bVectorScaled(d, 1.0f / length);
    float k = 0.0f;
    if (IsDynamic(a))
        k += simbody::InverseMassAlong(a, attachA, n);
    if (IsDynamic(b))
        k += simbody::InverseMassAlong(b, attachB, n);
    if (k == 0.0f)
        return;
    const float j = fraction * length / k;
    if (IsDynamic(a))
        simActorCorrectPosition(a, j, n, &attachA);
    if (IsDynamic(b))
        simActorCorrectPosition(b, -j, n, &attachB);
}

float simProjectOnto(Vector3* out, const Vector3& v, const Vector3& direction)
{
    const float dot = bVector3Dot(direction, v);
    *out = {direction.x * dot, direction.y * dot, direction.z * dot, v.w};
    return dot;
}
