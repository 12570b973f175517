#pragma once
// Pools of interchangeable world nodes. A source node's pool info holds its `NodePool` (the
// source node and its clones); other nodes draw from that pool through a `NodePoolReference`
// in their own pool info, and every node a reference hands out takes the drawing node's
// settings (it is the template) unless it carries them already.

#include "engine/world/node_link_behaviours.h"

#include <cstdint>

class CQBehaviour;
struct CQDataReader;
class CQWorldNode;

// Pool-reference flags (own node and released are kPoolReferenceOwnNode and
// kPoolReferenceReleased).
constexpr uint32_t kPoolReferenceUnresolved = 0x2;
constexpr uint32_t kPoolReferenceCopyOrientation = 0x4;
constexpr uint32_t kPoolReferenceCopyScale = 0x8;
constexpr uint32_t kPoolReferenceCopyInstance = 0x20;
constexpr uint32_t kPoolReferenceCopyBehaviourInstances = 0x40;
constexpr uint32_t kPoolReferenceDefaults =
    kPoolReferenceCopyScale | kPoolReferenceCopyInstance | kPoolReferenceCopyBehaviourInstances;
// The state flags a template hands on: sector update and refresh, the four draw callbacks,
// sector bind and unbind.
constexpr uint32_t kPoolTemplateStateMask = 0x13F;

// Node pool flags.
constexpr uint32_t kNodePoolStarted = 0x1;
constexpr uint32_t kNodePoolNoSourceReference = 0x2;

// Node flag: the node stays with the reference record it has.
constexpr uint32_t kNodeLockedInPool = 0x800000;
// The effect's first designer switch, read when a pooled node is chosen.
constexpr uint32_t kEffectFirstSwitch = 0x1;

// Reads an effect behaviour's flags word. The effects sit above the world, so the engine's
// start-up installs their reader (none: every effect answers 0).
using EffectFlagsReader = uint32_t (*)(const CQBehaviour* effect);
EffectFlagsReader SetEffectFlagsReader(EffectFlagsReader reader);
uint32_t ReadEffectFlags(const CQBehaviour* effect);

class NodePoolReference : public NodePoolReferenceObject {
public:
    // A reference owned by `owner`: to a pool, or (pool null) to the source node named by
    // the hash, resolved at the pool-start stage. The flags get the creation defaults.
    NodePoolReference(CQWorldNode* owner, NodePoolObject* pool, uint32_t sourceHash);

    void Start() override;
    CQWorldNode* GetNode(int32_t index, CQWorldNode* asker) override;
    // Makes `node` carry the owning node's settings when it carries another template's.
    virtual void ApplyTemplate(CQWorldNode* node);

    CQWorldNode* node;
    // The hash and the pool are kept apart: the hash is never read as an address.
    uint32_t sourceHash = 0;
    NodePoolObject* sourcePool = nullptr;
};

// A source node's pool: the source (member 0) and its members, handed out first free
// (hidden and not locked), otherwise, when asked to take one whatever, the one after the
// last handed out.
class NodePool : public NodePoolObject {
public:
    static constexpr int kMaxMembers = 64;

    explicit NodePool(CQWorldNode* source) : source(source) {}
    // A pool of `size` nodes (the source and size - 1 clones of it, made at Start), keeping
    // `reserve` members back for recycling.
    NodePool(CQWorldNode* source, int32_t size, uint16_t reserve);

    // Makes the clones asked for (each named by its number alone),
    // then enrols the source and every member: each gets a membership record naming the
    // source as the node whose settings it carries.
    void Start() override;
    // Index 0: only a free member; otherwise a busy one when none is free.
    CQWorldNode* GetNode(int32_t index, CQWorldNode* asker) override;
    void NotifyEmpty() override { ++emptyNotices; }
    void LockMember(int32_t index, int lock) override;
    // A member to enrol at Start (the source is enrolled first); 0 when the pool is full.
    int AddMember(CQWorldNode* member);

    // Switches the member of that index into use or out of it, on a started pool. Into use:
    // recycles first, then marks the slot used and switches the member on; 0 when the slot
    // was in use already. Out of use: frees the slot, makes every handle taken to the member
    // fail, resets its behaviours and switches it off; 0 when it was not in use. The lock
    // stays either way; an index outside the members answers 0.
    int SetMemberActive(int32_t index, int active);
    // With a reserve, once no more than the reserve is left free, the slot in use longest is
    // freed and its member's effects switched off.
    void Recycle();
    int32_t UsedCount() const;

    CQWorldNode* source;
    uint32_t poolFlags = 0;
    // Clones still to make at Start, and the members kept back for recycling.
    int32_t clonesWanted = 0;
    uint16_t reserve = 0;
    CQWorldNode* members[kMaxMembers] = {};
    bool locked[kMaxMembers] = {};
    // The order a slot was taken in (0: free); the smallest in use is the oldest.
    uint32_t usedSince[kMaxMembers] = {};
    uint32_t useCounter = 0;
    int32_t count = 0;
    int32_t lastHanded = -1;
    int32_t emptyNotices = 0;
};

// The membership record's release: a member drawing through a reference of its own (and no
// pool of its own) marks the reference released or not; any other asks its pool to lock or
// let go of the member.
void ReleasePoolMember(PoolMembershipRecord* record, int lock);

// The pool values of a node's designer data: a size above 1 makes the node a pool's source;
// a source name makes it draw from that source's pool, with two switches (copy the
// orientation, copy the scale).
void ReadNodePoolInfo(CQWorldNode* node, CQDataReader& reader);

// Every behaviour of the node told to reset (or to switch its effect off), with recursive the
// children's too in child order, then the same on the node a node reference placed here.
void ResetBehaviours(CQWorldNode* node, int recursive);
void SwitchOffEffects(CQWorldNode* node, int recursive);

// The node's pool info when it has one (nothing is made), or null.
korvex::engine::BehaviourPoolInfo* FindPoolInfo(const CQWorldNode* node);
