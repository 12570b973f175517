#include "engine/physics/character_hooks.h"

#include "engine/core/port_slot.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_setup.h"

namespace {

constinit HookSlot<CharacterPort> g_port;

} // namespace

bool CharacterPort::InPhysicsWorld(SimActor* body)
{
    return body != nullptr && body->world != nullptr;
}

Vector3 CharacterPort::WorldGravity(SimActor* body)
{
    if (body == nullptr || body->world == nullptr)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    return body->world->gravity;
}

float CharacterPort::GravityFactor(SimActor* body)
{
    return body != nullptr ? body->gravityScale : 1.0f;
}

uint32_t CharacterPort::State(SimActor* body)
{
    return body != nullptr ? body->state : 0;
}

void CharacterPort::GravityDirection(SimActor* body, Vector3* out)
{
    if (body == nullptr) {
        *out = {0.0f, -1.0f, 0.0f, 1.0f};
        return;
    }
    simActorGetGravityDirection(body, out);
}

CQWorldNode* CharacterPort::Node(SimActor* body)
{
    return body != nullptr ? static_cast<CQWorldNode*>(body->worldNode) : nullptr;
}

void CharacterPort::SetNode(SimActor* body, CQWorldNode* node)
{
    if (body != nullptr)
        body->worldNode = node;
}

Vector3 CharacterPort::Velocity(SimActor* body)
{
    Vector3 v = {0.0f, 0.0f, 0.0f, 1.0f};
    if (body != nullptr)
        simActorGetVelocity(body, &v, kSimFrameWorld);
    return v;
}

void CharacterPort::SetBodyVelocity(SimActor* body, const Vector3& velocity)
{
    if (body != nullptr)
        simActorSetVelocity(body, velocity, kSimFrameWorld);
}

void CharacterPort::SetIntegrateCallback(SimActor* body, CharacterIntegrateFunction function)
{
    if (body != nullptr && body->world != nullptr)
        simWorldSetIntegrator(body->world, function);
}

void CharacterPort::SetFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    if (body != nullptr)
        simActorSetFlags(body, mask, values);
}

void CharacterPort::AddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point)
{
    if (body != nullptr)
        simActorAddForceAtPoint(body, force, point);
}

CharacterPort& GetCharacterPort()
{
    return g_port.Get();
}

CharacterPort* SetCharacterPort(CharacterPort* port)
{
    return g_port.Set(port);
}

SimActor* CharacterMoveBody(SimulationObjectBase* object)
{
    if (object == nullptr)
        return nullptr;
    CharacterPort& port = GetCharacterPort();
    switch (port.Mode(object)) {
    case kSimObjectModeBody:
        return port.Body(object);
    case kSimObjectModeSystem: {
        SimActor* main = port.MainBody(object);
        return port.InPhysicsWorld(main) ? main : nullptr;
    }
    default:
        return nullptr;
    }
}
