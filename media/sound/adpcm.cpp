#include "media/sound/adpcm.h"

#include <cmath>

const float kAdpcmFilters[kAdpcmFilterCount][2] = {
    {0.0f, 0.0f},
    {0.9375f, 0.0f},
    {1.796875f, -0.8125f},
    {1.53125f, -0.859375f},
    {1.90625f, -0.9375f},
};

namespace {

constexpr int kNibbleScaleShift = 12;

// The stored sample is the processor's round-to-nearest of y + 0.5, cut to its low 16 bits:
// out-of-range values wrap rather than clip, as the data was mastered against.
int16_t ToSample(float y)
{
    const long rounded = std::lrint(y + 0.5f);
    return int16_t(uint16_t(uint32_t(rounded)));
}

} // namespace

uint32_t bsDecodeAdpcm(const uint8_t* source, uint32_t bytes, int16_t* destination, int step, bsAdpcmHistory* history)
{
    if (source == nullptr || destination == nullptr || history == nullptr)
        return 0;
    const uint32_t frames = (bytes + kAdpcmFrameBytes - 1) / kAdpcmFrameBytes;
    float y1 = history->y1;
    float y2 = history->y2;
    uint32_t written = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* frame = source + size_t(f) * kAdpcmFrameBytes;
        if (frame[1] == kAdpcmEndFlag)
            break;
        int filter = frame[0] >> 4;
        if (filter >= kAdpcmFilterCount)
            filter = 0;  // the table has five rows
        const int shift = frame[0] & 0x0F;
        const float c1 = kAdpcmFilters[filter][0];
        const float c2 = kAdpcmFilters[filter][1];
        for (uint32_t b = 2; b < kAdpcmFrameBytes; ++b) {
            const int nibbles[2] = {frame[b] & 0x0F, frame[b] >> 4};
            for (int nibble : nibbles) {
                const int extended = nibble >= 8 ? nibble - 16 : nibble;
                const int n = int(uint32_t(extended) << kNibbleScaleShift) >> shift;
                const float y = float(n) + c1 * y1 + c2 * y2;
                *destination = ToSample(y);
                destination += step;
                ++written;
                y2 = y1;
                y1 = y;
            }
        }
    }
    history->y1 = y1;
    history->y2 = y2;
    return written;
}
