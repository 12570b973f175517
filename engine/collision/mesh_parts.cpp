// Meshes whose parts follow the nodes of an animated actor: the part rings walked together with
// the actor's node tree, and each part's matrices and velocities kept from step to step.

#include "engine/animation/actor.h"
#include "engine/collision/mesh.h"
#include "engine/collision/shape_mass.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <cmath>

namespace {

void Identity(Matrix44* m)
{
    bMatrixTranslation(m, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
}

// A part's world matrix: the actor's matrix after the node's, rows scaled by the node's scale.
void PartWorld(const Actor* actor, const ActorNode* node, Matrix44* out)
{
    if (!actor) {
        Identity(out);
        return;
    }
    if (!node) {
        *out = actor->world;
        return;
    }
    Matrix44 product;
    bMatrixMultiplyAffine(&product, actor->world, node->model);
    bMatrixScaleRows(out, product, node->scale.x, node->scale.y, node->scale.z);
}

int WalkRing(CollMesh* first, const Actor* actor, const ActorNode* node, CollMeshPartCallback callback, void* user)
{
    CollMesh* part = first;
    do {
        Matrix44 world;
        PartWorld(actor, node, &world);
        if (callback(world, part, node, user))
            return 1;
        if (part->firstChild && WalkRing(part->firstChild, actor, node ? node->firstChild : nullptr, callback, user))
            return 1;
        part = part->nextPart;
        node = node ? node->nextSibling : nullptr;
    } while (part && part != first);
    return 0;
}

int StoreMatrices(const Matrix44& world, CollMesh* part, const ActorNode* node, void*)
{
    part->previous = world;
    part->actor = node;
    return 0;
}

void UpdateMotion(const Matrix44& world, CollMesh* part, float dt)
{
    part->localToParent = world;
    part->linearVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    part->angularVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    if (dt == 0.0f)
        return;
    const float* now = world.m[3];
    const float* before = part->previous.m[3];
    part->linearVelocity = {(now[0] - before[0]) / dt, (now[1] - before[1]) / dt, (now[2] - before[2]) / dt, 0.0f};
    // The turned z axes of the two steps, as directions: a node's scale is in the rows.
    Vector3 a = {part->previous.m[2][0], part->previous.m[2][1], part->previous.m[2][2], 0.0f};
    Vector3 b = {world.m[2][0], world.m[2][1], world.m[2][2], 0.0f};
    if (bVectorNormalise(&a, a) == 0.0f || bVectorNormalise(&b, b) == 0.0f)
        return;
    Vector3 cross;
    bVectorCross(&cross, b, a);
    Vector3 axis;
    if (bVectorNormalise(&axis, cross) == 0.0f)
        return;
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z;
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float rate = std::acos(cosine) / dt;
    part->angularVelocity = {axis.x * rate, axis.y * rate, axis.z * rate, 0.0f};
}

struct MotionStep {
    float dt;
};

int UpdateOne(const Matrix44& world, CollMesh* part, const ActorNode*, void* user)
{
    UpdateMotion(world, part, static_cast<MotionStep*>(user)->dt);
    return 0;
}

} // namespace

int collMeshWalkActorNodes(const CollMesh* mesh, const Actor* actor, CollMeshPartCallback callback, void* user)
{
    if (mesh->form != kCollMeshParts || !mesh->firstPart)
        return 0;
    return WalkRing(mesh->firstPart, actor, actor ? actor->nodes : nullptr, callback, user);
}

void collMeshSetActor(CollMesh* mesh, const Actor* actor)
{
    mesh->actor = actor;
    if (!actor)
        return;
    mesh->translation = {0.0f, 0.0f, 0.0f, 1.0f};
    mesh->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    mesh->flags &= ~(kCollMeshTranslated | kCollMeshRotated);
    mesh->boxMin[0] = actor->boundsMin.x;
    mesh->boxMin[1] = actor->boundsMin.y;
    mesh->boxMin[2] = actor->boundsMin.z;
    mesh->boxMax[0] = actor->boundsMax.x;
    mesh->boxMax[1] = actor->boundsMax.y;
    mesh->boxMax[2] = actor->boundsMax.z;
}

void collMeshStoreNodeMatrices(CollMesh* mesh)
{
    collMeshWalkActorNodes(mesh, static_cast<const Actor*>(mesh->actor), &StoreMatrices, nullptr);
}

void collMeshUpdateNodeMotion(CollMesh* mesh, float dt, CollMesh* part)
{
    MotionStep step = {dt};
    const auto* actor = static_cast<const Actor*>(mesh->actor);
    if (part) {
        Matrix44 world;
        PartWorld(actor, static_cast<const ActorNode*>(part->actor), &world);
        UpdateMotion(world, part, dt);
        return;
    }
    collMeshWalkActorNodes(mesh, actor, &UpdateOne, &step);
}

void collShapeSetupActorMesh(CollShape* shape, Actor* actor)
{
    if (!shape || shape->kind != kCollKindMesh || !shape->data)
        return;
    auto* mesh = static_cast<CollMesh*>(shape->data);
    collMeshSetActor(mesh, actor);
    if (actor)
        bPrepActor(actor, 1);
    collMeshStoreNodeMatrices(mesh);
    CollShapeBoundingRadius(shape);
}

void collMeshBindActor(CollShape* shape, Actor* actor)
{
    if (!shape || shape->kind != kCollKindMesh || !shape->data ||
        static_cast<const CollMesh*>(shape->data)->form != kCollMeshParts)
        return;
    collShapeSetupActorMesh(shape, actor);
    CollShapeVolume(shape);
    CollShapeInertia(shape);
}
