#pragma once
// The video front end's source (docs/content.md gives its statements): a small picture of a
// few flat blocks moving in straight lines over a flat background, and an optional tone,
// compiled into the engine's own video container (docs/video-container.md). The video-writer
// tool's "text" command is its front end; the content build names its output ".bik", which
// the program's own container module plays.

#include "support/content_source.h"
#include "support/video_container_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The largest picture side, frame rate and length a source makes.
constexpr uint32_t kSourceVideoSide = 256;
constexpr uint32_t kSourceVideoRate = 60;
constexpr uint32_t kSourceVideoFrames = 600;
// The tone's sample rate (one channel).
constexpr uint32_t kSourceVideoSoundRate = 22050;

// A block of one colour, its top-left corner moving from (x0, y0) at frame `first` to (x1, y1)
// at frame `last` in a straight line, and shown only between them.
struct SourceVideoBlock {
    uint32_t colour = 0xFFFFFFFF;
    uint32_t width = 1;
    uint32_t height = 1;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t first = 0;
    uint32_t last = 0;
};

struct SourceVideo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 0;
    uint32_t frames = 0;
    uint32_t background = 0xFF000000;
    std::vector<SourceVideoBlock> blocks;  // drawn in order, later ones over earlier ones
    double toneHz = 0.0;                   // 0: no sound track
};

bool CompileVideoSource(const std::string& path, const std::vector<SourceLine>& lines, SourceVideo* out,
                        std::string* error);
// Frame `frame` of the video, 0xAARRGGBB, rows from the top.
std::vector<uint32_t> SourceVideoFrame(const SourceVideo& video, uint32_t frame);
// The container of the video.
ContainerVideo SourceVideoContainer(const SourceVideo& video);

// Command line: "input.video output.bik".
int RunVideoSourceWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
