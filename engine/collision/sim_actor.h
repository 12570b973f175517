#pragma once
// Simulation bodies: a collision shape bound to a placement, velocities, force accumulators and
// mass properties, registered in the collision node hierarchy through one node. This file
// holds the body record, its flag words, the animation link record, the one-block layout of
// pre-laid bodies and the small accessors; the physics step and the body operations use them.

#include "engine/collision/collision_node.h"
#include "engine/collision/record_pointers.h"
#include "engine/collision/shape.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CQWorldNode;
struct ActorNode;
struct SimWorld;
struct SimSystemRecord;
struct SimAnimLink;
struct SimSystemController;
struct SimTransformSnapshot;

// SimActorFlags.
constexpr uint32_t kSimActorDynamic = 0x1;
constexpr uint32_t kSimActorNoCollision = 0x2;
constexpr uint32_t kSimActorSupportGravity = 0x20;
constexpr uint32_t kSimActorNoGravity = 0x40;
constexpr uint32_t kSimActorNoDrag = 0x80;
constexpr uint32_t kSimActorNoRotation = 0x100;
constexpr uint32_t kSimActorNodeKind2 = 0x200;
constexpr uint32_t kSimActorNoIntegration = 0x400;
constexpr uint32_t kSimActorNeverSleeps = 0x800;
constexpr uint32_t kSimActorRestTest = 0x1000;
constexpr uint32_t kSimActorLocked = 0x4000;
constexpr uint32_t kSimActorContactCallback = 0x8000;
constexpr uint32_t kSimActorSystemMassScale = 0x100000;
constexpr uint32_t kSimActorFreesOwner = 0x400000;
constexpr uint32_t kSimActorTightBounds = 0x800000;
constexpr uint32_t kSimActorOwnGravity = 0x1000000;
constexpr uint32_t kSimActorNotTreeMesh = 0x4000000;
constexpr uint32_t kSimActorAnimated = 0x8000000;
constexpr uint32_t kSimActorOwnsShape = 0x20000000;
constexpr uint32_t kSimActorPreLaid = 0x40000000;
constexpr uint32_t kSimActorCallerStorage = 0x80000000;

// SimActorState.
constexpr uint32_t kSimStateAsleep = 0x1;
constexpr uint32_t kSimStateReadyToSleep = 0x2;
constexpr uint32_t kSimStatePlacementPending = 0x10;
constexpr uint32_t kSimStateKeptAwake = 0x20;
constexpr uint32_t kSimStateAtRest = 0x40;
constexpr uint32_t kSimStateDeepSleep = 0x200;
constexpr uint32_t kSimStateJustWoken = 0x400;
constexpr uint32_t kSimStateDestroyed = 0x40000000;

// Animation link flags: those taken from the second node's flags when the link is made.
constexpr uint32_t kSimLinkUseSecondNode = 0x2;
constexpr uint32_t kSimLinkKeepSecondNode = 0x20;
constexpr uint32_t kSimLinkNodeFlag1 = 0x10000000;
constexpr uint32_t kSimLinkNodeFlag2 = 0x20000000;
constexpr uint32_t kSimLinkNodeFlag4 = 0x40000000;
// The second node's flag that the link keeps in step.
constexpr uint32_t kSimLinkedNodeFlag = 0x2;

constexpr uint32_t kSimUserFlagsDefault = 0x0000ffff;
constexpr uint32_t kSimPushMaskDefault = 1;
constexpr int kSimContactSlots = 4;

// Callback types of the body.
// A body's contact callbacks see a pair's records (collision events, or cached contacts shaped
// as events) with side 0 when the body is the pair's A and 1 when it is B; 0 rejects the pair.
using SimContactCallback = int(SimWorld* world, SimActor* body, SimActor* other, void* records, int32_t count,
                               int32_t side);
using SimPairFilter = int(SimWorld* world, SimActor* body, SimActor* other, const collNodeRef* node,
                          const Vector3* point, int order);
using SimBodyCallback = void(SimWorld* world, SimActor* body);
using SimStepCallback = void(SimWorld* world, SimActor* body, float value);

