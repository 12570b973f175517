#include "engine/behaviours/sound_emitter.h"

#include "engine/core/media_hooks.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>

namespace {

// The per-sector update and the sector bound and unbound calls.
constexpr uint32_t kEmitterRequests = 0x101;
constexpr float kMillisecondsPerSecond = 1000.0f;

// Placement modes.
constexpr int32_t kPlaceFixed = 0;
constexpr int32_t kPlaceFollow = 1;
constexpr int32_t kPlaceFixedPlain = 2;
constexpr int32_t kPlaceFollowPlain = 3;
constexpr int32_t kPlaceNowhere = 4;

CQSoundContext* ContextOf(CQMode_World* world)
{
    return world != nullptr ? dynamic_cast<CQSoundContext*>(world->soundContext) : nullptr;
}

} // namespace

CQBehaviourSoundEmitter::CQBehaviourSoundEmitter(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindSoundEmitter)
{
    SetCallbackFlags(kEmitterRequests, kEmitterRequests, 1, 0, 1);
}

CQBehaviourSoundEmitter::~CQBehaviourSoundEmitter()
{
    DropHandle();
}

uint32_t CQBehaviourSoundEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSoundEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSoundEmitter::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    // Every float here reaches the sound layer's integers (levels, distances, times, pitch):
    // one that is not finite keeps the field's default.
    const uint32_t nodeHash = node != nullptr && !node->IsNone() ? node->NameHash() : 0;
    const auto Finite = [&](CQDataReader& r, float fallback, const char* field) {
        return r.ReadFiniteFloat(fallback, "CQBehaviourSoundEmitter::ReadData", nodeHash, field);
    };
    volume = reader.ReadInt();
    levelA = Finite(reader, levelA, "level a");
    levelB = Finite(reader, levelB, "level b");
    minDistance = Finite(reader, minDistance, "minimum distance");
    maxDistance = Finite(reader, maxDistance, "maximum distance");
    startDelayMin = Finite(reader, startDelayMin, "minimum start delay");
    startDelayMax = Finite(reader, startDelayMax, "maximum start delay");
    pitchMin = Finite(reader, pitchMin, "pitch near");
    pitchMax = Finite(reader, pitchMax, "pitch far");
    repeatCount = reader.ReadInt();
    char name[kNameLength];
    reader.ReadString(name, sizeof name);
    // An empty name means no sound.
    soundHash = name[0] != '\0' ? HashName(name) : 0;
    placementMode = reader.ReadInt();
    uint32_t set = 0;
    if (reader.ReadInt() != 0)
        set |= kEmitterVoiceOption;
    audibilityTest = reader.ReadInt();
    fadeIn = Finite(reader, fadeIn, "fade-in time");
    fadeOut = Finite(reader, fadeOut, "fade-out time");
    if (uint8_t(reader.ReadInt()) != 0)
        set |= kEmitterOption20;
    if (uint8_t(reader.ReadInt()) != 0)
        set |= kEmitterOption40;
    if (uint8_t(reader.ReadInt()) != 0)
        set |= kEmitterOption4;
    serviceC = Finite(reader, serviceC, "service value c");
    serviceD = Finite(reader, serviceD, "service value d");
    serviceE = Finite(reader, serviceE, "service value e");
    groupHash = reader.ReadHash();
    serviceF = Finite(reader, serviceF, "service value f");
    if (uint8_t(reader.ReadInt()) != 0)
        set |= kEmitterOption80;
    serviceMode = reader.ReadInt();
    roomListHash = reader.ReadHash();
    if (uint8_t(reader.ReadInt()) != 0)
        set |= kEmitterOption100;
    splineListHash = reader.ReadHash();
    serviceG = Finite(reader, serviceG, "service value g");
    options |= set;
}

