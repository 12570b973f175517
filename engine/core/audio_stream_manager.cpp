#include "engine/core/audio_stream_manager.h"

#include "engine/core/application.h"
#include "engine/core/boot_settings.h"
#include "engine/core/frame_loop.h"
#include "engine/core/package_service.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_listener.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

CQAudioStreamManager* g_audioStreamManager = nullptr;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kEmitterFade = 1.0f;
// Start flags of the sound layer.
constexpr uint32_t kLayerLoop = 0x1;
constexpr uint32_t kLayerPause = 0x10;
constexpr uint32_t kLayerStartPaused = 0x20;
constexpr uint32_t kLayerFlag400 = 0x400;
constexpr uint32_t kLayerResume = 0x2000;
constexpr uint32_t kLayerFlag10000 = 0x10000;
// A slot that keeps its own ring memory.
constexpr uint32_t kSlotOwnRing = 0x4000;
constexpr int kFullVolumeInt = 255;
constexpr int kFullPanInt = 255;
constexpr float kFullPan = 255.0f;

// The sound layer's integers from the manager's float products, which a level, pitch or pan
// that is not finite (or a huge one) would take outside the int range: a volume in 0..255
// (NaN silent), and a frequency whose NaN is 0, the stream's own rate.
int StreamVolume(float volume)
{
    return bClampFloatToInt(volume, 0, kFullVolumeInt, 0);
}

int StreamFrequency(float hz)
{
    return bClampFloatToInt(hz, INT32_MIN, INT32_MAX, 0);
}

template <typename T>
T* NewRecord()
{
    void* block = bkAlloc(sizeof(T), nullptr, kAllocKindObject, alignof(T), nullptr, 0);
    return block != nullptr ? new (block) T() : nullptr;
}

template <typename T>
void DeleteRecord(T* record)
{
    if (record == nullptr)
        return;
    record->~T();
    bkFree(record, 1);
}

bool SlotPlaying(const bsAudioStream* sound)
{
    return sound != nullptr && sound->slot != nullptr && sound->slot->owner == sound &&
           sound->slot->state == kStreamPlaying;
}

bool SlotStartsPaused(const bsAudioStream* sound)
{
    return sound != nullptr && sound->slot != nullptr && (sound->slot->flags & kStreamSlotStartPaused) != 0;
}

int ChannelsOf(const CQAudioStream* stream)
{
    if (stream->sound == nullptr)
        return 0;
    const uint32_t channels = stream->sound->channels;
    return channels < uint32_t(kAudioStreamChannels) ? int(channels) : kAudioStreamChannels;
}

float MoveToward(float value, float target, float step)
{
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

uint32_t StreamFlagsFromPlay(uint32_t play)
{
    uint32_t flags = kManagedStreamInUse | (play & (kManagedStreamLoop | kManagedStreamHold | kManagedStreamYields |
                                                    kManagedStreamTimeScaled | kManagedStreamLayerFlag400));
    if (play & kPlayStreamResume)
        flags |= kManagedStreamResume;
    if ((play & kPlayStreamFlag200) == 0)
        flags |= kManagedStreamLayerFlag10000;
    if (play & (kPlayStreamFlag200 | kPlayStreamFlag400 | kPlayStreamFlag1000))
        flags |= kManagedStreamKeepStart;
    return flags;
}

// The direction of a listener-relative position, 0..2pi about the listener's up axis.
float DirectionAngle(float x, float z)
{
    float angle;
    if (z == 0.0f)
        angle = 0.0f;
    else if (z < 0.0f)
        angle = -std::atan(x / z);
    else if (x > 0.0f)
        angle = kPi - std::atan(x / z);
    else
        angle = -std::atan(x / z) - kPi;
    if (angle < 0.0f)
        angle += 2.0f * kPi;
    return angle;
}

} // namespace

CQAudioStreamManager::CQAudioStreamManager()
{
    streams_.next = streams_.prev = &streams_;
    groups_.next = groups_.prev = &groups_;
    emitters_.next = emitters_.prev = &emitters_;
}

CQAudioStreamManager::~CQAudioStreamManager()
{
    stopping_ = true;  // no stop of the layer's events reaches back in
    for (CQAudioStream* at = streams_.next; at != &streams_;) {
        CQAudioStream* next = at->next;
        if (at->state >= kAudioStreamPreloading && at->state <= kAudioStreamPlaying && at->sound != nullptr) {
            stoppingStream_ = at;
            bsStopAudioStream(at->sound);
            bsSetAudioStreamBuffer(at->sound, nullptr, 0);
        }
        at = next;
    }
    while (emitters_.next != &emitters_) {
        CQAudioStreamEmitter* emitter = emitters_.next;
        emitter->next->prev = emitter->prev;
        emitter->prev->next = emitter->next;
        DeleteRecord(emitter);
    }
    while (groups_.next != &groups_)
        FreeGroup(groups_.next);
    if (table_ != nullptr) {
        for (int i = 0; i < count_; ++i)
            table_[i].~CQAudioStream();
        bkFree(table_, 1);
    }
    if (g_audioStreamManager == this)
        g_audioStreamManager = nullptr;
}

