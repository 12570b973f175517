// The build information: the version texts the two built-in styles make from the compiler's
// date, the date and time line, a formatter of the game's own, and the window title.

#include "framework/modes/build_info.h"
#include "platform/app/window_shell.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

class BuildInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetBuildInfo(); }
    void TearDown() override
    {
        ResetBuildInfo();
        // No custom title was set before: the process starts without one.
        bSetWindowTitle(nullptr, 1);
    }

    static std::string Version()
    {
        char out[128] = "untouched";
        FormatBuildVersion(out, sizeof out);
        return out;
    }
    static std::string DateTime(size_t size = 128)
    {
        char out[128] = "untouched";
        GetBuildDateTime(out, size);
        return out;
    }
};

struct VersionCase {
    const char* name;
    const char* date;
    int32_t first;
    int32_t second;
    int32_t style;
    const char* expected;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuildVersionStyles : public BuildInfoTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(BuildVersionStyles, TextFromTheDateAndNumbers)
{
    const VersionCase& c = GetParam();
    SetBuildInfo(nullptr, c.first, c.second, c.date, "10:11:12", nullptr, c.style, nullptr);
    EXPECT_EQ(Version(), c.expected);
}

// Style 0: month, day, second number, first number; style 1: year, month, day, first number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildVersionStyles,
    ::testing::Values(VersionCase{"OctoberMonthDay", "Oct  9 2012", 1, 2, 0, "1009.02.0001"},
                      VersionCase{"OctoberYearMonth", "Oct  9 2012", 1, 2, 1, "12.10.09.0001"},
                      VersionCase{"JuneMatchesOnThreeCharacters", "Jun 15 2013", 7, 3, 0, "0615.03.0007"},
                      VersionCase{"JulyMatchesOnThreeCharacters", "Jul  4 2021", 12, 0, 1, "21.07.04.0012"},
                      VersionCase{"DecemberTwoDigitDay", "Dec 31 1999", 9999, 99, 1, "99.12.31.9999"},
                      VersionCase{"UnknownMonthIsThirteen", "Xyz  1 2010", 5, 6, 0, "1301.06.0005"},
                      VersionCase{"MonthIsCaseSensitive", "oct  9 2012", 1, 2, 0, "1309.02.0001"},
                      VersionCase{"TooShortForADay", "Oct", 1, 2, 0, "1000.02.0001"},
                      VersionCase{"NoDateGivesAnEmptyText", nullptr, 1, 2, 0, ""},
                      VersionCase{"NoDateGivesAnEmptyTextInStyleOne", nullptr, 1, 2, 1, ""}),
    test_support::CaseNameFrom(&VersionCase::name));

TEST_F(BuildInfoTest, EveryMonthOfTheTableIsFoundInOrder)
{
    const char* dates[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(BuildDateMonth(dates[i]), i + 1) << dates[i];
    EXPECT_EQ(BuildDateMonth("June"), 6);
    EXPECT_EQ(BuildDateMonth("Ju"), kBuildUnknownMonth);
    EXPECT_EQ(BuildDateMonth(nullptr), kBuildUnknownMonth);
}

TEST_F(BuildInfoTest, VersionTextIsBoundedByTheOutputSize)
{
    SetBuildInfo(nullptr, 123456, 2, "Oct  9 2012", "10:11:12", nullptr, kBuildDateStyleMonthDay, nullptr);
    char out[8];
    std::memset(out, 'x', sizeof out);
    FormatBuildVersion(out, 6);
    EXPECT_STREQ(out, "1009.");
    EXPECT_EQ(out[6], 'x') << "nothing written past the size";
}

TEST_F(BuildInfoTest, DateAndTimeAreJoinedWithAtAndEachCutToFifteenCharacters)
{
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", "10:11:12", nullptr, kBuildDateStyleMonthDay, nullptr);
    EXPECT_EQ(DateTime(), "Oct  9 2012 at 10:11:12");
    EXPECT_EQ(DateTime(10), "Oct  9 20") << "bounded by the size";

    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012 and more", "10:11:12.345678901", nullptr, 0, nullptr);
    EXPECT_EQ(DateTime(), "Oct  9 2012 and at 10:11:12.345678");
}

TEST_F(BuildInfoTest, MissingDateOrTimeGivesAnEmptyDateTime)
{
    SetBuildInfo(nullptr, 1, 2, nullptr, "10:11:12", nullptr, 0, nullptr);
    EXPECT_EQ(DateTime(), "");
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(DateTime(), "");
}

std::string g_formatted;

void OwnFormatter(char* out, size_t size, const char* const* versions, int32_t first, int32_t second,
                  const char* date, const char* time)
{
    snprintf(out, size, "%s/%s/%s %d %d %s %s", versions[0], versions[1], versions[2], int(first), int(second), date,
             time);
    g_formatted = out;
}

TEST_F(BuildInfoTest, AnotherStyleKeepsTheGivenFormatterWhichGetsEveryField)
{
    const char* versions[3] = {"a", "b", "c"};
    SetBuildInfo(versions, 4, 5, "Oct  9 2012", "10:11:12", nullptr, 7, &OwnFormatter);
    EXPECT_EQ(Version(), "a/b/c 4 5 Oct  9 2012 10:11:12");
}

TEST_F(BuildInfoTest, BuiltInStylesReplaceTheGivenFormatter)
{
    g_formatted.clear();
    const char* versions[3] = {"a", "b", "c"};
    SetBuildInfo(versions, 1, 2, "Oct  9 2012", "10:11:12", nullptr, kBuildDateStyleYearMonth, &OwnFormatter);
    EXPECT_EQ(Version(), "12.10.09.0001");
    EXPECT_TRUE(g_formatted.empty());
}

TEST_F(BuildInfoTest, WithoutAFormatterTheOutputIsLeftAlone)
{
    EXPECT_EQ(Version(), "untouched") << "nothing set yet";
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", "10:11:12", nullptr, 7, nullptr);
    EXPECT_EQ(Version(), "untouched");
}

TEST_F(BuildInfoTest, ProductTitleBecomesTheWindowTitleAndNoneLeavesIt)
{
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", "10:11:12", nullptr, 0, nullptr);
    // Without a custom title an unforced one is taken (non-zero): the build set none.
    EXPECT_NE(bSetWindowTitle("probe", 0), 0);
    bSetWindowTitle(nullptr, 1);
    static const char title[] = "Wendral Test";
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", "10:11:12", title, 0, nullptr);
    EXPECT_EQ(bSetWindowTitle("another", 0), 0) << "the product title is the custom title now";
}

} // namespace
