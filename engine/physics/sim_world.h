#pragma once
// The simulation world and the record of a physics system, with the fields the collision
// code's bodies read and write. The physics step extends both.

#include "engine/collision/collision_node.h"
#include "engine/collision/contact.h"
#include "engine/collision/record_pointers.h"
#include "engine/collision/shape.h"
#include "engine/physics/sheet_surface.h"
#include "maths/maths_types.h"

#include <cstdint>

struct Actor;
struct SimActor;
struct SimWorld;

// World flags.
constexpr uint32_t kSimWorldNoRestTests = 0x40;      // no rest tests and no sleeping
constexpr uint32_t kSimWorldKeepWakeLinks = 0x80;
constexpr uint32_t kSimWorldRestSnapshots = 0x100000;

// A link pair of a ring whose members are not laid out here: a sentinel of the joint, spring and
// system rings, and the head of the listener list.
struct SimRingLink {
    SimRingLink* next;
    SimRingLink* prev;
};

struct SimCollisionEvent;
struct SimContact;
struct SimPairSlot;
struct SimThreadBlock;

// Per-world calls; null means the built-in behaviour (or, for the filter and the after-substep
// call, no call).
using SimWorldActorCallback = void(SimWorld* world, SimActor* body, float passLength);
using SimWorldPairFilter = int(SimActor* a, SimActor* b);
using SimWorldContactResponse = void(SimWorld* world, SimContact* contact, int applyToB, int applyToA,
                                     float inverseMass, float passLength);
using SimWorldBounce = void(SimWorld* world, SimCollisionEvent* event, float share);
using SimWorldEventResponse = void(SimWorld* world, SimContact* contact, float share);
using SimWorldHook = void(SimWorld* world);

// The solver workspace of h rows: pieces in the order they lie in the world's block.
struct SimSolverWorkspace {
    float* matrixA;          // h x h
    float* matrixB;          // h x h
    float* vectors[10];      // h floats each
    float* matrixC;          // h x h
    float* vectorsB[2];      // h floats each
    float* quads[3];         // h x 4 floats each
};

struct SimWorld {
    Vector3 gravity;
    float restThreshold;        // velocity components at or below it are zeroed
    float stepLength;
    float stokesReferenceSpeed;
    float sheetDragScale;
    uint32_t flags;
    void* collisionTree;
    SimActor* awakeRings[2];    // sentinels of the two rings of awake bodies
    SimActor* allBodies;        // sentinel of the ring of all bodies
    void* joints;               // ring of joint records
    int32_t bodyCount;
    float restLinearSquared;
    float restAngularSquared;
    float restDelay;
    float restDistanceSquared;
    float restAngleLimit;
    float time;

    // Set by the world's owner: the collision options argument of its update.
    int32_t stepArgument;
    float unitScale;                  // units per metre
    float baseValue;                  // the parameter value; nothing here reads it
    void* owner;
    // As created: the given capacities and arguments, which a copy is made with again.
    int32_t bodyCapacity;             // the pair capacity
    int32_t contactCapacity;
    int32_t jointCapacity;
    int32_t solverRowCapacity;        // as requested (negative: automatic)
    int32_t lastArgument;             // user value 2
    uint32_t createFlags;

