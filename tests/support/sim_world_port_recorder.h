#pragma once
// A simulation world port for tests: logs every call with its arguments, then does what the
// fallback does (a real world, with collision node pools for its tree); installed while it
// lives.

#include "engine/physics/sim_world_port.h"
#include "support/node_pools.h"

#include <vector>

namespace test_support {

struct SimWorldCall {
    enum Kind { Create, Parameters, Gravity, Thresholds, Value, StepSize, Step, Destroy } kind;
    const SimWorld* world;
    int32_t ints[6];
    float floats[7];
};

class SimWorldPortRecorder : public SimWorldPort {
public:
    SimWorldPortRecorder();
    ~SimWorldPortRecorder() override;
    SimWorldPortRecorder(const SimWorldPortRecorder&) = delete;
    SimWorldPortRecorder& operator=(const SimWorldPortRecorder&) = delete;

    int CreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                    int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity, uint32_t userValue,
                    int32_t solverRows, uint32_t userValue2) override;
    void SetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep,
                       float step) override;
    void SetGravity(SimWorld* world, const Vector3& gravity) override;
    void SetRestThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g) override;
    void SetContactStiffness(SimWorld* world, float stiffness) override;
    void SetStepLength(SimWorld* world, float step) override;
    void Step(SimWorld* world, float timeStep, int32_t flags, int32_t argument) override;
    void DestroyWorld(SimWorld* world) override;

    // The calls of one kind, in order.
    std::vector<SimWorldCall> Of(SimWorldCall::Kind kind) const;

    std::vector<SimWorldCall> calls;

private:
    ScopedNodePools pools_;
    SimWorldPort* saved_;
};

} // namespace test_support
