#include "game/ai/ai_player_controller.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/ai/ai_world_view.h"
#include "game/ai/fuzzy_engine.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

constexpr int kStageBuild = 2;
constexpr uint8_t kActionStateBits = kActionWentDown | kActionWentUp | kActionHeld;
// The four computer players start a quarter of a period apart.
constexpr float kAIStagger = 0.25f;
constexpr float kAIDecisionMax = 100.0f;

CWendralPlayer* PlayerOf(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CAIPlayerController* ControllerOf(CQWorldNode* node)
{
    CQBehaviour* behaviour = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
    return behaviour != nullptr && behaviour->IsA(CAIPlayerController::GetTypeId())
               ? static_cast<CAIPlayerController*>(behaviour)
               : nullptr;
}

CQWorldNode* NodeField(CQEntityClass* record, const char* field, CQWorldNode* context)
{
    if (record == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(field), &ref) == 0 || ref.indirect != 0 || ref.type.typeHash != kTypeNode)
        return nullptr;
    return DesignerNodeOf(ref.address, context);
}

template <typename T>
void ReadField(CQEntityClass* record, const char* field, uint32_t type, T* out)
{
    ReadDesignerField(record, HashName(field), type, out, sizeof *out);
}

// A model's answer as a decision: 0-100, the empty result kept (it reads as "no").
float Decision(float value)
{
    if (value == kFuzzyEmptyResult)
        return value;
    if (!(value > 0.0f))
        return 0.0f;
    return value > kAIDecisionMax ? kAIDecisionMax : value;
}

} // namespace

// ---- controller -----------------------------------------------------------------------------

uint32_t CAIPlayerController::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIPlayerController::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CAIPlayerController::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage != kStageBuild)
        return result;
    CQEntityClass* record = GetEntityInstance(true);
    ReadField(record, "m_PlayerIndex", kTypeInt32, &fields.m_PlayerIndex);
    ReadField(record, "m_VerboseOnFlyInput", kTypeByteBool, &fields.m_VerboseOnFlyInput);
    ReadField(record, "m_VerboseOnAttachInput", kTypeByteBool, &fields.m_VerboseOnAttachInput);
    ReadField(record, "m_VerboseInverseRotation", kTypeByteBool, &fields.m_VerboseInverseRotation);
    ReadField(record, "m_DefaultDifficulty", kTypeEnum, &fields.m_DefaultDifficulty);
    ReadField(record, "m_AttachDelay", kTypeFloat, &fields.m_AttachDelay);
    ReadField(record, "m_DetachGaugeThreshold", kTypeFloat, &fields.m_DetachGaugeThreshold);
    flyModel = AIInputOf(NodeField(record, "m_PlayerOnFlyInput", node));
    attachModel = AIInputOf(NodeField(record, "m_PlayerOnAttachInput", node));
    reverseModel = AIInputOf(NodeField(record, "m_PlayerInverseRotationInput", node));
    difficulty = fields.m_DefaultDifficulty;
    if (difficulty < 0 || difficulty >= kAIDifficultyCount) {
        // The models have tables for the three difficulties only.
        bkMessage("CAIPlayerController::Notify: difficulty %d is not one of the %d; \"Easy\" is taken\n",
                  int(difficulty), kAIDifficultyCount);
        difficulty = 0;
    }
    ResetRespawnDelay();
    return result;
}

void CAIPlayerController::OnSectorUpdate()
{
    respawnTimer += timedelta;
}

void CAIPlayerController::AttachPlayer(CQWorldNode* playerNode)
{
    player = PlayerOf(playerNode);
    flyRuleSet = flyModel != nullptr ? flyModel->BuildRuleSet(playerNode, difficulty) : kAIRegistrationRefused;
    attachRuleSet = attachModel != nullptr ? attachModel->BuildRuleSet(playerNode, difficulty) : kAIRegistrationRefused;
    reverseRuleSet =
        reverseModel != nullptr ? reverseModel->BuildRuleSet(playerNode, difficulty) : kAIRegistrationRefused;
}

void CAIPlayerController::ResetRespawnDelay()
{
    const float r = float(bkRandomStep()) / kAIRandomRange;
    respawnDelay = kAIRespawnDelayBase + kAIRespawnDelaySpread * r;
    respawnTimer = 0.0f;
}

float CAIPlayerController::EvaluateRespawn(CQWorldNode* playerNode) const
{
    const CWendralPlayer* p = PlayerOf(playerNode);
    return p != nullptr && p->active != 0 && !(respawnDelay > respawnTimer) ? kAIDecisionThreshold : 0.0f;
}

float CAIPlayerController::EvaluateAttachInput(CQWorldNode* playerNode)
{
    CWendralPlayer* p = PlayerOf(playerNode);
    if (p == nullptr || p->active == 0)
        return 0.0f;
    const bool attached = p->attachPoint != nullptr || p->waitingForRespawn != 0;
    CAIGenericInput* model = attached ? attachModel : flyModel;
    const int32_t ruleSet = attached ? attachRuleSet : flyRuleSet;
    CQWorldNode* point = attached ? p->attachPoint : p->nearestAttachPoint;
    const int32_t verbose = attached ? fields.m_VerboseOnAttachInput : fields.m_VerboseOnFlyInput;
    if (model == nullptr)
        return 0.0f;
    if (verbose != 0)
        bkMessage("*** Begin AI Update -> AttachInput *** \n");
    const float value = Decision(model->Evaluate(ruleSet, playerNode, point, verbose));
    if (verbose != 0)
        bkMessage("*** End AI Update -> AttachInput *** \n\n");
    return value;
}

