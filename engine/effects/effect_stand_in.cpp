#include "engine/effects/effect_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<EffectPort> g_port;

} // namespace

EffectPort& GetEffectPort()
{
    return g_port.Get();
}

EffectPort* SetEffectPort(EffectPort* port)
{
    return g_port.Set(port);
}
