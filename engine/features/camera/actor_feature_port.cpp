#include "engine/features/camera/actor_feature_port.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<ActorFeaturePort> g_port;

} // namespace

ActorFeaturePort& GetActorFeaturePort()
{
    return g_port.Get();
}

ActorFeaturePort* SetActorFeaturePort(ActorFeaturePort* port)
{
    return g_port.Set(port);
}
