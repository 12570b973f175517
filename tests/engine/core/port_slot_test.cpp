// The two kinds of port slot and the stand-in's notice: the fallback until a port is
// installed, the fallback again once it is taken out, and one line per stand-in call.

#include "engine/core/port_slot.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using test_support::MessageCapture;

class CountingPort {
public:
    virtual ~CountingPort() = default;
    virtual int Answer() { return 1; }
};

class InstalledCountingPort : public CountingPort {
public:
    int Answer() override { return 2; }
};

template <class Slot>
void ExpectFallbackUntilInstalled()
{
    static Slot slot;
    InstalledCountingPort installed;
    EXPECT_EQ(slot.Get().Answer(), 1);
    EXPECT_EQ(slot.Set(&installed), &slot.FallbackPort());
    EXPECT_EQ(slot.Get().Answer(), 2);
    EXPECT_EQ(slot.Set(nullptr), &installed);
    EXPECT_EQ(slot.Get().Answer(), 1);
}

TEST(PortSlots, SeamAndStandInKeepTheFallbackUntilAPortIsInstalled)
{
    ExpectFallbackUntilInstalled<SeamSlot<CountingPort>>();
    ExpectFallbackUntilInstalled<StandInSlot<CountingPort>>();
}

TEST(StandInNotice, TellsOnceAndOnlyOnce)
{
    StandInNotice notice;
    MessageCapture messages;
    EXPECT_FALSE(notice.Told());
    notice.Tell("DrawShadowMaps", "the lighting", "no shadow map drawn");
    notice.Tell("DrawShadowMaps", "the lighting", "no shadow map drawn");
    EXPECT_TRUE(notice.Told());
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{"DrawShadowMaps: the lighting is not built; no shadow map drawn\n"}));
}

TEST(StandInNotice, ManyThreadsAtOnceStillTellOnce)
{
    StandInNotice notice;
    MessageCapture messages;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&notice] {
            for (int j = 0; j < 100; ++j)
                notice.Tell("Play", "the effects", "nothing played");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(messages.CountStartingWith("Play:"), 1);
}

} // namespace
