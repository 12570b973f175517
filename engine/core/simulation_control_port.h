#pragma once
// The controllable parts of simulated systems as the controller-power features reach them: a
// node's simulation-object behaviour drives a simulation system whose parts are found by name
// key and given a power. The composition root installs the simulation objects' own port; until
// one is, no node has a system and the features do nothing.

#include <cstdint>

class CQWorldNode;

// Parts of this kind take their power as a magnitude and a reverse flag for the direction.
constexpr int32_t kGearboxPartKind = 4;

class SimulationControlPort {
public:
    virtual ~SimulationControlPort() = default;

    // The part with the name key in the system of the node's simulation-object behaviour;
    // null when the node has no such behaviour, it has no system, or no part has the key.
    virtual void* FindSystemPart(CQWorldNode* /*node*/, uint32_t /*nameKey*/) { return nullptr; }
    virtual int32_t PartKind(void* /*part*/) { return 0; }
    virtual void SetPartReverse(void* /*part*/, int /*reverse*/) {}
    // Sets the part's power by its kind and wakes its body when the value changed.
    virtual void SetControllerPower(void* /*part*/, float /*power*/) {}
};

SimulationControlPort& GetSimulationControlPort();
// Installs a port (null restores the fallback); returns the previous one.
SimulationControlPort* SetSimulationControlPort(SimulationControlPort* port);
