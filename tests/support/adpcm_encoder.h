#pragma once
// Our own encoder for the audio streams' 4-bit ADPCM, for fixtures: each 28-sample frame takes
// the filter and shift that reproduce it best, found by running the decoder's arithmetic.

#include <cstdint>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// The encoder's running state for one channel (the decoder's two-sample history).
struct AdpcmEncoderState {
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Encodes `pcm` into whole 16-byte frames (the last one padded with zero samples). `filter`
// 0..4 forces that filter; -1 picks the best per frame. The flag byte is 0 everywhere.
Bytes EncodeAdpcm(const std::vector<int16_t>& pcm, AdpcmEncoderState* state, int filter = -1);

// Samples: a sine tone, and a sweep from `fromHz` to `toHz` (linear in frequency).
std::vector<int16_t> SineSamples(double hz, uint32_t rate, uint32_t count, double amplitude);
std::vector<int16_t> SweepSamples(double fromHz, double toHz, uint32_t rate, uint32_t count, double amplitude);

} // namespace test_support
