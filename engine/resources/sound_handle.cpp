#include "engine/resources/sound_handle.h"

#include "engine/resources/sound_context.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "media/sound/samples.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int16_t kResourceTypeSplash = 5;
constexpr uint32_t kPlayFlag200 = 0x200;
constexpr float kRandMax = 32767.0f;
constexpr double kStampLimit = 4.0e18;  // ticks, inside the int64 range

float MsSince(uint64_t stamp)
{
    return bkTicksToMs(bTickDelta(stamp, bGetTicks()));
}

// A stamp `ms` milliseconds before now (ms may be negative: after now).
uint64_t StampBefore(float ms)
{
    // Fade times that are not finite, or huge, move the stamp by no more than the tick range.
    double ticks = std::isnan(ms) ? 0.0 : double(ms) * double(bGetTickFrequency()) / 1000.0;
    ticks = std::clamp(ticks, -kStampLimit, kStampLimit);
    return bGetTicks() - uint64_t(int64_t(ticks));
}

// A faded level from its float product; NaN (no fade to speak of) keeps the full level.
int32_t FadeLevel(float product, int32_t full)
{
    return bClampFloatToInt(product, INT32_MIN, INT32_MAX, full);
}

} // namespace

uint32_t SoundHashWithWav(uint32_t nameHash)
{
    return HashNameExact(".wav", nameHash);
}

void* SoundHandle::operator new(size_t size, const AllocParams* params) noexcept
{
    return bkAlloc(size, params, kAllocKindObject, alignof(SoundHandle), nullptr, 0);
}

void SoundHandle::operator delete(void* block) noexcept
{
    bkFree(block, 1);
}

SoundHandle::SoundHandle() = default;

SoundHandle::SoundHandle(int32_t packageId, uint32_t hash) : CQResource(packageId, hash, kResourceTypeSoundPatchOld) {}

SoundHandle::~SoundHandle()
{
    if (transform != nullptr)
        transform->Release(0);
    transform = nullptr;
    Unlink();
}

void SoundHandle::Unlink()
{
    nextHandle->prevHandle = prevHandle;
    prevHandle->nextHandle = nextHandle;
    nextHandle = this;
    prevHandle = this;
}

void* SoundHandle::GetData() const
{
    return patch != nullptr ? static_cast<void*>(patch) : static_cast<void*>(sample);
}

int SoundHandle::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    const uint32_t withWav = SoundHashWithWav(nameHash);
    sample = nullptr;
    patch = nullptr;
    if ((sample = bsFindSample(nameHash)) == nullptr && (sample = bsFindSample(withWav)) == nullptr &&
        (patch = bsFindSoundPatch(nameHash)) == nullptr && (patch = bsFindSoundPatch(withWav)) == nullptr)
        return 0;
    // The package came back while the handle still wanted to play: it starts afresh (a play of
    // an active handle would only mark it started, and it would never sound again).
    if (IsActive()) {
        soundFlags &= ~(kSoundActive | kSoundStarted | kSoundWatching);
        Play();
    }
    return 1;
}

void SoundHandle::Unload()
{
    // The wish to play outlives the package, so that its return plays the sound again.
    const bool wanted = IsActive();
    Stop();
    if (wanted)
        soundFlags |= kSoundActive;
    sample = nullptr;
    patch = nullptr;
    voice = -1;
    CQResource::Unload();
}

CQResource* SoundHandle::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr)
        target = new SoundHandle(packageId, nameHash);
    return CQResource::Clone(target);
}

void SoundHandle::Play()
{
    if (IsActive()) {
        if (fadeOutMs > 0.0f && fadeOutStamp != 0) {
            // A fade-in continues from the level the fade-out had reached.
            const float reached = 1.0f - MsSince(fadeOutStamp) / fadeOutMs;
            playStamp = StampBefore(reached * fadeInMs);
        }
        fadeOutMs = 0.0f;
        fadeOutStamp = 0;
        soundFlags |= kSoundStarted;
        if (repeatsLeft == 0)
            return;
    } else {
        soundFlags = (soundFlags | kSoundActive) & ~kSoundStarted;
    }
    repeatsLeft = repeatCount;
    delayStamp = bGetTicks();
    const float lo = minDelay;
    const float hi = maxDelay > minDelay ? maxDelay : minDelay;
    if (lo < hi)
        startDelayMs = (lo + (hi - lo) * float(bkRandomStep()) / kRandMax) * 1000.0f;
    else
        startDelayMs = hi * 1000.0f;
}

