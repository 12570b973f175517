#pragma once
// A sound as the engine holds it: a reference-counted handle bound to one sound by name hash,
// with the settings the voice starts with. The sound layer makes handles (through the media
// port) and derives its own, which play; a base handle only keeps its settings.

#include "engine/core/ref_counted.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQSoundContext;
class Transform;

// Option bits.
constexpr uint32_t kSoundPositional = 0x1;
constexpr uint32_t kSoundPlaying = 0x4;
// Voice options handed on when the voice starts.
constexpr uint32_t kSoundVoiceOption8 = 0x8;
constexpr uint32_t kSoundVoiceOption10 = 0x10;
constexpr uint32_t kSoundVoiceOption20 = 0x20;

class SoundHandle : public CQRefCounted {
public:
    explicit SoundHandle(uint32_t soundHash) : soundHash(soundHash) {}
    // Lets the followed transform go.
    ~SoundHandle() override;

    // Starts (or restarts) after the start delay, ramping up over the fade-in time.
    virtual void Play();
    // Stops at once; any fade-out is dropped.
    virtual void Stop();
    virtual void SetDistances(float minimum, float maximum);
    virtual void SetPitchRange(float minimum, float maximum);
    virtual void SetVolume(int32_t volume);
    // A fixed position: any followed transform is dropped.
    virtual void SetPosition(const Vector3& point);
    // Follows the transform (a reference held); null detaches and leaves the sound without
    // position.
    virtual void AttachToTransform(Transform* transform);

    uint32_t soundHash;
    uint32_t options = 0;
    float startDelayMin = 0.0f;
    float startDelayMax = 0.0f;
    int32_t repeatCount = 0;
    // Milliseconds. A fade-out set while playing ramps the voice down and stops it.
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;
    int32_t volume = 0;
    Vector3 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Transform* transform = nullptr;
    // The context the handle is registered with, or none.
    CQSoundContext* context = nullptr;
};
