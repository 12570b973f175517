#pragma once
// Behaviours that tie world nodes to the physics layer's collision structures: the collision
// node behaviour owns one node of its simulation's collision tree, hangs it under the nearest
// ancestor's (or the sector's) and, while its sector is bound, splits a crowded set of children
// into a layer of group nodes so that tree queries visit fewer children; the collision event
// behaviour turns the collisions its node's simulation object reports into designer events.

#include "engine/collision/collision_node.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/simulation.h"

#include <cstdint>

// What a collision node made at run time is created from: the node's record, then the
// collision node's kind flags and a word whose low byte is the group size.
struct CollisionNodeCreationRecord : NodeCreationRecord {
    uint32_t collisionFlags = 0;
    uint32_t groupSizeWord = 0;
};

// Kind flags of the collision nodes these behaviours make.
constexpr uint32_t kCollisionNodeBaseFlags = 0x400;
constexpr uint32_t kCollisionNodeAlwaysFlags = 0x40;
constexpr uint32_t kCollisionGroupNodeFlags = 0x20000841;
// Set on the children counted for grouping: they are not subdivided again.
constexpr uint32_t kCollisionNodeGroupedMark = 0x40000000;

class CQBehaviourCollisionNode : public CollisionNodeBase {
public:
    static constexpr char kClassName[] = "CQBehaviourCollisionNode";

    explicit CQBehaviourCollisionNode(CQWorldNode* node);
    // Out of the tree, released, then the groups.
    ~CQBehaviourCollisionNode() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Seven ints: six switches that build the kind flags, then the group size.
    void ReadData(CQMode_World* world) override;
    // Stage 0: into the tree of the node's simulation; stage 1: under the nearest ancestor's
    // collision node, unless a simulation comes first on the way up.
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    // The target gets a collision node of its own with these flags (and this box); no groups.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // A CollisionNodeCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorBound() override { BuildGroups(); }
    void OnSectorUnbound() override { FreeGroups(); }
    int32_t ShapeHandle() const override;

    virtual void BuildGroups();
    virtual void FreeGroups();

    collNodeRef collisionNode = kCollNullNode;
    collNodeRef* groupNodes = nullptr;
    int32_t groupCount = 0;
    int8_t groupSize = 0;

private:
    void InitNode(uint32_t kindFlags);
    void InsertIntoSimulationTree();
    void MoveUnderAncestor();
};

namespace korvex::engine {

class BehaviourCollisionEvent : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourCollisionEvent";

    explicit BehaviourCollisionEvent(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindUser) {}

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    // Registers OnCollision with the node's simulation object.
    void OnPhysicsCreated() override;

    // Posts the collision event instance of the node's generator with both nodes; always 1.
    static int OnCollision(void* context, CQWorldNode* node, CQWorldNode* other);
};

} // namespace korvex::engine

// The first behaviour of the node after `after` (from the first when null) whose entity instance
// (the node's when it has none) is of the class, or with exact 0 derives from it; null when none.
CQBehaviour* FindBehaviourByEntityClass(CQWorldNode* node, uint32_t classHash, int exact, CQBehaviour* after);

void RegisterCollisionBehaviours();
