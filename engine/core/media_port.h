#pragma once
// The sound and video layer as the engine core reaches it: the sound layer's limits and
// audio service, the audio-stream and video managers (their stream groups, pauses and videos),
// their per-frame updates, the modes' sound contexts and the sounds they play, and reverb.
// The composition root installs the media layer's own port; without one every start
// succeeds, nothing plays and no video is ever open.

#include "maths/maths_types.h"

#include <cstdint>

class CQMode;
class CQRefCounted;
class SoundHandle;
class Transform;
struct AllocParams;
struct bkLock;

// A positional stream of the audio-stream manager. The manager owns it and reads its
// position live; the engine sets its gains and flag word.
struct AudioStreamEntry {
    const Vector3* position = nullptr;
    uint32_t streamHash = 0;
    uint32_t groupHash = 0;
    int32_t param = 0;
    float distanceA = 0.0f;
    float distanceB = 0.0f;
    float gain = 1.0f;
    float secondGain = 1.0f;
    // 0x1 enabled, 0x4 and 0x8 the play mode, 0x10 to 0x80 the designer's flags.
    uint32_t flags = 0;
};

// The reverb environment: a preset, its level and two further values; the properties of a
// custom environment that follow them are left neutral.
struct ReverbSettings {
    int32_t preset = 0;
    int32_t level = 0;
    int32_t second = 0;
    int32_t third = 0;
};

class MediaPort {
public:
    virtual ~MediaPort() = default;

    // Before the platform starts.
    virtual void ConfigureAudio(int /*legacyAudio*/, int /*minMicFrequency*/, int /*highestFrequency*/) {}
    // -1 keeps a limit as it is.
    virtual void SetSoundLimits(int /*maxParts*/, int /*maxSeqs*/) {}
    virtual void SetVideoInstances(int /*count*/) {}
    // The audio streams' ring of encoded chunks and the reader's refill threshold, in chunks.
    virtual void SetStreamRing(int /*ringChunks*/, int /*threshold*/) {}

    // Start-up and shutdown; the starts answer 1 when they succeeded.
    virtual int StartAudioService(int /*multithreaded*/) { return 1; }
    virtual void StopAudioService() {}
    virtual int CreateMediaManagers() { return 1; }
    virtual void InitMediaManagers() {}
    virtual void DeleteMediaManagers() {}
    virtual void SetSoundRingBuffer(int /*size*/, int /*threshold*/) {}
    virtual void CloseAllVideos() {}
    virtual int ActiveVideoCount() { return 0; }

    // The per-frame updates.
    virtual void UpdateAudioStreams() {}
    virtual void UpdateVideo() {}
    virtual void UpdateSound() {}
    virtual void UpdateAudioService(float /*elapsedGameTime*/) {}

    // A mode's sound context: its per-frame update and its owner.
    virtual void UpdateSoundContext(CQRefCounted* /*context*/, float /*frameStepSixtieths*/) {}
    virtual void SetSoundContextMode(CQRefCounted* /*context*/, CQMode* /*mode*/) {}

    // The audio-stream manager: a new positional stream (none when it has no room), and
    // giving one back (its sound stops).
    virtual AudioStreamEntry* AddPositionalStream(const Vector3* /*position*/, uint32_t /*streamHash*/,
                                                  uint32_t /*groupHash*/, int32_t /*param*/, float /*distanceA*/,
                                                  float /*distanceB*/)
    {
        return nullptr;
    }
    virtual void ReleaseStreamEntry(AudioStreamEntry* /*entry*/) {}

    // A handle bound to the sound of that hash and following the transform, allocated with the
    // parameters; none when the sound layer cannot make one.
    virtual SoundHandle* CreateSoundHandle(CQRefCounted* /*context*/, uint32_t /*soundHash*/,
                                           Transform* /*transform*/, int32_t /*volume*/,
                                           const AllocParams& /*params*/)
    {
        return nullptr;
    }
    // Sounds played by a context: flat, or positioned at a followed transform between the
    // near and far distances. The option bits are the sound layer's.
    virtual void PlaySample(CQRefCounted* /*context*/, uint32_t /*sound*/, int32_t /*volume*/, uint32_t /*options*/) {}
    virtual void PlaySample3D(CQRefCounted* /*context*/, uint32_t /*sound*/, int32_t /*volume*/,
                              Transform* /*follow*/, float /*nearDistance*/, float /*farDistance*/,
                              uint32_t /*options*/)
    {
    }
    // The global reverb environment.
    virtual void EnableGlobalReverb(const ReverbSettings& /*settings*/) {}

    // Counted named stream groups of the audio-stream manager (names matched without case)
    // and of the video manager (names matched exactly), and pauses counted per video name.
    virtual void PushStreamGroup(const char* /*name*/, int32_t /*fade*/, int32_t /*level*/, int32_t /*option*/) {}
    virtual void PopStreamGroup(uint32_t /*nameHash*/, int32_t /*fade*/) {}
    virtual void PushVideoStreamGroup(const char* /*name*/, int32_t /*fade*/, int32_t /*level*/) {}
    virtual void PopVideoStreamGroup(uint32_t /*exactNameHash*/, int32_t /*fade*/) {}
    virtual void PauseVideoByName(const char* /*name*/) {}
    virtual void ResumeVideoByName(const char* /*name*/) {}

    // Videos: opened under a name hash from a file (an instance index, 0 when none opens),
    // found by that hash (none when not open) and closed.
    virtual int32_t OpenVideo(uint32_t /*nameHash*/, const char* /*file*/, uint32_t /*options*/) { return 0; }
    virtual void* FindVideo(uint32_t /*nameHash*/) { return nullptr; }
    virtual void CloseVideo(void* /*video*/) {}

    // The lock round the audio service's state (the listener among it); the fallback gives a
    // process-wide one, so the lock is real with or without a sound layer.
    virtual bkLock* AudioLock();
    // The listener's position as the sound layer last took it.
    virtual Vector3 ListenerPosition() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

// The media layer in use: the installed port, else the engine's own fallback.
MediaPort& GetMediaPort();
// Installs a port (null restores the fallback); returns the previous one.
MediaPort* SetMediaPort(MediaPort* port);
