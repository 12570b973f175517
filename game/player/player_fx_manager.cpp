#include "game/player/player_fx_manager.h"

#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/beam_effect.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/trick.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_events.h"
#include "game/world/message_hub.h"
#include "game/world/walls.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kStageSetUp = 2;
constexpr const char* kReferenceNames[kFxReferenceCount] = {"m_CollisionSmoke", "m_SpareEffect", "m_ExitWarpZone",
                                                            "m_Sliding",        "m_BeamEffect",  "m_TrickEffect"};

CWendralPlayer* PlayerOfParent(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    CQBehaviour* prop = parent != nullptr && !parent->IsNone() ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

void Place(CQWorldNode* node, const Vector4& position, const Quaternion* rotation)
{
    Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return;
    t->position = Vector3{position.x, position.y, position.z, 1.0f};
    t->flags |= kTransformChanged;
    if (rotation != nullptr) {
        t->rotation = *rotation;
        t->flags |= kTransformRotated;
    }
}

// Faces away from the normal: the effect looks back at where the contact came from.
Quaternion FacingAway(const Vector4& normal)
{
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    bQuatLookAt(&q, Vector3{-normal.x, -normal.y, -normal.z, 0.0f}, nullptr);
    return q;
}

CQBehaviour* EffectOnNode(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindEffect) : nullptr;
}

} // namespace

CPlayerFXManager::CPlayerFXManager(CQWorldNode* node) : CWendralBehaviour(node) {}

CPlayerFXManager::~CPlayerFXManager()
{
    LeavePlayer();
}

uint32_t CPlayerFXManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerFXManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CPlayerFXManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageSetUp) {
        fields = GetEntityInstance(true);
        JoinPlayer(PlayerOfParent(node));
    }
    return result;
}

void CPlayerFXManager::JoinPlayer(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
    if (player == nullptr || player->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_WallImpact::TypeId(), &CPlayerFXManager::OnWallImpact, this);
    dispatcher->AddHandler(PlayerMessage_Warped::TypeId(), &CPlayerFXManager::OnWarped, this);
    dispatcher->AddHandler(PlayerMessage_ChargeShield::TypeId(), &CPlayerFXManager::OnChargeShield, this);
    dispatcher->AddHandler(PlayerMessage_ChargeSpent::TypeId(), &CPlayerFXManager::OnChargeSpent, this);
    dispatcher->AddHandler(PlayerMessage_GaugeShield::TypeId(), &CPlayerFXManager::OnGaugeShield, this);
    dispatcher->AddHandler(PlayerMessage_GaugeSpent::TypeId(), &CPlayerFXManager::OnGaugeSpent, this);
    dispatcher->AddHandler(PlayerMessage_TrickPerformed::TypeId(), &CPlayerFXManager::OnTrickPerformed, this);
    player->hub->AddListener(dispatcher, 0);
}

void CPlayerFXManager::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

CQWorldNode* CPlayerFXManager::EffectNode(PlayerFxReference reference) const
{
    if (reference < 0 || reference >= kFxReferenceCount)
        return nullptr;
    NodeValue value{0, 0, nullptr};
    if (!ReadDesignerField(fields, HashName(kReferenceNames[reference]), kTypeNode, &value, sizeof value))
        return nullptr;
    CQWorldNode* named = DesignerNodeOf(&value, node);
    if (named == nullptr || named->IsNone())
        return nullptr;
    // The slide effect is one node that follows the player; the others may be pools.
    return reference == kFxSliding ? named : named->GetPooledNode(1);
}

CQBehaviour* CPlayerFXManager::EffectOf(PlayerFxReference reference, CQWorldNode** nodeOut) const
{
    CQWorldNode* effectNode = EffectNode(reference);
    if (nodeOut != nullptr)
        *nodeOut = effectNode;
    return EffectOnNode(effectNode);
}

