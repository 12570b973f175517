#include "engine/physics/joint_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<JointPort> g_port;

} // namespace

JointPort& GetJointPort()
{
    return g_port.Get();
}

JointPort* SetJointPort(JointPort* port)
{
    return g_port.Set(port);
}
