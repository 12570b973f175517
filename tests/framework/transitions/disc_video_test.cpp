// Disc videos through the video layer's blocking play by extension: with the players' blocking
// plays recorded (the path under the videos folder, the flag word, what is passed through and
// the answer for each result of the play), and played for real by the linked stream play from
// a container our writer made in the videos folder of the data root, on Wine's Direct3D 9.

#include "framework/transitions/disc_video.h"

#include "display/device/display.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/files.h"
#include "support/blocking_play_recorder.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/temp_folder.h"
#include "support/video_container_writer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::BlockingPlayRecorder;

int StopAtOnce(int, int, void*, uintptr_t)
{
    return 1;
}

struct DiscVideoCase {
    const char* name;
    int flag;
    int result;
    uint32_t expectedFlags;
    int expectedAnswer;
};

void PrintTo(const DiscVideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscVideoPlays : public testing::TestWithParam<DiscVideoCase> {};

TEST_P(DiscVideoPlays, PlayTheVideosFolderFileAndAnswerByTheResult)
{
    const DiscVideoCase& c = GetParam();
    BlockingPlayRecorder plays;
    plays.result = c.result;
    EXPECT_EQ(PlayDiscVideo("Intro_Logo", c.flag, &StopAtOnce), c.expectedAnswer);
    ASSERT_EQ(plays.calls.size(), 1u);
    const BlockingPlayRecorder::Call& call = plays.calls[0];
    EXPECT_EQ(call.player, BlockingPlayRecorder::Player::Stream) << "a .wmv goes to the stream play";
    EXPECT_EQ(call.name, "videos\\Intro_Logo.wmv");
    EXPECT_EQ(call.flags, c.expectedFlags);
    EXPECT_EQ(call.callback, &StopAtOnce);
    EXPECT_EQ(call.user, 0u);
    EXPECT_EQ(call.volume, 255);
    EXPECT_EQ(call.soundTrack, 0);
    EXPECT_EQ(call.subtitles, nullptr);
}

const DiscVideoCase kDiscVideoCases[] = {
    {"PlayedToTheEnd", 1, 0, 0, 1},
    {"StoppedByTheCallback", 1, 4, 0, 1},
    {"NotOpened", 1, 5, 0, 0},
    {"Failed", 1, 6, 0, 0},
    {"FlagClearedPlayed", 0, 0, 1, 1},
    {"FlagClearedFailed", 0, 6, 1, 0},
    {"AnyOtherFlagCountsAsSet", 7, 4, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Results, DiscVideoPlays, testing::ValuesIn(kDiscVideoCases),
                         test_support::CaseNameFrom(&DiscVideoCase::name));

// A path that would not fit is refused rather than cut to another file's name; the longest
// that fits is played.
TEST(DiscVideo, APathBeyondTheBufferIsRefusedWithoutPlaying)
{
    BlockingPlayRecorder plays;
    const std::string folderAndEnding = "videos\\.wmv";
    const std::string longest(kDiscVideoPathSize - 1 - folderAndEnding.size(), 'v');
    EXPECT_EQ(PlayDiscVideo(longest.c_str(), 1, nullptr), 1);
    ASSERT_EQ(plays.calls.size(), 1u);
    EXPECT_EQ(plays.calls[0].name.size(), size_t(kDiscVideoPathSize - 1));
    EXPECT_EQ(PlayDiscVideo((longest + "v").c_str(), 1, nullptr), 0);
    EXPECT_EQ(PlayDiscVideo(nullptr, 1, nullptr), 0);
    EXPECT_EQ(plays.calls.size(), 1u);
}

// The data root's "videos" folder for one test, emptied and removed afterwards.
class VideosFolder {
public:
    explicit VideosFolder(const test_support::TempFolder& root) : path_(root.File("videos"))
    {
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~VideosFolder()
    {
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    VideosFolder(const VideosFolder&) = delete;
    VideosFolder& operator=(const VideosFolder&) = delete;

    bool Write(const std::string& name, const test_support::ContainerVideo& video)
    {
        files_.push_back(path_ + "\\" + name);
        return test_support::WriteContainerFile(files_.back(), video);
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

struct RealPlay {
    std::vector<int> events;
    int width = 0;
    bool stopAtFirstFrameEvent = false;
};
RealPlay* g_realPlay = nullptr;

int RecordRealPlay(int event, int, void* data, uintptr_t)
{
    g_realPlay->events.push_back(event);
    if (event == kVideoPlayEventStart && data != nullptr)
        g_realPlay->width = static_cast<const int32_t*>(data)[0];
    if (event == kVideoPlayEventFrame)
        return g_realPlay->stopAtFirstFrameEvent ? 1 : 0;
    return 1;
}

struct RealCase {
    const char* name;
    const char* file;  // written into the videos folder; null: none
    const char* played;
    bool stop;
    int answer;
    bool started;
};

void PrintTo(const RealCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscVideoRealPlays : public testing::TestWithParam<RealCase> {};

// A short video (a third of a second) plays to its end; a long one (ten seconds) is stopped by
// the callback at its first frame event; a name with no file fails before the video starts.
TEST_P(DiscVideoRealPlays, AnswerAsTheStreamPlayEnds)
{
    const RealCase& c = GetParam();
    test_support::TempFolder root;
    VideosFolder videos(root);
    test_support::ContainerVideo video;
    video.width = 40;
    video.height = 24;
    video.rateNumerator = 30;
    video.frames = c.stop ? 300 : 10;
    if (c.file != nullptr) {
        ASSERT_TRUE(videos.Write(c.file, video));
    }
    RealPlay record;
    record.stopAtFirstFrameEvent = c.stop;
    g_realPlay = &record;
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(96, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::string saved = bkGetFileRoot() != nullptr ? bkGetFileRoot() : "";
        ASSERT_EQ(bkSetFileRoot(root.Path().c_str()), 1);
        const int priority = GetThreadPriority(GetCurrentThread());
        EXPECT_EQ(PlayDiscVideo(c.played, 1, &RecordRealPlay), c.answer);
        SetThreadPriority(GetCurrentThread(), priority);
        bkSetFileRoot(saved.empty() ? nullptr : saved.c_str());
    });
    g_realPlay = nullptr;
    if (c.started) {
        ASSERT_FALSE(record.events.empty());
        EXPECT_EQ(record.events.front(), kVideoPlayEventStart);
        EXPECT_EQ(record.events.back(), kVideoPlayEventEnd);
        EXPECT_EQ(record.width, video.width);
    } else {
        EXPECT_TRUE(record.events.empty());
    }
}

const RealCase kRealCases[] = {
    {"PlayedToTheEnd", "intro.wmv", "intro", false, 1, true},
    {"StoppedByTheCallback", "attract.wmv", "attract", true, 1, true},
    {"MissingFile", nullptr, "absent", false, 0, false},
    // The folder holds the file under another ending: the play asks for the .wmv only.
    {"OnlyTheWmvEndingIsAskedFor", "intro.ogv", "intro", false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiscVideoRealPlays, testing::ValuesIn(kRealCases),
                         test_support::CaseNameFrom(&RealCase::name));

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
