// The signed angle between two directions, grouped scores and the reference-screen scale.

#include "game/world/game_helpers.h"

#include "engine/core/application.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

struct AngleCase {
    const char* name;
    float a;
    float b;
    float expected;
};
void PrintTo(const AngleCase& c, std::ostream* os)
{
    *os << c.name;
}

// Expected values by hand: the turn from a to b the short way round, counter-clockwise
// positive; equal directions meet the cosine's clamp.
const AngleCase kAngleCases[] = {
    {"QuarterTurnCounterClockwise", 0.0f, kPi / 2, kPi / 2},
    {"QuarterTurnClockwise", kPi / 2, 0.0f, -kPi / 2},
    {"AcrossZeroTheShortWay", 7 * kPi / 4, kPi / 4, kPi / 2},
    {"BackAcrossZero", kPi / 4, 7 * kPi / 4, -kPi / 2},
    {"SameDirectionIsNearlyZero", 1.0f, 1.0f, 0.0f},
    {"FullTurnApartIsTheSameDirection", 0.5f, 0.5f + 2 * kPi, 0.0f},
    {"WideTurnCounterClockwise", 0.0f, 3 * kPi / 4, 3 * kPi / 4},
    {"WideTurnClockwise", kPi, kPi / 4, -3 * kPi / 4},
    {"ThreeQuarterTurnIsAQuarterBack", 0.0f, 3 * kPi / 2, -kPi / 2},
};

class SignedAngle : public testing::TestWithParam<AngleCase> {};

TEST_P(SignedAngle, TurnsTheShortWayWithTheSignOfTheSide)
{
    const AngleCase& c = GetParam();
    // The clamp keeps acos off its ends: at most acos(0.9999999) ~ 4.5e-4 from 0 or pi.
    EXPECT_NEAR(SignedAngleBetween(c.a, c.b), c.expected, 1e-3f);
    EXPECT_GT(std::fabs(SignedAngleBetween(c.a, c.b)), 0.0f) << "the clamp keeps the angle off 0";
    EXPECT_LT(std::fabs(SignedAngleBetween(c.a, c.b)), kPi);
}

INSTANTIATE_TEST_SUITE_P(Directions, SignedAngle, testing::ValuesIn(kAngleCases),
                         test_support::CaseNameFrom(&AngleCase::name));

// The side test is cos a sin b - sin a cos b = sin(b - a): exactly 0 for equal angles, which
// counts as positive.
TEST(SignedAngleSide, ZeroSideCountsAsPositive)
{
    EXPECT_GT(SignedAngleBetween(0.0f, 0.0f), 0.0f);
    EXPECT_GT(SignedAngleBetween(kPi / 3, kPi / 3), 0.0f);
}

struct ScoreCase {
    const char* name;
    int32_t score;
    const char* expected;
};
void PrintTo(const ScoreCase& c, std::ostream* os)
{
    *os << c.name;
}

const ScoreCase kScoreCases[] = {
    {"Zero", 0, "0"},
    {"ThreeDigitsNoBlank", 999, "999"},
    {"FourDigits", 1000, "1 000"},
    {"Millions", 1234567, "1 234 567"},
    {"GroupsKeepTheirZeros", 1002003, "1 002 003"},
    {"SixDigits", 100000, "100 000"},
    {"Highest", 999999999, "999 999 999"},
    {"AboveTheHighestIsClamped", 1000000000, "999 999 999"},
    {"LargestIntIsClamped", 2147483647, "999 999 999"},
    {"NegativeIsClampedToZero", -5, "0"},
};

class ScoreGrouping : public testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreGrouping, WritesGroupsOfThreeApart)
{
    const ScoreCase& c = GetParam();
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    const int32_t written = FormatScoreGrouped(buffer, sizeof buffer, c.score);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(written, int32_t(std::strlen(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Scores, ScoreGrouping, testing::ValuesIn(kScoreCases),
                         test_support::CaseNameFrom(&ScoreCase::name));

// A buffer too small takes the front of the text, terminated, and nothing past its end.
TEST(ScoreGroupingBuffer, SmallBufferGetsACutTerminatedText)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatScoreGrouped(buffer, 6, 1234567), 5);
    EXPECT_STREQ(buffer, "1 234");
    EXPECT_EQ(buffer[6], 'x') << "nothing written past the size given";
    EXPECT_EQ(FormatScoreGrouped(buffer, 1, 42), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(FormatScoreGrouped(buffer, 0, 42), 0);
    EXPECT_EQ(FormatScoreGrouped(nullptr, 8, 42), 0);
    // Exactly the text and its terminator.
    char exact[10];
    EXPECT_EQ(FormatScoreGrouped(exact, sizeof exact, 123456789), 9);
    EXPECT_STREQ(exact, "123 456 7");
}

class ViewportScale : public testing::Test {
protected:
    ~ViewportScale() override { g_application = saved_; }
    CQApplication* saved_ = g_application;
    CQApplication app_;
};

// Pixels of the render resolution become pixels of the 1280 x 720 reference screen.
TEST_F(ViewportScale, PixelsBecomeReferenceUnits)
{
    g_application = &app_;
    app_.width = 1920;
    app_.height = 1080;
    float point[2] = {960.0f, 540.0f};
    ScreenToViewportScale(point);
    EXPECT_FLOAT_EQ(point[0], 640.0f);
    EXPECT_FLOAT_EQ(point[1], 360.0f);
    app_.width = 640;
    app_.height = 480;
    float corner[2] = {640.0f, -240.0f};
    ScreenToViewportScale(corner);
    EXPECT_FLOAT_EQ(corner[0], 1280.0f);
    EXPECT_FLOAT_EQ(corner[1], -360.0f);
}

TEST_F(ViewportScale, WithoutAResolutionThePointStays)
{
    g_application = &app_;
    float point[2] = {10.0f, 20.0f};
    ScreenToViewportScale(point);
    EXPECT_EQ(point[0], 10.0f);
    EXPECT_EQ(point[1], 20.0f);
    g_application = nullptr;
    ScreenToViewportScale(point);
    EXPECT_EQ(point[0], 10.0f);
    ScreenToViewportScale(nullptr);
}

} // namespace
