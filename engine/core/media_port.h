#pragma once
// The sound and video layer as the engine core reaches it: the sound layer's limits and
// audio service, the audio-stream and video managers, their per-frame updates and the modes'
// sound contexts. The composition root installs the media layer's own port; without one
// every start succeeds, nothing plays and no video is ever open.

#include <cstdint>

class CQMode;
class CQRefCounted;

class MediaPort {
public:
    virtual ~MediaPort() = default;

    // Before the platform starts.
    virtual void ConfigureAudio(int /*legacyAudio*/, int /*minMicFrequency*/, int /*highestFrequency*/) {}
    // -1 keeps a limit as it is.
    virtual void SetSoundLimits(int /*maxParts*/, int /*maxSeqs*/) {}
    virtual void SetVideoInstances(int /*count*/) {}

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
};

// The media layer in use: the installed port, else the engine's own fallback.
MediaPort& GetMediaPort();
// Installs a port (null restores the fallback); returns the previous one.
MediaPort* SetMediaPort(MediaPort* port);
