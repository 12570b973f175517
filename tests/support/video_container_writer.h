#pragma once
// Writes the engine's own video container (docs/video-container.md) from generated frames
// and a generated tone, to memory or to a file, with options that break it for the bad-input
// tests. The frames and the tone are functions of their index, so a test recomputes what a
// player should show or play without reading the file back.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Header field offsets and the header size.
constexpr uint32_t kContainerMagicOffset = 0;
constexpr uint32_t kContainerVersionOffset = 4;
constexpr uint32_t kContainerHeaderSizeOffset = 6;
constexpr uint32_t kContainerFileSizeOffset = 8;
constexpr uint32_t kContainerWidthOffset = 12;
constexpr uint32_t kContainerHeightOffset = 16;
constexpr uint32_t kContainerFrameCountOffset = 20;
constexpr uint32_t kContainerRateNumeratorOffset = 24;
constexpr uint32_t kContainerRateDenominatorOffset = 28;
constexpr uint32_t kContainerSoundRateOffset = 32;
constexpr uint32_t kContainerSoundChannelsOffset = 36;
constexpr uint32_t kContainerSoundBitsOffset = 38;
constexpr uint32_t kContainerSoundOffsetOffset = 40;
constexpr uint32_t kContainerSoundBytesOffset = 44;
constexpr uint32_t kContainerHeaderBytes = 48;

struct ContainerVideo {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t frames = 8;
    uint32_t rateNumerator = 30;
    uint32_t rateDenominator = 1;
    // No track while soundRate is 0.
    uint32_t soundRate = 0;
    uint16_t soundChannels = 2;
    // Sample frames of the track; 0: as long as the video.
    uint32_t soundFrames = 0;
    float toneHz = 440.0f;
    // Fills one frame's width × height pixels (0xAARRGGBB, rows from the top) in place of
    // ContainerPixel when set.
    std::function<void(uint32_t frame, std::vector<uint32_t>& pixels)> frameSource;
};

// Ways to break the file; the defaults write it whole.
struct ContainerDamage {
    int32_t garbledFrame = -1;   // this frame's zlib bytes are overwritten with noise
    int32_t shortFrame = -1;     // this frame inflates to one row too few
    int32_t emptyFrame = -1;     // this frame's record has compressed size 0
    bool truncateLastFrame = false;  // the file ends inside the last frame record
};

// The pixel (0xAARRGGBB, alpha 0xFF) of frame `frame` at column x and row y from the top.
uint32_t ContainerPixel(uint32_t frame, uint32_t x, uint32_t y);
// The frame's pixels, rows from the top (from the frame source when the video has one).
std::vector<uint32_t> ContainerFrame(const ContainerVideo& video, uint32_t frame);
// Sample frames the track holds.
uint32_t ContainerSoundFrames(const ContainerVideo& video);
// The interleaved 16-bit track (both channels carry the tone, the right one at half level).
std::vector<int16_t> ContainerTone(const ContainerVideo& video);

std::vector<uint8_t> WriteContainer(const ContainerVideo& video, const ContainerDamage& damage = {});
// False when the file cannot be written.
bool WriteContainerFile(const std::string& path, const ContainerVideo& video, const ContainerDamage& damage = {});

// Little-endian field access on a written container.
uint32_t ContainerRead32(const std::vector<uint8_t>& bytes, uint32_t offset);
void ContainerWrite32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
void ContainerWrite16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value);

} // namespace test_support
