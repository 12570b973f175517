#include "engine/animation/actor_feature_seam.h"

#include "engine/animation/actor_feature_calls.h"
#include "engine/core/port_slot.h"

namespace {

constinit SeamSlot<ActorFeaturePort, ActorLibraryFeatureCalls> g_port;

} // namespace

ActorFeaturePort& GetActorFeaturePort()
{
    return g_port.Get();
}

ActorFeaturePort* SetActorFeaturePort(ActorFeaturePort* port)
{
    return g_port.Set(port);
}
