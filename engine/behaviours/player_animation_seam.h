#pragma once
// What the third-person player asks of its model's animation: a "move" group of three leaves
// at the top of the animation tree, blend fades on those leaves, the root motion and root turn
// of the last animation update, and whether the skeleton has a bone of a name. A stand-in
// until the actor library's animation tree reaches the engine: there is no tree (so no group
// and no blends, each call saying so once in the debug log), and bones are probed through the
// model's own node table.

#include "engine/core/port_slot.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQActorInstance;
struct PlayerAnimNode;

class PlayerAnimationPort {
public:
    virtual ~PlayerAnimationPort() = default;

    // The model has an actor record (its skeleton and animation state).
    virtual bool HasActor(CQActorInstance* model);
    // AddAnimGroup(root, name, 0); null when none is made.
    virtual PlayerAnimNode* AddAnimGroup(CQActorInstance* model, uint32_t nameHash);
    // AddAnimLeaf(group, animation, 1.0, 0, 0, -1, 0); null when the model lacks the animation.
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

private:
    // Each call says once that it did nothing.
    StandInNotice addAnimGroup_;
    StandInNotice addAnimLeaf_;
    StandInNotice removeNode_;
    StandInNotice otherTopLevelNode_;
    StandInNotice setNodeBlend_;
    StandInNotice rootMotion_;
    StandInNotice rootTurn_;
};

PlayerAnimationPort& GetPlayerAnimationPort();
// Installs the port (null: the fallback) and returns the one it replaces.
PlayerAnimationPort* SetPlayerAnimationPort(PlayerAnimationPort* port);
