#pragma once
// A body object's designer description (a `SimBody` entity-class instance) read into plain
// values: the shape kind and its data record, the body and user flags, the collision words,
// the mass and scales. Attributes are found through the catalogue's descriptors by their
// field keys, so the block's layout at the program's pointer width is the catalogue's. Designer
// data is outside input: enumerations out of range read as none or free, and a description
// with a non-finite size, mass, scale or placement, a plane without a normal, or a class this
// file does not know is refused with a message naming the node.

#include "engine/registry/value_layout.h"
#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

class CQEntityClass;

// Field keys of SimItem.
constexpr uint32_t kSimItemKeyCollisionWord0 = 0xE69FFCAB;  // m_collisiongroups
constexpr uint32_t kSimItemKeyCollisionWord1 = 0xE19529B1;  // m_itemflags
constexpr uint32_t kSimItemKeyFrozen = 0xB3EA0AE6;          // m_frozen
// Field keys of SimBody.
constexpr uint32_t kSimBodyKeyFlags = 0x5CB2F5BF;             // m_bodyflags
constexpr uint32_t kSimBodyKeyCollisionMode = 0x0890154C;     // m_collisionmode
constexpr uint32_t kSimBodyKeyCollisionNode = 0x68E7A722;     // m_collisionnode
constexpr uint32_t kSimBodyKeyAxisLock = 0x67D8FB35;          // m_rotationmode
constexpr uint32_t kSimBodyKeyInertiaScale = 0x8681CA23;      // m_uniformscale
constexpr uint32_t kSimBodyKeyGravityScale = 0xC4E91D01;      // m_gravitymultiplier
constexpr uint32_t kSimBodyKeyContactParameter = 0xDD41E82E;  // m_bodyvalue2
constexpr uint32_t kSimBodyKeyOffset = 0xD6E39B25;            // m_offset
constexpr uint32_t kSimBodyKeyAngles = 0xB4831939;            // m_angle
constexpr uint32_t kSimBodyKeyMass = 0xE9DBC85C;              // m_mass
constexpr uint32_t kSimBodyKeyDynamic = 0xB64CD893;           // m_moving
constexpr uint32_t kSimBodyKeyMaterial = 0x5FBF1999;          // m_material
constexpr uint32_t kSimBodyKeyMaterialVariant = 0x5B9BA943;   // m_bodynumber1
// Field keys of the shape classes.
constexpr uint32_t kSimBodyKeyBox = 0xBA81455D;          // m_box
constexpr uint32_t kSimBodyKeyCapsule = 0xEE34387E;      // m_capsule
constexpr uint32_t kSimBodyKeyCone = 0x817B1556;         // m_cone
constexpr uint32_t kSimBodyKeyCylinder = 0x82AE6328;     // m_cylinder
constexpr uint32_t kSimBodyKeyPlaneX = 0x6F6DF1AB;       // m_x
constexpr uint32_t kSimBodyKeyPlaneY = 0x6BACEC1C;       // m_y
constexpr uint32_t kSimBodyKeyPlaneZ = 0x66EFCAC5;       // m_z
constexpr uint32_t kSimBodyKeyPlaneFinite = 0xA58E6864;  // m_planebounded
constexpr uint32_t kSimBodyKeyPlaneWidth = 0x30800EDC;   // m_width
constexpr uint32_t kSimBodyKeyPlaneDepth = 0x78DBDC87;   // m_length
constexpr uint32_t kSimBodyKeySphere = 0x977B3FD7;       // m_radius

// The class names; an instance's type hash is the name hash of its class name.
constexpr const char* kSimItemClassName = "SimItem";
constexpr const char* kSimBodyClassName = "SimBody";
constexpr const char* kSimBodyAnimMeshClassName = "SimBodyAnimMesh";
constexpr const char* kSimBodyBoxClassName = "SimBodyBox";
constexpr const char* kSimBodyCapsuleClassName = "SimBodyCapsule";
constexpr const char* kSimBodyConeClassName = "SimBodyCone";
constexpr const char* kSimBodyCylinderClassName = "SimBodyCylinder";
constexpr const char* kSimBodyMeshClassName = "SimBodyMesh";
constexpr const char* kSimBodyPlaneClassName = "SimBodyPlane";
constexpr const char* kSimBodySphereClassName = "SimBodySphere";

// The bits of `bodyFlags` by number.
constexpr uint32_t kSimBodyBitStartAsleep = 1u << 0;
constexpr uint32_t kSimBodyBitPinned = 1u << 6;
constexpr uint32_t kSimBodyBitUniformInertia = 1u << 8;
constexpr uint32_t kSimBodyBitClearUserBits = 1u << 9;
constexpr uint32_t kSimBodyBitOwnCollisionRecord = 1u << 10;
constexpr uint32_t kSimBodyBitDeferred = 1u << 11;

