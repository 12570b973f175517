#include "game/objects/player_sound_manager.h"

#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/dispatcher.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>

namespace {

constexpr int kStageSetUp = 2;
constexpr int kStageResourceTable = 9;
constexpr int32_t kMinPickupChain = 1;
constexpr int32_t kMaxSoundChain = 5;
// A trick of this category voices every time; one of the next only when it is not a repeat.
constexpr uint8_t kVoicedTrickCategory = 2;
constexpr uint8_t kFirstTimeTrickCategory = 3;

enum PlayerSoundEvent : int {
    kEventGameStart,
    kEventPlayerTrick,
    kEventMyBestVictim,
    kEventKillInARow,
    kEventRevenge,
    kEventBeamCollisionFx,
    kEventTrickFx,
};

CWendralPlayer* PlayerOfParentNode(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    CQBehaviour* prop = parent != nullptr && !parent->IsNone() ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CWendralPlayerSoundManager* Self(void* context)
{
    return static_cast<CWendralPlayerSoundManager*>(context);
}

// The first word of every event this manager hears is the player's node.
const CQWorldNode* EventPlayerNode(const void* data)
{
    return data != nullptr ? *static_cast<CQWorldNode* const*>(data) : nullptr;
}

} // namespace

float PickupPitchForChain(int32_t chain)
{
    const int32_t kept = std::clamp(chain, kMinPickupChain, kMaxSoundChain);
    return float(kept) * kPickupPitchStep + kPickupPitchBase;
}

// --- resource ---

uint32_t CWendralPlayerSoundResource::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayerSoundResource::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || WendralBehaviourMixin::IsA(typeId);
}

int CWendralPlayerSoundResource::Notify(CQMode_World* world, int stage)
{
    const int result = WendralBehaviourMixin::Notify(world, stage);
    if (stage == kStageResourceTable) {
        std::fill(std::begin(table), std::end(table), nullptr);
        for (int32_t i = 0; members != nullptr && i < count; ++i)
            Offer(members[i].node);
    }
    return result;
}

void CWendralPlayerSoundResource::BuildTable(CQWorldNode* const* nodes, int32_t nodeCount)
{
    std::fill(std::begin(table), std::end(table), nullptr);
    for (int32_t i = 0; nodes != nullptr && i < nodeCount; ++i)
        Offer(nodes[i]);
}

void CWendralPlayerSoundResource::Offer(CQWorldNode* member)
{
    CQBehaviour* first = member != nullptr && !member->IsNone() ? member->GetBehaviourAt(0) : nullptr;
    if (first == nullptr || !first->IsA(CWendralPlayerSoundEmitter::GetTypeId()))
        return;
    const auto* emitter = static_cast<CWendralPlayerSoundEmitter*>(first);
    const int32_t id = emitter->playerSoundId != nullptr ? *emitter->playerSoundId : -1;
    // The first member with an id keeps it.
    if (id >= 0 && id < kPlayerSoundIdCount && table[id] == nullptr)
        table[id] = first;
}

CQBehaviour* CWendralPlayerSoundResource::GetEmitter(int32_t id) const
{
    return id >= 0 && id < kPlayerSoundIdCount ? table[id] : nullptr;
}

// --- manager ---

CWendralPlayerSoundManager::~CWendralPlayerSoundManager()
{
    LeavePlayer();
    for (GameEventSubscription& subscription : subscriptions)
        subscription.Release();
}

uint32_t CWendralPlayerSoundManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayerSoundManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralPlayerSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageSetUp) {
        SubscribeGameEvent("OnGameStart", &subscriptions[kEventGameStart], &OnGameStart, this);
        SubscribeGameEvent("OnPlayerTrick", &subscriptions[kEventPlayerTrick], &OnPlayerTrick, this);
        SubscribeGameEvent("OnMyBestVictim", &subscriptions[kEventMyBestVictim], &OnKillVoice, this);
        SubscribeGameEvent("OnKillInARow", &subscriptions[kEventKillInARow], &OnKillVoice, this);
        SubscribeGameEvent("OnRevenge", &subscriptions[kEventRevenge], &OnKillVoice, this);
        SubscribeGameEvent("OnBeamCollisionFx", &subscriptions[kEventBeamCollisionFx], &OnBeamCollisionFx, this);
        SubscribeGameEvent("OnTrickFx", &subscriptions[kEventTrickFx], &OnTrickFx, this);
        JoinPlayer(PlayerOfParentNode(node));
    }
    return result;
}

