#include "game/world/game_behaviours.h"

#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

int ForwardNotifyToInstance(CQBehaviour* behaviour, CQMode_World* world, int stage)
{
    CQEntityClass* instance = behaviour->instance;
    if (instance == nullptr)
        return 0;
    CQWorldNode* node = behaviour->node;
    if (node != nullptr && !node->IsNone() && instance == node->EntityInstance())
        return 0;
    instance->ResolveReferences(world, node, uint32_t(stage));
    return 1;
}

uint32_t CWendralProp::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralProp::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

uint32_t CWendralBehaviour::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

uint32_t CWendralGroup::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralGroup::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourGroup::IsA(typeId);
}

uint32_t CWendralPlainBehaviour::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlainBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

uint32_t CWendralSpline::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralSpline::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourSpline::IsA(typeId);
}

uint32_t CWendralParticleSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralParticleSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourParticleSystem::IsA(typeId);
}
