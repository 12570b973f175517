#include "support/simulation_control_recorder.h"

namespace test_support {

RecordingSimulationControl::RecordingSimulationControl() : previous_(SetSimulationControlPort(this)) {}

RecordingSimulationControl::~RecordingSimulationControl()
{
    SetSimulationControlPort(previous_);
}

RecordedPart& RecordingSimulationControl::AddPart(CQWorldNode* node, uint32_t nameKey, int32_t kind)
{
    RecordedPart& part = parts_[{node, nameKey}];
    part.kind = kind;
    return part;
}

void* RecordingSimulationControl::FindSystemPart(CQWorldNode* node, uint32_t nameKey)
{
    auto found = parts_.find({node, nameKey});
    return found != parts_.end() ? &found->second : nullptr;
}

int32_t RecordingSimulationControl::PartKind(void* part)
{
    return static_cast<RecordedPart*>(part)->kind;
}

void RecordingSimulationControl::SetPartReverse(void* part, int reverse)
{
    static_cast<RecordedPart*>(part)->reverse = reverse;
}

void RecordingSimulationControl::SetControllerPower(void* part, float power)
{
    auto* recorded = static_cast<RecordedPart*>(part);
    recorded->power = power;
    ++recorded->powerCalls;
}

RecordedSystem& RecordingSimulationControl::AddSystem(CQWorldNode* node, uint32_t flags)
{
    RecordedSystem& system = systems_[node];
    system.flags = flags;
    return system;
}

void* RecordingSimulationControl::FindSystem(CQWorldNode* node)
{
    auto found = systems_.find(node);
    return found != systems_.end() ? &found->second : nullptr;
}

void RecordingSimulationControl::SetSystemFlags(void* system, uint32_t mask, uint32_t value)
{
    auto* recorded = static_cast<RecordedSystem*>(system);
    recorded->flags = (recorded->flags & ~mask) | (value & mask);
    ++recorded->flagCalls;
}

void RecordingSimulationControl::SetSystemMode(void* system, int32_t mode, int32_t argument)
{
    auto* recorded = static_cast<RecordedSystem*>(system);
    recorded->mode = mode;
    recorded->argument = argument;
    ++recorded->modeCalls;
}

void RecordingSimulationControl::SetSystemVelocity(void* system, const Vector3& velocity)
{
    auto* recorded = static_cast<RecordedSystem*>(system);
    recorded->velocity = velocity;
    ++recorded->velocityCalls;
}

void RecordingSimulationControl::SetSystemAngularVelocity(void* system, const Vector3& velocity)
{
    auto* recorded = static_cast<RecordedSystem*>(system);
    recorded->angularVelocity = velocity;
    ++recorded->angularCalls;
}

void RecordingSimulationControl::SetSystemGravityMultiplier(void* system, float multiplier)
{
    auto* recorded = static_cast<RecordedSystem*>(system);
    recorded->gravity = multiplier;
    ++recorded->gravityCalls;
}

void RecordingSimulationControl::SetPartTorque(void* part, float torque)
{
    auto* recorded = static_cast<RecordedPart*>(part);
    recorded->torque = torque;
    ++recorded->torqueCalls;
}

RecordedBody& RecordingSimulationControl::AddBody(CQWorldNode* node, uint32_t flags)
{
    RecordedBody& body = bodies_[node];
    body.flags = flags;
    return body;
}

void* RecordingSimulationControl::FindBody(CQWorldNode* node)
{
    auto found = bodies_.find(node);
    return found != bodies_.end() ? &found->second : nullptr;
}

uint32_t RecordingSimulationControl::BodyFlags(void* body)
{
    return static_cast<RecordedBody*>(body)->flags;
}

void RecordingSimulationControl::SetBodyFlags(void* body, uint32_t mask, uint32_t value)
{
    auto* recorded = static_cast<RecordedBody*>(body);
    recorded->flags = (recorded->flags & ~mask) | (value & mask);
    ++recorded->flagCalls;
}

void RecordingSimulationControl::SetBodyVelocity(void* body, const Vector3& velocity, int ownAxes)
{
    auto* recorded = static_cast<RecordedBody*>(body);
    recorded->velocity = velocity;
    recorded->ownAxes = ownAxes;
    ++recorded->velocityCalls;
}

void RecordingSimulationControl::SetBodyAngularVelocity(void* body, const Vector3& velocity)
{
    auto* recorded = static_cast<RecordedBody*>(body);
    recorded->angularVelocity = velocity;
    ++recorded->angularCalls;
}

void RecordingSimulationControl::SetBodyGravityMultiplier(void* body, float multiplier)
{
    auto* recorded = static_cast<RecordedBody*>(body);
    recorded->gravity = multiplier;
    ++recorded->gravityCalls;
}

void RecordingSimulationControl::EnableCollision(CQWorldNode* node, int on)
{
    collisionCalls.emplace_back(node, on);
}

void RecordingSimulationControl::Freeze(CQWorldNode* node, int freeze, int recursive)
{
    freezeCalls.push_back({node, freeze, recursive});
}

void RecordingSimulationControl::SetDefaultMaterialFriction(int32_t index, float friction)
{
    frictionCalls.emplace_back(index, friction);
}

} // namespace test_support
