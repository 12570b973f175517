#pragma once
// Animation state nodes: each animated actor owns a fixed pool of nodes that form one tree
// under a root blend group. Leaves play animations, inner nodes blend their children, and a
// node may name a follow-on node of the same pool that takes its place when it ends. Here:
// the node record and its pool, the tree links ordered by priority, replacing, promoting and
// releasing nodes, the traversals of evaluation, and the two small containers of the actor
// library (SlotPool for pose buffers, BoundedPtrList for per-frame node lists).
//
// The tree is touched by one thread at a time (the actor's animation task), so nothing here
// takes a lock. Records with pointers grow at 64 bits; docs/64-bit.md lists them.

#include <cstddef>
#include <cstdint>

#include "maths/maths_types.h"

struct Actor;
struct ActorAnim;
struct AnimStateNode;

// Node modes.
constexpr uint8_t kAnimStateFree = 0;
constexpr uint8_t kAnimStatePlain = 1;
constexpr uint8_t kAnimStateAnimation = 2;
constexpr uint8_t kAnimStateBlendGroup = 3;
constexpr uint8_t kAnimStatePhaseGroup = 4;

constexpr uint8_t kAnimStateNoFollowOn = 255;
constexpr uint8_t kChannelWeightInherit = 255;  // take the value the parent actor node resolved
constexpr int kAnimStateMaxChildren = 32;
constexpr int kAnimStatePoolMax = 255;

// Node flags.
constexpr uint32_t kAnimStateDurationSeconds = 0x1;
constexpr uint32_t kAnimStateStartSeconds = 0x2;
constexpr uint32_t kAnimStateReleaseAtZero = 0x4;
constexpr uint32_t kAnimStateLocked = 0x8;
constexpr uint32_t kAnimStateRandomVariant = 0x10;
constexpr uint32_t kAnimStateNoRepeatVariant = 0x20;
constexpr uint32_t kAnimStateBlendAtZero = 0x40;
constexpr uint32_t kAnimStateMorphFlagged = 0x80;
constexpr uint32_t kAnimStateDirty = 0x100;
constexpr uint32_t kAnimStateDefaultWeights = 0x200;
constexpr uint32_t kAnimStateHasMorphs = 0x400;
constexpr uint32_t kAnimStateCallerOption = 0x1000;
constexpr uint32_t kAnimStateSubtreeOption = 0x2000;
constexpr uint32_t kAnimStateKeepSilent = 0x4000;
constexpr uint32_t kAnimStateAccumulateWeights = 0x8000;
constexpr uint32_t kAnimStateEndReached = 0x10000;
constexpr uint32_t kAnimStateHoldLast = 0x20000;
constexpr uint32_t kAnimStateReleaseFaded = 0x40000;

// Callback codes; bit n of a node's callback mask enables code n.
constexpr int kAnimStateEnded = 0;
constexpr int kAnimStateReleased = 1;
constexpr int kAnimStateBecameFollowOn = 2;
constexpr int kAnimStateLooped = 3;
constexpr int kAnimStateBeforeUpdate = 4;
constexpr int kAnimStateAfterUpdate = 5;
constexpr int kAnimStateFadeFinished = 6;
constexpr int kAnimStateFadeOutBegan = 7;
constexpr int kAnimStatePoseGiven = 8;

// (code, actor, node, callback data) -> a value ORed into the tree's repeat word: non-zero
// makes the actor's advance run again with a zero step.
using AnimStateCallback = int (*)(int code, Actor* actor, AnimStateNode* node, uintptr_t data);

struct AnimStateNode {
    uint8_t mode;
    uint8_t index;            // own index in the pool
    uint8_t followOn;         // pool index of the node replacing this one at its end; 255 none
    int8_t priority;          // sibling order, higher first
    void* pose;               // a slot of the actor's pose-buffer pool, or null
    uint8_t* channelWeights;  // one byte per actor node: weight x 254, or 255 to inherit
    AnimStateNode* previous;  // ring of siblings; a node alone points to itself
    AnimStateNode* next;
    AnimStateNode* parent;
    AnimStateNode* firstChild;
    float targetWeight;
    float weight;
    float weightStep;         // per frame of 1/60 s; 0 when not fading
    float position;           // played fraction (animation) or phase (phase group)
    float rate;
    union {
        const ActorAnim* animation;  // mode 2
        const void* key;             // modes 3 and 4: the caller's key, compared by identity
    };
    int8_t loopsLeft;         // negative: for ever
    uint8_t unused;
    uint16_t callbackMask;
    uint32_t flags;
    AnimStateCallback callback;
    Vector3 motionDelta;
    Quaternion motionTurn;
    uintptr_t callbackData;
    float fadeOutTime;        // seconds
    float* extraValues;       // 8 floats per actor node
    int32_t sampledFrame;     // -1: not advanced in this update
};

