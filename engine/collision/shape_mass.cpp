#include "engine/collision/shape_mass.h"

#include "engine/animation/actor.h"
#include "engine/collision/mesh.h"

#include "maths/inertia.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

constexpr float kSphereVolumeFactor = 4.1887903f;  // 4/3 pi
constexpr float kConeVolumeFactor = 1.0471976f;    // pi/3
constexpr float kUnitRadius = 1.0f;                // a point, and a shape that never collides
constexpr float kUnboundedRadius = 1e18f;          // a plane, and a shape that meets everything
// The inertia step puts this in place of a mass or a radius of 0.
constexpr float kStandInMassOrRadius = 10.0f;
// No moment is kept below the largest one divided by this.
constexpr float kMomentSpread = 500.0f;
// A frame whose rotation keeps every diagonal entry at least this close to 1 is left unturned.
constexpr float kTurnThreshold = 0.99f;
// The float nearest 1e11: elements of a full tensor are kept within it.
constexpr float kTensorLimit = 99999997952.0f;
constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};

void Add3(Vector3* v, const Vector3& d)
{
    v->x += d.x;
    v->y += d.y;
    v->z += d.z;
}

void Sub3(Vector3* v, const Vector3& d)
{
    v->x -= d.x;
    v->y -= d.y;
    v->z -= d.z;
}

float Length3(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Cube(float r)
{
    return r * r * r;
}

// Moves the shape's centre of mass by c and the record's point by -c.
void Recentre(CollShape* shape, Vector3* point, const Vector3& c)
{
    Add3(&shape->centreOfMass, c);
    Sub3(point, c);
}

// A record of two points (segment ends, box corners) recentred on their midpoint.
void RecentreOnMidpoint(CollShape* shape, Vector3* a, Vector3* b)
{
    const Vector3 c = {(a->x + b->x) * 0.5f, (a->y + b->y) * 0.5f, (a->z + b->z) * 0.5f, 0.0f};
    Recentre(shape, a, c);
    Sub3(b, c);
}

// The framed cylinder, cone and capsule records keep base point, orientation, radius and
// height in the same places, as the upright ones keep base, radius and height.
static_assert(sizeof(CollCylinderFrame) == sizeof(CollCapsuleFrame));
static_assert(offsetof(CollCylinderFrame, orientation) == offsetof(CollCapsuleFrame, rotation));
static_assert(offsetof(CollCylinderFrame, height) == offsetof(CollCapsuleFrame, height));
static_assert(sizeof(CollCylinder) == sizeof(CollCapsule));
static_assert(offsetof(CollCylinder, height) == offsetof(CollCapsule, height));
static_assert(offsetof(CollCylinder, radius) == offsetof(CollCapsule, radius));
static_assert(offsetof(CollCylinderFrame, radius) == offsetof(CollCapsuleFrame, radius));

template <class Data>
auto* Framed(Data* data)
{
    using Record = std::conditional_t<std::is_const_v<Data>, const CollCylinderFrame, CollCylinderFrame>;
    return static_cast<Record*>(data);
}

template <class Data>
auto* Upright(Data* data)
{
    using Record = std::conditional_t<std::is_const_v<Data>, const CollCylinder, CollCylinder>;
    return static_cast<Record*>(data);
}

bool FramedKind(int32_t kind)
{
    return kind == kCollKindCylinderFrame || kind == kCollKindCapsuleFrame || kind == kCollKindConeFrame;
}

// The radius and height of a cylinder, capsule or cone, upright or framed.
struct Revolution {
    float radius;
    float height;
};

Revolution RevolutionOf(int32_t kind, const void* data)
{
    if (FramedKind(kind)) {
        const CollCylinderFrame* framed = Framed(data);
        return {framed->radius, framed->height};
    }
    const CollCylinder* upright = Upright(data);
    return {upright->radius, upright->height};
}

void CompoundCentreOfMass(CollShape* shape)
{
    auto* frames = static_cast<CollChildFrame*>(shape->data);
    Vector3 weighted = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t index = 0;
    for (CollShape* child = collShapeFirstChild(shape); child; child = collShapeNextChild(shape, child), ++index) {
        weighted.x += child->mass * frames[index].offset.x;
        weighted.y += child->mass * frames[index].offset.y;
        weighted.z += child->mass * frames[index].offset.z;
    }
    Vector3 c = weighted;
    if (shape->mass != 0.0f)
        bVectorDivide(&c, weighted, shape->mass);
    Add3(&shape->centreOfMass, c);
    for (int32_t i = 0; i < index; ++i)
        Sub3(&frames[i].offset, c);

    if (index == 0) {
        shape->centre = kOrigin;
        return;
    }
    AABox box = {frames[0].offset, frames[0].offset};
    index = 0;
    for (CollShape* child = collShapeFirstChild(shape); child; child = collShapeNextChild(shape, child), ++index) {
        const Vector3& o = frames[index].offset;
        const float r = child->radius;
        bVectorMinInPlace(&box.min, {o.x - r, o.y - r, o.z - r, 1.0f});
        bVectorMaxInPlace(&box.max, {o.x + r, o.y + r, o.z + r, 1.0f});
    }
    shape->centre = {(box.min.x + box.max.x) * 0.5f + shape->centreOfMass.x,
                     (box.min.y + box.max.y) * 0.5f + shape->centreOfMass.y,
                     (box.min.z + box.max.z) * 0.5f + shape->centreOfMass.z, 1.0f};
}

void SphereSetCentreOfMass(CollShape* shape, CollSphereSet* set)
{
    if (set->count <= 0 || !set->spheres)
        return;
    float total = 0.0f;
    for (int32_t i = 0; i < set->count; ++i)
        total += kSphereVolumeFactor * Cube(set->spheres[i].radius);
    Vector3 c = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < set->count; ++i) {
        // Spheres without volume weigh alike rather than dividing by a zero total.
        const float weight = total != 0.0f ? kSphereVolumeFactor * Cube(set->spheres[i].radius) / total
                                           : 1.0f / float(set->count);
        c.x += weight * set->spheres[i].centre.x;
        c.y += weight * set->spheres[i].centre.y;
        c.z += weight * set->spheres[i].centre.z;
    }
    Add3(&shape->centreOfMass, c);
    for (int32_t i = 0; i < set->count; ++i)
        Sub3(&set->spheres[i].centre, c);
}

