#pragma once
// What the world's passes call on a node's simulation object (kind 41) and on a simulation
// (kind 42, a node that owns a physics world). The physics classes derive from these; the
// bases do nothing, so a node can carry one before its physics exists.

#include "engine/physics/collision/collision_query.h"
#include "engine/world/behaviour.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/frame_state.h"

#include <cstdint>

class CQSector;
struct SimActor;
struct SimWorld;
struct collNodeRef;

constexpr uint8_t kBehaviourKindSimulation = 42;

constexpr int kSimulationMotionTransform = 0;
constexpr int kSimulationMotionBody = 1;
constexpr int kSimulationMotionSystem = 2;

// Called for each collision an object's bodies report: (context, the reporting object's node,
// the other object's node); the answer is kept for the physics.
using SimulationContactCallback = int (*)(void* context, CQWorldNode* node, CQWorldNode* other);

class BehaviourSimulationBase;

class SimulationObjectBase : public CQBehaviour {
public:
    explicit SimulationObjectBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindSimulationObject) {}

    // Follows its node to a new place (the node's new parent or none, the new sector or
    // none): the simulation that governs the place (the nearest on the node or above it,
    // else the first of the sector's world) becomes the object's, and the physics classes
    // move their bodies across (`LeaveSimulation`, `EnterSimulation`). 1 when a simulation
    // governs the object now, 0 when none does.
    virtual int MoveToSector(CQWorldNode* node, CQSector* sector);
    // Set by the world reader before the object's data: its kind (1 body, 2 system; fixed
    // from then on) and the node's prop, whose model data the object's bodies come from.
    virtual void SetObjectKind(uint32_t /*kind*/) {}
    virtual void SetPropLink(CQBehaviour* /*prop*/) {}
    // The object's node left its world (notice 0).
    virtual void OnRemovedFromWorld(int /*notice*/) {}
    BehaviourSimulationBase* CurrentSimulation() const { return currentSimulation_; }

    virtual void Step() {}
    // Once a frame the physics moves the node. A further call in the frame the object last
    // synchronised in returns here, before any dispatch: the passes call every object.
    void SyncTransforms()
    {
        if (syncFrame != bkGetFrameCounter())
            SyncTransformsOnce();
    }
    // The node was moved by code: (position changed, orientation changed, squared distance
    // moved or -1 when unknown).
    virtual void OnMoveNotice(int /*moved*/, int /*turned*/, float /*distanceSquared*/) {}
    // Code turning the node chooses how the next placement turns the bodies: non-zero about
    // their centres of mass, zero about their shapes' origins.
    virtual void SetTurnAboutCentreOfMass(int /*on*/) {}
    // Frozen, the object's physics leaves its world (kept, when `keep`, only until the first
    // stage); thawed, it comes back at the node. Recursive: the objects below the node too.
    virtual void SetFrozen(int /*frozen*/, int /*keep*/, int /*recursive*/) {}
    // The segment tests switch the object's own collision off while they run.
    virtual void SetCollisionSuspended(bool /*suspended*/) {}
    // The first node of the object's collision, or null while it has none.
    virtual collNodeRef* FirstCollisionNode() { return nullptr; }
    // How damped moves drive the node: 0 through its transform, 1 through its rigid body,
    // 2 through its system. The velocity is in units a second, in the world frame.
    virtual int MotionMode() const { return kSimulationMotionTransform; }
    virtual Vector3 Velocity() const { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    virtual void SetVelocity(const Vector3& /*velocity*/) {}
    virtual void SetOrientation(const Quaternion& /*rotation*/) {}
    // Installs the function the object's bodies call for each collision (null: none).
    virtual void SetContactCallback(SimulationContactCallback /*callback*/, void* /*context*/) {}
    // Code that moves the node holds the physics off (active 0) and lets it go again (1); with
    // replace 0 the bodies are not placed from the node as it lets go.
    virtual void SetPhysicsActive(int /*active*/, int /*replace*/) {}
    // The object's body when it is made of one body, else null.
    virtual SimActor* SingleBody() { return nullptr; }

    // The frame the object last synchronised its transforms in (all ones: none yet); set by
    // a derived object's synchronisation.
    uint32_t syncFrame = 0xFFFFFFFFu;

protected:
    // The synchronisation itself: sets `syncFrame` once it has synchronised.
    virtual void SyncTransformsOnce() {}
    virtual void LeaveSimulation(BehaviourSimulationBase* /*old*/) {}
    virtual void EnterSimulation(BehaviourSimulationBase* /*target*/) {}

    // The simulation whose world holds the object's physics; a derived object that moves its
    // physics itself keeps it.
    BehaviourSimulationBase* currentSimulation_ = nullptr;
};

// A node's simulation-object field as a simulation object; null for anything else.
inline SimulationObjectBase* AsSimulationObject(CQBehaviour* object)
{
    return object != nullptr && object->kind == kBehaviourKindSimulationObject ? static_cast<SimulationObjectBase*>(object)
                                                                              : nullptr;
}

class BehaviourSimulationBase : public CQBehaviour {
public:
    explicit BehaviourSimulationBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindSimulation) {}

    virtual void Step() {}
    // Tests the segment from start along `segment` against this simulation's world
    // (simWorldRayTest): the contact count of the body hit, the query's contacts and hit
    // filled. A simulation without a world hits nothing.
    virtual int RayTest(const Vector3& /*start*/, const Vector3& /*segment*/, SimQueryParams* /*query*/,
                        SimRayCallback* /*callback*/, void* /*data*/)
    {
        return 0;
    }
    // A node of this simulation's collision tree for the sector, inserted at its root; the
    // handle, or -1 when none could be made.
    virtual int32_t AddSectorCollisionNode(CQSector* /*sector*/) { return -1; }
    virtual void RemoveSectorCollisionNode(int32_t /*handle*/) {}
    // A node of this simulation's collision tree with the kind flags, owned by `owner`,
    // inserted under the node `parent` (-1: at the top); the handle, or -1 when none could be
    // made.
    virtual int32_t AddCollisionNode(uint32_t /*kindFlags*/, int32_t /*parent*/, CQBehaviour* /*owner*/) { return -1; }
    // Takes the node out of the tree and gives it back.
    virtual void RemoveCollisionNode(int32_t /*handle*/) {}
    // The collision tree the nodes of this simulation's objects are filed in; null without one.
    virtual void* CollisionTree() { return nullptr; }
    // The physics world the effects add their particle systems to; null until one is made.
    virtual SimWorld* PhysicsWorld() { return nullptr; }
};

// A node's collision group (kind 7): the collision-tree node the shapes of its node and of the
// nodes below it go under. The base has none.
class CollisionNodeBase : public CQBehaviour {
public:
    explicit CollisionNodeBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindCollisionNode) {}

    virtual int32_t ShapeHandle() const { return -1; }
};
