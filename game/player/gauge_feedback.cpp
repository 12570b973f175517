#include "game/player/gauge_feedback.h"

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>

namespace {

constexpr int kStageSetUp = 2;
constexpr uint32_t kPanelAttachFlags = 7;
constexpr float kQuarterTurn = -1.5707964f;
constexpr float kLitTint = 0.5f;

CWendralPlayer* PlayerOfParent(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    CQBehaviour* prop = parent != nullptr && !parent->IsNone() ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

// The panel's turn: its y axis across the play plane, mirrored with the player's body.
Quaternion PanelTurn(float mirror)
{
    Quaternion look{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector3 up{mirror, 0.0f, 0.0f, 0.0f};
    bQuatLookAt(&look, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, &up);
    Quaternion quarter{0.0f, 0.0f, 0.0f, 1.0f};
    bQuatFromAxisAngle(&quarter, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, kQuarterTurn);
    Quaternion out{0.0f, 0.0f, 0.0f, 1.0f};
    bQuatMultiply(&out, look, quarter);
    return out;
}

} // namespace

CGaugePanelProp::CGaugePanelProp(CQWorldNode* node, bool trickGauge)
    : CWendralProp(node), trick(trickGauge), flashTime(trickGauge ? kTrickPanelFlash : kChargePanelFlash)
{
    attachOffset = new Transform(0);
}

CGaugePanelProp::~CGaugePanelProp()
{
    LeavePlayer();
    gameStart.Release();
    if (node != nullptr && !node->IsNone())
        node->SetAttachTransform(nullptr);
    if (attachOffset != nullptr)
        attachOffset->Release(0);
    attachOffset = nullptr;
}

int CGaugePanelProp::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage == kStageSetUp)
        SetUp(PlayerOfParent(node));
    return result;
}

void CGaugePanelProp::SetUp(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
    if (player == nullptr || node == nullptr || node->IsNone())
        return;
    if (player->node != nullptr && !player->node->IsNone()) {
        node->AttachToNode(player->node, 0, kPanelAttachFlags, nullptr, 0);
        node->SetAttachTransform(attachOffset);
    }
    SubscribeGameEvent(
        "OnGameStart", &gameStart,
        [](const char*, const char*, const void* data, void* context) {
            static_cast<CGaugePanelProp*>(context)->StartGame(static_cast<const GameStartRecord*>(data));
        },
        this);
    if (player->hub != nullptr) {
        dispatcher = new CMessageDispatcher(nullptr, 0);
        dispatcher->AddHandler(PlayerMessage_ActiveChanged::TypeId(), &CGaugePanelProp::OnActiveChanged, this);
        dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &CGaugePanelProp::OnDied, this);
        dispatcher->AddHandler(PlayerMessage_Spawned::TypeId(), &CGaugePanelProp::OnSpawned, this);
        dispatcher->AddHandler(trick ? PlayerMessage_GaugeSpent::TypeId() : PlayerMessage_ChargeSpent::TypeId(),
                               &CGaugePanelProp::OnSpent, this);
        player->hub->AddListener(dispatcher, 0);
    }
    savedRenderByte = RenderByte();
}

void CGaugePanelProp::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

uint8_t CGaugePanelProp::RenderByte() const
{
    NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    return item != nullptr ? uint8_t(item->layers[2]) : 0;
}

void CGaugePanelProp::SetRenderByte(uint8_t value)
{
    NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    if (item != nullptr)
        item->layers[2] = int8_t(value);
}

void CGaugePanelProp::ShowRestoring(bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
    SetRenderByte(savedRenderByte);
}

void CGaugePanelProp::OnActiveChanged(const Delegate* message, void* context)
{
    static_cast<CGaugePanelProp*>(context)->ShowRestoring(
        static_cast<const PlayerMessage_ActiveChanged*>(message)->active != 0);
}

void CGaugePanelProp::OnDied(const Delegate*, void* context)
{
    static_cast<CGaugePanelProp*>(context)->ShowRestoring(false);
}