float CompoundRadius(const CollShape* shape)
{
    const auto* frames = static_cast<const CollChildFrame*>(shape->data);
    float radius = 0.0f;
    int32_t index = 0;
    for (const CollShape* child = collShapeFirstChild(shape); child;
         child = collShapeNextChild(shape, child), ++index)
        radius = std::fmax(radius, Length3(frames[index].offset) + child->radius);
    return radius;
}

// A mesh bound to an actor is sized by the actor's box, any other by its local box.
float MeshRadius(const CollMesh* mesh)
{
    float lo[3] = {mesh->boxMin[0], mesh->boxMin[1], mesh->boxMin[2]};
    float hi[3] = {mesh->boxMax[0], mesh->boxMax[1], mesh->boxMax[2]};
    if (mesh->form == kCollMeshParts && mesh->actor) {
        const auto* actor = static_cast<const Actor*>(mesh->actor);
        const float alo[3] = {actor->boundsMin.x, actor->boundsMin.y, actor->boundsMin.z};
        const float ahi[3] = {actor->boundsMax.x, actor->boundsMax.y, actor->boundsMax.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = alo[i];
            hi[i] = ahi[i];
        }
    }
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        sum += std::fmax(lo[i] * lo[i], hi[i] * hi[i]);
    return std::sqrt(sum);
}

