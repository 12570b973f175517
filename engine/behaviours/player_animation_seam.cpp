#include "engine/behaviours/player_animation_seam.h"

#include "engine/animation/actor_instance.h"
#include "engine/core/port_slot.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constinit StandInSlot<PlayerAnimationPort> g_port;

} // namespace

PlayerAnimNode* PlayerAnimationPort::AddAnimGroup(CQActorInstance* /*model*/, uint32_t /*nameHash*/)
{
    addAnimGroup_.Tell("PlayerAnimationPort::AddAnimGroup", "the player's animation tree", "nothing answered");
    return nullptr;
}

PlayerAnimNode* PlayerAnimationPort::AddAnimLeaf(CQActorInstance* /*model*/, PlayerAnimNode* /*group*/,
                                                 uint32_t /*animation*/)
{
    addAnimLeaf_.Tell("PlayerAnimationPort::AddAnimLeaf", "the player's animation tree", "nothing answered");
    return nullptr;
}

bool PlayerAnimationPort::RemoveNode(CQActorInstance* /*model*/, PlayerAnimNode* /*node*/)
{
    removeNode_.Tell("PlayerAnimationPort::RemoveNode", "the player's animation tree", "nothing answered");
    return false;
}

PlayerAnimNode* PlayerAnimationPort::OtherTopLevelNode(CQActorInstance* /*model*/, PlayerAnimNode* /*keep*/)
{
    otherTopLevelNode_.Tell("PlayerAnimationPort::OtherTopLevelNode", "the player's animation tree",
                            "nothing answered");
    return nullptr;
}

void PlayerAnimationPort::SetNodeBlend(PlayerAnimNode* /*node*/, float /*target*/, float /*seconds*/, float /*start*/,
                                       uint32_t /*flags*/)
{
    setNodeBlend_.Tell("PlayerAnimationPort::SetNodeBlend", "the player's animation tree", "nothing done");
}

bool PlayerAnimationPort::RootMotion(CQActorInstance* /*model*/, Vector3* /*displacement*/, float* /*step*/)
{
    rootMotion_.Tell("PlayerAnimationPort::RootMotion", "the player's animation tree", "nothing answered");
    return false;
}

bool PlayerAnimationPort::RootTurn(CQActorInstance* /*model*/, Quaternion* /*turn*/)
{
    rootTurn_.Tell("PlayerAnimationPort::RootTurn", "the player's animation tree", "nothing answered");
    return false;
}

bool PlayerAnimationPort::HasActor(CQActorInstance* model)
{
    return model != nullptr && model->actor != nullptr;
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
