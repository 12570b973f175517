// The mode timer on a real string overlay in a level from our world writer (the HUD rig's
// arena): the "m:ss" text, the count down to 0 and its one end, and the one near-end event.

#include "../hud/player_hud_rig.h"
#include "game/modes/mode_timer.h"
#include "game/world/game_events.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_hud_rig;

std::u16string TimerText16(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text)
        out += char16_t(*text);
    return out;
}

struct TimerTextCase {
    const char* name;
    int32_t seconds;
    const char* text;
};
void PrintTo(const TimerTextCase& c, std::ostream* os) { *os << c.name; }

class ModeTimerFormat : public ::testing::TestWithParam<TimerTextCase> {};

TEST_P(ModeTimerFormat, WritesMinutesAndTwoDigitSeconds)
{
    char16_t out[kModeTimerTextLength];
    const int32_t length = ModeTimer::Format(GetParam().seconds, out);
    EXPECT_EQ(std::u16string(out), TimerText16(GetParam().text));
    EXPECT_EQ(length, int32_t(std::string(GetParam().text).size()));
}

const TimerTextCase kTimerTexts[] = {
    {"Zero", 0, "0:00"},           {"Nine", 9, "0:09"},           {"Ten", 10, "0:10"},
    {"Minute", 60, "1:00"},        {"MinuteAndOne", 61, "1:01"},  {"TenMinutes", 600, "10:00"},
    {"LastOfAnHour", 3599, "59:59"}, {"Hour", 3600, "60:00"},     {"NegativeIsZero", -5, "0:00"},
    {"LargestShown", 2147483520, "35791392:00"},
};
INSTANTIATE_TEST_SUITE_P(Table, ModeTimerFormat, ::testing::ValuesIn(kTimerTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModeTimerSeconds, AStartedSecondShowsWhole)
{
    const struct {
        float remaining;
        int32_t shown;
    } rows[] = {{0.0f, 0}, {-1.0f, 0}, {0.001f, 1}, {1.0f, 1}, {9.5f, 10}, {10.0f, 10}, {59.25f, 60}, {3e10f, 2147483520}};
    for (const auto& row : rows)
        EXPECT_EQ(ModeTimer::ShownSeconds(row.remaining), row.shown) << row.remaining;
}

// The near-end posts heard, with the node each carried.
struct TimerEvents {
    std::vector<CQWorldNode*> nodes;
    static void Heard(const char*, const char*, const void* data, void* context)
    {
        auto* self = static_cast<TimerEvents*>(context);
        self->nodes.push_back(data != nullptr ? static_cast<const ModeTimerEventData*>(data)->modeNode : nullptr);
    }
};

class ModeTimerLevel : public HudRig {
protected:
    void SetUp() override
    {
        HudRig::SetUp();
        Open();
        if (HasFatalFailure())
            return;
        modeNode_ = Named("Looks");
        textNode_ = Named("H0Score");
        ASSERT_NE(modeNode_, nullptr);
        ASSERT_NE(Text(0, "Score"), nullptr);
        ASSERT_EQ(SubscribeGameEvent("OnTimerNearEnd", &heard_, &TimerEvents::Heard, &events_), 1);
    }
    void TearDown() override
    {
        UnsubscribeGameEvent(&heard_);
        HudRig::TearDown();
    }
    std::u16string Shown() const { return TextOf(Text(0, "Score")); }

    CQWorldNode* modeNode_ = nullptr;
    CQWorldNode* textNode_ = nullptr;
    TimerEvents events_;
    GameEventSubscription heard_;
};

// Quarter seconds add up exactly: 12 s reach 10 s on the 8th step and 0 on the 48th.
TEST_F(ModeTimerLevel, PostsNearEndOnceAndEndsOnceAtZero)
{
    ModeTimer timer;
    timer.Start(modeNode_, textNode_, 12.0f);
    EXPECT_EQ(Shown(), u"0:12");
    int endings = 0;
    int endStep = -1;
    int nearStep = -1;
    for (int step = 1; step <= 60; ++step) {
        if (timer.Step(0.25f)) {
            ++endings;
            endStep = step;
        }
        if (nearStep < 0 && !events_.nodes.empty())
            nearStep = step;
    }
    EXPECT_EQ(nearStep, 8);
    ASSERT_EQ(events_.nodes.size(), 1u);
    EXPECT_EQ(events_.nodes[0], modeNode_);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(endStep, 48);
    EXPECT_TRUE(timer.Ended());
    EXPECT_FALSE(timer.Running());
    EXPECT_EQ(timer.Remaining(), 0.0f);
    EXPECT_EQ(Shown(), u"0:00");
}

TEST_F(ModeTimerLevel, TextFollowsTheStartedSecond)
{
    ModeTimer timer;
    timer.Start(modeNode_, textNode_, 61.0f);
    const char* const expected[] = {"1:01", "1:00", "1:00", "0:59", "0:59", "0:58"};
    EXPECT_EQ(Shown(), u"1:01");
    for (const char* text : expected) {
        timer.Step(0.5f);
        EXPECT_EQ(Shown(), TimerText16(text)) << timer.Remaining();
    }
    EXPECT_TRUE(events_.nodes.empty());
}

// Started inside the last ten seconds, the first step posts; a second Start posts again.
TEST_F(ModeTimerLevel, ShortStartPostsOnItsFirstStepAndARestartPostsAgain)
{
    ModeTimer timer;
    timer.Start(modeNode_, textNode_, 5.0f);
    EXPECT_TRUE(events_.nodes.empty());
    timer.Step(0.0f);
    EXPECT_EQ(events_.nodes.size(), 1u);
    for (int i = 0; i < 30; ++i)
        timer.Step(0.25f);
    EXPECT_EQ(events_.nodes.size(), 1u);
    timer.Start(modeNode_, textNode_, 30.0f);
    EXPECT_FALSE(timer.Ended());
    EXPECT_EQ(Shown(), u"0:30");
    for (int i = 0; i < 80; ++i)
        timer.Step(0.25f);
    EXPECT_EQ(events_.nodes.size(), 2u);
}

TEST_F(ModeTimerLevel, StoppedTimerNeitherCountsNorPosts)
{
    ModeTimer timer;
    timer.Start(modeNode_, nullptr, 11.0f);
    timer.Stop();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(timer.Step(0.25f));
    EXPECT_EQ(timer.Remaining(), 11.0f);
    EXPECT_TRUE(events_.nodes.empty());
    EXPECT_FALSE(timer.Ended());
    // No text node: the score text keeps what it had.
    EXPECT_NE(Shown(), u"0:11");
}

// Nothing counted: a negative start is 0 and ends on the first step; a negative frame time
// never adds time back.
TEST_F(ModeTimerLevel, NegativeTimesNeverAddTime)
{
    ModeTimer timer;
    timer.Start(modeNode_, textNode_, -3.0f);
    EXPECT_EQ(Shown(), u"0:00");
    EXPECT_TRUE(timer.Step(0.0f));
    timer.Start(modeNode_, textNode_, 2.0f);
    EXPECT_FALSE(timer.Step(-5.0f));
    EXPECT_EQ(timer.Remaining(), 2.0f);
}

} // namespace
} // namespace resource_tests
