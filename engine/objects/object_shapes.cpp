// Shapes and copies: the compound of merged child objects, mesh shapes once the model's
// meshes are loaded, cloning an object and copying another's settings.

#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/object_bodies.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/resources/resource.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstring>

namespace {

constexpr int32_t kMostMergedChildren = 32;
constexpr uint32_t kCollisionWord0Mask = 0xFFFF0000;
constexpr uint32_t kCollisionWord1Mask = 0xFFFFC000;
constexpr uint32_t kCollisionWord1LowBits = 0x3FFF;
constexpr uint32_t kClonedStateBits = kSimObjFrozen | kSimObjDeferred;
// Shapes made here for a body that owns them: the data copied and owned, read by the binding.
constexpr uint32_t kOwnShapeFlags = kCollShapeOwnsData | kCollShapeCopiedData | kCollShapeBodyOwned;
// A mesh shape keeps the resource's record in place: the resource owns it.
constexpr uint32_t kMeshShapeFlags = kCollShapeBodyOwned;
constexpr int16_t kMeshResourceType = 6;

// Room for any fixed-size data record.
struct alignas(16) ShapeData {
    float words[16];
};

bool IsMeshClass(uint32_t classHash)
{
    static const uint32_t mesh = HashName(kSimBodyMeshClassName);
    static const uint32_t animMesh = HashName(kSimBodyAnimMeshClassName);
    return classHash == mesh || classHash == animMesh;
}

bool IsAnimMeshClass(uint32_t classHash)
{
    static const uint32_t animMesh = HashName(kSimBodyAnimMeshClassName);
    return classHash == animMesh;
}

// Depth first: each sibling ring from the first child's next sibling with the first child
// last, a node before its children. Objects that merge their own children are passed over with
// their subtree; merged ones are taken.
bool CollectMerged(const CQWorldNode* parent, CQSimulationObject** out, int32_t* count)
{
    CQWorldNode* first = parent->FirstChild().Resolve();
    if (first == nullptr)
        return true;
    const CQNodeHandle firstHandle = first->Handle();
    CQNodeHandle at = first->NextSibling();
    for (;;) {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            return true;
        const bool last = child->Handle() == firstHandle;
        at = child->NextSibling();
        CQSimulationObject* object = CQSimulationObject::Of(child);
        const bool bodyObject = object != nullptr && object->objectKind == kSimObjectBody;
        if (bodyObject && (object->state & kSimObjCompound) != 0) {
            if (last)
                return true;
            continue;
        }
        if (bodyObject && (object->state & kSimObjMerged) != 0 && object->shapeA != nullptr) {
            out[(*count)++] = object;
            if (*count == kMostMergedChildren)
                return false;
        }
        if (!CollectMerged(child, out, count))
            return false;
        if (last)
            return true;
    }
}

// The inverse of the node's placement: rigid when it turns, else the translation alone.
void NodeInverse(const Transform& transform, Matrix44* out)
{
    if ((transform.flags & kTransformRotated) != 0)
        transform.GetRigidInverseMatrix(out);
    else
        transform.GetInverseTranslationMatrix(out);
}

// Puts a new shape on the body in place of its own, the body staying where it is and owning the
// new one; the old one is released unless it is handed back.
void SwapShape(SimActor* body, CollShape* shape, CollShape** old)
{
    Vector3 at = body->position;
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    CollShape* previous = nullptr;
    simActorReleaseShape(body, &previous);
    if (old != nullptr)
        *old = previous;
    else if (previous != nullptr)
        collShapeRelease(previous);
    body->flags |= kSimActorOwnsShape;
    simActorSetShape(body, shape, at);
}

SimActor* BodyAt(SimActor** list, uint16_t count, int32_t index)
{
    return list != nullptr && index < count ? list[index] : nullptr;
}

} // namespace

