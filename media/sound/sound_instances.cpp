#include "media/sound/sound_banks.h"

#include "maths/scalar.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_modulators.h"
#include "media/sound/sound_sequences.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kMinInstanceFrequency = 100;
constexpr int kMaxInstanceFrequency = 100000;
constexpr float kPitchTenths = 0.1f;
constexpr int kFullShift = 8;

int g_maxInstances = kDefaultSoundInstances;
int g_maxSequences = kDefaultSequences;
SoundInstance* g_instances = nullptr;
int g_instanceCount = 0;
int g_liveInstances = 0;
uint32_t g_nextId = 1;

int Rand()
{
    return int(bkRandomStep());
}

// The sign a random variation takes by its mode: 0 draws it (odd +, even -).
int RandomSign(uint8_t mode)
{
    if (mode == kRandomSignEither)
        return (Rand() & 1) != 0 ? 1 : -1;
    return mode == kRandomSignNegative ? -1 : 1;
}

bool Tables()
{
    return g_instances != nullptr && bsGetGate() != 0;
}

void LowerPatchCount(bsSoundPatch* patch)
{
    if (patch != nullptr && patch->activeCount > 0)
        --patch->activeCount;
}

// Every path that frees an instance comes here, so its counter goes down exactly once.
void FreeInstance(SoundInstance& instance)
{
    if (instance.state == kInstanceFree)
        return;
    instance.state = kInstanceFree;
    instance.sound = nullptr;
    if (instance.externalCounter != nullptr && instance.counted != 0)
        --*instance.externalCounter;
    instance.counted = 0;
    LowerPatchCount(instance.patch);
    if (g_liveInstances > 0)
        --g_liveInstances;
}

bool Live(const SoundInstance& instance)
{
    return instance.state >= kInstanceNew && instance.state <= kInstanceEnding;
}

bool Started(const SoundInstance& instance)
{
    return instance.state >= kInstancePlaying && instance.state <= kInstanceEnding;
}

int ClampFrequency(float hz)
{
    return bsClampFrequencyFloat(hz);
}

// The play cursor as a fraction of the buffer; a cursor back at 0 after a progress above 0
// means a one-shot buffer has played out.
float VoiceProgress(const SoundInstance& instance, IDirectSoundBuffer* buffer)
{
    DWORD play = 0, write = 0;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) {
        bkMessage("[*] - error in GetCurrentPosition\n");
        return instance.progress;
    }
    const uint32_t size = instance.sample != nullptr ? instance.sample->pcmSize : 0;
    if (size == 0)
        return 1.0f;
    if (play == 0 && instance.progress > 0.0f)
        return 1.0f;
    return float(play) / float(size);
}

void StopOthers(SoundInstance& self, bool sameSound)
{
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& other = g_instances[i];
        if (&other == &self || !Started(other) || other.patch == nullptr)
            continue;
        if (sameSound) {
            if (other.patch != self.patch || other.sound != self.sound)
                continue;
            // An earlier play under the same id (a sequence's) goes alone, not the whole sequence.
            if (other.id == self.id) {
                bsStopInstanceVoice(&other);
                FreeInstance(other);
                continue;
            }
        } else if (other.id == self.id || other.patch->group != self.patch->group) {
            continue;
        }
        bsStopPatch(other.id);
    }
}

bool AnyOther(const SoundInstance& self, bool sameSound)
{
    for (int i = 0; i < g_instanceCount; ++i) {
        const SoundInstance& other = g_instances[i];
        if (&other == &self || !Started(other) || other.patch == nullptr)
            continue;
        if (sameSound ? (other.patch == self.patch && other.sound == self.sound)
                      : (other.id != self.id && other.patch->group == self.patch->group))
            return true;
    }
    return false;
}

