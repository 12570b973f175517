#include "engine/overlays/alteration_target_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<AlterationTargetPort> g_port;

} // namespace

LightChannels* AlterationTargetPort::LightChannelsOf(CQBehaviour* /*light*/)
{
    lightChannelsOf_.Tell("AlterationTargetPort::LightChannelsOf", "the lighting code", "nothing answered");
    return nullptr;
}

AlterationTargetPort& GetAlterationTargetPort()
{
    return g_port.Get();
}

AlterationTargetPort* SetAlterationTargetPort(AlterationTargetPort* port)
{
    return g_port.Set(port);
}
