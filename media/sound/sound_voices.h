#pragma once
// The voice table: 48 playback voices (storage for 64) through which samples, sound
// instances and sound handles play, each with a state byte and a flag word; the refresh that
// frees a voice once its buffer has stopped; stop, pause, level, pan and frequency.

#include "maths/maths_types.h"
#include "media/sound/samples.h"

#include <cstdint>

struct IDirectSoundBuffer;
struct IDirectSound3DBuffer;

constexpr int kSoundVoiceCount = 48;
constexpr int kSoundVoiceStorage = 64;

// Voice states.
constexpr uint8_t kVoiceFree = 0;
constexpr uint8_t kVoicePlaying = 1;
constexpr uint8_t kVoicePaused = 2;

// Voice flag words.
constexpr uint32_t kVoicePositional = 0x2;
constexpr uint32_t kVoiceHardware3D = 0x4;
constexpr uint32_t kVoiceHeldByInstance = 0x8;
constexpr uint32_t kVoicePanForcedZero = 0x10;
constexpr uint32_t kVoiceStreamMaster = 0x20;

// A buffer that does not report playing yet keeps its voice this long after the start.
constexpr float kVoiceStartGraceMs = 100.0f;
// Full distance factor.
constexpr int kVoiceFullDistanceFactor = 256;

struct bsVoice {
    Vector3 position;
    // Position at the update before (the 3D velocity).
    Vector3 previousPosition;
    const bsSample* sample;
    // Followed when the voice has no position callback.
    const Vector3* followedPosition;
    bsVoicePositionCallback positionCallback;
    void* callbackData;
    uint16_t currentLevel;
    uint16_t baseLevel;
    uint16_t distanceFactor;
    int16_t pan;
    // Semitones, at the near and far distances.
    float pitchNear;
    float pitchFar;
    // 0: the sample's own rate.
    int32_t frequencyOverride;
    int32_t currentFrequency;
    float minDistance;
    float maxDistance;
    uint32_t playFlags;
    // Kernel ticks.
    uint64_t startTime;
    IDirectSoundBuffer* buffer;
    IDirectSound3DBuffer* buffer3D;
};

// Allocates and clears the table; 1 (also with the gate off).
int bsInitVoices();
// Stops every voice and frees the table; 1.
int bsShutdownVoices();
// 1 while the table exists.
int bsVoicesReady();

// The voice record, state byte and flag word of voice v (null / free / 0 out of range or
// without a table). Starts set the state and flags directly.
bsVoice* bsGetVoice(int v);
void bsSetVoiceState(int v, uint8_t state);
uint32_t bsGetVoiceFlags(int v);
void bsSetVoiceFlags(int v, uint32_t flags);

// The refresh: a voice whose buffer no longer plays, 100 ms after its start, loses its
// buffer and becomes free. Every allocation and query calls it first.
void bsReleaseVoice(int v);
void bsStopVoice(int v);
void bsStopAllVoices();
// Stops every voice playing the sample; answers how many were not free.
int bsStopSampleVoices(const bsSample* sample);
// 1 pauses; anything else plays on (looping with play flag 0x10).
void bsPauseVoice(int v, int pause);
// The state after a refresh.
int bsGetVoiceState(int v);
void bsSetVoiceVolume(int v, int level);
void bsSetVoicePan(int v, int pan);
// 0: the sample's rate.
void bsSetVoiceFrequency(int v, int hz);
// Sets the voice's pan and its current level scaled by its master or group level.
void bsApplyVoiceLevels(int v);
// Sets hz (clamped) on the buffer; 0 restores the rate the buffer was made with.
void bsApplyVoiceFrequency(int v, int hz);
void bsReleaseVoiceBuffer(int v);
// The level that scales voice v: its sample's group level for groups 1 and up, else the
// stream master level for flag 0x20, else the effects master level.
int bsVoiceLevelScale(int v);
