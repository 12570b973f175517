#pragma once
// The controllable parts of simulated systems as the controller-power features reach them: a
// node's simulation-object behaviour drives a simulation system whose parts are found by name
// key and given a power; the system itself takes flags, an animation mode, velocities and
// gravity, a single body its own, and the object switches collision and freezing. The
// engine's start-up installs the simulation objects' own hooks; until then no node has a body
// or a system and the features do nothing.

#include <cstdint>

#include "maths/maths_types.h"

class CQWorldNode;

// Parts of this kind take their power as a magnitude and a reverse flag for the direction.
constexpr int32_t kGearboxPartKind = 4;
// A body with this flag moves under the simulation.
constexpr uint32_t kBodyDynamic = 0x1;
// Entries of the default material table.
constexpr int32_t kDefaultMaterialCount = 15;

class SimulationControlPort {
public:
    virtual ~SimulationControlPort() = default;

    // The part with the name key in the system of the node's simulation-object behaviour;
    // null when the node has no such behaviour, it has no system, or no part has the key.
    virtual void* FindSystemPart(CQWorldNode* /*node*/, uint32_t /*nameKey*/) { return nullptr; }
    virtual int32_t PartKind(void* /*part*/) { return 0; }
    virtual void SetPartReverse(void* /*part*/, int /*reverse*/) {}
    // Sets the part's power by its kind and wakes its body when the value changed.
    virtual void SetControllerPower(void* /*part*/, float /*power*/) {}

    // The system of the node's simulation-object behaviour when the object is a system of
    // parts; null otherwise.
    virtual void* FindSystem(CQWorldNode* /*node*/) { return nullptr; }
    // Sets the bits of `mask` in the system's flags to those of `value`.
    virtual void SetSystemFlags(void* /*system*/, uint32_t /*mask*/, uint32_t /*value*/) {}
    // Puts the system in animation mode 0 to 6 with the mode's argument.
    virtual void SetSystemMode(void* /*system*/, int32_t /*mode*/, int32_t /*argument*/) {}
    // Every part's velocity (units per second, world axes), or angular velocity.
    virtual void SetSystemVelocity(void* /*system*/, const Vector3& /*velocity*/) {}
    virtual void SetSystemAngularVelocity(void* /*system*/, const Vector3& /*velocity*/) {}
    // Every part's gravity multiplier, and the root part's when the system has one.
    virtual void SetSystemGravityMultiplier(void* /*system*/, float /*multiplier*/) {}
    // A part's torque (a gearbox part's drive).
    virtual void SetPartTorque(void* /*part*/, float /*torque*/) {}

    // The body of the node's simulation object when the object is a single body; null
    // otherwise.
    virtual void* FindBody(CQWorldNode* /*node*/) { return nullptr; }
    virtual uint32_t BodyFlags(void* /*body*/) { return 0; }
    virtual void SetBodyFlags(void* /*body*/, uint32_t /*mask*/, uint32_t /*value*/) {}
    // Units per second, in world axes or in the body's own.
    virtual void SetBodyVelocity(void* /*body*/, const Vector3& /*velocity*/, int /*ownAxes*/) {}
    virtual void SetBodyAngularVelocity(void* /*body*/, const Vector3& /*velocity*/) {}
    virtual void SetBodyGravityMultiplier(void* /*body*/, float /*multiplier*/) {}

    // The node's simulation object switches collision for all its bodies (or every part of its
    // system); one without a body or system ignores it.
    virtual void EnableCollision(CQWorldNode* /*node*/, int /*on*/) {}
    // Freezes the node's simulation object out of the simulation, or back in; without a body
    // or system nothing happens.
    virtual void Freeze(CQWorldNode* /*node*/, int /*freeze*/, int /*recursive*/) {}
    // The friction of an entry of the default material table, shared by every simulation
    // world made without a table of its own.
    virtual void SetDefaultMaterialFriction(int32_t /*index*/, float /*friction*/) {}
};

SimulationControlPort& GetSimulationControlPort();
// Installs a port (null restores the fallback); returns the previous one.
SimulationControlPort* SetSimulationControlPort(SimulationControlPort* port);
