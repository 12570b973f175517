#pragma once
// The sound and video layer as the engine core reaches it: the sound layer's limits and
// audio service, the video manager (its stream groups, pauses and videos), the per-frame
// updates and reverb. The audio-stream manager and the sound contexts call the sound layer
// directly.
// The composition root installs the media layer's own port; without one every start
// succeeds, nothing plays and no video is ever open.

#include "maths/maths_types.h"

#include <cstdint>

class CQMode;
class CQRefCounted;
class Transform;
struct AllocParams;
struct bkLock;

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

    // A mode's sound context has been given its owner.
    virtual void SetSoundContextMode(CQRefCounted* /*context*/, CQMode* /*mode*/) {}

    // The global reverb environment.
    virtual void EnableGlobalReverb(const ReverbSettings& /*settings*/) {}

    // Counted named stream groups of the video manager (names matched exactly), and pauses
    // counted per video name.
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
