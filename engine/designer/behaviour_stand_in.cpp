#include "engine/designer/behaviour_stand_in.h"

#include "engine/core/port_slot.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/log/messages.h"

namespace {

constinit StandInSlot<BehaviourPort> g_port;

} // namespace

void BehaviourPort::NotifyBehaviour(CQBehaviour* /*behaviour*/, CQMode_World* /*world*/, uint32_t /*pass*/)
{
    notifyBehaviour_.Tell("BehaviourPort::NotifyBehaviour", "the designer values' behaviour port", "nothing done");
}

void BehaviourPort::ActivateBehaviour(CQBehaviour* /*behaviour*/, CQMode_World* /*world*/, int32_t /*a*/, int32_t /*b*/)
{
    activateBehaviour_.Tell("BehaviourPort::ActivateBehaviour", "the designer values' behaviour port", "nothing done");
}

void BehaviourPort::DeactivateBehaviour(CQBehaviour* /*behaviour*/)
{
    deactivateBehaviour_.Tell("BehaviourPort::DeactivateBehaviour", "the designer values' behaviour port",
                              "nothing done");
}

CQBehaviour* BehaviourPort::CloneBehaviour(CQBehaviour* /*behaviour*/, CQSector* /*sector*/, CQWorldNode* /*node*/)
{
    cloneBehaviour_.Tell("BehaviourPort::CloneBehaviour", "the designer values' behaviour port", "nothing answered");
    return nullptr;
}

void BehaviourPort::DestroyBehaviour(CQBehaviour* /*behaviour*/)
{
    destroyBehaviour_.Tell("BehaviourPort::DestroyBehaviour", "the designer values' behaviour port", "nothing done");
}

void BehaviourPort::SetBehaviourNode(CQBehaviour* /*behaviour*/, CQWorldNode* /*node*/)
{
    setBehaviourNode_.Tell("BehaviourPort::SetBehaviourNode", "the designer values' behaviour port", "nothing done");
}

CQWorldNode* BehaviourPort::BehaviourNode(CQBehaviour* /*behaviour*/)
{
    behaviourNode_.Tell("BehaviourPort::BehaviourNode", "the designer values' behaviour port", "nothing answered");
    return nullptr;
}

CQBehaviour* BehaviourPort::CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode*)
{
    if (stateCount == 0)
        return nullptr;
    if (!toldNoStateMachines_) {
        toldNoStateMachines_ = true;
        bkMessage("CreateStateMachine: no behaviour system; a state machine's data cannot be passed over, "
                  "reading stops\n");
    }
    reader->status = CQDataReader::kStatusRanOut;
    return nullptr;
}

CQBehaviour* BehaviourPort::CreateScriptBehaviour(CQDataReader* reader, CQWorldNode*)
{
    // No script class is registered: the record's instance goes again and one hash, the
    // script's own data, is dropped, so the stream stays aligned.
    if (CQEntityClass* instance = reader->ReadEntityInstance(reader->owner, 1, 0, nullptr))
        instance->Release();
    reader->ReadHash();
    return nullptr;
}

BehaviourPort& GetBehaviourPort()
{
    return g_port.Get();
}

BehaviourPort* SetBehaviourPort(BehaviourPort* port)
{
    return g_port.Set(port);
}
