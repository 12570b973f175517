#pragma once
// The 4-bit ADPCM of the audio streams: 16-byte frames of 28 samples, each frame naming one of
// five prediction filters and a shift. Decoding keeps two samples of history per channel, so a
// channel's blocks decode one after the other across chunks.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kAdpcmFrameBytes = 16;
constexpr uint32_t kAdpcmFrameSamples = 28;
constexpr int kAdpcmFilterCount = 5;
// Flag byte (byte 1) of a frame that ends its block early.
constexpr uint8_t kAdpcmEndFlag = 7;

// The prediction pairs (c1 for the last sample, c2 for the one before).
extern const float kAdpcmFilters[kAdpcmFilterCount][2];

struct bsAdpcmHistory {
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Decodes `bytes` of `source` (rounded up to whole frames; the caller's block must hold them)
// into 16-bit samples at `destination`, one every `step` samples, until a frame flagged
// kAdpcmEndFlag. A filter index above 4 decodes with filter 0. Returns the samples written.
uint32_t bsDecodeAdpcm(const uint8_t* source, uint32_t bytes, int16_t* destination, int step,
                       bsAdpcmHistory* history);
