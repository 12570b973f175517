#pragma once
// A sound as the engine holds it: a resource handle bound by name hash to a sample or a
// sound-bank patch, adding what behaviours and feature actions need on top of the voices: a
// random start delay, repetition, fade-in and fade-out, a fixed or transform-following
// position, distances, a pitch range, pausing, and playing again when its package comes back.
// Also the splash-screen resource handle of the same family.

#include "engine/resources/resource.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

class CQSoundContext;
struct AllocParams;
class Transform;
struct bsSample;
struct bsSoundPatch;

// Handle flags.
constexpr uint32_t kSoundPositional = 0x1;
constexpr uint32_t kSoundOwnDistances = 0x2;
// Playing or waiting to start.
constexpr uint32_t kSoundActive = 0x4;
// Adds play flag 0x200.
constexpr uint32_t kSoundPlayFlag200 = 0x8;
// Follows the position every frame.
constexpr uint32_t kSoundFollow = 0x10;
// No panning (play flag 0x400).
constexpr uint32_t kSoundNoPan = 0x20;
constexpr uint32_t kSoundStarted = 0x40;
constexpr uint32_t kSoundWatching = 0x80;
constexpr uint32_t kSoundPaused = 0x100;
// Plays at the stream master level (play flag bit 29).
constexpr uint32_t kSoundStreamLevel = 0x200;

// Used when a handle has no distances of its own.
constexpr float kSoundDefaultMinDistance = 900000.0f;
constexpr float kSoundDefaultMaxDistance = 1000000.0f;
constexpr int32_t kSoundFullLevel = 255;

class SoundHandle : public CQResource {
public:
    // A handle outside any list (also the head of a context's list).
    SoundHandle();
    SoundHandle(int32_t packageId, uint32_t nameHash);
    // Lets the transform go and leaves its list.
    ~SoundHandle() override;

    // From the heap the parameters name, else the default heap; null without memory.
    static void* operator new(size_t size, const AllocParams* params) noexcept;
    static void* operator new(size_t size) noexcept { return operator new(size, nullptr); }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const AllocParams*) noexcept { operator delete(block); }

    // The patch when bound to one, else the sample.
    void* GetData() const override;
    // Binds sample, sample + ".wav", patch, patch + ".wav"; an active handle plays again.
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    // Activates the handle: it starts once its (random) start delay has passed.
    void Play();
    // Starts the voice or patch now; nothing when paused or unbound.
    void StartSound();
    // Once a frame: delays, fades, the watch for the end and repeats.
    void Update(float frameTime);
    // 0 when the handle was not active.
    int Stop();
    // The level the fades scale (0..255).
    void SetVolume(int32_t level);
    // The level the voice plays at now.
    void SetVolumeNow(int32_t level);
    int SetDistances(float minimum, float maximum);
    // Semitones near and far, for every voice; forgets any pitch of the later voices.
    void SetPitchRange(float nearPitch, float farPitch);
    // Semitones for every voice but the first, now and whenever the sound starts again, until
    // the pitch range is set. A sample plays one voice: for it nothing changes.
    void SetLaterVoicesPitch(float semitones);
    // A fixed position: any transform is let go.
    void SetPosition(const Vector3& point);
    // Follows the transform (a reference held); null leaves the handle without position.
    void AttachToTransform(Transform* transform);
    void SetPaused(int pause);

    bool IsActive() const { return (soundFlags & kSoundActive) != 0; }
    bool IsStarted() const { return (soundFlags & kSoundStarted) != 0; }

    // A pointer-sized user value; ReleaseSoundsByTag matches it.
    uintptr_t tag = 0;
    uint32_t soundFlags = 0;
    SoundHandle* nextHandle = this;
    SoundHandle* prevHandle = this;
    Vector3 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Transform* transform = nullptr;
    float minDistance = kSoundDefaultMinDistance;
    float maxDistance = kSoundDefaultMaxDistance;
    int32_t level = kSoundFullLevel;
    int32_t currentLevel = kSoundFullLevel;
    // Seconds.
    float minDelay = 0.0f;
    float maxDelay = 0.0f;
    // -1 for ever.
    int32_t repeatCount = 0;
    int32_t repeatsLeft = 0;
    // Milliseconds, counted from delayStamp (kernel ticks).
    float startDelayMs = 0.0f;
    uint64_t delayStamp = 0;
    uint64_t playStamp = 0;
    // Milliseconds.
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    uint64_t fadeOutStamp = 0;
    float pitchNear = 0.0f;
    float pitchFar = 0.0f;
    // Set by SetLaterVoicesPitch.
    bool hasLaterVoicesPitch = false;
    float laterVoicesPitch = 0.0f;
    bsSample* sample = nullptr;
    bsSoundPatch* patch = nullptr;
    CQSoundContext* owner = nullptr;
    // The voice (sample) or instance id (patch); -1 when none.
    int32_t voice = -1;

private:
    void Unlink();
    // A voice (sample) or an instance id (patch) to act on.
    bool HasVoice() const { return patch != nullptr ? voice > 0 : sample != nullptr && voice >= 0; }
    // The level a running fade gives `value` now.
    int32_t FadedLevel(int32_t value) const;
};

// The splash-screen behaviour's handle: binds the Splash resource of its name hash.
class SplashHandle : public CQResource {
public:
    SplashHandle(int32_t packageId, const char* name);
    SplashHandle(int32_t packageId, uint32_t nameHash);
    void* GetData() const override { return splash; }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    void* splash = nullptr;
};

// The name hash continued over ".wav": a sound whose file name kept its extension.
uint32_t SoundHashWithWav(uint32_t nameHash);