    // The world proper, as simCreateWorld lays it out (engine/physics/world/sim_world_setup.h).
    const float* materials;           // 5 floats per entry
    const float* secondMaterials;     // one float per material; null with a caller's table
    int32_t materialCount;
    void* block;                      // every sentinel and fixed array; starts with the actor sentinel
    uint32_t stageFlags;
    uint32_t collisionOptions;
    int32_t pairCapacity;
    int32_t eventCount;
    SimCollisionEvent* events;
    int32_t contactCount;
    SimContact* contactCache;
    int32_t highestContact;
    int32_t jointRecordCount;
    SimRingLink* jointRing;
    int32_t springCount;
    SimRingLink* springRing;
    float contactStiffness;
    float contactDampingRate;
    float thirdRate;
    float jointStiffnessRate;
    float jointDampingRate;
    int32_t maximumPasses;
    float accumulator;
    CollContact* contacts;            // contactCapacity pair-test contacts
    SimSolverWorkspace workspace;
    int32_t solverRows;
    float passLength;
    float maximumLinearSpeed;
    float maximumAngularSpeed;
    SimWorldActorCallback* forceCallback;
    SimWorldActorCallback* integrateCallback;
    SimWorldPairFilter* pairFilter;
    SimWorldContactResponse* contactResponse;
    SimWorldBounce* bounceCallback;
    SimWorldEventResponse* eventResponse;
    SimWorldHook* afterSubstep;
    uint32_t userValue;
    float restLinearAccelerationSquared;
    float restAngularAccelerationSquared;
    int32_t groupCount;
    float mediumViscosity;
    float toleranceSquared;
    float tolerance;
    float baseTolerance;
    SimRingLink* systemRing;
    SimPairSlot* pairTable;
    float lastFrameTime;
    int32_t systemCount;
    SimRingLink listeners;
    SimThreadBlock* threadBlock;
    int32_t planeLock;
    Vector3 velocityMask;
    struct SimPairIndex* pairIndex;  // detection's index of the pair table, kept between passes (null: none yet)
};

// System kinds.
constexpr uint32_t kSimSystemRagdoll = 1;
constexpr uint32_t kSimSystemArticulated = 2;
constexpr uint32_t kSimSystemSheet = 3;          // cloth
constexpr uint32_t kSimSystemDragRagdoll = 4;
constexpr uint32_t kSimSystemParticles = 5;
constexpr uint32_t kSimSystemBuoyancy = 6;
constexpr uint32_t kSimSystemSpringMesh = 7;

// System flags.
constexpr uint32_t kSimSystemNoSelfCollision = 0x1;   // parts of one system do not collide
constexpr uint32_t kSimSystemOutOfTree = 0x2;         // parts stay out of the collision tree
constexpr uint32_t kSimSystemNoJoinedCollision = 0x4; // two parts one joint joins do not collide
constexpr uint32_t kSimSystemNoKindCollision = 0x8;   // no collision with systems of the same kind
constexpr uint32_t kSimSystemFixedJoints = 0x20;      // described joints become type 20
constexpr uint32_t kSimSystemWorldOwned = 0x80;
constexpr uint32_t kSimSystemSingleBody = 0x100;      // the single body stands for the system
constexpr uint32_t kSimSystemParts = 0x200;           // the parts are simulated one by one
constexpr uint32_t kSimSystemClearsLinkFlag40 = 0x400;
constexpr uint32_t kSimSystemJointFlag200 = 0x800;
constexpr uint32_t kSimSystemConditioned = 0x1000;    // joints solved by the system (modes 2-6)
constexpr uint32_t kSimSystemSingleLinkFlag80 = 0x4000;
constexpr uint32_t kSimSystemKeepJointsInRing = 0x10000;  // in mode 6
constexpr uint32_t kSimSystemScaled = 0x20000;        // the scale was once set to something but 1
constexpr uint32_t kSimSystemNoSprings = 0x40000;     // no spring forces and no group solve
constexpr uint32_t kSimSystemDriveEachStep = 0x80000;
constexpr uint32_t kSimSystemTwoNodeParts = 0x100000; // a part lies between two actor nodes
constexpr uint32_t kSimSystemDestroyed = 0x40000000;
constexpr uint32_t kSimSystemCallerStorage = 0x80000000;

// Spring mesh (kind 7) extension flag: the springs act.
constexpr uint32_t kSimSpringMeshSprings = 0x80;

struct SimJointSolver;
struct SimSystemController;

// The mesh-contact cache of a system: the bounds the cached contacts cover, whether they are
// valid, the mesh and the frame they were taken in.
struct SimSystemMeshCache {
    alignas(16) Vector3 boundsMin;
    alignas(16) Vector3 boundsMax;
    int32_t valid;
    void* mesh;
    uint32_t frame;
};

// Position and orientation callbacks run before a move or a turn; 0 rejects it.
using SimSystemPositionCallback = int(struct SimSystemRecord* system, const Vector3& position);
using SimSystemOrientationCallback = int(struct SimSystemRecord* system, const Quaternion& orientation);
using SimSystemDestroyCallback = void(struct SimSystemRecord* system);

