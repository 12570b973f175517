// The mesh's own row: a mesh against a plane, a mesh against a mesh, and the cells answered by
// the partner kind's mesh test with the roles exchanged.

#include "engine/collision/mesh_row.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <cmath>

namespace {

// Convex meshes walk their support vertices at most this many times.
constexpr int kConvexRounds = 10;

Vector3 Vertex(const CollMesh* mesh, uint32_t index)
{
    const float* v = mesh->vertices + size_t(index) * 3;
    return {v[0], v[1], v[2], 1.0f};
}

// A vertex in the mesh's parent frame.
Vector3 PlacedVertex(const CollMesh* mesh, uint32_t index)
{
    const Vector3 v = Vertex(mesh, index);
    if (!collMeshHasFrame(mesh))
        return v;
    Vector3 out;
    bMatrixTransformVector4(&out, mesh->localToParent, v);
    out.w = 1.0f;
    return out;
}

// The vertices of the mesh record itself: an actor-bound mesh keeps its vertices in its parts.
uint32_t OwnVertexCount(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && mesh->vertices ? mesh->vertexCount : 0u;
}

bool HasFirstTriangle(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && mesh->triangles && mesh->triangleCount > 0;
}

// The mesh side of a contact: the mesh itself and its first triangle's material and attributes.
void MeshSideA(CollContact* c, const CollMesh* mesh)
{
    c->meshA = mesh;
    c->triangleA = 0;
    c->materialA = HasFirstTriangle(mesh) ? mesh->triangles[0].material : 0;
    c->attributesA = HasFirstTriangle(mesh) ? collMeshTriangleAttributes(mesh, 0) : nullptr;
}

void MeshSideB(CollContact* c, const CollMesh* mesh)
{
    c->meshB = mesh;
    c->triangleB = 0;
    c->materialB = HasFirstTriangle(mesh) ? mesh->triangles[0].material : 0;
    c->attributesB = HasFirstTriangle(mesh) ? collMeshTriangleAttributes(mesh, 0) : nullptr;
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 out;
    if (bVectorNormalise(&out, v) == 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return out;
}

} // namespace

int32_t collMeshVsShapeSwappedAt(int32_t column, const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum < 1 || uint32_t(column) >= uint32_t(kCollKindCount))
        return 0;
    if (column == kCollKindSphere) {
        const auto& sphere = *static_cast<const CollSphere*>(shapeB);
        if (sphere.radius < kCollDegenerateExtent) {
            const CollPoint point = {sphere.centre};
            return collMeshVsShapeSwappedAt(kCollKindPoint, shapeA, &point, displacement, flags, contacts, maximum);
        }
    }
    const CollPairTest test = collPairTable().pair[column][kCollKindMesh];
    if (!test)
        return 0;
    if (column != kCollKindTriangle)
        return collPairTestSwapped(test, shapeA, shapeB, displacement, flags, contacts, maximum, true);
    // The triangle's contacts take the triangle's own normal, so the test need not work it out.
    const int32_t count = collPairTestSwapped(test, shapeA, shapeB, displacement, flags & ~kCollPairNormal, contacts,
                                              maximum, true);
    if (flags & kCollPairNormal) {
        const Vector3& normal = static_cast<const CollTriangle*>(shapeB)->normal;
        for (int32_t i = 0; i < count; ++i)
            contacts[i].normal = normal;
    }
    return count;
}

