// The modes' page calls without menus: each objective call says that there is no page 44 and
// shows nothing, a mode information index outside 0-15 is refused before the page is sought,
// and the end of a won level unlocks nothing without page 54 or outside the 128 level rows.

#include "game/modes/objective_page.h"

#include "game/modes/solo_modes.h"
#include "game/world/game_globals.h"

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

namespace {

struct EndSoloLevelCase {
    const char* name;
    int32_t level;
    const char* said;
};

void PrintTo(const EndSoloLevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndSoloWithoutMenus : public ::testing::TestWithParam<EndSoloLevelCase> {
protected:
    void SetUp() override { savedLevel_ = CurrentSoloLevel; }
    void TearDown() override { CurrentSoloLevel = savedLevel_; }
    int32_t savedLevel_ = 0;
};

// A won level unlocks through page 54 only for one of the 128 level rows; with no page or
// another row nothing is written and one message says which.
TEST_P(EndSoloWithoutMenus, UnlocksNothingAndSaysWhy)
{
    const EndSoloLevelCase& c = GetParam();
    CurrentSoloLevel = c.level;
    test_support::MessageCapture messages;
    EXPECT_FALSE(CWendralEndSolo::LevelWon());
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].find(c.said), std::string::npos) << messages.Messages()[0];
}

const EndSoloLevelCase kEndSoloLevels[] = {
    {"FirstRowWithoutPage", 0, "no level selection page"},
    {"LastRowWithoutPage", 127, "no level selection page"},
    {"RowAboveTheTable", 128, "not one of the 128"},
    {"FarRow", 4000, "not one of the 128"},
    {"NoLevel", -1, "not one of the 128"},
};
INSTANTIATE_TEST_SUITE_P(Table, EndSoloWithoutMenus, ::testing::ValuesIn(kEndSoloLevels),
                         [](const ::testing::TestParamInfo<EndSoloLevelCase>& info) { return std::string(info.param.name); });

} // namespace
