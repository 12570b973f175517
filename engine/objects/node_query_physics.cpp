#include "engine/objects/node_query_physics.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/world/simulation.h"

#include <algorithm>

namespace {

const SimActor* Body(const void* body)
{
    return static_cast<const SimActor*>(body);
}

const SimSystemRecord* System(const void* system)
{
    return static_cast<const SimSystemRecord*>(system);
}

SimWorld* WorldOfBody(const SimActor* body)
{
    return body != nullptr ? static_cast<SimWorld*>(body->world) : nullptr;
}

// The object's own collision node, when it has one in use.
const collNodeRef* CollisionNodeOf(SimulationObjectBase* object)
{
    const collNodeRef* node = object != nullptr ? object->FirstCollisionNode() : nullptr;
    return node != nullptr && collNodeExists(*node) && collNodeInUse(*node) ? node : nullptr;
}

} // namespace

const PhysicsContact* NodeQueryPhysics::Answer(const SimContact* contact)
{
    if (contact == nullptr)
        return nullptr;
    answer_.first = static_cast<const SimActor*>(contact->actorA);
    answer_.second = static_cast<const SimActor*>(contact->actorB);
    answer_.normal = contact->contact.normal;
    return &answer_;
}

int NodeQueryPhysics::BodyShapeKind(const void* body)
{
    if (body == nullptr)
        return kCollShapeNone;
    int32_t kind = kCollKindNone;
    simActorGetShape(Body(body), nullptr, &kind, 0);
    return kind;
}

int NodeQueryPhysics::ObjectKind(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    return own != nullptr ? int(own->objectKind) : 0;
}

const void* NodeQueryPhysics::ObjectBody(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    SimActor* body = nullptr;
    return own != nullptr ? *own->GetBody(&body) : nullptr;
}

const void* NodeQueryPhysics::ObjectSystem(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    SimSystemRecord* system = nullptr;
    return own != nullptr ? *own->GetSystem(&system) : nullptr;
}

const PhysicsContact* NodeQueryPhysics::FindContactWith(SimulationObjectBase* object, const void* body)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    return own != nullptr ? Answer(own->FindContactWithBody(Body(body))) : nullptr;
}

const PhysicsContact* NodeQueryPhysics::FindSystemContact(SimulationObjectBase* object, const void* system)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    return own != nullptr ? Answer(own->FindContactWithSystem(System(system))) : nullptr;
}

const void* NodeQueryPhysics::SystemRootBody(const void* system)
{
    const SimSystemRecord* record = System(system);
    if (record == nullptr)
        return nullptr;
    const SimActor* root = record->referenceBody;
    return WorldOfBody(root) != nullptr ? root : nullptr;
}

int NodeQueryPhysics::SystemPartCount(const void* system)
{
    const SimSystemRecord* record = System(system);
    return record != nullptr && record->bodies != nullptr ? std::max(record->bodyCount, 0) : 0;
}

const void* NodeQueryPhysics::SystemPartBody(const void* system, int index)
{
    if (index < 0 || index >= SystemPartCount(system))
        return nullptr;
    return System(system)->bodies[index];
}

bool NodeQueryPhysics::BodyTouching(const void* body)
{
    return body != nullptr && (Body(body)->state & kSimStateTouching) != 0;
}

const PhysicsContact* NodeQueryPhysics::BodyContactSlot(const void* body, int slot)
{
    const SimActor* own = Body(body);
    if (own == nullptr || slot < 0 || slot >= kSimContactSlots)
        return nullptr;
    const auto& link = own->contactSlots[slot];
    SimWorld* world = WorldOfBody(own);
    if (!link.body || world == nullptr || world->contactCache == nullptr || link.index < 0 ||
        link.index >= world->pairCapacity)
        return nullptr;
    return Answer(&world->contactCache[link.index]);
}

const PhysicsContact* NodeQueryPhysics::BodyStandingContact(const void* body)
{
    if (body == nullptr)
        return nullptr;
    return Answer(static_cast<const SimContact*>(static_cast<const void*>(Body(body)->supportContact)));
}

CQWorldNode* NodeQueryPhysics::BodyNode(const void* body)
{
    return body != nullptr ? static_cast<CQWorldNode*>(Body(body)->worldNode) : nullptr;
}

uint32_t NodeQueryPhysics::CollisionFlags(SimulationObjectBase* object)
{
    const collNodeRef* node = CollisionNodeOf(object);
    return node != nullptr ? node->block->stateFlags[collHandleSlot(node->handle)][0] : 0;
}

void NodeQueryPhysics::SetCollisionFlags(SimulationObjectBase* object, uint32_t mask, uint32_t value)
{
    // The categories go down the object's subtree, as a query's own exclusion does.
    if (const collNodeRef* node = CollisionNodeOf(object))
        collNodeSetFlags(*node, mask, value, 0, 0, 0, 1);
}

SimWorld* NodeQueryPhysics::WorldOf(BehaviourSimulationBase* simulation)
{
    if (simulation == nullptr || !simulation->IsA(CQBehaviourSimulation::GetTypeId()))
        return nullptr;
    SimWorld* world = &static_cast<CQBehaviourSimulation*>(simulation)->world;
    return world->collisionTree != nullptr ? world : nullptr;
}

int NodeQueryPhysics::TestSegment(BehaviourSimulationBase* simulation, const Vector3& start, const Vector3& segment,
                                  const PhysicsSegmentQuery& query, PhysicsSegmentHit* hits)
{
    SimWorld* world = WorldOf(simulation);
    // The query keeps its contacts here: no more than it can hold are asked for.
    const int32_t wanted = std::min<int32_t>(query.maxHits, kSimQueryStore);
    if (world == nullptr || hits == nullptr || wanted <= 0)
        return 0;
    CollContact contacts[kSimQueryStore];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.flags = query.flags;
    params.maximum = wanted;
    params.ignore = query.exclusionMask;
    params.contacts = contacts;
    int32_t count = 0;
    if (query.radius != 0.0f) {
        CollSphere sphere{};
        sphere.centre = {start.x, start.y, start.z, 1.0f};
        sphere.radius = query.radius;
        Vector3 motion = {segment.x, segment.y, segment.z, 1.0f};
        count = simWorldShapeQuery(world, kCollKindSphere, &sphere, &motion, &params, nullptr, nullptr, nullptr);
    } else {
        count = simWorldRayTest(world, start, segment, &params, nullptr, nullptr, nullptr);
    }
    count = std::min(count, wanted);
    for (int32_t i = 0; i < count; ++i) {
        hits[i].fraction = contacts[i].fraction;
        hits[i].position = contacts[i].point;
        hits[i].normal = contacts[i].normal;
    }
    return count;
}
