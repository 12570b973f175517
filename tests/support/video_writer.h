#pragma once
// Writes .ogv files for the video tests: an Ogg file with a Theora video stream (4:2:0 unless
// asked otherwise) and a Vorbis sound stream, made with the cross-built encoders from frames
// and tones generated here, so a test knows the picture and the sound it should get back.
// Options cover the bad files the players must refuse (no sound, no picture, two picture
// streams, six channels, header fields rewritten after encoding).
//
// The encoders allocate through the codec allocation hooks: every write installs a hook record
// of its own (the C heap) around them and puts the previous current record back, so it can
// run inside a test that counts a player's codec memory.
//
// The video-writer tool is the command-line front end.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// One Y'CbCr sample (studio range: Y' 16..235, Cb and Cr 16..240 about 128).
struct YCbCr {
    uint8_t y = 16;
    uint8_t cb = 128;
    uint8_t cr = 128;
};

// The picture of one frame as three planes, rows top-down, each plane `width` samples a row
// (no padding): luma width × height; chroma chromaWidth × chromaHeight (half the luma sides,
// rounded up, for 4:2:0).
struct VideoPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t chromaWidth = 0;
    uint32_t chromaHeight = 0;
    Bytes y;
    Bytes cb;
    Bytes cr;

    uint8_t& Y(uint32_t x, uint32_t row) { return y[size_t(row) * width + x]; }
    uint8_t& Cb(uint32_t x, uint32_t row) { return cb[size_t(row) * chromaWidth + x]; }
    uint8_t& Cr(uint32_t x, uint32_t row) { return cr[size_t(row) * chromaWidth + x]; }
    uint8_t Y(uint32_t x, uint32_t row) const { return y[size_t(row) * width + x]; }
    uint8_t Cb(uint32_t x, uint32_t row) const { return cb[size_t(row) * chromaWidth + x]; }
    uint8_t Cr(uint32_t x, uint32_t row) const { return cr[size_t(row) * chromaWidth + x]; }
};

// Stock pictures (smooth, so the codec's error stays small away from the bars' edges):
//   Gradient: Y' rises left to right 16..235, Cb top to bottom 16..240, Cr right to left
//             240..16; the same every frame.
//   MovingBars: eight vertical bars alternating `solid` and the inverse colour (Y' 251 − y,
//             Cb and Cr 256 − c), moved `barStep` luma columns right each frame (wrapping).
//   Solid: every sample `solid`.
enum class VideoPattern { Gradient, MovingBars, Solid };

// Chroma subsampling of the picture stream (only 4:2:0 plays; the others are for refusals).
enum class VideoChroma { Yuv420, Yuv422, Yuv444 };

// Fills the planes (already sized) of frame `frame`.
using FrameGenerator = std::function<void(uint32_t frame, VideoPlanes& planes)>;

struct VideoRecipe {
    // Picture. Sides need not be multiples of 16: the coded frame is rounded up and the
    // picture sits at its top-left corner.
    bool video = true;
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t fpsNumerator = 30;
    uint32_t fpsDenominator = 1;
    uint32_t frames = 30;
    VideoChroma chroma = VideoChroma::Yuv420;
    VideoPattern pattern = VideoPattern::Gradient;
    YCbCr solid{81, 90, 240};  // Solid, and the first bar colour: a red
    uint32_t barStep = 4;
    FrameGenerator generator;  // when set, used in place of the pattern
    int quality = 48;          // Theora quality 0..63
    uint32_t keyframeInterval = 64;
    bool secondVideo = false;  // a second Theora stream carrying the same frames

    // Sound: a sine of `toneHz` (or one frequency per channel) at peak `amplitude` of full
    // scale, lasting `audioSeconds` (< 0: the picture's length, frames ÷ fps; 1 s without a
    // picture).
    bool audio = true;
    uint32_t rate = 44100;
    uint32_t channels = 2;
    double toneHz = 440.0;
    std::vector<double> channelToneHz;  // when not empty, channel c plays channelToneHz[c]
    double amplitude = 0.5;
    double audioSeconds = -1.0;
    float vorbisQuality = 0.4f;  // -0.1..1

    // Header fields rewritten after encoding (the streams' data is left as encoded).
    std::optional<uint32_t> headerPictureWidth;
    std::optional<uint32_t> headerPictureHeight;
    std::optional<uint32_t> headerFpsNumerator;
    std::optional<uint32_t> headerFpsDenominator;
    std::optional<uint8_t> headerChannels;
    std::optional<uint32_t> headerRate;

    // Serial numbers of the streams: video, sound, second video.
    int videoSerial = 0x7e0a;
    int audioSerial = 0x7e0b;
    int secondVideoSerial = 0x7e0c;
};

// The planes of frame `frame` as the writer encodes them (the pattern's or the generator's).
VideoPlanes VideoFrame(const VideoRecipe& recipe, uint32_t frame);
// Empty planes of the VideoRecipe's sizes.
VideoPlanes EmptyPlanes(const VideoRecipe& recipe);
// The Y'CbCr of an RGB colour (ITU-R BT.601, studio range, rounded).
YCbCr RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b);
// The A8R8G8B8 colour of a Y'CbCr sample (ITU-R BT.601 studio range, rounded, clamped).
uint32_t YCbCrToArgb(YCbCr sample);
// Frame `frame` of the VideoRecipe as A8R8G8B8 pixels, rows top-down (chroma of each pixel from the
// sample covering it).
std::vector<uint32_t> VideoFrameArgb(const VideoRecipe& recipe, uint32_t frame);
// Sample `index` of channel `channel` of the VideoRecipe's tone, -1..1 before encoding.
double VideoToneSample(const VideoRecipe& recipe, uint32_t channel, uint64_t index);
// The tone's length in sample frames.
uint64_t VideoToneFrames(const VideoRecipe& recipe);

// The .ogv file's bytes; empty when an encoder refused the VideoRecipe (`error` says why).
Bytes WriteOgv(const VideoRecipe& recipe, std::string* error = nullptr);
// Writes it to `path`; false (with `error`) when the encoders or the file failed.
bool WriteOgvFile(const std::string& path, const VideoRecipe& recipe, std::string* error = nullptr);

// Command line: writes one file from `args` (the arguments after the program name).
// "ogv [-w width] [-h height] [-n frames] [-f fpsNum] [-d fpsDen] [-p gradient|bars|solid]
//      [-s y,cb,cr] [-q quality] [-r rate] [-c channels] [-t hz] [-a amplitude] [-S seconds]
//      [--no-audio] [--no-video] [--two-video] [--chroma 420|422|444] out.ogv"
// "container [the same picture options] [-r rate] [-c 1|2] [-t hz] [--no-audio] out.wvc": the
//      engine's own container holding the same pictures (VideoFrameArgb) and a tone.
// Returns the exit code; `error` says why on failure (2 for usage, 1 for a write failure).
int RunVideoWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
