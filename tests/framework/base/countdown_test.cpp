#include "framework/base/countdown.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Countdown, SetPeriodEndlessAndFinite)
{
    CCountdown c;
    std::memset(&c, 0xAB, sizeof(c));
    c.SetPeriod(-1.0f);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless);
    EXPECT_EQ(c.remaining, -1.0f);
    EXPECT_EQ(c.period, -1.0f);

    std::memset(&c, 0xAB, sizeof(c));
    c.SetPeriod(2.5f);
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.period, 2.5f);
    EXPECT_EQ(c.remaining, 2.5f);
    for (uint32_t a : c.accumulators)
        EXPECT_EQ(a, 0u);
}

TEST(Countdown, ResetAndSetEndlessTouchOnlyTheirBits)
{
    CCountdown c{};
    c.period = 4.0f;
    c.remaining = 1.0f;
    c.accumulators[2] = 99;
    c.flags = CCountdown::kFlagRunning | CCountdown::kFlagEndless | 0x80;
    c.Reset();
    EXPECT_EQ(c.remaining, 4.0f);
    EXPECT_EQ(c.accumulators[2], 0u);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless | 0x80);

    c.SetEndless(0);
    EXPECT_EQ(c.flags, 0x80);
    c.SetEndless(7);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless | 0x80);
}

} // namespace
