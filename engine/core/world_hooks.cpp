#include "engine/core/world_hooks.h"

#include "engine/core/port_slot.h"
#include "platform/kernel/log/messages.h"

namespace {

// Without plane sets nothing is known: everything crosses.
constexpr int kPlaneSetsCrossing = 2;

constinit HookSlot<WorldPort> g_port;

} // namespace

void WorldPort::SetWorldClassName(const char* className)
{
    if (toldNoWorldClass_)
        return;
    toldNoWorldClass_ = true;
    bkMessage("SetWorldClassName: no world system; world class \"%s\" not used\n", className);
}

void WorldPort::FindOrCreateWorld(const char* name, const char*, int)
{
    // Said once: a boot line may name several worlds, and the first says it for all.
    if (toldNoWorld_)
        return;
    toldNoWorld_ = true;
    bkMessage("FindOrCreateWorld: no world system; world \"%s\" not loaded\n", name);
}

int WorldPort::TestNodePlaneSetsSphere(const CQWorldNode*, const Vector3&, float, uint64_t mask, uint64_t* crossing)
{
    *crossing = mask;
    return kPlaneSetsCrossing;
}

int WorldPort::TestNodePlaneSetsBox(const CQWorldNode*, const Vector3&, const Vector3&, uint64_t mask,
                                    uint64_t* crossing)
{
    *crossing = mask;
    return kPlaneSetsCrossing;
}

WorldPort& GetWorldPort()
{
    return g_port.Get();
}

WorldPort* SetWorldPort(WorldPort* port)
{
    return g_port.Set(port);
}