// The record's size at a pointer width: 112 bytes at 4.
constexpr size_t AnimStateNodeSize(size_t pointerWidth)
{
    auto up = [](size_t at, size_t align) { return (at + align - 1) / align * align; };
    size_t at = 4;                                  // mode, index, follow-on, priority
    at = up(at, pointerWidth) + 6 * pointerWidth;   // pose .. first child
    at += 5 * 4;                                    // weights, step, position, rate
    at = up(at, pointerWidth) + pointerWidth;       // animation or key
    at += 4 + 4;                                    // loops, unused, mask; flags
    at = up(at, pointerWidth) + pointerWidth;       // callback
    at += 32;                                       // motion delta and turn
    at = up(at, pointerWidth) + pointerWidth;       // callback data
    at += 4;                                        // fade-out time
    at = up(at, pointerWidth) + pointerWidth;       // extra values
    at += 4;                                        // sampled frame
    return up(at, pointerWidth);
}
static_assert(AnimStateNodeSize(4) == 112);
static_assert(AnimStateNodeSize(sizeof(void*)) == sizeof(AnimStateNode));

// The actor's share of the state tree: its pool, root and repeat word, and the actor handed
// to callbacks.
struct AnimStateTree {
    Actor* actor;
    AnimStateNode* pool;
    AnimStateNode* root;
    int32_t repeatWord;       // the OR of callback results
    uint8_t capacity;         // nodes in the pool
    uint8_t nodeCount;        // actor nodes: the length of every channel-weight array
};

// Sets up a pool of `capacity` free nodes (at most 255) whose channel-weight arrays are
// consecutive runs of `nodeCount` bytes of `channelWeights`. No root yet. Null on bad sizes.
AnimStateTree* bInitAnimStateTree(AnimStateTree* tree, Actor* actor, AnimStateNode* pool, int capacity,
                                  int nodeCount, uint8_t* channelWeights);
// Makes the root: a locked blend group (so releasing the whole tree keeps it). Null when the
// tree has one already or the pool is empty.
AnimStateNode* bCreateAnimStateRoot(AnimStateTree* tree);

AnimStateNode* bAllocAnimState(AnimStateTree* tree);
AnimStateNode* bCreateAnimState(AnimStateTree* tree, AnimStateNode* parent);
// Null (and the node left alone) when the parent already has 32 children.
AnimStateNode* bLinkAnimState(AnimStateNode* node, AnimStateNode* parent);
// 0 (nothing moved) when the new parent already has 32 children.
int bReparentAnimState(AnimStateTree* tree, AnimStateNode* node, AnimStateNode* parent);
void bReplaceAnimState(AnimStateTree* tree, AnimStateNode* oldNode, AnimStateNode* newNode);
void bSortAnimStateChildren(AnimStateNode* node);
// 1 when a comes after b (lower priority), -1 when before, 0 for equal priorities.
int CompareAnimStatePriority(const AnimStateNode* a, const AnimStateNode* b);
AnimStateNode* bPromoteFollowOn(AnimStateTree* tree, AnimStateNode* node);
// Releases the node (the root for null) with its subtree: 1 released, 0 declined because the
// node or a descendant is locked.
int bReleaseNodeTree(AnimStateTree* tree, AnimStateNode* node);
// Calls the node's callback with `code` when it has one and the code's mask bit is set, ORs
// the result into the repeat word and returns it; 0 otherwise.
int bCallAnimStateCallback(AnimStateTree* tree, AnimStateNode* node, int code);
// Sets the dirty flag on the node and every ancestor.
void bMarkAnimStateDirty(AnimStateNode* node);
int bCountAnimStateChildren(const AnimStateNode* node);

using AnimStateVisitor = void (*)(AnimStateNode* node, void* data);
// Each child in ring order, then its subtree; the node itself is not visited.
void bForEachChildState(AnimStateNode* node, AnimStateVisitor visit, void* data);
// The node, then the subtrees of the children taking part in evaluation.
void bForEachActiveState(AnimStateNode* node, AnimStateVisitor visit, void* data);

// Fixed-size slots over one block, with a byte map (0 free, 1 taken).
struct SlotPool {
    uint8_t* base;
    uint32_t slotSize;
    uint32_t slotCount;
    uint8_t* map;
};
constexpr size_t SlotPoolSize(size_t pointerWidth)
{
    return (2 * pointerWidth + 8 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(SlotPoolSize(4) == 16);
static_assert(SlotPoolSize(sizeof(void*)) == sizeof(SlotPool));

void bInitSlotPool(SlotPool* pool, void* base, uint32_t slotSize, uint32_t slotCount, uint8_t* map);
void bClearSlotPool(SlotPool* pool);
void* bTakeSlot(SlotPool* pool);
// Addresses that are not a slot's start are ignored.
void bGiveBackSlot(SlotPool* pool, void* slot);
// -1 for an address that is not a slot's start.
int bSlotIndex(const SlotPool* pool, const void* slot);
void* bSlotAddress(const SlotPool* pool, int index);

struct BoundedPtrList {
    void** items;
    uint32_t capacity;
    uint32_t count;
};
constexpr size_t BoundedPtrListSize(size_t pointerWidth)
{
    return (pointerWidth + 8 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(BoundedPtrListSize(4) == 12);
static_assert(BoundedPtrListSize(sizeof(void*)) == sizeof(BoundedPtrList));

void bInitPtrList(BoundedPtrList* list, uint32_t capacity, void** items);
void bClearPtrList(BoundedPtrList* list);
// Count 0 and the first item null.
void bResetPtrList(BoundedPtrList* list);
// 1 stored, 0 full.
int bPushPtrList(BoundedPtrList* list, void* item);
void* bPtrListAt(const BoundedPtrList* list, uint32_t index);
