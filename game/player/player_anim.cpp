#include "game/player/player_anim.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kStageSetUp = 2;
constexpr uint32_t kMirrorByMotion = 1;
constexpr uint32_t kMirrorByTurning = 2;
constexpr uint32_t kGroupKind = 14;

// The field's bytes at the offset when the record has the field and it is that long.
bool FieldBytes(CQEntityClass* record, const char* name, void* out, size_t size, size_t offset = 0)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.indirect != 0 || ref.type.size < offset + size)
        return false;
    std::memcpy(out, static_cast<const uint8_t*>(ref.address) + offset, size);
    return true;
}

CWendralPlayer* PlayerOfParent(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    CQBehaviour* prop = parent != nullptr && !parent->IsNone() ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

bool IsDefinition(const CQEntityClass* record)
{
    static const uint32_t kDefinition = HashName("PlayerAnimDefinition");
    return record != nullptr && record->IsKindOf(kDefinition);
}

} // namespace

bool ReadPlayerAnimDefinition(CQEntityClass* record, PlayerAnimDefinition* out)
{
    if (record == nullptr || out == nullptr)
        return false;
    *out = PlayerAnimDefinition{};
    FieldBytes(record, "m_AnimName", &out->slot, sizeof out->slot);
    FieldBytes(record, "m_Mesh", &out->actorHash, sizeof out->actorHash);
    // The attribute's second word names the animation within the actor.
    FieldBytes(record, "m_MeshAnim", &out->animHash, sizeof out->animHash, offsetof(AssetAttributeValue, attributeHash));
    FieldBytes(record, "m_Type", &out->type, sizeof out->type);
    FieldBytes(record, "m_DefaultInterrupt", &out->defaultInterrupt, sizeof out->defaultInterrupt);
    FieldBytes(record, "m_EndCondition", &out->endCondition, sizeof out->endCondition);
    FieldBytes(record, "m_AnimDuration", &out->duration, sizeof out->duration);
    FieldBytes(record, "m_AtEnd", &out->atEnd, sizeof out->atEnd);
    FieldBytes(record, "m_FadeOutFrame", &out->fadeOutFrames, sizeof out->fadeOutFrames);
    FieldBytes(record, "m_OrientationPolicy", &out->orientationPolicy, sizeof out->orientationPolicy);
    return true;
}

bool FindPlayerFlipBook(const CWendralPlayer* player, uint32_t actorHash, ActorFlipBook* out)
{
    if (player == nullptr || actorHash == 0 || out == nullptr)
        return false;
    // The package of the player's actor: its look's, else its model's. One that is there must be loaded.
    const auto* package = static_cast<const PackageRecord*>(player->lookPackage);
    if (package == nullptr && player->model != nullptr)
        package = player->model->GetPackage();
    if (package != nullptr && package->state != kPackageLoaded)
        return false;
    bkResource* actor = bkFindResource(actorHash, kResourceTypeActor, bkGetLanguage());
    return actor != nullptr && bGetActorFlipBook(bActorDataOf(actor), out);
}

// The resource.

uint32_t CPlayerAnimResource::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerAnimResource::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralGroup::IsA(typeId);
}

int CPlayerAnimResource::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralGroup::Notify(world, stage);
    if (stage == kStageSetUp)
        FillSlots();
    return result;
}

void CPlayerAnimResource::FillSlots()
{
    for (CQEntityClass*& slot : slots)
        slot = nullptr;
    const int32_t n = members != nullptr && count > 0 ? count : 0;
    for (int32_t i = 0; i < n; ++i) {
        CQWorldNode* member = members[i].node;
        CQEntityClass* record = member != nullptr && !member->IsNone() ? member->EntityInstance() : nullptr;
        PlayerAnimDefinition definition;
        if (!IsDefinition(record) || !ReadPlayerAnimDefinition(record, &definition))
            continue;
        // The first member naming a slot fills it; a number past the slots names none.
        if (definition.slot < uint32_t(kPlayerAnimSlots) && slots[definition.slot] == nullptr)
            slots[definition.slot] = record;
    }
}

CQEntityClass* CPlayerAnimResource::GetDefinition(int32_t slot) const
{
    return slot >= 0 && slot < kPlayerAnimSlots ? slots[slot] : nullptr;
}

// The manager.

namespace {

template <int Slot>
void PlaySlotOf(const Delegate*, void* context)
{
    static_cast<CPlayerAnimManager*>(context)->PlaySlot(Slot);
}

void OnSpawnedReturn(const Delegate*, void* context)
{
    static_cast<CPlayerAnimManager*>(context)->ReturnToDefault();
}

void OnKilled(const Delegate*, void* context)
{
    bkMessage("Playing KILL\n");
    static_cast<CPlayerAnimManager*>(context)->PlaySlot(4);
}

void OnStunned(const Delegate*, void* context)
{
    bkMessage("Playing STUN\n");
    static_cast<CPlayerAnimManager*>(context)->PlaySlot(8);
}

void OnWallSlide(const Delegate*, void* context)
{
    auto* self = static_cast<CPlayerAnimManager*>(context);
    self->PlaySlot(7);
    if (self->player != nullptr)
        self->player->SetMirror(self->player->wallNormal.x < 0.0f ? 1 : 0, 0);
}

void OnWallStick(const Delegate*, void* context)
{
    auto* self = static_cast<CPlayerAnimManager*>(context);
    self->PlaySlot(16);
    if (self->player == nullptr)
        return;
    self->player->SetMirror(0, 0);
    const Vector4& n = self->player->wallNormal;
    self->player->FaceAlong(Vector3{n.x, n.y, n.z, 0.0f});
}

} // namespace

