// The simulation object and the worlds: its physics follows its node into the world of the
// simulation that governs the node, under the right parent of that world's collision tree;
// the joints of joint behaviours that name it live while it is in a world; contacts of its
// bodies are looked up for the node tests.

#include "engine/objects/simulation_object.h"

#include "engine/behaviours/joint_behaviours.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/world/behaviour.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

// The walk up a node's ancestors gives up after this many steps: a ring that loops.
constexpr int kAncestorWalkLimit = 65536;
// A collision group whose kind flags carry this bit takes dynamic bodies too.
constexpr uint32_t kCollGroupTakesDynamic = 0x1;
// Joints the object links are filed in the world's joint ring at this key.
constexpr int32_t kJointKey = 0;

bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[collHandleSlot(node.handle)] != nullptr;
}

void* TreeOf(const collNodeRef& node)
{
    return InTree(node) ? node.block->tree[collHandleSlot(node.handle)] : nullptr;
}

collNodeRef NodeOfHandle(int32_t handle)
{
    return handle < 0 ? kCollNullNode : collNodeFromHandle(uint32_t(handle));
}

collNodeRef RoomNodeOf(const CQWorldNode* node)
{
    CQBehaviour* room = node->Room();
    if (room == nullptr || room->kind != kBehaviourKindRoom)
        return kCollNullNode;
    return NodeOfHandle(static_cast<CQBehaviourRoom*>(room)->roomVolume);
}

SimWorld* WorldOfSimulation(BehaviourSimulationBase* simulation)
{
    if (simulation == nullptr || !simulation->IsA(CQBehaviourSimulation::GetTypeId()))
        return nullptr;
    return &static_cast<CQBehaviourSimulation*>(simulation)->world;
}

// A system with a collision node of its own enters and leaves its world whole (parts, single
// body, joints); a buoyant volume has none and its fluid body is filed alone.
bool FiledWhole(const SimSystemRecord* system)
{
    return collNodeExists(system->node);
}

BehaviourSimulationBase* OwnerOf(const SimWorld* world)
{
    return world != nullptr ? static_cast<BehaviourSimulationBase*>(world->owner) : nullptr;
}

} // namespace

// ---- moving between worlds --------------------------------------------------------------

int CQSimulationObject::Refile(CQSimulationObject* other)
{
    if (other != nullptr)
        return MoveToSector(other->node, nullptr);
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    return MoveToSector(parent, nullptr);
}

