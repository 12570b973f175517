#include "media/sound/samples.h"

#include "maths/scalar.h"
#include "maths/vector.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Secondary buffers: frequency, pan and volume control, audible while another application is
// in front, placed by the driver when played.
constexpr DWORD kSampleBufferCaps =
    DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCDEFER;
// The EAX copy of a mono sample: 3D control in place of pan.
constexpr DWORD kSample3DBufferCaps = (kSampleBufferCaps & ~DWORD(DSBCAPS_CTRLPAN)) | DSBCAPS_CTRL3D;
static_assert(kSampleBufferCaps == 0x480E0 && kSample3DBufferCaps == 0x480B0);
// The format's size field names the whole format record.
constexpr WORD kFormatRecordSize = 18;

constexpr float kMinHardwareDistance = 1.0f;
// Sounds nearer than this share of the maximum distance pan less, down to none at the listener.
constexpr float kNearPanShare = 0.25f;
constexpr int kSemitoneSteps = 2 * kPitchScaleSemitones + 1;

// A format record with room behind it for the extra bytes its size field names.
struct SampleFormat {
    WAVEFORMATEX format;
    uint8_t room[kFormatRecordSize];
};

const float* SemitoneRatios()
{
    static const auto table = [] {
        struct Table {
            float ratio[kSemitoneSteps];
        } t{};
        for (int n = -kPitchScaleSemitones; n <= kPitchScaleSemitones; ++n)
            t.ratio[n + kPitchScaleSemitones] = float(std::exp2(double(n) / 12.0));
        return t;
    }();
    return table.ratio;
}

float Ratio(int n)
{
    return SemitoneRatios()[n + kPitchScaleSemitones];
}

int ClampLevel(int level)
{
    return std::clamp(level, 0, kSoundMaxLevel);
}

int ClampPan(int pan)
{
    return std::clamp(pan, -kSoundMaxPan, kSoundMaxPan);
}

bool ValidVoice(int v)
{
    return v >= 0 && v < kSoundVoiceCount;
}

// The level the sample's volume group plays at: its group's level, or the effects master.
int GroupLevel(const bsSample* sample)
{
    return sample->group != 0 ? bsGetVolumeGroupLevel(sample->group) : bsGetEffectsMasterLevel();
}

int Volume(const bsSample* sample, int level)
{
    return bsLevelMillibels(ClampLevel(level) * GroupLevel(sample) >> 8);
}

void FillFormat(SampleFormat* out, const bsSample* sample)
{
    std::memset(out, 0, sizeof *out);
    WAVEFORMATEX& f = out->format;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = sample->channels;
    f.nSamplesPerSec = sample->rate;
    f.wBitsPerSample = sample->bits;
    f.nBlockAlign = WORD(sample->bits * sample->channels / 8);
    f.nAvgBytesPerSec = sample->rate * f.nBlockAlign;
    f.cbSize = kFormatRecordSize;
}

HRESULT CreateBuffer(const bsSample* sample, DWORD caps, IDirectSoundBuffer** buffer)
{
    SampleFormat format;
    FillFormat(&format, sample);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = caps;
    desc.dwBufferBytes = sample->pcmSize;
    desc.lpwfxFormat = &format.format;
    *buffer = nullptr;
    const HRESULT result = bsGetDirectSound()->CreateSoundBuffer(&desc, buffer, nullptr);
    if (FAILED(result))
        *buffer = nullptr;
    return result;
}

// Copies the PCM data into the whole buffer; the lock's result.
HRESULT FillBuffer(IDirectSoundBuffer* buffer, const bsSample* sample)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0;
    DWORD secondSize = 0;
    const HRESULT result = buffer->Lock(0, 0, &first, &firstSize, &second, &secondSize, DSBLOCK_ENTIREBUFFER);
    if (FAILED(result))
        return result;
    std::memcpy(first, sample->pcm, std::min<DWORD>(firstSize, sample->pcmSize));
    buffer->Unlock(first, firstSize, second, secondSize);
    return result;
}

template <typename T>
void ReleaseAndClear(T** object)
{
    if (*object != nullptr) {
        (*object)->Release();
        *object = nullptr;
    }
}

