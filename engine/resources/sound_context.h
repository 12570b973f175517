#pragma once
// A mode's sound context: the engine's entry to sound. It plays one-shot sounds by name hash
// (a sound-bank patch first, then a sample, then the sample named with ".wav") and owns the
// list of sound handles that play for the mode, updating them once a frame.

#include "engine/core/sound_context_base.h"
#include "engine/resources/sound_handle.h"
#include "maths/maths_types.h"

#include <cstdint>

class Transform;
struct AllocParams;

// Options of PlaySample and PlaySample3D.
constexpr uint32_t kSoundOptionFlag200 = 0x8;
// PlaySample3D keeps the position pointer and follows it.
constexpr uint32_t kSoundOptionFollow = 0x10;

class CQSoundContext : public SoundContextBase {
public:
    explicit CQSoundContext(const char* name = "CQSoundContext");
    // Releases every handle of the list.
    ~CQSoundContext() override;

    // Registered by name with the reference-counted classes; every mode creates its context so.
    static void RegisterClass();

    // The voice or patch instance id; -1 when the hash names no sound.
    virtual int PlaySample(uint32_t nameHash, int32_t level, uint32_t options, uint32_t playFlags);
    virtual int PlaySample3D(uint32_t nameHash, int32_t level, const Vector3* position, float minDistance,
                             float maxDistance, uint32_t options, uint32_t playFlags);
    // Links the handle at the end of the list and owns it (no reference taken).
    virtual void AddSoundHandle(SoundHandle* handle);
    virtual void RemoveSoundHandle(SoundHandle* handle);
    // Adds, plays and takes one more reference.
    virtual SoundHandle* AddAndPlaySound(SoundHandle* handle);
    virtual SoundHandle* CreateAndPlaySound(int32_t packageId, uint32_t nameHash, uintptr_t tag, int32_t level,
                                            uint32_t flags, const AllocParams* params);
    // A new handle registered with the resource manager (a shared handle may answer an equal
    // one already filed), in the list, its flags word set and its level given; null without
    // memory.
    virtual SoundHandle* CreateSound(int32_t packageId, uint32_t nameHash, uintptr_t tag, int32_t level,
                                     uint32_t flags, const AllocParams* params);
    virtual SoundHandle* CreateAndPlaySoundAttached(int32_t packageId, uint32_t nameHash, uintptr_t tag,
                                                    Transform* transform, int32_t level, uint32_t flags,
                                                    const AllocParams* params);
    virtual SoundHandle* CreateSoundAttached(int32_t packageId, uint32_t nameHash, uintptr_t tag,
                                             Transform* transform, int32_t level, uint32_t flags,
                                             const AllocParams* params);
    // Releases the first handle of that name (or that name with ".wav"); 0 when none.
    virtual int StopSoundByName(uint32_t nameHash);
    // Stops, unlists and lets go of one reference; 1.
    virtual int ReleaseSound(SoundHandle* handle);
    virtual int ReleaseSoundsByTag(uintptr_t tag);
    virtual void PauseAll();
    virtual void ResumeAll();

    // Once a frame, each handle in list order.
    void Update(float frameTime) override;

    // The list: First() is null when empty; Next(h) null after the last.
    SoundHandle* First() const;
    SoundHandle* Next(const SoundHandle* handle) const;
    int HandleCount() const;

private:
    SoundHandle head_;
};
