#include "engine/behaviours/player_animation_seam.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_nodes.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/core/port_slot.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constinit SeamSlot<PlayerAnimationPort> g_port;

constexpr float kFullWeight = 1.0f;
constexpr float kAtOnce = 0.0f;
constexpr float kFromCurrent = -1.0f;
constexpr float kOwnLength = 1.0f;  // the leaf plays at the animation's own speed
constexpr uint32_t kForEver = kLoopForEver;

Actor* RecordOf(CQActorInstance* model)
{
    return model != nullptr && model->actor != nullptr ? GetActorLibrary().ActorRecord(model->actor) : nullptr;
}

AnimStateTree* TreeOf(CQActorInstance* model)
{
    AnimStateTree* tree = bActorStateTree(RecordOf(model));
    return tree != nullptr && tree->root != nullptr ? tree : nullptr;
}

AnimStateNode* StateOf(PlayerAnimNode* node)
{
    return reinterpret_cast<AnimStateNode*>(node);
}

PlayerAnimNode* HandleOf(AnimStateNode* node)
{
    return reinterpret_cast<PlayerAnimNode*>(node);
}

// The model's animation by name key: through the actor's lookup (its animation data), else in
// the actor's own data.
const ActorAnim* FindAnimation(const Actor* actor, uint32_t key)
{
    if (actor->resolver != nullptr)
        return actor->resolver(actor->owner, key);
    return actor->data != nullptr ? bFindActorAnim(actor->data, key) : nullptr;
}

} // namespace

bool PlayerAnimationPort::HasActor(CQActorInstance* model)
{
    return model != nullptr && model->actor != nullptr;
}

PlayerAnimNode* PlayerAnimationPort::AddAnimGroup(CQActorInstance* model, uint32_t nameHash)
{
    AnimStateTree* tree = TreeOf(model);
    AnimStateNode* group = tree != nullptr ? bCreateAnimState(tree, nullptr) : nullptr;
    if (group == nullptr)
        return nullptr;
    bStartNodeGroup(tree, group, reinterpret_cast<const void*>(uintptr_t(nameHash)), 0);
    bSetNodeBlend(group, kFullWeight, kAtOnce, kFromCurrent, 0);
    return HandleOf(group);
}

PlayerAnimNode* PlayerAnimationPort::AddAnimLeaf(CQActorInstance* model, PlayerAnimNode* group, uint32_t animation)
{
    AnimStateTree* tree = TreeOf(model);
    if (tree == nullptr || group == nullptr)
        return nullptr;
    const ActorAnim* anim = FindAnimation(tree->actor, animation);
    if (anim == nullptr)
        return nullptr;
    AnimStateNode* leaf = bCreateAnimState(tree, StateOf(group));
    if (leaf == nullptr)
        return nullptr;
    bStartNodeAnimation(tree, leaf, anim, kOwnLength, 0.0f, 0, kForEver);
    bSetNodeBlend(leaf, kFullWeight, kAtOnce, kFromCurrent, 0);
    return HandleOf(leaf);
}

bool PlayerAnimationPort::RemoveNode(CQActorInstance* model, PlayerAnimNode* node)
{
    AnimStateTree* tree = TreeOf(model);
    // Null would be the whole tree; the player never asks for that.
    if (tree == nullptr || node == nullptr)
        return false;
    return bReleaseNodeTree(tree, StateOf(node)) == 1;
}

PlayerAnimNode* PlayerAnimationPort::OtherTopLevelNode(CQActorInstance* model, PlayerAnimNode* keep)
{
    AnimStateTree* tree = TreeOf(model);
    AnimStateNode* first = tree != nullptr ? tree->root->firstChild : nullptr;
    if (first == nullptr)
        return nullptr;
    AnimStateNode* at = first;
    do {
        if (at != StateOf(keep))
            return HandleOf(at);
        at = at->next;
    } while (at != first);
    return nullptr;
}

void PlayerAnimationPort::SetNodeBlend(PlayerAnimNode* node, float target, float seconds, float start,
                                       uint32_t flags)
{
    bSetNodeBlend(StateOf(node), target, seconds, start, flags);
}

bool PlayerAnimationPort::RootMotion(CQActorInstance* model, Vector3* displacement, float* step)
{
    Actor* actor = RecordOf(model);
    if (actor == nullptr)
        return false;
    bGetActorMotion(actor, displacement, nullptr);
    // An actor with a tree is advanced by its tree, which keeps the step it last blended.
    if (step != nullptr)
        *step = actor->animStates != nullptr ? actor->animStates->lastBlendStep : actor->lastStep;
    return true;
}

bool PlayerAnimationPort::RootTurn(CQActorInstance* model, Quaternion* turn)
{
    Actor* actor = RecordOf(model);
    if (actor == nullptr)
        return false;
    bGetActorMotion(actor, nullptr, turn);
    return true;
}

bool PlayerAnimationPort::HasBone(CQActorInstance* model, const char* name)
{
    if (model == nullptr || name == nullptr)
        return false;
    return model->FindActorNode(HashNameExact(name)) != nullptr || model->FindActorNode(HashName(name)) != nullptr;
}

PlayerAnimationPort& GetPlayerAnimationPort()
{
    return g_port.Get();
}

PlayerAnimationPort* SetPlayerAnimationPort(PlayerAnimationPort* port)
{
    return g_port.Set(port);
}
