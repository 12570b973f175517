#pragma once
// What the stock players and the roller ball ask of a node's physics: whether the node's
// simulation object has physics, its bodies, its character controller (walking and jumping
// velocities, the on-ground word, leg inverse kinematics) and a few body values. The physics
// object that owns bodies and characters reaches the engine through these hooks, which the
// engine's start-up installs (CharacterPhysics); the fallback knows no physics object, so
// every player walks through its moving transform and no ball is pushed. Body values the body
// record itself holds are read from it by the fallback. A character is a walker controller and
// its leg IK record the walker's foot placement module, which only the simulation objects
// know.

#include "maths/maths_types.h"

#include <cstdint>

class CQWorldNode;
class SimulationObjectBase;
class SimulationObjectController;
struct FootPlacement;
struct FootPlacementPoseSource;
struct SimActor;
struct SimCharacter;
struct SimLegIK;
struct SimWorld;

// A per-object contact function: (world, body, other body, contact records, count, side);
// non-zero accepts the contact.
using CharacterContactFunction = int (*)(SimWorld* world, SimActor* body, SimActor* other, void* records,
                                         intptr_t count, int32_t side);
// A physics world's step for one body: (world, body, time step).
using CharacterIntegrateFunction = void (*)(SimWorld* world, SimActor* body, float step);

// Simulation modes of an object.
constexpr int kSimObjectModeNone = 0;
constexpr int kSimObjectModeBody = 1;
constexpr int kSimObjectModeSystem = 2;

// Body state bits.
constexpr uint32_t kSimBodyStateFlagged = 0x1;    // the character counts it as touching ground
constexpr uint32_t kSimBodyStateResting = 0x80;   // at rest on something (no contact recorded)
// Character flags.
constexpr uint32_t kSimCharacterJumping = 0x20;
constexpr uint32_t kSimCharacterNoLegIK = 0x400;

class CharacterPort {
public:
    virtual ~CharacterPort() = default;

    // The simulation object.
    virtual bool HasPhysics(SimulationObjectBase* /*object*/) { return false; }
    virtual int Mode(SimulationObjectBase* /*object*/) { return kSimObjectModeNone; }
    // Mode 1: its body. Mode 2: its system's main body.
    virtual SimActor* Body(SimulationObjectBase* /*object*/) { return nullptr; }
    virtual SimActor* MainBody(SimulationObjectBase* /*object*/) { return nullptr; }
    // The first body of its body list.
    virtual SimActor* FirstBody(SimulationObjectBase* /*object*/) { return nullptr; }
    // CreateCharacter(create, a, b, c): makes (create 0: removes) the object's character.
    virtual SimCharacter* CreateCharacter(SimulationObjectBase* /*object*/, int /*create*/, int /*a*/, int /*b*/,
                                          int /*c*/)
    {
        return nullptr;
    }
    virtual SimCharacter* Character(SimulationObjectBase* /*object*/) { return nullptr; }
    // The object's contact function (none until one is set).
    virtual CharacterContactFunction ContactCallback(SimulationObjectBase* /*object*/) { return nullptr; }
    // Stored and installed on the object's body, or on its system's first and main bodies.
    virtual void SetContactCallback(SimulationObjectBase* /*object*/, CharacterContactFunction /*function*/) {}

    // A body.
    virtual bool InPhysicsWorld(SimActor* body);
    // Its world's gravity vector; zero without a world.
    virtual Vector3 WorldGravity(SimActor* body);
    // The share of the world's gravity the body feels (1 when made).
    virtual float GravityFactor(SimActor* body);
    virtual uint32_t State(SimActor* body);
    // The normal of the contact the body stands on; false when it has no support contact.
    virtual bool SupportNormal(SimActor* /*body*/, Vector3* /*normal*/) { return false; }
    virtual void GravityDirection(SimActor* body, Vector3* out);
    // The node the body belongs to (null: none), and recording it.
    virtual CQWorldNode* Node(SimActor* body);
    virtual void SetNode(SimActor* body, CQWorldNode* node);
    // Velocity in the world frame; zero without a body.
    virtual Vector3 Velocity(SimActor* body);
    virtual void SetBodyVelocity(SimActor* body, const Vector3& velocity);
    // The step the body's physics world takes for each body (none: the world's default).
    virtual void SetIntegrateCallback(SimActor* body, CharacterIntegrateFunction function);
    virtual void SetFlags(SimActor* body, uint32_t mask, uint32_t values);
    // The force at the point (none: the centre of mass, no torque).
    virtual void AddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point);

    // A character.
    // The first body's velocity becomes the vector (with add: plus the two the character keeps).
    virtual void SetVelocity(SimCharacter* /*character*/, const Vector3& /*velocity*/, int /*add*/, int /*store*/) {}
    // The wanted walking velocity, units a second.
    virtual void SetMoveVelocity(SimCharacter* /*character*/, const Vector3& /*velocity*/, int /*flag*/) {}
    virtual uint32_t Flags(SimCharacter* /*character*/) { return 0; }
    virtual int32_t OnGround(SimCharacter* /*character*/) { return 0; }
    // The leg IK calls: only a character has legs, so without one there is no record.
    virtual SimLegIK* LegIK(SimCharacter* /*character*/) { return nullptr; }
    // Makes the leg IK record on the first enable and answers it; later calls answer none. The
    // skeleton kind is the name key of the legs' root bone; a and b the ground probes' query words.
    virtual SimLegIK* SetupLegIK(SimCharacter* /*character*/, int /*enable*/, uint32_t /*skeletonKind*/,
                                 const uint32_t* /*feet*/, const uint32_t* /*knees*/, const uint32_t* /*hips*/,
                                 int /*count*/, int /*a*/, int /*b*/)
    {
        return nullptr;
    }
    // The leg IK record writes its reach requests into the source's list (an anim graph's
    // foot-IK node) instead of the actor's; null gives them back to the actor.
    virtual void SetLegIKRequestSource(SimLegIK* /*record*/, FootPlacementPoseSource* /*source*/) {}
};

CharacterPort& GetCharacterPort();
// Installs the port (null: the fallback) and returns the one it replaces.
CharacterPort* SetCharacterPort(CharacterPort* port);

// The body a character or ball is moved by: the object's body in mode 1, or in mode 2 its
// system's main body when that body is in a physics world; null otherwise.
SimActor* CharacterMoveBody(SimulationObjectBase* object);
