#include "engine/core/simulation_control_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<SimulationControlPort> g_port;

} // namespace

SimulationControlPort& GetSimulationControlPort()
{
    return g_port.Get();
}

SimulationControlPort* SetSimulationControlPort(SimulationControlPort* port)
{
    return g_port.Set(port);
}