int32_t collMeshVsPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeA);
    const auto& given = *static_cast<const CollPlane*>(shapeB);
    contacts[0].contactFlags = 0;
    Vector3 normal = {given.normal[0], given.normal[1], given.normal[2], 0.0f};
    float d = given.d;
    Vector3 move = displacement ? *displacement : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    const bool framed = collMeshHasFrame(mesh);
    if (framed) {
        // The plane's point nearest the origin fixes the constant in the mesh's frame.
        const Vector3 onPlane = {normal.x * d, normal.y * d, normal.z * d, 1.0f};
        Vector3 local;
        bMatrixTransformVector4(&local, mesh->parentToLocal, onPlane);
        Vector3 turned;
        bMatrixRotateVector(&turned, mesh->parentToLocal, normal);
        normal = {turned.x, turned.y, turned.z, 0.0f};
        d = normal.x * local.x + normal.y * local.y + normal.z * local.z;
        if (displacement)
            bMatrixRotateVector(&move, mesh->parentToLocal, *displacement);
    }
    const Vector3 planeVector = {given.normal[0], given.normal[1], given.normal[2], given.d};

    int32_t count = 0;
    float lowest = 0.0f;
    int64_t closest = -1;
    const uint32_t vertexCount = OwnVertexCount(mesh);
    for (uint32_t i = 0; i < vertexCount && count < maximum; ++i) {
        const Vector3 v = Vertex(mesh, i);
        const float s = normal.x * v.x + normal.y * v.y + normal.z * v.z;
        if (s <= d) {
            CollContact& c = contacts[count++];
            if (flags & kCollPairPoint)
                c.point = v;
            if (flags & kCollPairFraction)
                c.fraction = 0.0f;
            if (flags & kCollPairDepth)
                c.depth = d - s;
            MeshSideA(&c, mesh);
        } else if (count == 0 && (closest < 0 || s < lowest)) {
            lowest = s;
            closest = int64_t(i);
        }
    }
    if (count == 0) {
        if (!displacement || closest < 0)
            return 0;
        const float u = normal.x * move.x + normal.y * move.y + normal.z * move.z;
        // Moving away, along, or not far enough: the plane is not reached.
        if (!(u <= d - lowest) || u == 0.0f)
            return 0;
        const float fraction = (d - lowest) / u;
        CollContact& c = contacts[count++];
        if (flags & (kCollPairFraction | kCollPairPoint))
            c.fraction = fraction;
        if (flags & kCollPairPoint) {
            const Vector3 v = Vertex(mesh, uint32_t(closest));
            c.point = {v.x + fraction * move.x, v.y + fraction * move.y, v.z + fraction * move.z, 1.0f};
        }
        if (flags & kCollPairDepth)
            c.depth = 0.0f;
        MeshSideA(&c, mesh);
    }
    if (framed && (flags & kCollPairPoint))
        collContactsToFrame(mesh->localToParent, kCollPairPoint, contacts, 0, count);
    // The normal is the plane as given: carried there and back it would only gather rounding.
    if (flags & kCollPairNormal)
        for (int32_t i = 0; i < count; ++i)
            contacts[i].normal = planeVector;
    return count;
}

int32_t collMeshVsMeshConvex(const CollMesh* meshA, const CollMesh* meshB, uint32_t flags, CollContact* contact)
{
    if (OwnVertexCount(meshA) == 0 || OwnVertexCount(meshB) == 0)
        return 0;
    Vector3 d = Normalised({meshB->translation.x - meshA->translation.x, meshB->translation.y - meshA->translation.y,
                            meshB->translation.z - meshA->translation.z, 0.0f});
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        d = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t a = -1, b = -1;
    float maxA = 0.0f, minB = 0.0f;
    Vector3 direction = d;  // from B towards A once the round is done
    for (int round = 0; round < kConvexRounds; ++round) {
        float lo, hi;
        const int32_t nextA = collMeshExtent(&lo, &hi, meshA, d);
        maxA = hi;
        const Vector3 back = {-d.x, -d.y, -d.z, 0.0f};
        const int32_t nextB = collMeshExtent(&lo, &hi, meshB, back);
        minB = -hi;
        direction = back;
        if (nextA < 0 || nextB < 0)
            return 0;
        // Extents apart along any direction part the meshes, also in the round that settles.
        if (maxA < minB)
            return 0;
        const bool settled = nextA == a && nextB == b;
        a = nextA;
        b = nextB;
        if (settled)
            break;
        if (round + 1 == kConvexRounds)
            break;
        const Vector3 pA = PlacedVertex(meshA, uint32_t(a));
        const Vector3 pB = PlacedVertex(meshB, uint32_t(b));
        const Vector3 e = Normalised({pB.x - pA.x, pB.y - pA.y, pB.z - pA.z, 0.0f});
        d = Normalised({-0.7f * direction.x + 0.3f * e.x, -0.7f * direction.y + 0.3f * e.y,
                        -0.7f * direction.z + 0.3f * e.z, 0.0f});
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            d = {-direction.x, -direction.y, -direction.z, 0.0f};
    }
    if (flags & kCollPairFraction)
        contact->fraction = 0.0f;
    if (flags & kCollPairNormal)
        contact->normal = {direction.x, direction.y, direction.z, 1.0f};
    if (flags & kCollPairDepth)
        contact->depth = maxA - minB;
    if (flags & kCollPairPoint) {
        // Midway between the two meshes' last support vertices, where the walk met them.
        const Vector3 pA = PlacedVertex(meshA, uint32_t(a));
        const Vector3 pB = PlacedVertex(meshB, uint32_t(b));
        contact->point = {(pA.x + pB.x) * 0.5f, (pA.y + pB.y) * 0.5f, (pA.z + pB.z) * 0.5f, 1.0f};
    }
    MeshSideA(contact, meshA);
    MeshSideB(contact, meshB);
    return 1;
}

