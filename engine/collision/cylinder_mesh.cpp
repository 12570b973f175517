// Cylinders and cones against a collision mesh. A grid or tree mesh with a placement takes the
// shape into its frame once (an upright shape against a translated mesh is simply moved; against
// a turned one it becomes the framed shape without a turn) and gives the contacts back once. The
// walk of the mesh's index form hands the shape the triangles near its swept box; the nested
// meshes of an actor-bound mesh are asked through a part callback. Contacts come deepest first
// when depths are asked for.
//
// The parts of an actor-bound mesh carry world matrices (the actor's and its nodes'), so such a
// mesh's own placement fields are not applied at all: the shape goes to the part walk as given
// and nothing is added to the contacts afterwards. A translated actor-bound mesh therefore never
// gets its offset twice.

#include "engine/collision/cylinder_cells.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/point_segment_detail.h"
#include "maths/quaternion.h"

using namespace coll_ps;

namespace {

constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};

CollCylinderFrame WithoutTurn(const CollCylinder& upright)
{
    CollCylinderFrame framed{};
    framed.position = upright.base;
    framed.orientation = kNoTurn;
    framed.radius = upright.radius;
    framed.height = upright.height;
    return framed;
}

// Whether the mesh's own placement applies: grid and tree meshes with a translation or a turn.
bool PlacedByItsFrame(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && (mesh->flags & (kCollMeshTranslated | kCollMeshRotated)) != 0;
}

// The query's count within its room.
int32_t Found(const CollMeshQuery& query)
{
    return query.count < 0 ? 0 : (query.count > query.maximum ? query.maximum : query.count);
}

// An upright shape against a mesh: moved by the translation of a translated mesh, the framed
// test without a turn for a turned one.
int32_t UprightMesh(const CollCylinder& shape, const CollMesh* mesh, const Vector3* displacement, uint32_t flags,
                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache, CollPairTest framedMesh,
                    CollPairTest perTriangle, CollMeshPartCallback partCallback)
{
    if (maximum < 1)
        return 0;
    const bool placed = PlacedByItsFrame(mesh);
    if (placed && (mesh->flags & kCollMeshRotated)) {
        const CollCylinderFrame framed = WithoutTurn(shape);
        return framedMesh(&framed, mesh, displacement, flags, contacts, maximum, nodeCache);
    }
    // Translated only: the shape moves by minus the offset, the contact points back by it.
    const bool translated = placed && (mesh->flags & kCollMeshTranslated) != 0;
    CollCylinder local = shape;
    if (translated) {
        local.base = bVectorSub(shape.base, mesh->translation, 1.0f);
        local.base.w = shape.base.w;
    }
    CollMeshQuery query;
    collMeshQueryStart(&query, &local, displacement, flags, contacts, maximum, nodeCache);
    collMeshQuerySetBox(&query, &collCylinderSweptBounds);
    CollCylinderFrame framed{};
    if (mesh->form == kCollMeshParts) {
        framed = WithoutTurn(local);
        query.shape = &framed;
    }
    collMeshQueryWalk(mesh, nullptr, perTriangle, partCallback, &query);
    const int32_t count = Found(query);
    if (flags & kCollPairDepth)
        collContactsSortByDepth(contacts, count);
    if (translated && (flags & kCollPairPoint))
        for (int32_t i = 0; i < count; ++i) {
            CollContact& c = contacts[i];
            c.point = {c.point.x + mesh->translation.x, c.point.y + mesh->translation.y,
                       c.point.z + mesh->translation.z, c.point.w};
        }
    return count;
}

int32_t FramedMesh(const CollCylinderFrame& shape, const CollMesh* mesh, const Vector3* displacement,
                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache,
                   CollSweptBoundsFn sweptBounds, CollPairTest perTriangle, CollMeshPartCallback partCallback)
{
    if (maximum < 1)
        return 0;
    CollMeshQuery query;
    collMeshQueryStart(&query, &shape, displacement, flags, contacts, maximum, nodeCache);
    const bool framed = PlacedByItsFrame(mesh);
    CollCylinderFrame local;
    Vector3 localDisplacement;
    if (framed)
        collFrameShapeTransform(mesh->localToParent, mesh->parentToLocal, &query, &local, &localDisplacement);
    collMeshQuerySetBox(&query, sweptBounds);
    collMeshQueryWalk(mesh, nullptr, perTriangle, partCallback, &query);
    const int32_t count = Found(query);
    if (flags & kCollPairDepth)
        collContactsSortByDepth(contacts, count);
    if (framed && count > 0)
        collContactsToFrame(mesh->localToParent, flags, contacts, 0, count);
    return count;
}

} // namespace

void collFrameShapeTransform(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query,
                             CollCylinderFrame* shape, Vector3* displacement)
{
    const auto& given = *static_cast<const CollCylinderFrame*>(query->shape);
    CollCylinderFrame moved{};
    bMatrixTransformVector4(&moved.position, inverse, given.position);
    moved.position.w = given.position.w;
    Matrix44 turn{};
    bQuatToMatrix(&turn, given.orientation);
    Matrix44 without = inverse;
    without.m[3][0] = 0.0f;
    without.m[3][1] = 0.0f;
    without.m[3][2] = 0.0f;
    without.m[3][3] = 1.0f;
    Matrix44 both{};
    bMatrixMultiplyAffine(&both, turn, without);
    bMatrixToQuat(&moved.orientation, both);
    moved.radius = given.radius;
    moved.height = given.height;
    *shape = moved;
    query->shape = shape;
    if (query->displacement) {
        bMatrixRotateVector(displacement, inverse, *query->displacement);
        displacement->w = query->displacement->w;
        query->displacement = displacement;
    }
}

int collCylinderFrameMeshNode(const Matrix44& matrix, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollCylinderFrame, collFrameShapeTransform, collTestCylinderFrameMesh>(matrix, mesh,
                                                                                                     node, user);
}

int collConeFrameMeshNode(const Matrix44& matrix, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollConeFrame, collFrameShapeTransform, collTestConeFrameMesh>(matrix, mesh, node,
                                                                                             user);
}

int32_t collTestCylinderMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return UprightMesh(*static_cast<const CollCylinder*>(shapeA), static_cast<const CollMesh*>(shapeB), displacement,
                       flags, contacts, maximum, nodeCache, collTestCylinderFrameMesh, collTestCylinderTriangle,
                       collCylinderFrameMeshNode);
}

int32_t collTestConeMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                         CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return UprightMesh(*static_cast<const CollCone*>(shapeA), static_cast<const CollMesh*>(shapeB), displacement,
                       flags, contacts, maximum, nodeCache, collTestConeFrameMesh, collTestConeTriangle,
                       collConeFrameMeshNode);
}

int32_t collTestCylinderFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache)
{
    return FramedMesh(*static_cast<const CollCylinderFrame*>(shapeA), static_cast<const CollMesh*>(shapeB),
                      displacement, flags, contacts, maximum, nodeCache, collCylinderFrameSweptBounds,
                      collTestCylinderFrameTriangle, collCylinderFrameMeshNode);
}

int32_t collTestConeFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return FramedMesh(*static_cast<const CollConeFrame*>(shapeA), static_cast<const CollMesh*>(shapeB),
                      displacement, flags, contacts, maximum, nodeCache, collConeFrameSweptBounds,
                      collTestConeFrameTriangle, collConeFrameMeshNode);
}
