// The objective page's calls without menus: each call says once that there is no page 44 and
// shows nothing, and a mode information index outside 0-15 is refused before the page is sought.

#include "game/modes/objective_page.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ObjectiveCallCase {
    const char* name;
    int32_t modeInformation;
    const char* said;
};

void PrintTo(const ObjectiveCallCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectiveCallsWithoutMenus : public ::testing::TestWithParam<ObjectiveCallCase> {};

TEST_P(ObjectiveCallsWithoutMenus, ShowNothingWithOneMessage)
{
    const ObjectiveCallCase& c = GetParam();
    ASSERT_EQ(FindObjectivePage(), nullptr) << "no main menus here";
    test_support::MessageCapture messages;
    EXPECT_FALSE(ShowSoloObjective(c.modeInformation, 5, nullptr));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].find(c.said), std::string::npos) << messages.Messages()[0];
}

const ObjectiveCallCase kObjectiveCalls[] = {
    {"FirstInformation", 0, "no objective page"},
    {"LastInformation", 15, "no objective page"},
    {"InformationSixteen", 16, "outside 0-15"},
    {"NegativeInformation", -1, "outside 0-15"},
};
INSTANTIATE_TEST_SUITE_P(Table, ObjectiveCallsWithoutMenus, ::testing::ValuesIn(kObjectiveCalls),
                         [](const ::testing::TestParamInfo<ObjectiveCallCase>& info) { return std::string(info.param.name); });

TEST(ObjectivePanelWithoutMenus, SaysSoEachCall)
{
    test_support::MessageCapture messages;
    EXPECT_FALSE(ShowObjectivePanel());
    EXPECT_FALSE(ShowObjectivePanel());
    EXPECT_EQ(messages.CountStartingWith("ShowObjectivePanel"), 2);
}

} // namespace
