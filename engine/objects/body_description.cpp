#include "engine/objects/body_description.h"

#include "engine/collision/shape.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

// Body flags by `bodyFlags` bit number.
struct BitToFlag {
    uint32_t bit;
    uint32_t flag;
};
constexpr BitToFlag kBodyFlagBits[] = {
    {1u << 1, 0x800}, {1u << 2, 0x1000}, {1u << 3, 0x40}, {1u << 4, 0x400}, {1u << 5, 0x100}, {1u << 7, 0x200},
};
constexpr uint32_t kSimActorFlagNotCollidable = 0x2;

constexpr uint32_t kCollisionWord0Mask = 0xFFFF0000;
constexpr uint32_t kCollisionWord1Mask = 0xFFFFC000;
constexpr uint32_t kCollisionWord1LowBits = 0x3FFF;

constexpr uint32_t kMaterialIndexMask = 0xFF;
constexpr int kMaterialVariantShift = 16;

// A Box value: size x, y, z, a word, the pivot flag and the pivot axis.
constexpr int kBoxPivotFlagWord = 4;
constexpr int kBoxPivotAxisWord = 5;
constexpr int kPivotAxisY = 0;
constexpr int kPivotAxisZ = 1;
constexpr int kPivotAxisX = 2;
constexpr float kBoxExtentW = 1.0f;

enum class BodyClass { kUnknown, kAnimMesh, kMesh, kBox, kCapsule, kCone, kCylinder, kPlane, kSphere };

struct ClassEntry {
    const char* name;
    BodyClass bodyClass;
};
constexpr ClassEntry kClasses[] = {
    {kSimBodyAnimMeshClassName, BodyClass::kAnimMesh}, {kSimBodyMeshClassName, BodyClass::kMesh},
    {kSimBodyBoxClassName, BodyClass::kBox},           {kSimBodyCapsuleClassName, BodyClass::kCapsule},
    {kSimBodyConeClassName, BodyClass::kCone},         {kSimBodyCylinderClassName, BodyClass::kCylinder},
    {kSimBodyPlaneClassName, BodyClass::kPlane},       {kSimBodySphereClassName, BodyClass::kSphere},
};
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

BodyClass ClassOf(uint32_t typeHash)
{
    static const auto hashes = [] {
        struct Hashes {
            uint32_t value[kClassCount];
        } h{};
        for (size_t i = 0; i < kClassCount; ++i)
            h.value[i] = HashName(kClasses[i].name);
        return h;
    }();
    for (size_t i = 0; i < kClassCount; ++i) {
        if (hashes.value[i] == typeHash)
            return kClasses[i].bodyClass;
    }
    return BodyClass::kUnknown;
}

// Reads a value of T at the key's offset; false when the class has no such field.
template <class T>
bool ReadField(CQEntityClass* description, uint32_t key, T* out)
{
    const int32_t at = simBodyFieldOffset(description->typeHash, key);
    if (at < 0)
        return false;
    std::memcpy(out, description->Attributes() + at, sizeof(T));
    return true;
}

bool Finite(float v)
{
    return std::isfinite(v);
}