void UpdateInstance(SoundInstance& instance, float now, int* updated)
{
    if (instance.state == kInstancePaused) {
        // Paused time does not count.
        instance.lastUpdate = now;
        return;
    }
    if (instance.state == kInstanceEnding) {
        if (instance.voice >= 0 && bsGetVoiceState(instance.voice) == kVoicePlaying)
            return;
        bsStopInstanceVoice(&instance);
        FreeInstance(instance);
        return;
    }
    const bool fresh = instance.state == kInstanceNew;
    if (fresh) {
        bsInitInstanceParameters(&instance);
        instance.lastUpdate = now;
        instance.elapsed = 0.0f;
        instance.progress = 0.0f;
        instance.currentLevel = instance.baseLevel;
        instance.currentPan = instance.basePan;
        instance.currentFrequency = instance.baseFrequency;
        instance.voice = -1;
        if (instance.externalCounter != nullptr && instance.counted == 0) {
            ++*instance.externalCounter;
            instance.counted = 1;
        }
    }
    instance.elapsed += now - instance.lastUpdate;
    instance.lastUpdate = now;
    if (!fresh) {
        bsVoice* voice = instance.voice >= 0 ? bsGetVoice(instance.voice) : nullptr;
        if (voice == nullptr || voice->buffer == nullptr) {
            instance.state = kInstanceEnding;
            return;
        }
        instance.progress = VoiceProgress(instance, voice->buffer);
    }
    if (instance.progress >= 1.0f) {
        const bool loops = (instance.sample != nullptr && (instance.sample->flags & kPlayLoop) != 0) ||
                           (instance.patch != nullptr && (instance.patch->flags & kPatchLoop) != 0);
        if (loops) {
            instance.lastUpdate = now;
            instance.elapsed = 0.0f;
            instance.progress = 0.0f;
        } else {
            instance.progress = 1.0f;
            instance.state = kInstanceEnding;
            return;
        }
    }
    instance.currentLevel = bClampInt(bsEvaluateModulator(&instance, instance.elapsed, kModulateLevel), 0, kSoundMaxLevel);
    instance.currentFrequency = bClampInt(bsEvaluateModulator(&instance, instance.elapsed, kModulatePitch),
                                          kMinInstanceFrequency, kMaxInstanceFrequency);
    instance.currentPan = bClampInt(bsEvaluateModulator(&instance, instance.elapsed, kModulatePan), -kSoundMaxPan,
                                    kSoundMaxPan);
    if (fresh) {
        int started = 0;
        if (bsCheckInstanceLimit(&instance) != 0) {
            started = bsStartInstanceVoice(&instance);
            if (started == 0 && instance.voice != -2 && bsStealInstanceVoice(&instance) != 0)
                started = bsStartInstanceVoice(&instance);
        }
        if (started == 0) {
            FreeInstance(instance);
            return;
        }
        if (instance.pitchRangeWaiting != 0) {
            instance.pitchOffset =
                bsGetVoicePitch(instance.voice, instance.waitingPitchNear, instance.waitingPitchFar);
            instance.pitchRangeWaiting = 0;
        }
    }
    bsApplyInstanceToVoice(&instance);
    ++*updated;
    instance.state = kInstancePlaying;
}

} // namespace

void bsSetMaxSoundInstances(int n)
{
    if (n > 0)
        g_maxInstances = n;
}

void bsSetMaxSequences(int n)
{
    if (n > 0)
        g_maxSequences = n;
}

int bsGetMaxSoundInstances()
{
    return g_maxInstances;
}

int bsGetMaxSequences()
{
    return g_maxSequences;
}

void bsInitSoundInstances()
{
    if (g_instances == nullptr) {
        g_instances = static_cast<SoundInstance*>(bkAlloc(sizeof(SoundInstance) * size_t(g_maxInstances),
                                                          &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0,
                                                          __FILE__, __LINE__));
        if (g_instances == nullptr) {
            bkMessage("bsInitSoundInstances: no memory for %d instances\n", g_maxInstances);
            return;
        }
        g_instanceCount = g_maxInstances;
        if (bsAllocSoundSequences(g_maxSequences) == 0) {
            bkFree(g_instances, 1);
            g_instances = nullptr;
            g_instanceCount = 0;
            return;
        }
    } else {
        bsStopPatch(0);
    }
    std::memset(static_cast<void*>(g_instances), 0, sizeof(SoundInstance) * size_t(g_instanceCount));
    for (int i = 0; i < g_instanceCount; ++i)
        g_instances[i].voice = -1;
    g_liveInstances = 0;
    bsClearSoundSequences();
}

void bsFreeSoundInstances()
{
    bkFree(g_instances, 1);
    g_instances = nullptr;
    g_instanceCount = 0;
    g_liveInstances = 0;
    bsFreeSoundSequences();
}

SoundInstance* bsGetSoundInstances()
{
    return g_instances;
}

int bsLiveSoundInstances()
{
    return g_liveInstances;
}

int bsNextInstanceId()
{
    return int(g_nextId);
}

void bsSetNextInstanceId(int id)
{
    g_nextId = id == 0 ? 1u : uint32_t(id);
}