int CQSimulationObject::MoveToSector(CQWorldNode* place, CQSector* sector)
{
    // 1. Where the physics is now: the owner of the world its first body is in.
    const bool hasPhysics = body != nullptr || bodyB != nullptr || system != nullptr;
    if (objectKind == kSimObjectBody && (body != nullptr || bodyB != nullptr)) {
        SimActor* first = body != nullptr ? body : bodyB;
        currentSimulation_ = OwnerOf(first->world);
    } else if (objectKind == kSimObjectSystem && system != nullptr) {
        currentSimulation_ = OwnerOf(CurrentWorld());
    }
    BehaviourSimulationBase* const current = currentSimulation_;

    // 2. Where it goes.
    BehaviourSimulationBase* target = nullptr;
    if (state & kSimObjFrozen) {
        target = nullptr;
    } else if ((state & kSimObjDormant) && dormancyMode == 4) {
        state |= kSimObjFrozen | kSimObjFrozenByDormancy;
    } else {
        if (place != nullptr && !place->IsNone())
            target = static_cast<BehaviourSimulationBase*>(place->FindSimulation(1));
        if (target == nullptr) {
            CQSector* at = place != nullptr && !place->IsNone() ? place->Sector() : nullptr;
            if (at == nullptr)
                at = sector;
            if (at == nullptr && node != nullptr && !node->IsNone())
                at = node->Sector();
            CQSector* first = at != nullptr && at->world != nullptr ? at->world->firstSector : nullptr;
            if (first != nullptr && first->KindCount(kBehaviourKindSimulation) > 0)
                target = static_cast<BehaviourSimulationBase*>(first->KindAt(kBehaviourKindSimulation, 0));
        }
    }

    // 3. Nothing moves.
    if (target == current)
        return target != nullptr ? 1 : 0;

    // 4. Leave.
    if (current != nullptr && hasPhysics) {
        SimWorld* old = CurrentWorld();
        if (old == nullptr && bodyB != nullptr)
            old = bodyB->world;
        if (listener != nullptr && old != nullptr)
            listener->OnWorldChanged(old, 0);
        if (objectKind == kSimObjectBody) {
            if (pinJoint != nullptr && pinJoint->world != nullptr)
                simWorldRemoveJoint(pinJoint->world, pinJoint);
            const auto leave = [](SimActor* each) {
                if (each != nullptr && each->world != nullptr)
                    simWorldRemoveActor(each->world, each);
            };
            leave(body);
            leave(bodyB);
            for (uint16_t i = 0; i < partCountA; ++i)
                leave(partsA[i]);
            for (uint16_t i = 0; i < partCountB; ++i)
                leave(partsB[i]);
        } else if (system != nullptr) {
            if (FiledWhole(system)) {
                if (system->world != nullptr)
                    simWorldRemoveSystem(system->world, system);
            } else {
                for (int32_t i = 0; i < system->bodyCount; ++i)
                    if (system->bodies[i] != nullptr && system->bodies[i]->world != nullptr)
                        simWorldRemoveActor(system->bodies[i]->world, system->bodies[i]);
            }
        }
    }

    int result = 0;
    if (target != nullptr) {
        // 5. Enter.
        currentSimulation_ = target;
        SimWorld* world = WorldOfSimulation(target);
        collNodeRef parent = kCollNullNode;
        GetParentNode(&parent);
        if (world == nullptr || TreeOf(parent) == nullptr || TreeOf(parent) != world->collisionTree)
            parent = kCollNullNode;
        if (hasPhysics && world != nullptr) {
            if (objectKind == kSimObjectBody) {
                if (body != nullptr)
                    simWorldAddActor(world, body, parent);
                if (pinJoint != nullptr)
                    simWorldAddJoint(world, pinJoint, kJointKey);
                if (bodyB != nullptr)
                    simWorldAddActor(world, bodyB, parent);
                for (uint16_t i = 0; i < partCountA; ++i)
                    if (partsA[i] != nullptr)
                        simWorldAddActor(world, partsA[i], parent);
                for (uint16_t i = 0; i < partCountB; ++i)
                    if (partsB[i] != nullptr)
                        simWorldAddActor(world, partsB[i], parent);
            } else if (system != nullptr) {
                if (FiledWhole(system)) {
                    simWorldAddSystem(world, system, parent);
                } else {
                    for (int32_t i = 0; i < system->bodyCount; ++i)
                        if (system->bodies[i] != nullptr)
                            simWorldAddActor(world, system->bodies[i], parent);
                }
            }
            if (listener != nullptr)
                listener->OnWorldChanged(world, 1);
            if (SimActor* reference = ReferenceBody()) {
                if (listener != nullptr || contactCallback != nullptr || eventCallback != nullptr)
                    reference->contactCallback = &ContactTrampoline;
                if (listener != nullptr || filterCallback != nullptr)
                    reference->pairFilter = &FilterTrampoline;
            }
        }
        result = 1;
    } else {
        // 6. No world.
        currentSimulation_ = nullptr;
    }

    // 7. Joints live while the object is in some world.
    if ((current == nullptr) != (currentSimulation_ == nullptr)) {
        LinkJoints(currentSimulation_ != nullptr ? 1 : 0);
        UpdateNodePhysicsFlags();
    }
    return result;
}

