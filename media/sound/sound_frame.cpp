#include "media/sound/sound_listener.h"

#include "media/sound/samples.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_voices.h"

namespace {

int Frequency(const bsVoice& voice, float semitones)
{
    const int base = voice.frequencyOverride != 0 ? voice.frequencyOverride
                                                   : (voice.sample != nullptr ? int(voice.sample->rate) : 0);
    return bsClampFrequencyFloat(bsPitchScale(float(base), semitones));
}

void UpdatePositionalVoice(int v, bsVoice* voice, uint32_t flags)
{
    float t = 0.0f;
    if ((flags & kVoiceHardware3D) != 0) {
        if (voice->positionCallback != nullptr)
            voice->positionCallback(v, 0, voice->callbackData);
        else if (voice->followedPosition != nullptr)
            voice->position = *voice->followedPosition;
        int factor = 0;
        int pan = 0;
        t = bsComputeAttenuation(voice->position, &factor, &pan, voice->minDistance, voice->maxDistance);
        bsUpdate3DVoice(v, voice->previousPosition, voice);
        voice->previousPosition = voice->position;
    } else {
        const Vector3* source = &voice->position;
        if (voice->positionCallback != nullptr)
            voice->positionCallback(v, 0, voice->callbackData);
        else if (voice->followedPosition != nullptr)
            source = voice->followedPosition;
        int factor = 0;
        int pan = 0;
        t = bsComputeAttenuation(*source, &factor, &pan, voice->minDistance, voice->maxDistance);
        voice->currentLevel = uint16_t((int(voice->baseLevel) * factor) >> 8);
        voice->pan = int16_t(pan);
        voice->distanceFactor = uint16_t(factor);
    }
    voice->currentFrequency = Frequency(*voice, t * voice->pitchFar + voice->pitchNear);
    bsApplyVoiceFrequency(v, voice->currentFrequency);
    if ((flags & kVoiceHeldByInstance) == 0)
        bsApplyVoiceLevels(v);
}

} // namespace

void bsUpdate()
{
    if (bsGetGate() == 0 || bsVoicesReady() == 0)
        return;
    bsFollowCamera();
    for (int v = 0; v < kSoundVoiceCount; ++v) {
        const uint32_t flags = bsGetVoiceFlags(v);
        if ((flags & kVoicePositional) == 0)
            continue;
        if (bsGetVoiceState(v) != kVoicePlaying)
            continue;
        UpdatePositionalVoice(v, bsGetVoice(v), flags);
    }
    bsUpdateListener();
}