// Particle systems (kind 5): their particles and links (engine/physics/dynamics/sim_particles.h)
// and the callbacks the effects give them.
struct SimParticle;
struct SimParticleLink;
// Called at each emission with the system and the emission user value.
using SimParticleEmitCallback = void(struct SimSystemRecord* system, uintptr_t userValue);
// Called before a particle's contact is resolved; nonzero: the contact is handled.
using SimParticleContactCallback = int(struct SimSystemRecord* system, SimParticle* particle, float particleMass,
                                       uint32_t material, SimActor* other, const CollContact* contact);
// Called for two live particles (the second later in the pool); nonzero: they interact.
using SimParticlePairCallback = int(struct SimSystemRecord* system, SimParticle* particle, SimParticle* later);

// A group of bodies (parts), the joints between them and the controllers acting on them, which
// a world links, steps, moves and destroys as one. The common fields come first; the kinds'
// fields follow (a program record holds every kind's; the laid-out sizes are
// simSystemRecordSize's). Pointers are full width.
struct SimSystemRecord {
    alignas(16) Vector3 headVectors[2];  // the single body's leading two vectors in single-body form
    void* ownerObject;
    SimWorld* world;
    collNodeRef node;                    // the system's own collision node
    uint32_t kind;
    uint32_t flags;
    int32_t mode;                        // 0..6
    int32_t bodyCount;                   // parts
    int32_t jointCount;
    int32_t controllerCount;
    alignas(16) Vector3 actorFrameOffset;
    alignas(16) Vector3 nodeLocalPosition;
    alignas(16) Vector3 partFrameOffset;
    alignas(16) Vector3 attachmentOffset;
    alignas(16) Quaternion attachmentOrientation;
    alignas(16) Vector3 groupUserDataA[2];
    alignas(16) Vector3 groupUserDataB[2];
    float massScale;            // mass factor of animation-following parts (bodies with 0x100000)
    float scale;
    float driveStrength;
    float followStrength;       // negative: the process-wide default
    SimRingLink ring;           // links in the world's system ring
    SimActor** bodies;          // parts, then joints, then controllers: one block
    void** joints;              // SimJoint records (compact springs in a spring mesh)
    SimSystemController** controllers;
    SimJointSolver* jointSolver;
    SimActor* referenceBody;    // the body that stands for the system (null: the first body)
    SimActor* singleBody;
    void* extraBlock;           // the kind's own storage (16-aligned)
    Actor* actor;               // the animated actor the system follows or drives
    void* ownerNode;
    SimActor* attachedBody;
    collNodeRef groupNodes[2];  // A: parts not following the animation; B: following
    SimSystemPositionCallback* setPointCallback;
    SimSystemOrientationCallback* setOrientationCallback;
    SimSystemDestroyCallback* destroyCallback;
    void* poseBuffer;           // pose the actor write-back fills instead of the actor's nodes
    SimSystemMeshCache meshContacts;
    SimActor* buoyancyIgnored;  // a body that buoyancy passes over
    CollMeshNodeCache* meshCache;  // the system's bodies' nearby part of one mesh; null: none
    // The four words after the common fields; the articulated set-up clears them.
    uint32_t stateWords[4];

    // Ragdoll with drag (kind 4): flag word (0x1 no drag), drag factor, five cleared words.
    uint32_t dragFlags;
    float dragFactor;
    uint32_t dragWords[5];

    // Spring mesh (kind 7): the mesh body with its triangle-list shape, the triangles as part
    // index triples, 16 output floats a triangle, and the extension flag word (0x80 springs on).
    SimActor* meshBody;
    CollShape* meshShape;
    const int32_t* triangles;
    int32_t triangleCount;
    float* triangleVertices;
    uint32_t meshFlags;

    // Cloth (kind 3): its patch mesh and the block behind it, freed with the system.
    void* patchMesh;
    void* patchBlock;

