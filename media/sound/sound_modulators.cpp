#include "media/sound/sound_modulators.h"

#include "maths/scalar.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_device.h"

#include <cmath>

namespace {

// The oscillator's pi, as the banks were tuned with it.
constexpr float kOscillatorPi = 3.14159f;
constexpr float kFullLevel = 255.0f;

// The mask bits of an envelope and an oscillator for each parameter (level, pitch, pan).
constexpr int kEnvelopeMask[3] = {int(kSoundSkipLevelEnvelope), int(kSoundSkipPitchEnvelope),
                                  int(kSoundSkipPanEnvelope)};
constexpr int kOscillatorMask[3] = {int(kSoundSkipLevelOscillator), int(kSoundSkipPitchOscillator),
                                    int(kSoundSkipPanOscillator)};

} // namespace

int bsEnvelopeValue(const bsModulator& modulator, float progress, float* value)
{
    const float p = progress > 1.0f ? 1.0f : progress;
    if (modulator.points == nullptr)
        return 0;
    for (int i = 0; i + 1 < modulator.pointCount; ++i) {
        const bsEnvelopePoint& lower = modulator.points[i];
        const bsEnvelopePoint& upper = modulator.points[i + 1];
        if (lower.progress <= p && p < upper.progress) {
            *value = lower.value + (p - lower.progress) / (upper.progress - lower.progress) * (upper.value - lower.value);
            return 1;
        }
    }
    return 0;
}

int bsOscillatorValue(const bsModulator& modulator, float timeMs, float* value)
{
    if (timeMs < modulator.start)
        return 0;
    const float phase = (timeMs - modulator.start) * modulator.rate / 1000.0f;
    const float f = phase - std::trunc(phase);
    const float d = (modulator.flags & kModulatorBackwards) != 0 ? -1.0f : 1.0f;
    const float s = (modulator.flags & kModulatorNegate) != 0 ? -1.0f : 1.0f;
    const float q = d < 0.0f ? 1.0f - f : f;
    float v;
    switch (modulator.flags & kModulatorWaveMask) {
    case kWaveSine:
        v = std::sin(2.0f * d * f * kOscillatorPi);
        break;
    case kWaveSquare:
        v = std::fabs(d * f) <= 0.5f ? 1.0f : -1.0f;
        break;
    case kWaveSaw:
        v = (q - 0.5f) * 2.0f;
        break;
    case kWaveTriangle:
        if (q < 0.25f)
            v = 4.0f * q;
        else if (q < 0.75f)
            v = -4.0f * (q - 0.5f);
        else
            v = -4.0f * (1.0f - q);
        break;
    default:
        return 0;
    }
    if ((modulator.flags & kModulatorAbsolute) != 0)
        v = std::fabs(v);
    *value = s * v * modulator.depth;
    return 1;
}

int bsEvaluateModulator(const SoundInstance* instance, float timeMs, int which)
{
    const bsBankSound* sound = instance->sound;
    const bsModulator* modulator = nullptr;
    if (sound != nullptr) {
        modulator = which == kModulateLevel   ? sound->levelModulator
                    : which == kModulatePitch ? sound->pitchModulator
                                              : sound->panModulator;
    }
    float a = 0.0f, c = 0.0f;
    bool hasA = false, hasC = false;
    if (modulator != nullptr && which >= kModulateLevel && which <= kModulatePan) {
        if ((modulator->flags & kModulatorEnvelope) != 0 && (instance->modulationMask & kEnvelopeMask[which]) != 0)
            hasA = bsEnvelopeValue(*modulator, instance->progress, &a) != 0;
        if ((modulator->flags & kModulatorOscillator) != 0 && (instance->modulationMask & kOscillatorMask[which]) != 0)
            hasC = bsOscillatorValue(*modulator, timeMs, &c) != 0;
    }
    if (which == kModulateLevel) {
        float level = float(instance->baseLevel);
        if (hasA)
            level = a / kFullLevel * level;
        if (hasC)
            level = level + c * kFullLevel;
        return bClampFloatToInt(level, 0, kSoundMaxLevel, 0);
    }
    if (which == kModulatePan) {
        float pan = float(instance->basePan);
        if (hasA)
            pan = pan + a;
        if (hasC)
            pan = pan + c * kFullLevel;
        return bClampFloatToInt(pan, -kSoundMaxPan, kSoundMaxPan, 0);
    }
    float frequency = float(instance->baseFrequency);
    const float range = sound != nullptr ? float(sound->pitchRange) : 0.0f;
    if (hasA)
        frequency = bsPitchScale(frequency, range * a);
    if (hasC)
        frequency = bsPitchScale(frequency, range * c);
    return bsClampFrequencyFloat(frequency);
}
