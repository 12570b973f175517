// A point moving straight up or down through a mesh: the fast path of the point's mesh test
// for a purely vertical move, with its per-triangle test in the horizontal plane.

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "maths/matrix.h"

namespace {

int Sign(float v)
{
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

} // namespace

int32_t collVerticalPointTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1 || !displacement)
        return 0;
    const Vector3& p = static_cast<const CollPoint*>(shapeA)->position;
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    const Vector3& v0 = t.vertex[0];
    const Vector3& v1 = t.vertex[1];
    const Vector3& v2 = t.vertex[2];
    const Vector3& n = t.normal;
    const float h = displacement->y;
    // The point crosses the triangle's plane within the step.
    const float f = n.x * (v0.x - p.x) + n.y * (v0.y - p.y) + n.z * (v0.z - p.z);
    const float g = n.y * h;
    if (!((0.0f <= f && f < g) || (g < f && f < 0.0f)))
        return 0;
    // Inside in the horizontal plane: the three edge functions agree in sign; a triangle seen
    // edge-on from above counts the point inside.
    const float dx = v0.x - p.x, dz = v0.z - p.z;
    const float e01 = dz * (v1.x - v0.x) - dx * (v1.z - v0.z);
    const float e20 = dz * (v0.x - v2.x) - dx * (v0.z - v2.z);
    const float e12 = (v1.x - p.x) * (v1.z - v2.z) - (v1.z - p.z) * (v1.x - v2.x);
    if (e01 != 0.0f || e20 != 0.0f) {
        const int reference = e01 != 0.0f ? Sign(e01) : Sign(e20);
        if (e20 != 0.0f && Sign(e20) != reference)
            return 0;
        if (e12 != 0.0f && Sign(e12) != reference)
            return 0;
    }
    const float fraction = f / g;
    CollContact& out = contacts[0];
    if (flags & (kCollPairFraction | kCollPairPoint))
        out.fraction = fraction;
    if (flags & kCollPairPoint)
        out.point = {p.x, p.y + fraction * h, p.z, 1.0f};
    if (flags & kCollPairDepth)
        out.depth = 0.0f;
    if (flags & kCollPairNormal) {
        if (f < 0.0f) {
            out.normal = n;
        } else {
            out.normal.x = -n.x;
            out.normal.y = -n.y;
            out.normal.z = -n.z;
        }
    }
    return 1;
}

int32_t collTestPointMeshVertical(const void* point, const CollMesh* mesh, float height, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    CollPoint local = *static_cast<const CollPoint*>(point);
    const bool framed = collMeshQueryInFrame(mesh);
    if (framed) {
        // Such a frame only translates, so the vertical stays vertical.
        Matrix44 toLocal;
        bMatrixInverseAffineUnchecked(&toLocal, mesh->localToParent);
        bMatrixTransformVector4(&local.position, toLocal, static_cast<const CollPoint*>(point)->position);
    }
    const Vector3 move = {0.0f, height, 0.0f, 0.0f};
    const Vector3& p = local.position;
    CollMeshQuery query;
    collMeshQueryStart(&query, &local, &move, flags, contacts, maximum, nodeCache);
    query.boxMin = {p.x, p.y < p.y + height ? p.y : p.y + height, p.z, 1.0f};
    query.boxMax = {p.x, p.y < p.y + height ? p.y + height : p.y, p.z, 1.0f};
    // An actor-bound mesh asks each part the point's own mesh question, which turns vertical
    // again for a part that does not rotate.
    collMeshQueryWalk(mesh, nullptr, &collVerticalPointTriangle, &collPointMeshChild, &query);
    return collMeshQueryFinish(mesh, query, flags, framed, true);
}