void SoundHandle::StartSound()
{
    if ((soundFlags & kSoundPaused) != 0 || (sample == nullptr && patch == nullptr))
        return;
    soundFlags &= ~kSoundWatching;
    const bool wasStarted = IsStarted();
    if (!wasStarted)
        playStamp = bGetTicks();
    uint32_t playFlags = 0;
    if (soundFlags & kSoundPlayFlag200)
        playFlags |= kPlayFlag200;
    if (soundFlags & kSoundStreamLevel)
        playFlags |= kPlayStreamMaster;
    int result;
    if (soundFlags & kSoundPositional) {
        if (soundFlags & kSoundNoPan)
            playFlags |= kPlayPanForcedZero;
        const bool own = (soundFlags & kSoundOwnDistances) != 0;
        const float lo = own ? minDistance : kSoundDefaultMinDistance;
        const float hi = own ? maxDistance : kSoundDefaultMaxDistance;
        const Vector3* where = transform != nullptr ? &transform->position : &position;
        if (soundFlags & kSoundFollow) {
            result = patch != nullptr
                         ? bsPlayPatchFollowing(patch, where, level, 0, playFlags, nullptr, nullptr, lo, hi)
                         : bsStartSampleFollowing(sample, where, level, 0, playFlags, nullptr, nullptr, lo, hi);
        } else {
            result = patch != nullptr ? bsPlayPatchAt(patch, *where, level, 0, playFlags, lo, hi)
                                      : bsStartSampleAt(sample, *where, level, 0, playFlags, lo, hi);
        }
    } else {
        result = patch != nullptr ? bsPlayPatch(patch, level, 0, playFlags, nullptr, nullptr)
                                  : bsStartSample(sample, level, 0, 0, playFlags);
    }
    const bool failed = patch != nullptr ? result == 0 : result < 0;
    voice = failed ? -1 : result;
    if (fadeInMs > 0.0f && !wasStarted)
        SetVolumeNow(0);
    if (failed) {
        soundFlags &= ~kSoundStarted;
        return;
    }
    soundFlags |= kSoundStarted;
    if (patch != nullptr)
        bsSetPatchPitchRange(voice, pitchNear, pitchFar);
    else
        bsSetVoicePitchRange(voice, pitchNear, pitchFar);
    if (patch != nullptr && hasLaterVoicesPitch)
        bsSetPatchPitchAfterFirst(voice, laterVoicesPitch);
}

int32_t SoundHandle::FadedLevel(int32_t value) const
{
    if (!IsStarted())
        return value;
    const float e = MsSince(playStamp);
    if (fadeInMs > 0.0f) {
        const int32_t faded = FadeLevel(float(value) * e / fadeInMs, value);
        return faded < value ? faded : value;
    }
    if (fadeOutMs > 0.0f && fadeOutStamp != 0) {
        const float g = 1.0f - MsSince(fadeOutStamp) / fadeOutMs;
        return g > 0.0f ? FadeLevel(g * float(value), value) : 0;
    }
    return value;
}

void SoundHandle::Update(float)
{
    if (!IsActive())
        return;
    if (!IsStarted()) {
        if ((sample == nullptr && patch == nullptr) || MsSince(delayStamp) < startDelayMs)
            return;
        StartSound();
        if (!IsStarted() && patch != nullptr && (patch->flags & kPatchRetryStart) == 0)
            Stop();
        return;
    }
    const float e = MsSince(playStamp);
    if (fadeInMs > 0.0f) {
        const int32_t faded = FadeLevel(float(level) * e / fadeInMs, level);
        SetVolumeNow(faded < level ? faded : level);
        if (e >= fadeInMs)
            fadeInMs = 0.0f;
    }
    if (fadeOutMs > 0.0f) {
        if (fadeInMs > 0.0f) {
            // Fading out from the level the fade-in reached.
            fadeOutStamp = StampBefore((1.0f - e / fadeInMs) * fadeOutMs);
            fadeInMs = 0.0f;
        } else if (fadeOutStamp != 0) {
            const float g = 1.0f - MsSince(fadeOutStamp) / fadeOutMs;
            if (g > 0.0f) {
                SetVolumeNow(FadeLevel(g * float(level), level));
            } else {
                fadeOutMs = 0.0f;
                fadeOutStamp = 0;
                Stop();
                return;
            }
        } else {
            fadeOutStamp = bGetTicks();
        }
    }
    const bool sounding = HasVoice() && (patch != nullptr ? bsGetPatchState(voice) != 0 : bsGetVoiceState(voice) != 0);
    if (soundFlags & kSoundWatching) {
        if (sounding) {
            if (patch != nullptr && pitchNear != pitchFar)
                bsSetPatchPitchRange(voice, pitchNear, pitchFar);
            return;
        }
        if (repeatsLeft <= 0 && repeatsLeft != -1) {
            Stop();
            return;
        }
        const int32_t left = repeatsLeft;
        // Plays again after a fresh start delay: a play of the still active handle would only
        // mark it started, and the repeat would never sound.
        soundFlags &= ~(kSoundActive | kSoundStarted | kSoundWatching);
        Play();
        repeatsLeft = left == -1 ? -1 : left - 1;
    } else if (sounding) {
        soundFlags |= kSoundWatching;
    }
}

