#include "engine/objects/character_physics.h"

#include "engine/objects/foot_placement.h"
#include "engine/objects/simulation_object.h"
#include "engine/objects/simulation_object_controller.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_contact.h"

static_assert(kSimCharacterJumping == kWalkerLaunched, "a launched walker answers the jumping bit");

namespace {

CQSimulationObject* ObjectOf(SimulationObjectBase* object)
{
    return dynamic_cast<CQSimulationObject*>(object);
}

SimSystemRecord* SystemOf(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    return o != nullptr && o->objectKind == kSimObjectSystem ? o->system : nullptr;
}

SimActor* FirstPart(const SimSystemRecord* system)
{
    return system != nullptr && system->bodyCount > 0 ? system->bodies[0] : nullptr;
}

} // namespace

bool CharacterPhysics::HasPhysics(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    if (o == nullptr)
        return false;
    return o->objectKind == kSimObjectSystem ? o->system != nullptr : o->body != nullptr;
}

int CharacterPhysics::Mode(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    if (o == nullptr)
        return kSimObjectModeNone;
    switch (o->objectKind) {
    case kSimObjectBody:
        return kSimObjectModeBody;
    case kSimObjectSystem:
        return kSimObjectModeSystem;
    default:
        return kSimObjectModeNone;
    }
}

SimActor* CharacterPhysics::Body(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    return o != nullptr && o->objectKind == kSimObjectBody ? o->body : nullptr;
}

SimActor* CharacterPhysics::MainBody(SimulationObjectBase* object)
{
    SimSystemRecord* system = SystemOf(object);
    if (system == nullptr)
        return nullptr;
    return system->referenceBody != nullptr ? system->referenceBody : FirstPart(system);
}

SimActor* CharacterPhysics::FirstBody(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    if (o == nullptr)
        return nullptr;
    return o->objectKind == kSimObjectSystem ? FirstPart(o->system) : o->body;
}

SimCharacter* CharacterPhysics::CreateCharacter(SimulationObjectBase* object, int create, int a, int b, int c)
{
    CQSimulationObject* o = ObjectOf(object);
    if (o == nullptr)
        return nullptr;
    SimulationObjectListener* made = o->CreateController(create, a, b, c);
    return AsSimCharacter(dynamic_cast<SimulationObjectController*>(made));
}

SimCharacter* CharacterPhysics::Character(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    if (o == nullptr)
        return nullptr;
    return AsSimCharacter(dynamic_cast<SimulationObjectController*>(o->listener));
}

CharacterContactFunction CharacterPhysics::ContactCallback(SimulationObjectBase* object)
{
    CQSimulationObject* o = ObjectOf(object);
    return o != nullptr ? o->contactCallback : nullptr;
}

void CharacterPhysics::SetContactCallback(SimulationObjectBase* object, CharacterContactFunction function)
{
    if (CQSimulationObject* o = ObjectOf(object))
        o->SetContactCallback(static_cast<SimObjectPairFunction>(function));
}

bool CharacterPhysics::SupportNormal(SimActor* body, Vector3* normal)
{
    if (body == nullptr)
        return false;
    const auto* support = static_cast<const SimContact*>(static_cast<void*>(body->supportContact));
    if (support == nullptr)
        return false;
    const Vector3& n = support->contact.normal;
    // The contact's normal points from its second body to its first.
    *normal = support->actorB == body ? Vector3{-n.x, -n.y, -n.z, 1.0f} : Vector3{n.x, n.y, n.z, 1.0f};
    return true;
}

void CharacterPhysics::SetVelocity(SimCharacter* character, const Vector3& velocity, int add, int store)
{
    if (character != nullptr)
        AsWalker(character)->SetVelocity(velocity, add, store);
}

void CharacterPhysics::SetMoveVelocity(SimCharacter* character, const Vector3& velocity, int flag)
{
    if (character != nullptr)
        AsWalker(character)->SetMoveInput(velocity, flag);
}

uint32_t CharacterPhysics::Flags(SimCharacter* character)
{
    return character != nullptr ? AsWalker(character)->options : 0;
}

int32_t CharacterPhysics::OnGround(SimCharacter* character)
{
    return character != nullptr && AsWalker(character)->Grounded() ? 1 : 0;
}

SimLegIK* CharacterPhysics::LegIK(SimCharacter* character)
{
    return character != nullptr ? AsSimLegIK(AsWalker(character)->footPlacement) : nullptr;
}

SimLegIK* CharacterPhysics::SetupLegIK(SimCharacter* character, int enable, uint32_t skeletonKind,
                                       const uint32_t* feet, const uint32_t* knees, const uint32_t* hips, int count,
                                       int a, int b)
{
    if (character == nullptr)
        return nullptr;
    return AsSimLegIK(AsWalker(character)->EnableFootPlacement(enable, skeletonKind, feet, knees, hips, count,
                                                               uint32_t(a), uint32_t(b)));
}

void CharacterPhysics::SetLegIKRequestSource(SimLegIK* record, FootPlacementPoseSource* source)
{
    if (record != nullptr)
        AsFootPlacement(record)->poseSource = source;
}