// The id a play takes; 0 is never one, so the counter skips it when it wraps past -1.
int bsTakeInstanceId()
{
    const int id = int(g_nextId);
    ++g_nextId;
    if (g_nextId == 0)
        g_nextId = 1;
    return id;
}

int bsPlayPatch(bsSoundPatch* patch, int playLevel, int panOffset, uint32_t playFlags, const bsPlacement* placement,
                int32_t* externalCounter)
{
    if (!Tables() || patch == nullptr || patch->bank == nullptr)
        return 0;
    if (patch->isSequence != 0)
        return bsStartSequence(patch, playLevel, panOffset, playFlags, placement);
    const int id = int(g_nextId);
    int made = 0;
    int slot = 0;
    for (uint32_t s = 0; s < patch->count; ++s) {
        while (slot < g_instanceCount && g_instances[slot].state != kInstanceFree)
            ++slot;
        if (slot == g_instanceCount)
            break;
        const bsBankSound& sound = patch->sounds[s];
        // Looked up again rather than trusted: the sample's package may have gone since the
        // bank was fixed up.
        const bsSample* sample = sound.sample != nullptr ? bsFindSample(sound.sampleHash) : nullptr;
        if (sample == nullptr)
            continue;  // the slot stays free for the next sound
        SoundInstance& instance = g_instances[slot];
        std::memset(static_cast<void*>(&instance), 0, sizeof(instance));
        instance.state = kInstanceNew;
        instance.patch = patch;
        instance.sound = &sound;
        instance.id = id;
        instance.externalCounter = externalCounter;
        if (placement != nullptr)
            instance.placement = *placement;
        instance.playFlags = playFlags;
        instance.panOffset = panOffset;
        instance.playLevel = playLevel;
        instance.pitchOffset = 0.0f;
        instance.voice = -1;
        instance.sample = sample;
        ++g_liveInstances;
        ++patch->activeCount;
        ++made;
    }
    bsTakeInstanceId();
    return made != 0 ? id : 0;
}

int bsPlayPatchAt(bsSoundPatch* patch, const Vector3& position, int level, int reserved, uint32_t playFlags,
                  float minDistance, float maxDistance)
{
    if (!Tables())
        return 0;
    const Vector3& listener = bsGetListenerPosition();
    const float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > maxDistance)
        return 0;
    bsPlacement placement{};
    placement.position = position;
    placement.minDistance = minDistance;
    placement.maxDistance = maxDistance;
    placement.playFlags = playFlags;
    placement.level = level;
    placement.reserved = reserved;
    placement.kind = kPlacementAt;
    return bsPlayPatch(patch, level, 0, playFlags, &placement, nullptr);
}

int bsPlayPatchFollowing(bsSoundPatch* patch, const Vector3* position, int level, int reserved, uint32_t playFlags,
                         bsVoicePositionCallback callback, void* userData, float minDistance, float maxDistance)
{
    if (!Tables() || position == nullptr)
        return 0;
    bsPlacement placement{};
    placement.position = *position;
    placement.followed = position;
    placement.minDistance = minDistance;
    placement.maxDistance = maxDistance;
    placement.playFlags = playFlags;
    placement.level = level;
    placement.reserved = reserved;
    placement.kind = kPlacementFollowing;
    placement.callback = callback;
    placement.userData = userData;
    return bsPlayPatch(patch, level, 0, playFlags, &placement, nullptr);
}

int bsStopPatch(int id)
{
    if (!Tables())
        return 0;
    int stopped = bsStopSequences(id);
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (!Live(instance) || (id != 0 && instance.id != id))
            continue;
        bsStopInstanceVoice(&instance);
        FreeInstance(instance);
        ++stopped;
    }
    return stopped;
}

int bsStopAllPatches()
{
    return bsStopPatch(0);
}

int bsStopPatchInstances(bsSoundPatch* patch)
{
    if (!Tables() || patch == nullptr || patch->activeCount == 0)
        return 0;
    if (patch->isSequence != 0)
        return bsStopPatchSequences(patch);
    int stopped = 0;
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (!Live(instance) || instance.patch != patch)
            continue;
        bsStopInstanceVoice(&instance);
        FreeInstance(instance);
        ++stopped;
    }
    return stopped;
}