    // Buoyancy (kind 6): the fluid and its surface.
    alignas(16) Vector3 surfacePoint;
    alignas(16) Quaternion surfaceOrientation;  // the surface normal is its turned y axis
    float baseLevel;            // level above the surface point along the normal
    float density;
    float linearDrag;
    float quadraticDrag;
    float area;                 // displaced volume over the area raises the level
    float baseVolume;           // base level times area
    float displacedVolume;      // in this step
    float level;
    SimActor* surfaceBody;      // its placed plane is the surface
    uint32_t buoyancyFlags;

    // Sheet (kind 3): the surface of the particles (the system's bodies), the proxy body that
    // stands for the whole sheet with its embedded shape, and the force factors.
    SimSheetSurface sheet;
    SimActor* sheetProxy;
    CollShape sheetShape;
    float normalDrag;
    float tangentialDrag;
    float pressure;

    // Particles (kind 5): the pool, its lives, links and mesh candidates in the extra block, the
    // emission and the callbacks, and the constants of the motion and the links.
    uint32_t particleFlags;
    int32_t particleCapacity;
    int32_t activeParticles;      // live slots (life not 0)
    int32_t candidateCapacity;
    int32_t linkCapacity;
    int32_t linkPasses;
    int32_t lastLink;             // links 0 to this index are processed; -1: none
    float elapsedTime;
    float emissionInterval;       // 0: the emission callback is called once every step
    float lastEmissionTime;
    SimParticleEmitCallback* emitCallback;
    uintptr_t emitUserValue;
    SimParticleContactCallback* particleContactCallback;
    SimParticlePairCallback* pairCallback;
    SimParticle* particles;
    float* lives;                 // 0: the slot is free
    SimParticleLink* links;       // null without links
    CollTriangle* candidateTriangles;
    AABox* candidateBounds;
    float gravityFactor;
    float particleMass;
    float defaultRadius;          // for a particle whose radius is 0
    float pushOutOffset;
    float particleRestitution;    // 0: the material pair's
    float dragCoefficient;        // times the world's medium viscosity
    float linkDampingBase;        // relative velocity of linked particles kept per 1/60 s
    float deformationLimit;       // largest relative change of a link's length in one pass
    int32_t watchedIndex;
    SimParticle* watchedParticle;
};
using SimulationSystem = SimSystemRecord;

// Buoyancy flags.
constexpr uint32_t kSimBuoyancyLevelSurface = 0x1;  // orientation with zero x, y, z
constexpr uint32_t kSimBuoyancyNoLinearDrag = 0x2;
constexpr uint32_t kSimBuoyancyNoQuadraticDrag = 0x4;
constexpr uint32_t kSimBuoyancyFixedLevel = 0x8;    // displaced volume does not raise the surface

// Sheet system flags.
constexpr uint32_t kSimSheetFlagA = 0x8;            // with 0x10 clear: no normals or forces
constexpr uint32_t kSimSheetPressure = 0x10;        // pressure from the mean normal speed
constexpr uint32_t kSimSheetLastIsProxy = 0x40;     // the last body takes no forces

// What the bodies and the world's rings ask of the parts of the simulation that tests replace:
// the contact cache (dropPairs, destroyContact), the joints' refresh after a move (refreshLinks)
// and collision detection (collideActors). The world's own operations (filing and removing
// bodies, joint stiffness and anchors, material pairs) are plain functions of
// engine/physics/world/; systems and their joint solver are engine/physics/dynamics/'s.
struct SimWorldCalls {
    // Drops the world's contact pairs that name the body (its cached contacts are released).
    void (*dropPairs)(SimWorld* world, SimActor* body);
    // Refreshes the joints and shape links of a body that moved.
    void (*refreshLinks)(SimWorld* world, SimActor* body);
    // Destroys the head of the body's contact list; the list must move on to its next record.
    void (*destroyContact)(SimActor* body);
    // Contacts between the two bodies' placed shapes (at most `maximum`), as the pair table
    // gives them for the pair flags.
    int32_t (*collideActors)(SimActor* a, SimActor* b, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum);
};

// The table in use. Setting null restores the defaults; returns the previous table.
const SimWorldCalls& simGetWorldCalls();
const SimWorldCalls* simSetWorldCalls(const SimWorldCalls* calls);
const SimWorldCalls& simDefaultWorldCalls();
