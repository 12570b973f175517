#include "engine/physics/sim_world_port.h"

#include "engine/core/port_slot.h"
#include "engine/physics/world/sim_world_setup.h"

namespace {

constinit PortSlot<SimWorldPort> g_port;

} // namespace

int SimWorldPort::CreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                              int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity,
                              uint32_t userValue, int32_t solverRows, uint32_t userValue2)
{
    return simCreateWorld(world, pairCapacity, flags, materials, materialCount, contactCapacity, jointCapacity,
                          userValue, solverRows, userValue2) != nullptr;
}

void SimWorldPort::SetParameters(SimWorld* world, int32_t type, float scale, float value, float unused, float step)
{
    simWorldSetParameters(world, type, scale, value, unused, step);
}

void SimWorldPort::SetGravity(SimWorld* world, const Vector3& gravity)
{
    simWorldSetGravity(world, gravity);
}

void SimWorldPort::SetRestThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g)
{
    simWorldSetRestThresholds(world, a, b, c, d, e, f, g);
}

void SimWorldPort::SetContactStiffness(SimWorld* world, float stiffness)
{
    simWorldSetContactStiffness(world, stiffness);
}

void SimWorldPort::SetStepLength(SimWorld* world, float step)
{
    simWorldSetStepLength(world, step);
}

// The step proper comes with the world's update; until then only the clock advances.
void SimWorldPort::Step(SimWorld* world, float timeStep, int32_t, int32_t)
{
    world->time += timeStep;
}

void SimWorldPort::DestroyWorld(SimWorld* world)
{
    // A record that was never created (or is destroyed already) holds nothing.
    if (world->block)
        simDestroyWorld(world);
}

SimWorldPort& GetSimWorldPort()
{
    return g_port.Get();
}

SimWorldPort* SetSimWorldPort(SimWorldPort* port)
{
    return g_port.Set(port);
}

void simWorldStep(SimWorld* world, float timeStep, int32_t flags, int32_t argument)
{
    GetSimWorldPort().Step(world, timeStep, flags, argument);
}
