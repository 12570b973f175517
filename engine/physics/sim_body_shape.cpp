// Binding a shape to a body: the placed copy, the node's settings and bounds, the tree insert,
// the mass rules of static and dynamic bodies; rebuilding the placed shape and letting it go.

#include "engine/physics/sim_body.h"

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/shape_mass.h"
#include "engine/collision/shape_setup.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"

using namespace simbody;

namespace {

// Node first-word bits: a body with a mesh shape, a body with any other shape.
constexpr uint32_t kNodeMeshBody = 0x4;
constexpr uint32_t kNodeShapeBody = 0x8;
constexpr uint32_t kNodeBodyMask = 0xC;
// Node kind flag of a body whose mesh is a bounds tree.
constexpr uint32_t kNodeKindTreeMesh = 0x2000;
// A plane bounds everything: its node's radius.
constexpr float kPlaneRadius = 1e18f;
constexpr int kTreeInsertMode = 1;
constexpr int kRefitParentMode = 7;

bool TurnsNever(int32_t kind)
{
    return kind == kCollKindCylinder || kind == kCollKindAABox || kind == kCollKindCapsule || kind == kCollKindCone;
}

// The tree form of a mesh shape, -1 for other kinds or a mesh without its record.
int MeshForm(const CollShape* shape)
{
    if (shape->kind != kCollKindMesh || !shape->data)
        return -1;
    return static_cast<const CollMesh*>(shape->data)->form;
}

// The copy is the body's own unless the block was pre-laid for it (and the shape is not one
// the body owns).
bool OwnCopy(const SimActor* body, const CollShape* shape)
{
    return !(body->flags & kSimActorPreLaid) || (shape->flags & kCollShapeBodyOwned);
}

void GiveNodeBounds(SimActor* body)
{
    const CollShape* shape = body->shape;
    if (!HasNode(body) || !shape)
        return;
    const collNodeRef node = NodeOf(body);
    if (shape->kind == kCollKindPlane) {
        collGetNodeCalls().setBounds(node, kPlaneRadius, nullptr, body->placedShape);
        return;
    }
    // The body's first two fields are the box the node points at under tight bounds.
    CollAABox* box = (body->flags & kSimActorTightBounds) ? reinterpret_cast<CollAABox*>(body) : nullptr;
    collGetNodeCalls().setBounds(node, shape->radius, box, nullptr);
}

void SetNodeWords(SimActor* body)
{
    if (!HasNode(body))
        return;
    const collNodeRef node = NodeOf(body);
    const int form = MeshForm(body->shape);
    const bool mesh = body->shape->kind == kCollKindMesh;
    collNodeSetFlagWords(node, kNodeBodyMask, mesh ? kNodeMeshBody : kNodeShapeBody, 0, 0);
    if (form == kCollMeshTree)
        collGetNodeCalls().setKindFlags(node, kNodeKindTreeMesh, kNodeKindTreeMesh);
    else if (!mesh)
        collGetNodeCalls().setKindFlags(node, kNodeKindTreeMesh, 0);
}

} // namespace

static_assert(offsetof(SimActorRecord<CollPtr>, boundsMin) == 0 &&
                  offsetof(SimActorRecord<CollPtr>, boundsMax) == sizeof(Vector3),
              "the node reads the body's first two vectors as its box");