void CWendralPlayerSoundManager::JoinPlayer(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
    if (player == nullptr || player->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_AttachChanged::TypeId(), &OnAttachChanged, this);
    dispatcher->AddHandler(PlayerMessage_Killed::TypeId(), &OnKilled, this);
    dispatcher->AddHandler(PlayerMessage_KilledByTrigger::TypeId(), &OnKilled, this);
    dispatcher->AddHandler(PlayerMessage_Sliding::TypeId(), &OnSliding, this);
    dispatcher->AddHandler(PlayerMessage_WallBounce::TypeId(), &OnWallBounce, this);
    dispatcher->AddHandler(PlayerMessage_RopeCut::TypeId(), &OnRopeCut, this);
    // After the pickup was counted: the chain read is the one this pickup made.
    dispatcher->AddHandler(PlayerMessage_PickUpTaken::TypeId(), &OnPickUpTaken, this);
    dispatcher->AddHandler(PlayerMessage_PlayerContact::TypeId(), &OnPlayerContact, this);
    dispatcher->AddHandler(PlayerMessage_StickImpact::TypeId(), &OnStick, this);
    dispatcher->AddHandler(PlayerMessage_Unstick::TypeId(), &OnStickBounce, this);
    dispatcher->AddHandler(PlayerMessage_Warped::TypeId(), &OnWarped, this);
    dispatcher->AddHandler(PlayerMessage_Stunned::TypeId(), &OnHurt, this);
    player->hub->AddListener(dispatcher, 0);
}

void CWendralPlayerSoundManager::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

CQMode_World* CWendralPlayerSoundManager::World() const
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}

Vector3 CWendralPlayerSoundManager::PlayerPosition() const
{
    if (player == nullptr)
        return Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector4 at = player->WorldPosition();
    return Vector3{at.x, at.y, at.z, 1.0f};
}

void CWendralPlayerSoundManager::StartGame(const void* gameStartRecord)
{
    resource = nullptr;
    contactSoundNode = nullptr;
    const auto* record = static_cast<const GameStartRecord*>(gameStartRecord);
    if (player == nullptr || record == nullptr)
        return;
    CQEntityClass* resources = GameStartResources(record, player->PlayerIndex());
    if (resources == nullptr)
        return;
    // The fifth node reference of the character's list names its sound resource.
    uint32_t seen = 0;
    const uint32_t places = DesignerRecordExtent(resources);
    for (uint32_t place = 0; place < places; ++place) {
        NodeValue reference{0, 0, nullptr};
        if (!ReadDesignerValueAt(resources, place, kTypeNode, &reference, sizeof reference))
            continue;
        if (seen++ != kPlayerResourcesSoundPlace)
            continue;
        CQWorldNode* resourceNode = DesignerNodeOf(&reference, node);
        CQBehaviour* group = resourceNode != nullptr && !resourceNode->IsNone()
                                 ? resourceNode->GetBehaviour(kBehaviourKindGroup)
                                 : nullptr;
        if (group != nullptr && group->IsA(CWendralPlayerSoundResource::GetTypeId()))
            resource = static_cast<CWendralPlayerSoundResource*>(group);
        break;
    }
    NodeValue contact{0, 0, nullptr};
    if (ReadDesignerField(resources, HashName(kPlayerContactSoundField), kTypeNode, &contact, sizeof contact)) {
        CQWorldNode* contactNode = DesignerNodeOf(&contact, node);
        contactSoundNode = contactNode != nullptr && !contactNode->IsNone() ? contactNode : nullptr;
    }
}

bool CWendralPlayerSoundManager::IsAboutOwnPlayer(const CQWorldNode* playerNode) const
{
    if (player == nullptr || playerNode == nullptr || playerNode->IsNone())
        return false;
    CQBehaviour* prop = playerNode->GetBehaviour(kBehaviourKindProp);
    if (prop == nullptr || !prop->IsA(CWendralPlayer::GetTypeId()))
        return false;
    return static_cast<CWendralPlayer*>(prop)->PlayerIndex() == player->PlayerIndex();
}

bool CWendralPlayerSoundManager::PlayId(int32_t id)
{
    CQBehaviour* emitter = resource != nullptr ? resource->GetEmitter(id) : nullptr;
    if (emitter == nullptr)
        return false;
    CurrentSoundManagerOutput().Play(World(), emitter, PlayerPosition());
    return true;
}

CQBehaviour* CWendralPlayerSoundManager::ContactEmitter() const
{
    CQBehaviour* emitter = contactSoundNode != nullptr ? contactSoundNode->GetBehaviour(kBehaviourKindSoundEmitter)
                                                       : nullptr;
    return emitter != nullptr && emitter->IsA(CWendralSoundEmitter::GetTypeId()) ? emitter : nullptr;
}

void CWendralPlayerSoundManager::StopSlide()
{
    if (CQBehaviour* slide = resource != nullptr ? resource->GetEmitter(kPlayerSoundSlide) : nullptr)
        CurrentSoundManagerOutput().StopEmitter(World(), slide, 0);
}

