// Video sources: a table of small sources, each compiled by the video front end and read back
// by the engine's own container reader (the one the program's video modules play through):
// its size, rate and frames, each frame's background and blocks where their straight paths put
// them, and the tone's track; a table of broken sources, each refused with file, line and
// reason and no video left; and the built tool saying so through its exit code.

#include "tools/content_case.h"

#include "media/video/container_reader.h"
#include "support/case_names.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/video_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

// A pixel a good source's frame must show.
struct SeenVideoPixel {
    uint32_t frame;
    uint32_t x, y;
    uint32_t argb;
};

struct VideoSourceCase {
    const char* name;
    std::string text;
    uint32_t width, height, rate, frames;
    bool sound;
    std::vector<SeenVideoPixel> seen;
};
void PrintTo(const VideoSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

const VideoSourceCase kVideoSourceCases[] = {
    {"OnlyABackground", "size 4 3\nrate 10\nframes 2\nbackground 102030\n", 4, 3, 10, 2, false,
     {{0, 0, 0, 0xFF102030}, {1, 3, 2, 0xFF102030}}},
    {"BlackWithoutABackground", "size 2 2\nrate 1\nframes 1\n", 2, 2, 1, 1, false, {{0, 1, 1, 0xFF000000}}},
    // A 2 x 2 block from (0, 0) at frame 0 to (6, 4) at frame 2: at (3, 2) halfway.
    {"ABlockMovingInAStraightLine",
     "size 8 6\nrate 30\nframes 3\nbackground 000080\nblock FF0000 2 2 0 0 6 4\n", 8, 6, 30, 3, false,
     {{0, 0, 0, 0xFFFF0000}, {0, 1, 1, 0xFFFF0000}, {0, 2, 2, 0xFF000080},
      {1, 3, 2, 0xFFFF0000}, {1, 4, 3, 0xFFFF0000}, {1, 0, 0, 0xFF000080},
      {2, 6, 4, 0xFFFF0000}, {2, 7, 5, 0xFFFF0000}, {2, 5, 3, 0xFF000080}}},
    // Shown only over its own frames; a later block covers an earlier one.
    {"BlocksOverTheirOwnFramesTheLaterOnTop",
     "size 4 4\nrate 5\nframes 4\nblock 00FF00 4 4 0 0 0 0\nblock 0000FF 2 2 1 1 1 1 1 2\n", 4, 4, 5, 4, false,
     {{0, 1, 1, 0xFF00FF00}, {1, 1, 1, 0xFF0000FF}, {2, 2, 2, 0xFF0000FF}, {2, 0, 0, 0xFF00FF00},
      {3, 1, 1, 0xFF00FF00}}},
    // A block starting off the picture shows only its part inside it.
    {"ABlockPartlyOffThePicture", "size 4 4\nrate 1\nframes 1\nblock FFFFFF 3 3 -2 -2 -2 -2\n", 4, 4, 1, 1, false,
     {{0, 0, 0, 0xFFFFFFFF}, {0, 1, 1,  0xFF000000}}},
    {"WithATone", "# a beep\nsize 2 2\nrate 2\nframes 4\ntone 440\n", 2, 2, 2, 4, true, {{3, 0, 0, 0xFF000000}}},
};

class VideoSource : public ::testing::TestWithParam<VideoSourceCase> {};

TEST_P(VideoSource, TheContainerReaderPlaysItsFramesAsTheSourceDrawsThem)
{
    const VideoSourceCase& c = GetParam();
    ContentCase content(test_support::RunVideoSourceWriter, "", "clip.video", "clip.bik", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    std::ifstream in(content.Record(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bdContainerInfo info{};
    std::vector<uint32_t> records(c.frames + 1);
    ASSERT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, records.data()), 1);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.frames, c.frames);
    EXPECT_EQ(info.rateNumerator, c.rate);
    EXPECT_EQ(info.rateDenominator, 1u);
    if (c.sound) {
        EXPECT_EQ(info.soundRate, test_support::kSourceVideoSoundRate);
        EXPECT_EQ(info.soundChannels, 1u);
        // As long as the picture: frames / rate seconds of one channel.
        EXPECT_EQ(info.soundBytes, 2u * test_support::kSourceVideoSoundRate * c.frames / c.rate);
    } else {
        EXPECT_EQ(info.soundRate, 0u);
    }
    std::vector<uint32_t> pixels(bdContainerFrameBytes(info) / 4);
    for (const SeenVideoPixel& seen : c.seen) {
        SCOPED_TRACE("frame " + std::to_string(seen.frame) + " at " + std::to_string(seen.x) + ", " +
                     std::to_string(seen.y));
        ASSERT_EQ(bdContainerDecodeFrame(bytes.data(), info, records[seen.frame],
                                         reinterpret_cast<uint8_t*>(pixels.data())),
                  1);
        EXPECT_EQ(pixels[size_t(seen.y) * c.width + seen.x], seen.argb);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VideoSource, ::testing::ValuesIn(kVideoSourceCases),
                         test_support::CaseNameFrom(&VideoSourceCase::name));

struct BrokenVideoCase {
    const char* name;
    std::string text;
    int line;
    std::string reason;
};
void PrintTo(const BrokenVideoCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kVideoHead = "size 4 4\nrate 10\nframes 5\n";

const BrokenVideoCase kBrokenVideoCases[] = {
    {"Empty", "# nothing\n", 1, "a video needs its size, rate and frames"},
    {"NoFrames", "size 4 4\nrate 10\n", 2, "a video needs its size, rate and frames"},
    {"TooWide", "size 257 4\n", 1, "size takes a width and a height of 1 to 256"},
    {"SizedTwice", "size 4 4\nsize 2 2\n", 2, "the size is given once"},
    {"RateZero", "rate 0\n", 1, "rate takes one number, 1 to 60"},
    {"TooLong", "frames 601\n", 1, "frames takes one number, 1 to 600"},
    {"BackgroundNotAColour", kVideoHead + "background blue\n", 4, "background takes a colour (RRGGBB or AARRGGBB)"},
    {"BlockShort", kVideoHead + "block FF0000 2 2 0 0\n", 4,
     "block takes a colour, a width and a height, two corners and maybe two frames"},
    {"BlockOfNoWidth", kVideoHead + "block FF0000 0 2 0 0 0 0\n", 4, "a block's width and height are 1 to 256"},
    {"BlockFarOff", kVideoHead + "block FF0000 2 2 0 0 513 0\n", 4,
     "a block's corners are whole pixels, at most 512 off the picture's corner"},
    {"BlockEndsBeforeItStarts", kVideoHead + "block FF0000 2 2 0 0 1 1 3 2\n", 4,
     "a block's last frame comes after its first"},
    {"BlockPastTheVideo", kVideoHead + "\nblock FF0000 2 2 0 0 1 1 0 5\n", 5,
     "a block's frames lie within the video's 5"},
    {"ToneTooHigh", kVideoHead + "tone 9000\n", 4, "tone takes a frequency of 20 to 8000 Hz"},
    {"UnknownStatement", kVideoHead + "circle 1 1 1\n", 4, "unknown statement \"circle\""},
};

class BrokenVideoSource : public ::testing::TestWithParam<BrokenVideoCase> {};

TEST_P(BrokenVideoSource, StopsWithFileLineAndReasonAndWritesNothing)
{
    const BrokenVideoCase& c = GetParam();
    ContentCase content(test_support::RunVideoSourceWriter, "", "clip.video", "clip.bik", c.text);
    EXPECT_EQ(content.Code(), 1);
    EXPECT_EQ(content.Error(), content.Source() + ":" + std::to_string(c.line) + ": " + c.reason);
    EXPECT_FALSE(test_support::FileExists(content.Record()));
    EXPECT_FALSE(test_support::FileExists(content.Record() + ".part"));
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenVideoSource, ::testing::ValuesIn(kBrokenVideoCases),
                         test_support::CaseNameFrom(&BrokenVideoCase::name));

// The build runs the tool itself: a good source writes its video, a broken one exits 1 and
// takes away the video an earlier run wrote.
TEST(VideoWriterTool, ItsTextCommandExitsOneOnABrokenSourceAndLeavesNoVideo)
{
    test_support::TempFolder folder;
    const std::string source = folder.File("clip.video");
    const std::string video = folder.File("clip.bik");
    const std::string arguments = "text \"" + source + "\" \"" + video + "\"";
    std::ofstream(source, std::ios::binary) << kVideoHead;
    test_support::ProcessResult result = test_support::RunProgram("video-writer.exe", arguments, 60000);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(test_support::FileExists(video));
    std::ofstream(source, std::ios::binary) << kVideoHead << "tone 1\n";
    result = test_support::RunProgram("video-writer.exe", arguments, 60000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_FALSE(test_support::FileExists(video));
}

} // namespace
} // namespace content_tests
