#pragma once
// The modulators of a bank sound: an envelope over an instance's progress and a low-frequency
// oscillator over its time, each applied to level, pitch or pan.

#include <cstdint>

struct SoundInstance;

// Modulator flags: bits 0-7 the waveform, then the switches.
constexpr uint32_t kModulatorWaveMask = 0xFF;
constexpr uint32_t kModulatorBackwards = 0x100;
constexpr uint32_t kModulatorNegate = 0x200;
constexpr uint32_t kModulatorAbsolute = 0x400;
constexpr uint32_t kModulatorOscillator = 0x800;
constexpr uint32_t kModulatorEnvelope = 0x1000;

constexpr uint32_t kWaveSine = 0;
constexpr uint32_t kWaveSquare = 1;
constexpr uint32_t kWaveSaw = 2;
constexpr uint32_t kWaveTriangle = 3;

// Which parameter a modulator drives.
constexpr int kModulateLevel = 0;
constexpr int kModulatePitch = 1;
constexpr int kModulatePan = 2;

struct bsEnvelopePoint {
    float progress;  // 0..1
    float value;
};

// A modulator decoded from its stored record; its points are its own run of the point table.
struct bsModulator {
    float rate;       // cycles a second
    float depth;
    const bsEnvelopePoint* points;
    float start;      // milliseconds after the instance started
    uint16_t flags;
    uint8_t pointCount;
};

// The envelope's value at `progress` (at most 1): 1 with *value set, or 0 when no pair of
// neighbouring points encloses it.
int bsEnvelopeValue(const bsModulator& modulator, float progress, float* value);
// The oscillator's value at `timeMs`: 1 with *value set, or 0 before its start time or for an
// unknown waveform.
int bsOscillatorValue(const bsModulator& modulator, float timeMs, float* value);
// The instance's level, pitch (Hz) or pan at `timeMs` after its modulators, truncated.
int bsEvaluateModulator(const SoundInstance* instance, float timeMs, int which);
