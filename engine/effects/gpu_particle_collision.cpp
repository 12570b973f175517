// Gathering the bodies near a GPU particle emitter into its collision texture.

#include "engine/effects/gpu_particle_collision.h"

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kTexelBytes = 8;

// The texels written so far, placed by the level's pitch.
class TexelWriter {
public:
    explicit TexelWriter(GpuTexelTarget* target) : target_(target) {}

    void Write(float x, float y, float z, float w)
    {
        const int32_t index = next_++;
        if (target_ == nullptr || target_->bits == nullptr || target_->width <= 0 ||
            index >= target_->width * target_->height)
            return;
        const float values[4] = {x, y, z, w};
        uint16_t halves[4];
        bVector4ToHalf(halves, values);
        uint8_t* at = target_->bits + size_t(index / target_->width) * size_t(target_->pitch) +
                      size_t(index % target_->width) * kTexelBytes;
        std::memcpy(at, halves, sizeof halves);
    }
    void Write(const Vector4& v) { Write(v.x, v.y, v.z, v.w); }

private:
    GpuTexelTarget* target_;
    int32_t next_ = 0;
};

// Each body of the world's ring once, skipping those that take no part in collisions.
template <class F>
void ForEachBody(const SimWorld* world, F visit)
{
    if (world == nullptr || world->allBodies == nullptr)
        return;
    const SimActor* const sentinel = world->allBodies;
    for (const SimActor* body = sentinel->nextInWorld; body != nullptr && body != sentinel;
         body = body->nextInWorld) {
        if ((body->flags & kGpuSkippedBodyFlag) != 0 || body->shape == nullptr)
            continue;
        if (!visit(body))
            return;
    }
}

bool Overlaps(const SimActor* body, const AABox& region)
{
    const AABox box{body->boundsMin, body->boundsMax};
    return bAABoxOverlap(box, region) != 0;
}

const void* ShapeData(const SimActor* body)
{
    void* data = nullptr;
    simActorGetShape(body, &data, nullptr, 1);
    if (data == nullptr && body->shape != nullptr)
        data = body->shape->data;
    return data;
}

Vector4 ToLocalPoint(const Matrix44& inverse, const Vector3& p)
{
    Vector4 out;
    bMatrixTransformVector4(&out, inverse, p);
    out.w = 1.0f;
    return out;
}

Vector4 Turned(const Matrix44& inverse, const Vector3& v, float w)
{
    Vector4 out;
    bMatrixRotateVector(&out, inverse, v);
    out.w = w;
    return out;
}

Vector4 Shifted(const Vector3& p, const Vector3& by)
{
    return {p.x - by.x, p.y - by.y, p.z - by.z, 1.0f};
}

// The bodies of the first four blocks, picked in one walk of the ring in ring order: each list
// is cut where its block ends, so the texels are those of a walk per block.
struct PickedBodies {
    const SimActor* spheres[kGpuMaxSpheres];
    const SimActor* aaBoxes[kGpuMaxAABoxes];
    const SimActor* boxes[kGpuMaxBoxes];
    const SimActor* planes[kGpuMaxPlanes];
    int32_t sphereBodies = 0, sphereSlots = 0, aaBoxCount = 0, boxCount = 0, planeCount = 0;
};

void PickBodies(const SimWorld* world, const AABox& region, PickedBodies* picked)
{
    ForEachBody(world, [&](const SimActor* body) {
        switch (body->shape->kind) {
        case kCollKindSphere:
        case kCollKindCapsule:
        case kCollKindCapsuleFrame:
            if (picked->sphereSlots < kGpuMaxSpheres && Overlaps(body, region)) {
                picked->spheres[picked->sphereBodies++] = body;
                picked->sphereSlots += body->shape->kind == kCollKindSphere ? 1 : 2;
            }
            break;
        case kCollKindAABox:
            if (picked->aaBoxCount < kGpuMaxAABoxes && Overlaps(body, region))
                picked->aaBoxes[picked->aaBoxCount++] = body;
            break;
        case kCollKindOrientedBox:
            if (picked->boxCount < kGpuMaxBoxes && Overlaps(body, region))
                picked->boxes[picked->boxCount++] = body;
            break;
        case kCollKindPlane:
            if (picked->planeCount < kGpuMaxPlanes)
                picked->planes[picked->planeCount++] = body;
            break;
        default:
            break;
        }
        return true;
    });
}