CPlayerAnimManager::~CPlayerAnimManager()
{
    LeavePlayer();
    gameStart.Release();
}

uint32_t CPlayerAnimManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerAnimManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CPlayerAnimManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageSetUp) {
        JoinPlayer(PlayerOfParent(node));
        SubscribeGameEvent(
            "OnGameStart", &gameStart,
            [](const char*, const char*, const void* data, void* context) {
                static_cast<CPlayerAnimManager*>(context)->StartGame(static_cast<const GameStartRecord*>(data));
            },
            this);
    }
    return result;
}

void CPlayerAnimManager::JoinPlayer(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
    if (player == nullptr || player->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    // In the table's order: on attach slot 0 before 10, on spawn the return before 3 and 15.
    dispatcher->AddHandler(PlayerMessage_Spawned::TypeId(), &OnSpawnedReturn, this);
    dispatcher->AddHandler(PlayerMessage_AttachAnim::TypeId(), &PlaySlotOf<0>, this);
    dispatcher->AddHandler(PlayerMessage_WallBounce::TypeId(), &PlaySlotOf<1>, this);
    dispatcher->AddHandler(PlayerMessage_TouchedRope::TypeId(), &PlaySlotOf<2>, this);
    dispatcher->AddHandler(PlayerMessage_Detached::TypeId(), &PlaySlotOf<3>, this);
    dispatcher->AddHandler(PlayerMessage_Killed::TypeId(), &OnKilled, this);
    dispatcher->AddHandler(PlayerMessage_Collided::TypeId(), &PlaySlotOf<5>, this);
    dispatcher->AddHandler(PlayerMessage_KnockedOffDone::TypeId(), &PlaySlotOf<6>, this);
    dispatcher->AddHandler(PlayerMessage_WallSlide::TypeId(), &OnWallSlide, this);
    dispatcher->AddHandler(PlayerMessage_Stunned::TypeId(), &OnStunned, this);
    dispatcher->AddHandler(PlayerMessage_SwitchUsed::TypeId(), &PlaySlotOf<9>, this);
    dispatcher->AddHandler(PlayerMessage_AttachAnim2::TypeId(), &PlaySlotOf<10>, this);
    dispatcher->AddHandler(PlayerMessage_DirectionChanged::TypeId(), &PlaySlotOf<11>, this);
    dispatcher->AddHandler(PlayerMessage_KilledByTrigger::TypeId(), &PlaySlotOf<12>, this);
    dispatcher->AddHandler(PlayerMessage_MecaSwitch1::TypeId(), &PlaySlotOf<13>, this);
    dispatcher->AddHandler(PlayerMessage_MecaSwitch2::TypeId(), &PlaySlotOf<14>, this);
    dispatcher->AddHandler(PlayerMessage_SpawnAnim::TypeId(), &PlaySlotOf<15>, this);
    dispatcher->AddHandler(PlayerMessage_WallStick::TypeId(), &OnWallStick, this);
    player->hub->AddListener(dispatcher, 0);
}

void CPlayerAnimManager::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

void CPlayerAnimManager::StartGame(const GameStartRecord* record)
{
    resource = nullptr;
    if (player == nullptr || record == nullptr)
        return;
    // Computer players have no user index: the record is the player index's.
    CQEntityClass* resources = GameStartResources(record, player->PlayerIndex());
    NodeValue reference{0, 0, nullptr};
    if (resources == nullptr ||
        !ReadDesignerField(resources, HashName("m_AnimResource"), kTypeNode, &reference, sizeof reference))
        return;
    CQWorldNode* group = DesignerNodeOf(&reference, node);
    CQBehaviour* behaviour = group != nullptr && !group->IsNone() ? group->GetBehaviour(kGroupKind) : nullptr;
    if (behaviour != nullptr && behaviour->IsA(CPlayerAnimResource::GetTypeId()))
        resource = static_cast<CPlayerAnimResource*>(behaviour);
}

void CPlayerAnimManager::PlaySlot(int32_t slot)
{
    CQEntityClass* record = resource != nullptr ? resource->GetDefinition(slot) : nullptr;
    PlayerAnimDefinition definition;
    if (record != nullptr && ReadPlayerAnimDefinition(record, &definition))
        PlayDefinition(definition);
}

void CPlayerAnimManager::PlayDefinition(const PlayerAnimDefinition& d)
{
    AnimRequest request;
    request.orientation = d.orientationPolicy;
    request.type = d.type;
    request.actorHash = d.actorHash;
    request.animHash = d.animHash;
    if (d.type == kAnimDefault) {
        request.control = d.defaultInterrupt;
        SetDefault(request);
        return;
    }
    if (d.type != kAnimTemporary)
        return;
    request.control = d.endCondition;
    if (d.endCondition == kAnimEndTimed)
        request.length = d.duration;
    if (d.endCondition == kAnimEndFrameStepped) {
        request.frames = 1;
        ActorFlipBook book{};
        if (FindPlayerFlipBook(player, d.actorHash, &book) && book.frames > 1) {
            const uint8_t frames = book.frames;
            request.frames = frames;
            request.length = float(book.lengthMs) * 0.001f;
            if (request.length > 0.0f) {
                const float fps = std::floor(float(frames) / request.length + 0.5f);
                request.fps = uint8_t(fps > 255.0f ? 255.0f : fps);
            }
        }
        request.endAction = d.atEnd;
        request.fadeOut = d.fadeOutFrames;
    }
    PlayTemporary(request);
}

void CPlayerAnimManager::SetDefault(const AnimRequest& request)
{
    defaultRequest = request;
    if (current == &temporaryRequest) {
        if (temporaryRequest.control == kAnimEndNewDefault || request.control == kAnimInterruptAtOnce)
            ReturnToDefault();
        return;
    }
    current = &defaultRequest;
    if (player != nullptr)
        player->PlayAnim(defaultRequest.actorHash, defaultRequest.animHash);
}

void CPlayerAnimManager::PlayTemporary(const AnimRequest& request)
{
    if (defaultRequest.actorHash == 0) {
        bkMessage("%s", kCancelTemporaryTrace);
        return;
    }
    temporaryRequest = request;
    current = &temporaryRequest;
    if (player != nullptr)
        player->PlayAnim(temporaryRequest.actorHash, temporaryRequest.animHash);
}

void CPlayerAnimManager::SetForcedFrame(int32_t frame)
{
    if (player != nullptr && player->model != nullptr)
        player->model->materialFrame = int16_t(frame);
}

void CPlayerAnimManager::ReturnToDefault()
{
    SetForcedFrame(-1);
    if (player != nullptr)
        player->ResetRotation();
    if (defaultRequest.actorHash == 0)
        return;
    current = &defaultRequest;
    if (player != nullptr)
        player->PlayAnim(defaultRequest.actorHash, defaultRequest.animHash);
}

void CPlayerAnimManager::Face(const AnimRequest& request)
{
    if (player == nullptr)
        return;
    if (request.orientation == kMirrorByMotion) {
        Vector3 heading{};
        bVectorNormalise(&heading, Vector3{player->velocity.x, player->velocity.y, player->velocity.z, 0.0f});
        player->SetMirror(heading.x >= 0.0f ? 1 : 0, 0);
    } else if (request.orientation == kMirrorByTurning) {
        player->SetMirror(AttachTurnDirection(player) == 1 ? 0 : 1, 0);
    }
}

void CPlayerAnimManager::Step(float dt)
{
    if (current == nullptr)
        return;
    Face(*current);
    if (current->type != kAnimTemporary)
        return;
    AnimRequest& r = *current;
    switch (r.control) {
    case kAnimEndTimed:
        r.elapsed += dt;
        if (r.length <= r.elapsed)
            ReturnToDefault();
        break;
    case kAnimEndAttached:
        if (player != nullptr && player->attachPoint != nullptr)
            ReturnToDefault();
        break;
    case kAnimEndStunOver:
        if (player != nullptr && player->stunTimer <= 0.0f)
            ReturnToDefault();
        break;
    case kAnimEndFrameStepped: {
        r.elapsed += dt;
        // A frame time that is not a number, or runs past the frames, ends the flip-book.
        const float position = float(r.fps) * r.elapsed;
        if (position > -1.0f && position < float(r.frames)) {
            const int32_t frame = int32_t(position);
            SetForcedFrame(frame);
            if (r.fadeOut != 0 && r.fps != 0) {
                int32_t g = int32_t(r.frames) - int32_t(r.fadeOut) - 1;
                if (g < 0)
                    g = 0;
                if (frame >= g && player != nullptr) {
                    const float from = float(g) / float(r.fps);
                    const float span = r.length - from;
                    player->SetTintAlpha(span > 0.0f ? 1.0f - (r.elapsed - from) / span : 0.0f);
                }
            }
        } else {
            SetForcedFrame(int32_t(r.frames) - 1);
            if (r.fadeOut != 0 && player != nullptr)
                player->SetTintAlpha(0.0f);
            if (r.endAction != kAnimHoldLastFrame)
                ReturnToDefault();
        }
        break;
    }
    default:
        break;
    }
}

void CPlayerAnimManager::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    Step(timedelta);
}