Matrix44 ZeroTensor()
{
    Matrix44 zero;
    bInertiaTensorFromElements(&zero, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return zero;
}

void CompoundInertia(const CollShape* shape, Matrix44* total)
{
    const auto* frames = static_cast<const CollChildFrame*>(shape->data);
    int32_t index = 0;
    for (const CollShape* child = collShapeFirstChild(shape); child;
         child = collShapeNextChild(shape, child), ++index) {
        Matrix44 own, turn, transpose, turned;
        CollShapeGetInertia(child, &own);
        bQuatToMatrixAndTranspose(&turn, &transpose, frames[index].orientation);
        collTurnTensor(&turned, own, turn, transpose);
        bInertiaTensorAddOffset(total, frames[index].offset, turned, child->mass);
        // The sum above takes the child's diagonal only; a child turned in the compound
        // brings its products of inertia as well.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != j)
                    total->m[i][j] += turned.m[i][j];
    }
}

void SphereSetInertia(const CollSphereSet* set, float mass, Matrix44* total)
{
    if (set->count <= 0 || !set->spheres)
        return;
    float volume = 0.0f;
    for (int32_t i = 0; i < set->count; ++i)
        volume += kSphereVolumeFactor * Cube(set->spheres[i].radius);
    for (int32_t i = 0; i < set->count; ++i) {
        const CollSphere& sphere = set->spheres[i];
        const float share = volume != 0.0f ? mass * (kSphereVolumeFactor * Cube(sphere.radius)) / volume
                                           : mass / float(set->count);
        Matrix44 own;
        bShapeInertiaTensor(&own, kInertiaSphere, share, sphere.radius, 0.0f, 0.0f, 0);
        bInertiaTensorAddOffset(total, sphere.centre, own, share);
    }
}

bool FiniteTensor(const Matrix44& t)
{
    for (const auto& row : t.m)
        for (float element : row)
            if (!std::isfinite(element))
                return false;
    return true;
}

// Cylinders, cones and capsules about their own axis (y). A capsule without volume would share
// its mass between core and caps by dividing zero by zero; it is given the cylinder's tensor.
void RevolutionTensor(Matrix44* out, int32_t kind, float mass, float radius, float height)
{
    bShapeInertiaTensor(out, kind, mass, radius, height, 0.0f, kInertiaLongAxisY);
    const bool capsule = kind == kCollKindCapsule || kind == kCollKindCapsuleFrame;
    if (capsule && !FiniteTensor(*out) && std::isfinite(radius) && std::isfinite(height) && std::isfinite(mass))
        bShapeInertiaTensor(out, kInertiaCylinder, mass, radius, height, 0.0f, kInertiaLongAxisY);
}

// 1/d, and 0 for a moment of 0 or one too small for its reciprocal to be a float.
float InverseMoment(float d)
{
    if (d == 0.0f)
        return 0.0f;
    const float inverse = 1.0f / d;
    return std::isfinite(inverse) ? inverse : 0.0f;
}

float ClampElement(float v)
{
    if (v > kTensorLimit)
        return kTensorLimit;
    if (v < -kTensorLimit)
        return -kTensorLimit;
    return v;
}

} // namespace

void collTurnTensor(Matrix44* out, const Matrix44& tensor, const Matrix44& turn, const Matrix44& inverse)
{
    Matrix44 turned;
    bMatrixMultiply(&turned, turn, tensor);
    Matrix44 result;
    bMatrixMultiply(&result, turned, inverse);
    *out = result;
}

void CollShapeUpdateMass(CollShape* shape)
{
    if (shape->kind == kCollKindCompound) {
        float mass = 0.0f;
        for (CollShape* child = collShapeFirstChild(shape); child; child = collShapeNextChild(shape, child))
            mass += child->mass;
        shape->mass = mass;
        shape->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
    }
    CollShapeCentreOfMass(shape);
    CollShapeBoundingRadius(shape);
    CollShapeVolume(shape);
    CollShapeInertia(shape);
}

