#include "game/objects/object_sound_managers.h"

#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "game/world/node_kinds.h"
#include "maths/dispatcher.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kStageRecord = 1;
constexpr int kStageSetUp = 2;
constexpr int32_t kObjectSoundHit = 1;
constexpr char kBreakerEffectsClass[] = "AttachPointBreakerFXManager";

// The jingles: each event plays the Node field at its offset (12 bytes a field).
struct JingleEvent {
    const char* name;
    int32_t field;
};
constexpr JingleEvent kJingleEvents[5] = {{"OnWorldUnlockPopUp", 60 / 12},
                                          {"OnTimerNearEnd", 48 / 12},
                                          {"OnStatisticMulti", 72 / 12},
                                          {"OnGlobalRankingMulti", 84 / 12},
                                          {"OnNotifyGameEnd", 24 / 12}};

// Trick ids 0 to 24 and their announcer sounds; a 0 is a trick without its own call.
constexpr int32_t kTrickAnnouncerSounds[25] = {54, 67, 55, 56, 60, 62, 57, 65, 66, 68, 70, 71, 72,
                                               53, 59, 63, 64, 0,  0,  0,  0,  0,  69, 58, 61};
constexpr int32_t kAnnouncerAnyTrick = 73;  // VCS_IG_Real_Trick

template <class Object>
Object* ObjectOnNode(CQWorldNode* at)
{
    Object* found = nullptr;
    if (at != nullptr && !at->IsNone())
        EachBehaviour(at, [&](CQBehaviour* behaviour) {
            if (found == nullptr && behaviour->IsA(Object::GetTypeId()))
                found = static_cast<Object*>(behaviour);
        });
    return found;
}

template <class Object>
MessageHub* ParentObjectHub(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    Object* object = ObjectOnNode<Object>(parent);
    return object != nullptr ? &object->hub : nullptr;
}

int32_t ValueOf(const Delegate* message)
{
    return dynamic_cast<const ObjectValueMessageBase*>(message) != nullptr
               ? dynamic_cast<const ObjectValueMessageBase*>(message)->value
               : 0;
}

template <class Manager>
const Manager* Own(void* context)
{
    return static_cast<const Manager*>(context);
}

} // namespace

// --- shared ---

int CWendralFieldSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageRecord)
        record = GetEntityInstance(true);
    return result;
}

CQBehaviour* CWendralFieldSoundManager::FieldEmitter(uint32_t fieldKey) const
{
    NodeValue value{0, 0, nullptr};
    if (record == nullptr || !ReadDesignerField(record, fieldKey, kTypeNode, &value, sizeof value))
        return nullptr;
    CQWorldNode* named = DesignerNodeOf(&value, node);
    CQBehaviour* emitter = named != nullptr && !named->IsNone() ? named->GetBehaviour(kBehaviourKindSoundEmitter)
                                                                : nullptr;
    return emitter != nullptr && emitter->IsA(CWendralSoundEmitter::GetTypeId()) ? emitter : nullptr;
}

Vector3 CWendralFieldSoundManager::OwnPosition() const
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

CQMode_World* CWendralFieldSoundManager::World() const
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}

void CWendralFieldSoundManager::PlayField(uint32_t fieldKey) const
{
    if (CQBehaviour* emitter = FieldEmitter(fieldKey))
        CurrentSoundManagerOutput().Play(World(), emitter, OwnPosition());
}

void CWendralFieldSoundManager::PlayFieldAt(uint32_t fieldKey) const
{
    if (CQBehaviour* emitter = FieldEmitter(fieldKey))
        CurrentSoundManagerOutput().PlayAt(World(), emitter, OwnPosition(), 0.0f);
}

void CWendralFieldSoundManager::PlayFieldAtItsNode(uint32_t fieldKey) const
{
    CQBehaviour* emitter = FieldEmitter(fieldKey);
    if (emitter == nullptr)
        return;
    const Transform* t = emitter->node != nullptr && !emitter->node->IsNone() ? emitter->node->TransformField() : nullptr;
    CurrentSoundManagerOutput().PlayAt(World(), emitter, t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f},
                                       0.0f);
}

void CWendralFieldSoundManager::PlayFieldCentred(uint32_t fieldKey) const
{
    if (CQBehaviour* emitter = FieldEmitter(fieldKey))
        CurrentSoundManagerOutput().PlayCentred(World(), emitter);
}

void CWendralFieldSoundManager::StopField(uint32_t fieldKey) const
{
    if (CQBehaviour* emitter = FieldEmitter(fieldKey))
        CurrentSoundManagerOutput().StopEmitter(World(), emitter, 0);
}

CWendralObjectSoundManager::~CWendralObjectSoundManager()
{
    Leave();
}

int CWendralObjectSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralFieldSoundManager::Notify(world, stage);
    if (stage == kStageSetUp)
        Listen(FindObjectHub());
    return result;
}

void CWendralObjectSoundManager::Listen(MessageHub* hub)
{
    Leave();
    if (hub == nullptr)
        return;
    objectHub = hub;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    AddHandlers(dispatcher);
    objectHub->AddListener(dispatcher, 0);
}

void CWendralObjectSoundManager::Leave()
{
    if (dispatcher != nullptr && objectHub != nullptr)
        objectHub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    objectHub = nullptr;
}

#define WENDRAL_SOUND_MANAGER_TYPE(name, base)                                                                         \
    uint32_t name::GetTypeId()                                                                                         \
    {                                                                                                                  \
        static const uint32_t id = HashName(kClassName);                                                               \
        return id;                                                                                                     \
    }                                                                                                                  \
    bool name::IsA(uint32_t typeId) const { return typeId == GetTypeId() || base::IsA(typeId); }
WENDRAL_SOUND_MANAGER_TYPE(CWendralBreakableSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralBreakerBrickSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralCanonSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralMecaSwitchObjectSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralSwitchObjectSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralAttachPointBreakerSoundManager, CWendralObjectSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralJingleSoundManager, CWendralFieldSoundManager)
WENDRAL_SOUND_MANAGER_TYPE(CWendralTrickSoundManager, CWendralFieldSoundManager)
#undef WENDRAL_SOUND_MANAGER_TYPE

// --- breakable ---

int32_t BreakableSoundIndex(int32_t remainingHitPoints, uint8_t designerFlag)
{
    return remainingHitPoints + (designerFlag == 0 ? 1 : 0);
}

MessageHub* CWendralBreakableSoundManager::FindObjectHub() const
{
    return ParentObjectHub<CBreakableObject>(node);
}

void CWendralBreakableSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        BreakableHitMessage::TypeId(),
        [](const Delegate* message, void* context) {
            const auto* self = Own<CWendralBreakableSoundManager>(context);
            CWendralObjectSoundManager* base = const_cast<CWendralBreakableSoundManager*>(self);
            if (ValueOf(message) != kObjectSoundHit || base->objectHub == nullptr)
                return;
            CQWorldNode* parent = self->node != nullptr ? self->node->Parent().Resolve() : nullptr;
            const CBreakableObject* breakable = ObjectOnNode<CBreakableObject>(parent);
            if (breakable == nullptr)
                return;
            const int32_t index = BreakableSoundIndex(breakable->RemainingHitPoints(), breakable->designerFlag);
            self->PlayField(index <= 0 ? kSoundNoHitLeftKey : index == 1 ? kSoundOneHitLeftKey : kSoundHitsLeftKey);
        },
        this);
}

// --- brick ---

MessageHub* CWendralBreakerBrickSoundManager::FindObjectHub() const
{
    return ParentObjectHub<CBreakerBrick>(node);
}

void CWendralBreakerBrickSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        BreakerBrickLifeHitMessage::TypeId(),
        [](const Delegate* message, void* context) {
            if (ValueOf(message) != kObjectSoundHit)
                return;
            Own<CWendralBreakerBrickSoundManager>(context)->PlayField(kSoundHitKey);
            Own<CWendralBreakerBrickSoundManager>(context)->PlayField(kSoundDamageKey);
        },
        this);
    handlers->AddHandler(
        BreakerBrickProtectedHitMessage::TypeId(),
        [](const Delegate* message, void* context) {
            if (ValueOf(message) == kObjectSoundHit)
                Own<CWendralBreakerBrickSoundManager>(context)->PlayField(kSoundHitKey);
        },
        this);
}

// --- launcher ---

MessageHub* CWendralCanonSoundManager::FindObjectHub() const
{
    return ParentObjectHub<CTueur_LanceProjectile>(node);
}

void CWendralCanonSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        ProjectileLaunchedMessage::TypeId(),
        [](const Delegate*, void* context) {
            Own<CWendralCanonSoundManager>(context)->PlayField(kSoundFireKey);
            Own<CWendralCanonSoundManager>(context)->PlayFieldAt(kSoundFireAtKey);
        },
        this);
}

// --- switches ---

MessageHub* CWendralMecaSwitchObjectSoundManager::FindObjectHub() const
{
    return ParentObjectHub<CMecaSwitchObject>(node);
}

void CWendralMecaSwitchObjectSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        MecaSwitchActivatedMessage::TypeId(),
        [](const Delegate*, void* context) { Own<CWendralMecaSwitchObjectSoundManager>(context)->PlayField(kSoundActivateKey); },
        this);
}

