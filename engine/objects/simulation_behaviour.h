#pragma once
// The simulation behaviour: a node that owns a physics simulation world, configured from
// designer data or a creation record and stepped once a frame by its sector's simulation pass.
// The simulation objects of its node and of the nodes below it live in that world.

#include "engine/physics/sim_world.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/simulation.h"

#include <cstdint>

// What a simulation made at run time is created from: the node's record, then four words.
struct SimulationCreationRecord : NodeCreationRecord {
    int32_t lastArgument = 0;
    int32_t contactCapacity = 0;
    int32_t bodyCapacity = 0;
    int32_t stepRate = 0;  // steps a second
};

// The step limit a new simulation starts with: 15 frames a second.
constexpr float kSimulationDefaultMaximumStep = 0.06666667f;

class CQBehaviourSimulation : public BehaviourSimulationBase {
public:
    static constexpr char kClassName[] = "CQBehaviourSimulation";
    // The name the behaviour class table and the kind table know it by.
    static constexpr char kRegisteredName[] = "korvex::engine::BehaviourSimulationBase";

    explicit CQBehaviourSimulation(CQWorldNode* node);
    // Destroys the simulation world.
    ~CQBehaviourSimulation() override;

    static uint32_t GetTypeId();
    static uint32_t GetBaseTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // The world's gravity, rates, capacities, flags, thresholds and solver settings.
    void ReadData(CQMode_World* world) override;
    // A SimulationCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    // The target's world is made like this one and takes its settings.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // Updates the world with the frame's step, limited to the maximum step, keeping the world's
    // flags and options; with adaptive substeps the world's step size is fitted to the frame
    // for this update only. A behaviour whose world was never made does nothing.
    void Step() override;
    // The segment through the world's collision tree (simWorldRayTest, no body excluded); 0
    // while the world has no tree.
    int RayTest(const Vector3& start, const Vector3& segment, SimQueryParams* query, SimRayCallback* callback,
                void* data) override;
    void* CollisionTree() override { return world.collisionTree; }
    SimWorld* PhysicsWorld() override { return world.block ? &world : nullptr; }
    // Nodes of the world's collision tree for sectors and rooms: made, filed and given back
    // through the collision node calls; -1 without a tree or a free node.
    int32_t AddSectorCollisionNode(CQSector* sector) override;
    void RemoveSectorCollisionNode(int32_t handle) override;
    int32_t AddCollisionNode(uint32_t kindFlags, int32_t parent, CQBehaviour* owner) override;
    void RemoveCollisionNode(int32_t handle) override;

    SimWorld world{};
    float maximumStep = kSimulationDefaultMaximumStep;
    int32_t adaptiveSubsteps = 0;
};

void RegisterSimulationBehaviour();
