#pragma once
// A stand-in for the physics behind the node tests: objects, bodies and systems a test
// describes, contacts it places between them, collision flags it can read back, and segment
// tests it answers with programmed hits while recording what was asked. Installed for its
// scope; the port it replaced comes back afterwards.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/features/node_query/node_query_hooks.h"

namespace test_support {

struct RecordedQueryBody {
    int shape = 0;
    bool touching = false;
    const PhysicsContact* slots[kBodyContactSlots] = {};
    const PhysicsContact* standing = nullptr;
    CQWorldNode* node = nullptr;
};

struct RecordedQuerySystem {
    const void* root = nullptr;
    std::vector<const void*> parts;
};

struct RecordedObject {
    int kind = 0;
    const void* body = nullptr;
    const void* system = nullptr;
    uint32_t flags = 0;
};

struct RecordedSegment {
    BehaviourSimulationBase* simulation;
    Vector3 start;
    Vector3 segment;
    PhysicsSegmentQuery query;
    // The collision flags of every known object while the test ran.
    std::map<SimulationObjectBase*, uint32_t> flagsDuring;
};

class NodeQueryPhysicsRecorder : public NodeQueryPhysicsPort {
public:
    NodeQueryPhysicsRecorder();
    ~NodeQueryPhysicsRecorder() override;
    NodeQueryPhysicsRecorder(const NodeQueryPhysicsRecorder&) = delete;
    NodeQueryPhysicsRecorder& operator=(const NodeQueryPhysicsRecorder&) = delete;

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

    std::map<SimulationObjectBase*, RecordedObject> objects;
    std::map<const void*, RecordedQueryBody> bodies;
    std::map<const void*, RecordedQuerySystem> systems;
    // Contacts by (object, body) and by (object, system).
    std::map<std::pair<SimulationObjectBase*, const void*>, const PhysicsContact*> contacts;
    // Asked contact lookups, as (object, body or system).
    std::vector<std::pair<SimulationObjectBase*, const void*>> contactQueries;
    std::vector<RecordedSegment> segments;
    // The hits the next segment tests answer with (none: nothing in the way).
    std::vector<PhysicsSegmentHit> hits;

private:
    NodeQueryPhysicsPort* previous_;
};

} // namespace test_support
