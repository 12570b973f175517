#include "engine/world/overlay_set_draw_hooks.h"

#include "engine/core/port_slot.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"

namespace {

constinit HookSlot<OverlaySetDrawPort> g_port;

} // namespace

void OverlaySetDrawPort::DrawOverlaySets(CQMode_World* world)
{
    world->VisitDrawnOverlaySets([](CQBehaviour* set, void*) { set->Render2D(); }, nullptr);
}

OverlaySetDrawPort& GetOverlaySetDrawPort()
{
    return g_port.Get();
}

OverlaySetDrawPort* SetOverlaySetDrawPort(OverlaySetDrawPort* port)
{
    return g_port.Set(port);
}
