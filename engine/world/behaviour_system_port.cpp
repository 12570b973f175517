#include "engine/world/behaviour_system_port.h"

#include "engine/registry/data_reader.h"
#include "engine/world/behaviour.h"

CQBehaviour* BehaviourSystemPort::CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode* node)
{
    return reader->CreateStateMachine(stateCount, node);
}

CQBehaviour* BehaviourSystemPort::CreateScriptBehaviour(CQDataReader* reader, CQWorldNode* node)
{
    return reader->CreateScriptBehaviour(node);
}

void BehaviourSystemPort::NotifyBehaviour(CQBehaviour* behaviour, CQMode_World* world, uint32_t pass)
{
    behaviour->Notify(world, int(pass));
}

void BehaviourSystemPort::ActivateBehaviour(CQBehaviour* behaviour, CQMode_World* world, int32_t a, int32_t b)
{
    behaviour->Activate(world, a, b);
}

void BehaviourSystemPort::DeactivateBehaviour(CQBehaviour* behaviour)
{
    behaviour->Deactivate();
}

CQBehaviour* BehaviourSystemPort::CloneBehaviour(CQBehaviour* behaviour, CQSector* sector, CQWorldNode* node)
{
    // The copy belongs to the new container, not to the node's behaviour list.
    return behaviour->Clone(sector, node, false, nullptr);
}

void BehaviourSystemPort::DestroyBehaviour(CQBehaviour* behaviour)
{
    behaviour->OnNodeRelease();
    delete behaviour;
}

void BehaviourSystemPort::SetBehaviourNode(CQBehaviour* behaviour, CQWorldNode* node)
{
    behaviour->node = node;
}

CQWorldNode* BehaviourSystemPort::BehaviourNode(CQBehaviour* behaviour)
{
    return behaviour->node;
}