int bsPausePatch(int id, int pause)
{
    if (!Tables())
        return 0;
    int changed = bsPauseSequences(id, pause);
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (id != 0 && instance.id != id)
            continue;
        if (pause != 0 && (instance.state == kInstanceNew || instance.state == kInstancePlaying)) {
            instance.stateBeforePause = instance.state;
            instance.state = kInstancePaused;
            bsPauseInstanceVoice(&instance);
            ++changed;
        } else if (pause == 0 && instance.state == kInstancePaused) {
            instance.state = instance.stateBeforePause;
            bsResumeInstanceVoice(&instance);
            ++changed;
        }
    }
    return changed;
}

int bsGetPatchState(int id)
{
    if (!Tables())
        return 0;
    const int sequence = bsGetSequenceState(id);
    if (sequence >= 0)
        return sequence;
    int carrying = 0, paused = 0, free = 0;
    for (int i = 0; i < g_instanceCount; ++i) {
        const SoundInstance& instance = g_instances[i];
        if (instance.id != id)
            continue;
        ++carrying;
        paused += instance.state == kInstancePaused;
        free += instance.state == kInstanceFree;
    }
    if (carrying == 0)
        return kInstanceFree;
    if (paused == carrying)
        return kInstancePaused;
    if (free != carrying)
        return kInstancePlaying;
    return kInstanceFree;
}

namespace {

// Each sounding instance of the patch id that holds a voice (nothing while the id is not playing
// or paused).
template <class Fn>
void ForEachVoicedInstance(int id, Fn&& fn)
{
    const int state = bsGetPatchState(id);
    if (state != kInstancePlaying && state != kInstancePaused)
        return;
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (instance.id == id && (instance.state == kInstancePlaying || instance.state == kInstancePaused) &&
            instance.voice >= 0)
            fn(instance);
    }
}

} // namespace

void bsSetPatchDistances(int id, float minDistance, float maxDistance)
{
    ForEachVoicedInstance(id, [&](SoundInstance& instance) {
        bsSetVoiceDistances(instance.voice, minDistance, maxDistance);
    });
}

void bsSetPatchPitchRange(int id, float pitchNear, float pitchFar)
{
    ForEachVoicedInstance(id, [&](SoundInstance& instance) {
        instance.pitchOffset = bsGetVoicePitch(instance.voice, pitchNear, pitchFar);
        instance.pitchRangeWaiting = 0;
    });
    if (!Tables())
        return;
    // A play not updated yet has no voice to measure the distance from: the range waits for
    // its start, else a handle's first start would play at the sound's own pitch.
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (instance.id != id || instance.state != kInstanceNew)
            continue;
        instance.pitchRangeWaiting = 1;
        instance.waitingPitchNear = pitchNear;
        instance.waitingPitchFar = pitchFar;
    }
}

void bsSetPatchVolume(int id, int level)
{
    if (!Tables())
        return;
    bsSetSequenceVolume(id, level);
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (instance.id != id)
            continue;
        if (instance.state == kInstanceNew) {
            instance.playLevel = level;
        } else if (instance.state == kInstancePlaying || instance.state == kInstancePaused) {
            instance.playLevel = level;
            if (instance.sound != nullptr)
                instance.baseLevel = level * instance.sound->level >> kFullShift;
            bsVoice* voice = instance.voice >= 0 ? bsGetVoice(instance.voice) : nullptr;
            if (instance.placement.kind == kPlacementFollowing && voice != nullptr)
                voice->baseLevel = uint16_t(bClampInt(level, 0, kSoundMaxLevel));
        }
    }
}

void bsSetPatchPitch(int id, float semitones)
{
    if (!Tables())
        return;
    bsSetSequencePitch(id, semitones);
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (instance.id == id && instance.state >= kInstanceNew && instance.state <= kInstancePaused) {
            instance.pitchOffset = semitones;
            instance.pitchRangeWaiting = 0;
        }
    }
}

void bsSetPatchPitchAfterFirst(int id, float semitones)
{
    if (!Tables())
        return;
    auto live = [id](const SoundInstance& instance) {
        return instance.id == id && instance.state >= kInstanceNew && instance.state <= kInstancePaused &&
               instance.patch != nullptr && instance.sound != nullptr;
    };
    // The first voice is the earliest sound made: a sound without a sample made none.
    const SoundInstance* first = nullptr;
    for (int i = 0; i < g_instanceCount; ++i) {
        const SoundInstance& instance = g_instances[i];
        if (live(instance) && (first == nullptr || instance.sound < first->sound))
            first = &instance;
    }
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& instance = g_instances[i];
        if (live(instance) && &instance != first) {
            instance.pitchOffset = semitones;
            instance.pitchRangeWaiting = 0;
        }
    }
}

