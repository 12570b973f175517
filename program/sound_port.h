#pragma once
// The engine's interface to sound, answered by the platform sound layer: the audio service
// switch, the sound layer's limits and per-frame update, the global reverb, the listener and
// the service lock. What the layer does not have yet keeps the interface's own answers.

#include "engine/core/media_port.h"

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
};

// The display camera as the sound layer reads it.
void ReadDisplayCameraForSound(Matrix44* view, Matrix44* orientation, Vector3* position);
