#include "game/objects/sound_emitters.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_messages.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "maths/dispatcher.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"

#include <new>

const uint32_t kSoundEmitterSoundKeys[kSoundEmitterSoundCount] = {
    0xa1123d48, 0xa5d320ff, 0xa8900626, 0xac511b91, 0xb2164b94, 0xb6d75623, 0xbb9470fa, 0xbf556d4d,
    0x871ad0f0, 0x83dbcd47, 0x730bfc94, 0x77cae123, 0x7a89c7fa, 0x7e48da4d, 0x600f8a48, 0x64ce97ff,
};

namespace {

constexpr float kMsPerSecond = 1000.0f;
// Equal start delays are moved this far apart (seconds).
constexpr float kDelaySpread = 0.01f;

// Placement modes of the base emitter.
constexpr int32_t kPlaceFixedNoPan = 0;
constexpr int32_t kPlaceFollowNoPan = 1;
constexpr int32_t kPlaceFixed = 2;
constexpr int32_t kPlaceFollow = 3;
constexpr int32_t kPlaceNowhere = 4;

CWendralMasterSoundManagerInGame* g_masterSlots[3] = {};

CQSoundContext* ContextOf(CQMode_World* world)
{
    return world != nullptr ? dynamic_cast<CQSoundContext*>(world->soundContext) : nullptr;
}

CWendralSoundEmitter* AsEmitter(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(CWendralSoundEmitter::GetTypeId())
               ? static_cast<CWendralSoundEmitter*>(behaviour)
               : nullptr;
}

// The voice byte the base emitter passes with every sample.
int32_t VoiceOf(const CWendralSoundEmitter& emitter)
{
    return int32_t(uint8_t(emitter.volume));
}

void SetDelays(SoundHandle* handle, float minimum, float maximum)
{
    handle->minDelay = minimum;
    handle->maxDelay = maximum == minimum ? minimum + kDelaySpread : maximum;
}

bool HandlePlaying(const SoundHandle* handle)
{
    return handle != nullptr && handle->IsActive();
}

uintptr_t GameSoundTag()
{
    return uintptr_t(intptr_t(kGameSoundKey));
}

} // namespace

// ---- the emitter ---------------------------------------------------------------------------

CWendralSoundEmitter::CWendralSoundEmitter(CQWorldNode* owner) : WendralBehaviourMixin(owner) {}

CWendralSoundEmitter::~CWendralSoundEmitter()
{
    ReleaseHandles();
    if (dispatcher != nullptr) {
        RemoveFrameworkEventListener(EventSourceSuspend, dispatcher);
        delete dispatcher;
        dispatcher = nullptr;
    }
    stopById.Release();
}

uint32_t CWendralSoundEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralSoundEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourSoundEmitter::IsA(typeId);
}

CQMode_World* CWendralSoundEmitter::World() const
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}

CQSoundContext* CWendralSoundEmitter::Context() const
{
    return ContextOf(World());
}

Vector3 CWendralSoundEmitter::NodePosition() const
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

int CWendralSoundEmitter::SoundCount() const
{
    int count = 0;
    while (count < kSoundEmitterSoundCount && (data.sounds[count][0] != 0 || data.sounds[count][1] != 0))
        ++count;
    return count;
}

