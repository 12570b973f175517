#pragma once
// Actors: live instances of actor data with their node tree, animation slots, skinning
// palette and bounds. Plain records and b-prefixed functions that report failure by 0 or
// null. Pointer fields widen with the build; docs/64-bit.md lists the records.

#include <cstddef>
#include <cstdint>

#include "engine/animation/actor_data.h"
#include "engine/animation/anim_state_nodes.h"
#include "engine/animation/keyframes.h"
#include "maths/maths_types.h"

struct ActorNode;
struct Actor;
struct AnimStateActor;

// Actor flags.
constexpr uint16_t kActorOwnBlock = 0x1;
constexpr uint16_t kActorInverseCurrent = 0x2;
constexpr uint16_t kActorSimulated = 0x4;
constexpr uint16_t kActorRootMotion = 0x10;
constexpr uint16_t kActorAdvanced = 0x20;
constexpr uint16_t kActorChannels = 0x40;
constexpr uint16_t kActorOrientForm = 0x80;
constexpr uint16_t kActorNoScale = 0x100;
constexpr uint16_t kActorSkipOffScreenPose = 0x200;
constexpr uint16_t kActorSnapToKeys = 0x400;
constexpr uint16_t kActorChannelState = 0x800;
constexpr uint16_t kActorUpdateAllNodes = 0x1000;
constexpr uint16_t kActorMorphPending = 0x8000;

// Creation flags.
constexpr uint32_t kCreateActorNoPalette = 0x8;
constexpr uint32_t kCreateActorChannels = 0x40;
constexpr uint32_t kCreateActorNoScale = 0x100;
constexpr uint32_t kCreateActorNoNodes = 0x4000;

// Node flags.
constexpr uint32_t kNodePositionSet = 0x40;
constexpr uint32_t kNodeOrientSet = 0x80;
constexpr uint32_t kNodeScaleSet = 0x100;
constexpr uint32_t kNodeMorphApplied = 0x200;
constexpr uint32_t kNodeMorphSampled = 0x400;
constexpr uint32_t kNodeMorphMode = 0x800;
constexpr uint32_t kNodeUnmatched = 0x20;
constexpr uint32_t kNodeKeepMatrices = 0x8000;
constexpr uint32_t kNodeSkip = 0x10000;
constexpr uint32_t kNodePhysicsActive = 0x20000;
constexpr uint32_t kNodeMotion = 0x40000;
constexpr uint32_t kNodePoseFlags = 0x5C0;

constexpr int kMorphWeights = 6;
constexpr int kPaletteRowFloats = 12;  // three rows of four floats
constexpr size_t kActorAlignment = 64;
constexpr int kDeferredEventCapacity = 32;
constexpr int kMaxNotifications = 8;
constexpr float kNodeBoundsLimit = 1.1342745e38f;

using ActorNodeCallback = void (*)(Actor* actor, ActorNode* node, uintptr_t data);
// (reason, actor, animation, user value) -> non-zero stops the dispatch.
using ActorSlotCallback = int (*)(int reason, Actor* actor, const ActorAnim* anim, uintptr_t user);
using ActorAnimResolver = const ActorAnim* (*)(void* owner, uint32_t nameKey);
using DeferredEventDispatcher = void (*)(Actor* actor);

struct NodePhysicsDriver;

struct ActorNode {
    uint16_t index;
    uint16_t parentIndex;
    int32_t dataIndex;
    uint32_t flags;
    float blendFactor;
    Vector3 position;
    Quaternion orientation;
    Vector3 scale;
    float morphWeights[kMorphWeights];
    uint8_t morphTargets[kMorphWeights];
    uint32_t subtreeCount;
    uint32_t nameKey;
    float* floatValues;
    NodePhysicsDriver* physics;
    Matrix44 model;
    Matrix44 offset;
    Vector3 previousPosition;
    Vector3 previousScale;
    Quaternion previousOrientation;
    ActorNode* parent;
    ActorNode* prevSibling;
    ActorNode* nextSibling;
    ActorNode* firstChild;
    ActorNode* next;
    ActorDataNode* dataNode;
    ActorNodeCallback callback;
    uintptr_t callbackData;
};

// Slot kinds and flags.
constexpr int32_t kSlotPlay = 1;
constexpr int32_t kSlotBlend = 2;
constexpr uint16_t kSlotLoop = 0x1;
constexpr uint16_t kSlotQuiet = 0x4;
constexpr uint16_t kSlotFirstAdvance = 0x8;
constexpr uint16_t kSlotRandomVariant = 0x10;
constexpr uint16_t kSlotNoRepeatVariant = 0x20;