void simObjectFoldCentre(int32_t kind, const Vector3& c, void* data)
{
    switch (kind) {
    case kCollKindCylinder:
    case kCollKindCapsule:
    case kCollKindCone: {
        auto* record = static_cast<CollCylinder*>(data);
        record->base = Vector3{c.x, c.y - 0.5f * record->height, c.z, record->base.w};
        break;
    }
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame: {
        auto* record = static_cast<CollCylinderFrame*>(data);
        record->position = Vector3{c.x, c.y - 0.5f * record->height, c.z, record->position.w};
        break;
    }
    case kCollKindAABox: {
        auto* box = static_cast<CollAABox*>(data);
        box->min = Vector3{box->min.x + c.x, box->min.y + c.y, box->min.z + c.z, box->min.w};
        box->max = Vector3{box->max.x + c.x, box->max.y + c.y, box->max.z + c.z, box->max.w};
        break;
    }
    case kCollKindOrientedBox:
    case kCollKindSphere: {
        auto* first = static_cast<Vector3*>(data);
        *first = Vector3{c.x, c.y, c.z, first->w};
        break;
    }
    default:
        break;
    }
}

int CQSimulationObject::FinishBody()
{
    if (body != nullptr && node != nullptr && !node->IsNone() && (state & kSimObjCompound) != 0) {
        CQSimulationObject* merged[kMostMergedChildren];
        int32_t count = 0;
        CollectMerged(node, merged, &count);
        Transform* transform = node->GetTransform(0);
        if (count > 0 && transform != nullptr && body->shape != nullptr) {
            CollShape* own = nullptr;
            Vector3 at = body->position;
            simActorGetPosition(body, &at, kSimRefShapeOrigin);
            simActorReleaseShape(body, &own);
            const Vector3 origin{0.0f, 0.0f, 0.0f, 1.0f};
            CollShape* compound = collShapeAddChild(nullptr, own, &origin, &kQuatIdentity, count + 1, nullptr);
            if (compound == nullptr) {
                // No room for the compound: the body keeps its own shape.
                simActorSetShape(body, own, at);
            } else {
                Matrix44 inverse;
                NodeInverse(*transform, &inverse);
                for (int32_t i = 0; i < count; ++i) {
                    CQSimulationObject* child = merged[i];
                    Transform* childTransform = child->node->GetTransform(0);
                    Matrix44 rigid;
                    if (childTransform != nullptr)
                        childTransform->GetRigidMatrix(&rigid);
                    else
                        bMatrixTranslationXYZ(&rigid, 0.0f, 0.0f, 0.0f);
                    Matrix44 local;
                    bMatrixMultiply(&local, inverse, rigid);
                    const Vector3 offset{local.m[3][0], local.m[3][1], local.m[3][2], 1.0f};
                    Quaternion turn;
                    bMatrixToQuat(&turn, local);
                    if (collShapeAddChild(compound, child->shapeA, &offset, &turn, count + 1, nullptr) != nullptr)
                        child->shapeA = nullptr;  // the compound owns it now
                }
                compound->flags |= kCollShapeOwnsChildren;
                body->flags |= kSimActorOwnsShape;
                simActorSetShape(body, compound, at);
                shapeA = compound;
            }
        }
    }
    if ((state & kSimObjFrozenUntilStage) != 0)
        state &= ~(kSimObjFrozenUntilStage | kSimObjFrozen);
    const int filed = Refile(nullptr);
    if (body != nullptr) {
        if ((state & kSimObjDeferred) != 0)
            LinkJoints(1);
        if ((state & kSimObjSleepAtStart) != 0)
            simActorSleep(body, 0, 0, 0);
    }
    return filed;
}