void CQBehaviourSoundEmitter::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* words = static_cast<const SoundEmitterCreationRecord*>(record);
    levelA = words->levelA;
    minDistance = words->minDistance;
    maxDistance = words->maxDistance;
    startDelayMin = words->startDelayMin;
    startDelayMax = words->startDelayMax;
    pitchMin = words->pitchMin;
    pitchMax = words->pitchMax;
    fadeIn = words->fadeIn;
    fadeOut = words->fadeOut;
    serviceC = words->serviceC;
    serviceD = words->serviceD;
    serviceE = words->serviceE;
    serviceF = words->serviceF;
    serviceG = words->serviceG;
    volume = words->volume;
    repeatCount = words->repeatCount;
    groupHash = words->groupHash;
    soundHash = words->soundHash;
    splineListHash = words->splineListHash;
    options = words->optionFlags;
    placementMode = words->placementMode;
    serviceMode = words->serviceMode;
}

void CQBehaviourSoundEmitter::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                     const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    // Level b, the audibility test and the room list stay the target's; the copy makes its
    // own handle at its stage 0.
    auto* copy = static_cast<CQBehaviourSoundEmitter*>(target);
    copy->volume = volume;
    copy->levelA = levelA;
    copy->minDistance = minDistance;
    copy->maxDistance = maxDistance;
    copy->startDelayMin = startDelayMin;
    copy->startDelayMax = startDelayMax;
    copy->pitchMin = pitchMin;
    copy->pitchMax = pitchMax;
    copy->fadeIn = fadeIn;
    copy->fadeOut = fadeOut;
    copy->serviceC = serviceC;
    copy->serviceD = serviceD;
    copy->serviceE = serviceE;
    copy->serviceF = serviceF;
    copy->serviceG = serviceG;
    copy->repeatCount = repeatCount;
    copy->soundHash = soundHash;
    copy->placementMode = placementMode;
    copy->groupHash = groupHash;
    copy->splineListHash = splineListHash;
    copy->serviceMode = serviceMode;
    copy->options = options;
    copy->startDelayCounter = startDelayCounter;
}

bool CQBehaviourSoundEmitter::IsInListenerRoom() const
{
    CQBehaviour* room = node != nullptr && !node->IsNone() ? node->Room() : nullptr;
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    return room == nullptr || world == nullptr || world->currentRoom == nullptr || world->currentRoom == room;
}

bool CQBehaviourSoundEmitter::IsInListenerSector() const
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    return sector == nullptr || world == nullptr || world->currentSector == nullptr ||
           world->currentSector == sector;
}

bool CQBehaviourSoundEmitter::IsAudible(bool takeLock)
{
    MediaPort& port = GetMediaPort();
    Vector3 listener;
    {
        bkScopedLock hold(takeLock ? port.AudioLock() : nullptr);
        listener = port.ListenerPosition();
    }
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    const Vector3 at = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    listenerOffset = {at.x - listener.x, at.y - listener.y, at.z - listener.z, 0.0f};
    if (audibilityTest == kAudibleInListenerRoom && !IsInListenerRoom())
        return false;
    if (audibilityTest == kAudibleInListenerSector && !IsInListenerSector())
        return false;
    const float length = std::sqrt(listenerOffset.x * listenerOffset.x + listenerOffset.y * listenerOffset.y +
                                   listenerOffset.z * listenerOffset.z);
    return length < maxDistance;
}

void CQBehaviourSoundEmitter::Start()
{
    if (fadeIn > 0.0f)
        handle->fadeInMs = fadeIn * kMillisecondsPerSecond;
    handle->Play();
    options |= kEmitterPlaying;
}

void CQBehaviourSoundEmitter::FadeOut()
{
    // A handle with a fade-out ramps down and stops by itself.
    if (fadeOut > 0.0f)
        handle->fadeOutMs = fadeOut * kMillisecondsPerSecond;
    else
        handle->Stop();
    options &= ~kEmitterPlaying;
}

void CQBehaviourSoundEmitter::StartStop(int on, int option)
{
    if (handle == nullptr)
        return;
    if (on != 0) {
        Start();
        return;
    }
    if (option != 0) {
        handle->Stop();
        options &= ~kEmitterPlaying;
        return;
    }
    FadeOut();
}

