#include "game/player/physic_player.h"

#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/input/controllers.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/world/designer_values.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

CWendralPhysicPlayer::CWendralPhysicPlayer(CQWorldNode* ownNode) : CQBehaviourProp(ownNode)
{
    UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    if (locals != nullptr && locals->Count() > 0 && (*locals)[0] != nullptr) {
        user = (*locals)[0];
        if (user->type == kUserTypeLocal)
            controller = static_cast<korvex::framework::user::CUserLocal*>(user)->controllerB;
    }
}

CWendralPhysicPlayer::~CWendralPhysicPlayer()
{
    RemoveJoint();
}

uint32_t CWendralPhysicPlayer::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPhysicPlayer::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

void CWendralPhysicPlayer::OnPhysicsCreated()
{
    CQBehaviourProp::OnPhysicsCreated();
    CQBehaviour* simulation = node != nullptr ? node->FindSimulation(1) : nullptr;
    physicsWorld = simulation != nullptr ? &static_cast<CQBehaviourSimulation*>(simulation)->world : nullptr;
}

bool CWendralPhysicPlayer::ButtonDown() const
{
    return controller != nullptr && controller->GetChannelDigital(kPhysicPlayerButton, 0) != 0;
}

void CWendralPhysicPlayer::OnSectorUpdate()
{
    // The prop's own update is not run: the physics places the body.
    if (ButtonDown()) {
        if (joint == nullptr)
            CreateJoint();
    } else if (joint != nullptr) {
        RemoveJoint();
    }
}

void CWendralPhysicPlayer::CreateJoint()
{
    CQSimulationObject* object = node != nullptr ? CQSimulationObject::Of(node) : nullptr;
    SimActor* actor = object != nullptr ? object->ReferenceBody() : nullptr;
    if (actor == nullptr || physicsWorld == nullptr)
        return;
    NodeValue reference{};
    CQWorldNode* anchor = nullptr;
    if (ReadFirstDesignerValueOfType(GetEntityInstance(true), kTypeNode, &reference, sizeof reference))
        anchor = DesignerNodeOf(&reference, node);
    Transform* at = anchor != nullptr && !anchor->IsNone() ? anchor->TransformField() : nullptr;
    if (at == nullptr)
        return;
    const Vector3 first = at->position;
    const Vector3 second = {0.0f, 0.0f, 0.0f, 1.0f};
    joint = simCreateJoint(nullptr, nullptr, actor, &first, &second, kPhysicPlayerJointFlags, 0, nullptr,
                           reinterpret_cast<void*>(intptr_t(1)));
    if (joint == nullptr)
        return;
    simJointSetParams(joint, 10000.0f, 1.0f, 10000.0f, 1.0f, 10000.0f, 1.0f);
    simWorldAddJoint(physicsWorld, joint, 0);
}

void CWendralPhysicPlayer::RemoveJoint()
{
    if (joint == nullptr)
        return;
    if (physicsWorld != nullptr)
        simWorldRemoveJoint(physicsWorld, joint);
    simDestroyJoint(joint);
    joint = nullptr;
}