int CQSimulationObject::BuildMeshShapes(void* build)
{
    if ((body != nullptr && body->kind != uint32_t(kCollKindNone)) ||
        (bodyB != nullptr && bodyB->kind != uint32_t(kCollKindNone)))
        return 0;
    if (build != nullptr && IsMeshClass(descriptionClass) && prop != nullptr) {
        const int32_t extraA = partsA != nullptr ? partCountA : 0;
        const int32_t extraB = partsB != nullptr ? partCountB : 0;
        const int32_t entries = 2 + extraA + extraB;
        for (int32_t entry = 0; entry < entries; ++entry) {
            SimActor* target = nullptr;
            CollShape** slot = nullptr;
            const bkResource* mesh = nullptr;
            if (entry < 2) {
                target = entry == 0 ? body : bodyB;
                slot = entry == 0 ? &shapeA : &shapeB;
                CQGenericResource* resource = prop->collision[entry];
                mesh = resource != nullptr ? static_cast<const bkResource*>(resource->GetData()) : nullptr;
            } else {
                const int32_t index = entry - 2;
                const int list = index < extraA ? 0 : 1;
                const int32_t at = list == 0 ? index : index - extraA;
                target = list == 0 ? BodyAt(partsA, partCountA, at) : BodyAt(partsB, partCountB, at);
                if (prop->locators[list] != nullptr && at < prop->locatorCounts[list])
                    mesh = bkFindResource(prop->locators[list][at].nameHash, kMeshResourceType, bkGetLanguage());
            }
            CollMesh* data = mesh != nullptr ? collMeshHeader(mesh) : nullptr;
            if (target == nullptr || data == nullptr)
                continue;
            const float mass = target->shape != nullptr ? target->shape->mass : 0.0f;
            CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, data, mass, nullptr, kMeshShapeFlags, nullptr);
            if (shape == nullptr)
                continue;
            // The first mesh of an animated model follows the actor's nodes: bound to the
            // actor's pose, with the actor brought up to date with the node before the body
            // places the shape.
            CQActorInstance* const model = prop->model;
            if (entry == 0 && IsAnimMeshClass(descriptionClass) && model != nullptr && model->actor != nullptr) {
                collMeshBindActor(shape, reinterpret_cast<Actor*>(model->actor));
                model->SyncTransform(0, 1);
            }
            SwapShape(target, shape, nullptr);
            if (slot != nullptr)
                *slot = shape;
            if (simbody::TreeOf(target) != nullptr && collNodeExists(collisionNode)) {
                collNodeRef parent = kCollNullNode;
                GetParentNode(&parent);
                if (collNodeExists(parent))
                    collTreeUpdate(simbody::NodeOf(target), parent, 1);
            }
        }
    }
    if (node != nullptr && !node->IsNone()) {
        if (Transform* transform = node->GetTransform(0))
            transform->SetFlags(kTransformChanged, 1);
    }
    return 1;
}

void CQSimulationObject::RevertMeshShape(SimActor* which, CollShape** out)
{
    if (which == nullptr || (which->state & kSimStateDestroyed) != 0 || which->kind != uint32_t(kCollKindMesh))
        return;
    const float mass = which->shape != nullptr ? which->shape->mass : 0.0f;
    CollShape* placeholder =
        collShapeSetup(nullptr, kCollKindNone, nullptr, mass, nullptr, kCollShapeOwnsData | kCollShapeBodyOwned, nullptr);
    if (placeholder == nullptr)
        return;
    SwapShape(which, placeholder, nullptr);
    if (out != nullptr)
        *out = placeholder;
}

SimActor* CQSimulationObject::CloneInto(CQSimulationObject* target, const AllocParams* params)
{
    if (target == nullptr)
        return nullptr;
    target->objectKind = objectKind;
    std::memcpy(target->collisionWordsA, collisionWordsA, sizeof collisionWordsA);
    std::memcpy(target->collisionWordsB, collisionWordsB, sizeof collisionWordsB);
    target->state = (target->state & ~kClonedStateBits) | (state & kClonedStateBits);
    target->collisionNode = collisionNode;
    target->dormancyMode = dormancyMode;
    if (target->description != nullptr)
        target->description->Release();
    target->description =
        description != nullptr ? CloneEntityClassInstance(description, nullptr, target->node, params) : nullptr;

    if (objectKind != kSimObjectBody) {
        target->systemPackageMode = systemPackageMode;
        if (systemResource != nullptr && target->systemResource == nullptr)
            target->systemResource = systemResource->Clone(nullptr);
        return nullptr;
    }
    target->descriptionClass = descriptionClass;
    if (body == nullptr || body->shape == nullptr || target->body != nullptr)
        return nullptr;
    Transform* placement = target->node != nullptr && !target->node->IsNone() ? target->node->GetTransform(0) : nullptr;
    if (placement == nullptr)
        return nullptr;

    void* sourceData = nullptr;
    int32_t kind = 0;
    const CollShape* sourceShape = simActorGetShape(body, &sourceData, &kind, 0);
    const size_t size = collShapeRecordSize(kind);
    ShapeData copy{};
    void* data = sourceData;  // a mesh's record is the resource's and is shared
    uint32_t shapeFlags = kind == kCollKindMesh ? kMeshShapeFlags : kOwnShapeFlags;
    if (size > 0 && size <= sizeof copy && sourceData != nullptr) {
        std::memcpy(&copy, sourceData, size);
        simObjectFoldCentre(kind, sourceShape->centreOfMass, &copy);
        data = &copy;
    } else if (kind != kCollKindMesh && kind != kCollKindNone) {
        kind = kCollKindNone;  // a compound is not copied: the clone waits for its own build
        data = nullptr;
    }
    if (kind == kCollKindNone)
        shapeFlags = kCollShapeOwnsData | kCollShapeBodyOwned;

    SimActor* storage = nullptr;
    CollShape* shape = nullptr;
    const bool oneBlock = (body->flags & kSimActorPreLaid) != 0 && size > 0 && data == &copy;
    if (oneBlock) {
        void* blockData = nullptr;
        size_t blockSize = 0;
        if (simCreateActorBlock(kind, &storage, &shape, &blockData, &blockSize, 0, params) == 0)
            return nullptr;
        std::memcpy(blockData, &copy, size < blockSize ? size : blockSize);
        shape = collShapeSetup(shape, kind, blockData, sourceShape->mass, nullptr, 0, params);
    } else {
        shape = collShapeSetup(nullptr, kind, data, sourceShape->mass, nullptr, shapeFlags, params);
        if (shape == nullptr)
            return nullptr;
    }
    uint32_t flags = body->flags & ~(kSimActorCallerStorage | kSimActorPreLaid);
    flags |= kSimActorOwnsShape | (oneBlock ? kSimActorPreLaid : 0);
    SimActor* made = simCreateActor(storage, shape, &placement->position, &placement->rotation, flags, body->material,
                                    nullptr, params);
    if (made == nullptr) {
        if (storage != nullptr)
            bkFree(storage, 1);
        else
            collShapeRelease(shape);
        return nullptr;
    }
    simActorCopySettings(made, body);
    target->body = made;
    target->shapeA = made->shape;
    target->Refile(this);
    const SimCollisionWordUpdate u = simCollisionWordUpdate(collisionWordsA);
    simObjectApplyCollisionWords(made, u.mask0, u.value0, u.mask1, u.value1);
    target->bodySlot = &target->body;
    made->worldNode = target->node;
    return made;
}