int bsGetPatchInstanceCount(const bsSoundPatch* patch)
{
    return patch != nullptr ? patch->activeCount : 0;
}

void bsInitInstanceParameters(SoundInstance* instance)
{
    const bsBankSound& sound = *instance->sound;
    instance->baseLevel = sound.level * instance->playLevel >> kFullShift;
    instance->modulationMask = int((sound.flags & kSoundSkipMask) & (uint32_t(Rand()) & kSoundSkipMask)) ^
                               int(kSoundSkipMask);
    if (sound.randomLevel > 0) {
        const int r = Rand() % (sound.randomLevel + 1);
        instance->baseLevel = bClampInt(instance->baseLevel + RandomSign(sound.levelSign) * r, 0, kSoundMaxLevel);
    }
    const uint32_t rate = instance->sample != nullptr ? instance->sample->rate : sound.rate;
    float frequency = bsPitchScale(float(rate), float(sound.pitch) * kPitchTenths);
    if (sound.randomPitch > 0) {
        float x;
        if ((sound.flags & kSoundRandomWholeSemitones) != 0) {
            x = float(Rand() % (sound.randomPitch / 10 + 1));
        } else {
            const int tenths = Rand() % sound.randomPitch;
            const int hundredths = Rand() % 100;
            x = (float(tenths) + float(hundredths) * 0.01f) * kPitchTenths;
        }
        frequency = bsPitchScale(frequency, float(RandomSign(sound.pitchSign)) * x);
    }
    instance->baseFrequency = ClampFrequency(frequency);
    instance->basePan = sound.pan;
    if (sound.randomPan > 0) {
        const int r = Rand() % (sound.randomPan + 1);
        instance->basePan = bClampInt(instance->basePan + RandomSign(sound.panSign) * r, -kSoundMaxPan, kSoundMaxPan);
    }
}

int bsCheckInstanceLimit(SoundInstance* instance)
{
    const bsSoundPatch* patch = instance->patch;
    if (patch == nullptr)
        return 0;
    switch (patch->limitMode) {
    case kLimitMaxInstances:
        return patch->maxInstances != 0 && int(patch->activeCount) - 1 >= int(patch->maxInstances) ? 0 : 1;
    case kLimitDeclineSameSound:
        return AnyOther(*instance, true) ? 0 : 1;
    case kLimitStopSameSound:
        StopOthers(*instance, true);
        return 1;
    case kLimitDeclineSameGroup:
        return AnyOther(*instance, false) ? 0 : 1;
    case kLimitStopSameGroup:
        StopOthers(*instance, false);
        return 1;
    default:
        return 1;
    }
}

int bsStartInstanceVoice(SoundInstance* instance)
{
    instance->voiceFrequency = ClampFrequency(bsPitchScale(float(instance->currentFrequency), instance->pitchOffset));
    if (instance->patch != nullptr && (instance->patch->flags & kPatchLoop) != 0) {
        // Forced as well: the start combines these with the sample's own flags by exclusive
        // or, which would turn a looping sample's loop off again.
        instance->playFlags |= kPlayLoop | kPlayForceLoop;
        instance->placement.playFlags |= kPlayLoop | kPlayForceLoop;
    }
    const bsSample* sample = instance->sample;
    const bsPlacement& p = instance->placement;
    const int v = instance->voice;
    int result;
    switch (p.kind) {
    case kPlacementPlain:
        result = v < 0 ? bsStartSample(sample, instance->currentLevel, instance->currentPan, instance->voiceFrequency,
                                       instance->playFlags)
                       : bsRestartSample(v, sample, instance->currentLevel, instance->currentPan,
                                         instance->voiceFrequency, instance->playFlags);
        break;
    case kPlacementAt: {
        const int level = p.level * instance->currentLevel >> kFullShift;
        result = v < 0 ? bsStartSampleAt(sample, p.position, level, instance->voiceFrequency, p.playFlags,
                                         p.minDistance, p.maxDistance)
                       : bsRestartSampleAt(v, sample, p.position, level, instance->voiceFrequency, p.playFlags,
                                           p.minDistance, p.maxDistance);
        break;
    }
    case kPlacementFollowing: {
        // With a callback the voice keeps a copy of the position the callback writes.
        const Vector3* position = p.callback != nullptr ? &instance->placement.position : p.followed;
        result = v < 0 ? bsStartSampleFollowing(sample, position, p.level, instance->voiceFrequency, p.playFlags,
                                                p.callback, p.userData, p.minDistance, p.maxDistance)
                       : bsRestartSampleFollowing(v, sample, position, p.level, instance->voiceFrequency,
                                                  p.playFlags, p.callback, p.userData, p.minDistance, p.maxDistance);
        break;
    }
    default:
        return 0;
    }
    if (result < 0) {
        instance->voice = result;
        return 0;
    }
    instance->voice = result;
    bsVoice* voice = bsGetVoice(result);
    if (voice != nullptr) {
        if (p.kind != kPlacementPlain) {
            voice->pitchNear = p.pitchNear;
            voice->pitchFar = p.pitchFar;
        }
        instance->startPan = voice->pan;
    }
    bsSetVoiceFlags(result, bsGetVoiceFlags(result) | kVoiceHeldByInstance);
    return 1;
}

