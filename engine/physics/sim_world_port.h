#pragma once
// The calls through which the engine creates, configures, steps and destroys a simulation
// world. The simulation subsystem installs its own port from the composition root; until then
// the fallback keeps the values in the world record and a step only advances its clock.

#include "engine/physics/sim_world.h"

#include <cstdint>

// simWorldStep's flags argument that keeps the world's own flags.
constexpr int32_t kSimStepKeepFlags = INT32_MIN;

class SimWorldPort {
public:
    virtual ~SimWorldPort() = default;

    // Allocates the world's bodies, joints (0 or less: the default count), contacts and solver
    // rows; 1, or 0 when it could not.
    virtual int CreateWorld(SimWorld* world, int32_t bodyCapacity, uint32_t flags, void* reserved, int32_t zero,
                            int32_t jointCapacity, int32_t contactCapacity, int32_t zero2, int32_t solverRows,
                            int32_t lastArgument);
    // Type, unit scale, a parameter value, the maximum step and the step size; gravity becomes
    // -9.8 x scale along y.
    virtual void SetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep,
                               float step);
    // Zero gravity sets the world's flag 0x40.
    virtual void SetGravity(SimWorld* world, const Vector3& gravity);
    // Stores a², b², c², d², e (flag 0x100000 when e > 0), f² and g.
    virtual void SetThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g);
    virtual void SetValue(SimWorld* world, float value);
    virtual void SetStepSize(SimWorld* world, float step);
    virtual void Step(SimWorld* world, float timeStep, int32_t flags, int32_t argument);
    virtual void DestroyWorld(SimWorld* world);
};

// The port in use: the installed one, else the fallback.
SimWorldPort& GetSimWorldPort();
// Installs a port (null restores the fallback); returns the previous one.
SimWorldPort* SetSimWorldPort(SimWorldPort* port);

// The simulation calls, through the port.
int simCreateWorld(SimWorld* world, int32_t bodyCapacity, uint32_t flags, void* reserved, int32_t zero,
                   int32_t jointCapacity, int32_t contactCapacity, int32_t zero2, int32_t solverRows,
                   int32_t lastArgument);
void simWorldSetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep, float step);
void simWorldSetGravity(SimWorld* world, const Vector3& gravity);
void simWorldSetThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g);
void simWorldSetValue(SimWorld* world, float value);
void simWorldSetStepSize(SimWorld* world, float step);
void simWorldStep(SimWorld* world, float timeStep, int32_t flags, int32_t argument);
void simDestroyWorld(SimWorld* world);
