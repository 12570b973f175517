#pragma once
// Trigger volumes (kind 47): a beam (capsule from the node's origin to an end point), a local
// box, a half-space bounded by one of the node's local coordinate planes, or a sphere about
// the node's origin. A trigger only answers whether a world point lies inside; its users poll.
// Lengths are local: the node's transform (scale included) carries the volume.

#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

struct Matrix44;

// The creation record of a trigger node made at run time: the shape and its values.
struct TriggerCreationRecord : NodeCreationRecord {
    int32_t shape = kTriggerBox;
    float end[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // beam
    float radius = 0.0f;                      // beam, sphere
    float boxMin[4] = {};                     // box
    float boxMax[4] = {};
    float width = 0.0f;                       // plane
    float height = 0.0f;
    int32_t axis = 0;
};

class CQBehaviourTrigger : public TriggerBehaviourBase {
public:
    CQBehaviourTrigger(CQWorldNode* node, int32_t shapeCode) : TriggerBehaviourBase(node, shapeCode) {}

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World*) override {}
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    // Whether the world-space point (x, y, z) lies inside the volume.
    virtual bool IsInside(const float point[4]) = 0;

protected:
    // The point in the node's local frame; false without a transform.
    bool LocalPoint(const float point[4], float out[3]) const;
};

class CQBehaviourTriggerBeam : public CQBehaviourTrigger {
public:
    static constexpr char kClassName[] = "CQBehaviourTriggerBeam";
    explicit CQBehaviourTriggerBeam(CQWorldNode* node) : CQBehaviourTrigger(node, kTriggerBeam) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    bool IsInside(const float point[4]) override;

    float end[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
};

class CQBehaviourTriggerBox : public CQBehaviourTrigger {
public:
    static constexpr char kClassName[] = "CQBehaviourTriggerBox";
    explicit CQBehaviourTriggerBox(CQWorldNode* node) : CQBehaviourTrigger(node, kTriggerBox) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    bool IsInside(const float point[4]) override;

    float minimum[4] = {};
    float maximum[4] = {};
};

class CQBehaviourTriggerPlane : public CQBehaviourTrigger {
public:
    static constexpr char kClassName[] = "CQBehaviourTriggerPlane";
    explicit CQBehaviourTriggerPlane(CQWorldNode* node);
    ~CQBehaviourTriggerPlane() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    bool IsInside(const float point[4]) override;

    // Signed distance along the plane's normal axis; inverse null: the node's current one.
    float SignedDistance(const float point[4], const Matrix44* inverseWorld);

    float width = 0.0f;
    float height = 0.0f;
    int32_t axis = 0;
    float* plane = nullptr;  // a, b, c, d of a static node, owned

private:
    void BuildPlane();
    void DropPlane();
};

class CQBehaviourTriggerSphere : public CQBehaviourTrigger {
public:
    static constexpr char kClassName[] = "CQBehaviourTriggerSphere";
    explicit CQBehaviourTriggerSphere(CQWorldNode* node) : CQBehaviourTrigger(node, kTriggerSphere) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    bool GetLocalBounds(float* box, float* radius) override;
    bool IsInside(const float point[4]) override;

    float radius = 0.0f;
};
