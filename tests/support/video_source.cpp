#include "support/video_source.h"

#include <cmath>

namespace test_support {
namespace {

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

// A whole number of pixels a block's corner may stand at: a block may start or end off the
// picture, but no further than one picture side beyond it.
bool ParsePlace(const std::string& word, int32_t* value)
{
    const bool negative = !word.empty() && word[0] == '-';
    uint64_t n = 0;
    if (!ParseWhole(negative ? word.substr(1) : word, 0, 2 * kSourceVideoSide, &n))
        return false;
    *value = negative ? -int32_t(n) : int32_t(n);
    return true;
}

} // namespace

bool CompileVideoSource(const std::string& path, const std::vector<SourceLine>& lines, SourceVideo* out,
                        std::string* error)
{
    SourceVideo video;
    bool sized = false;
    std::vector<std::pair<SourceLine, bool>> blockLines;  // each block's line, and whether it gave its frames
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        uint64_t n = 0;
        uint64_t m = 0;
        if (w[0] == "size") {
            if (sized)
                return Fail(path, line, "the size is given once", error);
            if (w.size() != 3 || !ParseWhole(w[1], 1, kSourceVideoSide, &n) ||
                !ParseWhole(w[2], 1, kSourceVideoSide, &m))
                return Fail(path, line,
                            "size takes a width and a height of 1 to " + std::to_string(kSourceVideoSide), error);
            video.width = uint32_t(n);
            video.height = uint32_t(m);
            sized = true;
        } else if (w[0] == "rate" || w[0] == "frames") {
            const bool rate = w[0] == "rate";
            const uint64_t most = rate ? kSourceVideoRate : kSourceVideoFrames;
            if ((rate ? video.rate : video.frames) != 0)
                return Fail(path, line, "the " + w[0] + " is given once", error);
            if (w.size() != 2 || !ParseWhole(w[1], 1, most, &n))
                return Fail(path, line, w[0] + " takes one number, 1 to " + std::to_string(most), error);
            (rate ? video.rate : video.frames) = uint32_t(n);
        } else if (w[0] == "background") {
            if (w.size() != 2 || !ParseColour(w[1], &video.background))
                return Fail(path, line, "background takes a colour (RRGGBB or AARRGGBB)", error);
        } else if (w[0] == "block") {
            // block COLOUR W H X0 Y0 X1 Y1 [FIRST LAST]
            if (w.size() != 8 && w.size() != 10)
                return Fail(path, line, "block takes a colour, a width and a height, two corners and maybe two frames",
                            error);
            SourceVideoBlock block;
            if (!ParseColour(w[1], &block.colour))
                return Fail(path, line, "a block's colour is RRGGBB or AARRGGBB, not \"" + w[1] + "\"", error);
            if (!ParseWhole(w[2], 1, kSourceVideoSide, &n) || !ParseWhole(w[3], 1, kSourceVideoSide, &m))
                return Fail(path, line,
                            "a block's width and height are 1 to " + std::to_string(kSourceVideoSide), error);
            block.width = uint32_t(n);
            block.height = uint32_t(m);
            if (!ParsePlace(w[4], &block.x0) || !ParsePlace(w[5], &block.y0) || !ParsePlace(w[6], &block.x1) ||
                !ParsePlace(w[7], &block.y1))
                return Fail(path, line,
                            "a block's corners are whole pixels, at most " + std::to_string(2 * kSourceVideoSide) +
                                " off the picture's corner",
                            error);
            const bool framed = w.size() == 10;
            if (framed) {
                if (!ParseWhole(w[8], 0, kSourceVideoFrames - 1, &n) || !ParseWhole(w[9], 0, kSourceVideoFrames - 1, &m))
                    return Fail(path, line, "a block's frames are whole numbers from 0", error);
                if (m < n)
                    return Fail(path, line, "a block's last frame comes after its first", error);
                block.first = uint32_t(n);
                block.last = uint32_t(m);
            }
            video.blocks.push_back(block);
            blockLines.emplace_back(line, framed);
        } else if (w[0] == "tone") {
            double hz = 0.0;
            if (video.toneHz != 0.0)
                return Fail(path, line, "the tone is given once", error);
            if (w.size() != 2 || !ParseReal(w[1], 20.0, 8000.0, &hz))
                return Fail(path, line, "tone takes a frequency of 20 to 8000 Hz", error);
            video.toneHz = hz;
        } else {
            return Fail(path, line, "unknown statement \"" + w[0] + "\"", error);
        }
    }
    const SourceLine end{lines.empty() ? 1 : lines.back().number, {}, {}};
    if (!sized || video.rate == 0 || video.frames == 0)
        return Fail(path, end, "a video needs its size, rate and frames", error);
    for (size_t i = 0; i < video.blocks.size(); ++i) {
        SourceVideoBlock& block = video.blocks[i];
        if (!blockLines[i].second)
            block.last = video.frames - 1;
        else if (block.last >= video.frames)
            return Fail(path, blockLines[i].first,
                        "a block's frames lie within the video's " + std::to_string(video.frames), error);
    }
    *out = std::move(video);
    return true;
}

std::vector<uint32_t> SourceVideoFrame(const SourceVideo& video, uint32_t frame)
{
    std::vector<uint32_t> pixels(size_t(video.width) * video.height, video.background);
    for (const SourceVideoBlock& block : video.blocks) {
        if (frame < block.first || frame > block.last)
            continue;
        const double t = block.last > block.first ? double(frame - block.first) / double(block.last - block.first)
                                                  : 0.0;
        const long left = std::lround(double(block.x0) + (double(block.x1) - double(block.x0)) * t);
        const long top = std::lround(double(block.y0) + (double(block.y1) - double(block.y0)) * t);
        for (long y = top; y < top + long(block.height); ++y)
            for (long x = left; x < left + long(block.width); ++x)
                if (x >= 0 && y >= 0 && x < long(video.width) && y < long(video.height))
                    pixels[size_t(y) * video.width + size_t(x)] = block.colour;
    }
    return pixels;
}

ContainerVideo SourceVideoContainer(const SourceVideo& video)
{
    ContainerVideo container;
    container.width = video.width;
    container.height = video.height;
    container.frames = video.frames;
    container.rateNumerator = video.rate;
    container.rateDenominator = 1;
    container.soundRate = video.toneHz != 0.0 ? kSourceVideoSoundRate : 0;
    container.soundChannels = 1;
    container.soundFrames = 0;
    container.toneHz = float(video.toneHz);
    container.frameSource = [video](uint32_t frame, std::vector<uint32_t>& pixels) {
        pixels = SourceVideoFrame(video, frame);
    };
    return container;
}

int RunVideoSourceWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("video-writer text", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 SourceVideo video;
                                 if (!CompileVideoSource(path, lines, &video, why))
                                     return false;
                                 *bytes = WriteContainer(SourceVideoContainer(video));
                                 return true;
                             },
                             error);
}

} // namespace test_support