int32_t WriteSpheres(const PickedBodies& picked, const GpuCollisionSpace& space, TexelWriter& out)
{
    int32_t count = 0;
    for (int32_t i = 0; i < picked.sphereBodies && count < kGpuMaxSpheres; ++i) {
        const SimActor* body = picked.spheres[i];
        const int32_t kind = body->shape->kind;
        const void* data = ShapeData(body);
        if (data == nullptr)
            continue;
        Vector3 centre{};
        float radius = 0.0f;
        Vector3 axis{0.0f, 0.0f, 0.0f, 0.0f};
        if (kind == kCollKindSphere) {
            const auto* s = static_cast<const CollSphere*>(data);
            centre = s->centre;
            radius = s->radius;
        } else if (kind == kCollKindCapsule) {
            const auto* c = static_cast<const CollCapsule*>(data);
            centre = c->base;
            radius = c->radius;
            axis = {0.0f, c->height, 0.0f, 0.0f};
        } else {
            const auto* c = static_cast<const CollCapsuleFrame*>(data);
            centre = c->base;
            radius = c->radius;
            bQuatRotateVector(&axis, c->rotation, Vector3{0.0f, c->height, 0.0f, 0.0f});
        }
        const Vector4 local = ToLocalPoint(space.inverse, centre);
        const Vector4 velocity = Turned(space.inverse, body->velocity, body->velocity.w);
        out.Write(local.x, local.y, local.z, radius);
        out.Write(velocity);
        // The block ends at its limit even between a capsule's two spheres.
        if (++count >= kGpuMaxSpheres || kind == kCollKindSphere)
            continue;
        // The capsule's far end: its axis added in the emitter's space, not turned into it.
        out.Write(local.x + axis.x, local.y + axis.y, local.z + axis.z, radius);
        out.Write(velocity);
        ++count;
    }
    return count;
}

int32_t WriteAABoxes(const PickedBodies& picked, const GpuCollisionSpace& space, TexelWriter& out)
{
    int32_t count = 0;
    for (int32_t i = 0; i < picked.aaBoxCount; ++i) {
        const auto* box = static_cast<const CollAABox*>(ShapeData(picked.aaBoxes[i]));
        if (box == nullptr)
            continue;
        out.Write(Shifted(box->min, space.position));
        out.Write(Shifted(box->max, space.position));
        ++count;
    }
    return count;
}

int32_t WriteBoxes(const PickedBodies& picked, const GpuCollisionSpace& space, TexelWriter& out)
{
    int32_t count = 0;
    for (int32_t i = 0; i < picked.boxCount; ++i) {
        const auto* box = static_cast<const CollOrientedBox*>(ShapeData(picked.boxes[i]));
        if (box == nullptr)
            continue;
        out.Write(Shifted(box->centre, space.position));
        out.Write(box->halfExtents);
        out.Write(box->rotation.x, box->rotation.y, box->rotation.z, box->rotation.w);
        ++count;
    }
    return count;
}

int32_t WritePlanes(const PickedBodies& picked, const GpuCollisionSpace& space, TexelWriter& out)
{
    int32_t count = 0;
    for (int32_t i = 0; i < picked.planeCount; ++i) {
        const auto* plane = static_cast<const CollPlane*>(ShapeData(picked.planes[i]));
        if (plane == nullptr)
            continue;
        const float along = plane->normal[0] * space.position.x + plane->normal[1] * space.position.y +
                            plane->normal[2] * space.position.z;
        out.Write(plane->normal[0], plane->normal[1], plane->normal[2], plane->d - along);
        ++count;
    }
    return count;
}

