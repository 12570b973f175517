// Disc videos through the video layer's blocking play by extension, with the players' blocking
// plays recorded: the path under the videos folder, the flag word, what is passed through and
// the answer for each result of the play.

#include "framework/core/disc_video.h"
#include "support/blocking_play_recorder.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

} // namespace
