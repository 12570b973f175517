#include "media/video/container_reader.h"

#include "media/video/container_inflate.h"
#include "platform/kernel/base/byte_order.h"

#include <cstring>

namespace {

bool HeaderSound(const uint8_t* data, size_t size, bdContainerInfo* out)
{
    if (data == nullptr || size < kContainerHeaderSize || size > 0xFFFFFFFFu) {
        return false;
    }
    if (std::memcmp(data, "WVC1", 4) != 0 || bkReadU16(data, 4) != 1 || bkReadU16(data, 6) != kContainerHeaderSize) {
        return false;
    }
    bdContainerInfo info{};
    info.fileSize = bkReadU32(data, 8);
    info.width = bkReadU32(data, 12);
    info.height = bkReadU32(data, 16);
    info.frames = bkReadU32(data, 20);
    info.rateNumerator = bkReadU32(data, 24);
    info.rateDenominator = bkReadU32(data, 28);
    info.soundRate = bkReadU32(data, 32);
    info.soundChannels = bkReadU16(data, 36);
    const uint32_t bits = bkReadU16(data, 38);
    info.soundOffset = bkReadU32(data, 40);
    info.soundBytes = bkReadU32(data, 44);
    if (info.fileSize != size) {
        return false;
    }
    if (info.width == 0 || info.height == 0 || info.width > kContainerMaxSide || info.height > kContainerMaxSide ||
        uint64_t(info.width) * info.height > kContainerMaxPixels) {
        return false;
    }
    if (info.frames == 0 || info.frames > kContainerMaxFrames) {
        return false;
    }
    // From 1 to 1000 frames a second.
    if (info.rateDenominator == 0 || info.rateNumerator < info.rateDenominator ||
        uint64_t(info.rateNumerator) > uint64_t(info.rateDenominator) * kContainerMaxFps) {
        return false;
    }
    if (info.soundRate == 0) {
        if (info.soundChannels != 0 || bits != 0 || info.soundOffset != 0 || info.soundBytes != 0) {
            return false;
        }
    } else {
        if (info.soundRate < 4000 || info.soundRate > 192000 || (info.soundChannels != 1 && info.soundChannels != 2) ||
            bits != 16 || info.soundBytes % (info.soundChannels * 2) != 0 || info.soundOffset < kContainerHeaderSize ||
            uint64_t(info.soundOffset) + info.soundBytes > size) {
            return false;
        }
    }
    *out = info;
    return true;
}

} // namespace

int bdContainerParse(const uint8_t* data, size_t size, bdContainerInfo* info, uint32_t* recordOffsets)
{
    *info = bdContainerInfo{};
    bdContainerInfo header{};
    if (!HeaderSound(data, size, &header)) {
        return 0;
    }
    // The records run from the header to the sound track, or to the end without one.
    const uint64_t end = header.soundRate != 0 ? header.soundOffset : header.fileSize;
    uint64_t at = kContainerHeaderSize;
    for (uint32_t frame = 0; frame < header.frames; ++frame) {
        if (at + 4 > end) {
            return 0;
        }
        const uint32_t packed = bkReadU32(data, uint32_t(at));
        if (packed == 0 || at + 4 + packed > end) {
            return 0;
        }
        if (recordOffsets != nullptr) {
            recordOffsets[frame] = uint32_t(at);
        }
        at += 4 + uint64_t(packed);
    }
    *info = header;
    return 1;
}

int bdContainerDecodeFrame(const uint8_t* data, const bdContainerInfo& info, uint32_t recordOffset, uint8_t* pixels)
{
    if (data == nullptr || pixels == nullptr || uint64_t(recordOffset) + 4 > info.fileSize) {
        return 0;
    }
    const uint32_t packed = bkReadU32(data, recordOffset);
    if (uint64_t(recordOffset) + 4 + packed > info.fileSize) {
        return 0;
    }
    return bdContainerInflate(data + recordOffset + 4, packed, pixels, bdContainerFrameBytes(info));
}

uint64_t bdContainerFrameTimeMs(const bdContainerInfo& info, uint32_t index)
{
    if (info.rateNumerator == 0) {
        return 0;
    }
    return uint64_t(index) * info.rateDenominator * 1000u / info.rateNumerator;
}
