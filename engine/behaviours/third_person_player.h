#pragma once
// The ready-made third-person character: a prop that turns and walks its node under a
// controller, relative to the stick, to the current camera or towards a designer-given
// direction; it blends idle, walk and run animations by the speed share, jumps through the
// simulation object's character and sets up leg inverse kinematics for the skeletons it
// knows. Without a controller and without a scripted direction it moves by the model's root
// motion instead.

#include "engine/behaviours/prop_behaviour.h"
#include "engine/resources/resource.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQController;
class SimulationObjectBase;
struct PlayerAnimNode;
struct SimActor;
struct SimCharacter;
struct SimLegIK;

class CQBehaviourPlayer3rdPerson : public CQBehaviourProp {
public:
    static constexpr char kClassName[] = "CQBehaviourPlayer3rdPerson";
    static constexpr char kSettingsClassName[] = "DefaultStrellPlayer3rdPerson";
    static constexpr int kJumpChannel = 7;

    explicit CQBehaviourPlayer3rdPerson(CQWorldNode* node);
    ~CQBehaviourPlayer3rdPerson() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 8 starts the start list once; stage 9 gives the simulation object its character.
    int Notify(CQMode_World* world, int stage) override;
    void Deactivate() override;
    void OnSectorUpdate() override;
    // The prop's, then the model's load-state callback.
    CQActorInstance* CreateModel(int32_t packageId, const char* name) override;

    // The leg IK record made for the first skeleton set the model matches; null otherwise.
    virtual SimLegIK* SetupLegIK();
    // The velocity (units a second) and the up direction for this update; turns the node.
    virtual void GetMotion(Vector3* velocity, Vector3* up);

    // The blends of the three leaves for a speed share (0 idle, 0.5 walk, 1 run).
    void SetMoveBlend(float share);
    // Model events: 2 builds the move group, 1 (unloading) forgets it.
    static void OnModelEvent(int event, CQResource* resource, CQResource* other, uintptr_t user);
    void BuildMoveGroup();

    // Steps of an update the anim-graph player shares.
    // The first controller of the node the settings name; null without one.
    CQController* FindInput();
    // The start list runs once, and again in every update while it is executing.
    void RunStartList();
    float MaxSpeed();
    // Once: the first body gets the character flag and, in a physics world, the jump speed
    // for the designer's height under the world's gravity: its length, or with alongY its
    // downward y component.
    void ReadyJump(SimActor* first, bool alongY);
    // The velocity (units a second) goes to the character, or without physics to the node's
    // moving transform as a per-60th step.
    void ApplyMoveVelocity(const Vector3& velocity, SimCharacter* character, SimulationObjectBase* object);

    float jumpSpeed = 0.0f;
    PlayerAnimNode* moveGroup = nullptr;
    PlayerAnimNode* idleLeaf = nullptr;
    PlayerAnimNode* walkLeaf = nullptr;
    PlayerAnimNode* runLeaf = nullptr;
    ResourceCallback modelCallback{};
    int32_t startRun = 0;
};

void RegisterThirdPersonPlayer();