int CQAudioStreamManager::Init()
{
    const int wanted = BootSettingInt("maxstreams");
    if (wanted <= 0)
        return 1;
    void* block = bkAlloc(sizeof(CQAudioStream) * size_t(wanted), nullptr, kAllocKindObject, alignof(CQAudioStream),
                          nullptr, 0);
    if (block == nullptr) {
        bkMessage("CQAudioStreamManager::Init: no memory for %d streams\n", wanted);
        return 0;
    }
    table_ = static_cast<CQAudioStream*>(block);
    for (int i = 0; i < wanted; ++i)
        new (&table_[i]) CQAudioStream();
    count_ = wanted;
    return 1;
}

int CQAudioStreamManager::FreeSlots() const
{
    if (active_ >= kAudioStreamSlots)
        return 0;
    int free = kAudioStreamSlots - active_;
    if (g_packageService != nullptr && g_packageService->IsBusy())
        --free;
    return free > 0 ? free : 0;
}

const CQAudioStreamEmitter* CQAudioStreamManager::FirstEmitter() const
{
    return emitters_.next != &emitters_ ? emitters_.next : nullptr;
}

const CQAudioStreamGroup* CQAudioStreamManager::FirstGroup() const
{
    return groups_.next != &groups_ ? groups_.next : nullptr;
}

const CQAudioStream* CQAudioStreamManager::FirstQueued() const
{
    return streams_.next != &streams_ ? streams_.next : nullptr;
}

CQAudioStreamGroup* CQAudioStreamManager::FindGroup(uint32_t nameHash) const
{
    for (CQAudioStreamGroup* at = groups_.next; at != &groups_; at = at->next)
        if (at->nameHash == nameHash)
            return at;
    return nullptr;
}

CQAudioStream* CQAudioStreamManager::FirstQueuedOf(CQAudioStreamGroup* group) const
{
    for (CQAudioStream* at = streams_.next; at != &streams_; at = at->next)
        if (at->group == group && at->state == kAudioStreamQueued && at->generation == group->pushCount)
            return at;
    return nullptr;
}

CQAudioStream* CQAudioStreamManager::Play(uint32_t soundHash, uint32_t groupHash, int mode, uint32_t flags,
                                          float fadeTime, float pitch, AudioStreamCallback callback, void* user,
                                          int32_t startPosition, const AllocParams* params)
{
    CQAudioStreamGroup* group = FindGroup(groupHash);
    if (group == nullptr)
        return nullptr;
    if ((flags & kPlayStreamKeepGroup) == 0)
        StopGeneration(group, fadeTime, 0);
    bsAudioStream* sound = soundHash != 0 ? bsFindAudioStream(soundHash) : nullptr;
    if (sound == nullptr)
        return nullptr;
    const float rate = fadeTime > 0.0f ? 1.0f / fadeTime : 0.0f;
    float level = 1.0f;
    float fadeRate = 0.0f;
    if (mode == 0 || mode == 1) {
        // Without a fade time there is nothing to fade in from: full level at once.
        level = rate > 0.0f ? 0.0f : 1.0f;
        fadeRate = rate;
    } else if (mode != 2 && mode != 3) {
        fadeRate = rate;
    }
    CQAudioStream* stream = nullptr;
    for (int i = 0; i < count_ && stream == nullptr; ++i)
        if ((table_[i].flags & kManagedStreamInUse) == 0)
            stream = &table_[i];
    if (stream == nullptr)
        return nullptr;
    if (group->current != nullptr && group->prime != 0 && group->pending == 0 && (flags & kPlayStreamKeepGroup))
        bsPrimeAudioStream(sound);
    ++group->pending;
    *stream = CQAudioStream();
    stream->prev = streams_.prev;
    stream->next = &streams_;
    streams_.prev->next = stream;
    streams_.prev = stream;
    stream->manager = this;
    stream->group = group;
    stream->generation = group->pushCount;
    stream->sound = sound;
    stream->callback = callback;
    stream->user = user;
    stream->mode = mode;
    stream->state = kAudioStreamQueued;
    stream->level = level;
    stream->fadeRate = fadeRate;
    stream->flags = StreamFlagsFromPlay(flags);
    stream->pitch = pitch;
    stream->lengthMs = sound->rate != 0 ? float(double(sound->totalSamples) * 1000.0 / double(sound->rate)) : 0.0f;
    stream->startPosition = startPosition;
    stream->params = params;
    for (int c = 0; c < ChannelsOf(stream); ++c) {
        stream->volume[c] = stream->targetVolume[c] = 1.0f;
        stream->pan[c] = stream->targetPan[c] = 0.0f;
    }
    return stream;
}

