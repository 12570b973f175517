#include "engine/collision/shape.h"

#include "engine/collision/shape_mass.h"
#include "maths/inertia.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory_copy.h"

#include <cstring>

namespace {

constexpr uint32_t kShapeAlignment = 16;
constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
// A caller's storage bits describe the caller's record, never one made here.
constexpr uint32_t kStorageBits = kCollShapeCallerStorage | kCollShapeReleased;

// The caller's parameters or the "Collision Geometry" category's, outside the pools when the
// shape's flags ask for it.
AllocParams ShapeParams(const AllocParams* given, uint32_t shapeFlags)
{
    AllocParams params = given ? *given : MemoryCategoryTable[kMemCategoryCollisionGeometry];
    if (shapeFlags & kCollShapeNoPool)
        params.flags |= kAllocNoPool;
    return params;
}

void* AllocBlock(size_t size, const AllocParams& params)
{
    return bkAlloc(size, &params, kAllocKindRaw, kShapeAlignment, __FILE__, __LINE__);
}

// The ring head of a compound is a shape record used only for its links; it keeps the
// capacity of the child-frame table in its use count, which no user ever raises.
CollShape* RingHead(const CollShape* compound)
{
    return compound->kind == kCollKindCompound ? compound->next : nullptr;
}

CollChildFrame* ChildFrames(const CollShape* compound)
{
    return static_cast<CollChildFrame*>(compound->data);
}

void LinkAtTail(CollShape* head, CollShape* child)
{
    child->prev = head->prev;
    child->next = head;
    head->prev->next = child;
    head->prev = child;
}

// A new compound with an empty ring and a table for `capacity` children; null (and nothing
// left allocated) when a block could not be had.
CollShape* NewCompound(uint32_t flags, int32_t capacity, const AllocParams& params)
{
    auto* compound = static_cast<CollShape*>(AllocBlock(sizeof(CollShape), params));
    auto* head = static_cast<CollShape*>(AllocBlock(sizeof(CollShape), params));
    void* table = AllocBlock(size_t(capacity) * sizeof(CollChildFrame), params);
    if (!compound || !head || !table) {
        bkFree(table, 1);
        bkFree(head, 1);
        bkFree(compound, 1);
        bkMessage("collShapeAddChild: no memory for a compound of %d children\n", capacity);
        return nullptr;
    }
    std::memset(head, 0, sizeof(CollShape));
    head->kind = kCollKindCompound;
    head->next = head;
    head->prev = head;
    head->useCount = capacity;

    std::memset(compound, 0, sizeof(CollShape));
    compound->kind = kCollKindCompound;
    compound->data = table;
    compound->flags = flags;
    compound->centreOfMass = kOrigin;
    compound->centre = kOrigin;
    compound->next = head;
    Matrix44 zero;
    bInertiaTensorFromElements(&zero, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    CollShapeSetInertia(compound, zero);
    return compound;
}

void FreeShapeRecord(CollShape* shape)
{
    if (shape->flags & kCollShapeCallerStorage)
        shape->flags |= kCollShapeReleased;
    else
        bkFree(shape, 1);
}

} // namespace

size_t collShapeRecordSize(int32_t kind)
{
    switch (kind) {
    case kCollKindPoint:
        return sizeof(CollPoint);
    case kCollKindSegment:
        return sizeof(CollSegment);
    case kCollKindTriangle:
        return sizeof(CollTriangle);
    case kCollKindPlane:
        return sizeof(CollPlane);
    case kCollKindTriList:
    case kCollKindTriListAlt:
        return sizeof(CollTriList);
    case kCollKindCylinder:
    case kCollKindCone:
        return sizeof(CollCylinder);
    case kCollKindCylinderFrame:
    case kCollKindConeFrame:
        return sizeof(CollCylinderFrame);
    case kCollKindAABox:
        return sizeof(CollAABox);
    case kCollKindOrientedBox:
        return sizeof(CollOrientedBox);
    case kCollKindSphere:
        return sizeof(CollSphere);
    case kCollKindCapsule:
        return sizeof(CollCapsule);
    case kCollKindCapsuleFrame:
        return sizeof(CollCapsuleFrame);
    case kCollKindUser:
        return sizeof(CollUserShape);
    default:
        return 0;
    }
}

CollShape* collShapeSetup(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                          const AllocParams* params)
{
    if (flags & kCollShapeCopiedData)
        return collShapeInitCopy(storage, kind, data, mass, owner, flags, params);
    return collShapeInit(storage, kind, data, mass, owner, flags, params);
}

CollShape* collShapeInit(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                         const AllocParams* params)
{
    CollShape* shape = storage;
    if (shape) {
        flags |= kCollShapeCallerStorage;
    } else {
        shape = static_cast<CollShape*>(AllocBlock(sizeof(CollShape), ShapeParams(params, flags)));
        if (!shape) {
            bkMessage("collShapeInit: no memory for a shape of kind %d\n", int(kind));
            return nullptr;
        }
    }
    shape->flags = flags;
    shape->kind = kind;
    shape->data = data;
    shape->owner = owner;
    shape->mass = mass;
    shape->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
    shape->radius = 0.0f;
    shape->prev = nullptr;
    shape->next = nullptr;
    shape->useCount = 0;
    shape->centreOfMass = kOrigin;

    CollShapeCentreOfMass(shape);
    CollShapeBoundingRadius(shape);
    CollShapeVolume(shape);
    CollShapeInertia(shape);
    return shape;
}

CollShape* collShapeInitCopy(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                             const AllocParams* params)
{
    void* copy = nullptr;
    if (data) {
        if (kind == kCollKindCompound || kind == kCollKindSphereSet) {
            bkMessage("collShapeInitCopy: a shape of kind %d cannot be copied\n", int(kind));
            return nullptr;
        }
        // The copy is the shape's own, so release frees it with the shape.
        flags |= kCollShapeCopiedData | kCollShapeOwnsData;
        if (kind != kCollKindNone && kind != kCollKindUnbounded) {
            const size_t size = collShapeRecordSize(kind);
            if (size == 0) {
                bkMessage("collShapeInitCopy: kind %d has no record to copy\n", int(kind));
                return nullptr;
            }
            copy = AllocBlock(size, ShapeParams(params, flags));
            if (!copy) {
                bkMessage("collShapeInitCopy: no memory for a copy of a kind %d record\n", int(kind));
                return nullptr;
            }
            CopyMemoryAligned(copy, data, size);
        }
    }
    CollShape* shape = collShapeInit(storage, kind, copy, mass, owner, flags, params);
    if (!shape)
        bkFree(copy, 1);
    return shape;
}

CollShape* collShapeAddChild(CollShape* compound, CollShape* child, const Vector3* offset,
                             const Quaternion* orientation, int32_t capacity, const AllocParams* given)
{
    const bool wrap = compound && compound->kind != kCollKindCompound;
    const int32_t needed = (compound && !wrap) ? collShapeChildCount(compound) + 1 : (wrap ? 2 : 1);
    const int32_t room = (compound && !wrap) ? collShapeChildCapacity(compound) : capacity;
    if (room < needed) {
        bkMessage("collShapeAddChild: a compound of %d children has no room for child %d\n", int(room),
                  int(needed));
        return nullptr;
    }
    const AllocParams params = given ? *given : MemoryCategoryTable[kMemCategoryCollisionGeometry];

    if (wrap) {
        compound = collShapeAddChild(nullptr, compound, &kOrigin, &kQuatIdentity, capacity, &params);
        if (!compound)
            return nullptr;
    }
    int32_t index = 0;
    if (compound) {
        index = collShapeChildCount(compound);
    } else {
        const uint32_t flags = child->flags & ~kStorageBits;
        compound = NewCompound(flags, capacity, ShapeParams(&params, flags));
        if (!compound)
            return nullptr;
    }

    LinkAtTail(RingHead(compound), child);
    child->useCount += 1;

    CollChildFrame& entry = ChildFrames(compound)[index];
    Vector3 turned = child->centreOfMass;
    if (orientation)
        bQuatRotateVector(&turned, *orientation, child->centreOfMass);
    entry.offset = turned;
    if (offset) {
        entry.offset.x += offset->x;
        entry.offset.y += offset->y;
        entry.offset.z += offset->z;
    }
    entry.offset.w = 1.0f;

    // The child is now expressed about its own centre of mass.
    child->centre.x -= child->centreOfMass.x;
    child->centre.y -= child->centreOfMass.y;
    child->centre.z -= child->centreOfMass.z;
    child->centreOfMass = kOrigin;

    entry.orientation = orientation ? *orientation : kQuatIdentity;
    entry.offset.x -= compound->centreOfMass.x;
    entry.offset.y -= compound->centreOfMass.y;
    entry.offset.z -= compound->centreOfMass.z;

    CollShapeUpdateMass(compound);
    return compound;
}

void collShapeRelease(CollShape* shape)
{
    if (!shape || shape->useCount > 0)
        return;
    if (shape->kind == kCollKindCompound) {
        bkFree(shape->data, 1);
        shape->data = nullptr;
        CollShape* head = RingHead(shape);
        if (head) {
            if (shape->flags & kCollShapeOwnsChildren) {
                for (CollShape* child = head->next; child != head;) {
                    CollShape* following = child->next;
                    child->useCount -= 1;
                    collShapeRelease(child);
                    child = following;
                }
            }
            bkFree(head, 1);
            shape->next = nullptr;
        }
    } else if ((shape->flags & kCollShapeOwnsData) && shape->data) {
        bkFree(shape->data, 1);
        shape->data = nullptr;
    }
    FreeShapeRecord(shape);
}

CollShape* collShapeFirstChild(const CollShape* compound)
{
    const CollShape* head = RingHead(compound);
    return head && head->next != head ? head->next : nullptr;
}

CollShape* collShapeNextChild(const CollShape* compound, const CollShape* child)
{
    const CollShape* head = RingHead(compound);
    return head && child->next != head ? child->next : nullptr;
}

int32_t collShapeChildCount(const CollShape* compound)
{
    int32_t count = 0;
    for (const CollShape* child = collShapeFirstChild(compound); child; child = collShapeNextChild(compound, child))
        ++count;
    return count;
}

int32_t collShapeChildCapacity(const CollShape* compound)
{
    const CollShape* head = RingHead(compound);
    return head ? head->useCount : 0;
}

void collShapeSetPosition(void* data, int32_t kind, const Vector3& position)
{
    if (!data)
        return;
    if (collKindLeadsWithPosition(kind)) {
        *static_cast<Vector3*>(data) = position;
        return;
    }
    switch (kind) {
    case kCollKindPlane: {
        auto* plane = static_cast<CollPlane*>(data);
        plane->d = plane->normal[0] * position.x + plane->normal[1] * position.y + plane->normal[2] * position.z;
        break;
    }
    case kCollKindAABox: {
        auto* box = static_cast<CollAABox*>(data);
        const Vector3 half = {(box->max.x - box->min.x) * 0.5f, (box->max.y - box->min.y) * 0.5f,
                              (box->max.z - box->min.z) * 0.5f, 0.0f};
        box->min.x = position.x - half.x;
        box->min.y = position.y - half.y;
        box->min.z = position.z - half.z;
        box->max.x = position.x + half.x;
        box->max.y = position.y + half.y;
        box->max.z = position.z + half.z;
        break;
    }
    default:
        break;
    }
}

namespace {

Quaternion* FramedOrientation(void* data, int32_t kind)
{
    switch (kind) {
    case kCollKindCylinderFrame:
    case kCollKindConeFrame:
        return &static_cast<CollCylinderFrame*>(data)->orientation;
    case kCollKindOrientedBox:
        return &static_cast<CollOrientedBox*>(data)->rotation;
    case kCollKindCapsuleFrame:
        return &static_cast<CollCapsuleFrame*>(data)->rotation;
    default:
        return nullptr;
    }
}

} // namespace

void collShapeSetOrientation(void* data, int32_t kind, const Quaternion& orientation)
{
    if (Quaternion* field = data ? FramedOrientation(data, kind) : nullptr)
        *field = orientation;
}

void collShapeGetOrientation(const void* data, int32_t kind, Quaternion* orientation)
{
    const Quaternion* field = data ? FramedOrientation(const_cast<void*>(data), kind) : nullptr;
    *orientation = field ? *field : kQuatIdentity;
}
