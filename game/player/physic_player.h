#pragma once
// A prop that lets the physics itself swing a body on a rope: while the first local user holds
// button 10 of its second controller, the node's first body is tied by a joint to the
// designer's attach point; releasing the button removes the joint and the body flies on.

#include "engine/behaviours/prop_behaviour.h"

#include <cstdint>

class CUser;
struct SimJoint;
struct SimWorld;
namespace korvex::framework::controller {
class CController;
}

constexpr int32_t kPhysicPlayerButton = 10;
constexpr uint32_t kPhysicPlayerJointFlags = 0x4200001;

class CWendralPhysicPlayer : public CQBehaviourProp {
public:
    static constexpr char kClassName[] = "CWendralPhysicPlayer";
    explicit CWendralPhysicPlayer(CQWorldNode* node);
    // A joint still in place is taken out of its world and destroyed.
    ~CWendralPhysicPlayer() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The node's bodies are ready: the physics world is the nearest simulation's.
    void OnPhysicsCreated() override;
    void OnSectorUpdate() override;

    void CreateJoint();
    void RemoveJoint();
    // Whether button 10 is down on the controller (none: never).
    bool ButtonDown() const;

    SimWorld* physicsWorld = nullptr;
    SimJoint* joint = nullptr;
    CUser* user = nullptr;
    korvex::framework::controller::CController* controller = nullptr;
};
