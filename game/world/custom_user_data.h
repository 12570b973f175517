#pragma once
// The game's per-node data: every game behaviour carries a WendralCustomUserData block (the
// movement slots through which designer actions move, turn and shake a node, and the material
// slots that animate two constants of its material) and hangs it on its node through a small
// kind-0 behaviour, so that feature actions that only know a node can find the block.
//
// A node keeps at most one such behaviour. It lives exactly as long as both its node and the
// game behaviour that owns the block: whichever goes first takes the link down, so a lookup
// never answers a block that has been freed.

#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQWorldNode;

// Movement kinds, each with its bit in the active mask.
constexpr int kMovementMove = 0;
constexpr int kMovementRotate = 1;
constexpr int kMovementShake = 2;
constexpr int kMovementKinds = 3;

// End modes of a movement or material animation.
constexpr int32_t kAnimationEndStop = 0;
constexpr int32_t kAnimationEndBackAndForth = 1;
constexpr int32_t kAnimationEndContinue = 2;

// Easings.
constexpr int32_t kEasingLinear = 0;
constexpr int32_t kEasingIn = 1;
constexpr int32_t kEasingOut = 2;
constexpr int32_t kEasingInOut = 3;

// The eased share of an animation: t = elapsed / duration within 0..1, then t, 1 - cos(t pi/2),
// sin(t pi/2) or (1 - cos(t pi)) / 2 by easing, 1 for any other easing, kept within 0..1. A
// duration of 0 or less is over at once (1), so that no step divides by it.
float WendralEasedValue(int32_t easing, float elapsed, float duration);
// A step is finished when its eased value is within one float epsilon of 1.
constexpr float kEaseFinishedMargin = 0.000011920929f;
inline bool WendralEaseFinished(float eased) { return 1.0f - eased <= kEaseFinishedMargin; }

// Rotate interpolation kinds.
constexpr int32_t kRotateSlerpPerpendicular = 1;

// One movement's parameters; the three kinds share the layout, and a field a kind does not
// read is still there. Holds a node pointer: 8 bytes wider in the 64-bit build.
struct WendralMovementBlock {
    CQWorldNode* node;
    float elapsed;
    float intervalTimer;  // shake
    float duration;
    int32_t paused;
    int32_t endMode;
    int32_t easing;       // move, rotate
    float start[4];       // move: position; rotate: orientation; shake: rest position
    float end[4];         // move: position; rotate: orientation; shake: amplitude x, y, z
    union {
        int32_t interpolation;  // rotate: 1 perpendicular slerp, otherwise plain slerp
        float randomRange;      // shake
    };
    float interval;          // shake: seconds between jolts
    int32_t rotateWithNode;  // shake: 1 turns the jolts with the node
};

struct WendralMovementSlots {
    uint32_t activeMask;
    WendralMovementBlock blocks[kMovementKinds];

    // Copies the block in and runs the kind; nothing when the kind runs already. Starting a
    // rotation first marks the block's node, its descendants and the records they ride as
    // rotated, so their matrices take the turn into account.
    void Start(int kind, const WendralMovementBlock& block);
    bool IsActive(int kind) const;
    void Stop(int kind);
    void SetPaused(int kind, int32_t value);
    // Steps the running kinds (move, rotate, shake, in that order) by dt seconds.
    void Update(float dt);
    // The same by the frame's time step.
    void Update();
};

// Where the movements read a node's pose: relative to the node it rides when it rides one,
// else its moving transform; the origin (identity) without a transform.
Vector3 WendralMovementNodePosition(CQWorldNode* node);
Quaternion WendralMovementNodeRotation(CQWorldNode* node);

// Material slots: 0 animates the tint alpha, 1 the UV offset.
constexpr int kMaterialSlotTintAlpha = 0;
constexpr int kMaterialSlotUvOffset = 1;
constexpr int kMaterialSlots = 2;

struct WendralMaterialSlot {
    uint8_t index;  // also its bit in the mask
    CQWorldNode* node;
    float duration;
    float elapsed;
    int32_t paused;
    uint8_t pass;
    uint32_t constantHash;  // "TintColor" or "UVMulXYAddZW"
    int32_t endMode;
    int32_t easing;
    // Slot 0: start alpha, end alpha. Slot 1: start u, start v, end u, end v.
    float values[4];
};

struct WendralMaterialSlots {
    uint32_t activeMask;
    WendralMaterialSlot slots[kMaterialSlots];

    bool IsActive(int slot) const;
    // The slot to fill, its bit set; null when it runs already (or there is no such slot).
    WendralMaterialSlot* Begin(int slot);
    void Stop(int slot);
    void SetPaused(int slot, int32_t value);
    // Steps the running slots by dt seconds: each reads its constant, changes its alpha or UV
    // offset and writes the four values back for its pass.
    void Update(float dt);
    void Update();
    // The fourth value of the slot's constant on the node's prop material, or 1.0 without a
    // node, prop, material instance or constant.
    float GetTintAlpha(int slot) const;
};