namespace {

// Sets one channel's value, or every channel's for channel -1: at once without a fade time,
// else towards the value at 1 / fadeTime a second.
void SetChannelValues(float* current, float* target, float* rate, float value, int channel, float fadeTime)
{
    const int first = channel < 0 ? 0 : channel;
    const int last = channel < 0 ? kAudioStreamChannels - 1 : channel;
    if (first >= kAudioStreamChannels)
        return;
    for (int c = first; c <= last; ++c) {
        target[c] = value;
        if (fadeTime == 0.0f) {
            current[c] = value;
            rate[c] = 0.0f;
        } else {
            rate[c] = 1.0f / fadeTime;
        }
    }
}

} // namespace

void CQAudioStreamManager::SetVolume(CQAudioStream* stream, float value, int channel, float fadeTime)
{
    if (stream == nullptr || (stream->flags & kManagedStreamInUse) == 0)
        return;
    SetChannelValues(stream->volume, stream->targetVolume, stream->volumeRate, value, channel, fadeTime);
}

void CQAudioStreamManager::SetPan(CQAudioStream* stream, float value, int channel, float fadeTime)
{
    if (stream == nullptr || (stream->flags & kManagedStreamInUse) == 0)
        return;
    SetChannelValues(stream->pan, stream->targetPan, stream->panRate, value, channel, fadeTime);
}

void CQAudioStreamManager::RefreshTime(CQAudioStream* stream)
{
    stream->timePlayed = bsGetAudioStreamTime(stream->sound) * 0.001f;
    const uint32_t length = stream->sound->lengthSamples;
    stream->fraction = length != 0 ? float(bsGetAudioStreamPosition(stream->sound)) / float(length) : 0.0f;
}

void CQAudioStreamManager::ApplyLevels(CQAudioStream* stream, float frameTime)
{
    bsAudioStream* sound = stream->sound;
    const int channels = ChannelsOf(stream);
    const float group = stream->group != nullptr ? float(stream->group->volume) : 0.0f;
    for (int c = 0; c < channels; ++c) {
        stream->volume[c] = MoveToward(stream->volume[c], stream->targetVolume[c], stream->volumeRate[c] * frameTime);
        stream->pan[c] = MoveToward(stream->pan[c], stream->targetPan[c], stream->panRate[c] * frameTime);
    }
    if (channels < 2) {
        const float volume = channels > 0 ? stream->volume[0] : 0.0f;
        bsSetAudioStreamVolumePan(sound, StreamVolume(masterVolume_ * stream->level * volume * group), 0, -1);
    } else {
        for (int c = 0; c < channels; ++c)
            bsSetAudioStreamVolumePan(sound, StreamVolume(masterVolume_ * stream->level * stream->volume[c] * group),
                                      bClampFloatToInt(stream->pan[c] * kFullPan, -kFullPanInt, kFullPanInt, 0), c);
    }
    float hz = float(sound->rate) * stream->pitch;
    if ((stream->flags & kManagedStreamTimeScaled) && g_application != nullptr && g_application->timeScaleOn)
        hz *= g_application->timeScale;
    bsSetAudioStreamFrequency(sound, StreamFrequency(hz));
}

