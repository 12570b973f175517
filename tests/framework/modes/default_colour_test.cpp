// The default colour system on the live event sources: the colour it starts with, the clamped
// set, the channel set relayed as a whole-colour set, and a channel index it must not use.

#include "framework/modes/default_colour.h"

#include "../base/heard_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

using framework_tests::Heard;

class DefaultColourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(&savedDefaults_, &GetFrameworkDefaults(), sizeof savedDefaults_);
        const float start[4] = {0.8f, 0.8f, 0.6f, 0.8f};
        std::memcpy(GetFrameworkDefaults().colour, start, sizeof start);
        CreateFrameworkEventSources();
        system_ = new (kFrameworkAllocColours) DefaultColourSystem(nullptr);
    }
    void TearDown() override
    {
        delete system_;
        DestroyFrameworkEventSources();
        std::memcpy(&GetFrameworkDefaults(), &savedDefaults_, sizeof savedDefaults_);
    }

    void Get(float* out) { SendFrameworkEvent(EventSourceColours, GetDefaultColourMessage(out)); }

    DefaultColourSystem* system_ = nullptr;
    FrameworkDefaults savedDefaults_{};
};

TEST_F(DefaultColourTest, StartsFromTheDefaultsAndAnswersThem)
{
    float got[4] = {-1, -1, -1, -1};
    Get(got);
    EXPECT_FLOAT_EQ(got[0], 0.8f);
    EXPECT_FLOAT_EQ(got[1], 0.8f);
    EXPECT_FLOAT_EQ(got[2], 0.6f);
    EXPECT_FLOAT_EQ(got[3], 0.8f);
}

TEST_F(DefaultColourTest, SetClampsEachChannelToZeroToOne)
{
    const float wanted[4] = {-0.5f, 0.25f, 1.0f, 3.0f};
    SendFrameworkEvent(EventSourceColours, SetDefaultColourMessage(wanted));
    float got[4] = {};
    Get(got);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.25f);
    EXPECT_EQ(got[2], 1.0f);
    EXPECT_EQ(got[3], 1.0f);
}

struct ChannelCase {
    const char* name;
    int32_t channel;
    float value;
    float expected[4];  // the colour afterwards
    size_t relayed;     // whole-colour sets heard on EventSourceColours
};

void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultColourChannel : public DefaultColourTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(DefaultColourChannel, ReplacesOneChannelThroughTheWholeColourSet)
{
    const ChannelCase& c = GetParam();
    Heard<SetDefaultColourMessage> sets(EventSourceColours);
    SendFrameworkEvent(EventSourceColours, SetDefaultColourChannelMessage(c.channel, c.value));
    EXPECT_EQ(sets.messages.size(), c.relayed);
    float got[4] = {};
    Get(got);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(got[k], c.expected[k]) << "channel " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultColourChannel,
    ::testing::Values(ChannelCase{"RedHalf", 0, 0.5f, {0.5f, 0.8f, 0.6f, 0.8f}, 1},
                      ChannelCase{"BlueNegativeClamped", 2, -1.0f, {0.8f, 0.8f, 0.0f, 0.8f}, 1},
                      ChannelCase{"AlphaTwoClampedToOne", 3, 2.0f, {0.8f, 0.8f, 0.6f, 1.0f}, 1},
                      ChannelCase{"ChannelFourIgnored", 4, 0.1f, {0.8f, 0.8f, 0.6f, 0.8f}, 0},
                      ChannelCase{"ChannelMinusOneIgnored", -1, 0.1f, {0.8f, 0.8f, 0.6f, 0.8f}, 0},
                      ChannelCase{"HugeChannelIgnored", 1 << 30, 0.1f, {0.8f, 0.8f, 0.6f, 0.8f}, 0}),
    test_support::CaseNameFrom(&ChannelCase::name));

TEST_F(DefaultColourTest, LeavesItsSourceWhenItGoes)
{
    const uint32_t with = GetFrameworkEventSource(EventSourceColours)->GetListenerCount();
    delete system_;
    system_ = nullptr;
    EXPECT_EQ(GetFrameworkEventSource(EventSourceColours)->GetListenerCount(), with - 1);
    // A system made while the sources are gone neither joins nor fails.
    DestroyFrameworkEventSources();
    system_ = new (kFrameworkAllocColours) DefaultColourSystem(nullptr);
    ASSERT_NE(system_, nullptr);
    delete system_;
    system_ = nullptr;
    CreateFrameworkEventSources();
}

} // namespace