int bsStealInstanceVoice(SoundInstance* instance)
{
    const int priority = instance->patch != nullptr ? instance->patch->priority : 0;
    SoundInstance* victim = nullptr;
    for (int i = 0; i < g_instanceCount; ++i) {
        SoundInstance& other = g_instances[i];
        if (&other == instance || !Started(other) || other.voice < 0 || other.patch == nullptr ||
            other.patch->priority > priority)
            continue;
        // Lowest priority first; among those, the one that has played longest.
        if (victim == nullptr || other.patch->priority < victim->patch->priority ||
            (other.patch->priority == victim->patch->priority && other.elapsed > victim->elapsed))
            victim = &other;
    }
    if (victim == nullptr)
        return 0;
    instance->voice = victim->voice;
    bsStopInstanceVoice(victim);
    FreeInstance(*victim);
    return 1;
}

void bsApplyInstanceToVoice(SoundInstance* instance)
{
    const int v = instance->voice;
    bsVoice* voice = v >= 0 ? bsGetVoice(v) : nullptr;
    if (voice == nullptr)
        return;
    const int f = ClampFrequency(bsPitchScale(float(instance->currentFrequency), instance->pitchOffset));
    instance->voiceFrequency = f;
    switch (instance->placement.kind) {
    case kPlacementPlain:
        bsSetVoiceVolume(v, instance->playLevel * instance->currentLevel / kSoundMaxLevel);
        bsSetVoiceFrequency(v, f);
        bsSetVoicePan(v, bClampInt(instance->currentPan + instance->panOffset, -kSoundMaxPan, kSoundMaxPan));
        break;
    case kPlacementAt:
        voice->currentLevel = uint16_t(int(voice->baseLevel) * int(voice->distanceFactor) * instance->currentLevel >> 16);
        bsSetVoiceFrequency(v, f);
        bsSetVoicePan(v, bClampInt(instance->startPan + instance->currentPan, -kSoundMaxPan, kSoundMaxPan));
        break;
    case kPlacementFollowing:
        if ((bsGetVoiceFlags(v) & kVoiceHardware3D) != 0)
            voice->currentLevel = uint16_t(instance->currentLevel);
        else
            voice->currentLevel = uint16_t(int(voice->currentLevel) * instance->currentLevel >> kFullShift);
        bsSetVoiceFrequency(v, f);
        if ((bsGetVoiceFlags(v) & kVoiceHardware3D) == 0)
            bsSetVoicePan(v, bClampInt(voice->pan + instance->currentPan, -kSoundMaxPan, kSoundMaxPan));
        break;
    default:
        break;
    }
}

void bsStopInstanceVoice(SoundInstance* instance)
{
    const int v = instance->voice;
    if (v < 0)
        return;
    bsStopVoice(v);
    bsSetVoiceFlags(v, bsGetVoiceFlags(v) & ~kVoiceHeldByInstance);
    instance->voice = -1;
}

void bsPauseInstanceVoice(SoundInstance* instance)
{
    if (instance->voice >= 0)
        bsPauseVoice(instance->voice, 1);
}

void bsResumeInstanceVoice(SoundInstance* instance)
{
    if (instance->voice >= 0)
        bsPauseVoice(instance->voice, 0);
}

int bsUpdateSoundBanks(int nowMs)
{
    if (!Tables())
        return 0;
    const float now = float(nowMs);
    bsUpdateSoundSequences(now);
    int updated = 0;
    for (int i = 0; i < g_instanceCount && g_liveInstances > 0; ++i) {
        if (g_instances[i].state != kInstanceFree)
            UpdateInstance(g_instances[i], now, &updated);
    }
    return updated;
}
