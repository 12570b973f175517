#pragma once
// What the node tests ask of the physics: the bodies and systems behind a node's simulation
// object, their contacts, their collision flags and segment tests through a simulation's
// world. The engine's start-up installs the simulation objects' answers (NodeQueryPhysics);
// until then the base answers as a world without bodies: no kinds, no contacts, no hits.

#include <cstdint>

#include "maths/maths_types.h"

class BehaviourSimulationBase;
class CQWorldNode;
class SimulationObjectBase;

// Physics kinds of a simulation object.
constexpr int kPhysicsKindBody = 1;
constexpr int kPhysicsKindSystem = 2;
// Collision shape kinds of a body that a contact is not looked up from.
constexpr int kCollShapeMesh = 5;
constexpr int kCollShapeNone = 18;
// A body keeps this many contact slots.
constexpr int kBodyContactSlots = 4;

// A contact between two bodies; the normal is as seen from the first.
struct PhysicsContact {
    const void* first;
    const void* second;
    Vector3 normal;
};

// A segment test: its flags, how many hits are wanted, the collision flags that make an
// object skipped, and the sphere swept along it (radius 0: a ray).
struct PhysicsSegmentQuery {
    uint32_t flags;
    int32_t maxHits;
    uint32_t exclusionMask;
    float radius;
};
struct PhysicsSegmentHit {
    float fraction;
    Vector3 position;
    Vector3 normal;
};

class NodeQueryPhysicsPort {
public:
    virtual ~NodeQueryPhysicsPort() = default;

    // kPhysicsKindBody, kPhysicsKindSystem, or anything else for neither.
    virtual int ObjectKind(SimulationObjectBase*) { return 0; }
    virtual const void* ObjectBody(SimulationObjectBase*) { return nullptr; }
    virtual const void* ObjectSystem(SimulationObjectBase*) { return nullptr; }
    virtual int BodyShapeKind(const void*) { return kCollShapeNone; }
    // The contact between the object's bodies (or system) and the body; null when none.
    virtual const PhysicsContact* FindContactWith(SimulationObjectBase*, const void*) { return nullptr; }
    // The contact between the object and any part of the system; null when none.
    virtual const PhysicsContact* FindSystemContact(SimulationObjectBase*, const void*) { return nullptr; }
    // The body of the system's root part when it has one in a simulation world, else null.
    virtual const void* SystemRootBody(const void*) { return nullptr; }
    virtual int SystemPartCount(const void*) { return 0; }
    virtual const void* SystemPartBody(const void*, int) { return nullptr; }
    // Whether the body is flagged as touching something, its contact slots, its standing
    // contact, and the node it belongs to.
    virtual bool BodyTouching(const void*) { return false; }
    virtual const PhysicsContact* BodyContactSlot(const void*, int) { return nullptr; }
    virtual const PhysicsContact* BodyStandingContact(const void*) { return nullptr; }
    virtual CQWorldNode* BodyNode(const void*) { return nullptr; }
    // An object's collision flags, and setting the bits of `mask` to `value`.
    virtual uint32_t CollisionFlags(SimulationObjectBase*) { return 0; }
    virtual void SetCollisionFlags(SimulationObjectBase*, uint32_t, uint32_t) {}
    // Tests the segment from `start` along `segment` in the simulation's world; the number of
    // hits written to `hits` (at most the query's maximum).
    virtual int TestSegment(BehaviourSimulationBase*, const Vector3&, const Vector3&, const PhysicsSegmentQuery&,
                            PhysicsSegmentHit*)
    {
        return 0;
    }
};

NodeQueryPhysicsPort& GetNodeQueryPhysicsPort();
// Installs the port (null: the base again) and returns the one it replaces.
NodeQueryPhysicsPort* SetNodeQueryPhysicsPort(NodeQueryPhysicsPort* port);