int CWendralSoundEmitter::Notify(CQMode_World* world, int stage)
{
    const int result = WendralBehaviourMixin::Notify(world, stage);
    if (stage == 1) {
        CQEntityClass* record = DesignerRecordOf(this, HashName(kWendralSoundEmitterClass));
        data = WendralSoundEmitterData{};
        if (record != nullptr) {
            ReadDesignerField(record, kSoundEmitterIdKey, kTypeEnum, &data.emitterId, sizeof data.emitterId);
            const struct {
                uint32_t key;
                uint8_t* out;
            } flags[] = {{kSoundEmitterPlayOnShowKey, &data.playOnShow},   {kSoundEmitterStopOnHideKey, &data.stopOnHide},
                         {kSoundEmitterPlayOnEnableKey, &data.playOnEnable}, {kSoundEmitterStopOnDisableKey, &data.stopOnDisable},
                         {kSoundEmitterManagedKey, &data.managed},         {kSoundEmitterNoRestartKey, &data.noRestart},
                         {kSoundEmitterRandomSoundKey, &data.randomSound}};
            for (const auto& flag : flags)
                ReadDesignerField(record, flag.key, kTypeByteBool, flag.out, 1);
            for (int i = 0; i < kSoundEmitterSoundCount; ++i) {
                AssetAttributeValue value{};
                if (ReadDesignerField(record, kSoundEmitterSoundKeys[i], kTypeAssetAttribute, &value, sizeof value)) {
                    data.sounds[i][0] = value.assetHash;
                    data.sounds[i][1] = value.attributeHash;
                }
            }
        }
    } else if (stage == 2 && !ready) {
        SetUp(world);
    }
    // Once set up, with no handle of its own and none of the engine base's (which a later load
    // stage may make), the frame update can do nothing: the sector stops calling it.
    if (ready) {
        const uint32_t update = NodeRequestBitsOf(kCallbackSectorUpdate);
        const bool idle = handle == nullptr && (data.managed == 0 || handleCount == 0);
        SetCallbackFlags(idle ? 0 : update, update, 0, 0, 0);
    }
    return result;
}

void CWendralSoundEmitter::SetUp(CQMode_World* world)
{
    if (dispatcher == nullptr) {
        dispatcher = new (std::nothrow) CMessageDispatcher(nullptr, 0);
        if (dispatcher != nullptr) {
            AddFrameworkEventListener(EventSourceSuspend, dispatcher, 0);
            dispatcher->AddHandler(ExitGameMessage::TypeId(), &OnLeaveLevel, this);
            dispatcher->AddHandler(NextLevelRequest::TypeId(), &OnLeaveLevel, this);
        }
    }
    CQSoundContext* context = Context() != nullptr ? Context() : ContextOf(world);
    if (data.managed != 0 && context != nullptr && handleCount == 0) {
        Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
        const int wanted = data.randomSound != 0 ? SoundCount() : (SoundCount() > 0 ? 1 : 0);
        for (int i = 0; i < wanted; ++i) {
            SoundHandle* made =
                context->CreateSoundAttached(kAnyPackage, data.sounds[i][1], GameSoundTag(), t, VoiceOf(*this), 0,
                                             nullptr);
            if (made == nullptr)
                continue;
            // One reference for the context's list, one for the emitter.
            made->AddRef();
            handles[handleCount++] = made;
        }
        current = handleCount > 0 ? handles[0] : nullptr;
    }
    SubscribeGameEvent("OnStopSoundsById", &stopById, &OnStopSoundsById, this);
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    for (uint16_t i = 0; i < handleCount; ++i) {
        SoundHandle* h = handles[i];
        h->SetPitchRange(pitchMin, pitchMax);
        SetDelays(h, startDelayMin, startDelayMax);
        const Vector3 here = NodePosition();
        switch (placementMode) {
        case kPlaceFixedNoPan:
            h->soundFlags |= kSoundNoPan;
            h->SetPosition(here);
            break;
        case kPlaceFollowNoPan:
            h->soundFlags |= kSoundFollow | kSoundNoPan;
            h->AttachToTransform(const_cast<Transform*>(t));
            break;
        case kPlaceFixed:
            h->SetPosition(here);
            break;
        case kPlaceFollow:
            h->soundFlags |= kSoundFollow;
            h->AttachToTransform(const_cast<Transform*>(t));
            break;
        case kPlaceNowhere:
            h->soundFlags &= ~(kSoundPositional | kSoundFollow);
            break;
        default:
            break;
        }
    }
    ready = true;
}

