// Mass and inertia of bodies: the world inverse tensor, setting mass and inertia, scaling a body
// and moving its centre of mass.

#include "engine/physics/sim_body.h"

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/shape_mass.h"
#include "engine/collision/sphere_set.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/fast_maths.h"
#include "maths/inertia.h"

using namespace simbody;

namespace {

constexpr float kKeepMass = -1.0f;

void Subtract(Vector3* v, const Vector3& p)
{
    v->x -= p.x;
    v->y -= p.y;
    v->z -= p.z;
}

// Moves the points of a data record by minus p; false for kinds whose points stay (planes,
// triangle lists, user shapes and unknown kinds).
bool ShiftPoints(CollShape* shape, const Vector3& p)
{
    void* data = shape->data;
    if (collKindLeadsWithPosition(shape->kind)) {
        if (data)
            Subtract(static_cast<Vector3*>(data), p);
        return true;
    }
    switch (shape->kind) {
    case kCollKindNone:
    case kCollKindUnbounded:
        return true;
    case kCollKindSegment:
        if (data) {
            Subtract(&static_cast<CollSegment*>(data)->start, p);
            Subtract(&static_cast<CollSegment*>(data)->end, p);
        }
        return true;
    case kCollKindTriangle:
        if (data)
            for (Vector3& v : static_cast<CollTriangle*>(data)->vertex)
                Subtract(&v, p);
        return true;
    case kCollKindAABox:
        if (data) {
            Subtract(&static_cast<CollAABox*>(data)->min, p);
            Subtract(&static_cast<CollAABox*>(data)->max, p);
        }
        return true;
    case kCollKindCompound: {
        auto* frames = static_cast<CollChildFrame*>(data);
        const int32_t count = collShapeChildCount(shape);
        for (int32_t i = 0; frames && i < count; ++i)
            Subtract(&frames[i].offset, p);
        return true;
    }
    case kCollKindSphereSet: {
        auto* set = static_cast<CollSphereSet*>(data);
        for (int32_t i = 0; set && set->spheres && i < set->count; ++i)
            Subtract(&set->spheres[i].centre, p);
        return true;
    }
    case kCollKindMesh:
        if (data) {
            auto* mesh = static_cast<CollMesh*>(data);
            Vector3 t = mesh->translation;
            Subtract(&t, p);
            collMeshSetTranslation(mesh, t);
        }
        return true;
    default:
        return false;
    }
}

bool HasShapeRotation(int32_t kind)
{
    return kind == kCollKindCylinderFrame || kind == kCollKindOrientedBox || kind == kCollKindCapsuleFrame ||
           kind == kCollKindConeFrame;
}

// Every kind with a local rotation keeps it as the record's second vector.
Quaternion* ShapeRotationOf(const CollShape* shape)
{
    if (!shape || !shape->data || !HasShapeRotation(shape->kind))
        return nullptr;
    return reinterpret_cast<Quaternion*>(static_cast<unsigned char*>(shape->data) + sizeof(Vector3));
}

} // namespace

void simActorUpdateWorldInertia(SimActor* body)
{
    const CollShape* shape = body->shape;
    if (!shape)
        return;
    if (shape->flags & kCollShapeEqualMoments) {
        body->worldInverseInertia = shape->inverseInertia;
        return;
    }
    Matrix44 inner;
    bMatrixMultiplyAffine(&inner, shape->inverseInertia, body->inverseRotation);
    bMatrixMultiplyAffine(&body->worldInverseInertia, body->rotation, inner);
}

void simActorSetInertia(SimActor* body, const Matrix44& tensor, int frame)
{
    CollShape* shape = body->shape;
    if (!shape)
        return;
    if (frame == kSimFrameBody) {
        CollShapeSetInertia(shape, tensor);
    } else if (frame == kSimFrameWorld) {
        Matrix44 inner, local;
        bMatrixMultiplyAffine(&inner, tensor, body->rotation);
        bMatrixMultiplyAffine(&local, body->inverseRotation, inner);
        CollShapeSetInertia(shape, local);
    }
    simActorUpdateWorldInertia(body);
}

void simActorGetInertia(const SimActor* body, Matrix44* out, int frame)
{
    const CollShape* shape = body->shape;
    if (!shape)
        return;
    if (frame == kSimFrameBody) {
        *out = shape->inertia;
    } else if (frame == kSimFrameWorld) {
        Matrix44 inner;
        bMatrixMultiplyAffine(&inner, shape->inertia, body->inverseRotation);
        bMatrixMultiplyAffine(out, body->rotation, inner);
    }
}

void simActorSetMass(SimActor* body, float mass, int scaleInertia, int refreshJoints)
{
    CollShape* shape = body->shape;
    if (!shape)
        return;
    if ((body->flags & kSimActorSystemMassScale) && body->system)
        mass *= body->system->massScale;
    const float old = shape->mass;
    const float ratio = old != 0.0f ? mass / old : 0.0f;
    shape->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
    shape->mass = mass;
    if (scaleInertia && old != 0.0f)
        simActorScaleInertia(body, {ratio, ratio, ratio, 1.0f});
    if (refreshJoints && body->world)
        simWorldRefreshJointMasses(body->world, body);
}

