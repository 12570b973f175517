#pragma once
// A stand-in for the simulation objects as the features reach them: the test files bodies,
// systems and parts by node (and name key); the stand-in, installed for its lifetime, finds
// them and records what the engine sets on them and asks of the objects.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/simulation_control_hooks.h"
#include "maths/maths_types.h"

namespace test_support {

struct RecordedPart {
    int32_t kind = 0;
    int reverse = -1;  // -1: never set
    float power = 0.0f;
    int powerCalls = 0;
    float torque = 0.0f;
    int torqueCalls = 0;
};

struct RecordedSystem {
    uint32_t flags = 0;
    int32_t mode = -1;  // -1: never set
    int32_t argument = -1;
    int flagCalls = 0;
    int modeCalls = 0;
    Vector3 velocity{};
    int velocityCalls = 0;
    Vector3 angularVelocity{};
    int angularCalls = 0;
    float gravity = 1.0f;
    int gravityCalls = 0;
};

struct RecordedBody {
    uint32_t flags = 0;
    int flagCalls = 0;
    Vector3 velocity{};
    int ownAxes = -1;  // -1: never set
    int velocityCalls = 0;
    Vector3 angularVelocity{};
    int angularCalls = 0;
    float gravity = 1.0f;
    int gravityCalls = 0;
};

class RecordingSimulationControl : public SimulationControlPort {
public:
    RecordingSimulationControl();
    ~RecordingSimulationControl() override;
    RecordingSimulationControl(const RecordingSimulationControl&) = delete;
    RecordingSimulationControl& operator=(const RecordingSimulationControl&) = delete;

    // A part of the node's system under the key.
    RecordedPart& AddPart(CQWorldNode* node, uint32_t nameKey, int32_t kind);
    // The node's simulation object as a system of parts, its flags as given.
    RecordedSystem& AddSystem(CQWorldNode* node, uint32_t flags);
    // The node's simulation object as a single body, its flags as given.
    RecordedBody& AddBody(CQWorldNode* node, uint32_t flags);

    void* FindSystemPart(CQWorldNode* node, uint32_t nameKey) override;
    int32_t PartKind(void* part) override;
    void SetPartReverse(void* part, int reverse) override;
    void SetControllerPower(void* part, float power) override;
    void* FindSystem(CQWorldNode* node) override;
    void SetSystemFlags(void* system, uint32_t mask, uint32_t value) override;
    void SetSystemMode(void* system, int32_t mode, int32_t argument) override;
    void SetSystemVelocity(void* system, const Vector3& velocity) override;
    void SetSystemAngularVelocity(void* system, const Vector3& velocity) override;
    void SetSystemGravityMultiplier(void* system, float multiplier) override;
    void SetPartTorque(void* part, float torque) override;
    void* FindBody(CQWorldNode* node) override;
    uint32_t BodyFlags(void* body) override;
    void SetBodyFlags(void* body, uint32_t mask, uint32_t value) override;
    void SetBodyVelocity(void* body, const Vector3& velocity, int ownAxes) override;
    void SetBodyAngularVelocity(void* body, const Vector3& velocity) override;
    void SetBodyGravityMultiplier(void* body, float multiplier) override;
    void EnableCollision(CQWorldNode* node, int on) override;
    void Freeze(CQWorldNode* node, int freeze, int recursive) override;
    void SetDefaultMaterialFriction(int32_t index, float friction) override;

    // Every node the collision switch reached, in order, with the switch.
    std::vector<std::pair<CQWorldNode*, int>> collisionCalls;
    // Every freeze: the node, freeze and recursive.
    struct FreezeCall {
        CQWorldNode* node;
        int freeze;
        int recursive;
    };
    std::vector<FreezeCall> freezeCalls;
    // Every friction set: the entry and the friction.
    std::vector<std::pair<int32_t, float>> frictionCalls;

private:
    std::map<std::pair<CQWorldNode*, uint32_t>, RecordedPart> parts_;
    std::map<CQWorldNode*, RecordedSystem> systems_;
    std::map<CQWorldNode*, RecordedBody> bodies_;
    SimulationControlPort* previous_;
};

} // namespace test_support
