#pragma once
// Feature actions that switch physics on nodes: an actor node driven by physics, collision,
// joints, freezing out of the simulation, velocities, gravity, the friction of the default
// materials and the torque of a gearbox part. The bodies and systems are the physics layer's,
// reached through the simulation-control port.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"

constexpr uint32_t kEnableActorNodePhysicsHash = 0xb2161ad5;  // HashName("faEnableActorNodePhysics")
constexpr uint32_t kEnableCollisionHash = 0xc0d9c6ed;         // HashName("faEnableCollision")
constexpr uint32_t kEnableJointHash = 0x717fd2ae;             // HashName("faEnableJoint")
constexpr uint32_t kExcludeFromSimulationHash = 0x292d1d66;   // HashName("faExcludeFromSimulation")
constexpr uint32_t kSetVelocityHash = 0xac3cc07e;             // HashName("faSetVelocity")
constexpr uint32_t kSetAngularVelocityHash = 0x37a9bcdc;      // HashName("faSetAngularVelocity")
constexpr uint32_t kSetGravityMultiplierHash = 0x56961288;    // HashName("faSetGravityMultiplier")
constexpr uint32_t kSetMaterialFrictionHash = 0x5bb959fc;     // HashName("faSetMaterialFriction")
constexpr uint32_t kSetGearboxTorqueHash = 0x5727ec20;        // HashName("faSetGearboxTorque")

// The part a gearbox torque goes to: HashNameExact("gearbox").
constexpr uint32_t kGearboxPartKey = 0x13816564;
// Per-second velocities become the moving transform's per-frame velocity.
constexpr float kPerFrame = 0.016666668f;
// Bits of faEnableCollision.
constexpr uint32_t kCollisionOn = 0x1;
constexpr uint32_t kCollisionRecursive = 0x2;
// The joint flag faEnableJoint switches.
constexpr uint32_t kJointRecordEnabled = 0x1;
// Mode of an actor node's physics with the designer's second switch.
constexpr int32_t kActorNodePhysicsMode = 2;

struct ActorNodePhysicsParams {
    NodeValue prop;
    AssetAttributeValue actorNode;  // its attribute word is the actor node's name key
    uint8_t enable;
    float first;    // 0.15
    float second;   // 0.1
    float third;    // -5..5
    uint8_t secondSwitch;
    float fourth;   // 0..180
    float angles[4];
};
struct EnableCollisionParams {
    NodeValue node;
    uint32_t bits;  // kCollisionOn, kCollisionRecursive
};
struct EnableJointParams {
    NodeValue joint;
    uint8_t enable;
};
struct ExcludeParams {
    NodeValue node;
    uint8_t freeze;
    uint8_t recursive;
};
struct VelocityParams {
    NodeValue node;
    Vector3 velocity;  // units per second
    uint8_t ownAxes;
};
struct GravityParams {
    NodeValue node;
    float multiplier;
};
struct FrictionParams {
    int32_t material;
    float friction;
};
struct TorqueParams {
    NodeValue node;
    float torque;
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
#define PHYSICS_FEATURE_CLASS(Name, Params, Index)                               \
    class Name : public EngineFeature<Name, CQActionListEntry, Params, Index> { \
    public:                                                                      \
        static constexpr char kName[] = #Name;                                   \
        static constexpr uint32_t kLayoutId = kAnyFeatureLayout;                 \
        static void SetDefaults(Params* p);                                      \
    }

PHYSICS_FEATURE_CLASS(faEnableActorNodePhysics, ActorNodePhysicsParams, kEngineFeatureEnableActorNodePhysics);
PHYSICS_FEATURE_CLASS(faEnableCollision, EnableCollisionParams, kEngineFeatureEnableCollision);
PHYSICS_FEATURE_CLASS(faEnableJoint, EnableJointParams, kEngineFeatureEnableJoint);
PHYSICS_FEATURE_CLASS(faExcludeFromSimulation, ExcludeParams, kEngineFeatureExcludeFromSimulation);
PHYSICS_FEATURE_CLASS(faSetVelocity, VelocityParams, kEngineFeatureSetVelocity);
PHYSICS_FEATURE_CLASS(faSetAngularVelocity, VelocityParams, kEngineFeatureSetAngularVelocity);
PHYSICS_FEATURE_CLASS(faSetGravityMultiplier, GravityParams, kEngineFeatureSetGravityMultiplier);
PHYSICS_FEATURE_CLASS(faSetMaterialFriction, FrictionParams, kEngineFeatureSetMaterialFriction);
PHYSICS_FEATURE_CLASS(faSetGearboxTorque, TorqueParams, kEngineFeatureSetGearboxTorque);

#undef PHYSICS_FEATURE_CLASS

int ExecuteEnableActorNodePhysics(CQFunctionActionParms* instance);
int ExecuteEnableCollision(CQFunctionActionParms* instance);
int ExecuteEnableJoint(CQFunctionActionParms* instance);
int ExecuteExcludeFromSimulation(CQFunctionActionParms* instance);
int ExecuteSetVelocity(CQFunctionActionParms* instance);
int ExecuteSetAngularVelocity(CQFunctionActionParms* instance);
int ExecuteSetGravityMultiplier(CQFunctionActionParms* instance);
int ExecuteSetMaterialFriction(CQFunctionActionParms* instance);
int ExecuteSetGearboxTorque(CQFunctionActionParms* instance);

FeatureParamList EnableActorNodePhysicsParamList();
FeatureParamList EnableCollisionParamList();
FeatureParamList EnableJointParamList();
FeatureParamList ExcludeFromSimulationParamList();
FeatureParamList SetVelocityParamList();
FeatureParamList SetAngularVelocityParamList();
FeatureParamList SetGravityMultiplierParamList();
FeatureParamList SetMaterialFrictionParamList();
FeatureParamList SetGearboxTorqueParamList();