struct ActorAnimSlot {
    uint8_t active;
    uint8_t spare;
    uint16_t flags;
    int32_t kind;
    const ActorAnim* anim;
    float blendPosition;
    float blendRate;
    KeyTime time;
    int32_t rate;
    ActorSlotCallback callback;
    uintptr_t user;
    uint32_t spareWord;
    int32_t plays;
};

// Notification reasons.
constexpr int kNotifyFinished = 0;
constexpr int kNotifyStopped = 1;
constexpr int kNotifyCurrent = 2;
constexpr int kNotifyWrapped = 3;

struct AnimNotification {
    int32_t reason;
    Actor* actor;
    const ActorAnim* anim;
    uintptr_t user;
    ActorSlotCallback callback;
};

struct ActorConstraint {
    Vector3 target;
    ActorNode* first;
    ActorNode* second;
    ActorNode* third;
    float weight;
    uint32_t worldTarget;
    uint32_t spare[3];
};

// A deferred animation event: key, node, animation, channel, two values, flags.
struct DeferredEvent {
    AnimEventKey* key;
    ActorNode* node;
    const ActorAnim* anim;
    AnimStateNode* channel;
    int32_t values[2];
    uint32_t flags;
};

// Deferred records: four pointers and three words (28 bytes at pointer width 4).
constexpr size_t DeferredEventSize(size_t pointerWidth)
{
    return (4 * pointerWidth + 3 * 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(DeferredEventSize(4) == 28);
static_assert(DeferredEventSize(sizeof(void*)) == sizeof(DeferredEvent));

struct Actor {
    Matrix44 world;
    Matrix44 unscaled;
    Matrix44 inverse;
    Matrix44 orientMatrix;
    Vector3 position;
    Vector3 scale;
    Quaternion orientation;
    uint16_t flags;
    uint16_t onScreen;
    uint8_t previousSlot;
    uint8_t currentSlot;
    uint8_t slotCount;
    KeyTime currentFrame;
    float lastStep;
    Vector3 boundsMin;
    Vector3 boundsMax;
    Vector3 motionTranslation;
    Quaternion motionOrientation;
    int32_t drawMethods[4];
    void* drawMethodData[4];
    ActorData* data;
    ActorNode* nodes;
    ActorAnimSlot* slots;
    ActorNode* motionNode;
    float* palette;
    void* owner;
    AnimStateNode* firstChannel;  // channel actors: one state node a slot, the first the root
    AnimStateNode* currentChannel;
    ActorConstraint* constraints;
    int32_t constraintCapacity;
    int32_t constraintCount;
    DeferredEvent* deferredEvents;
    int32_t deferredEventCount;
    DeferredEventDispatcher deferredDispatcher;
    void* transformSetPool;
    void* blendLists[2];
    uint16_t deferredEventCapacity;
    void* channelList;
    ActorAnimResolver resolver;
    void* drawOverride;
    Vector3 nodeBoundsMin;
    Vector3 nodeBoundsMax;
    // Storage made apart from the actor (caller storage): the main block and the palette.
    void* secondaryBlock;
    // The animation state share (state nodes, pose buffers, deferred events), null: none.
    AnimStateActor* animStates;
};

// Where creation puts an actor's parts, from the start of its main part.
struct ActorCreationLayout {
    size_t paletteBytes;   // rounded to 64; 0 for none
    size_t mainBytes;      // rounded to 64
    size_t extraBytes;
    size_t nodesAt;
    size_t slotsAt;        // ordinary actors
    size_t channelsAt;     // channel actors
    size_t masksAt;
    size_t constraintsAt;
    size_t deferredAt;
    int nodeCount;
    bool constraints;
    bool deferred;
};
ActorCreationLayout bActorCreationLayout(const ActorData* data, int slots, int constraintCapacity, uint32_t flags,
                                         int transformSets);

// Library start-up and shutdown (the platform start-up calls them after the display). Start-up
// makes the lock, then the light rings, view records and item lists, undoing the earlier steps
// when one fails; shutdown takes them down in reverse.
int bInitActors();
void bShutdownActors();
// 1, or 0 when the lock cannot be made (a second call keeps the first lock).
int bCreateActorLock();
void bDestroyActorLock();
// The steps of start-up and shutdown; tests replace them to make one fail. Null restores the
// library's own; returns the previous set.
struct ActorStartupSteps {
    int (*createLock)();
    void (*destroyLock)();
    int (*initLights)();
    void (*shutdownLights)();
    int (*initViewRecords)();
    void (*shutdownViewRecords)();
    int (*initItemLists)();
    void (*shutdownItemLists)();
};
ActorStartupSteps bSetActorStartupSteps(const ActorStartupSteps* steps);
// The library's lock, guarding the mesh step's shared lists; null before bInitActors.
struct bkLock;
bkLock* bActorLibraryLock();
// The draw state's words (its third is 1 after start-up).
const uint32_t* bActorDrawState();

Actor* bCreateActor(void* storage, ActorData* data, int slots, int constraintCapacity, uint32_t flags,
                    int transformSets);
void bDeleteActor(Actor* actor);
Actor* bUpdateActorMatrix(Actor* actor);
void bPrepActor(Actor* actor, uint32_t flags);
ActorNode* bFindActorNode(ActorNode* nodes, uint32_t key);
ActorNode* bFindActorNodeByName(ActorNode* nodes, const char* name);
void bSetActorDrawMethod(Actor* actor, int pass, int method, void* data);

// Poses and lookups.
const ActorAnim* bFindActorAnim(const ActorData* data, uint32_t nameKey);
const ActorAnim* bFindActorAnimVariant(const ActorData* data, uint32_t groupKey, int index);
const ActorAnim* bFindFirstActorAnim(const ActorData* data, KeyTime* firstFrame);
const ActorAnim* bFindActorAnimAtFrame(const ActorData* data, KeyTime frame);
void bSetActorPose(Actor* actor, const ActorData* source, KeyTime frame);
void bBlendActorPose(Actor* actor, const ActorData* source, KeyTime frame, float factor);
void bSetAnimFrameByFraction(Actor* actor, const ActorAnim* anim, float fraction);
int bSampleNodeFloatTracks(float* values, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame);
int bDefaultNodePosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame);
int bDefaultNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame);
int bDefaultNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame);
void bMapActorAnimData(const ActorData* source, Actor* actor);
void bSwitchActorData(ActorData* data, Actor* actor);
KeyTime bAnimFrameAtFraction(const ActorAnim* anim, float fraction);
float bAnimFractionAtFrame(const ActorAnim* anim, KeyTime frame);
float bAnimFractionOfSeconds(const ActorAnim* anim, float seconds);
float bAnimSecondsOfFraction(const ActorAnim* anim, float fraction);
// The engine's shared random word: one step and its value from 0 to 32767.
int bActorRandomValue();

