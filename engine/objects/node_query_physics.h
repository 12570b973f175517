#pragma once
// The node tests' physics, answered by the simulation: contacts from the worlds' contact
// caches and the bodies' contact links, segment and swept-sphere tests through a simulation
// behaviour's world, collision flags on the object's own collision node. The object's kind,
// body and system and its contacts are the simulation object's own answers.

#include "engine/features/node_query/node_query_hooks.h"

struct SimActor;
struct SimContact;
struct SimSystemRecord;
struct SimWorld;

class NodeQueryPhysics : public NodeQueryPhysicsPort {
public:
    int ObjectKind(SimulationObjectBase* object) override;
    const void* ObjectBody(SimulationObjectBase* object) override;
    const void* ObjectSystem(SimulationObjectBase* object) override;
    int BodyShapeKind(const void* body) override;
    const PhysicsContact* FindContactWith(SimulationObjectBase* object, const void* body) override;
    const PhysicsContact* FindSystemContact(SimulationObjectBase* object, const void* system) override;
    const void* SystemRootBody(const void* system) override;
    int SystemPartCount(const void* system) override;
    const void* SystemPartBody(const void* system, int index) override;
    bool BodyTouching(const void* body) override;
    const PhysicsContact* BodyContactSlot(const void* body, int slot) override;
    const PhysicsContact* BodyStandingContact(const void* body) override;
    CQWorldNode* BodyNode(const void* body) override;
    uint32_t CollisionFlags(SimulationObjectBase* object) override;
    void SetCollisionFlags(SimulationObjectBase* object, uint32_t mask, uint32_t value) override;
    int TestSegment(BehaviourSimulationBase* simulation, const Vector3& start, const Vector3& segment,
                    const PhysicsSegmentQuery& query, PhysicsSegmentHit* hits) override;

    // The world a simulation behaviour steps, or null when it has none (or none made yet).
    static SimWorld* WorldOf(BehaviourSimulationBase* simulation);

private:
    // The contact a lookup found, in the port's own record: valid until the next lookup.
    const PhysicsContact* Answer(const SimContact* contact);

    PhysicsContact answer_{};
};