bool FiniteXYZ(const Vector3& v)
{
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

bool Refuse(uint32_t nodeNameHash, const char* why)
{
    bkMessage("simReadBodyDescription: node %08x: %s; no body is built\n", nodeNameHash, why);
    return false;
}

bool ReadShape(CQEntityClass* description, BodyClass bodyClass, uint32_t nodeNameHash, SimBodyDescription* out)
{
    float* data = out->shapeData;
    switch (bodyClass) {
    case BodyClass::kAnimMesh:
    case BodyClass::kMesh:
        out->kind = kCollKindNone;
        out->staticKind = true;
        out->shapeDataSize = 0;
        return true;
    case BodyClass::kBox: {
        uint32_t words[6] = {};
        if (!ReadField(description, kSimBodyKeyBox, &words))
            return Refuse(nodeNameHash, "the box class has no box");
        float size[3];
        std::memcpy(size, words, sizeof size);
        if (!Finite(size[0]) || !Finite(size[1]) || !Finite(size[2]))
            return Refuse(nodeNameHash, "the box's size is not finite");
        auto* box = reinterpret_cast<CollOrientedBox*>(data);
        box->halfExtents = Vector3{size[0] / 2.0f, size[1] / 2.0f, size[2] / 2.0f, kBoxExtentW};
        if (words[kBoxPivotFlagWord] != 0) {
            // The pivot sits on one face: the box is raised by half its extent on that axis.
            switch (int32_t(words[kBoxPivotAxisWord])) {
            case kPivotAxisY: out->offset.y += size[1] / 2.0f; break;
            case kPivotAxisZ: out->offset.z += size[2] / 2.0f; break;
            case kPivotAxisX: out->offset.x += size[0] / 2.0f; break;
            default: break;  // an axis out of range pivots nowhere
            }
        }
        out->kind = kCollKindOrientedBox;
        out->shapeDataSize = sizeof(CollOrientedBox);
        return true;
    }
    case BodyClass::kCapsule:
    case BodyClass::kCone:
    case BodyClass::kCylinder: {
        const uint32_t key = bodyClass == BodyClass::kCapsule ? kSimBodyKeyCapsule
                             : bodyClass == BodyClass::kCone  ? kSimBodyKeyCone
                                                              : kSimBodyKeyCylinder;
        float values[4] = {};
        if (!ReadField(description, key, &values))
            return Refuse(nodeNameHash, "the class has no dimensions");
        if (!Finite(values[0]) || !Finite(values[1]))
            return Refuse(nodeNameHash, "the dimensions are not finite");
        // Capsule, cone and cylinder frames share one layout: position, rotation, two values.
        auto* frame = reinterpret_cast<CollCylinderFrame*>(data);
        frame->radius = values[0];
        frame->height = values[1];
        out->kind = bodyClass == BodyClass::kCapsule ? kCollKindCapsuleFrame
                    : bodyClass == BodyClass::kCone  ? kCollKindConeFrame
                                                     : kCollKindCylinderFrame;
        out->shapeDataSize = sizeof(CollCylinderFrame);
        return true;
    }
    case BodyClass::kPlane: {
        Vector3 normal{0.0f, 0.0f, 0.0f, 0.0f};
        uint8_t finite = 0;
        if (!ReadField(description, kSimBodyKeyPlaneX, &normal.x) ||
            !ReadField(description, kSimBodyKeyPlaneY, &normal.y) ||
            !ReadField(description, kSimBodyKeyPlaneZ, &normal.z) ||
            !ReadField(description, kSimBodyKeyPlaneFinite, &finite) ||
            !ReadField(description, kSimBodyKeyPlaneWidth, &out->planeWidth) ||
            !ReadField(description, kSimBodyKeyPlaneDepth, &out->planeDepth))
            return Refuse(nodeNameHash, "the plane class lacks its values");
        if (!FiniteXYZ(normal) || !Finite(out->planeWidth) || !Finite(out->planeDepth))
            return Refuse(nodeNameHash, "the plane's normal or size is not finite");
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        if (!(length >= kZeroLengthThreshold) || !Finite(length))
            return Refuse(nodeNameHash, "the plane has no normal");
        auto* plane = reinterpret_cast<CollPlane*>(data);
        plane->normal[0] = normal.x / length;
        plane->normal[1] = normal.y / length;
        plane->normal[2] = normal.z / length;
        plane->d = 0.0f;
        out->finitePlane = finite != 0;
        out->mass = 0.0f;
        out->kind = kCollKindPlane;
        out->staticKind = true;
        out->shapeDataSize = sizeof(CollPlane);
        return true;
    }
    case BodyClass::kSphere: {
        float radius = 0.0f;
        if (!ReadField(description, kSimBodyKeySphere, &radius))
            return Refuse(nodeNameHash, "the sphere class has no radius");
        if (!Finite(radius))
            return Refuse(nodeNameHash, "the sphere's radius is not finite");
        reinterpret_cast<CollSphere*>(data)->radius = radius;
        out->kind = kCollKindSphere;
        out->shapeDataSize = sizeof(CollSphere);
        return true;
    }
    case BodyClass::kUnknown:
        break;
    }
    return Refuse(nodeNameHash, "the description is of no body class");
}

} // namespace

int32_t simBodyFieldOffset(uint32_t classHash, uint32_t key)
{
    return EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth);
}

uint32_t simBodyFlagsFromBits(uint32_t bits)
{
    uint32_t flags = 0;
    for (const BitToFlag& entry : kBodyFlagBits) {
        if ((bits & entry.bit) != 0)
            flags |= entry.flag;
    }
    return flags;
}

void simBodyUserFlags(uint32_t bits, int32_t collisionMode, uint32_t* mask, uint32_t* values)
{
    *mask = (bits & kSimBodyBitClearUserBits) != 0 ? kSimUserFlagLowBits : 0;
    *values = 0;
    uint32_t mode = 0;
    if (collisionMode == kSimCollisionModeUserA)
        mode = kSimUserFlagModeA;
    else if (collisionMode == kSimCollisionModeUserB)
        mode = kSimUserFlagModeB;
    *mask |= mode;
    *values |= mode;
}

Quaternion simShapeRotationFromAngles(const Vector3& degrees)
{
    if (degrees.x == 0.0f && degrees.y == 0.0f && degrees.z == 0.0f)
        return kQuatIdentity;
    Quaternion rotation;
    bQuatFromEulerAngles(&rotation, -degrees.x * kSimDegreesToRadians, -degrees.y * kSimDegreesToRadians,
                         -degrees.z * kSimDegreesToRadians);
    return rotation;
}

SimCollisionWordUpdate simCollisionWordUpdate(const uint32_t words[2])
{
    SimCollisionWordUpdate update{};
    update.mask0 = kCollisionWord0Mask;
    update.value0 = words[0];
    update.mask1 = (words[1] & kCollisionWord1LowBits) | kCollisionWord1Mask;
    update.value1 = words[1];
    return update;
}