void CGaugePanelProp::OnSpawned(const Delegate*, void* context)
{
    static_cast<CGaugePanelProp*>(context)->ShowRestoring(true);
}

void CGaugePanelProp::OnSpent(const Delegate*, void* context)
{
    auto* panel = static_cast<CGaugePanelProp*>(context);
    panel->flashTimer = panel->flashTime;
    panel->SetRenderByte(kSpentRenderByte);
}

void CGaugePanelProp::StartGame(const GameStartRecord* record)
{
    colourRecord = nullptr;
    if (player == nullptr || record == nullptr)
        return;
    // Computer players have no user index: the record is the player index's.
    CQEntityClass* resources = GameStartResources(record, player->PlayerIndex());
    NodeValue reference{0, 0, nullptr};
    if (resources == nullptr ||
        !ReadDesignerField(resources, HashName("m_HudResource"), kTypeNode, &reference, sizeof reference))
        return;
    CQWorldNode* hud = DesignerNodeOf(&reference, node);
    colourRecord = hud != nullptr && !hud->IsNone() ? hud->EntityInstance() : nullptr;
    if (colourRecord != nullptr && !trick)
        WriteTint();
}

void CGaugePanelProp::WriteTint()
{
    uint8_t colour[4] = {0, 0, 0, 0};
    ReadDesignerField(colourRecord, HashName("m_HudColour"), kTypeColour, colour, sizeof colour);
    for (int i = 0; i < 4; ++i)
        tint[i] = float(colour[i]) / 256.0f;
    if (materialInstance != nullptr && tintHandle != nullptr)
        bdSetMaterialInstanceConstant(materialInstance, 0, tintHandle, tint);
}

void CGaugePanelProp::OnWorldStage(int stage)
{
    CWendralProp::OnWorldStage(stage);
    if (stage == 0)
        FindMaterialConstants();
}

void CGaugePanelProp::FindMaterialConstants()
{
    const PropMaterialConstants found = FindPropMaterialConstants(node, HashName("TintColor"));
    materialInstance = found.instance;
    uvHandle = found.uv;
    tintHandle = found.pixel;
}

float CGaugePanelProp::Gauge() const
{
    if (player == nullptr)
        return 0.0f;
    return trick ? player->trickGauge : player->chargeGauge;
}

bool CGaugePanelProp::Lit() const
{
    return Gauge() == 1.0f || flashTimer > 0.0f;
}

void CGaugePanelProp::Refresh(float dt)
{
    if (flashTimer > 0.0f)
        flashTimer = std::max(0.0f, flashTimer - dt);
    if (colourRecord == nullptr || player == nullptr)
        return;
    const bool lit = Lit();
    if (!trick) {
        if (lit) {
            tint[0] = tint[1] = tint[2] = tint[3] = kLitTint;
        } else {
            uint8_t colour[4] = {0, 0, 0, 0};
            ReadDesignerField(colourRecord, HashName("m_HudColour"), kTypeColour, colour, sizeof colour);
            tint[0] = float(colour[0]) / 256.0f;
            tint[1] = float(colour[1]) / 256.0f;
            tint[2] = float(colour[2]) / 256.0f;
            tint[3] = kLitTint;
        }
        if (materialInstance != nullptr && tintHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, tintHandle, tint);
    }
    // After a spend the panel shrinks to nothing over the flash, then returns whole.
    float s = flashTimer / flashTime;
    if (s == 0.0f)
        s = 1.0f;
    if (attachOffset != nullptr)
        attachOffset->SetScale(s, s, s);
    const float g = Gauge();
    uvMulXYAddZW[0] = 1.0f;
    uvMulXYAddZW[1] = 1.0f;
    uvMulXYAddZW[2] = 0.0f;
    uvMulXYAddZW[3] = trick ? (lit ? 1.0f : g) * 0.25f : (lit ? 1.0f : g) / 2.0f;
    if (materialInstance != nullptr && uvHandle != nullptr)
        bdSetMaterialInstanceConstant(materialInstance, 0, uvHandle, uvMulXYAddZW);
    if (attachOffset != nullptr)
        attachOffset->SetRotation(PanelTurn(player->mirror != 0 ? -1.0f : 1.0f));
}