// The EAX copy of a mono sample; its failures are printed and leave the sample 2D only.
void Create3DBuffer(bsSample* sample)
{
    if (sample->channels != 1) {
        bkMessage("bLoadSampleByCRC: Not creating 3D sound buffer because sample isn't mono\n");
        return;
    }
    HRESULT result = CreateBuffer(sample, kSample3DBufferCaps, &sample->buffer3D);
    if (FAILED(result)) {
        bkMessage("bLoadSampleByCRC: Could not create secondary sound buffer (EAX) '%s'\n", bsErrorText(result));
        return;
    }
    void* object = nullptr;
    result = sample->buffer3D->QueryInterface(IID_IDirectSound3DBuffer, &object);
    if (FAILED(result)) {
        bkMessage("bLoadSample: Error on QueryInterface for EAX IDirectSound3DBuffer '%s'\n", bsErrorText(result));
    } else {
        sample->interface3D = static_cast<IDirectSound3DBuffer*>(object);
        result = sample->interface3D->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE);
        if (FAILED(result))
            bkMessage("bLoadSample: ERROR setting 3d sample position (EAX) : %s\n", bsErrorText(result));
    }
    result = FillBuffer(sample->buffer3D, sample);
    if (FAILED(result)) {
        bkMessage("bLoadSampleByCRC: Could not lock buffer (EAX) '%s'\n", bsErrorText(result));
        ReleaseAndClear(&sample->interface3D);
        ReleaseAndClear(&sample->buffer3D);
    }
}

// The record's fields, checked against its size: a record that would have the buffer read
// past its end, or that no buffer can play, is refused with a message.
bool ReadRecord(bsSample* sample, const uint8_t* bytes, uint32_t size, uint32_t nameHash)
{
    if (bytes == nullptr || size < kSampleRecordPcm) {
        bkMessage("bLoadSampleByCRC: %08x has %u bytes, too few for a sample\n", nameHash, size);
        return false;
    }
    sample->record = bytes;
    sample->recordSize = size;
    sample->rate = bkReadU32(bytes, kSampleRecordRate);
    sample->frames = bkReadU32(bytes, kSampleRecordFrames);
    sample->flags = bkReadU32(bytes, kSampleRecordFlags);
    sample->channels = bytes[kSampleRecordChannels] == 0 ? 1 : bytes[kSampleRecordChannels];
    sample->group = bytes[kSampleRecordGroup];
    sample->bits = bkReadU16(bytes, kSampleRecordBits);
    sample->pcm = bytes + kSampleRecordPcm;
    if (sample->bits != 8 && sample->bits != 16) {
        bkMessage("bLoadSampleByCRC: %08x has %u bits per sample\n", nameHash, sample->bits);
        return false;
    }
    // The device plays rates within its range only; a buffer made at a rate outside it (or
    // whose byte rate does not fit its format) is not one the mixer can be trusted with.
    if (int64_t(sample->rate) < bsGetMinFrequency() || int64_t(sample->rate) > bsGetMaxFrequency()) {
        bkMessage("bLoadSampleByCRC: %08x has a rate of %u Hz, outside the device's %d to %d\n", nameHash,
                  sample->rate, bsGetMinFrequency(), bsGetMaxFrequency());
        return false;
    }
    const uint64_t pcmSize = uint64_t(sample->frames) * sample->channels * sample->bits / 8;
    if (pcmSize > size - kSampleRecordPcm) {
        bkMessage("bLoadSampleByCRC: %08x asks for %llu bytes of sound; the record holds %u\n", nameHash,
                  static_cast<unsigned long long>(pcmSize), unsigned(size - kSampleRecordPcm));
        return false;
    }
    sample->pcmSize = uint32_t(pcmSize);
    return true;
}

void FreeSample(bsSample* sample)
{
    if (bkRegistryFreesRecord(&sample->header) == 0)
        bkFreeResource(&sample->header);
}

// Exclusivity of the play flags: the first of 1, 2, 4 and 8 present acts. False when a
// declining rule declines; without `mayDecline` the declining rules do nothing.
bool ApplyExclusivity(const bsSample* sample, uint32_t flags, bool mayDecline)
{
    if (flags & kPlayStopSame) {
        bsStopSampleVoices(sample);
    } else if (flags & kPlayDeclineSame) {
        for (int v = 0; mayDecline && v < kSoundVoiceCount; ++v) {
            bsReleaseVoice(v);
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                return false;
        }
    } else if (flags & kPlayStopAny) {
        for (int v = 0; v < kSoundVoiceCount; ++v) {
            if (bsGetVoice(v)->sample != nullptr)
                bsStopVoice(v);
        }
    } else if (flags & kPlayDeclineAny) {
        for (int v = 0; mayDecline && v < kSoundVoiceCount; ++v) {
            bsReleaseVoice(v);
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample != nullptr)
                return false;
        }
    }
    return true;
}

