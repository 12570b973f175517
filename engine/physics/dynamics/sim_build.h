#pragma once
// Building systems from "SimulationData" descriptions: the parts with their shapes and masses,
// the root record's single body, the joints, the controllers (types 4, 5 and 6) and the physics
// of actor nodes, optionally bound to an animated actor that stands at the origin while the
// parts are made and is put back after. The description is read only through the tables its
// fix-up resolved, record by record and field by field at the records' own offsets; a
// description that lies outside the model's limits is refused before anything is made.

#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

struct Actor;

using SimulationDescription = SimDataTables;

// Header words of the block.
constexpr uint32_t kSimDataType = 48;
constexpr uint32_t kSimDataFlags = 52;

// Description types.
constexpr int32_t kSimDescriptionRagdoll = 0;
constexpr int32_t kSimDescriptionArticulated = 1;
constexpr int32_t kSimDescriptionRagdollB = 2;
constexpr int32_t kSimDescriptionDrag = 3;
// Description flags.
constexpr uint32_t kSimDescriptionOneNodeParts = 0x1;  // without it: system flag 0x100000
constexpr uint32_t kSimDescriptionRootRecord = 0x2;    // node record 0 is the single body
constexpr uint32_t kSimDescriptionKeyed = 0x4;         // references by key, not by index


// Shape record flags.
constexpr uint32_t kSimShapeRecordChained = 0x1;
constexpr uint32_t kSimShapeRecordSphereSet = 0x2;
constexpr uint32_t kSimShapeRecordAbsoluteMass = 0x4;
// Node record flags.
constexpr uint32_t kSimNodeRecordStatic = 0x1;
constexpr uint32_t kSimNodeRecordOwnMode = 0x2;
constexpr uint32_t kSimNodeRecordRagdollMode = 0x4;
// Joint record flags.
constexpr uint32_t kSimJointRecordWorldAnchor = 0x1;
constexpr uint32_t kSimJointRecordGrouped = 0x2;

// Body flags every part starts with, and the flags of the shapes the builder makes.
constexpr uint32_t kSimBuildBodyFlags = 0x20000001;
constexpr uint32_t kSimBuildShapeFlags = 7;
// Joint flags every joint starts with.
constexpr uint32_t kSimBuildJointFlags = 0x1001;
// Inertia factors of a part that hangs from a parent, along its own axes.
constexpr float kSimBuildChildInertia[3] = {1.0f, 100.0f, 100.0f};

// Limits of the model, checked before anything is built.
constexpr int32_t kSimBuildMaxShapesPerPart = 32;
constexpr int32_t kSimBuildMaxReferences = 4;
constexpr int32_t kSimBuildMaxGears = 8;

constexpr size_t kSimShapeRecordDataBytes = 176;
constexpr size_t kSimJointRecordBlockBytes = 80;
constexpr size_t kSimControllerRecordDataBytes = 144;

// One shape record (224 bytes in the block).
struct SimDescShape {
    int32_t kind;
    float mass;
    uint32_t flags;
    int32_t next;          // chain, -1 at its end
    uint32_t key;          // keyed: key A of the node record it belongs to
    alignas(16) Vector3 placement;
    alignas(16) float data[kSimShapeRecordDataBytes / 4];
};

// One node record (96 bytes).
struct SimDescNode {
    alignas(16) Vector3 position;
    alignas(16) Quaternion orientation;
    int32_t firstShape;
    uint32_t keyA;
    uint32_t keyB;
    int32_t material;      // -1: the default
    uint32_t partKey;
    uint32_t nodeFlags;
    uint8_t collisionBytes[6];
    alignas(16) Vector3 centreOfMassOffset;
    int32_t parent;
};

// One joint record (160 bytes).
struct SimDescJoint {
    int32_t type;
    int32_t bodyA;
    int32_t bodyB;
    int32_t solveOrder;
    alignas(16) Vector3 anchorA;
    alignas(16) Vector3 anchorB;
    uint32_t key;
    uint32_t recordFlags;
    float breakForce;
    float block[kSimJointRecordBlockBytes / 4];
};

// One controller record (160 bytes); `data` holds the type data as words.
struct SimDescController {
    int32_t type;
    int32_t part;
    uint32_t key;
    uint32_t data[kSimControllerRecordDataBytes / 4];
};

// One node-physics record (112 bytes).
struct SimDescNodePhysics {
    float first[4];        // at 64
    uint32_t word;         // at 80
    uint32_t nodeKey;      // at 84
    float second[4];       // at 88
};

int32_t simDescriptionType(const SimulationDescription& description);
uint32_t simDescriptionFlags(const SimulationDescription& description);
// The records, read field by field; 0 when the index lies outside the table.
int simDescriptionShape(const SimulationDescription& description, int32_t index, SimDescShape* out);
int simDescriptionNode(const SimulationDescription& description, int32_t index, SimDescNode* out);
int simDescriptionJoint(const SimulationDescription& description, int32_t index, SimDescJoint* out);
int simDescriptionController(const SimulationDescription& description, int32_t index, SimDescController* out);
int simDescriptionNodePhysics(const SimulationDescription& description, int32_t index, SimDescNodePhysics* out);

// Tests the description against the model's limits (counts, indices, keys, shape chains, shapes
// a part, controller references, a root record without node records, gear counts); 1, or 0
// with one message that begins with `caller` and names the resource.
int simCheckDescription(const SimulationDescription& description, const char* caller);

// Builds the system a fixed-up description describes (types 0 and 2: a ragdoll of kind 1, 1: an
// articulated system of kind 2, 3: a ragdoll with drag of kind 4 at scale 1); null for another
// type, a description that is not fixed up or is refused, or when a piece cannot be had, with
// nothing held.
SimSystemRecord* simCreateSystem(SimSystemRecord* storage, const SimulationDescription* description, uint32_t flags,
                                 float massScale, Actor* actor, uint32_t defaultMaterial, void* ownerNode,
                                 float scale);
SimSystemRecord* simBuildSystem(SimSystemRecord* storage, int32_t kind, size_t recordSize,
                                const SimulationDescription* description, uint32_t flags, float massScale,
                                Actor* actor, uint32_t defaultMaterial, void* ownerNode, float scale);
// The steps of a build on an allocated system; 0 (with a message) when a part, shape or joint
// cannot be made, the system then holding what was made so far for its destruction.
int simBuildSystemParts(SimSystemRecord* system, const SimulationDescription* description, uint32_t flags,
                        float massScale, Actor* actor, uint32_t defaultMaterial, void* ownerNode);
int simBuildSystemJoints(SimSystemRecord* system, const SimulationDescription* description, uint32_t flags,
                         Actor* actor, void* ownerNode);
int simBuildSystemControllers(SimSystemRecord* system, const SimulationDescription* description, uint32_t flags,
                              void* ownerNode);
// Enables physics on the actor's nodes named by the node-physics records; nothing without actor.
void simSystemEnableNodePhysics(SimSystemRecord* system, const SimulationDescription* description, Actor* actor);
