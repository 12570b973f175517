#include "engine/animation/actor_library.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<ActorLibrary> g_port;

} // namespace

bool ActorLibrary::DescribeModel(const void*, ModelInfo* out)
{
    *out = ModelInfo{};
    return false;
}

void ActorLibrary::GetActorBox(const bActor*, Vector3* min, Vector3* max)
{
    *min = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    *max = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

void ActorLibrary::GetActorMotion(const bActor*, Vector3* position, Quaternion* rotation)
{
    *position = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    *rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

ActorLibrary& GetActorLibrary()
{
    return g_port.Get();
}

ActorLibrary* SetActorLibrary(ActorLibrary* port)
{
    return g_port.Set(port);
}