void CWendralSoundEmitter::ReleaseHandles()
{
    for (uint16_t i = 0; i < handleCount; ++i) {
        SoundHandle* held = handles[i];
        handles[i] = nullptr;
        if (held->owner != nullptr)
            held->owner->ReleaseSound(held);
        held->Release();
    }
    handleCount = 0;
    current = nullptr;
}

void CWendralSoundEmitter::OnLeaveLevel(const Delegate*, void* context)
{
    auto* self = static_cast<CWendralSoundEmitter*>(context);
    if (self->data.emitterId != 0)
        return;
    if (CWendralMasterSoundManagerInGame* master = MasterSoundFor(MasterSoundCaller::kObjects, self->World()))
        master->StopEmitter(self, 1);
}

void CWendralSoundEmitter::OnStopSoundsById(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CWendralSoundEmitter*>(context);
    const auto* event = static_cast<const StopSoundsEventData*>(data);
    if (event == nullptr || event->emitterId != self->data.emitterId)
        return;
    if (CWendralMasterSoundManagerInGame* master = MasterSoundFor(MasterSoundCaller::kObjects, self->World()))
        master->StopEmitter(self, event->immediate);
}

void CWendralSoundEmitter::OnShow(bool show)
{
    CQBehaviourSoundEmitter::OnShow(show);
    const uint8_t play = data.playOnShow;
    const uint8_t stop = data.stopOnHide;
    if (show ? play == 0 : (stop == 0 || data.managed == 0))
        return;
    CWendralMasterSoundManagerInGame* master = MasterSoundFor(MasterSoundCaller::kObjects, World());
    if (master == nullptr)
        return;
    if (!show)
        master->StopEmitter(this, 0);
    else if (data.managed != 0)
        master->PlayAt(this, NodePosition(), 0.0f);
    else
        master->Play(this, NodePosition());
}

void CWendralSoundEmitter::OnEnable(bool enable)
{
    CQBehaviourSoundEmitter::OnEnable(enable);
    if (enable ? data.playOnEnable == 0 : (data.stopOnDisable == 0 || data.managed == 0))
        return;
    CWendralMasterSoundManagerInGame* master = MasterSoundFor(MasterSoundCaller::kObjects, World());
    if (master == nullptr)
        return;
    if (!enable)
        master->StopEmitter(this, 0);
    else if (data.managed != 0)
        master->PlayAt(this, NodePosition(), 0.0f);
    else
        master->Play(this, NodePosition());
}

void CWendralSoundEmitter::OnSectorUpdate()
{
    CQBehaviourSoundEmitter::OnSectorUpdate();
    if (!ready || data.managed == 0 || current == nullptr)
        return;
    // Stopped by its key, the handle left the context's list: the emitter stays silent (no
    // limit to keep, nothing to restart) until it is played again.
    if (current->owner == nullptr) {
        timed = false;
        keepPlaying = false;
        return;
    }
    if (timed && current->IsStarted()) {
        if (playLimitReachable && bTickDelta(current->playStamp, bGetTicks()) >= playLimitTicks) {
            if (fadeOut > 0.0f)
                current->fadeOutMs = fadeOut * kMsPerSecond;
            else
                current->Stop();
            timed = false;
        }
    }
    if (keepPlaying && !current->IsActive())
        if (CWendralMasterSoundManagerInGame* master = MasterSoundFor(MasterSoundCaller::kObjects, World()))
            master->PlayAt(this, NodePosition(), 0.0f);
}

uint32_t CWendralPlayerSoundEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayerSoundEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralSoundEmitter::IsA(typeId);
}

int CWendralPlayerSoundEmitter::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralSoundEmitter::Notify(world, stage);
    if (stage == 2 && playerSoundId == nullptr) {
        CQEntityClass* record = DesignerRecordOf(this, HashName(kWendralPlayerSoundEmitterClass));
        ReadDesignerField(record, kPlayerSoundIdKey, kTypeEnum, &playerSoundIdValue, sizeof playerSoundIdValue);
        playerSoundId = &playerSoundIdValue;
    }
    return result;
}

