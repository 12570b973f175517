// Boxes and capsules against collision meshes: each shape is carried into a placed mesh's
// frame (a mesh that is only translated moves the shape by minus its offset, which keeps the
// numbers exact), the walk of the mesh's index form runs the kind's triangle cell on every
// triangle near the shape's path, and the contacts come back to the world, deepest first when
// the depth is asked for.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/contact_ops.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/pair_table.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

namespace {

// A capsule this large meets a mesh's one-sided triangles from either side.
constexpr float kLargeCapsuleRadius = 25.0f;
// A framed capsule whose turned y axis is this close to straight up is tested as upright.
constexpr float kUprightAxisY = 0.9999f;

constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};

// The mesh is placed by its translation alone.
bool TranslatedOnly(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && (mesh->flags & (kCollMeshTranslated | kCollMeshRotated)) ==
                                               kCollMeshTranslated;
}

bool Rotated(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && (mesh->flags & kCollMeshRotated) != 0;
}

Vector3 Moved(const Vector3& p, const Vector3& offset, float sign)
{
    return {p.x + sign * offset.x, p.y + sign * offset.y, p.z + sign * offset.z, p.w};
}

CollOrientedBox OrientedFrom(const CollAABox& box)
{
    CollOrientedBox out{};
    out.halfExtents = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                       (box.max.z - box.min.z) * 0.5f, 0.0f};
    out.centre = {box.min.x + out.halfExtents.x, box.min.y + out.halfExtents.y, box.min.z + out.halfExtents.z,
                  1.0f};
    out.rotation = kNoTurn;
    return out;
}

CollCapsuleFrame FramedFrom(const CollCapsule& capsule)
{
    CollCapsuleFrame out{};
    out.base = capsule.base;
    out.rotation = kNoTurn;
    out.radius = capsule.radius;
    out.height = capsule.height;
    return out;
}

uint32_t CapsuleFlags(uint32_t flags, float radius)
{
    return radius >= kLargeCapsuleRadius ? flags | kCollPairBothSides : flags;
}

// The displacement by the rotation of `inverse`; none stays none.
void DisplacementToFrame(const Matrix44& inverse, CollMeshQuery* query, Vector3* displacement)
{
    if (!query->displacement)
        return;
    bMatrixRotateVector(displacement, inverse, *query->displacement);
    displacement->w = query->displacement->w;
    query->displacement = displacement;
}

// `rotation` turned further by the rotation part of `inverse`.
Quaternion TurnedBy(const Matrix44& inverse, const Quaternion& rotation)
{
    Matrix44 turn = inverse;
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    turn.m[3][3] = 1.0f;
    Matrix44 own;
    bQuatToMatrix(&own, rotation);
    Matrix44 product;
    bMatrixMultiplyAffine(&product, turn, own);
    Quaternion out;
    bMatrixToQuat(&out, product);
    return out;
}

// The end of every box and capsule mesh test: the count within the room, the contacts deepest
// first with the depth flag, and a placed grid or tree's contacts carried back to the world.
int32_t Finish(const CollMesh* mesh, const CollMeshQuery& query, uint32_t flags, bool framed)
{
    const int32_t count = collMeshQueryFinish(mesh, query, flags, framed, false);
    if (flags & kCollPairDepth)
        collContactsSortByDepth(query.contacts, count);
    return count;
}

// A translated mesh's contacts found with the shape moved by minus the offset.
void AddOffset(const CollMesh* mesh, uint32_t flags, CollContact* contacts, int32_t count)
{
    if (!(flags & kCollPairPoint))
        return;
    for (int32_t i = 0; i < count; ++i)
        contacts[i].point = Moved(contacts[i].point, mesh->translation, 1.0f);
}

} // namespace

void collOrientedBoxTransform(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query, CollOrientedBox* box,
                              Vector3* displacement)
{
    const auto& given = *static_cast<const CollOrientedBox*>(query->shape);
    *box = given;
    bMatrixTransformVector4(&box->centre, inverse, given.centre);
    box->centre.w = given.centre.w;
    box->rotation = TurnedBy(inverse, given.rotation);
    query->shape = box;
    DisplacementToFrame(inverse, query, displacement);
}

void collCapsuleFrameTransform(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query,
                               CollCapsuleFrame* capsule, Vector3* displacement)
{
    const auto& given = *static_cast<const CollCapsuleFrame*>(query->shape);
    *capsule = given;
    bMatrixTransformVector4(&capsule->base, inverse, given.base);
    capsule->base.w = given.base.w;
    capsule->rotation = TurnedBy(inverse, given.rotation);
    query->shape = capsule;
    DisplacementToFrame(inverse, query, displacement);
}

int collOrientedBoxMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollOrientedBox, collOrientedBoxTransform, collTestOrientedBoxMesh>(instance, mesh,
                                                                                                 node, user);
}

int collCapsuleFrameMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollCapsuleFrame, collCapsuleFrameTransform, collTestCapsuleFrameMesh>(instance, mesh,
                                                                                                    node, user);
}

int32_t collTestAABoxMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeB);
    const auto& given = *static_cast<const CollAABox*>(shapeA);
    const CollOrientedBox turned = OrientedFrom(given);
    // A turning mesh and an actor's parts meet the box as a box that may turn.
    if (Rotated(mesh))
        return collTestOrientedBoxMesh(&turned, mesh, displacement, flags, contacts, maximum, nodeCache);

    const bool shifted = TranslatedOnly(mesh);
    CollAABox box = given;
    if (shifted) {
        box.min = Moved(given.min, mesh->translation, -1.0f);
        box.max = Moved(given.max, mesh->translation, -1.0f);
    }
    CollMeshQuery query;
    collMeshQueryStart(&query, mesh->form == kCollMeshParts ? static_cast<const void*>(&turned) : &box,
                       displacement, flags, contacts, maximum, nodeCache);
    collMeshQuerySetBox(&query,
                        mesh->form == kCollMeshParts ? &collOrientedBoxSweptBounds : &collAABoxSweptBounds);
    const CollPairTest perTriangle = collPairTable().triangleColumn[kCollKindAABox];
    if (!perTriangle)
        return 0;
    collMeshQueryWalk(mesh, nullptr, perTriangle, &collOrientedBoxMeshChild, &query);
    const int32_t count = Finish(mesh, query, flags, false);
    if (shifted)
        AddOffset(mesh, flags, contacts, count);
    return count;
}

int32_t collTestOrientedBoxMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const int32_t count = collMeshFramedTest<CollOrientedBox, collOrientedBoxTransform>(
        kCollKindOrientedBox, shapeA, static_cast<const CollMesh*>(shapeB), displacement, flags, flags, contacts,
        maximum, nodeCache, &collOrientedBoxSweptBounds, nullptr, &collOrientedBoxMeshChild, false);
    if (flags & kCollPairDepth)
        collContactsSortByDepth(contacts, count);
    return count;
}

int32_t collTestCapsuleMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeB);
    const auto& given = *static_cast<const CollCapsule*>(shapeA);
    const CollCapsuleFrame framedCapsule = FramedFrom(given);
    if (Rotated(mesh))
        return collTestCapsuleFrameMesh(&framedCapsule, mesh, displacement, flags, contacts, maximum, nodeCache);

    const bool shifted = TranslatedOnly(mesh);
    CollCapsule capsule = given;
    if (shifted)
        capsule.base = Moved(given.base, mesh->translation, -1.0f);
    CollMeshQuery query;
    collMeshQueryStart(&query, mesh->form == kCollMeshParts ? static_cast<const void*>(&framedCapsule) : &capsule,
                       displacement, CapsuleFlags(flags, given.radius), contacts, maximum, nodeCache);
    collMeshQuerySetBox(&query,
                        mesh->form == kCollMeshParts ? &collCapsuleFrameSweptBounds : &collCapsuleSweptBounds);
    const CollPairTest perTriangle = collPairTable().triangleColumn[kCollKindCapsule];
    if (!perTriangle)
        return 0;
    collMeshQueryWalk(mesh, nullptr, perTriangle, &collCapsuleFrameMeshChild, &query);
    const int32_t count = Finish(mesh, query, flags, false);
    if (shifted)
        AddOffset(mesh, flags, contacts, count);
    return count;
}

int32_t collTestCapsuleFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeB);
    const auto& given = *static_cast<const CollCapsuleFrame*>(shapeA);
    CollMeshQuery query;
    collMeshQueryStart(&query, shapeA, displacement, CapsuleFlags(flags, given.radius), contacts, maximum,
                       nodeCache);
    const bool framed = collMeshQueryInFrame(mesh);
    CollCapsuleFrame local;
    Vector3 localDisplacement;
    if (framed)
        collCapsuleFrameTransform(mesh->localToParent, mesh->parentToLocal, &query, &local, &localDisplacement);
    collMeshQuerySetBox(&query, &collCapsuleFrameSweptBounds);

    int32_t kind = kCollKindCapsuleFrame;
    CollCapsule upright{};
    if (mesh->form != kCollMeshParts) {
        const auto& placed = *static_cast<const CollCapsuleFrame*>(query.shape);
        Vector3 axis;
        bQuatAxisY(&axis, placed.rotation);
        if (axis.y > kUprightAxisY) {
            upright.base = placed.base;
            upright.radius = placed.radius;
            upright.height = placed.height;
            query.shape = &upright;
            kind = kCollKindCapsule;
        }
    }
    const CollPairTest perTriangle = collPairTable().triangleColumn[kind];
    if (!perTriangle)
        return 0;
    collMeshQueryWalk(mesh, nullptr, perTriangle, &collCapsuleFrameMeshChild, &query);
    return Finish(mesh, query, flags, framed);
}