void CollShapeCentreOfMass(CollShape* shape)
{
    void* data = shape->data;
    switch (shape->kind) {
    case kCollKindPoint:
        if (data) {
            auto* point = static_cast<CollPoint*>(data);
            Add3(&shape->centreOfMass, point->position);
            point->position = kOrigin;
        }
        break;
    case kCollKindSegment:
        if (data) {
            auto* segment = static_cast<CollSegment*>(data);
            RecentreOnMidpoint(shape, &segment->start, &segment->end);
        }
        break;
    case kCollKindTriangle:
        if (data) {
            auto* triangle = static_cast<CollTriangle*>(data);
            const Vector3* v = triangle->vertex;
            const Vector3 c = {(v[0].x + v[1].x + v[2].x) / 3.0f, (v[0].y + v[1].y + v[2].y) / 3.0f,
                               (v[0].z + v[1].z + v[2].z) / 3.0f, 0.0f};
            Recentre(shape, &triangle->vertex[0], c);
            Sub3(&triangle->vertex[1], c);
            Sub3(&triangle->vertex[2], c);
        }
        break;
    case kCollKindPlane:
        shape->centreOfMass = kOrigin;
        break;
    case kCollKindTriList:
    case kCollKindTriListAlt:
        if (data) {
            // A list whose sphere is not known yet gets it first, so its centre is the real one.
            auto* list = static_cast<CollTriList*>(data);
            if (list->radius == 0.0f)
                collTriListBounds(list);
            shape->centreOfMass = list->centre;
        }
        break;
    case kCollKindMesh:
        // A grid or tree mesh is placed so that its centroid sits at the shape's origin.
        if (data) {
            auto* mesh = static_cast<CollMesh*>(data);
            if (mesh->form != kCollMeshParts)
                mesh->translation = {-mesh->centroid[0], -mesh->centroid[1], -mesh->centroid[2], 1.0f};
        }
        shape->centreOfMass = kOrigin;
        break;
    case kCollKindCylinder:
    case kCollKindCapsule:
    case kCollKindCone:
        if (data) {
            CollCylinder* upright = Upright(data);
            const Vector3 c = {upright->base.x, upright->base.y + upright->height * 0.5f, upright->base.z, 0.0f};
            Recentre(shape, &upright->base, c);
        }
        break;
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame:
        if (data) {
            CollCylinderFrame* framed = Framed(data);
            Vector3 up;
            bQuatRotateVector(&up, framed->orientation, {0.0f, framed->height * 0.5f, 0.0f, 0.0f});
            Vector3 c = framed->position;
            Add3(&c, up);
            Recentre(shape, &framed->position, c);
        }
        break;
    case kCollKindAABox:
        if (data) {
            auto* box = static_cast<CollAABox*>(data);
            RecentreOnMidpoint(shape, &box->min, &box->max);
        }
        break;
    case kCollKindOrientedBox:
    case kCollKindSphere:
        if (data) {
            // Both records begin with their centre.
            auto* centre = static_cast<Vector3*>(data);
            Add3(&shape->centreOfMass, *centre);
            *centre = kOrigin;
        }
        break;
    case kCollKindCompound:
        CompoundCentreOfMass(shape);
        return;
    case kCollKindUser:
        if (data) {
            const auto* user = static_cast<const CollUserShape*>(data);
            if (user->geometryCallback)
                user->geometryCallback(user->user, &shape->centreOfMass, &shape->centre, nullptr);
        }
        break;
    case kCollKindSphereSet:
        if (data)
            SphereSetCentreOfMass(shape, static_cast<CollSphereSet*>(data));
        break;
    default:
        break;
    }
    shape->centre = shape->centreOfMass;
}