// How a start comes by its voice: the allocating forms choose one under every rule; the
// restart forms take the caller's, under the stopping rules only, or (the hardware path of a
// restart at a position) under none.
enum class Claim { Allocate, StoppingRules, AtPosition };

int ClaimVoice(int v, const bsSample* sample, uint32_t flags, Claim claim, bool hardware)
{
    if (claim == Claim::Allocate)
        return bsAllocVoice(sample, flags);
    if (claim == Claim::StoppingRules || !hardware)
        ApplyExclusivity(sample, flags, false);
    return v;
}

int SampleFrequency(const bsSample* sample, int hz)
{
    return bsClampFrequency(hz != 0 ? hz : int(sample->rate));
}

// The fields every start sets.
void SetStartFields(int v, const bsSample* sample, int hz, uint32_t flags)
{
    bsVoice* voice = bsGetVoice(v);
    voice->sample = sample;
    // A frequency the caller asked for stays the voice's own: the per-frame pitch starts from it.
    voice->frequencyOverride = SampleFrequency(sample, hz);
    voice->currentFrequency = voice->frequencyOverride;
    voice->pitchNear = 0.0f;
    voice->pitchFar = 0.0f;
    voice->positionCallback = nullptr;
    voice->callbackData = nullptr;
    voice->followedPosition = nullptr;
    bsSetVoiceFlags(v, flags & kPlayStreamMaster ? kVoiceStreamMaster : 0);
}

bool Plays3D(const bsSample* sample)
{
    return bsEaxMode() != 0 && sample->channels == 1;
}

// A start at a position: a hardware 3D voice in EAX mode for a mono sample, else a 2D voice
// attenuated and panned here. -2 (allocating at-position form only) when nothing would be heard.
int StartAt(int v, const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags,
            float minDistance, float maxDistance, Claim claim, bool silenceDeclines)
{
    level = ClampLevel(level);
    if (Plays3D(sample)) {
        v = ClaimVoice(v, sample, flags, claim, true);
        if (v < 0 || !bPlaySample3D(sample, position, level, hz, flags, v, minDistance, maxDistance))
            return -1;
        SetStartFields(v, sample, hz, flags);
        bsVoice* voice = bsGetVoice(v);
        voice->pan = 0;
        voice->baseLevel = uint16_t(level);
        voice->currentLevel = uint16_t(level);
        voice->distanceFactor = kVoiceFullDistanceFactor;
        voice->minDistance = minDistance;
        voice->maxDistance = maxDistance;
        voice->position = position;
        voice->previousPosition = position;
        bsSetVoiceFlags(v, bsGetVoiceFlags(v) | kVoiceHardware3D);
        return v;
    }
    int factor = 0;
    int pan = 0;
    bsComputeAttenuation(position, &factor, &pan, minDistance, maxDistance);
    const int played = level * factor >> 8;
    if (silenceDeclines && played == 0)
        return -2;
    v = ClaimVoice(v, sample, flags, claim, false);
    if (v < 0 || !bPlaySample(sample, played, pan, hz, flags, v))
        return -1;
    SetStartFields(v, sample, hz, flags);
    bsVoice* voice = bsGetVoice(v);
    voice->pan = int16_t(pan);
    voice->baseLevel = uint16_t(level);
    voice->distanceFactor = uint16_t(factor);
    voice->currentLevel = uint16_t(played);
    voice->minDistance = minDistance;
    voice->maxDistance = maxDistance;
    voice->position = position;
    voice->previousPosition = position;
    return v;
}

int StartFollowing(int v, const bsSample* sample, const Vector3* position, int level, int hz, uint32_t flags,
                   bsVoicePositionCallback callback, void* userData, float minDistance, float maxDistance,
                   Claim claim)
{
    // The at-position start without its silence case: a source out of range now may come near.
    v = StartAt(v, sample, *position, level, hz, flags, minDistance, maxDistance, claim, false);
    if (v < 0)
        return -1;
    bsVoice* voice = bsGetVoice(v);
    uint32_t voiceFlags = bsGetVoiceFlags(v) | kVoicePositional;
    if (flags & kPlayPanForcedZero)
        voiceFlags |= kVoicePanForcedZero;
    bsSetVoiceFlags(v, voiceFlags);
    voice->positionCallback = callback;
    voice->callbackData = userData;
    voice->followedPosition = callback != nullptr ? nullptr : position;
    voice->position = *position;
    voice->previousPosition = *position;
    return v;
}