int SoundHandle::Stop()
{
    fadeOutMs = 0.0f;
    fadeOutStamp = 0;
    if (!IsActive())
        return 0;
    if (HasVoice()) {
        if (patch != nullptr)
            bsStopPatch(voice);
        else
            bsStopVoice(voice);
    }
    voice = -1;
    soundFlags &= ~(kSoundActive | kSoundStarted | kSoundWatching);
    return 1;
}

void SoundHandle::SetVolume(int32_t value)
{
    level = value;
    SetVolumeNow(FadedLevel(value));
}

void SoundHandle::SetVolumeNow(int32_t value)
{
    currentLevel = value;
    if (!IsActive() || !HasVoice())
        return;
    if (patch != nullptr)
        bsSetPatchVolume(voice, value);
    else
        bsSetVoiceVolume(voice, value);
}

int SoundHandle::SetDistances(float minimum, float maximum)
{
    minDistance = minimum;
    maxDistance = maximum;
    soundFlags |= kSoundOwnDistances;
    if (!IsActive() || !HasVoice())
        return IsActive() ? 1 : 0;
    if (patch != nullptr) {
        bsSetPatchDistances(voice, minimum, maximum);
        return 1;
    }
    return bsSetVoiceDistances(voice, minimum, maximum);
}

void SoundHandle::SetPitchRange(float nearPitch, float farPitch)
{
    pitchNear = nearPitch;
    pitchFar = farPitch;
    hasLaterVoicesPitch = false;
    if (!IsActive() || !HasVoice())
        return;
    if (patch != nullptr)
        bsSetPatchPitchRange(voice, nearPitch, farPitch);
    else
        bsSetVoicePitchRange(voice, nearPitch, farPitch);
}

void SoundHandle::SetLaterVoicesPitch(float semitones)
{
    hasLaterVoicesPitch = true;
    laterVoicesPitch = semitones;
    if (IsActive() && patch != nullptr && HasVoice())
        bsSetPatchPitchAfterFirst(voice, semitones);
}

void SoundHandle::SetPosition(const Vector3& point)
{
    if (transform != nullptr)
        transform->Release(0);
    transform = nullptr;
    soundFlags |= kSoundPositional;
    position = point;
}

void SoundHandle::AttachToTransform(Transform* followed)
{
    if (followed != nullptr)
        followed->AddRef(0);
    if (transform != nullptr)
        transform->Release(0);
    transform = followed;
    if (followed != nullptr)
        soundFlags |= kSoundPositional;
    else
        soundFlags &= ~kSoundPositional;
}

void SoundHandle::SetPaused(int pause)
{
    if (HasVoice()) {
        if (patch != nullptr)
            bsPausePatch(voice, pause);
        else
            bsPauseVoice(voice, pause);
    }
    if (pause != 0)
        soundFlags |= kSoundPaused;
    else
        soundFlags &= ~kSoundPaused;
}

SplashHandle::SplashHandle(int32_t packageId, const char* name) : CQResource(packageId, name, kResourceTypeSplash) {}

SplashHandle::SplashHandle(int32_t packageId, uint32_t hash) : CQResource(packageId, hash, kResourceTypeSplash) {}

int SplashHandle::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    splash = bkFindResource(nameHash, kResourceTypeSplash, bkGetLanguage());
    return splash != nullptr ? 1 : 0;
}

void SplashHandle::Unload()
{
    splash = nullptr;
    CQResource::Unload();
}

CQResource* SplashHandle::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr)
        target = new (std::nothrow) SplashHandle(packageId, nameHash);
    return CQResource::Clone(target);
}