void CollShapeBoundingRadius(CollShape* shape)
{
    void* data = shape->data;
    float radius = 0.0f;
    switch (shape->kind) {
    case kCollKindPoint:
    case kCollKindNone:
        radius = kUnitRadius;
        break;
    case kCollKindSegment:
        if (data) {
            const auto* segment = static_cast<const CollSegment*>(data);
            radius = bVectorDistance(segment->start, segment->end) * 0.5f;
        }
        break;
    case kCollKindTriangle:
        // The record is centred on its centre of mass, so the farthest corner bounds it.
        if (data) {
            const auto* triangle = static_cast<const CollTriangle*>(data);
            for (const Vector3& corner : triangle->vertex)
                radius = std::fmax(radius, Length3(corner));
        }
        break;
    case kCollKindPlane:
    case kCollKindUnbounded:
        radius = kUnboundedRadius;
        break;
    case kCollKindMesh:
        if (data)
            radius = MeshRadius(static_cast<const CollMesh*>(data));
        break;
    case kCollKindTriList:
    case kCollKindTriListAlt:
        if (data) {
            auto* list = static_cast<CollTriList*>(data);
            if (list->radius == 0.0f)
                collTriListBounds(list);
            radius = list->radius;
        }
        break;
    case kCollKindCylinder:
    case kCollKindCone:
    case kCollKindCylinderFrame:
    case kCollKindConeFrame:
        if (data) {
            const Revolution r = RevolutionOf(shape->kind, data);
            const float half = r.height * 0.5f;
            radius = std::sqrt(half * half + r.radius * r.radius);
        }
        break;
    case kCollKindAABox:
        if (data) {
            const auto* box = static_cast<const CollAABox*>(data);
            radius = std::fmax(Length3(box->min), Length3(box->max));
        }
        break;
    case kCollKindOrientedBox:
        if (data)
            radius = Length3(static_cast<const CollOrientedBox*>(data)->halfExtents);
        break;
    case kCollKindSphere:
        if (data)
            radius = static_cast<const CollSphere*>(data)->radius;
        break;
    case kCollKindCapsule:
        if (data) {
            const auto* capsule = static_cast<const CollCapsule*>(data);
            const float reach = capsule->radius + capsule->height * 0.5f;
            radius = std::sqrt(reach * reach + capsule->radius * capsule->radius);
        }
        break;
    case kCollKindCapsuleFrame:
        if (data) {
            const auto* capsule = static_cast<const CollCapsuleFrame*>(data);
            radius = capsule->radius + capsule->height * 0.5f;
        }
        break;
    case kCollKindCompound:
        shape->radius = CompoundRadius(shape);
        return;
    case kCollKindUser:
        if (data) {
            const auto* user = static_cast<const CollUserShape*>(data);
            if (user->geometryCallback && user->geometryCallback(user->user, nullptr, nullptr, &radius) != 0) {
                shape->radius = radius;
                return;
            }
        }
        break;
    case kCollKindSphereSet:
        if (data) {
            const auto* set = static_cast<const CollSphereSet*>(data);
            for (int32_t i = 0; set->spheres && i < set->count; ++i)
                radius = std::fmax(radius, Length3(set->spheres[i].centre) + set->spheres[i].radius);
        }
        break;
    default:
        break;
    }
    Vector3 apart = shape->centreOfMass;
    Sub3(&apart, shape->centre);
    shape->radius = radius + Length3(apart);
}