// A flat start on a claimed voice.
int StartFlat(int v, const bsSample* sample, int level, int pan, int hz, uint32_t flags)
{
    level = ClampLevel(level);
    pan = ClampPan(pan);
    if (v < 0 || !bPlaySample(sample, level, pan, hz, flags, v))
        return -1;
    SetStartFields(v, sample, hz, flags);
    bsVoice* voice = bsGetVoice(v);
    voice->pan = int16_t(pan);
    voice->baseLevel = uint16_t(level);
    voice->currentLevel = uint16_t(level);
    voice->distanceFactor = kVoiceFullDistanceFactor;
    return v;
}

// The voice's frequency for `semitones` from its own or its sample's rate, set on its buffer.
void ApplyPitch(int v, float semitones)
{
    bsVoice* voice = bsGetVoice(v);
    const float base = float(voice->frequencyOverride != 0 ? voice->frequencyOverride
                                                            : (voice->sample ? int(voice->sample->rate) : 0));
    const int hz = bsClampFrequencyFloat(bsPitchScale(base, semitones));
    voice->currentFrequency = hz;
    if (voice->buffer != nullptr)
        voice->buffer->SetFrequency(DWORD(hz));
}

bool StartsAllowed(const bsSample* sample)
{
    return bsGetGate() != 0 && bsVoicesReady() != 0 && sample != nullptr && sample->buffer != nullptr;
}

} // namespace

bkResource* bLoadSampleByCRC(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    if (bsDeviceReady() == 0)
        return nullptr;
    bsSample probe = {};
    if (!ReadRecord(&probe, static_cast<const uint8_t*>(data), dataSize, nameHash))
        return nullptr;
    auto* sample = reinterpret_cast<bsSample*>(bkAllocateResource(sizeof(bsSample)));
    if (sample == nullptr) {
        bkMessage("bLoadSampleByCRC: no memory for %08x\n", nameHash);
        return nullptr;
    }
    const bkResource header = sample->header;
    *sample = probe;
    sample->header = header;
    sample->header.typeIndex = kResourceSAMP;
    sample->header.nameHash = nameHash;
    HRESULT result = CreateBuffer(sample, kSampleBufferCaps, &sample->buffer);
    if (FAILED(result)) {
        bkMessage("bLoadSampleByCRC: Could not create secondary sound buffer '%s'\n", bsErrorText(result));
        FreeSample(sample);
        return nullptr;
    }
    result = FillBuffer(sample->buffer, sample);
    if (FAILED(result)) {
        bkMessage("bLoadSampleByCRC: Could not lock buffer '%s'\n", bsErrorText(result));
        ReleaseAndClear(&sample->buffer);
        FreeSample(sample);
        return nullptr;
    }
    sample->buffer3D = nullptr;
    sample->interface3D = nullptr;
    if (bsEaxMode() != 0)
        Create3DBuffer(sample);
    return &sample->header;
}

int bReleaseSample(bkResource* resource)
{
    auto* sample = reinterpret_cast<bsSample*>(resource);
    if (sample == nullptr)
        return 1;
    bsStopSampleVoices(sample);
    ReleaseAndClear(&sample->interface3D);
    ReleaseAndClear(&sample->buffer3D);
    ReleaseAndClear(&sample->buffer);
    FreeSample(sample);
    return 1;
}

void bsInstallSampleType()
{
    bkSetResourceFixup(kResourceSAMP, bLoadSampleByCRC);
    bkSetResourceRelease(kResourceSAMP, bReleaseSample);
}

void bsRemoveSampleType()
{
    bkSetResourceFixup(kResourceSAMP, nullptr);
    bkSetResourceRelease(kResourceSAMP, nullptr);
}

bsSample* bsFindSample(uint32_t nameHash)
{
    return reinterpret_cast<bsSample*>(bkFindResource(nameHash, kResourceSAMP, 0));
}