void CGaugePanelProp::OnSectorRefresh()
{
    Refresh(timedelta);
    CWendralProp::OnSectorRefresh();
}

uint32_t CPlayerBeamFeedback::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerBeamFeedback::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CGaugePanelProp::IsA(typeId);
}

uint32_t CPlayerUberBeamFeedback2::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerUberBeamFeedback2::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CGaugePanelProp::IsA(typeId);
}

// The emitter.

CPlayerUberBeamFeedback::CPlayerUberBeamFeedback(CQWorldNode* node) : CWendralParticleSystem(node)
{
    attachTransform = new Transform(0);
}

CPlayerUberBeamFeedback::~CPlayerUberBeamFeedback()
{
    LeavePlayer();
    if (attachTransform != nullptr)
        attachTransform->Release(0);
    attachTransform = nullptr;
}

uint32_t CPlayerUberBeamFeedback::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerUberBeamFeedback::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralParticleSystem::IsA(typeId);
}

int CPlayerUberBeamFeedback::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralParticleSystem::Notify(world, stage);
    if (stage == kStageSetUp)
        JoinPlayer(PlayerOfParent(node));
    return result;
}

void CPlayerUberBeamFeedback::OnHold(const Delegate*, void* context)
{
    static_cast<CPlayerUberBeamFeedback*>(context)->HoldEmission();
}

void CPlayerUberBeamFeedback::JoinPlayer(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
    if (player == nullptr || player->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_ActiveChanged::TypeId(), &CPlayerUberBeamFeedback::OnHold, this);
    dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &CPlayerUberBeamFeedback::OnHold, this);
    dispatcher->AddHandler(PlayerMessage_Spawned::TypeId(), &CPlayerUberBeamFeedback::OnHold, this);
    player->hub->AddListener(dispatcher, 0);
}

void CPlayerUberBeamFeedback::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

void CPlayerUberBeamFeedback::FollowGauge()
{
    if (player == nullptr)
        return;
    // Starts anew each time the gauge becomes full, silent otherwise.
    if (player->trickGauge == 1.0f && EmissionTimer > kEmissionRestartAbove)
        RestartEffect();
    if (player->trickGauge != 1.0f)
        HoldEmission();
}

void CPlayerUberBeamFeedback::OnSectorUpdate()
{
    FollowGauge();
    CWendralParticleSystem::OnSectorUpdate();
}

void CPlayerUberBeamFeedback::OnSectorRefresh()
{
    CWendralParticleSystem::OnSectorRefresh();
    if (player == nullptr || node == nullptr || node->IsNone())
        return;
    Transform* moving = node->GetTransform(1);
    Vector3 heading{};
    bVectorNormalise(&heading, Vector3{player->velocity.x, player->velocity.y, player->velocity.z, 0.0f});
    if (heading.x != 0.0f || heading.y != 0.0f) {
        Quaternion look{0.0f, 0.0f, 0.0f, 1.0f};
        bQuatLookAt(&look, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, &heading);
        Quaternion quarter{0.0f, 0.0f, 0.0f, 1.0f};
        bQuatFromAxisAngle(&quarter, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, kQuarterTurn);
        Quaternion turn{0.0f, 0.0f, 0.0f, 1.0f};
        bQuatMultiply(&turn, look, quarter);
        if (attachTransform != nullptr)
            attachTransform->SetRotation(turn);
        if (moving != nullptr)
            moving->SetRotation(turn);
    }
    if (moving != nullptr) {
        const Vector4 at = player->WorldPosition();
        moving->SetPosition(Vector3{at.x, at.y, at.z, 1.0f});
        moving->flags |= kTransformChanged;
    }
}
