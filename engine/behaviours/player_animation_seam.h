#pragma once
// What the third-person player asks of its model's animation: a "move" group of three leaves
// at the top of the actor's animation state tree, blend fades on those leaves, the root motion
// and root turn of the last animation update, and whether the skeleton has a bone of a name.
// The fallback works on the actor library's own tree and bones; tests replace it.

#include "engine/core/port_slot.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQActorInstance;
// A node of the actor's animation state tree.
struct PlayerAnimNode;

class PlayerAnimationPort {
public:
    virtual ~PlayerAnimationPort() = default;

    // The model has an actor record (its skeleton and animation state).
    virtual bool HasActor(CQActorInstance* model);
    // A blend group carrying the name, at the top of the tree with full weight; null when the
    // model has no tree or its pool is used up.
    virtual PlayerAnimNode* AddAnimGroup(CQActorInstance* model, uint32_t nameHash);
    // A leaf under the group looping the animation at its own speed from its start, at full
    // weight; null when the model lacks the animation.
    virtual PlayerAnimNode* AddAnimLeaf(CQActorInstance* model, PlayerAnimNode* group, uint32_t animation);
    // Takes the node and its subtree out of the tree; false (leaving it) when the animation
    // layer keeps it or a node below it.
    virtual bool RemoveNode(CQActorInstance* model, PlayerAnimNode* node);
    // The first top-level node other than `keep`, or null.
    virtual PlayerAnimNode* OtherTopLevelNode(CQActorInstance* model, PlayerAnimNode* keep);
    // Fades the node's blend to the target over the seconds (start -1: from where it is).
    virtual void SetNodeBlend(PlayerAnimNode* node, float target, float seconds, float start,
                              uint32_t flags);
    // The root displacement of the last update and that update's step in 60ths; false without.
    virtual bool RootMotion(CQActorInstance* model, Vector3* displacement, float* step);
    // The turn the animation made at the root; false without.
    virtual bool RootTurn(CQActorInstance* model, Quaternion* turn);
    // By the exact-case name hash, else the case-folded one.
    virtual bool HasBone(CQActorInstance* model, const char* name);
};

PlayerAnimationPort& GetPlayerAnimationPort();
// Installs the port (null: the fallback) and returns the one it replaces.
PlayerAnimationPort* SetPlayerAnimationPort(PlayerAnimationPort* port);
