#include "game/player/player_trigger_component.h"

#include "engine/behaviours/trigger.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/wendral_player.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cfloat>
#include <cmath>

const PlayerComponentType kPlayerTriggerComponentType = {&kPlayerComponentType, player_component_ids::kTrigger};

namespace {

Vector4 PositionOf(CQWorldNode* node)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// The node's rotated axis (0 x, 1 y, 2 z), w = 1.
Vector4 RotatedAxis(CQWorldNode* node, int axis)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    Vector3 unit = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 0.0f};
    if (transform == nullptr)
        return {unit.x, unit.y, unit.z, 1.0f};
    Vector3 out;
    bQuatRotateVector(&out, transform->rotation, unit);
    return {out.x, out.y, out.z, 1.0f};
}

CQBehaviourTrigger* TriggerOf(CQWorldNode* node)
{
    CQBehaviour* behaviour = node != nullptr ? node->GetBehaviour(kBehaviourKindTrigger) : nullptr;
    return static_cast<CQBehaviourTrigger*>(behaviour);
}

} // namespace

void PlayerTriggerComponent::OnAttached()
{
    owner = player;
    enabled = 1;
}

int PlayerTriggerComponent::CheckDeathTriggers(int attached)
{
    if (playerNode == nullptr || owner == nullptr)
        return 0;
    CQMode_World* world = playerNode->GetWorld();
    const Vector4 at = PositionOf(playerNode);
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    if (attached == 0) {
        WorldNodeIterator planes(GameClasses().playerDeathTrigger, world);
        for (CQWorldNode* plane = planes.Next(); plane != nullptr; plane = planes.Next()) {
            CQBehaviourTrigger* trigger = TriggerOf(plane);
            if (trigger == nullptr || !trigger->IsA(CQBehaviourTriggerPlane::GetTypeId()))
                continue;
            if (static_cast<CQBehaviourTriggerPlane*>(trigger)->SignedDistance(point, nullptr) < 0.0f) {
                deathNormal = RotatedAxis(plane, 1);
                exitTarget = ComputeDeathExitTarget(deathNormal);
                deathByPlane = 1;
                return 1;
            }
        }
    }
    WorldNodeIterator spheres(GameClasses().playerDeathSphereTrigger, world);
    for (CQWorldNode* sphere = spheres.Next(); sphere != nullptr; sphere = spheres.Next()) {
        CQBehaviourTrigger* trigger = TriggerOf(sphere);
        if (trigger == nullptr || !trigger->IsA(CWendralPlayerDeathSphereTrigger::GetTypeId()))
            continue;
        if (!static_cast<CWendralPlayerDeathSphereTrigger*>(trigger)->active)
            continue;
        if (trigger->IsInside(point)) {
            deathByPlane = 0;
            return 1;
        }
    }
    return 0;
}

Vector4 PlayerTriggerComponent::ComputeDeathExitTarget(const Vector4& n) const
{
    const Vector4 at = PositionOf(playerNode);
    Vector3 eye = {at.x, at.y, at.z + 1000.0f, 1.0f};
    float fovH = CQCamera::kDefaultFieldOfView;
    float fovV = CQCamera::kDefaultFieldOfView;
    if (CQCamera* camera = g_currentCamera) {
        camera->GetPosition(&eye);
        fovH = camera->fovH;
        fovV = camera->fovV != 0.0f ? camera->fovV : camera->fovH;
    }
    const Vector4 z = RotatedAxis(playerNode, 2);
    const float e = std::fabs((eye.x - at.x) * z.x + (eye.y - at.y) * z.y + (eye.z - at.z) * z.z);
    float x = at.x;
    float y = at.y;
    if (std::fabs(n.y) >= 0.5f) {
        const float h = std::tan(fovV * 0.5f * kPi / 180.0f) * e;
        y = n.y > 0.0f ? eye.y - h - kDeathExitMargin : eye.y + h + kDeathExitMargin;
    } else {
        const float w = std::tan(fovH * 0.5f * kPi / 180.0f) * e;
        x = n.x > 0.0f ? eye.x - w : eye.x + w;
    }
    const float d = owner != nullptr ? owner->settings.m_OutOfScreenDeathOffset : 0.0f;
    return {x + d * n.x, y + d * n.y, 0.0f + d * n.z, 1.0f + d * n.w};
}

int PlayerTriggerComponent::FindIgnoredWall(CQWorldNode** out)
{
    *out = nullptr;
    if (playerNode == nullptr || owner == nullptr)
        return 0;
    const Vector4 at = PositionOf(playerNode);
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    const uint32_t number = uint32_t(int32_t(owner->fields.m_PlayerIndex));
    WorldNodeIterator passes(GameClasses().playerIgnoreWallCollisionTrigger, playerNode->GetWorld());
    for (CQWorldNode* pass = passes.Next(); pass != nullptr; pass = passes.Next()) {
        CQBehaviourTrigger* trigger = TriggerOf(pass);
        if (trigger == nullptr || !trigger->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()))
            continue;
        auto* wallPass = static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(trigger);
        if (!wallPass->active || wallPass->PlayerNumber() != number)
            continue;
        if (!trigger->IsInside(point))
            continue;
        CQWorldNode* wall = wallPass->PassableWall();
        if (wall == nullptr) {
            // A reference that names no node lets nothing through: the next trigger may.
            bkMessage("PlayerTriggerComponent::FindIgnoredWall: trigger 0x%08x names no wall, skipped\n",
                      pass->NameHash());
            continue;
        }
        *out = wall;
        return 1;
    }
    return 0;
}

CQWorldNode* PlayerTriggerComponent::FindNearestAttachPoint()
{
    if (playerNode == nullptr)
        return nullptr;
    const Vector4 at = PositionOf(playerNode);
    CQSector* sector = playerNode->Sector();
    float best = FLT_MAX;
    CQWorldNode* result = nullptr;
    WorldNodeIterator points(GameClasses().attachPoint, playerNode->GetWorld());
    for (CQWorldNode* point = points.Next(); point != nullptr; point = points.Next()) {
        if ((point->Flags() & kNodeEnabled) == 0)
            continue;
        CQBehaviour* prop = point->GetBehaviour(kBehaviourKindProp);
        if (prop == nullptr || !prop->IsA(CAttachPoint::GetTypeId()) || !static_cast<CAttachPoint*>(prop)->IsActive())
            continue;
        const Vector4 there = PositionOf(point);
        const Vector3 v = {there.x - at.x, there.y - at.y, there.z - at.z, 0.0f};
        const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (!(distance < best))
            continue;
        if (sector != nullptr) {
            SimQueryParams query;
            simInitQueryParams(&query);
            query.ignore = kAttachSightMask;
            if (sector->CollideSegment({at.x, at.y, at.z, 1.0f}, v, &query, nullptr, nullptr, playerNode) != 0)
                continue;
        }
        result = point;
        best = distance;
    }
    return result;
}