void CQAudioStreamManager::UpdateGroup(CQAudioStreamGroup* group, float frameTime)
{
    if (CQAudioStream* stream = group->current) {
        if (SlotPlaying(stream->sound)) {
            RefreshTime(stream);
            ApplyLevels(stream, frameTime);
        }
        switch (stream->state) {
        case kAudioStreamFadingIn:
            stream->level += frameTime * stream->fadeRate;
            if (stream->level >= 1.0f) {
                stream->level = 1.0f;
                stream->state = kAudioStreamPlaying;
            }
            break;
        case kAudioStreamFadingOut:
            stream->level -= frameTime * stream->fadeRate;
            if (stream->level < 0.0f) {
                Stop(stream, 0.0f, (stream->flags & kManagedStreamRequeue) != 0 ? 1 : 0);
            }
            break;
        case kAudioStreamPlaying: {
            bool ends = false;
            if (stream->endTime > 0.0f && stream->timePlayed >= stream->endTime) {
                ends = true;
            } else if (stream->fadeOutTime > 0.0f && stream->lengthMs * 0.001f * stream->fraction >= stream->fadeOutTime) {
                ends = true;
            } else if ((stream->flags & kManagedStreamLoop) == 0) {
                const float fade = stream->fadeRate > 0.0f ? 1.0f / stream->fadeRate : 0.0f;
                const float hz = float(stream->sound->rate) * stream->pitch;
                const float length = hz > 0.0f ? float(stream->sound->totalSamples) / hz : 0.0f;
                ends = !(length - stream->timePlayed > fade);
            }
            if (!ends)
                break;
            if (stream->flags & kManagedStreamLoop) {
                // The new play stops (fades out) this one and cross-fades into itself.
                Play(stream->sound->header.nameHash, group->nameHash, stream->mode, stream->flags, 1.0f, 1.0f, nullptr,
                     nullptr, (stream->flags & kManagedStreamKeepStart) ? stream->startPosition : 0, stream->params);
                break;
            }
            bool fade = stream->mode == 0 || stream->mode == 1;
            if (!fade) {
                const CQAudioStream* next = FirstQueuedOf(group);
                fade = group->following != nullptr || (next != nullptr && (next->mode == 0 || next->mode == 1));
            }
            // A stream without a fade rate would never leave the fade: it stops at once.
            if (fade && stream->fadeRate > 0.0f)
                stream->state = kAudioStreamFadingOut;
            else
                Stop(stream, 0.0f, 0);
            break;
        }
        default:
            break;
        }
    }
    if (CQAudioStream* stream = group->following) {
        if (SlotPlaying(stream->sound)) {
            RefreshTime(stream);
            ApplyLevels(stream, frameTime);
        }
        if (stream->state == kAudioStreamFadingIn) {
            stream->level += frameTime * stream->fadeRate;
            if (stream->level > 1.0f) {
                stream->level = 1.0f;
                stream->state = kAudioStreamPlaying;
            }
        } else if (stream->state == kAudioStreamFadingOut) {
            stream->level -= frameTime * stream->fadeRate;
            if (stream->level < 0.0f)
                Stop(stream, 0.0f, (stream->flags & kManagedStreamRequeue) != 0 ? 1 : 0);
        }
    }
}