void simActorSetShape(SimActor* body, CollShape* shape, const Vector3& position)
{
    body->shape = shape;
    if (shape) {
        body->kind = uint32_t(shape->kind);
        if (TurnsNever(shape->kind))
            body->flags |= kSimActorNoRotation;
        simActorSetFlags(body, kSimActorTightBounds, shape->kind != kCollKindPlane ? kSimActorTightBounds : 0);
        shape->useCount += 1;
        void* storage = OwnCopy(body, shape) ? nullptr : body->placedShape;
        body->placedShape = collShapeCreatePlacedData(storage, shape, nullptr);
        if (body->placedShape)
            collShapeCopySizes(shape, body->placedShape);
    } else {
        body->flags |= kSimActorNoCollision;
        body->kind = uint32_t(kCollKindNone);
    }
    simActorSetPosition(body, position, kSimRefShapeOrigin, 0);
    body->position.w = 1.0f;
    body->targetPosition.w = 1.0f;
    body->previousPosition = body->position;
    if (shape) {
        collShapeSetupByKind(body, shape, body->placedShape, body->position, body->orientation, nullptr, nullptr);
        simActorUpdateWorldInertia(body);
        SetNodeWords(body);
        if (HasNode(body)) {
            GiveNodeBounds(body);
            collGetNodeCalls().setMotion(NodeOf(body), body->position, body->displacement, body->sweepRadius);
        }
        SimWorld* world = body->world;
        if (world && world->collisionTree && HasNode(body) && !(body->flags & kSimActorNoCollision) &&
            body->kind != uint32_t(kCollKindNone)) {
            const collNodeRef parent = ParentOf(body);
            collGetNodeCalls().treeInsert(world->collisionTree, NodeOf(body), parent, kTreeInsertMode);
            if (collNodeExists(parent) && collNodeGetBox(parent))
                collGetNodeCalls().treeRefit(world->collisionTree, parent, kRefitParentMode);
        }
        if ((body->flags & kSimActorDynamic) && shape->mass == 0.0f) {
            simActorSetFlags(body, kSimActorDynamic, 0);
        } else if (!(body->flags & kSimActorDynamic) && shape->mass != 0.0f) {
            shape->inverseMass = 0.0f;
            shape->inverseInertia = kZeroMatrix;
            body->worldInverseInertia = kZeroMatrix;
        }
        if (MeshForm(shape) == kCollMeshParts)
            body->flags &= ~kSimActorNotTreeMesh;
        else
            body->flags |= kSimActorNotTreeMesh;
    }
    if (body->world)
        simWorldRefileActor(body->world, body);
}

void simActorUpdateShape(SimActor* body, const Vector3* position, const Quaternion* orientation, uint32_t flags)
{
    CollShape* shape = body->shape;
    if (!shape || body->kind == uint32_t(kCollKindNone) || body->kind == uint32_t(kCollKindUnbounded))
        return;
    if (flags & kSimUpdateMass) {
        if (body->placedShape)
            collShapeCopySizes(shape, body->placedShape);
        Vector3 origin = body->position;
        simActorGetPosition(body, &origin, kSimRefShapeOrigin);
        CollShapeUpdateMass(shape);
        simActorWake(body, 0);
        simActorSetPosition(body, origin, kSimRefShapeOrigin, 0);
        if (body->world)
            simGetWorldCalls().refreshLinks(body->world, body);
        if (HasNode(body)) {
            GiveNodeBounds(body);
            simActorRefitCollision(body, 1);
        }
    }
    collShapeSetupByKind(body, shape, body->placedShape, position ? *position : body->position,
                         orientation ? *orientation : body->orientation, nullptr, nullptr);
}

void simActorPlaceShape(SimActor* body)
{
    if (body->shape)
        collShapeSetupByKind(body, body->shape, body->placedShape, body->position, body->orientation, nullptr,
                             nullptr);
    body->state &= ~kSimStatePlacementPending;
}

void simActorReleaseShape(SimActor* body, CollShape** out)
{
    CollShape* shape = body->shape;
    if (!shape) {
        if (out)
            *out = nullptr;
        return;
    }
    Vector3 origin = body->position;
    simActorGetPosition(body, &origin, kSimRefShapeOrigin);
    simActorWake(body, 0);
    if (body->world)
        simGetWorldCalls().dropPairs(body->world, body);
    shape->useCount -= 1;
    if (void* tree = TreeOf(body))
        collGetNodeCalls().treeRemove(tree, NodeOf(body), 0);
    if (OwnCopy(body, shape)) {
        collShapeReleasePlacedData(shape, body->placedShape);
        body->placedShape = nullptr;
    }
    if (out)
        *out = shape;
    else if (body->flags & kSimActorOwnsShape)
        collShapeRelease(shape);
    body->shape = nullptr;
    body->kind = uint32_t(kCollKindNone);
    body->position = origin;
}