// ---- the master ----------------------------------------------------------------------------

CWendralMasterSoundManagerInGame* MasterSoundSlot(MasterSoundCaller caller)
{
    return g_masterSlots[int(caller)];
}

CWendralMasterSoundManagerInGame* MasterSoundFor(MasterSoundCaller caller, CQMode_World* world)
{
    CWendralMasterSoundManagerInGame* master = g_masterSlots[int(caller)];
    if (master != nullptr)
        return master;
    ReportNoInGameSoundManager(world);
    return nullptr;
}

CWendralMasterSoundManagerInGame::~CWendralMasterSoundManagerInGame()
{
    bool named = false;
    for (CWendralMasterSoundManagerInGame*& slot : g_masterSlots)
        if (slot == this) {
            slot = nullptr;
            named = true;
        }
    if (named && GetInGameSoundManager() == this)
        SetInGameSoundManager(nullptr);
    ForgetNoInGameSoundManagerReports();
}

uint32_t CWendralMasterSoundManagerInGame::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralMasterSoundManagerInGame::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralMasterSoundManagerInGame::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 2) {
        for (CWendralMasterSoundManagerInGame*& slot : g_masterSlots)
            slot = this;
        SetInGameSoundManager(this);
        ForgetNoInGameSoundManagerReports();
    }
    return result;
}

CQMode_World* CWendralMasterSoundManagerInGame::OwnWorld() const
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}

CQSoundContext* CWendralMasterSoundManagerInGame::OwnContext() const
{
    return ContextOf(OwnWorld());
}

void CWendralMasterSoundManagerInGame::PlayOneShot(CWendralSoundEmitter* emitter, float x, float y, bool centred)
{
    const int count = emitter->data.randomSound != 0 ? emitter->SoundCount() : 1;
    int pick = 0;
    if (emitter->data.randomSound != 0) {
        if (count == 0)
            return;
        pick = int(bkRandomStep() % uint32_t(count));
    }
    const uint32_t sample = emitter->data.sounds[pick][1];
    if (emitter->data.sounds[pick][0] == 0 && sample == 0)
        return;
    CQMode_World* world = emitter->World() != nullptr ? emitter->World() : OwnWorld();
    CQSoundContext* context = ContextOf(world);
    if (context == nullptr)
        return;
    GameSoundPlace place =
        centred ? GameSoundPlace{{kGameSoundCentreX, kGameSoundCentreY, kGameSoundDepth, 1.0f}, kGameSoundMinDistance,
                                 kGameSoundMaxDistance, false}
                : PlaceGameSound(world, x, y, GameSoundUse::kOneShot);
    context->PlaySample3D(sample, VoiceOf(*emitter), &place.position, place.minDistance, place.maxDistance, 0, 0);
}

void CWendralMasterSoundManagerInGame::Play(CQBehaviour* emitter, const Vector3& position)
{
    if (CWendralSoundEmitter* own = AsEmitter(emitter))
        PlayOneShot(own, position.x, position.y, false);
}

void CWendralMasterSoundManagerInGame::PlayCentred(CQBehaviour* emitter)
{
    if (CWendralSoundEmitter* own = AsEmitter(emitter))
        PlayOneShot(own, kGameSoundCentreX, kGameSoundCentreY, true);
}

void CWendralMasterSoundManagerInGame::PlaySampleCentred(uint32_t sampleHash, int32_t voice)
{
    CQSoundContext* context = OwnContext();
    if (context == nullptr)
        return;
    const Vector3 centre{kGameSoundCentreX, kGameSoundCentreY, kGameSoundDepth, 1.0f};
    context->PlaySample3D(sampleHash, voice, &centre, kGameSoundMinDistance, kGameSoundMaxDistance, 0, 0);
}

