#include "engine/effects/effect_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<EffectPort> g_port;

} // namespace

void EffectPort::SetStartTimeOffset(CQBehaviour* /*effect*/, float /*seconds*/)
{
    setStartTimeOffset_.Tell("EffectPort::SetStartTimeOffset", "the effect system", "nothing done");
}

EffectPort& GetEffectPort()
{
    return g_port.Get();
}

EffectPort* SetEffectPort(EffectPort* port)
{
    return g_port.Set(port);
}
