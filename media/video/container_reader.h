#pragma once
// Reading the engine's own video container (docs/video-container.md): the header and the
// frame records checked against the bytes at hand, each frame inflated into 32-bit pixels,
// and the 16-bit sound track. Works on the whole file in memory; allocates nothing (a frame
// inflates with tables on the stack, container_inflate.h).

#include <cstddef>
#include <cstdint>

constexpr uint32_t kContainerHeaderSize = 48;
constexpr uint32_t kContainerMaxSide = 8192;
constexpr uint32_t kContainerMaxPixels = 4096u * 4096u;
constexpr uint32_t kContainerMaxFrames = 1000000;
constexpr uint32_t kContainerMaxFps = 1000;

struct bdContainerInfo {
    uint32_t fileSize;
    uint32_t width, height;
    uint32_t frames;
    uint32_t rateNumerator, rateDenominator;
    uint32_t soundRate;       // 0: no track
    uint32_t soundChannels;
    uint32_t soundOffset, soundBytes;
};

// 1 when the header is sound and every frame record fits in `size` bytes (which must be the
// header's file size); `recordOffsets`, when given, receives each record's offset (frames
// entries). 0 otherwise, with nothing written to `info` but zeroes.
int bdContainerParse(const uint8_t* data, size_t size, bdContainerInfo* info, uint32_t* recordOffsets);
// Bytes of one decoded frame.
inline size_t bdContainerFrameBytes(const bdContainerInfo& info)
{
    return size_t(info.width) * size_t(info.height) * 4;
}
// Inflates the record at `recordOffset` into `pixels` (bdContainerFrameBytes bytes): 1 when it
// gives exactly one frame, 0 for a read error (the pixels are then undefined).
int bdContainerDecodeFrame(const uint8_t* data, const bdContainerInfo& info, uint32_t recordOffset, uint8_t* pixels);
// Milliseconds from the start to the start of frame `index` (0-based).
uint64_t bdContainerFrameTimeMs(const bdContainerInfo& info, uint32_t index);