void CWendralMasterSoundManagerInGame::PlaySampleAt(uint32_t sampleHash, int32_t voice, const Vector3& position)
{
    CQMode_World* world = OwnWorld();
    CQSoundContext* context = ContextOf(world);
    if (context == nullptr || !WorldHasGameCamera(world))
        return;
    const Vector3 at{position.x, position.y, kGameSoundDepth, 1.0f};
    context->PlaySample3D(sampleHash, voice, &at, kGameSoundMinDistance, kGameSoundMaxDistance, 0, 0);
}

void CWendralMasterSoundManagerInGame::PlayAt(CQBehaviour* emitter, const Vector3& position, float duration)
{
    CWendralSoundEmitter* own = AsEmitter(emitter);
    if (own == nullptr)
        return;
    const uint32_t draw = bkRandomStep();
    // A set without handles (a plain emitter, an empty list, a context that made none) has
    // nothing to pick from: no modulo by a count of 0.
    if (own->handleCount == 0)
        return;
    const uint32_t count = own->data.randomSound != 0 ? own->handleCount : 1;
    own->current = own->handles[draw % count];
    SoundHandle* handle = own->current;
    if (handle == nullptr || (own->data.noRestart != 0 && HandlePlaying(handle)))
        return;
    // A handle stopped by its key left the context's list, which no longer updates it: played
    // again, it goes back on the list with the list's reference.
    if (handle->owner == nullptr) {
        CQSoundContext* context = own->Context();
        if (context == nullptr)
            return;
        context->AddSoundHandle(handle);
        handle->AddRef();
    }
    handle->SetDistances(kGameSoundMinDistance, kGameSoundMaxDistance);
    const GameSoundPlace place = PlaceGameSound(own->World(), position.x, position.y, GameSoundUse::kHandle);
    handle->SetPosition(place.position);
    const float pitch = bRandomFloatRange(own->pitchMin, own->pitchMax);
    handle->SetPitchRange(pitch, pitch);
    if (duration > 0.0f) {
        own->timed = true;
        own->playLimitMs = duration * kMsPerSecond;
        own->playLimitReachable = bkTicksReachingMs(own->playLimitMs, &own->playLimitTicks);
    }
    if (own->repeatCount == -1)
        own->keepPlaying = true;
    if (own->fadeIn > 0.0f)
        handle->fadeInMs = own->fadeIn * kMsPerSecond;
    // A handle still playing would only carry on: stopped first, it starts from the beginning.
    if (handle->IsActive())
        handle->Stop();
    handle->Play();
}

void CWendralMasterSoundManagerInGame::StopEmitter(CQBehaviour* emitter, int32_t immediate)
{
    CWendralSoundEmitter* own = AsEmitter(emitter);
    if (own == nullptr || own->data.managed == 0)
        return;
    if (HandlePlaying(own->current)) {
        if (immediate == 0 && own->fadeOut > 0.0f)
            own->current->fadeOutMs = own->fadeOut * kMsPerSecond;
        else
            own->current->Stop();
    }
    own->keepPlaying = false;
}

void CWendralMasterSoundManagerInGame::SetVoicePitch(CQBehaviour* emitter, float value)
{
    CWendralSoundEmitter* own = AsEmitter(emitter);
    if (own == nullptr || own->data.managed == 0 || own->current == nullptr)
        return;
    own->current->SetLaterVoicesPitch(value);
}

SoundHandle* CWendralMasterSoundManagerInGame::CreateAndPlay(uint32_t sampleHash, int32_t voice,
                                                            const Vector3& position, float fadeIn, float fadeOut,
                                                            float delayMin, float delayMax, int32_t loopCount)
{
    CQMode_World* world = OwnWorld();
    CQSoundContext* context = ContextOf(world);
    if (context == nullptr || !WorldHasGameCamera(world))
        return nullptr;
    SoundHandle* handle = context->CreateSound(kAnyPackage, sampleHash, GameSoundTag(), voice, 0, nullptr);
    if (handle == nullptr)
        return nullptr;
    handle->repeatCount = loopCount;
    handle->SetPosition({position.x, position.y, kGameSoundDepth, 1.0f});
    handle->SetDistances(kGameSoundMinDistance, kGameSoundMaxDistance);
    handle->fadeInMs = fadeIn * kMsPerSecond;
    handle->fadeOutMs = fadeOut * kMsPerSecond;
    SetDelays(handle, delayMin, delayMax);
    handle->Play();
    return handle;
}

