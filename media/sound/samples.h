#pragma once
// Samples: the SAMP records that packages carry, turned into DirectSound buffers at fix-up and
// played on the voices of the voice table, flat, at a fixed position or following a moving
// source; the software distance attenuation and panning of positional sound, the hardware 3D
// voices of EAX mode, and the semitone pitch scale.

#include "maths/maths_types.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

struct IDirectSoundBuffer;
struct IDirectSound3DBuffer;
struct bsVoice;

// The stored SAMP record, offsets from its start (the first 48 bytes are the kernel's header).
constexpr size_t kSampleRecordRate = 48;       // u32, Hz
constexpr size_t kSampleRecordFrames = 52;     // u32
constexpr size_t kSampleRecordFlags = 56;      // u32, default play flags
constexpr size_t kSampleRecordChannels = 60;   // u8, 0 read as 1
constexpr size_t kSampleRecordGroup = 61;      // u8, volume group (0: effects master level)
constexpr size_t kSampleRecordBits = 64;       // u16
constexpr size_t kSampleRecordBuffer = 68;     // 32-bit room for the buffer; never written here
constexpr size_t kSampleRecordBuffer3D = 72;
constexpr size_t kSampleRecordInterface3D = 76;
constexpr size_t kSampleRecordPcm = 80;        // frames x channels x bits / 8 bytes

// Play flags.
constexpr uint32_t kPlayStopSame = 0x1;         // stop this sample's voices first
constexpr uint32_t kPlayDeclineSame = 0x2;      // decline while this sample plays
constexpr uint32_t kPlayStopAny = 0x4;          // stop every sample's voices first
constexpr uint32_t kPlayDeclineAny = 0x8;       // decline while any sample plays
constexpr uint32_t kPlayLoop = 0x10;
constexpr uint32_t kPlayForceLoop = 0x20;       // caller only: loop whatever the sample says
constexpr uint32_t kPlayForceOnce = 0x40;       // caller only: play once whatever the sample says
constexpr uint32_t kPlayMuteBeyondMax = 0x80;   // 3D voice silent beyond its maximum distance
constexpr uint32_t kPlayMutedBeyondMax = 0x100; // kept while such a voice is muted
constexpr uint32_t kPlayPanForcedZero = 0x400;  // following voice: voice flag 0x10
constexpr uint32_t kPlayStreamMaster = 0x20000000;  // voice flag 0x20

// Pitch scale bounds in semitones.
constexpr int kPitchScaleSemitones = 24;

// The live sample: the side record of a fixed-up SAMP record. The package's bytes stay as
// they are; the buffers the record keeps room for at 68, 72 and 76 are held here.
struct bsSample {
    bkResource header;
    // The stored record and its PCM: read at fix-up only, since a sample another package
    // shares may outlive the package that held them.
    const uint8_t* record;
    uint32_t recordSize;
    uint32_t rate;
    uint32_t frames;
    uint32_t flags;
    uint8_t channels;
    uint8_t group;
    uint16_t bits;
    const uint8_t* pcm;
    uint32_t pcmSize;
    IDirectSoundBuffer* buffer;
    IDirectSoundBuffer* buffer3D;       // EAX mode, mono samples only
    IDirectSound3DBuffer* interface3D;  // that buffer's 3D interface
};

// Writes a following voice's source position into the voice each frame.
using bsVoicePositionCallback = void (*)(int voice, int reserved, void* userData);

// Resource handlers of the Sample type. The fix-up answers the live sample, or null (the
// sample then stays unregistered); the release stops the sample's voices and frees its buffers.
bkResource* bLoadSampleByCRC(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                             void* data, uint32_t dataSize);
int bReleaseSample(bkResource* resource);
// Installs and removes the two handlers for the Sample type.
void bsInstallSampleType();
void bsRemoveSampleType();
// The live sample of a name hash, or null.
bsSample* bsFindSample(uint32_t nameHash);

// Caller's flags combined with the sample's by exclusive or; 0x20 and 0x40 force or cancel looping.
uint32_t bsCombinePlayFlags(uint32_t sampleFlags, uint32_t callerFlags);

// Applies the exclusivity of the flags, then takes the first free voice not held by a sound
// instance; -1 when a rule declines or no voice is free.
int bsAllocVoice(const bsSample* sample, uint32_t flags);

// Voice starts: the voice index, or -1. Levels 0..255, pans -255..255, hz 0 = the sample's
// rate. The restart forms take a voice the caller has just stopped.
int bsStartSample(const bsSample* sample, int level, int pan, int hz, uint32_t flags);
int bsRestartSample(int v, const bsSample* sample, int level, int pan, int hz, uint32_t flags);
// A one-shot at a fixed position; -2 from the allocating form, without starting, when software
// attenuation leaves nothing to hear.
int bsStartSampleAt(const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags,
                    float minDistance, float maxDistance);
int bsRestartSampleAt(int v, const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags,
                      float minDistance, float maxDistance);
// A voice that follows a source: through the callback when there is one (the position is
// copied), else by reading *position every frame (the pointer is kept).
int bsStartSampleFollowing(const bsSample* sample, const Vector3* position, int level, int hz, uint32_t flags,
                           bsVoicePositionCallback callback, void* userData, float minDistance, float maxDistance);
int bsRestartSampleFollowing(int v, const bsSample* sample, const Vector3* position, int level, int hz,
                             uint32_t flags, bsVoicePositionCallback callback, void* userData, float minDistance,
                             float maxDistance);

// Playback primitives on voice v: 1 when it plays, 0 otherwise.
int bPlaySample(const bsSample* sample, int level, int pan, int hz, uint32_t flags, int v);
int bPlaySample3D(const bsSample* sample, const Vector3& position, int level, int hz, uint32_t flags, int v,
                  float minDistance, float maxDistance);
// The per-frame work of a hardware 3D voice: its volume, position and velocity, deferred.
void bsUpdate3DVoice(int v, const Vector3& previousPosition, bsVoice* voice);

// Setters on a playing voice.
int bsSetVoiceDistances(int v, float minDistance, float maxDistance);
void bsSetVoicePitchRange(int v, float pitchNear, float pitchFar);
// Stores near and far and answers the semitones for the voice's present distance.
float bsGetVoicePitch(int v, float pitchNear, float pitchFar);

// Software attenuation of a source at `position`: level factor 0..255, pan -255..255, and the
// distance fraction t between min and max (0 beyond max).
float bsComputeAttenuation(const Vector3& position, int* levelFactor, int* pan, float minDistance, float maxDistance);
// `frequency` scaled by 2^(semitones/12), semitones clamped to +-24, between whole semitones by
// linear interpolation.
float bsPitchScale(float frequency, float semitones);
