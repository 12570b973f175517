#pragma once
// Joint behaviours: connect the simulation objects of two world nodes (or one of them and the
// world) with a constraint of the physics simulation. The behaviour keeps the joint's whole
// description in a creation record, finds the two bodies by node name at load stage 2,
// computes the anchors and axes once in the bodies' own frames, creates the constraint with
// the parameter block of its type, adds it to the node's simulation world, and can switch it
// off while the camera is far away. A body's simulation object rebuilds or destroys the joint
// as it creates or destroys its own physics.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"
#include "maths/maths_types.h"

#include <cstdint>

class SimulationObjectBase;
struct SimJoint;

constexpr uint8_t kBehaviourKindJoint = 16;

// Joint flags of the record.
constexpr uint32_t kJointEnabled = 0x1;
constexpr uint32_t kJointBreakable = 0x2;
constexpr uint32_t kJointOption4 = 0x4;
constexpr uint32_t kJointOption8 = 0x8;
constexpr uint32_t kJointOption10 = 0x10;
constexpr uint32_t kJointOption20 = 0x20;
constexpr uint32_t kJointFramesComputed = 0x40;  // anchors and axes are in the bodies' frames

// An angle range whose ends are both this has no limit.
constexpr float kJointUnlimited = 3.4028235e38f;

// The description a joint node is made from, and the form the behaviour keeps.
struct JointCreationRecord : NodeCreationRecord {
    JointCreationRecord();

    float secondAnchor[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // world space
    float p0 = 1.0f, p1 = 1.0f, p2 = 1.0f;
    float radius = 0.0f;  // p3; 0: derived from the anchors
    float p4 = 0.0f, p5 = 0.0f;
    float breakThreshold = 0.0f;      // with kJointBreakable
    float activationDistance = 0.0f;  // 0: always on
    float firstRange[2] = {-30.0f, 30.0f};   // radians
    float secondRange[2] = {-30.0f, 30.0f};
    float upper[3] = {100.0f, 100.0f, 100.0f};
    float lower[3] = {-100.0f, -100.0f, -100.0f};
    float twist = 0.0f;  // radians
    float spring[2] = {100.0f, 100.0f};
    float jointValue = 0.0f;
    uint32_t bodyANode = 0;
    uint32_t bodyBNode = 0;
    uint32_t bodyAActor = 0;  // 0: the default actor
    uint32_t bodyBActor = 0;
    int32_t jointType = -1;
    uint32_t jointFlags = kJointOption20;
    uint8_t axes[3] = {0, 0, 0};  // 0 x, 1 y, 2 z
};

namespace korvex::engine {

class BehaviourJointBase : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourJointBase";

    explicit BehaviourJointBase(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // The designer record; axis indices outside x, y, z stop the world's reader with status 2.
    void ReadData(CQMode_World* world) override;
    // Stage 2: the bodies found by node name, then the joint built.
    int Notify(CQMode_World* world, int stage) override;
    // The record, the computed flag, anchors and axes; the target keeps no joint.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // The record from a JointCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    virtual void BuildJoint(CQMode_World* world) = 0;
    virtual void DestroyJoint() = 0;
    virtual bool HasJoint() = 0;
    // Anchors and forces, two vectors each.
    virtual int GetJointState(Vector3* anchors, Vector3* forces) = 0;
    virtual void GetJoint(SimJoint** out) = 0;
    virtual void* PassThrough(void* argument) { return argument; }

    JointCreationRecord record;
    SimulationObjectBase* bodyA = nullptr;
    SimulationObjectBase* bodyB = nullptr;
    Vector3 anchorA{};
    Vector3 anchorB{};
    Vector3 axis0{};
    Vector3 axis1{};
    Vector3 axis2{};
    // A body hash named a node that has no simulation object, or none at all: no joint.
    bool bodyMissing = false;

protected:
    // Turns the sector-update callback on for an activation distance.
    void WatchDistance();
};

} // namespace korvex::engine

class CQBehaviourJoint : public korvex::engine::BehaviourJointBase {
public:
    static constexpr char kClassName[] = "CQBehaviourJoint";

    explicit CQBehaviourJoint(CQWorldNode* node) : BehaviourJointBase(node) {}
    // Destroys the joint.
    ~CQBehaviourJoint() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 0 takes the joint out of its world.
    void OnStageReset(int stage) override;
    // Switches the joint off while the camera is at the activation distance or further.
    void OnSectorUpdate() override;

    void BuildJoint(CQMode_World* world) override;
    // Keeps the computed flag: a later build reuses the anchors and axes.
    void DestroyJoint() override;
    bool HasJoint() override { return joint != nullptr; }
    int GetJointState(Vector3* anchors, Vector3* forces) override;
    void GetJoint(SimJoint** out) override { *out = joint; }

    // The largest parameter block a joint type takes.
    static constexpr int kMaxParams = 17;
    // The parameter block of the record's type, from the anchors and axes; -1 for a type no
    // joint is built for.
    int ParameterBlock(float* out);

    SimJoint* joint = nullptr;
};