void CQSimulationObject::CopySettings(CQBehaviour* sourceBehaviour)
{
    CQSimulationObject* source = From(sourceBehaviour);
    if (source == nullptr || source == this)
        return;
    const uint32_t lowBits = collisionWordsA[1] & kCollisionWord1LowBits;
    SetCollisionFlagsA(kCollisionWord0Mask, source->collisionWordsA[0], kCollisionWord1Mask | lowBits,
                       source->collisionWordsA[1]);
    SetCollisionFlagsB(kCollisionWord0Mask, source->collisionWordsB[0], kCollisionWord1Mask | lowBits,
                       source->collisionWordsB[1]);
    if (systemResource != nullptr && source->systemResource != nullptr)
        systemResource->SetNameHash(source->systemResource->nameHash, 1);
    if (objectKind != kSimObjectBody || body == nullptr || source->body == nullptr)
        return;
    SimActor* b = source->body;
    if (b->shape != nullptr)
        simActorSetMass(body, b->shape->mass, 1, 1);
    simActorCopySettings(body, b);

    void* from = nullptr;
    int32_t kind = 0;
    simActorGetShape(b, &from, &kind, 0);
    void* to = nullptr;
    int32_t ownKind = 0;
    CollShape* own = simActorGetShape(body, &to, &ownKind, 0);
    const size_t size = collShapeRecordSize(kind);
    if (from == nullptr || own == nullptr || (size == 0 && kind != kCollKindMesh))
        return;  // nothing of fixed size to copy (a placeholder or a compound)
    const size_t room = to != nullptr ? collShapeRecordSize(ownKind) : 0;
    if (size > 0 && size <= room) {
        std::memcpy(to, from, size);
        own->kind = kind;
        body->kind = uint32_t(kind);
    } else {
        // The body's record has no room for b's kind: a new shape of that kind takes its place,
        // with this body's mass and position kept.
        const float mass = own->mass;
        CollShape* shape = kind == kCollKindMesh
                               ? collShapeSetup(nullptr, kind, from, mass, nullptr, kMeshShapeFlags, nullptr)
                               : collShapeSetup(nullptr, kind, from, mass, nullptr, kOwnShapeFlags, nullptr);
        if (shape == nullptr)
            return;
        SwapShape(body, shape, nullptr);
        shapeA = shape;
    }
    simActorUpdateShape(body, nullptr, nullptr, kSimUpdateMass);
}
