#include "support/sim_world_port_recorder.h"

namespace test_support {

namespace {

SimWorldCall Call(SimWorldCall::Kind kind, const SimWorld* world)
{
    SimWorldCall call{};
    call.kind = kind;
    call.world = world;
    return call;
}

} // namespace

SimWorldPortRecorder::SimWorldPortRecorder() : saved_(SetSimWorldPort(this)) {}

SimWorldPortRecorder::~SimWorldPortRecorder()
{
    SetSimWorldPort(saved_ == this ? nullptr : saved_);
}

int SimWorldPortRecorder::CreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                                      int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity,
                                      uint32_t userValue, int32_t solverRows, uint32_t userValue2)
{
    SimWorldCall call = Call(SimWorldCall::Create, world);
    const int32_t ints[6] = {pairCapacity, int32_t(flags), contactCapacity, jointCapacity, solverRows,
                             int32_t(userValue2)};
    for (int i = 0; i < 6; ++i)
        call.ints[i] = ints[i];
    calls.push_back(call);
    return SimWorldPort::CreateWorld(world, pairCapacity, flags, materials, materialCount, contactCapacity,
                                     jointCapacity, userValue, solverRows, userValue2);
}

void SimWorldPortRecorder::SetParameters(SimWorld* world, int32_t type, float unitScale, float value, float maximumStep,
                                     float step)
{
    SimWorldCall call = Call(SimWorldCall::Parameters, world);
    call.ints[0] = type;
    call.floats[0] = unitScale;
    call.floats[1] = value;
    call.floats[2] = maximumStep;
    call.floats[3] = step;
    calls.push_back(call);
    SimWorldPort::SetParameters(world, type, unitScale, value, maximumStep, step);
}

void SimWorldPortRecorder::SetGravity(SimWorld* world, const Vector3& gravity)
{
    SimWorldCall call = Call(SimWorldCall::Gravity, world);
    call.floats[0] = gravity.x;
    call.floats[1] = gravity.y;
    call.floats[2] = gravity.z;
    calls.push_back(call);
    SimWorldPort::SetGravity(world, gravity);
}

void SimWorldPortRecorder::SetRestThresholds(SimWorld* world, float a, float b, float c, float d, float e, float f, float g)
{
    SimWorldCall call = Call(SimWorldCall::Thresholds, world);
    const float values[7] = {a, b, c, d, e, f, g};
    for (int i = 0; i < 7; ++i)
        call.floats[i] = values[i];
    calls.push_back(call);
    SimWorldPort::SetRestThresholds(world, a, b, c, d, e, f, g);
}

void SimWorldPortRecorder::SetContactStiffness(SimWorld* world, float stiffness)
{
    SimWorldCall call = Call(SimWorldCall::Value, world);
    call.floats[0] = stiffness;
    calls.push_back(call);
    SimWorldPort::SetContactStiffness(world, stiffness);
}

void SimWorldPortRecorder::SetStepLength(SimWorld* world, float step)
{
    SimWorldCall call = Call(SimWorldCall::StepSize, world);
    call.floats[0] = step;
    calls.push_back(call);
    SimWorldPort::SetStepLength(world, step);
}

void SimWorldPortRecorder::Step(SimWorld* world, float timeStep, int32_t flags, int32_t argument)
{
    SimWorldCall call = Call(SimWorldCall::Step, world);
    call.floats[0] = timeStep;
    call.floats[1] = world->stepLength;  // the step size the world steps with
    call.ints[0] = flags;
    call.ints[1] = argument;
    calls.push_back(call);
    SimWorldPort::Step(world, timeStep, flags, argument);
}

void SimWorldPortRecorder::DestroyWorld(SimWorld* world)
{
    calls.push_back(Call(SimWorldCall::Destroy, world));
    SimWorldPort::DestroyWorld(world);
}

std::vector<SimWorldCall> SimWorldPortRecorder::Of(SimWorldCall::Kind kind) const
{
    std::vector<SimWorldCall> found;
    for (const SimWorldCall& call : calls)
        if (call.kind == kind)
            found.push_back(call);
    return found;
}

} // namespace test_support