namespace {

// What the triangles of mesh A run against mesh B with, from one mesh (or part) of A to the next.
struct MeshPairWalk {
    const CollMesh* meshB;
    const Vector3* displacement;
    uint32_t flags;
    CollContact* contacts;
    int32_t maximum;
    int32_t count;
};

// The triangles of one mesh of A, each placed by `place` (null: as collMeshTriangle places them
// in A's parent frame), against B; the contacts name that mesh and the triangle.
void TrianglesAgainstMesh(const CollMesh* meshA, const Matrix44* place, MeshPairWalk* walk)
{
    for (uint32_t t = 0; t < meshA->triangleCount && walk->count < walk->maximum; ++t) {
        CollTriangle triangle;
        uint32_t material = 0;
        if (!collMeshTriangle(meshA, t, &triangle, &material, nullptr, place ? 0 : 1))
            continue;
        if (place) {
            for (Vector3& v : triangle.vertex) {
                Vector3 out;
                bMatrixTransformVector4(&out, *place, v);
                v = {out.x, out.y, out.z, 1.0f};
            }
            // A node's scale may differ by axis: the normal is taken again from the placed corners.
            collTriangleComputeNormal(&triangle);
        }
        const int32_t n = walk->count;
        const int32_t found = collTestTriangleMesh(&triangle, walk->meshB, walk->displacement, walk->flags,
                                                   walk->contacts + n, walk->maximum - n, nullptr);
        const void* attributes = collMeshTriangleAttributes(meshA, t);
        for (int32_t i = n; i < n + found; ++i) {
            walk->contacts[i].meshA = meshA;
            walk->contacts[i].meshB = walk->meshB;
            walk->contacts[i].triangleA = uint16_t(t);
            walk->contacts[i].materialA = int32_t(material);
            walk->contacts[i].attributesA = attributes;
        }
        walk->count = n + found;
    }
}

int PartAgainstMesh(const Matrix44& world, CollMesh* part, const ActorNode*, void* user)
{
    auto* walk = static_cast<MeshPairWalk*>(user);
    if (part->form <= kCollMeshTree)
        TrianglesAgainstMesh(part, &world, walk);
    return walk->count >= walk->maximum ? 1 : 0;
}

} // namespace

int32_t collMeshVsMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                       CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto* meshA = static_cast<const CollMesh*>(shapeA);
    const auto* meshB = static_cast<const CollMesh*>(shapeB);
    if ((meshA->flags & kCollMeshConvex) && (meshB->flags & kCollMeshConvex))
        return collMeshVsMeshConvex(meshA, meshB, flags, contacts);
    if (meshB->form > kCollMeshParts)
        return 0;
    MeshPairWalk walk = {meshB, displacement, flags, contacts, maximum, 0};
    if (meshA->form <= kCollMeshTree) {
        // A's triangles are read one by one, so its index (grid or tree) does not matter.
        TrianglesAgainstMesh(meshA, nullptr, &walk);
    } else if (meshA->form == kCollMeshParts && meshA->actor) {
        // An actor-bound A: the triangles of each part, where the part's node puts them.
        collMeshWalkActorNodes(meshA, static_cast<const Actor*>(meshA->actor), &PartAgainstMesh, &walk);
    }
    if (flags & kCollPairDepth)
        collContactsSortByDepth(contacts, walk.count);
    return walk.count;
}