SoundHandle* CWendralMasterSoundManagerInGame::CreateAndPlayNamed(const char* sampleName, int32_t voice, float fadeIn,
                                                                 float fadeOut, float delayMin, float delayMax,
                                                                 int32_t loopCount)
{
    CQSoundContext* context = OwnContext();
    if (context == nullptr || sampleName == nullptr)
        return nullptr;
    SoundHandle* handle =
        context->CreateSound(kAnyPackage, HashNameExact(sampleName), GameSoundTag(), voice, 0, nullptr);
    if (handle == nullptr)
        return nullptr;
    handle->repeatCount = loopCount;
    return ConfigureAndPlay(handle, fadeIn, fadeOut, delayMin, delayMax);
}

SoundHandle* CWendralMasterSoundManagerInGame::ConfigureAndPlay(SoundHandle* handle, float fadeIn, float fadeOut,
                                                               float delayMin, float delayMax)
{
    if (handle == nullptr)
        return nullptr;
    handle->soundFlags &= ~kSoundFollow;
    if (handle->soundFlags & kSoundPositional)
        handle->SetDistances(kGameSoundMinDistance, kGameSoundMaxDistance);
    handle->fadeInMs = fadeIn * kMsPerSecond;
    handle->fadeOutMs = fadeOut * kMsPerSecond;
    SetDelays(handle, delayMin, delayMax);
    handle->Play();
    return handle;
}

void CWendralMasterSoundManagerInGame::StopSoundsByKey(int32_t key)
{
    if (CQSoundContext* context = OwnContext())
        context->ReleaseSoundsByTag(uintptr_t(intptr_t(key)));
}

// ---- the sound context controller ----------------------------------------------------------

CWendralSoundContextController::~CWendralSoundContextController()
{
    if (dispatcher != nullptr) {
        RemoveFrameworkEventListener(EventSourceMenuSystems, dispatcher);
        delete dispatcher;
    }
}

uint32_t CWendralSoundContextController::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralSoundContextController::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralSoundContextController::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 2 && dispatcher == nullptr) {
        dispatcher = new (std::nothrow) CMessageDispatcher(nullptr, 0);
        if (dispatcher != nullptr) {
            AddFrameworkEventListener(EventSourceMenuSystems, dispatcher, 0);
            dispatcher->AddHandler(MoveToPageMessage::TypeId(), &OnOpenPage, this);
            dispatcher->AddHandler(korvex::framework::menu::CloseMenusRequest::TypeId(), &OnMenusClosed, this);
        }
    }
    return result;
}

void CWendralSoundContextController::OnOpenPage(const Delegate* message, void* context)
{
    auto* self = static_cast<CWendralSoundContextController*>(context);
    if (static_cast<const MoveToPageMessage*>(message)->page != kSoundPausePageId)
        return;
    CQWorldNode* own = self->node;
    if (CQSoundContext* sounds = ContextOf(own != nullptr && !own->IsNone() ? own->GetWorld() : nullptr))
        sounds->PauseAll();
}

// The pause menu, and every stop of the menu systems, close them all with this request.
void CWendralSoundContextController::OnMenusClosed(const Delegate* message, void* context)
{
    if (static_cast<const korvex::framework::menu::CloseMenusRequest*>(message)->closeAll != 0)
        static_cast<CWendralSoundContextController*>(context)->Resume();
}

void CWendralSoundContextController::Resume()
{
    CQWorldNode* own = node;
    if (CQSoundContext* sounds = ContextOf(own != nullptr && !own->IsNone() ? own->GetWorld() : nullptr))
        sounds->ResumeAll();
}