float CAIPlayerController::EvaluateInverseRotation(CQWorldNode* playerNode)
{
    CWendralPlayer* p = PlayerOf(playerNode);
    if (p == nullptr || p->active == 0 || p->waitingForRespawn != 0 || p->attachPoint == nullptr ||
        reverseModel == nullptr)
        return 0.0f;
    const int32_t verbose = fields.m_VerboseInverseRotation;
    if (verbose != 0)
        bkMessage("*** Begin AI Update -> InverseRotation *** \n");
    const float value = Decision(reverseModel->Evaluate(reverseRuleSet, playerNode, p->attachPoint, verbose));
    if (verbose != 0)
        bkMessage("*** End AI Update -> InverseRotation *** \n\n");
    return value;
}

// ---- input component ------------------------------------------------------------------------

void AIInputComponent::Init()
{
    dispatcher.AddHandler(PlayerMessage_Died::TypeId(), &AIInputComponent::OnDied, this);
    dispatcher.AddHandler(PlayerMessage_KnockedOff::TypeId(), &AIInputComponent::OnKnockedOff, this);
    accumulator = 0.0f;
    elapsed = 0.0f;
    CQMode_World* world = playerNode != nullptr && !playerNode->IsNone() ? playerNode->GetWorld() : nullptr;
    if (world == nullptr || player == nullptr)
        return;
    CQSector* sector = playerNode->Sector();
    WorldNodeIterator views(HashName("AIWorldView"), world);
    while (CQWorldNode* n = views.Next())
        if (n->Sector() == sector) {
            worldView = AIWorldViewOf(n);
            break;
        }
    const int32_t index = player->PlayerIndex();
    WorldNodeIterator controllers(HashName("AIPlayerController"), world);
    while (CQWorldNode* n = controllers.Next()) {
        CAIPlayerController* candidate = ControllerOf(n);
        if (candidate == nullptr || candidate->fields.m_PlayerIndex != index)
            continue;
        controller = candidate;
        controller->AttachPlayer(playerNode);
        const float period = Period();
        accumulator = period > 0.0f ? -float(index) * kAIStagger * period : 0.0f;
        break;
    }
}

float AIInputComponent::Period() const
{
    const float rate = player != nullptr ? player->settings.m_AIUpdateRate : 0.0f;
    return rate > 0.0f ? 1.0f / rate : 0.0f;
}

void AIInputComponent::OnDied(const Delegate*, void* context)
{
    auto* self = static_cast<AIInputComponent*>(context);
    self->actions[kActionAttach] = uint8_t(self->actions[kActionAttach] & ~kActionStateBits);
    if (self->controller != nullptr)
        self->controller->ResetRespawnDelay();
}

void AIInputComponent::OnKnockedOff(const Delegate*, void* context)
{
    auto* self = static_cast<AIInputComponent*>(context);
    self->actions[kActionAttach] = uint8_t(self->actions[kActionAttach] & ~kActionStateBits);
    self->elapsed = 0.0f;
}

void AIInputComponent::Update()
{
    ClearEdges();
    accumulator += timedelta;
    elapsed += timedelta;
    const float period = Period();
    if (player == nullptr || !(period > 0.0f) || period > accumulator)
        return;
    // One decision at most, however long the frame was.
    accumulator -= period;
    ++decisions;
    if (controller == nullptr || worldView == nullptr) {
        if (!warnedUnready_) {
            bkMessage("AIInputComponent::Update: player %d has no %s; it makes no decisions\n",
                      int(player->PlayerIndex()), controller == nullptr ? "AIPlayerController" : "AIWorldView");
            warnedUnready_ = true;
        }
        SetActionUp(kActionAttach);
        SetActionUp(kActionReverse);
        return;
    }
    worldView->Refresh();
    Decide();
}

void AIInputComponent::Decide()
{
    CWendralPlayer* p = player;
    if (p->waitingForRespawn != 0) {
        if (controller->EvaluateRespawn(playerNode) >= kAIDecisionThreshold && p->allowedToRespawn != 0)
            p->Spawn();
        return;
    }
    const bool busy = p->dying != 0 || p->waitingForRespawn != 0;
    if (controller->EvaluateInverseRotation(playerNode) >= kAIDecisionThreshold && !busy)
        SetActionDown(kActionReverse);
    else
        SetActionUp(kActionReverse);
    const float attach = controller->EvaluateAttachInput(playerNode);
    if (!(attach >= kAIDecisionThreshold))
        return;
    const bool verbose = controller->fields.m_VerboseOnAttachInput != 0;
    if (p->attachPoint != nullptr) {
        const bool mayDetach =
            !busy && (p->chargeGauge > controller->fields.m_DetachGaugeThreshold || p->trickGauge == 1.0f);
        if (mayDetach)
            SetActionUp(kActionAttach);
        if (verbose)
            bkMessage("%s", mayDetach ? "+++ AIPlayerController -> DetachInput Succes +++ \n"
                                      : "+++ AIPlayerController -> DetachInput Failed +++ \n");
        return;
    }
    PlayerMovementComponent* movement = MovementOf(p);
    int chargeFlag = 0;
    int trickFlag = 0;
    const bool mayAttach = movement != nullptr && movement->CanAttach(&chargeFlag, &trickFlag) != 0 && !busy &&
                           !(controller->fields.m_AttachDelay > elapsed);
    if (mayAttach)
        SetActionDown(kActionAttach);
    if (verbose)
        bkMessage("%s", mayAttach ? "+++ AIPlayerController -> AttachInput Succes +++ \n"
                                  : "+++ AIPlayerController -> AttachInput Failed +++ \n");
}

PlayerInputComponent* MakeAIInputComponent()
{
    return new (std::nothrow) AIInputComponent();
}