int32_t GatherTriangles(const SimWorld* world, const GpuCollisionSpace& space, const GpuMeshQuery& meshes,
                        TexelWriter& out)
{
    if (!meshes.enabled || meshes.triangles == nullptr || meshes.scratch == nullptr)
        return 0;
    int32_t count = 0;
    ForEachBody(world, [&](const SimActor* body) {
        if (body->shape->kind != kCollKindMesh || !Overlaps(body, space.region))
            return true;
        const auto* mesh = static_cast<const CollMesh*>(ShapeData(body));
        if (mesh == nullptr || int32_t(mesh->triangleCount) > meshes.maxMeshSize)
            return true;
        const int32_t found = collMeshBoxQuery(mesh, space.region, meshes.triangles, kGpuTriangleBufferRecords,
                                               meshes.scratch, nullptr, 0);
        for (int32_t i = 0; i < found; ++i) {
            const CollTriangle& t = meshes.triangles[i];
            const Vector4 a = ToLocalPoint(space.inverse, t.vertex[0]);
            const Vector4 b = ToLocalPoint(space.inverse, t.vertex[1]);
            const Vector4 c = ToLocalPoint(space.inverse, t.vertex[2]);
            Vector4 first, second;
            // A zero edge would hand the shader an infinite reciprocal: such a triangle has no
            // face to collide with.
            if (!GpuTriangleEdge(a, b, &first) || !GpuTriangleEdge(a, c, &second))
                continue;
            out.Write(a.x, a.y, a.z, t.vertex[0].w);
            out.Write(first);
            out.Write(second);
            out.Write(Turned(space.inverse, t.normal, t.normal.w));
            if (++count >= kGpuMaxTriangles)
                return false;
        }
        return true;
    });
    return count;
}

} // namespace

AABox GpuCollisionRegion(const Vector3& localMin, const Vector3& localMax, const Matrix44& world,
                         const Vector3& worldPosition)
{
    const float c[3] = {(localMin.x + localMax.x) * 0.5f, (localMin.y + localMax.y) * 0.5f,
                        (localMin.z + localMax.z) * 0.5f};
    const float e[3] = {localMax.x - c[0], localMax.y - c[1], localMax.z - c[2]};
    const float p[3] = {worldPosition.x, worldPosition.y, worldPosition.z};
    float lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
        float extent = 0.0f;
        for (int i = 0; i < 3; ++i)
            extent += std::fabs(e[i] * world.m[i][j]);
        const float centre = c[j] + p[j];
        lo[j] = centre - extent;
        hi[j] = centre + extent;
    }
    return AABox{{lo[0], lo[1], lo[2], 1.0f}, {hi[0], hi[1], hi[2], 1.0f}};
}

bool GpuTriangleEdge(const Vector3& a, const Vector3& b, Vector4* out)
{
    const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    const float inverse = 1.0f / length;
    if (!std::isfinite(inverse))
        return false;
    *out = {x * inverse, y * inverse, z * inverse, inverse};
    return true;
}

GpuCollisionCounts GpuGatherCollisions(const SimWorld* world, const GpuCollisionSpace& space, const GpuMeshQuery& meshes,
                                       GpuTexelTarget* target)
{
    TexelWriter out(target);
    GpuCollisionCounts counts{};
    PickedBodies picked;
    PickBodies(world, space.region, &picked);
    counts.spheres = WriteSpheres(picked, space, out);
    counts.aaBoxes = WriteAABoxes(picked, space, out);
    counts.boxes = WriteBoxes(picked, space, out);
    counts.planes = WritePlanes(picked, space, out);
    counts.triangles = GatherTriangles(world, space, meshes, out);
    return counts;
}
