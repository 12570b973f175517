#pragma once
// The behaviour system as designer values reach it: the state machines and script behaviours
// that script-container values hold, and what their owners ask of them. The engine's start-up
// installs the behaviour system's own answers. Without them no behaviour exists: a script
// behaviour's record is consumed and none is made, a state machine, whose states cannot be
// passed over unread, stops the reader (said once in the debug log), and the other calls do
// nothing.

#include "engine/core/port_slot.h"

#include <atomic>
#include <cstdint>

struct CQDataReader;
class CQBehaviour;
class CQMode_World;
class CQSector;
class CQWorldNode;

class BehaviourPort {
public:
    virtual ~BehaviourPort() = default;

    // A state machine of `stateCount` states read from the reader, or null.
    virtual CQBehaviour* CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode* node);
    // A script behaviour read from the reader, or null.
    virtual CQBehaviour* CreateScriptBehaviour(CQDataReader* reader, CQWorldNode* node);
    // The behaviour's slots 4 (notify), 5 (activate), 6 (deactivate) and 17 (clone).
    virtual void NotifyBehaviour(CQBehaviour* /*behaviour*/, CQMode_World* /*world*/, uint32_t /*pass*/) {}
    virtual void ActivateBehaviour(CQBehaviour* /*behaviour*/, CQMode_World* /*world*/, int32_t /*a*/,
                                   int32_t /*b*/)
    {
    }
    virtual void DeactivateBehaviour(CQBehaviour* /*behaviour*/) {}
    // A copy for the sector and node that the caller owns (not attached to the node), or null.
    virtual CQBehaviour* CloneBehaviour(CQBehaviour* /*behaviour*/, CQSector* /*sector*/, CQWorldNode* /*node*/)
    {
        return nullptr;
    }
    // Releases the behaviour from its node and deletes it.
    virtual void DestroyBehaviour(CQBehaviour* /*behaviour*/) {}
    virtual void SetBehaviourNode(CQBehaviour* /*behaviour*/, CQWorldNode* /*node*/) {}
    // The node that owns the behaviour, or null.
    virtual CQWorldNode* BehaviourNode(CQBehaviour* /*behaviour*/) { return nullptr; }

private:
    std::atomic<bool> toldNoStateMachines_{false};
};

// The behaviour system in use: the installed port, else the fallback.
BehaviourPort& GetBehaviourPort();
// Installs a port (null restores the fallback); returns the previous one.
BehaviourPort* SetBehaviourPort(BehaviourPort* port);
