#pragma once
// A mode's sound context: the emitters that play for the mode and their per-frame update.
// The sound layer does the playing; the context reaches it through the media port.

#include "engine/core/ref_counted.h"
#include "maths/array.h"

#include <cstdint>

class SoundHandle;
class Transform;
struct AllocParams;

class CQSoundContext : public CQRefCounted {
public:
    CQSoundContext() = default;
    ~CQSoundContext() override;

    // Registered by name with the reference-counted classes; every mode creates its context so.
    static void RegisterClass();

    // Once a frame, with the mode's frame step in sixtieths of a second.
    void Update(float frameStepSixtieths);
    // Registers an emitter with the context; an emitter registered already stays once.
    // Answers 0 when there is no memory for it.
    int AddEmitter(void* emitter);
    void RemoveEmitter(void* emitter);
    // A handle registered so records the context; removing it clears that.
    int AddEmitter(SoundHandle* handle);
    void RemoveEmitter(SoundHandle* handle);
    // A handle bound to the sound of that hash, following the transform, made by the sound
    // layer (none without one). Params null: the "Engine Audio" category. The slot, flags and
    // extra value are the sound layer's; the engine passes -1, 0 and 0.
    SoundHandle* CreateSoundHandle(int32_t slot, uint32_t soundHash, int32_t flags, Transform* transform,
                                   int32_t volume, int32_t extra, const AllocParams* params);
    // Plays a sound flat, or positioned at the transform (followed as it moves), through
    // the sound layer; the option bits are the layer's.
    void PlaySample(uint32_t soundHash, int32_t volume, uint32_t options);
    void PlaySample3D(uint32_t soundHash, int32_t volume, Transform* follow, float nearDistance,
                      float farDistance, uint32_t options);
    // Plays the handle and keeps it (a reference held) in the list of handles the context
    // plays; handles that finished and that only the list holds are let go on the way.
    void PlayHandle(SoundHandle* handle);
    // Stops the handle (with a fade-out set it ramps down and stops by itself) and takes it off
    // the list.
    void StopSound(SoundHandle* handle);
    // The handles of the list playing the sound, at most `max` of them; the count.
    int PlayingHandles(uint32_t soundHash, SoundHandle** out, int max) const;

    bool HasEmitter(const void* emitter) const;
    uint32_t EmitterCount() const { return emitters_.Count(); }

private:
    void ForgetFinishedHandles();

    CQArray<void*, ArrayAllocDefaultHeap> emitters_;
    CQArray<SoundHandle*, ArrayAllocDefaultHeap> playing_;
};
