#include "support/adpcm_encoder.h"

#include <cmath>
#include <limits>

namespace test_support {

namespace {

constexpr int kFrameBytes = 16;
constexpr int kFrameSamples = 28;
constexpr int kFilters = 5;
constexpr int kMaxShift = 12;
constexpr double kTwoPi = 6.283185307179586;
const float kPairs[kFilters][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};

struct Trial {
    double error = std::numeric_limits<double>::max();
    int nibbles[kFrameSamples] = {};
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// One frame with a given filter and shift, decoded as the player decodes it.
Trial TryFrame(const int16_t* x, int filter, int shift, float y1, float y2)
{
    Trial trial;
    trial.error = 0.0;
    const float c1 = kPairs[filter][0];
    const float c2 = kPairs[filter][1];
    const double step = double(1 << (12 - shift));
    for (int i = 0; i < kFrameSamples; ++i) {
        const float predicted = c1 * y1 + c2 * y2;
        long q = std::lround((double(x[i]) - double(predicted)) / step);
        if (q < -8)
            q = -8;
        if (q > 7)
            q = 7;
        const int n = int(uint32_t(int32_t(q)) << 12) >> shift;
        const float y = float(n) + predicted;
        const long out = std::lrint(y + 0.5f);
        const double diff = double(x[i]) - double(int16_t(uint16_t(uint32_t(out))));
        trial.error += diff * diff;
        trial.nibbles[i] = int(q) & 0x0F;
        y2 = y1;
        y1 = y;
    }
    trial.y1 = y1;
    trial.y2 = y2;
    return trial;
}

} // namespace

Bytes EncodeAdpcm(const std::vector<int16_t>& pcm, AdpcmEncoderState* state, int filter)
{
    const size_t frames = (pcm.size() + kFrameSamples - 1) / kFrameSamples;
    Bytes out(frames * kFrameBytes, 0);
    for (size_t f = 0; f < frames; ++f) {
        int16_t x[kFrameSamples] = {};
        for (int i = 0; i < kFrameSamples && f * kFrameSamples + i < pcm.size(); ++i)
            x[i] = pcm[f * kFrameSamples + size_t(i)];
        Trial best;
        int bestFilter = 0;
        int bestShift = 0;
        const int first = filter >= 0 ? filter : 0;
        const int last = filter >= 0 ? filter : kFilters - 1;
        for (int k = first; k <= last; ++k) {
            for (int s = 0; s <= kMaxShift; ++s) {
                const Trial trial = TryFrame(x, k, s, state->y1, state->y2);
                if (trial.error < best.error) {
                    best = trial;
                    bestFilter = k;
                    bestShift = s;
                }
            }
        }
        uint8_t* frame = out.data() + f * kFrameBytes;
        frame[0] = uint8_t(bestFilter << 4 | bestShift);
        frame[1] = 0;
        for (int i = 0; i < kFrameSamples; i += 2)
            frame[2 + i / 2] = uint8_t(best.nibbles[i] | best.nibbles[i + 1] << 4);
        state->y1 = best.y1;
        state->y2 = best.y2;
    }
    return out;
}

std::vector<int16_t> SineSamples(double hz, uint32_t rate, uint32_t count, double amplitude)
{
    std::vector<int16_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(kTwoPi * hz * double(i) / double(rate))));
    return out;
}

std::vector<int16_t> SweepSamples(double fromHz, double toHz, uint32_t rate, uint32_t count, double amplitude)
{
    std::vector<int16_t> out(count);
    double phase = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const double hz = fromHz + (toHz - fromHz) * double(i) / double(count > 1 ? count - 1 : 1);
        out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(phase)));
        phase += kTwoPi * hz / double(rate);
    }
    return out;
}

} // namespace test_support