void CPlayerFXManager::OnWallImpact(const Delegate* message, void* context)
{
    auto* self = static_cast<CPlayerFXManager*>(context);
    const auto* impact = static_cast<const PlayerMessage_WallImpact*>(message);
    CWall wall;
    if (self->player == nullptr || impact->wall == nullptr || !ReadWall(impact->wall->node, &wall))
        return;
    if (wall.m_Bounces != 0) {
        CQWorldNode* smokeNode = nullptr;
        CQBehaviour* smoke = self->EffectOf(kFxCollisionSmoke, &smokeNode);
        if (smoke == nullptr)
            return;
        smoke->OnEnable(true);
        if (impact->isNew != 0)
            smoke->RestartEffect();
        const Quaternion facing = FacingAway(impact->normal);
        Place(smokeNode, impact->point, &facing);
    } else if (impact->isNew != 0 && wall.m_SlideSpeed > 0.0f) {
        CQWorldNode* slideNode = nullptr;
        CQBehaviour* slide = self->EffectOf(kFxSliding, &slideNode);
        if (slideNode == nullptr)
            return;
        slideNode->SetActive(1, 1, 0, 0);
        if (slide != nullptr)
            slide->SwitchOnEffect();
        const Quaternion facing = FacingAway(impact->normal);
        Place(slideNode, self->player->WorldPosition(), &facing);
    }
}

void CPlayerFXManager::OnWarped(const Delegate*, void* context)
{
    auto* self = static_cast<CPlayerFXManager*>(context);
    CQWorldNode* exitNode = nullptr;
    CQBehaviour* exit = self->player != nullptr ? self->EffectOf(kFxExitWarpZone, &exitNode) : nullptr;
    if (exit == nullptr)
        return;
    exit->OnEnable(true);
    exit->RestartEffect();
    // Turned to look back along the way the player came, in the player node's turn.
    Vector3 heading{};
    const float speed = bVectorNormalise(&heading, Vector3{self->player->velocity.x, self->player->velocity.y,
                                                           self->player->velocity.z, 0.0f});
    const Vector3 back = speed > 0.0f ? Vector3{-heading.x, -heading.y, 0.0f, 0.0f} : Vector3{-1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion look{0.0f, 0.0f, 0.0f, 1.0f};
    bQuatLookAt(&look, back, nullptr);
    const Transform* own = self->player->node != nullptr && !self->player->node->IsNone()
                               ? self->player->node->TransformField()
                               : nullptr;
    Quaternion rotation = look;
    if (own != nullptr)
        bQuatMultiply(&rotation, look, own->rotation);
    Place(exitNode, self->player->WorldPosition(), &rotation);
}

void CPlayerFXManager::StartBeam(int32_t variant)
{
    CQBehaviour* effect = player != nullptr ? EffectOf(kFxBeamEffect) : nullptr;
    if (effect == nullptr || !effect->IsA(CWendralBeamEffect::GetTypeId()))
        return;
    auto* beam = static_cast<CWendralBeamEffect*>(effect);
    if (variant == 0 || variant == 2)
        beam->StartFlight(player, variant);
    else
        beam->StartBurst(player, variant);
}

void CPlayerFXManager::OnChargeShield(const Delegate*, void* context)
{
    static_cast<CPlayerFXManager*>(context)->StartBeam(1);
}

void CPlayerFXManager::OnChargeSpent(const Delegate*, void* context)
{
    static_cast<CPlayerFXManager*>(context)->StartBeam(0);
}

void CPlayerFXManager::OnGaugeShield(const Delegate*, void* context)
{
    static_cast<CPlayerFXManager*>(context)->StartBeam(3);
}

void CPlayerFXManager::OnGaugeSpent(const Delegate*, void* context)
{
    static_cast<CPlayerFXManager*>(context)->StartBeam(2);
}

void CPlayerFXManager::OnTrickPerformed(const Delegate* message, void* context)
{
    auto* self = static_cast<CPlayerFXManager*>(context);
    CTrick* trick = static_cast<const PlayerMessage_TrickPerformed*>(message)->trick;
    if (self->player == nullptr || trick == nullptr)
        return;
    CQBehaviour* effect = self->EffectOf(kFxTrickEffect);
    if (effect != nullptr && effect->IsA(CTrickEffect::GetTypeId()))
        static_cast<CTrickEffect*>(effect)->Start(trick);
    // The trick's own event record, whose first word is the player's node: readers of
    // "OnTrickFx" take its 16 bytes.
    PostGameEvent("OnTrickFx", nullptr, &trick->event);
}

void CPlayerFXManager::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    if (player == nullptr)
        return;
    CQWorldNode* slideNode = nullptr;
    CQBehaviour* slide = EffectOf(kFxSliding, &slideNode);
    if (player->onWall != 0)
        Place(slideNode, player->WorldPosition(), nullptr);
    else if (slide != nullptr)
        slide->SwitchOffEffect();
}