// Collision modes.
constexpr int32_t kSimCollisionModeNone = 0;
constexpr int32_t kSimCollisionModeUserA = 1;        // user flag 0x20000000
constexpr int32_t kSimCollisionModeUserB = 2;        // user flag 0x40000000
constexpr int32_t kSimCollisionModeNotCollidable = 3;  // body flag 2
constexpr uint32_t kSimUserFlagModeA = 0x20000000;
constexpr uint32_t kSimUserFlagModeB = 0x40000000;
constexpr uint32_t kSimUserFlagLowBits = 0x7;

// Axis locks: the one axis the body may still turn about.
constexpr int32_t kSimAxisLockFree = 0;
constexpr int32_t kSimAxisLockX = 1;
constexpr int32_t kSimAxisLockY = 2;
constexpr int32_t kSimAxisLockZ = 3;

// Degrees to radians as the designer angles are turned.
constexpr float kSimDegreesToRadians = 0.01745329238474369f;

// A finite plane's bounds in its own frame: from just above the surface to far below it, with
// a radius that keeps the tree from culling the plane by its sphere.
constexpr float kSimPlaneBoxTop = 0.01f;
constexpr float kSimPlaneBoxBottom = -100.0f;
constexpr float kSimPlaneRadius = 1e18f;

// Room for the largest data record a description builds (a framed cylinder, capsule or cone,
// or an oriented box: 48 bytes).
constexpr size_t kSimBodyShapeDataWords = 16;

struct SimBodyDescription {
    uint32_t classHash;
    int32_t kind;             // the shape kind (18: a mesh, built when its model is loaded)
    bool staticKind;          // mesh and plane classes never move
    bool oneBlock;            // body, shape and data may be allocated together
    uint32_t bodyFlagBits;    // the raw `bodyFlags` word
    uint32_t actorFlags;      // body flags mapped from the bits (and 2 for collision mode 3)
    uint32_t userMask;
    uint32_t userValues;
    uint32_t collisionWords[2];
    bool startFrozen;
    int32_t collisionMode;    // 0 to 3
    NodeValue* collisionNodeRef;  // in the description's block
    int32_t axisLock;         // 0 to 3
    float inertiaScale;
    float gravityScale;
    float contactParameter;
    Vector3 offset;           // the shape's offset from the node, the box's pivot included
    Vector3 angles;           // degrees
    Quaternion rotation;      // from the angles
    float mass;               // 0 for a plane
    bool dynamic;
    uint32_t material;        // (variant << 16) | (material & 0xFF)
    bool finitePlane;
    float planeWidth;
    float planeDepth;
    // The kind's data record before its frame is placed: a plane's unit normal, a sphere's
    // radius, a box's half extents, two values of a cylinder, capsule or cone.
    alignas(16) float shapeData[kSimBodyShapeDataWords];
    size_t shapeDataSize;     // 0 for a mesh
};

// Reads the description. False, with one message naming the node (by its name hash), when
// there is none, its class is not one of the body classes, or it holds values no body can be
// built from; `out` is then undefined.
bool simReadBodyDescription(CQEntityClass* description, uint32_t nodeNameHash, SimBodyDescription* out);

// The body flags the `bodyFlags` bits ask for.
uint32_t simBodyFlagsFromBits(uint32_t bits);
// The user mask and values of the bits and the collision mode (an unknown mode adds nothing).
void simBodyUserFlags(uint32_t bits, int32_t collisionMode, uint32_t* mask, uint32_t* values);
// Designer angles in degrees as the shape's rotation; exactly the identity for zeros.
Quaternion simShapeRotationFromAngles(const Vector3& degrees);

// The masks and values that put a description's collision words on a body's node: the upper
// 16 bits of word 0 and the upper 18 bits of word 1 are the description's, and of the lower 14
// bits of word 1 only those set in it are set.
struct SimCollisionWordUpdate {
    uint32_t mask0, value0, mask1, value1;
};
SimCollisionWordUpdate simCollisionWordUpdate(const uint32_t words[2]);

// The box around a finite plane of the width and depth, carried through the node's matrix.
void simFinitePlaneBox(const Matrix44& nodeMatrix, float width, float depth, AABox* out);

// The keys' offsets in a body class's attribute block at the program's width; -1 for a key
// the class does not have.
int32_t simBodyFieldOffset(uint32_t classHash, uint32_t key);
// Writes the description's mass (a plane's is forced to 0).
void simSetDescriptionMass(CQEntityClass* description, float mass);