void CollShapeVolume(CollShape* shape)
{
    const void* data = shape->data;
    float volume = 0.0f;
    switch (shape->kind) {
    case kCollKindMesh:
        if (data && static_cast<const CollMesh*>(data)->volume != 0.0f) {
            volume = static_cast<const CollMesh*>(data)->volume;
            break;
        }
        volume = kSphereVolumeFactor * Cube(shape->radius);
        break;
    case kCollKindTriList:
    case kCollKindTriListAlt:
    case kCollKindUser:
        volume = kSphereVolumeFactor * Cube(shape->radius);
        break;
    case kCollKindCylinder:
    case kCollKindCylinderFrame:
        if (data) {
            const Revolution c = RevolutionOf(shape->kind, data);
            volume = kPi * c.radius * c.radius * c.height;
        }
        break;
    case kCollKindAABox:
        if (data) {
            const auto* box = static_cast<const CollAABox*>(data);
            volume = (box->max.x - box->min.x) * (box->max.y - box->min.y) * (box->max.z - box->min.z);
        }
        break;
    case kCollKindOrientedBox:
        if (data) {
            const Vector3& h = static_cast<const CollOrientedBox*>(data)->halfExtents;
            volume = (2.0f * h.x) * (2.0f * h.y) * (2.0f * h.z);
        }
        break;
    case kCollKindSphere:
        if (data)
            volume = kSphereVolumeFactor * Cube(static_cast<const CollSphere*>(data)->radius);
        break;
    case kCollKindCapsule:
    case kCollKindCapsuleFrame:
        if (data) {
            const Revolution c = RevolutionOf(shape->kind, data);
            volume = kPi * c.radius * c.radius * c.height + kSphereVolumeFactor * Cube(c.radius);
        }
        break;
    case kCollKindCompound:
        for (const CollShape* child = collShapeFirstChild(shape); child; child = collShapeNextChild(shape, child))
            volume += child->volume;
        break;
    case kCollKindCone:
    case kCollKindConeFrame:
        if (data) {
            const Revolution c = RevolutionOf(shape->kind, data);
            volume = kConeVolumeFactor * c.radius * c.radius * c.height;
        }
        break;
    case kCollKindSphereSet:
        if (data) {
            const auto* set = static_cast<const CollSphereSet*>(data);
            for (int32_t i = 0; set->spheres && i < set->count; ++i)
                volume += kSphereVolumeFactor * Cube(set->spheres[i].radius);
        }
        break;
    default:
        break;
    }
    shape->volume = volume;
}

void CollShapeInertia(CollShape* shape)
{
    const float mass = shape->mass != 0.0f ? shape->mass : kStandInMassOrRadius;
    const float radius = shape->radius != 0.0f ? shape->radius : kStandInMassOrRadius;
    const void* data = shape->data;
    Matrix44 tensor = ZeroTensor();
    const Quaternion* frame = nullptr;

    switch (shape->kind) {
    case kCollKindPlane:
        break;
    case kCollKindCylinder:
    case kCollKindCapsule:
    case kCollKindCone:
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame:
        if (data) {
            const Revolution c = RevolutionOf(shape->kind, data);
            RevolutionTensor(&tensor, shape->kind, mass, c.radius, c.height);
            if (FramedKind(shape->kind))
                frame = &Framed(data)->orientation;
        }
        break;
    case kCollKindAABox:
        if (data) {
            const auto* box = static_cast<const CollAABox*>(data);
            bShapeInertiaTensor(&tensor, kInertiaAABox, mass, box->max.x - box->min.x, box->max.y - box->min.y,
                                box->max.z - box->min.z, 0);
        }
        break;
    case kCollKindOrientedBox:
        if (data) {
            const auto* box = static_cast<const CollOrientedBox*>(data);
            bShapeInertiaTensor(&tensor, kInertiaOrientedBox, mass, 2.0f * box->halfExtents.x,
                                2.0f * box->halfExtents.y, 2.0f * box->halfExtents.z, 0);
            frame = &box->rotation;
        }
        break;
    case kCollKindMesh:
        if (data && static_cast<const CollMesh*>(data)->form != kCollMeshParts) {
            const auto* mesh = static_cast<const CollMesh*>(data);
            bShapeInertiaTensor(&tensor, kInertiaOrientedBox, mass, mesh->boxMax[0] - mesh->boxMin[0],
                                mesh->boxMax[1] - mesh->boxMin[1], mesh->boxMax[2] - mesh->boxMin[2], 0);
        } else {
            bShapeInertiaTensor(&tensor, kInertiaSphere, mass, radius, 0.0f, 0.0f, 0);
        }
        break;
    case kCollKindCompound:
        CompoundInertia(shape, &tensor);
        break;
    case kCollKindUser:
        if (data) {
            const auto* user = static_cast<const CollUserShape*>(data);
            if (user->massCallback)
                user->massCallback(user->user, mass, &tensor);
        }
        break;
    case kCollKindSphereSet:
        if (data)
            SphereSetInertia(static_cast<const CollSphereSet*>(data), mass, &tensor);
        break;
    default:
        bShapeInertiaTensor(&tensor, kInertiaSphere, mass, radius, 0.0f, 0.0f, 0);
        break;
    }

    const float largest = std::fmax(tensor.m[0][0], std::fmax(tensor.m[1][1], tensor.m[2][2]));
    const float least = largest / kMomentSpread;
    for (int i = 0; i < 3; ++i)
        if (tensor.m[i][i] < least)
            tensor.m[i][i] = least;

    if (frame) {
        Matrix44 turn;
        bQuatToMatrix(&turn, *frame);
        if (turn.m[0][0] < kTurnThreshold || turn.m[1][1] < kTurnThreshold || turn.m[2][2] < kTurnThreshold) {
            Matrix44 inverse;
            bMatrixInverseAffineUnchecked(&inverse, turn);
            collTurnTensor(&tensor, tensor, turn, inverse);
        }
    }
    CollShapeSetInertia(shape, tensor);
}

