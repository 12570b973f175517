// Bodies from designer data: the main body, the second body and the part bodies, their
// placement, a description applied to a built body, and tearing them down.

#include "engine/objects/object_bodies.h"

#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/collision_node.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>

namespace {

// Creation flags: destroyed with the world unless an owner node holds the body, owning its
// shape, and (one block) laid out beforehand.
constexpr uint32_t kBodyCreationSeparate = 0x30000000;
constexpr uint32_t kBodyCreationOneBlock = 0x70000000;
// Flags ApplyBodyDescription may change: those the designer bits map to, dynamic and not
// collidable.
constexpr uint32_t kAppliedFlagMask = 0x1F43;
constexpr uint32_t kAppliedUserMask = 0x60000007;
constexpr uint32_t kShapeFlagsSeparate = kCollShapeOwnsData | kCollShapeCopiedData;  // 5
constexpr uint32_t kPinJointFlags = kSimJointEnabled | kSimJointDestroyWithWorld;  // 0x2001
constexpr float kRotationTolerance = 1e-6f;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr uint32_t kLinkFollowsAnimation = 0x2;

Transform* NodeTransform(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetTransform(0) : nullptr;
}

// The collision group node named by the description, or the null handle.
collNodeRef ResolveCollisionNode(NodeValue* value, CQWorldNode* context)
{
    if (value == nullptr || (value->nameHash == 0 && value->handle == nullptr))
        return kCollNullNode;
    CQNodeReference reference{value->nameHash, uint32_t(value->scope), kNoNodeHandle};
    CQWorldNode* named = reference.Resolve(context);
    if (named == nullptr)
        return kCollNullNode;
    auto* group = static_cast<CollisionNodeBase*>(named->GetBehaviour(kBehaviourKindCollisionNode));
    if (group == nullptr)
        return kCollNullNode;
    const int32_t handle = group->ShapeHandle();
    return handle >= 0 ? collNodeFromHandle(uint32_t(handle)) : kCollNullNode;
}

void AnnounceReleased(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return;
    for (int i = 0; CQBehaviour* behaviour = node->GetBehaviourAt(i); ++i)
        behaviour->OnPhysicsDestroyed();
}

SimJoint* CreatePinJoint(SimActor* body)
{
    const Vector3 anchor{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector3 at = body->position;
    return simCreateJoint(nullptr, body, nullptr, &anchor, &at, kPinJointFlags, kSimJointTypeBall, nullptr, nullptr);
}

void ApplyLocks(SimActor* body, const SimBodyDescription& d)
{
    if ((d.bodyFlagBits & kSimBodyBitUniformInertia) != 0) {
        Matrix44 tensor;
        simActorGetInertia(body, &tensor, kSimFrameBody);
        const float largest = std::fmax(tensor.m[0][0], std::fmax(tensor.m[1][1], tensor.m[2][2]));
        Matrix44 uniform{};
        uniform.m[0][0] = uniform.m[1][1] = uniform.m[2][2] = largest;
        uniform.m[3][3] = 1.0f;
        simActorSetInertia(body, uniform, kSimFrameBody);
    }
    if (d.axisLock != kSimAxisLockFree && body->shape != nullptr) {
        const int keep = d.axisLock - kSimAxisLockX;  // 0, 1 or 2
        Matrix44& rows = body->shape->inverseInertia;
        for (int row = 0; row < 3; ++row) {
            if (row == keep) {
                for (int column = 0; column < 3; ++column) {
                    if (column != keep)
                        rows.m[row][column] = 0.0f;
                }
            } else {
                rows.m[row][0] = rows.m[row][1] = rows.m[row][2] = 0.0f;
                rows.m[row][3] = 1.0f;
            }
        }
        simActorUpdateWorldInertia(body);
    }
}

// The collision group's contents and bounds follow a body whose box changed.
void ApplyFinitePlane(SimActor* body, const SimBodyDescription& d, const Matrix44& nodeMatrix)
{
    const collNodeRef node = simbody::NodeOf(body);
    if (!d.finitePlane) {
        simActorSetFlags(body, kSimActorTightBounds, 0);
        if (collNodeExists(node))
            collNodeSetBounds(node, kSimPlaneRadius, nullptr, body->placedShape);
        return;
    }
    simActorSetFlags(body, kSimActorTightBounds, kSimActorTightBounds);
    AABox box;
    simFinitePlaneBox(nodeMatrix, d.planeWidth, d.planeDepth, &box);
    body->boundsMin = box.min;
    body->boundsMax = box.max;
    if (collNodeExists(node)) {
        CollAABox bounds{body->boundsMin, body->boundsMax};
        collNodeSetBounds(node, kSimPlaneRadius, &bounds, body->placedShape);
    }
}

} // namespace

void simObjectApplyCollisionWords(SimActor* body, uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1)
{
    if (body == nullptr)
        return;
    const collNodeRef node = simbody::NodeOf(body);
    if (!collNodeExists(node))
        return;
    if (simbody::TreeOf(body) != nullptr)
        collNodeSetFlags(node, mask0, value0, mask1, value1, 1, 0);
    else
        collNodeSetFlagWords(node, mask0, value0, mask1, value1);
}

collNodeRef simObjectResolveCollisionNode(NodeValue* value, CQWorldNode* context)
{
    return ResolveCollisionNode(value, context);
}

void simObjectApplyDescriptionWords(SimActor* body, const uint32_t words[2])
{
    const SimCollisionWordUpdate u = simCollisionWordUpdate(words);
    simObjectApplyCollisionWords(body, u.mask0, u.value0, u.mask1, u.value1);
}

SimActor* simObjectDestroyBody(SimActor* body)
{
    if (body == nullptr)
        return nullptr;
    const bool ownBlock = (body->flags & kSimActorCallerStorage) != 0;
    SimActor* kept = simDestroyActor(body);
    // A body laid out in one block with its shape is left for its owner to free.
    if (ownBlock && kept != nullptr)
        bkFree(kept, 1);
    return nullptr;
}

void simObjectPartPlacement(const Transform& nodeTransform, const PropLocator& record, Vector3* position,
                            Quaternion* rotation)
{
    Matrix44 rigid;
    nodeTransform.GetRigidMatrix(&rigid);
    Vector4 point{record.position[0], record.position[1], record.position[2], 1.0f};
    bMatrixTransformVector4InPlace(rigid, &point);
    *position = Vector3{point.x, point.y, point.z, 1.0f};
    const Quaternion own{record.orientation[0], record.orientation[1], record.orientation[2], record.orientation[3]};
    bQuatMultiply(rotation, own, nodeTransform.rotation);
}

void CQSimulationObject::BuildPhysics()
{
    Transform* transform = NodeTransform(node);
    if (transform == nullptr)
        return;
    SimBodyDescription d;
    if (!simReadBodyDescription(description, node->NameHash(), &d))
        return;

    collisionNode = ResolveCollisionNode(d.collisionNodeRef, node);
    shapeOffset = d.offset;
    descriptionClass = d.classHash;
    if (d.kind == kCollKindPlane)
        simSetDescriptionMass(description, 0.0f);
    bool merged = prop != nullptr && (prop->propFlags & kPropMergedCollision) != 0;
    if (!d.dynamic || d.staticKind) {
        merged = false;
        state &= ~kSimObjCompound;
    }
    const bool oneBlock = d.oneBlock && !merged && (state & kSimObjCompound) == 0;

    collShapeSetPosition(d.shapeData, d.kind, d.offset);
    collShapeSetOrientation(d.shapeData, d.kind, d.rotation);

    SimActor* storage = nullptr;
    if (oneBlock) {
        CollShape* shape = nullptr;
        void* data = nullptr;
        size_t dataSize = 0;
        const int withLink = (d.bodyFlagBits & kSimBodyBitOwnCollisionRecord) != 0 ? 1 : 0;
        if (simCreateActorBlock(d.kind, &storage, &shape, &data, &dataSize, withLink, nullptr) == 0)
            return;
        if (dataSize > 0)
            std::memcpy(data, d.shapeData, dataSize < d.shapeDataSize ? dataSize : d.shapeDataSize);
        shapeA = collShapeSetup(shape, d.kind, dataSize > 0 ? data : nullptr, d.mass, nullptr, 0, nullptr);
    } else if (d.kind != kCollKindNone) {
        shapeA = collShapeSetup(nullptr, d.kind, d.shapeData, d.mass, nullptr, kShapeFlagsSeparate, nullptr);
        if (shapeA == nullptr)
            return;
    }

    if (merged) {
        // A moving primitive of a merged prop joins the compound of an ancestor instead.
        if ((state & kSimObjDeferred) == 0 && description != nullptr) {
            description->Release();
            description = nullptr;
        }
        body = nullptr;
        state |= kSimObjMerged;
        return;
    }

    uint32_t flags = d.actorFlags | (d.dynamic && !d.staticKind ? kSimActorDynamic : 0);
    flags += oneBlock ? kBodyCreationOneBlock : kBodyCreationSeparate;
    SimActor* made = simCreateActor(storage, shapeA, &transform->position, &transform->rotation, flags, d.material,
                                    nullptr, nullptr);
    if (made == nullptr) {
        if (storage != nullptr)
            bkFree(storage, 1);
        else if (shapeA != nullptr)
            collShapeRelease(shapeA);
        shapeA = nullptr;
        return;
    }
    body = made;
    if (shapeA == nullptr)
        shapeA = body->shape;
    simActorSetUserFlags(body, d.userMask, d.userValues);
    simObjectApplyDescriptionWords(body, collisionWordsA);
    if (d.kind == kCollKindPlane && d.finitePlane) {
        Matrix44 m;
        transform->GetMatrix(&m);
        ApplyFinitePlane(body, d, m);
    }
    bodySlot = &body;
    body->contactParamA = d.contactParameter;
    state = (d.bodyFlagBits & kSimBodyBitStartAsleep) != 0 ? (state | kSimObjSleepAtStart) : (state & ~kSimObjSleepAtStart);
    body->worldNode = node;
    if (d.gravityScale != 1.0f)
        body->gravityScale = d.gravityScale;
    inertiaScale = d.inertiaScale;
    if (d.inertiaScale != 1.0f)
        simActorScaleInertia(body, Vector3{d.inertiaScale, d.inertiaScale, d.inertiaScale, 1.0f});
    ApplyLocks(body, d);
    if ((d.bodyFlagBits & kSimBodyBitPinned) != 0 && (body->flags & kSimActorDynamic) != 0)
        pinJoint = CreatePinJoint(body);
}

void CQSimulationObject::BuildSecondBody()
{
    Transform* transform = NodeTransform(node);
    if (transform == nullptr || prop == nullptr || prop->collision[1] == nullptr || bodyB != nullptr)
        return;
    bodyB = simCreateActor(nullptr, nullptr, &transform->position, &transform->rotation, kBodyCreationSeparate, 0,
                           nullptr, nullptr);
    if (bodyB == nullptr)
        return;
    shapeB = bodyB->shape;
    bodyB->worldNode = node;
    simObjectApplyDescriptionWords(bodyB, collisionWordsB);
    if (body != nullptr) {
        bodyB->material = body->material;
        bodyB->frictionOverride = body->frictionOverride;
    }
}

void CQSimulationObject::BuildPartBodies()
{
    Transform* transform = NodeTransform(node);
    if (transform == nullptr || prop == nullptr || partsA != nullptr || partsB != nullptr)
        return;
    SimActor** lists[2] = {nullptr, nullptr};
    uint16_t counts[2] = {prop->locatorCounts[0], prop->locatorCounts[1]};
    for (int list = 0; list < 2; ++list) {
        if (counts[list] == 0 || prop->locators[list] == nullptr) {
            counts[list] = 0;
            continue;
        }
        lists[list] = static_cast<SimActor**>(bkAlloc(sizeof(SimActor*) * counts[list],
                                                      &MemoryCategoryTable[kMemCategorySimulation], kAllocKindRaw,
                                                      alignof(SimActor*), __FILE__, __LINE__));
        if (lists[list] == nullptr) {
            counts[list] = 0;
            continue;
        }
        // List B copies from the second body when there is one.
        const SimActor* source = list == 1 && bodyB != nullptr ? bodyB : body;
        for (uint16_t i = 0; i < counts[list]; ++i) {
            Vector3 position;
            Quaternion rotation;
            simObjectPartPlacement(*transform, prop->locators[list][i], &position, &rotation);
            SimActor* part =
                simCreateActor(nullptr, nullptr, &position, &rotation, kBodyCreationSeparate, 0, nullptr, nullptr);
            lists[list][i] = part;
            if (part == nullptr)
                continue;
            part->worldNode = node;
            if (source != nullptr) {
                const collNodeRef from = simbody::NodeOf(source);
                if (collNodeExists(from))
                    simObjectApplyCollisionWords(part, kAllBits, from.block->stateFlags[collHandleSlot(from.handle)][0], kAllBits, from.block->stateFlags[collHandleSlot(from.handle)][1]);
                part->material = source->material;
                part->frictionOverride = source->frictionOverride;
            }
        }
    }
    partsA = lists[0];
    partsB = lists[1];
    partCountA = counts[0];
    partCountB = counts[1];
}

void CQSimulationObject::PlacePartBodies()
{
    Transform* transform = NodeTransform(node);
    if (transform == nullptr || prop == nullptr || partCountA + partCountB == 0)
        return;
    SimActor** lists[2] = {partsA, partsB};
    const uint16_t counts[2] = {partCountA, partCountB};
    for (int list = 0; list < 2; ++list) {
        for (uint16_t i = 0; lists[list] != nullptr && i < counts[list] && i < prop->locatorCounts[list]; ++i) {
            SimActor* part = lists[list][i];
            if (part == nullptr)
                continue;
            Vector3 position;
            Quaternion rotation;
            simObjectPartPlacement(*transform, prop->locators[list][i], &position, &rotation);
            simActorWake(part, 0);
            simActorSetPosition(part, position, kSimRefShapeOrigin, 1);
            simActorSetOrientation(part, rotation, kSimRefShapeOrigin);
            simActorRefitCollision(part, 1);
        }
    }
}

void CQSimulationObject::ApplyBodyDescription(CQEntityClass* newDescription)
{
    if (body == nullptr || newDescription == nullptr || (state & kSimObjMerged) != 0 ||
        newDescription->typeHash != descriptionClass)
        return;
    SimBodyDescription d;
    if (!simReadBodyDescription(newDescription, node != nullptr ? node->NameHash() : 0, &d))
        return;
    if (((state & kSimObjFrozen) != 0) != d.startFrozen)
        SetFrozen(d.startFrozen ? 1 : 0, 0, 0);

    uint32_t flags = d.actorFlags | (d.dynamic && !d.staticKind ? kSimActorDynamic : 0);
    simActorSetFlags(body, kAppliedFlagMask, flags);
    collisionNode = ResolveCollisionNode(d.collisionNodeRef, node);
    uint32_t userValues = (d.bodyFlagBits & kSimBodyBitClearUserBits) == 0 ? kSimUserFlagLowBits : 0;
    userValues |= d.userValues;
    simActorSetUserFlags(body, kAppliedUserMask, userValues);
    body->material = d.material;

    bool changed = false;
    void* data = nullptr;
    int32_t kind = 0;
    simActorGetShape(body, &data, &kind, 0);
    if ((state & kSimObjCompound) == 0 && data != nullptr && kind == d.kind) {
        const float* wanted = d.shapeData;
        auto replace = [&changed](float* at, float value) {
            if (*at != value) {
                *at = value;
                changed = true;
            }
        };
        switch (kind) {
        case kCollKindCapsuleFrame:
        case kCollKindConeFrame:
        case kCollKindCylinderFrame: {
            auto* frame = static_cast<CollCylinderFrame*>(data);
            const auto* from = reinterpret_cast<const CollCylinderFrame*>(wanted);
            replace(&frame->radius, from->radius);
            replace(&frame->height, from->height);
            break;
        }
        case kCollKindOrientedBox: {
            auto* box = static_cast<CollOrientedBox*>(data);
            const auto* from = reinterpret_cast<const CollOrientedBox*>(wanted);
            replace(&box->halfExtents.x, from->halfExtents.x);
            replace(&box->halfExtents.y, from->halfExtents.y);
            replace(&box->halfExtents.z, from->halfExtents.z);
            break;
        }
        case kCollKindSphere:
            replace(&static_cast<CollSphere*>(data)->radius, reinterpret_cast<const CollSphere*>(wanted)->radius);
            break;
        default:
            break;
        }
    }
    const Vector3 moved{d.offset.x - shapeOffset.x, d.offset.y - shapeOffset.y, d.offset.z - shapeOffset.z, 0.0f};
    if (moved.x != 0.0f || moved.y != 0.0f || moved.z != 0.0f) {
        simActorMoveShapeCentre(body, moved, 1, kSimFrameBody, 1);
        changed = true;
    }
    shapeOffset = d.offset;
    Quaternion current;
    simActorGetShapeRotation(body, &current);
    const Vector4 a{current.x, current.y, current.z, current.w};
    const Vector4 b{d.rotation.x, d.rotation.y, d.rotation.z, d.rotation.w};
    // Only framed kinds keep a rotation: for the others a turn would count as a change on
    // every call, and the same description would update the shape again and again.
    const int32_t shapeKind = body->shape != nullptr ? body->shape->kind : kCollKindNone;
    const bool framed = shapeKind == kCollKindCylinderFrame || shapeKind == kCollKindOrientedBox ||
                        shapeKind == kCollKindCapsuleFrame || shapeKind == kCollKindConeFrame;
    if (framed && !bVectorsWithinTolerance(a, b, kRotationTolerance)) {
        simActorSetShapeRotation(body, d.rotation);
        changed = true;
    }
    if (changed) {
        simActorUpdateShape(body, nullptr, nullptr, kSimUpdateMass);
        simActorWake(body, 0);
    }
    if (d.kind == kCollKindPlane) {
        Matrix44 m;
        Transform* transform = NodeTransform(node);
        if (transform != nullptr)
            transform->GetMatrix(&m);
        else
            m = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        ApplyFinitePlane(body, d, m);
    }
    body->contactParamA = d.contactParameter;
    simActorWake(body, 0);
    body->gravityScale = d.gravityScale;
    if ((body->flags & kSimActorDynamic) != 0 && body->shape != nullptr && body->shape->mass != d.mass)
        simActorSetMass(body, d.mass, 1, 1);
    if (inertiaScale != d.inertiaScale && d.inertiaScale != 0.0f) {
        const float factor = inertiaScale != 0.0f ? d.inertiaScale / inertiaScale : d.inertiaScale;
        simActorScaleInertia(body, Vector3{factor, factor, factor, 1.0f});
        inertiaScale = d.inertiaScale;
    }
    ApplyLocks(body, d);
    if ((d.bodyFlagBits & kSimBodyBitPinned) == 0) {
        simDestroyJoint(pinJoint);
        pinJoint = nullptr;
    } else if (pinJoint == nullptr && (body->flags & kSimActorDynamic) != 0) {
        pinJoint = CreatePinJoint(body);
        if (pinJoint != nullptr && body->world != nullptr)
            simWorldAddJoint(body->world, pinJoint, 0);
    }
    simObjectApplyDescriptionWords(body, d.collisionWords);
}

void CQSimulationObject::DestroyPhysics()
{
    simDestroyJoint(pinJoint);
    pinJoint = nullptr;
    if (body != nullptr && body->jointGroup != 0)
        LinkJoints(0);
    SetFrozen(1, 1, 0);
    if (body != nullptr) {
        if (SimSystemRecord* owner = body->system) {
            simActorSetAnimLinkFlags(body, kLinkFollowsAnimation, kLinkFollowsAnimation);
            simObjectForgetSystemPart(owner, body);
            simActorSetSystem(body, nullptr);
        }
        body = simObjectDestroyBody(body);
        shapeA = nullptr;
        if (bodySlot == &body)
            bodySlot = nullptr;
        AnnounceReleased(node);
    } else if (shapeA != nullptr) {
        collShapeRelease(shapeA);
        shapeA = nullptr;
    }
    if (bodyB != nullptr) {
        bodyB = simObjectDestroyBody(bodyB);
        shapeB = nullptr;
    } else if (shapeB != nullptr) {
        collShapeRelease(shapeB);
        shapeB = nullptr;
    }
    SimActor** lists[2] = {partsA, partsB};
    const uint16_t counts[2] = {partCountA, partCountB};
    for (int list = 0; list < 2; ++list) {
        for (uint16_t i = 0; lists[list] != nullptr && i < counts[list]; ++i)
            lists[list][i] = simObjectDestroyBody(lists[list][i]);
        if (lists[list] != nullptr)
            bkFree(lists[list], 1);
    }
    partsA = partsB = nullptr;
    partCountA = partCountB = 0;
}

void simObjectForgetSystemPart(SimSystemRecord* system, const SimActor* body)
{
    if (system == nullptr || system->bodies == nullptr)
        return;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        if (system->bodies[i] == body)
            system->bodies[i] = nullptr;
    }
}
