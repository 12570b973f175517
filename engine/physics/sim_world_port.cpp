#include "engine/physics/sim_world_port.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<SimWorldPort> g_port;

constexpr float kStandardGravity = -9.8f;
constexpr uint32_t kSimWorldZeroGravity = 0x40;
constexpr uint32_t kSimWorldRestThresholdSet = 0x100000;

} // namespace

int SimWorldPort::CreateWorld(SimWorld* world, int32_t bodyCapacity, uint32_t flags, void*, int32_t,
                              int32_t jointCapacity, int32_t contactCapacity, int32_t, int32_t solverRows,
                              int32_t lastArgument)
{
    world->bodyCapacity = bodyCapacity;
    world->createFlags = flags;
    world->flags = flags;
    world->jointCapacity = jointCapacity;
    world->contactCapacity = contactCapacity;
    world->solverRowCapacity = solverRows;
    world->lastArgument = lastArgument;
    return 1;
}

void SimWorldPort::SetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep,
                                 float step)
{
    world->type = type;
    world->unitScale = unitScale;
    world->baseValue = value;
    world->maximumStep = maximumStep;
    world->stepLength = step;
    world->gravity = {0.0f, kStandardGravity * unitScale, 0.0f, 0.0f};
}

void SimWorldPort::SetGravity(SimWorld* world, const Vector3& gravity)
{
    world->gravity = gravity;
    if (gravity.x == 0.0f && gravity.y == 0.0f && gravity.z == 0.0f)
        world->flags |= kSimWorldZeroGravity;
}

void SimWorldPort::SetThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g)
{
    const float values[7] = {a * a, b * b, c * c, d * d, e, f * f, g};
    for (int i = 0; i < 7; ++i)
        world->thresholds[i] = values[i];
    if (e > 0.0f)
        world->flags |= kSimWorldRestThresholdSet;
}

void SimWorldPort::SetValue(SimWorld* world, float value)
{
    world->solverValue = value;
}

void SimWorldPort::SetStepSize(SimWorld* world, float step)
{
    world->stepLength = step;
}

void SimWorldPort::Step(SimWorld* world, float timeStep, int32_t, int32_t)
{
    world->time += timeStep;
}

void SimWorldPort::DestroyWorld(SimWorld*) {}

SimWorldPort& GetSimWorldPort()
{
    return g_port.Get();
}

SimWorldPort* SetSimWorldPort(SimWorldPort* port)
{
    return g_port.Set(port);
}

int simCreateWorld(SimWorld* world, int32_t bodyCapacity, uint32_t flags, void* reserved, int32_t zero,
                   int32_t jointCapacity, int32_t contactCapacity, int32_t zero2, int32_t solverRows,
                   int32_t lastArgument)
{
    return GetSimWorldPort().CreateWorld(world, bodyCapacity, flags, reserved, zero, jointCapacity, contactCapacity,
                                         zero2, solverRows, lastArgument);
}

void simWorldSetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep, float step)
{
    GetSimWorldPort().SetParameters(world, type, unitScale, value, maximumStep, step);
}

void simWorldSetGravity(SimWorld* world, const Vector3& gravity)
{
    GetSimWorldPort().SetGravity(world, gravity);
}

void simWorldSetThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g)
{
    GetSimWorldPort().SetThresholds(world, a, b, c, d, e, f, g);
}

void simWorldSetValue(SimWorld* world, float value)
{
    GetSimWorldPort().SetValue(world, value);
}

void simWorldSetStepSize(SimWorld* world, float step)
{
    GetSimWorldPort().SetStepSize(world, step);
}

void simWorldStep(SimWorld* world, float timeStep, int32_t flags, int32_t argument)
{
    GetSimWorldPort().Step(world, timeStep, flags, argument);
}

void simDestroyWorld(SimWorld* world)
{
    GetSimWorldPort().DestroyWorld(world);
}
