#include "engine/world/room_tree_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<RoomTreePort> g_port;

} // namespace

RoomTreePort& GetRoomTreePort()
{
    return g_port.Get();
}

RoomTreePort* SetRoomTreePort(RoomTreePort* port)
{
    return g_port.Set(port);
}