collNodeRef* CQSimulationObject::GetParentNode(collNodeRef* out)
{
    *out = kCollNullNode;
    if (InTree(collisionNode)) {
        *out = collisionNode;
        return out;
    }
    if (node == nullptr || node->IsNone())
        return out;
    collNodeRef roomNode = RoomNodeOf(node);
    collNodeRef sectorNode = kCollNullNode;
    bool haveRoom = InTree(roomNode);
    bool haveSector = false;
    if (!haveRoom) {
        CQSector* sector = node->Sector();
        sectorNode = sector != nullptr ? NodeOfHandle(sector->CollisionNode()) : kCollNullNode;
        haveSector = InTree(sectorNode);
    }
    int guard = 0;
    for (CQWorldNode* at = node->Parent().Resolve(); at != nullptr && guard < kAncestorWalkLimit;
         at = at->Parent().Resolve(), ++guard) {
        if (at->GetBehaviour(kBehaviourKindSimulation) != nullptr) {
            if (at->Room() != nullptr)
                haveRoom = false;
            haveSector = false;
            break;
        }
        auto* group = static_cast<CollisionNodeBase*>(at->GetBehaviour(kBehaviourKindCollisionNode));
        const collNodeRef groupNode = group != nullptr ? NodeOfHandle(group->ShapeHandle()) : kCollNullNode;
        if (!InTree(groupNode))
            continue;
        if (haveRoom && at->Room() == nullptr) {
            *out = roomNode;
            return out;
        }
        if (!IsDynamic() || (groupNode.block->kindFlags[collHandleSlot(groupNode.handle)] & kCollGroupTakesDynamic)) {
            *out = groupNode;
            return out;
        }
    }
    // Planes span whole sectors: they never go under a room or a sector group.
    if (objectKind == kSimObjectBody && body != nullptr) {
        int32_t kind = kCollKindNone;
        simActorGetShape(body, nullptr, &kind, 0);
        if (kind == kCollKindPlane)
            return out;
    }
    if (haveRoom)
        *out = roomNode;
    else if (haveSector)
        *out = sectorNode;
    return out;
}

// ---- joints -----------------------------------------------------------------------------

void CQSimulationObject::LinkJoints(int link)
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    if (sector == nullptr)
        return;
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindJoint); ++i) {
        auto* joint = static_cast<korvex::engine::BehaviourJointBase*>(sector->KindAt(kBehaviourKindJoint, i));
        if (joint->bodyA != this && joint->bodyB != this)
            continue;
        if (!joint->HasJoint()) {
            if (link)
                joint->BuildJoint(sector->world);
            continue;
        }
        if (!link) {
            joint->DestroyJoint();
            continue;
        }
        SimJoint* record = nullptr;
        joint->GetJoint(&record);
        if (record == nullptr || record->world != nullptr)
            continue;
        SimActor* first = record->bodyA != nullptr ? record->bodyA : record->bodyB;
        if (first != nullptr && first->world != nullptr)
            simWorldAddJoint(first->world, record, kJointKey);
    }
}

// ---- contacts ---------------------------------------------------------------------------

const SimContact* CQSimulationObject::FindContactWithBody(const SimActor* other) const
{
    if (other == nullptr)
        return nullptr;
    if (objectKind == kSimObjectBody) {
        const auto find = [other](const SimActor* own) -> const SimContact* {
            return own != nullptr && own->world != nullptr ? simContactFind(own->world, own, other) : nullptr;
        };
        if (const SimContact* found = find(body))
            return found;
        if (const SimContact* found = find(bodyB))
            return found;
        for (uint16_t i = 0; i < partCountA; ++i)
            if (const SimContact* found = find(partsA[i]))
                return found;
        for (uint16_t i = 0; i < partCountB; ++i)
            if (const SimContact* found = find(partsB[i]))
                return found;
        return nullptr;
    }
    SimWorld* world = CurrentWorld();
    return system != nullptr && world != nullptr ? simContactFindSystem(world, other, system) : nullptr;
}

const SimContact* CQSimulationObject::FindContactWithSystem(const SimSystemRecord* other) const
{
    if (other == nullptr || CurrentWorld() == nullptr)
        return nullptr;
    if (objectKind == kSimObjectBody)
        return simContactFindSystem(body->world, body, other);
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        const SimActor* part = system->bodies[i];
        if (part != nullptr && part->world != nullptr)
            if (const SimContact* found = simContactFindSystem(part->world, part, other))
                return found;
    }
    return nullptr;
}
