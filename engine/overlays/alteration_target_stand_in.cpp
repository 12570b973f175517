#include "engine/overlays/alteration_target_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<AlterationTargetPort> g_port;

} // namespace

AlterationTargetPort& GetAlterationTargetPort()
{
    return g_port.Get();
}

AlterationTargetPort* SetAlterationTargetPort(AlterationTargetPort* port)
{
    return g_port.Set(port);
}
