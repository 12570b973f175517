#include "engine/objects/simulation_control_physics.h"

#include "engine/collision/sim_actor.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"

namespace {

SimSystemRecord* SystemOf(CQWorldNode* node)
{
    const CQSimulationObject* object = CQSimulationObject::Of(node);
    return object != nullptr && object->objectKind == kSimObjectSystem ? object->system : nullptr;
}

SimSystemController* Controller(void* part)
{
    return static_cast<SimSystemController*>(part);
}

SimSystemRecord* System(void* system)
{
    return static_cast<SimSystemRecord*>(system);
}

SimActor* Body(void* body)
{
    return static_cast<SimActor*>(body);
}

constexpr int32_t kForwardGear = 0;
constexpr int32_t kReverseGear = 1;

} // namespace

void* SimulationControlPhysics::FindSystemPart(CQWorldNode* node, uint32_t nameKey)
{
    return simSystemFindController(SystemOf(node), nameKey);
}

int32_t SimulationControlPhysics::PartKind(void* part)
{
    return part != nullptr ? int32_t(Controller(part)->type) : -1;
}

void SimulationControlPhysics::SetPartReverse(void* part, int reverse)
{
    SimSystemController* controller = Controller(part);
    if (controller != nullptr && controller->type == kSimControllerGearbox)
        controller->params.gearbox.currentGear = reverse != 0 ? kReverseGear : kForwardGear;
}

void SimulationControlPhysics::SetControllerPower(void* part, float power)
{
    if (part != nullptr)
        simControllerSetPower(Controller(part), power);
}

void SimulationControlPhysics::SetPartTorque(void* part, float torque)
{
    SimSystemController* controller = Controller(part);
    if (controller == nullptr || controller->type != kSimControllerGearbox)
        return;
    if (SimCurve* curve = controller->params.gearbox.torqueCurve)
        curve->scale = torque;
}

void* SimulationControlPhysics::FindSystem(CQWorldNode* node)
{
    return SystemOf(node);
}

void SimulationControlPhysics::SetSystemFlags(void* system, uint32_t mask, uint32_t value)
{
    simSystemSetFlags(System(system), mask, value);
}

void SimulationControlPhysics::SetSystemMode(void* system, int32_t mode, int32_t argument)
{
    simSystemSetMode(System(system), mode, nullptr, argument, 0);
}

void SimulationControlPhysics::SetSystemVelocity(void* system, const Vector3& velocity)
{
    simSystemSetVelocity(System(system), velocity, 1, 0);
}

void SimulationControlPhysics::SetSystemAngularVelocity(void* system, const Vector3& velocity)
{
    simSystemSetAngularVelocity(System(system), velocity, 1, 0);
}

void* SimulationControlPhysics::FindBody(CQWorldNode* node)
{
    const CQSimulationObject* object = CQSimulationObject::Of(node);
    return object != nullptr && object->objectKind == kSimObjectBody ? object->body : nullptr;
}

uint32_t SimulationControlPhysics::BodyFlags(void* body)
{
    return body != nullptr ? Body(body)->flags : 0;
}

void SimulationControlPhysics::SetBodyFlags(void* body, uint32_t mask, uint32_t value)
{
    if (body != nullptr)
        simActorSetFlags(Body(body), mask, value);
}

void SimulationControlPhysics::SetBodyVelocity(void* body, const Vector3& velocity, int ownAxes)
{
    if (body != nullptr)
        simActorSetVelocity(Body(body), velocity, ownAxes != 0 ? kSimFrameBody : kSimFrameWorld);
}

void SimulationControlPhysics::SetBodyAngularVelocity(void* body, const Vector3& velocity)
{
    if (body != nullptr)
        simActorSetAngularVelocity(Body(body), velocity, kSimFrameWorld);
}