void CQAudioStreamManager::UpdateEmitters()
{
    const Matrix44& view = bsGetListenerViewMatrix();
    for (CQAudioStreamEmitter* e = emitters_.next; e != &emitters_; e = e->next) {
        Vector3 relative = {0.0f, 0.0f, 0.0f, 1.0f};
        float distance = e->outerDistance + 1.0f;
        if ((e->flags & kStreamEmitterActive) && e->position != nullptr) {
            Vector3 at = *e->position;
            at.w = 1.0f;
            bMatrixTransformVector4(&relative, view, at);
            distance = std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
        }
        bool followed = false;
        for (const CQAudioStreamEmitter* o = emitters_.next; o != &emitters_ && !followed; o = o->next)
            followed = o->followed == e;
        if (distance < e->outerDistance) {
            float volume = e->volumeFactor * e->volumeFactor2;
            if (distance > e->innerDistance)
                volume *= (distance - e->outerDistance) / (e->innerDistance - e->outerDistance);
            if (e->flags & kStreamEmitterSounding) {
                if (e->stream == nullptr)
                    continue;
                if (e->flags & kStreamEmitterVolumeByDistance)
                    SetVolume(e->stream, volume, e->channel, 0.0f);
                if (e->flags & kStreamEmitterPanByDirection)
                    SetPan(e->stream, std::sin(DirectionAngle(relative.x, relative.z)), e->channel, 0.0f);
                continue;
            }
            if (followed && e->stream != nullptr) {
                e->flags |= kStreamEmitterSounding;
                SetVolume(e->stream, volume, e->channel, 0.0f);
                continue;
            }
            if (e->flags & kStreamEmitterFollowsSameSound) {
                CQAudioStreamEmitter* leader = nullptr;
                for (CQAudioStreamEmitter* o = emitters_.next; o != &emitters_ && leader == nullptr; o = o->next) {
                    if (o == e || (o->flags & kStreamEmitterMayBeFollowed) == 0 || o->followed != nullptr ||
                        o->stream == nullptr || o->soundHash != e->soundHash)
                        continue;
                    const int state = o->stream->state;
                    if (state != kAudioStreamStopped && state != kAudioStreamFadingOut)
                        leader = o;
                }
                if (leader != nullptr) {
                    e->followed = leader;
                    e->stream = leader->stream;
                    SetVolume(e->stream, volume, e->channel, 0.0f);
                    e->flags |= kStreamEmitterSounding;
                    continue;
                }
            }
            const uint32_t play = ((e->flags & kStreamEmitterLooped) ? kPlayStreamLoop : 0u) |
                                  ((e->flags & kStreamEmitterResume) ? kPlayStreamResume : 0u);
            CQAudioStream* stream = Play(e->soundHash, e->groupHash, 2, play, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
            if (stream == nullptr)
                continue;
            SetVolume(stream, 0.0f, -1, 0.0f);
            SetVolume(stream, volume, e->channel, kEmitterFade);
            e->stream = stream;
            e->flags |= kStreamEmitterSounding;
            continue;
        }
        if ((e->flags & kStreamEmitterSounding) == 0)
            continue;
        if (e->followed != nullptr) {
            SetVolume(e->stream, 0.0f, e->channel, 0.0f);
            e->stream = nullptr;
            e->followed = nullptr;
            e->flags &= ~kStreamEmitterSounding;
        } else if (followed) {
            SetVolume(e->stream, 0.0f, e->channel, 0.0f);
        } else {
            CQAudioStream* stream = e->stream;
            e->stream = nullptr;
            e->flags &= ~kStreamEmitterSounding;
            Release(stream, 0.0f);
        }
    }
}

CQAudioStream* CQAudioStreamManager::FindYielding() const
{
    for (CQAudioStream* at = streams_.next; at != &streams_; at = at->next)
        if ((at->flags & kManagedStreamYields) &&
            (at->state == kAudioStreamPreloading || at->state == kAudioStreamReady))
            return at;
    return nullptr;
}

int CQAudioStreamManager::StartStream(CQAudioStream* stream, uint32_t layerFlags, int volume)
{
    bsAudioStream* sound = stream->sound;
    CQAudioStreamGroup* group = stream->group;
    if (sound->slot == nullptr || (sound->slot->flags & kSlotOwnRing) == 0)
        bsSetAudioStreamBuffer(sound, group->ringMemory, group->ringSize);
    const int hz = StreamFrequency(float(sound->rate) * stream->pitch);
    ++active_;
    if (bsPlayAudioStream(sound, layerFlags, volume, 0, hz, &CQAudioStreamManager::LayerEvent,
                          reinterpret_cast<uintptr_t>(stream), uint32_t(stream->startPosition), stream->params) == 0) {
        Stop(stream, 0.0f, 0);
        return 0;
    }
    return 1;
}

void CQAudioStreamManager::TakeUp(CQAudioStreamGroup* group, CQAudioStream** yielding)
{
    CQAudioStream* stream = FirstQueuedOf(group);
    if (stream == nullptr)
        return;
    if (group->pauseCount > 0 && stream->mode != 3)
        return;
    if (FreeSlots() == 0) {
        if (*yielding == nullptr)
            *yielding = FindYielding();
        if (*yielding == nullptr || (stream->flags & kManagedStreamYields))
            return;
    }
    CQAudioStream* current = group->current;
    switch (stream->mode) {
    case 0:
        if (current != nullptr && current->state != kAudioStreamFadingOut)
            return;
        break;
    case 1:
    case 2:
        if (current != nullptr)
            return;
        break;
    default:
        break;
    }
    uint32_t layerFlags = 0;
    const bool loops = (stream->flags & kManagedStreamLoop) != 0;
    if (loops != ((stream->sound->flags & kStreamRecordLoop) != 0))
        layerFlags |= kLayerLoop;
    if (stream->flags & kManagedStreamResume)
        layerFlags |= kLayerResume;
    if (stream->flags & kManagedStreamLayerFlag400)
        layerFlags |= kLayerFlag400;
    if ((stream->flags & kManagedStreamLayerFlag10000) == 0)
        layerFlags |= kLayerFlag10000;
    if (FreeSlots() == 0 && *yielding != nullptr) {
        CQAudioStream* yields = *yielding;
        *yielding = nullptr;
        Stop(yields, 0.0f, 1);
    }
    if (current != nullptr)
        group->following = stream;
    else
        group->current = stream;
    --group->pending;
    const int pendingBefore = group->pending;
    const float groupVolume = float(group->volume);
    switch (stream->mode) {
    case 2:
        stream->state = kAudioStreamPlaying;
        if (StartStream(stream, layerFlags, 0))
            ApplyLevels(stream, 0.0f);
        break;
    case 3:
        stream->state = kAudioStreamPreloading;
        StartStream(stream, layerFlags | kLayerStartPaused, StreamVolume(groupVolume));
        break;
    default:
        stream->state = kAudioStreamFadingIn;
        StartStream(stream, layerFlags, StreamVolume(groupVolume * stream->level));
        break;
    }
    if ((stream->flags & kManagedStreamInUse) && (stream->flags & kManagedStreamHold))
        PauseOnce(group);
    if (group->prime != 0 && group->pending != pendingBefore + 1)
        PrimeNext(group);
}

void CQAudioStreamManager::PrimeNext(CQAudioStreamGroup* group)
{
    if (CQAudioStream* next = FirstQueuedOf(group))
        bsPrimeAudioStream(next->sound);
}

void CQAudioStreamManager::Update()
{
    const float frameTime = timedelta;
    for (CQAudioStreamGroup* group = groups_.next; group != &groups_; group = group->next)
        if (group->pauseCount == 0)
            UpdateGroup(group, frameTime);
    UpdateEmitters();
    CQAudioStream* yielding = nullptr;
    if (FreeSlots() == 0) {
        yielding = FindYielding();
        if (yielding == nullptr)
            return;
    }
    for (CQAudioStreamGroup* group = groups_.next; group != &groups_; group = group->next)
        if (group->pending > 0 && group->following == nullptr)
            TakeUp(group, &yielding);
}

void CQAudioStreamManager::LeavePlace(CQAudioStream* stream)
{
    CQAudioStreamGroup* group = stream->group;
    if (group == nullptr)
        return;
    if (group->current == stream) {
        group->current = group->following;
        group->following = nullptr;
    } else if (group->following == stream) {
        group->following = nullptr;
    }
}

void CQAudioStreamManager::Free(CQAudioStream* stream)
{
    Unlink(stream);
    // An emitter never keeps a record that another stream may take.
    for (CQAudioStreamEmitter* e = emitters_.next; e != &emitters_; e = e->next) {
        if (e->stream == stream) {
            e->stream = nullptr;
            e->followed = nullptr;
            e->flags &= ~kStreamEmitterSounding;
        }
    }
    *stream = CQAudioStream();
}

void CQAudioStreamManager::Unlink(CQAudioStream* stream)
{
    if (stream->next == nullptr)
        return;
    stream->next->prev = stream->prev;
    stream->prev->next = stream->next;
    stream->next = stream->prev = nullptr;
}

void CQAudioStreamManager::StopNow(CQAudioStream* stream)
{
    stoppingStream_ = stream;
    bsStopAudioStream(stream->sound);
    bsSetAudioStreamBuffer(stream->sound, nullptr, 0);
    stoppingStream_ = nullptr;
    if (active_ > 0)
        --active_;
    stream->state = kAudioStreamStopped;
}

void CQAudioStreamManager::Stop(CQAudioStream* stream, float fadeTime, int requeue)
{
    if (stream == nullptr || (stream->flags & kManagedStreamInUse) == 0)
        return;
    if (stopping_) {
        // Carried out once the running stop returns.
        if (deferredCount_ < int(sizeof deferred_ / sizeof deferred_[0]))
            deferred_[deferredCount_++] = {stream, fadeTime, requeue};
        return;
    }
    stopping_ = true;
    if (requeue)
        stream->flags |= kManagedStreamRequeue;
    else
        stream->flags &= ~kManagedStreamRequeue;
    CQAudioStreamGroup* group = stream->group;
    bool leaves = true;
    switch (stream->state) {
    case kAudioStreamPreloading:
    case kAudioStreamReady:
        StopNow(stream);
        break;
    case kAudioStreamFadingIn:
    case kAudioStreamPlaying:
        if (fadeTime > 0.0f) {
            stream->fadeRate = 1.0f / fadeTime;
            stream->state = kAudioStreamFadingOut;
            leaves = false;
        } else {
            StopNow(stream);
        }
        break;
    case kAudioStreamFadingOut:
        if (fadeTime > 0.0f) {
            stream->fadeRate = 1.0f / fadeTime;
            leaves = false;
        } else {
            StopNow(stream);
        }
        break;
    case kAudioStreamQueued:
        // A queued stream stopped for good leaves the queue; kept, it only records that.
        if (requeue) {
            leaves = false;
        } else {
            if (group != nullptr && stream->generation == group->pushCount && group->pending > 0)
                --group->pending;
            Free(stream);
            leaves = false;
        }
        break;
    default:
        leaves = false;
        break;
    }
    if (leaves && group != nullptr) {
        CQAudioStream* following = group->following;
        if (group->current == stream && following != nullptr && following->state == kAudioStreamReady) {
            if (following->flags & kManagedStreamHold) {
                PauseOnce(group);
                following->flags &= ~kManagedStreamHold;
            } else {
                bsClearAudioStreamFlags(following->sound, kLayerPause);
                following->state = kAudioStreamFadingIn;
            }
            if (following->callback != nullptr)
                following->callback(following, kStreamEventReady, nullptr, following->user);
        }
        LeavePlace(stream);
        if (stream->flags & kManagedStreamRequeue) {
            // Back in the queue, and counted there when it is of the group's generation.
            stream->state = kAudioStreamQueued;
            if (stream->generation == group->pushCount)
                ++group->pending;
        } else {
            Free(stream);
        }
    }
    stopping_ = false;
    while (deferredCount_ > 0) {
        const PendingStop next = deferred_[0];
        --deferredCount_;
        std::memmove(deferred_, deferred_ + 1, sizeof(PendingStop) * size_t(deferredCount_));
        Stop(next.stream, next.fadeTime, next.requeue);
    }
}

void CQAudioStreamManager::StopGeneration(CQAudioStreamGroup* group, float fadeTime, int requeue)
{
    for (CQAudioStream* at = streams_.next; at != &streams_;) {
        CQAudioStream* next = at->next;
        if (at->group == group && at->generation == group->pushCount)
            Stop(at, fadeTime, requeue);
        at = next;
    }
}

void CQAudioStreamManager::RecountPending(CQAudioStreamGroup* group, bool clearRequeue)
{
    group->pending = 0;
    for (CQAudioStream* at = streams_.next; at != &streams_; at = at->next) {
        if (at->group != group || at->generation != group->pushCount)
            continue;
        if (clearRequeue)
            at->flags &= ~kManagedStreamRequeue;
        if (at->state == kAudioStreamQueued)
            ++group->pending;
    }
}

CQAudioStreamGroup* CQAudioStreamManager::PushStreamGroup(const char* name, float fadeTime, int, int prime)
{
    if (name == nullptr)
        return nullptr;
    const uint32_t hash = HashName(name);
    if (CQAudioStreamGroup* group = FindGroup(hash)) {
        ++group->pushCount;
        CQAudioStream* current = group->current;
        if (CQAudioStream* following = group->following) {
            const bool ready = following->state == kAudioStreamReady;
            Stop(following, 0.0f, 1);
            if (current != nullptr && current != following)
                Stop(current, fadeTime, ready ? 1 : 0);
        } else if (current != nullptr) {
            Stop(current, fadeTime, 1);
        }
        RecountPending(group, false);
        return group;
    }
    CQAudioStreamGroup* group = NewRecord<CQAudioStreamGroup>();
    if (group == nullptr) {
        bkMessage("CQAudioStreamManager::PushStreamGroup: no memory for group %s\n", name);
        return nullptr;
    }
    std::strncpy(group->name, name, kAudioStreamGroupNameSize - 1);
    group->name[kAudioStreamGroupNameSize - 1] = '\0';
    group->nameHash = hash;
    group->pushCount = 1;
    group->volume = 127;
    group->prime = prime;
    group->prev = groups_.prev;
    group->next = &groups_;
    groups_.prev->next = group;
    groups_.prev = group;
    return group;
}

int CQAudioStreamManager::PopStreamGroup(uint32_t nameHash, float fadeTime)
{
    CQAudioStreamGroup* group = FindGroup(nameHash);
    if (group == nullptr)
        return 0;
    StopGeneration(group, fadeTime, 0);
    group->pauseCount = 0;
    --group->pushCount;
    if (group->current != nullptr && group->current->generation > group->pushCount)
        group->current->generation = group->pushCount;
    if (group->following != nullptr && group->following->generation > group->pushCount)
        group->following->generation = group->pushCount;
    if (group->pushCount > 0)
        RecountPending(group, true);
    else
        FreeGroup(group);
    return 1;
}

void CQAudioStreamManager::FreeGroup(CQAudioStreamGroup* group)
{
    // Streams still fading out would otherwise point at the freed group: they stop now.
    for (CQAudioStream* at = streams_.next; at != &streams_;) {
        CQAudioStream* next = at->next;
        if (at->group == group) {
            at->flags &= ~kManagedStreamRequeue;
            if (at->state >= kAudioStreamPreloading && at->state <= kAudioStreamPlaying)
                StopNow(at);
            Free(at);
        }
        at = next;
    }
    group->next->prev = group->prev;
    group->prev->next = group->next;
    DeleteRecord(group);
}

void CQAudioStreamManager::PopAll(float fadeTime)
{
    while (groups_.next != &groups_) {
        CQAudioStreamGroup* group = groups_.next;
        const uint32_t hash = group->nameHash;
        while (PopStreamGroup(hash, fadeTime) != 0 && FindGroup(hash) == group) {
        }
    }
}

void CQAudioStreamManager::StopGroup(uint32_t nameHash, float fadeTime)
{
    if (CQAudioStreamGroup* group = FindGroup(nameHash))
        StopGeneration(group, fadeTime, 0);
}

void CQAudioStreamManager::PauseOnce(CQAudioStreamGroup* group)
{
    if (++group->pauseCount != 1)
        return;
    if (CQAudioStream* following = group->following) {
        if (!SlotStartsPaused(following->sound)) {
            if (following->state == kAudioStreamReady)
                Stop(following, 0.0f, 1);
            else
                bsSetAudioStreamFlags(following->sound, kLayerPause);
        }
    }
    if (CQAudioStream* current = group->current)
        if (current->state != kAudioStreamPreloading && current->state != kAudioStreamReady)
            bsSetAudioStreamFlags(current->sound, kLayerPause);
}

int CQAudioStreamManager::PauseGroup(uint32_t nameHash)
{
    CQAudioStreamGroup* group = FindGroup(nameHash);
    if (group == nullptr)
        return 0;
    PauseOnce(group);
    return 1;
}

int CQAudioStreamManager::ResumeGroup(uint32_t nameHash)
{
    CQAudioStreamGroup* group = FindGroup(nameHash);
    if (group == nullptr || group->pauseCount == 0)
        return 0;
    if (--group->pauseCount != 0)
        return 1;
    if (CQAudioStream* following = group->following)
        if (!SlotStartsPaused(following->sound) && following->state != kAudioStreamPreloading &&
            following->state != kAudioStreamReady)
            bsClearAudioStreamFlags(following->sound, kLayerPause);
    if (CQAudioStream* current = group->current)
        if (current->state != kAudioStreamPreloading && current->state != kAudioStreamReady)
            bsClearAudioStreamFlags(current->sound, kLayerPause);
    return 1;
}

CQAudioStreamEmitter* CQAudioStreamManager::AddEmitter(const Vector3* position, uint32_t soundHash,
                                                       uint32_t groupHash, int channel, float innerDistance,
                                                       float outerDistance)
{
    CQAudioStreamEmitter* emitter = NewRecord<CQAudioStreamEmitter>();
    if (emitter == nullptr) {
        bkMessage("CQAudioStreamManager::AddEmitter: no memory\n");
        return nullptr;
    }
    emitter->position = position;
    emitter->soundHash = soundHash;
    emitter->groupHash = groupHash;
    emitter->channel = channel;
    emitter->innerDistance = innerDistance;
    emitter->outerDistance = outerDistance;
    emitter->prev = emitters_.prev;
    emitter->next = &emitters_;
    emitters_.prev->next = emitter;
    emitters_.prev = emitter;
    return emitter;
}

void CQAudioStreamManager::RemoveEmitter(CQAudioStreamEmitter* emitter)
{
    if (emitter == nullptr)
        return;
    // Followers lose their leader and look for their sound again; a follower's going leaves the
    // shared stream to its leader.
    for (CQAudioStreamEmitter* o = emitters_.next; o != &emitters_; o = o->next) {
        if (o->followed == emitter) {
            o->followed = nullptr;
            o->stream = nullptr;
            o->flags &= ~kStreamEmitterSounding;
        }
    }
    if (emitter->followed == nullptr && emitter->stream != nullptr)
        Release(emitter->stream, kEmitterFade);
    emitter->next->prev = emitter->prev;
    emitter->prev->next = emitter->next;
    DeleteRecord(emitter);
}

void CQAudioStreamManager::LayerEvent(bsAudioStream*, int event, const void* data, uintptr_t user)
{
    auto* stream = reinterpret_cast<CQAudioStream*>(user);
    if (stream != nullptr && stream->manager != nullptr && (stream->flags & kManagedStreamInUse))
        stream->manager->OnLayerEvent(stream, event, data);
}

void CQAudioStreamManager::OnLayerEvent(CQAudioStream* stream, int event, const void* data)
{
    switch (event) {
    case kStreamEventReady: {
        CQAudioStreamGroup* group = stream->group;
        if (group != nullptr && group->current == stream) {
            stream->state = kAudioStreamFadingIn;
            if (group->pauseCount == 0)
                bsClearAudioStreamFlags(stream->sound, kLayerPause);
            if (stream->callback != nullptr)
                stream->callback(stream, kStreamEventReady, nullptr, stream->user);
        } else {
            stream->state = kAudioStreamReady;
        }
        break;
    }
    case kStreamEventStopped:
        if (stream->callback != nullptr)
            stream->callback(stream, kStreamEventStopped, nullptr, stream->user);
        // Our own stop already takes the stream down.
        if (stream == stoppingStream_ || (stream->flags & kManagedStreamInUse) == 0)
            break;
        if (stream->sound != nullptr && stream->sound->slot != nullptr && stream->sound->lengthSamples != 0)
            stream->fraction = float(bsGetAudioStreamPosition(stream->sound)) / float(stream->sound->lengthSamples);
        Stop(stream, 0.0f, 0);
        break;
    case kStreamEventLooped:
    case kStreamEventMarker:
        if (stream->callback != nullptr)
            stream->callback(stream, event, data, stream->user);
        break;
    default:
        break;
    }
}