void CollShapeSetInertia(CollShape* shape, const Matrix44& tensor)
{
    shape->inertia = tensor;
    shape->flags &= ~kCollShapeEqualMoments;
    Matrix44& t = shape->inertia;
    const bool diagonal = t.m[0][1] == 0.0f && t.m[0][2] == 0.0f && t.m[1][0] == 0.0f && t.m[1][2] == 0.0f &&
                          t.m[2][0] == 0.0f && t.m[2][1] == 0.0f;
    if (diagonal) {
        shape->inverseInertia = Matrix44{};
        const float xx = t.m[0][0], yy = t.m[1][1], zz = t.m[2][2];
        if (xx == yy && yy == zz) {
            shape->flags |= kCollShapeEqualMoments;
            const float inverse = InverseMoment(xx);
            for (int i = 0; i < 3; ++i)
                shape->inverseInertia.m[i][i] = inverse;
            shape->minMoment = xx;
            return;
        }
        shape->inverseInertia.m[0][0] = InverseMoment(xx);
        shape->inverseInertia.m[1][1] = InverseMoment(yy);
        shape->inverseInertia.m[2][2] = InverseMoment(zz);
        shape->minMoment = std::fmin(xx, std::fmin(yy, zz));
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = ClampElement(t.m[i][j]);
    shape->minMoment = std::fmin(t.m[0][0], std::fmin(t.m[1][1], t.m[2][2]));
    if (!bMatrixInverseAffine(&shape->inverseInertia, t))
        shape->inverseInertia = Matrix44{};
}

void CollShapeGetInertia(const CollShape* shape, Matrix44* out)
{
    *out = shape->inertia;
}

void CollShapeGetInverseInertia(const CollShape* shape, Matrix44* out)
{
    *out = shape->inverseInertia;
}

void collTriListBounds(CollTriList* list)
{
    if (list->count <= 0 || !list->triangles) {
        list->centre = kOrigin;
        list->radius = 0.0f;
        return;
    }
    Vector3 sum = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < list->count; ++i)
        for (const Vector3& corner : list->triangles[i].vertex)
            Add3(&sum, corner);
    bVectorDivide(&list->centre, sum, 3.0f * float(list->count));
    list->centre.w = 1.0f;
    float farthest = 0.0f;
    for (int32_t i = 0; i < list->count; ++i)
        for (const Vector3& corner : list->triangles[i].vertex) {
            Vector3 d = corner;
            Sub3(&d, list->centre);
            farthest = std::fmax(farthest, d.x * d.x + d.y * d.y + d.z * d.z);
        }
    list->radius = std::sqrt(farthest);
}
