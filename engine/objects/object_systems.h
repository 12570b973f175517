#pragma once
// A system object's system: built from its description (articulated systems from the bound
// simulation data, buoyant volumes from their shape class), changed in place by a new
// description, and given up when the simulation data goes away. The descriptions' own fields
// are read by field key; the flag words and volumes they give are here so that the callers and
// the tests share one reading.

#include "engine/collision/shape.h"

#include <cstdint>

class CQEntityClass;
struct SimSystemRecord;

// The ragdoll classes' two part shapes (part 1 first, as the designer data lists them).
constexpr uint32_t kKeySimRagdollPart1Radius = 0x4df5b2a4;      // m_torsoradius
constexpr uint32_t kKeySimRagdollPart1HalfLength = 0x74572383;  // m_torsoheight
constexpr uint32_t kKeySimRagdollPart1Offset[3] = {0x9ea63d3b, 0x9a67208c, 0x97240655};  // m_ragdollvalue34..36
constexpr uint32_t kKeySimRagdollPart0Radius = 0xef97adfd;      // m_pelvisradius
constexpr uint32_t kKeySimRagdollPart0HalfLength = 0xd6353cda;  // m_pelvisheight
constexpr uint32_t kKeySimRagdollPart0Offset[3] = {0x0414095b, 0x00d514ec, 0x0d963235};  // m_ragdollvalue37..39

// SimSystemBuoyancy's fields and its shape classes' volumes.
constexpr uint32_t kKeySimBuoyancyLevel = 0xccbc1105;          // m_fluidlevel
constexpr uint32_t kKeySimBuoyancyArea = 0x8621865a;           // m_buoyancyvalue1
constexpr uint32_t kKeySimBuoyancyDensity = 0xe33fe805;        // m_fluiddensity
constexpr uint32_t kKeySimBuoyancyDrag = 0xc37f084e;           // m_fluidviscosity
constexpr uint32_t kKeySimBuoyancyQuadraticDrag = 0x7bbc96e9;  // m_buoyancyvalue2
constexpr uint32_t kKeySimBuoyancyBox = 0xba81455d;            // m_box
constexpr uint32_t kKeySimBuoyancyCapsule = 0xee34387e;        // m_capsule
constexpr uint32_t kKeySimBuoyancyCone = 0x817b1556;           // m_cone
constexpr uint32_t kKeySimBuoyancyCylinder = 0x82ae6328;       // m_cylinder
constexpr uint32_t kKeySimBuoyancySphere = 0x977b3fd7;         // m_radius
constexpr uint32_t kKeySimBuoyancyPlaneNormal[3] = {0x6f6df1ab, 0x6bacec1c, 0x66efcac5};  // m_x, m_y, m_z

// System flags every built system starts with, and those the option bits and class add.
constexpr uint32_t kSimObjectSystemFlags = 0x4080;
constexpr uint32_t kSimObjectSystemBuiltFlags = 0x10000;
constexpr uint32_t kSimObjectSystemJointFlag = 0x800;
// The system flags a new description may change.
constexpr uint32_t kSimObjectSystemChangeMask = 0xB0F;

// Option bits of a system description.
constexpr uint32_t kSimSystemOptionAsleep = 0x1;
constexpr uint32_t kSimSystemOptionOwnSolver = 0x2;
constexpr uint32_t kSimSystemOptionJointFlag = 0x4;
constexpr uint32_t kSimSystemOptionSingleBody = 0x8;
constexpr uint32_t kSimSystemOptionParts = 0x10;
constexpr uint32_t kSimSystemOptionNodeScale = 0x20;

// Buoyant volumes never raise their level by what they displace.
constexpr uint32_t kSimObjectBuoyancyFlags = 0x8;
// Linear drag per unit of the designer's drag.
constexpr float kSimObjectBuoyancyDragScale = 0.001005f;
// Units per metre of a world that does not say.
constexpr float kSimObjectDefaultWorldScale = 100.0f;

// The system flags of a collision class (1 → 0x4, 2 → 0x1, 3 → 0x8, 4 → 0x2, others none).
uint32_t simObjectCollisionClassFlags(uint32_t collisionClass);
// The form flags of the option bits: bit 3 alone the single body, bit 4 alone the parts, any
// other combination both.
uint32_t simObjectFormFlags(uint32_t options);

// True for descriptions built from simulation data: exactly `SimSystem`, or a ragdoll class.
bool simObjectIsArticulated(CQEntityClass* description);

// The volume a buoyant description of one of the seven shape classes gives: its collision kind
// and its data record (mesh volumes: kind 5 and no record, the caller gives the mesh). False for
// any other class.
struct SimBuoyantVolume {
    int32_t kind;
    union {
        CollOrientedBox box;
        CollCapsuleFrame capsule;
        CollCylinderFrame cylinder;
        CollSphere sphere;
        CollPlane plane;
    };
};
bool simObjectBuoyantVolume(CQEntityClass* description, SimBuoyantVolume* out);

// Destroys a system an object built, of whichever kind, out of its world first.
void simObjectDestroySystem(SimSystemRecord* system);