int CQBehaviourSoundEmitter::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != 0 || soundHash == 0 || handle != nullptr || node == nullptr || node->IsNone())
        return result;
    CQMode_World* own = node->GetWorld() != nullptr ? node->GetWorld() : world;
    CQSoundContext* context = ContextOf(own);
    if (context == nullptr)
        return result;
    Transform* t = node->TransformField();
    handle = context->CreateSoundAttached(kAnyPackage, soundHash, 0, t, volume, 0, nullptr);
    if (handle == nullptr)
        return result;
    // One reference for the context's list, one for the emitter.
    handle->AddRef();
    handle->SetDistances(minDistance, maxDistance);
    handle->SetVolume(volume);
    handle->minDelay = startDelayMin;
    handle->maxDelay = startDelayMax;
    handle->repeatCount = repeatCount;
    handle->SetPitchRange(pitchMin, pitchMax);
    if (options & kEmitterVoiceOption)
        handle->soundFlags |= kSoundPlayFlag200;
    const Vector3 here = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    switch (placementMode) {
    case kPlaceFixed:
        handle->soundFlags |= kSoundNoPan;
        handle->SetPosition(here);
        break;
    case kPlaceFollow:
        handle->soundFlags |= kSoundFollow | kSoundNoPan;
        handle->AttachToTransform(t);
        break;
    case kPlaceFixedPlain:
        handle->SetPosition(here);
        break;
    case kPlaceFollowPlain:
        handle->soundFlags |= kSoundFollow;
        handle->AttachToTransform(t);
        break;
    case kPlaceNowhere:
        handle->soundFlags &= ~(kSoundPositional | kSoundFollow);
        break;
    default:
        break;
    }
    if ((node->Flags() & kNodeEnabled) && IsAudible(true)) {
        handle->Play();
        options |= kEmitterPlaying;
    }
    return result;
}

void CQBehaviourSoundEmitter::OnWorldStage(int)
{
    options |= kEmitterArmed;
    startDelayCounter = 1;
}

void CQBehaviourSoundEmitter::UpdateArmed()
{
    if (startDelayCounter > 0) {
        --startDelayCounter;
        return;
    }
    if (handle == nullptr)
        return;
    const bool audible = IsAudible(true);
    const bool playing = (options & kEmitterPlaying) != 0;
    if (playing && !audible)
        FadeOut();
    else if (!playing && audible)
        Start();
}

void CQBehaviourSoundEmitter::OnEnable(bool enable)
{
    if (handle == nullptr || node == nullptr || node->IsNone())
        return;
    const bool enabled = (node->Flags() & kNodeEnabled) != 0;
    if (enabled && !enable)
        FadeOut();
    else if (!enabled && enable)
        Start();
}

void CQBehaviourSoundEmitter::SetDormant(bool dormant)
{
    if (dormant && handle != nullptr && (options & kEmitterPlaying))
        FadeOut();
}

void CQBehaviourSoundEmitter::OnSectorUnbound()
{
    if (handle != nullptr)
        FadeOut();
}

void CQBehaviourSoundEmitter::OnAddToWorld(CQMode_World* world)
{
    CQSoundContext* context = ContextOf(world);
    if (handle != nullptr && context != nullptr && handle->owner == nullptr) {
        context->AddSoundHandle(handle);
        handle->AddRef();  // the list's
    }
}

void CQBehaviourSoundEmitter::OnRemoveFromWorld(CQMode_World* world)
{
    CQSoundContext* context = ContextOf(world);
    if (handle != nullptr && context != nullptr && handle->owner == context)
        context->ReleaseSound(handle);  // stops it and drops the list's reference
}

void CQBehaviourSoundEmitter::OnStageReset(int stage)
{
    if (stage != 0 || handle == nullptr)
        return;
    if (node != nullptr && !node->IsNone() && (node->Flags() & kNodeEnabled))
        handle->Stop();
    DropHandle();
}

void CQBehaviourSoundEmitter::DropHandle()
{
    if (handle == nullptr)
        return;
    SoundHandle* held = handle;
    handle = nullptr;
    options &= ~kEmitterPlaying;
    // A context must not keep a handle that is about to go.
    if (held->owner != nullptr)
        held->owner->ReleaseSound(held);
    held->Release();
}

void RegisterSoundEmitter()
{
    RegisterBehaviourClass<CQBehaviourSoundEmitter>(CQBehaviourSoundEmitter::kClassName, 0);
}
