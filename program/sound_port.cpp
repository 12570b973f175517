#include "program/sound_port.h"

#include "display/views/views.h"
#include "media/sound/audio_service.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_reverb.h"

namespace {

// The engine passes -1 for a limit it keeps.
constexpr int kKeepLimit = -1;

} // namespace

void SoundLayerPort::ConfigureAudio(int legacyAudio, int, int)
{
    zvAudioSetLegacy(legacyAudio);
}

void SoundLayerPort::SetSoundLimits(int maxParts, int maxSeqs)
{
    // "maxparts" sizes the sequence table, "maxseqs" the instance table.
    if (maxParts != kKeepLimit)
        bsSetMaxSequences(maxParts);
    if (maxSeqs != kKeepLimit)
        bsSetMaxSoundInstances(maxSeqs);
}

void SoundLayerPort::SetStreamRing(int ringChunks, int threshold)
{
    bsSetStreamRingSettings(ringChunks, threshold);
}

int SoundLayerPort::StartAudioService(int multithreaded)
{
    return zvAudioInit(multithreaded);
}

void SoundLayerPort::StopAudioService()
{
    zvAudioShutdown();
}

void SoundLayerPort::UpdateSound()
{
    bsUpdate();
}

void SoundLayerPort::UpdateAudioService(float elapsedGameTime)
{
    zvAudioUpdate(elapsedGameTime);
}

void SoundLayerPort::EnableGlobalReverb(const ReverbSettings& settings)
{
    // The engine's settings name a preset; a custom environment's block is left neutral.
    bsReverbSettings reverb = {};
    reverb.environment = settings.preset;
    reverb.level = settings.level;
    reverb.extra[0] = settings.second;
    reverb.extra[1] = settings.third;
    bsEnableGlobalReverb(&reverb);
}

bkLock* SoundLayerPort::AudioLock()
{
    bkLock* lock = zvAudioGetLock();
    return lock != nullptr ? lock : MediaPort::AudioLock();
}

Vector3 SoundLayerPort::ListenerPosition()
{
    return bsGetListenerPosition();
}

void ReadDisplayCameraForSound(Matrix44* view, Matrix44* orientation, Vector3* position)
{
    *view = bdGetViewMatrix();
    *orientation = bdGetCameraOrientation();
    bdGetCameraPosition(position);
}