// A word as wide as a pointer: an integer of the program's width, a 4-byte word at CollPointer32.
template <template <class> class P>
using SimPointerWord = std::conditional_t<std::is_same_v<P<void>, void*>, intptr_t, int32_t>;

template <template <class> class P>
struct SimNodeHandleRecord {
    uint32_t handle;
    P<collNodeBlock> block;
};

template <template <class> class P>
struct SimContactSlotRecord {
    P<SimActor> body;
    int32_t index;
};

template <template <class> class P>
struct SimActorRecord {
    alignas(16) Vector3 boundsMin;
    alignas(16) Vector3 boundsMax;       // with boundsMin, the box the node points at (tight bounds)
    P<CQWorldNode> worldNode;
    uint32_t reserved0;
    P<SimWorld> world;
    SimNodeHandleRecord<P> node;
    P<SimActor> nextActive;
    P<SimAnimLink> animLink;
    uint32_t flags;
    P<CollShape> shape;
    P<void> placedShape;
    P<SimSystemRecord> system;
    uint32_t state;
    uint32_t kind;
    alignas(16) Vector3 position;
    alignas(16) Quaternion orientation;
    alignas(16) Matrix44 rotation;
    alignas(16) Matrix44 inverseRotation;
    uint32_t userFlags;
    P<SimActor> nextInWorld;
    P<SimActor> prevInWorld;
    int32_t jointGroup;               // 0: in no joint group
    uint32_t material;
    P<SimContactCallback> contactCallback;
    P<SimPairFilter> pairFilter;
    P<void> reserved2;
    float contactParamA;
    float contactParamB;
    P<void> owner;
    uint32_t reserved3;
    SimContactSlotRecord<P> contactSlots[kSimContactSlots];
    P<SimBodyCallback> destroyCallback;
    uint32_t pushClasses;
    uint32_t pushMask;
    float frictionOverride;           // below 0: the material's friction
    alignas(16) Vector3 targetPosition;
    alignas(16) Quaternion targetOrientation;
    alignas(16) Vector3 velocity;
    alignas(16) Vector3 angularVelocity;
    alignas(16) Vector3 displacement;
    alignas(16) Vector3 previousPosition;
    alignas(16) Quaternion previousOrientation;
    alignas(16) Vector3 force;
    alignas(16) Vector3 acceleration;
    alignas(16) Vector3 torque;
    alignas(16) Vector3 angularAcceleration;
    alignas(16) Matrix44 worldInverseInertia;
    alignas(16) Quaternion reserved5;
    int32_t islandId;
    P<SimActor> prevActive;
    float sweepRadius;
    P<SimStepCallback> reserved6;
    P<void> contacts;
    P<void> supportContact;
    SimPointerWord<P> reserved7;
    float gravityScale;
    alignas(16) Vector3 ownGravity;
    float maxSpeed;
    float minSpeed;
    int32_t meshContactLimit;
    P<void> reserved8;
    alignas(16) Vector3 restPosition;
    alignas(16) Quaternion restOrientation;
    float restTime;
    uint32_t sleepFrame;
    P<SimActor> wakeLink;
    P<SimBodyCallback> sleepCallback;
};

// What the last placement of a body's placed copy took and wrote (kinds that lead with a
// position, placed as a whole body): the pose, the shape's local position and turn, the whole
// placed record as the placement left it, and the box it gave the body with what the box was
// made from (the radius, the tight-bounds flag and the kind's bounds function). A placement whose
// inputs and copy are bit for bit these writes nothing new to the copy, so it is skipped, and
// its box is the one remembered. In memory only; `held` 0 (as a body is created): nothing
// remembered.
constexpr size_t kSimPlacedMemoBytes = 48;  // the largest record of a position-led kind
struct SimPlacementMemo {
    alignas(16) Vector3 position;
    alignas(16) Quaternion orientation;
    alignas(16) Vector3 localPosition;
    alignas(16) Quaternion localTurn;
    alignas(16) unsigned char placed[kSimPlacedMemoBytes];
    alignas(16) Vector3 boundsMin;
    alignas(16) Vector3 boundsMax;
    void (*boundsFunction)(const void* shape, AABox* box);  // read only when `tight`
    float radius;
    uint32_t tight;
    uint32_t placedBytes;
    int32_t kind;
    uint32_t held;
};