uint32_t bsCombinePlayFlags(uint32_t sampleFlags, uint32_t callerFlags)
{
    uint32_t flags = sampleFlags ^ callerFlags;
    if (callerFlags & kPlayForceLoop)
        flags |= kPlayLoop;
    else if (callerFlags & kPlayForceOnce)
        flags &= ~kPlayLoop;
    return flags;
}

int bsAllocVoice(const bsSample* sample, uint32_t flags)
{
    if (bsGetGate() == 0 || bsVoicesReady() == 0)
        return -1;
    if (!ApplyExclusivity(sample, flags, true))
        return -1;
    for (int v = 0; v < kSoundVoiceCount; ++v) {
        bsReleaseVoice(v);
        if (bsGetVoiceState(v) == kVoiceFree && !(bsGetVoiceFlags(v) & kVoiceHeldByInstance))
            return v;
    }
    return -1;
}

int bPlaySample(const bsSample* sample, int level, int pan, int hz, uint32_t flags, int v)
{
    if (bsGetGate() == 0 || bsDeviceReady() == 0 || sample == nullptr || sample->buffer == nullptr ||
        !ValidVoice(v) || bsGetVoice(v) == nullptr)
        return 0;
    bsVoice* voice = bsGetVoice(v);
    if (voice->buffer != nullptr)
        bsReleaseVoiceBuffer(v);
    const HRESULT result = bsGetDirectSound()->DuplicateSoundBuffer(sample->buffer, &voice->buffer);
    if (FAILED(result)) {
        voice->buffer = nullptr;
        bkMessage("bPlaySample: Could not duplicate sound buffer '%s\n", bsErrorText(result));
        return 0;
    }
    voice->buffer->SetPan(bsPanMillibels(ClampPan(pan)));
    voice->buffer->SetVolume(Volume(sample, level));
    if (hz != 0)
        voice->buffer->SetFrequency(DWORD(bsClampFrequency(hz)));
    voice->buffer->Play(0, 0, flags & kPlayLoop ? DSBPLAY_LOOPING : 0);
    voice->sample = sample;
    bsSetVoiceState(v, kVoicePlaying);
    voice->playFlags = flags;
    voice->startTime = bGetTicks();
    return 1;
}

int bPlaySample3D(const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags, int v,
                  float minDistance, float maxDistance)
{
    if (bsGetGate() == 0 || bsDeviceReady() == 0 || sample == nullptr || sample->channels != 1 ||
        !ValidVoice(v) || bsGetVoice(v) == nullptr)
        return 0;
    if (sample->buffer3D == nullptr) {
        bkMessage("bPlaySample3D: sound has no 3D soundbuffer already created\n");
        return 0;
    }
    if (flags & kPlayMuteBeyondMax && bVectorDistance(bsGetListenerPosition(), position) > maxDistance)
        level = 0;
    bsVoice* voice = bsGetVoice(v);
    if (voice->buffer != nullptr)
        bsReleaseVoiceBuffer(v);
    HRESULT result = bsGetDirectSound()->DuplicateSoundBuffer(sample->buffer3D, &voice->buffer);
    if (FAILED(result)) {
        voice->buffer = nullptr;
        bkMessage("bPlaySample3D: Could not duplicate EAX sound buffer '%s\n", bsErrorText(result));
        return 0;
    }
    void* object = nullptr;
    result = voice->buffer->QueryInterface(IID_IDirectSound3DBuffer, &object);
    if (FAILED(result)) {
        bkMessage("bPlaySample3D: Error querying IDirectSound3DBuffer from EAX sound buffer '%s'\n",
                  bsErrorText(result));
        ReleaseAndClear(&voice->buffer);
        return 0;
    }
    voice->buffer3D = static_cast<IDirectSound3DBuffer*>(object);
    voice->buffer->SetVolume(Volume(sample, level));
    if (hz != 0)
        voice->buffer->SetFrequency(DWORD(bsClampFrequency(hz)));
    voice->buffer3D->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
    voice->buffer3D->SetVelocity(0.0f, 0.0f, 0.0f, DS3D_DEFERRED);
    voice->buffer3D->SetMinDistance(std::max(minDistance, kMinHardwareDistance), DS3D_DEFERRED);
    voice->buffer3D->SetMaxDistance(maxDistance, DS3D_DEFERRED);
    if (IDirectSound3DListener* listener = bsGetListener3D())
        listener->CommitDeferredSettings();
    voice->buffer->Play(0, 0, flags & kPlayLoop ? DSBPLAY_LOOPING : 0);
    voice->sample = sample;
    bsSetVoiceState(v, kVoicePlaying);
    voice->playFlags = flags;
    voice->startTime = bGetTicks();
    return 1;
}

