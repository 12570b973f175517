#include "support/video_container_writer.h"

#include "platform/kernel/base/byte_order.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>

namespace test_support {

namespace {

void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    bkWriteU32(bytes.data(), uint32_t(bytes.size() - 4), value);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

} // namespace

uint32_t ContainerPixel(uint32_t frame, uint32_t x, uint32_t y)
{
    const uint32_t r = (x * 7 + frame * 13) & 0xFF;
    const uint32_t g = (y * 5 + frame * 3) & 0xFF;
    const uint32_t b = (((x / 16) + (y / 16)) * 40 + frame * 29) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::vector<uint32_t> ContainerFrame(const ContainerVideo& video, uint32_t frame)
{
    std::vector<uint32_t> pixels(size_t(video.width) * video.height);
    if (video.frameSource) {
        video.frameSource(frame, pixels);
        pixels.resize(size_t(video.width) * video.height);
        return pixels;
    }
    for (uint32_t y = 0; y < video.height; ++y) {
        for (uint32_t x = 0; x < video.width; ++x) {
            pixels[size_t(y) * video.width + x] = ContainerPixel(frame, x, y);
        }
    }
    return pixels;
}

uint32_t ContainerSoundFrames(const ContainerVideo& video)
{
    if (video.soundRate == 0) {
        return 0;
    }
    if (video.soundFrames != 0) {
        return video.soundFrames;
    }
    return uint32_t(uint64_t(video.soundRate) * video.frames * video.rateDenominator / video.rateNumerator);
}

std::vector<int16_t> ContainerTone(const ContainerVideo& video)
{
    const uint32_t frames = ContainerSoundFrames(video);
    const uint32_t channels = video.soundChannels;
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.141592653589793 * double(video.toneHz) * double(i) / double(video.soundRate);
        const int16_t level = int16_t(std::lround(12000.0 * std::sin(phase)));
        samples[size_t(i) * channels] = level;
        if (channels == 2) {
            samples[size_t(i) * 2 + 1] = int16_t(level / 2);
        }
    }
    return samples;
}

std::vector<uint8_t> WriteContainer(const ContainerVideo& video, const ContainerDamage& damage)
{
    std::vector<uint8_t> bytes(kContainerHeaderBytes, 0);
    bytes[0] = 'W';
    bytes[1] = 'V';
    bytes[2] = 'C';
    bytes[3] = '1';
    bkWriteU16(bytes.data(), kContainerVersionOffset, 1);
    bkWriteU16(bytes.data(), kContainerHeaderSizeOffset, uint16_t(kContainerHeaderBytes));
    bkWriteU32(bytes.data(), kContainerWidthOffset, video.width);
    bkWriteU32(bytes.data(), kContainerHeightOffset, video.height);
    bkWriteU32(bytes.data(), kContainerFrameCountOffset, video.frames);
    bkWriteU32(bytes.data(), kContainerRateNumeratorOffset, video.rateNumerator);
    bkWriteU32(bytes.data(), kContainerRateDenominatorOffset, video.rateDenominator);

    uint32_t lastRecord = 0;
    for (uint32_t f = 0; f < video.frames; ++f) {
        const std::vector<uint32_t> pixels = ContainerFrame(video, f);
        size_t rawBytes = pixels.size() * 4;
        if (int32_t(f) == damage.shortFrame) {
            rawBytes -= size_t(video.width) * 4;
        }
        std::vector<uint8_t> raw(rawBytes);
        for (size_t i = 0; i < rawBytes / 4; ++i) {
            for (int k = 0; k < 4; ++k) {
                raw[i * 4 + size_t(k)] = uint8_t(pixels[i] >> (8 * k));
            }
        }
        std::vector<uint8_t> packed = Compress(raw);
        if (int32_t(f) == damage.garbledFrame) {
            uint32_t noise = 0x9E3779B9u;
            for (size_t i = 2; i < packed.size(); ++i) {
                noise = noise * 1664525u + 1013904223u;
                packed[i] = uint8_t(noise >> 24);
            }
        }
        if (int32_t(f) == damage.emptyFrame) {
            packed.clear();
        }
        lastRecord = uint32_t(bytes.size());
        Append32(bytes, uint32_t(packed.size()));
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    }

    if (video.soundRate != 0) {
        const std::vector<int16_t> tone = ContainerTone(video);
        bkWriteU32(bytes.data(), kContainerSoundRateOffset, video.soundRate);
        bkWriteU16(bytes.data(), kContainerSoundChannelsOffset, video.soundChannels);
        bkWriteU16(bytes.data(), kContainerSoundBitsOffset, 16);
        bkWriteU32(bytes.data(), kContainerSoundOffsetOffset, uint32_t(bytes.size()));
        bkWriteU32(bytes.data(), kContainerSoundBytesOffset, uint32_t(tone.size() * 2));
        for (int16_t sample : tone) {
            bytes.push_back(uint8_t(uint16_t(sample)));
            bytes.push_back(uint8_t(uint16_t(sample) >> 8));
        }
    }
    if (damage.truncateLastFrame && video.frames > 0) {
        // The file stops halfway through the last record; the header still tells the truth
        // about the length it has.
        const uint32_t size = ContainerRead32(bytes, lastRecord);
        bytes.resize(lastRecord + 4 + size / 2);
    }
    bkWriteU32(bytes.data(), kContainerFileSizeOffset, uint32_t(bytes.size()));
    return bytes;
}

bool WriteContainerFile(const std::string& path, const ContainerVideo& video, const ContainerDamage& damage)
{
    const std::vector<uint8_t> bytes = WriteContainer(video, damage);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

uint32_t ContainerRead32(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    return bkReadU32(bytes.data(), offset);
}

void ContainerWrite32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value)
{
    bkWriteU32(bytes.data(), offset, value);
}

void ContainerWrite16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value)
{
    bkWriteU16(bytes.data(), offset, value);
}

} // namespace test_support