MessageHub* CWendralSwitchObjectSoundManager::FindObjectHub() const
{
    return ParentObjectHub<CSwitchObject>(node);
}

void CWendralSwitchObjectSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        SwitchStateMessage::TypeId(),
        [](const Delegate* message, void* context) {
            const auto* self = Own<CWendralSwitchObjectSoundManager>(context);
            if (ValueOf(message) != 0)
                self->PlayFieldAt(kSoundActivateKey);
            else
                self->StopField(kSoundActivateKey);
        },
        this);
}

// --- breaker mode's effects ---

MessageHub* CWendralAttachPointBreakerSoundManager::FindObjectHub() const
{
    WorldNodeIterator walk(HashName(kBreakerEffectsClass), World());
    while (CQWorldNode* found = walk.Next())
        if (CAttachPointBreakerFXManager* effects = ObjectOnNode<CAttachPointBreakerFXManager>(found))
            return &effects->hub;
    return nullptr;
}

void CWendralAttachPointBreakerSoundManager::AddHandlers(CMessageDispatcher* handlers)
{
    handlers->AddHandler(
        BreakerZoneAEffectMessage::TypeId(),
        [](const Delegate* message, void* context) {
            const auto* self = Own<CWendralAttachPointBreakerSoundManager>(context);
            ValueOf(message) != 0 ? self->PlayFieldAt(kSoundZoneAKey) : self->StopField(kSoundZoneAKey);
        },
        this);
    handlers->AddHandler(
        BreakerZoneBEffectMessage::TypeId(),
        [](const Delegate* message, void* context) {
            const auto* self = Own<CWendralAttachPointBreakerSoundManager>(context);
            ValueOf(message) != 0 ? self->PlayFieldAt(kSoundZoneBKey) : self->StopField(kSoundZoneBKey);
        },
        this);
    handlers->AddHandler(
        BreakerGoalMessage::TypeId(),
        [](const Delegate*, void* context) { Own<CWendralAttachPointBreakerSoundManager>(context)->PlayFieldAt(kSoundGoalKey); },
        this);
}

void CWendralAttachPointBreakerSoundManager::OnStageReset(int argument)
{
    CWendralObjectSoundManager::OnStageReset(argument);
    if (argument == 0)
        Leave();
}

// --- jingles ---

CWendralJingleSoundManager::~CWendralJingleSoundManager()
{
    for (GameEventSubscription& subscription : subscriptions)
        subscription.Release();
}

int CWendralJingleSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralFieldSoundManager::Notify(world, stage);
    if (stage != kStageSetUp)
        return result;
    for (int i = 0; i < 5; ++i)
        SubscribeGameEvent(
            kJingleEvents[i].name, &subscriptions[i],
            [](const char* eventName, const char*, const void*, void* context) {
                for (const JingleEvent& jingle : kJingleEvents)
                    if (eventName != nullptr && HashName(eventName) == HashName(jingle.name))
                        Own<CWendralJingleSoundManager>(context)->PlayFieldCentred(kJingleSoundKeys[jingle.field]);
            },
            this);
    return result;
}

// --- tricks ---

int32_t TrickAnnouncerSound(int32_t trickId)
{
    const int32_t own = trickId >= 0 && trickId < 25 ? kTrickAnnouncerSounds[trickId] : 0;
    return own != 0 ? own : kAnnouncerAnyTrick;
}

CWendralTrickSoundManager::~CWendralTrickSoundManager()
{
    playerTrick.Release();
}

int CWendralTrickSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralFieldSoundManager::Notify(world, stage);
    if (stage == kStageRecord && record != nullptr)
        ReadDesignerField(record, kTrickIdKey, kTypeEnum, &trickId, sizeof trickId);
    else if (stage == kStageSetUp)
        SubscribeGameEvent("OnPlayerTrick", &playerTrick, &OnPlayerTrick, this);
    return result;
}

void CWendralTrickSoundManager::OnPlayerTrick(const char*, const char*, const void* data, void* context)
{
    const auto* self = static_cast<CWendralTrickSoundManager*>(context);
    const auto* event = static_cast<const TrickEventData*>(data);
    const TrickDefinition* definition =
        event != nullptr && event->detector != nullptr ? event->detector->GetDefinition() : nullptr;
    if (definition == nullptr || definition->id != self->trickId)
        return;
    SpeakerSoundEventData speaker;
    speaker.senderNode = event->playerNode;
    speaker.speakerId = TrickAnnouncerSound(definition->id);
    PostGameEvent("OnSpeakerSound", nullptr, &speaker);
    self->PlayFieldAtItsNode(kSoundTrickKey);
}