void bsUpdate3DVoice(int, const Vector3& previousPosition, bsVoice* voice)
{
    if (voice == nullptr || voice->buffer == nullptr || voice->buffer3D == nullptr)
        return;
    if (voice->playFlags & kPlayMuteBeyondMax &&
        bVectorDistance(bsGetListenerPosition(), voice->position) > voice->maxDistance) {
        voice->buffer->SetVolume(DSBVOLUME_MIN);
        voice->playFlags |= kPlayMutedBeyondMax;
    } else {
        voice->buffer->SetVolume(bsLevelMillibels(bsGetEffectsMasterLevel() * voice->currentLevel >> 8));
        voice->playFlags &= ~kPlayMutedBeyondMax;
    }
    const Vector3& p = voice->position;
    voice->buffer3D->SetPosition(p.x, p.y, p.z, DS3D_DEFERRED);
    voice->buffer3D->SetVelocity(p.x - previousPosition.x, p.y - previousPosition.y, p.z - previousPosition.z,
                                 DS3D_DEFERRED);
}

int bsStartSample(const bsSample* sample, int level, int pan, int hz, uint32_t flags)
{
    if (!StartsAllowed(sample))
        return -1;
    flags = bsCombinePlayFlags(sample->flags, flags);
    return StartFlat(bsAllocVoice(sample, flags), sample, level, pan, hz, flags);
}

int bsRestartSample(int v, const bsSample* sample, int level, int pan, int hz, uint32_t flags)
{
    if (!StartsAllowed(sample) || !ValidVoice(v))
        return -1;
    flags = bsCombinePlayFlags(sample->flags, flags);
    if (!ApplyExclusivity(sample, flags, true))
        return -1;
    return StartFlat(v, sample, level, pan, hz, flags);
}

int bsStartSampleAt(const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags,
                    float minDistance, float maxDistance)
{
    if (!StartsAllowed(sample))
        return -1;
    return StartAt(-1, sample, position, level, hz, bsCombinePlayFlags(sample->flags, flags), minDistance,
                   maxDistance, Claim::Allocate, true);
}

int bsRestartSampleAt(int v, const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags,
                      float minDistance, float maxDistance)
{
    if (!StartsAllowed(sample) || !ValidVoice(v))
        return -1;
    return StartAt(v, sample, position, level, hz, bsCombinePlayFlags(sample->flags, flags), minDistance,
                   maxDistance, Claim::AtPosition, false);
}

int bsStartSampleFollowing(const bsSample* sample, const Vector3* position, int level, int hz, uint32_t flags,
                           bsVoicePositionCallback callback, void* userData, float minDistance, float maxDistance)
{
    if (!StartsAllowed(sample) || position == nullptr)
        return -1;
    return StartFollowing(-1, sample, position, level, hz, bsCombinePlayFlags(sample->flags, flags), callback,
                          userData, minDistance, maxDistance, Claim::Allocate);
}

int bsRestartSampleFollowing(int v, const bsSample* sample, const Vector3* position, int level, int hz,
                             uint32_t flags, bsVoicePositionCallback callback, void* userData, float minDistance,
                             float maxDistance)
{
    if (!StartsAllowed(sample) || position == nullptr || !ValidVoice(v))
        return -1;
    return StartFollowing(v, sample, position, level, hz, bsCombinePlayFlags(sample->flags, flags), callback,
                          userData, minDistance, maxDistance, Claim::StoppingRules);
}