void CWendralPlayerSoundManager::OnGameStart(const char*, const char*, const void* data, void* context)
{
    Self(context)->StartGame(data);
}

void CWendralPlayerSoundManager::OnPlayerTrick(const char*, const char*, const void* data, void* context)
{
    CWendralPlayerSoundManager* self = Self(context);
    const auto* event = static_cast<const TrickEventData*>(data);
    if (event == nullptr || !self->IsAboutOwnPlayer(event->playerNode) || event->detector == nullptr)
        return;
    const TrickDefinition* definition = event->detector->GetDefinition();
    if (definition == nullptr)
        return;
    const bool voiced = definition->category == kVoicedTrickCategory ||
                        (definition->category == kFirstTimeTrickCategory && self->player->lastTrickRepeat == 0);
    if (voiced)
        self->PlayId(kPlayerSoundTrickVoc);
}

void CWendralPlayerSoundManager::OnKillVoice(const char*, const char*, const void* data, void* context)
{
    if (Self(context)->IsAboutOwnPlayer(EventPlayerNode(data)))
        Self(context)->PlayId(kPlayerSoundKillVoc);
}

void CWendralPlayerSoundManager::OnBeamCollisionFx(const char*, const char*, const void* data, void* context)
{
    if (Self(context)->IsAboutOwnPlayer(EventPlayerNode(data)))
        Self(context)->PlayId(kPlayerSoundCollisionBeam);
}

void CWendralPlayerSoundManager::OnTrickFx(const char*, const char*, const void* data, void* context)
{
    if (Self(context)->IsAboutOwnPlayer(EventPlayerNode(data)))
        Self(context)->PlayId(kPlayerSoundTrick);
}

void CWendralPlayerSoundManager::OnAttachChanged(const Delegate* message, void* context)
{
    const auto* changed = static_cast<const PlayerMessage_AttachChanged*>(message);
    Self(context)->PlayId(changed->attached == 1 ? kPlayerSoundAttach : kPlayerSoundDetach);
}

void CWendralPlayerSoundManager::OnKilled(const Delegate*, void* context)
{
    CWendralPlayerSoundManager* self = Self(context);
    self->PlayId(kPlayerSoundKill);
    self->PlayId(kPlayerSoundDeathVoc);
    self->StopSlide();
}

void CWendralPlayerSoundManager::OnSliding(const Delegate* message, void* context)
{
    CWendralPlayerSoundManager* self = Self(context);
    if (self->player == nullptr || self->player->dying != 0)
        return;
    CQBehaviour* slide = self->resource != nullptr ? self->resource->GetEmitter(kPlayerSoundSlide) : nullptr;
    if (slide == nullptr)
        return;
    if (static_cast<const PlayerMessage_Sliding*>(message)->value != 0)
        CurrentSoundManagerOutput().PlayAt(self->World(), slide, self->PlayerPosition(), 0.0f);
    else
        CurrentSoundManagerOutput().StopEmitter(self->World(), slide, 0);
}

void CWendralPlayerSoundManager::OnWallBounce(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundBounce);
}

void CWendralPlayerSoundManager::OnRopeCut(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundCut);
}

void CWendralPlayerSoundManager::OnPickUpTaken(const Delegate* message, void* context)
{
    CWendralPlayerSoundManager* self = Self(context);
    CPickUp* pickUp = static_cast<const PlayerMessage_PickUpTaken*>(message)->pickUp;
    CQBehaviour* emitter = pickUp != nullptr ? pickUp->SoundEmitter() : nullptr;
    if (emitter == nullptr || self->player == nullptr)
        return;
    CQWorldNode* at = pickUp->node;
    const Transform* t = at != nullptr && !at->IsNone() ? at->TransformField() : nullptr;
    const Vector3 where = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    SoundManagerOutput& output = CurrentSoundManagerOutput();
    output.PlayAt(self->World(), emitter, where, 0.0f);
    output.SetVoicePitch(self->World(), emitter, PickupPitchForChain(self->player->chain));
}

void CWendralPlayerSoundManager::OnPlayerContact(const Delegate*, void* context)
{
    CWendralPlayerSoundManager* self = Self(context);
    if (CQBehaviour* emitter = self->ContactEmitter())
        CurrentSoundManagerOutput().Play(self->World(), emitter, self->PlayerPosition());
}

void CWendralPlayerSoundManager::OnStick(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundStick);
}

void CWendralPlayerSoundManager::OnStickBounce(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundStickBounce);
}

void CWendralPlayerSoundManager::OnWarped(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundWarp);
}

void CWendralPlayerSoundManager::OnHurt(const Delegate*, void* context)
{
    Self(context)->PlayId(kPlayerSoundHurtVoc);
    Self(context)->PlayId(kPlayerSoundBounce);
}