void simFinitePlaneBox(const Matrix44& nodeMatrix, float width, float depth, AABox* out)
{
    const float x = width / 2.0f;
    const float z = depth / 2.0f;
    bool first = true;
    for (const float py : {kSimPlaneBoxTop, kSimPlaneBoxBottom}) {
        for (const float px : {-x, x}) {
            for (const float pz : {-z, z}) {
                Vector4 point{px, py, pz, 1.0f};
                bMatrixTransformVector4InPlace(nodeMatrix, &point);
                if (first) {
                    out->min = point;
                    out->max = point;
                    first = false;
                    continue;
                }
                out->min.x = std::fmin(out->min.x, point.x);
                out->min.y = std::fmin(out->min.y, point.y);
                out->min.z = std::fmin(out->min.z, point.z);
                out->max.x = std::fmax(out->max.x, point.x);
                out->max.y = std::fmax(out->max.y, point.y);
                out->max.z = std::fmax(out->max.z, point.z);
            }
        }
    }
    out->min.w = 1.0f;
    out->max.w = 1.0f;
}

void simSetDescriptionMass(CQEntityClass* description, float mass)
{
    const int32_t at = description != nullptr ? simBodyFieldOffset(description->typeHash, kSimBodyKeyMass) : -1;
    if (at >= 0)
        std::memcpy(description->Attributes() + at, &mass, sizeof mass);
}

bool simReadBodyDescription(CQEntityClass* description, uint32_t nodeNameHash, SimBodyDescription* out)
{
    if (description == nullptr)
        return Refuse(nodeNameHash, "the object has no description");
    const BodyClass bodyClass = ClassOf(description->typeHash);
    if (bodyClass == BodyClass::kUnknown)
        return Refuse(nodeNameHash, "the description is of no body class");

    *out = SimBodyDescription{};
    out->classHash = description->typeHash;
    uint8_t frozen = 0, dynamic = 0;
    uint16_t variant = 0;
    uint32_t material = 0;
    const bool complete = ReadField(description, kSimItemKeyCollisionWord0, &out->collisionWords[0]) &&
                          ReadField(description, kSimItemKeyCollisionWord1, &out->collisionWords[1]) &&
                          ReadField(description, kSimItemKeyFrozen, &frozen) &&
                          ReadField(description, kSimBodyKeyFlags, &out->bodyFlagBits) &&
                          ReadField(description, kSimBodyKeyCollisionMode, &out->collisionMode) &&
                          ReadField(description, kSimBodyKeyAxisLock, &out->axisLock) &&
                          ReadField(description, kSimBodyKeyInertiaScale, &out->inertiaScale) &&
                          ReadField(description, kSimBodyKeyGravityScale, &out->gravityScale) &&
                          ReadField(description, kSimBodyKeyContactParameter, &out->contactParameter) &&
                          ReadField(description, kSimBodyKeyOffset, &out->offset) &&
                          ReadField(description, kSimBodyKeyAngles, &out->angles) &&
                          ReadField(description, kSimBodyKeyMass, &out->mass) &&
                          ReadField(description, kSimBodyKeyDynamic, &dynamic) &&
                          ReadField(description, kSimBodyKeyMaterial, &material) &&
                          ReadField(description, kSimBodyKeyMaterialVariant, &variant);
    const int32_t nodeAt = simBodyFieldOffset(description->typeHash, kSimBodyKeyCollisionNode);
    if (!complete || nodeAt < 0)
        return Refuse(nodeNameHash, "the description lacks body values");
    out->collisionNodeRef = reinterpret_cast<NodeValue*>(description->Attributes() + nodeAt);
    out->startFrozen = (frozen & 1) != 0;
    out->dynamic = dynamic != 0;
    out->material = (uint32_t(variant) << kMaterialVariantShift) | (material & kMaterialIndexMask);
    if (out->collisionMode < kSimCollisionModeNone || out->collisionMode > kSimCollisionModeNotCollidable)
        out->collisionMode = kSimCollisionModeNone;
    if (out->axisLock < kSimAxisLockFree || out->axisLock > kSimAxisLockZ)
        out->axisLock = kSimAxisLockFree;
    if (!Finite(out->mass) || !Finite(out->inertiaScale) || !Finite(out->gravityScale) ||
        !Finite(out->contactParameter))
        return Refuse(nodeNameHash, "the mass, a scale or the contact value is not finite");
    if (!FiniteXYZ(out->offset) || !FiniteXYZ(out->angles))
        return Refuse(nodeNameHash, "the offset or the angles are not finite");

    out->actorFlags = simBodyFlagsFromBits(out->bodyFlagBits);
    if (out->collisionMode == kSimCollisionModeNotCollidable)
        out->actorFlags |= kSimActorFlagNotCollidable;
    simBodyUserFlags(out->bodyFlagBits, out->collisionMode, &out->userMask, &out->userValues);

    if (!ReadShape(description, bodyClass, nodeNameHash, out))
        return false;
    // Every class but the animated mesh may keep body, shape and data in one block.
    out->oneBlock = bodyClass != BodyClass::kAnimMesh;
    out->rotation = simShapeRotationFromAngles(out->angles);
    return true;
}
