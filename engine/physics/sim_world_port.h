#pragma once
// The calls through which the engine creates, configures, steps and destroys a simulation
// world. The fallback makes and configures a real world (engine/physics/world/sim_world_setup.h);
// until the step is built its step only advances the world's clock. Tests install their own.

#include "engine/physics/sim_world.h"

#include <cstdint>

// simWorldStep's flags argument that keeps the world's own flags.
constexpr int32_t kSimStepKeepFlags = INT32_MIN;

class SimWorldPort {
public:
    virtual ~SimWorldPort() = default;

    // Creates the world in the given record (simCreateWorld's arguments); 1, or 0 when it could not.
    virtual int CreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                            int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity,
                            uint32_t userValue, int32_t solverRows, uint32_t userValue2);
    // Type, scale, a parameter value, an unused value and the step length.
    virtual void SetParameters(SimWorld* world, int32_t type, float scale, float value, float unused, float step);
    virtual void SetGravity(SimWorld* world, const Vector3& gravity);
    // Stores a², b², c², d², e (flag 0x100000 when e > 0), f² and g.
    virtual void SetRestThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g);
    virtual void SetContactStiffness(SimWorld* world, float stiffness);
    virtual void SetStepLength(SimWorld* world, float step);
    virtual void Step(SimWorld* world, float timeStep, int32_t flags, int32_t argument);
    virtual void DestroyWorld(SimWorld* world);
};

// The port in use: the installed one, else the fallback.
SimWorldPort& GetSimWorldPort();
// Installs a port (null restores the fallback); returns the previous one.
SimWorldPort* SetSimWorldPort(SimWorldPort* port);

// The step, through the port.
void simWorldStep(SimWorld* world, float timeStep, int32_t flags, int32_t argument);