// Slots and playback.
int bQueueActorAnim(Actor* actor, int kind, const ActorAnim* anim, int32_t rate, KeyTime start, float blendRate,
                    uint16_t flags, ActorSlotCallback callback, uintptr_t user, int plays);
void bModifyCurrentAnim(Actor* actor, int32_t rate, float blendRate, float blendPosition, uint32_t mask);
int bGetCurrentAnim(const Actor* actor, const ActorAnim** anim);
// 1 when any slot of the ring is active playing or blending, whichever slot is current.
int bIsActorAnimating(const Actor* actor);
void bStopActorAnims(Actor* actor, int from);
int bAdvanceActor(Actor* actor, float step);
int bPrepareChannelActorAdvance(Actor* actor, float step);
void bGetActorMotion(const Actor* actor, Vector3* translation, Quaternion* orientation);
void bSetActorMotion(Actor* actor, const Vector3& translation, const Quaternion& orientation);
void bFireAnimEvents(Actor* actor, const ActorAnim* anim, KeyTime from, KeyTime to, int step, int inclusive);
// Nonzero when the key's frame lies in (from, to], or in [from, to] with `wrapped` (the first
// range after a wrap must take a key on its opening frame). Frames are whole frames.
int bEventKeyInRange(const AnimEventKey* key, int32_t fromFrame, int32_t toFrame, int wrapped);

// Node hierarchy.
void bUpdateActorNodes(Actor* actor);
void bComputeActorBounds(Actor* actor);
void bUpdateNodeSubtree(Actor* actor, ActorNode* node, int recurse, int full, int carry);
void bTransformNodeSubtree(Actor* actor, ActorNode* node, const Matrix44& matrix);
void bUpdateNodeChain(Actor* actor, ActorNode* node, ActorNode* top);
void bSetNodeLocal(Actor* actor, ActorNode* node, const Vector3* position, const Quaternion* orientation,
                   int recurse, int store);
void bAimNode(Actor* actor, ActorNode* node, const Vector3& direction, const Vector3& target, int recurse);
void bAimNodeAt(Actor* actor, ActorNode* node, ActorNode* child, const Vector3& target, int recurse);
void bApplyActorConstraints(Actor* actor);