int bsSetVoiceDistances(int v, float minDistance, float maxDistance)
{
    if (bsGetGate() == 0 || !ValidVoice(v) || bsGetVoice(v) == nullptr)
        return 0;
    bsVoice* voice = bsGetVoice(v);
    voice->minDistance = minDistance;
    voice->maxDistance = maxDistance;
    if (voice->buffer3D != nullptr) {
        voice->buffer3D->SetMinDistance(minDistance, DS3D_DEFERRED);
        voice->buffer3D->SetMaxDistance(maxDistance, DS3D_DEFERRED);
        if (IDirectSound3DListener* listener = bsGetListener3D())
            listener->CommitDeferredSettings();
    }
    const uint32_t voiceFlags = bsGetVoiceFlags(v);
    if (voiceFlags & kVoicePositional)
        return 1;
    int factor = 0;
    int pan = 0;
    const float t = bsComputeAttenuation(voice->position, &factor, &pan, minDistance, maxDistance);
    ApplyPitch(v, t * voice->pitchFar + voice->pitchNear);
    voice->currentLevel = uint16_t(voice->baseLevel * factor >> 8);
    voice->distanceFactor = uint16_t(factor);
    voice->pan = int16_t(voiceFlags & kVoicePanForcedZero ? 0 : pan);
    bsApplyVoiceLevels(v);
    return 1;
}

void bsSetVoicePitchRange(int v, float pitchNear, float pitchFar)
{
    if (bsGetGate() == 0 || !ValidVoice(v) || bsGetVoice(v) == nullptr)
        return;
    ApplyPitch(v, bsGetVoicePitch(v, pitchNear, pitchFar));
}

float bsGetVoicePitch(int v, float pitchNear, float pitchFar)
{
    if (bsGetGate() == 0 || !ValidVoice(v) || bsGetVoice(v) == nullptr)
        return 0.0f;
    bsVoice* voice = bsGetVoice(v);
    voice->pitchNear = pitchNear;
    voice->pitchFar = pitchFar;
    const Vector3& position =
        voice->positionCallback == nullptr && voice->followedPosition != nullptr ? *voice->followedPosition : voice->position;
    int factor = 0;
    int pan = 0;
    const float t = bsComputeAttenuation(position, &factor, &pan, voice->minDistance, voice->maxDistance);
    return pitchNear + (pitchFar - pitchNear) * t;
}

float bsComputeAttenuation(const Vector3& position, int* levelFactor, int* pan, float minDistance, float maxDistance)
{
    const float d = bVectorDistance(bsGetListenerPosition(), position);
    // A position or maximum that is not a number is out of range too.
    if (!(d <= maxDistance)) {
        *levelFactor = 0;
        *pan = 0;
        return 0.0f;
    }
    Matrix44 view;
    bsGetCameraView(&view);
    const float x = position.x * view.m[0][0] + position.y * view.m[1][0] + position.z * view.m[2][0] + view.m[3][0];
    const float y = position.x * view.m[0][1] + position.y * view.m[1][1] + position.z * view.m[2][1] + view.m[3][1];
    const float z = position.x * view.m[0][2] + position.y * view.m[1][2] + position.z * view.m[2][2] + view.m[3][2];
    const float length = std::sqrt(x * x + y * y + z * z);
    float fraction = length < kZeroLengthThreshold ? 0.0f : x / length;
    const float nearRange = maxDistance * kNearPanShare;
    if (d < nearRange)
        fraction *= d / nearRange;
    *pan = bClampFloatToInt(fraction * float(kSoundMaxPan), -kSoundMaxPan, kSoundMaxPan, 0);
    if (minDistance == maxDistance) {
        *levelFactor = kSoundMaxLevel;
        return 1.0f;
    }
    // A minimum that is not finite can still make the share NaN: it counts as the far end.
    float t = d <= minDistance ? 0.0f : (d - minDistance) / (maxDistance - minDistance);
    t = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
    *levelFactor = kSoundMaxLevel - bClampFloatToInt(t * float(kSoundMaxLevel), 0, kSoundMaxLevel, kSoundMaxLevel);
    return t;
}

float bsPitchScale(float frequency, float semitones)
{
    // NaN (an infinite pitch times a distance share of 0) would index the table at INT_MIN;
    // the clamp takes the infinities to the ends.
    const float s = std::isnan(semitones)
                        ? 0.0f
                        : std::clamp(semitones, -float(kPitchScaleSemitones), float(kPitchScaleSemitones));
    const int n = int(s);
    float r = Ratio(n);
    if (s >= 0.0f && n < kPitchScaleSemitones) {
        const float frac = s - float(n);
        r = Ratio(n) * (1.0f - frac) + Ratio(n + 1) * frac;
    } else if (s < 0.0f && n > -kPitchScaleSemitones) {
        const float u = float(n) - s;
        r = Ratio(n) * (1.0f - u) + Ratio(n - 1) * u;
    }
    return frequency * r;
}
