#include "support/character_port_recorder.h"

#include <string>

namespace test_support {

namespace {

// Bodies, characters and leg records are numbered handles, never dereferenced.
template <class T>
T* HandleOf(uintptr_t number, uintptr_t space)
{
    return reinterpret_cast<T*>(space * 0x10000 + number * 16);
}
constexpr uintptr_t kBodySpace = 4;
constexpr uintptr_t kCharacterSpace = 5;
constexpr uintptr_t kLegSpace = 6;

} // namespace

RecordingCharacterPort::RecordingCharacterPort() : previous_(SetCharacterPort(this)) {}

RecordingCharacterPort::~RecordingCharacterPort()
{
    SetCharacterPort(previous_);
}

CharacterContactFunction RecordingCharacterPort::ContactCallback(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.contact : nullptr;
}

void RecordingCharacterPort::SetContactCallback(SimulationObjectBase* object, CharacterContactFunction function)
{
    ObjectRecord& record = objects[object];
    record.contact = function;
    ++record.contactCalls;
    calls.push_back("SetContactCallback");
}

CQWorldNode* RecordingCharacterPort::Node(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() ? found->second.node : nullptr;
}

void RecordingCharacterPort::SetNode(SimActor* body, CQWorldNode* node)
{
    if (body != nullptr)
        bodies[body].node = node;
}

Vector3 RecordingCharacterPort::Velocity(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() ? found->second.velocity : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

void RecordingCharacterPort::SetBodyVelocity(SimActor* body, const Vector3& velocity)
{
    if (body == nullptr)
        return;
    BodyRecord& record = bodies[body];
    record.velocity = velocity;
    record.velocitiesSet.push_back(velocity);
    calls.push_back("SetBodyVelocity");
}

void RecordingCharacterPort::SetIntegrateCallback(SimActor* body, CharacterIntegrateFunction function)
{
    if (body == nullptr)
        return;
    BodyRecord& record = bodies[body];
    record.integrate = function;
    ++record.integrateCalls;
    calls.push_back("SetIntegrateCallback");
}

SimActor* RecordingCharacterPort::NewBody()
{
    SimActor* body = HandleOf<SimActor>(++bodyCount_, kBodySpace);
    bodies[body];
    return body;
}

bool RecordingCharacterPort::HasPhysics(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() && found->second.physics;
}

int RecordingCharacterPort::Mode(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.mode : kSimObjectModeNone;
}

SimActor* RecordingCharacterPort::Body(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.body : nullptr;
}

SimActor* RecordingCharacterPort::MainBody(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.mainBody : nullptr;
}

SimActor* RecordingCharacterPort::FirstBody(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.firstBody : nullptr;
}

SimCharacter* RecordingCharacterPort::CreateCharacter(SimulationObjectBase* object, int create, int a, int b, int c)
{
    calls.push_back("CreateCharacter " + std::to_string(create) + " " + std::to_string(a) + " " + std::to_string(b) +
                    " " + std::to_string(c));
    ObjectRecord& o = objects[object];
    ++o.characterCalls;
    if (create != 0 && o.makesCharacter && o.character == nullptr) {
        o.character = HandleOf<SimCharacter>(++characterCount_, kCharacterSpace);
        characters[o.character];
    }
    return o.character;
}

SimCharacter* RecordingCharacterPort::Character(SimulationObjectBase* object)
{
    auto found = objects.find(object);
    return found != objects.end() ? found->second.character : nullptr;
}

bool RecordingCharacterPort::InPhysicsWorld(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() && found->second.inWorld;
}

Vector3 RecordingCharacterPort::WorldGravity(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() && found->second.inWorld ? found->second.gravity : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

float RecordingCharacterPort::GravityFactor(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() ? found->second.gravityFactor : 1.0f;
}

uint32_t RecordingCharacterPort::State(SimActor* body)
{
    auto found = bodies.find(body);
    return found != bodies.end() ? found->second.state : 0;
}

bool RecordingCharacterPort::SupportNormal(SimActor* body, Vector3* normal)
{
    auto found = bodies.find(body);
    if (found == bodies.end() || !found->second.hasSupport)
        return false;
    *normal = found->second.supportNormal;
    return true;
}

void RecordingCharacterPort::GravityDirection(SimActor* body, Vector3* out)
{
    auto found = bodies.find(body);
    *out = found != bodies.end() ? found->second.gravityDirection : Vector3{0.0f, -1.0f, 0.0f, 1.0f};
}

void RecordingCharacterPort::SetFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    BodyRecord& b = bodies[body];
    b.flagMask |= mask;
    b.flagValues = (b.flagValues & ~mask) | (values & mask);
    calls.push_back("SetFlags");
}

void RecordingCharacterPort::AddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point)
{
    bodies[body].forces.push_back(force);
    calls.push_back(point != nullptr ? "AddForceAtPoint point" : "AddForceAtPoint centre");
}

void RecordingCharacterPort::SetVelocity(SimCharacter* character, const Vector3& velocity, int add, int store)
{
    characters[character].velocities.push_back({velocity, add, store});
    calls.push_back("SetVelocity");
}

void RecordingCharacterPort::SetMoveVelocity(SimCharacter* character, const Vector3& velocity, int flag)
{
    characters[character].moves.push_back(velocity);
    calls.push_back("SetMoveVelocity " + std::to_string(flag));
}

uint32_t RecordingCharacterPort::Flags(SimCharacter* character)
{
    return characters[character].flags;
}

int32_t RecordingCharacterPort::OnGround(SimCharacter* character)
{
    return characters[character].onGround;
}

SimLegIK* RecordingCharacterPort::LegIK(SimCharacter* character)
{
    return characters[character].legIK;
}

void RecordingCharacterPort::SetLegIKRequestSource(SimLegIK* record, FootPlacementPoseSource* source)
{
    legIKSources[record] = source;
}

SimLegIK* RecordingCharacterPort::SetupLegIK(SimCharacter* character, int enable, uint32_t skeletonKind,
                                             const uint32_t* feet, const uint32_t* knees, const uint32_t* hips,
                                             int count, int, int)
{
    CharacterRecord& c = characters[character];
    CharacterRecord::LegSetup setup{skeletonKind, {}, {}, {}};
    for (int i = 0; i < count; ++i) {
        setup.feet.push_back(feet[i]);
        setup.knees.push_back(knees[i]);
        setup.hips.push_back(hips[i]);
    }
    c.legSetups.push_back(setup);
    if (enable == 0 || c.legIK != nullptr)
        return nullptr;
    c.legIK = HandleOf<SimLegIK>(uintptr_t(c.legSetups.size()), kLegSpace);
    return c.legIK;
}

} // namespace test_support
