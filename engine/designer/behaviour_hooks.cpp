#include "engine/designer/behaviour_hooks.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/log/messages.h"

namespace {

constinit HookSlot<BehaviourPort> g_port;

} // namespace

CQBehaviour* BehaviourPort::CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode*)
{
    if (stateCount == 0)
        return nullptr;
    if (!toldNoStateMachines_.exchange(true, std::memory_order_relaxed))
        bkMessage("CreateStateMachine: no behaviour system; a state machine's data cannot be passed over, "
                  "reading stops\n");
    reader->status = CQDataReader::kStatusRanOut;
    return nullptr;
}

CQBehaviour* BehaviourPort::CreateScriptBehaviour(CQDataReader* reader, CQWorldNode*)
{
    // No script class exists: the record's instance goes again and one hash, the script's own
    // data, is dropped, so the stream stays aligned.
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