// How the material slots and the player reach the constant of a node's prop material: the
// four values of the constant named by its hash, read or written for a pass. False when the
// node has no prop, material instance or such constant. Replaceable, so that the slots can be
// driven without a display; null restores the material instance's own access.
struct NodeMaterialConstantPort {
    bool (*read)(CQWorldNode* node, uint8_t pass, uint32_t nameHash, float out[4]);
    bool (*write)(CQWorldNode* node, uint8_t pass, uint32_t nameHash, const float values[4]);
};
const NodeMaterialConstantPort* SetNodeMaterialConstantPort(const NodeMaterialConstantPort* port);
bool ReadNodeMaterialConstant(CQWorldNode* node, uint8_t pass, uint32_t nameHash, float out[4]);
bool WriteNodeMaterialConstant(CQWorldNode* node, uint8_t pass, uint32_t nameHash, const float values[4]);
// The material instance of the first material of the node's prop model, or null.
struct bdMaterialInstance;
struct bdMaterialConstant;
bdMaterialInstance* PropMaterialInstance(CQWorldNode* node);

// A prop's first material instance with the two constants a game prop writes in pass 0 of its
// technique: the vertex constant "UVMulXYAddZW" and the pixel constant of `pixelNameHash`. A
// constant that is not one register of four values counts as absent; without a material all
// three are null.
struct PropMaterialConstants {
    bdMaterialInstance* instance = nullptr;
    const bdMaterialConstant* uv = nullptr;
    const bdMaterialConstant* pixel = nullptr;
};
PropMaterialConstants FindPropMaterialConstants(CQWorldNode* node, uint32_t pixelNameHash);

struct WendralCustomUserData {
    WendralMovementSlots movements;
    WendralMaterialSlots materials;

    // Nothing runs: both masks and every block zero, then each material slot's index and the
    // hash of its constant's name.
    void Init();
};

class WendralCustomUserDataBehaviour;

// What a game behaviour keeps beside its block: the block and the behaviour that hangs it on
// a node, if any. The holder and that behaviour point at each other; each clears the other's
// link when it goes.
class WendralUserDataHolder {
public:
    WendralUserDataHolder() { block.Init(); }
    // Takes the attach behaviour off its node and frees it.
    ~WendralUserDataHolder();
    WendralUserDataHolder(const WendralUserDataHolder&) = delete;
    WendralUserDataHolder& operator=(const WendralUserDataHolder&) = delete;

    // Hangs the block on the node (see WendralCustomUserDataBehaviour::Attach).
    void AttachTo(CQWorldNode* node);
    // Takes the attach behaviour off its node and frees it; nothing when none.
    void Detach();
    // The behaviour hanging this block on a node, or null.
    WendralCustomUserDataBehaviour* Attached() const { return attached_; }

    WendralCustomUserData block;

private:
    friend class WendralCustomUserDataBehaviour;
    WendralCustomUserDataBehaviour* attached_ = nullptr;
};

// The kind-0 behaviour that names its node's block. Registered under its class name; never
// copied with its node (the copy's own game behaviour hangs its own block).
class WendralCustomUserDataBehaviour : public CQBehaviour {
public:
    static constexpr char kClassName[] = "WendralCustomUserDataBehaviour";
    static constexpr uint8_t kKind = 0;

    explicit WendralCustomUserDataBehaviour(CQWorldNode* node);
    // Clears its holder's link.
    ~WendralCustomUserDataBehaviour() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Hangs a block on the node: a behaviour from the default heap naming the block, added to
    // the node. Called at every stage, so repeated calls change nothing: a node already
    // carrying an attach behaviour keeps it (the first game behaviour to attach wins), and a
    // holder already attached to this node stays. A holder attached elsewhere (its behaviour
    // moved to another node) leaves the old node first. 1 when the holder's block hangs on the
    // node afterwards; 0 otherwise (no node, another block there, no memory).
    static int Attach(CQWorldNode* node, WendralUserDataHolder* holder);
    // The block of the node's kind-0 behaviour when that behaviour is of this class; null for
    // no node, no kind-0 behaviour or one of another class.
    static WendralCustomUserData* Get(const CQWorldNode* node);
    // The node's attach behaviour anywhere in its chain, or null.
    static WendralCustomUserDataBehaviour* FindOn(const CQWorldNode* node);

    WendralCustomUserData* Block() const { return holder_ != nullptr ? &holder_->block : nullptr; }

private:
    friend class WendralUserDataHolder;
    WendralUserDataHolder* holder_ = nullptr;
};