// In memory only, beside the laid-out record: the body's creation serial (the order in which
// bodies were made, which orders a pair of dynamic bodies the same way in every run, where an
// address differs from run to run), the body whose x axis is the only one this body may turn
// about (null: none), and the body's own force callback (null: the world's).
struct SimActor : SimActorRecord<CollPtr> {
    uint32_t creationSerial;
    SimActor* axisLock;
    SimStepCallback* forceCallback;
    // Contact settings the laid-out record has no room for.
    SimContactCallback* contactBeginCallback;  // asked when a pair is first cached; 0 rejects it
    float verticalSnap;               // contact normals this near vertical become vertical
    float horizontalSnap;             // normals with |y| below it become horizontal
    // What a system knows its parts by: the part key it finds a part by, and the part this one
    // hangs from (null: none).
    uint32_t key;
    SimActor* parentBody;
    SimSystemController* controllers; // head of the body's controller list, run in its force stage
    SimTransformSnapshot* transformSnapshot;  // only while in a world with a simulation thread
    SimPlacementMemo placement;       // the last placement of the placed copy
};

// The layout at 4-byte pointers.
static_assert(sizeof(SimActorRecord<CollPointer32>) == 720);
static_assert(offsetof(SimActorRecord<CollPointer32>, node) == 44);
static_assert(offsetof(SimActorRecord<CollPointer32>, position) == 96);
static_assert(offsetof(SimActorRecord<CollPointer32>, contactSlots) == 304);
static_assert(offsetof(SimActorRecord<CollPointer32>, targetPosition) == 352);
static_assert(offsetof(SimActorRecord<CollPointer32>, reserved7) == 632);
static_assert(offsetof(SimActorRecord<CollPointer32>, sleepCallback) == 716);
static_assert(sizeof(SimActor().reserved7) == sizeof(void*));

template <template <class> class P>
struct SimAnimLinkRecord {
    uint32_t flags;
    P<void> actor;
    P<ActorNode> first;
    P<ActorNode> second;
    alignas(16) Quaternion slots[3];  // animation velocity, first node's turn, second node's turn
    P<SimActor> partner;
};
struct SimAnimLink : SimAnimLinkRecord<CollPtr> {};
static_assert(sizeof(SimAnimLinkRecord<CollPointer32>) == 80);
static_assert(offsetof(SimAnimLinkRecord<CollPointer32>, partner) == 64);

// Writes every field's creation value: the flags given plus 0x8000, the material and owner,
// the orientation given (or identity) with its matrices, the node null. The animation link
// stays under flag 0x40000000 (pre-laid) and is cleared otherwise.
void simActorSetCreationValues(SimActor* body, uint32_t flags, uint32_t material, void* owner,
                               const Quaternion* orientation);

// The pre-laid block: body, shape, data record, placed copy (the data record's size) and, when
// asked, the link, each at a 16-byte boundary.
enum SimBlockPiece { kSimBlockBody, kSimBlockShape, kSimBlockData, kSimBlockPlaced, kSimBlockLink, kSimBlockPieces };
// Sizes of the pieces (0 for one that is not there) and the total; 0 for kinds that cannot be
// pre-laid (13, 20 and kinds out of range).
size_t simActorBlockSizes(int32_t kind, int withLink, size_t sizes[kSimBlockPieces]);
// Allocates and lays out a block (the parameters given or those of "Simulation"), its node
// created and its link cleared; the caller fills the shape and creates the body in it with flag
// 0x40000000. Returns the total size, or 0 with nothing held when the kind cannot be pre-laid,
// the block cannot be allocated or the node pool has no node left.
size_t simCreateActorBlock(int32_t kind, SimActor** body, CollShape** shape, void** data, size_t* dataSize,
                           int withLink, const AllocParams* params);

void simActorSetUserFlags(SimActor* body, uint32_t mask, uint32_t values);
void simActorSetSystem(SimActor* body, SimSystemRecord* system);
// The shape; its kind and either the placed copy (placed non-zero) or its own data record.
CollShape* simActorGetShape(const SimActor* body, void** data, int32_t* kind, int placed);