void simActorScaleInertia(SimActor* body, const Vector3& factors)
{
    if (!body->shape)
        return;
    Matrix44 tensor;
    simActorGetInertia(body, &tensor, kSimFrameBody);
    if (factors.x == factors.y && factors.y == factors.z) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                tensor.m[i][j] *= factors.x;
    } else {
        // A negative factor has no root; it scales its axis to nothing.
        const float f[3] = {factors.x, factors.y, factors.z};
        float s[3];
        for (int i = 0; i < 3; ++i)
            s[i] = f[i] > 0.0f ? bFastSqrt(f[i]) : 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                tensor.m[i][j] *= s[i] * s[j];
    }
    simActorSetInertia(body, tensor, kSimFrameBody);
}

float simEffectiveMass(const SimActor* a, const SimActor* b)
{
    const SimActor* bodies[2] = {a, b};
    float inverse = 0.0f;
    for (const SimActor* body : bodies)
        if (body && body->shape)
            inverse += body->shape->inverseMass;
    if (inverse != 0.0f)
        return 1.0f / inverse;
    for (const SimActor* body : bodies)
        if (body && body->shape && body->shape->mass > 0.0f)
            inverse += 1.0f / body->shape->mass;
    return inverse != 0.0f ? 1.0f / inverse : 1.0f;
}

void simActorScale(SimActor* body, float factor)
{
    CollShape* shape = body->shape;
    if (factor == 1.0f || !shape)
        return;
    if (shape->kind == kCollKindCompound) {
        auto* frames = static_cast<CollChildFrame*>(shape->data);
        int32_t i = 0;
        for (CollShape* child = collShapeFirstChild(shape); child; child = collShapeNextChild(shape, child), ++i) {
            if (frames) {
                frames[i].offset.x *= factor;
                frames[i].offset.y *= factor;
                frames[i].offset.z *= factor;
            }
            collShapeScaleData(child->data, child->kind, factor);
        }
    } else {
        collShapeScaleData(shape->data, shape->kind, factor);
    }
    for (Vector3* v : {&shape->centreOfMass, &shape->centre}) {
        v->x *= factor;
        v->y *= factor;
        v->z *= factor;
    }
    shape->radius *= factor;
    shape->volume *= factor * factor * factor;
    Matrix44 tensor = shape->inertia;
    const float squared = factor * factor;
    for (auto& row : tensor.m)
        for (float& element : row)
            element *= squared;
    simActorSetInertia(body, tensor, kSimFrameBody);
    simActorUpdateShape(body, nullptr, nullptr, kSimUpdateMass);
}

void simActorShiftCentreOfMass(SimActor* body, const Vector3& offset, float mass, const Matrix44* tensor,
                               int moveJoints, int frame)
{
    CollShape* shape = body->shape;
    if (!shape)
        return;
    Vector3 p = offset;
    if (frame == kSimFrameWorld)
        p = Rotated(body->inverseRotation, offset);
    if (!ShiftPoints(shape, p))
        return;
    if (mass != kKeepMass) {
        shape->mass = mass;
        shape->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
    }
    Matrix44 moved = kZeroMatrix;
    if (tensor)
        moved = *tensor;
    else
        bInertiaTensorAddOffset(&moved, p, shape->inertia, shape->mass);
    simActorSetInertia(body, moved, kSimFrameBody);
    shape->centreOfMass.x += p.x;
    shape->centreOfMass.y += p.y;
    shape->centreOfMass.z += p.z;
    CollShapeBoundingRadius(shape);
    if (HasNode(body))
        collGetNodeCalls().setBounds(NodeOf(body), shape->radius, reinterpret_cast<CollAABox*>(body), nullptr);
    const Vector3 turned = Rotated(body->rotation, p);
    body->position.x += turned.x;
    body->position.y += turned.y;
    body->position.z += turned.z;
    if (moveJoints)
        simActorShiftJointAnchors(body, p);
}

void simActorMoveShapeCentre(SimActor* body, const Vector3& offset, int keepPlace, int frame, int moveJoints)
{
    CollShape* shape = body->shape;
    if (!shape)
        return;
    Vector3 p = offset;
    Vector3 s = offset;
    if (frame == kSimFrameWorld)
        p = Rotated(body->inverseRotation, offset);
    else
        s = Rotated(body->rotation, offset);
    for (Vector3* v : {&shape->centre, &shape->centreOfMass}) {
        v->x += p.x;
        v->y += p.y;
        v->z += p.z;
    }
    if (!keepPlace)
        simActorTranslate(body, s, 1);
    if (moveJoints)
        simActorShiftJointAnchors(body, p);
}

void simActorShiftJointAnchors(SimActor* body, const Vector3& offset)
{
    simWorldShiftJointAnchors(body->world, body, offset);
}

void simActorSetShapeRotation(SimActor* body, const Quaternion& rotation)
{
    if (Quaternion* q = ShapeRotationOf(body->shape))
        *q = rotation;
}

void simActorGetShapeRotation(const SimActor* body, Quaternion* out)
{
    const Quaternion* q = ShapeRotationOf(body->shape);
    *out = q ? *q : kIdentity;
}
