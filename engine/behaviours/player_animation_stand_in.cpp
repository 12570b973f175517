#include "engine/behaviours/player_animation_stand_in.h"

#include "engine/core/port_slot.h"
#include "engine/animation/actor_instance.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constinit PortSlot<PlayerAnimationPort> g_port;

} // namespace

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
