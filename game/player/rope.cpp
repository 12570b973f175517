#include "game/player/rope.h"

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "game/world/designer_values.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>

namespace {

constexpr int kStageSetUp = 2;
constexpr int kStageHidden = 9;
constexpr float kLargestFloat = 3.4028235e38f;

CWendralPlayer* PlayerOfNode(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

// A constant the rope writes is one register of four values; a wider one would take values
// the rope does not have, so it counts as absent.
const bdMaterialConstant* FourValueConstant(const bdMaterialConstant* constant)
{
    return constant != nullptr && constant->descriptor != nullptr &&
                   uint32_t(constant->descriptor->elementCount) * constant->descriptor->registersPerElement == 1
               ? constant
               : nullptr;
}

void Freeze(CQWorldNode* node, int frozen)
{
    CQBehaviour* object = node != nullptr && !node->IsNone() ? node->SimulationObject() : nullptr;
    if (object != nullptr)
        static_cast<SimulationObjectBase*>(object)->SetFrozen(frozen, 0, 0);
}

} // namespace

RopeLine ComputeRopeLine(const Vector3& origin, const Vector3& target)
{
    RopeLine line;
    line.position = origin;
    line.position.w = 1.0f;
    line.length = bVectorNormalise(&line.direction, bVectorSub(target, origin, 0.0f));
    const Vector3 forward{0.0f, 0.0f, 1.0f, 0.0f};
    bQuatLookAt(&line.rotation, forward, &line.direction);
    line.scale = Vector3{1.0f, line.length / kRopeModelLength, 1.0f, 1.0f};
    return line;
}

float RopeShapeLength(float lineLength, float playerReach)
{
    const float length = lineLength - playerReach;
    // A player nearer than its own reach, or a damaged reach, still leaves a shape.
    if (!(length >= 1.0f))
        return 1.0f;
    return std::min(length, kLargestFloat);
}

void RopeTextureConstant(float lineLength, float out[4])
{
    out[0] = 1.0f;
    out[1] = lineLength * kRopeTextureRepeat;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

void BeamTextureConstant(float flashTimer, float out[4])
{
    out[0] = 1.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 1.0f - flashTimer / kRopeFlashTime;
}

void RopeAddColour(float flashTimer, float out[4])
{
    const float t = flashTimer / kRopeFlashTime;
    out[0] = out[1] = out[2] = t;
    out[3] = 0.0f;
}

CWendralRope::CWendralRope(CQWorldNode* node) : CWendralProp(node) {}

CWendralRope::~CWendralRope()
{
    LeavePlayer();
}

uint32_t CWendralRope::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralRope::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

void CWendralRope::OnHidden(const Delegate*, void* context)
{
    auto* rope = static_cast<CWendralRope*>(context);
    if (rope->node != nullptr && !rope->node->IsNone())
        rope->node->Show(0, 0);
}

void CWendralRope::OnAttachChanged(const Delegate* message, void* context)
{
    auto* rope = static_cast<CWendralRope*>(context);
    const auto* change = static_cast<const PlayerMessage_AttachChanged*>(message);
    if (rope->node != nullptr && !rope->node->IsNone())
        rope->node->Show(change->attached != 0 ? 1 : 0, 0);
}

void CWendralRope::JoinPlayer(CWendralPlayer* player)
{
    LeavePlayer();
    owner = player;
    if (owner == nullptr || owner->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &CWendralRope::OnHidden, this);
    dispatcher->AddHandler(PlayerMessage_AttachChanged::TypeId(), &CWendralRope::OnAttachChanged, this);
    dispatcher->AddHandler(PlayerMessage_Reset::TypeId(), &CWendralRope::OnHidden, this);
    owner->hub->AddListener(dispatcher, 0);
}

void CWendralRope::LeavePlayer()
{
    if (dispatcher != nullptr && owner != nullptr && owner->hub != nullptr)
        owner->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    owner = nullptr;
}

int CWendralRope::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage == kStageSetUp) {
        NodeValue reference{0, 0, nullptr};
        CQEntityClass* record = GetEntityInstance(true);
        CQWorldNode* playerNode = nullptr;
        if (ReadDesignerField(record, HashName("m_Player"), kTypeNode, &reference, sizeof reference))
            playerNode = DesignerNodeOf(&reference, node);
        JoinPlayer(PlayerOfNode(playerNode));
    } else if (stage == kStageHidden && node != nullptr && !node->IsNone()) {
        node->Show(0, 0);
        Freeze(node, 1);
        frozen = 1;
    }
    return result;
}

void CWendralRope::OnWorldStage(int stage)
{
    CWendralProp::OnWorldStage(stage);
    if (stage == 0)
        FindMaterialConstants();
}

void CWendralRope::FindMaterialConstants()
{
    materialInstance = PropMaterialInstance(node);
    uvHandle = nullptr;
    addColourHandle = nullptr;
    if (materialInstance == nullptr || materialInstance->material == nullptr) {
        materialInstance = nullptr;
        return;
    }
    const bdMaterial* material = materialInstance->material;
    const int technique = materialInstance->technique;
    uvHandle = FourValueConstant(bdFindMaterialVertexConstant(material, technique, 0, HashName("UVMulXYAddZW")));
    addColourHandle = FourValueConstant(bdFindMaterialPixelConstant(material, technique, 0, HashName("AddColor")));
}

void CWendralRope::PlaceAlongLine()
{
    if (owner == nullptr || owner->attachPoint == nullptr || node == nullptr || node->IsNone())
        return;
    const Transform* at = owner->attachPoint->TransformField();
    const Transform* own = owner->node != nullptr && !owner->node->IsNone() ? owner->node->TransformField() : nullptr;
    Transform* mine = node->TransformField();
    if (at == nullptr || own == nullptr || mine == nullptr)
        return;
    const RopeLine line = ComputeRopeLine(at->position, own->position);
    mine->position = line.position;
    mine->rotation = line.rotation;
    mine->scale = line.scale;
    mine->flags |= kTransformChanged | kTransformScaled | kTransformRotated;
    shapeLength = RopeShapeLength(line.length, playerReach);
    RopeTextureConstant(line.length, uvMulXYAddZW);
    RopeAddColour(flashTimer, addColour);
    if (materialInstance != nullptr) {
        if (uvHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, uvHandle, uvMulXYAddZW);
        if (addColourHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, addColourHandle, addColour);
    }
}

void CWendralRope::OnSectorRefresh()
{
    PlaceAlongLine();
    CWendralProp::OnSectorRefresh();
}

void CWendralRope::OnSectorUpdate()
{
    if (node != nullptr && !node->IsNone()) {
        const bool shown = (node->Flags() & kNodeShown) != 0;
        if (!shown && !frozen) {
            Freeze(node, 1);
            frozen = 1;
        } else if (shown && frozen) {
            Freeze(node, 0);
            frozen = 0;
        }
    }
    flashTimer = std::max(0.0f, flashTimer - timedelta);
    CWendralProp::OnSectorUpdate();
}
