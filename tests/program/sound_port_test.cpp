// The program's media port on its video side: the instance count before the layer starts, the
// engine's video manager made and deleted with the media managers and reached through the
// port's group calls, and videos opened, found and closed by name hash on the real video layer
// (started without a display; its Theora entries answer as a player that opens at once).

#include "program/sound_port.h"

#include "engine/core/video_manager.h"
#include "media/video/video.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

int g_theoraPlayer = 0;

int OpenAtOnce(bdVideoInstance* instance)
{
    if (instance->state == kVideoStateOpenTheora) {
        instance->playerKind = kVideoPlayerTheora;
        instance->player = &g_theoraPlayer;
        instance->state = kVideoStatePlaying;
    }
    return 1;
}

void CloseNothing(bdVideoInstance*) {}

bdVideoPlayers TheoraOnly()
{
    bdVideoPlayers players = {};
    players.theoraUpdate = &OpenAtOnce;
    players.theoraClose = &CloseNothing;
    return players;
}

const bdVideoPlayers kTheoraOnly = TheoraOnly();

struct InstanceCase {
    const char* name;
    int count;
    int expected;
};

void PrintTo(const InstanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundPortInstances : public testing::TestWithParam<InstanceCase> {};

// 0 keeps the layer's count; any other count replaces it.
TEST_P(SoundPortInstances, TheCountIsPassedOnUnlessItIs0)
{
    const int saved = bdVideoMaxInstances();
    bdVideoSetMaxInstances(4);
    SoundLayerPort port;
    port.SetVideoInstances(GetParam().count);
    EXPECT_EQ(bdVideoMaxInstances(), GetParam().expected);
    bdVideoSetMaxInstances(saved);
}

const InstanceCase kInstanceCases[] = {
    {"ZeroKeeps", 0, 4},
    {"One", 1, 1},
    {"Seven", 7, 7},
};

INSTANTIATE_TEST_SUITE_P(Counts, SoundPortInstances, testing::ValuesIn(kInstanceCases),
                         test_support::CaseNameFrom(&InstanceCase::name));

TEST(SoundPortVideoManager, IsMadeAndDeletedWithTheMediaManagersAndTakesTheGroupCalls)
{
    ASSERT_EQ(g_videoManager, nullptr);
    SoundLayerPort port;
    // Without a manager the calls do nothing.
    port.PushVideoStreamGroup("Intro", 0, 127);
    port.PauseVideoByName("Intro");
    ASSERT_EQ(port.CreateMediaManagers(), 1);
    ASSERT_NE(g_videoManager, nullptr);

    port.PushVideoStreamGroup("Intro", 0, 127);
    port.PushVideoStreamGroup("Intro", 0, 127);
    const CQVideoStreamGroup* group = g_videoManager->FindGroup(HashNameExact("Intro"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->pushCount, 2);
    port.PauseVideoByName("Intro");
    port.PauseVideoByName("Intro");
    EXPECT_EQ(group->pauseCount, 2);
    port.ResumeVideoByName("Intro");
    EXPECT_EQ(group->pauseCount, 1);
    port.PopVideoStreamGroup(HashNameExact("Intro"), 0);
    EXPECT_EQ(group->pushCount, 1);
    EXPECT_EQ(group->pauseCount, 0) << "a pop clears the pauses";
    port.PopVideoStreamGroup(HashNameExact("Intro"), 0);
    EXPECT_EQ(g_videoManager->GroupCount(), 0);

    port.PushVideoStreamGroup("Left", 0, 127);
    port.DeleteMediaManagers();
    EXPECT_EQ(g_videoManager, nullptr);
    port.PopVideoStreamGroup(HashNameExact("Left"), 0);
}

class SoundPortVideos : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        savedCount_ = bdVideoMaxInstances();
        previous_ = bdVideoSetPlayers(&kTheoraOnly);
        ASSERT_EQ(bdVideoRunning(), 0) << "no layer runs before the test";
        port_.SetVideoInstances(2);
        ASSERT_EQ(bdVideoInit(), 1);
    }
    void TearDown() override
    {
        bdVideoCloseAll();
        bdVideoShutdown();
        bdVideoSetPlayers(previous_ == &bdVideoLinkedPlayers() ? nullptr : previous_);
        bdVideoSetMaxInstances(savedCount_);
    }

    SoundLayerPort port_;
    const bdVideoPlayers* previous_ = nullptr;
    int savedCount_ = 0;
};

TEST_F(SoundPortVideos, NamedVideosOpenUnderTheirHashAndAreFoundAndClosedByIt)
{
    const uint32_t loop = HashName("Loop");
    const uint32_t sky = HashName("Sky");
    EXPECT_EQ(port_.OpenVideo(loop, "movies\\loop.ogv", 0x200), 1);
    auto* video = static_cast<bdVideoInstance*>(port_.FindVideo(loop));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->flags, 0x200u);
    EXPECT_EQ(video->volume, 255);
    EXPECT_EQ(video->soundTrack, 0);
    EXPECT_EQ(video->callback, nullptr);
    EXPECT_EQ(port_.ActiveVideoCount(), 1);

    EXPECT_EQ(port_.OpenVideo(sky, "sky.ogv", 0), 1);
    EXPECT_EQ(port_.ActiveVideoCount(), 2);
    EXPECT_NE(port_.FindVideo(sky), video);
    EXPECT_EQ(port_.OpenVideo(HashName("Third"), "third.ogv", 0), 0) << "both slots are taken";

    port_.CloseVideo(video);
    EXPECT_EQ(port_.FindVideo(loop), nullptr);
    EXPECT_EQ(port_.ActiveVideoCount(), 1);
    port_.CloseVideo(nullptr);
    port_.CloseAllVideos();
    EXPECT_EQ(port_.ActiveVideoCount(), 0);
    EXPECT_EQ(port_.FindVideo(sky), nullptr);
}

TEST_F(SoundPortVideos, AVideoNoPlayerTakesOrWithoutAFileDoesNotOpen)
{
    EXPECT_EQ(port_.OpenVideo(HashName("Clip"), "clip.avi", 0), 0);
    EXPECT_EQ(port_.OpenVideo(HashName("Clip"), "", 0), 0);
    EXPECT_EQ(port_.OpenVideo(HashName("Clip"), nullptr, 0), 0);
    EXPECT_EQ(port_.ActiveVideoCount(), 0);
    EXPECT_EQ(port_.FindVideo(HashName("Clip")), nullptr);
}

} // namespace
