#pragma once
// The engine's interface to sound and video, answered by the platform sound and video layers:
// the audio service switch, the sound layer's limits and per-frame update, the global reverb,
// the listener and the service lock; the video instances, the engine's video manager and the
// videos designers open by name. What the layers do not have yet keeps the interface's own
// answers.

#include "engine/core/media_hooks.h"

class SoundLayerPort final : public MediaPort {
public:
    void ConfigureAudio(int legacyAudio, int minMicFrequency, int highestFrequency) override;
    void SetSoundLimits(int maxParts, int maxSeqs) override;
    void SetStreamRing(int ringChunks, int threshold) override;
    int StartAudioService(int multithreaded) override;
    void StopAudioService() override;
    void UpdateSound() override;
    void UpdateAudioService(float elapsedGameTime) override;
    void EnableGlobalReverb(const ReverbSettings& settings) override;
    bkLock* AudioLock() override;
    Vector3 ListenerPosition() override;

    void SetVideoInstances(int count) override;
    void CloseAllVideos() override;
    int ActiveVideoCount() override;
    int CreateMediaManagers() override;
    void DeleteMediaManagers() override;
    void PushVideoStreamGroup(const char* name, int32_t fade, int32_t level) override;
    void PopVideoStreamGroup(uint32_t exactNameHash, int32_t fade) override;
    void PauseVideoByName(const char* name) override;
    void ResumeVideoByName(const char* name) override;
    // The name hash is the instance's owner: 1 when the video opened, else 0.
    int32_t OpenVideo(uint32_t nameHash, const char* file, uint32_t options) override;
    void* FindVideo(uint32_t nameHash) override;
    void CloseVideo(void* video) override;
};

// The display camera as the sound layer reads it.
void ReadDisplayCameraForSound(Matrix44* view, Matrix44* orientation, Vector3* position);
