#pragma once
// Reads an .ogv file back with the codecs directly (no player): which streams it holds, the
// first Theora stream's header and decoded pictures, the first Vorbis stream's header and
// decoded sound. Tests use it to check what the video writer made, and to know what a player
// should show. It installs a hook record of its own (the C heap) around the decoders and puts
// the previous one back.

#include "support/video_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct OgvProbe {
    bool headersRead = false;  // every header of both first streams was accepted
    std::string error;         // why decoding stopped early, if it did
    std::vector<int> theoraSerials;
    std::vector<int> vorbisSerials;
    std::vector<int> otherSerials;

    // First Theora stream (header fields as decoded).
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t fpsNumerator = 0;
    uint32_t fpsDenominator = 0;
    int pixelFormat = -1;  // the library's th_pixel_fmt
    // Decoded pictures (the picture region, planes as the writer's), in order.
    std::vector<VideoPlanes> frames;
    double lastFrameTime = 0.0;  // granule time of the last frame

    // First Vorbis stream.
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<std::vector<float>> pcm;  // one vector per channel
};

// `decodePictures` false keeps only the count of frames (frames holds empty planes).
OgvProbe ProbeOgv(const Bytes& file, bool decodePictures = true);

// Pages of an Ogg file: offset, length, serial number, flags (1 continued, 2 first, 4 last).
struct OggPageSpan {
    size_t offset = 0;
    size_t length = 0;
    int serial = 0;
    uint8_t flags = 0;
    int64_t granule = 0;
};
std::vector<OggPageSpan> OggPages(const Bytes& file);

} // namespace test_support
