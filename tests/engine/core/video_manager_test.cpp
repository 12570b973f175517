// The video manager's stream groups: pushes counted per exact name, pops, stops, counted pauses
// by name, long names cut to the name field, and every group gone with PopAll and with the
// manager.

#include "engine/core/video_manager.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

class VideoManagerTest : public testing::Test {
protected:
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const CQVideoStreamGroup* at = manager_.FirstGroup(); at != nullptr; at = manager_.NextGroup(at))
            names.push_back(at->name);
        return names;
    }

    CQVideoManager manager_;
};

TEST_F(VideoManagerTest, NewGroupStartsAtOnePushFullVolumeUnpaused)
{
    const CQVideoStreamGroup* group = manager_.PushVideoStreamGroup("Intro", 0.0f, 0);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name, "Intro");
    EXPECT_EQ(group->nameHash, HashNameExact("Intro"));
    EXPECT_EQ(group->pushCount, 1);
    EXPECT_EQ(group->volume, 127);
    EXPECT_EQ(group->pauseCount, 0);
    EXPECT_EQ(group->pending, 0);
    EXPECT_EQ(manager_.FindGroup(HashNameExact("Intro")), group);
}

TEST_F(VideoManagerTest, PushingANameAgainCountsItAndEachPopTakesOnePushAway)
{
    CQVideoStreamGroup* first = manager_.PushVideoStreamGroup("Intro", 0.0f, 0);
    EXPECT_EQ(manager_.PushVideoStreamGroup("Intro", 1.0f, 5), first);
    EXPECT_EQ(manager_.PushVideoStreamGroup("Intro", 0.0f, 0), first);
    ASSERT_EQ(manager_.GroupCount(), 1);
    EXPECT_EQ(first->pushCount, 3);

    const uint32_t hash = HashNameExact("Intro");
    const int expectedCounts[] = {2, 1};
    for (int expected : expectedCounts) {
        EXPECT_EQ(manager_.PopVideoStreamGroup(hash, 0.0f), 1);
        ASSERT_EQ(manager_.FindGroup(hash), first);
        EXPECT_EQ(first->pushCount, expected);
    }
    EXPECT_EQ(manager_.PopVideoStreamGroup(hash, 0.0f), 1);
    EXPECT_EQ(manager_.FindGroup(hash), nullptr);
    EXPECT_EQ(manager_.GroupCount(), 0);
    EXPECT_EQ(manager_.PopVideoStreamGroup(hash, 0.0f), 0);
}

TEST_F(VideoManagerTest, NamesAreCaseSensitive)
{
    manager_.PushVideoStreamGroup("Intro", 0.0f, 0);
    // The lower-case name's hash is another group's: nothing is popped.
    EXPECT_EQ(manager_.PopVideoStreamGroup(HashNameExact("intro"), 0.0f), 0);
    EXPECT_EQ(manager_.PopVideoStreamGroup(HashName("intro"), 0.0f), 0);
    EXPECT_EQ(manager_.GroupCount(), 1);
    // And a lower-case push makes a second group.
    manager_.PushVideoStreamGroup("intro", 0.0f, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Intro", "intro"}));
    EXPECT_EQ(manager_.PauseByName("INTRO"), 0);
    EXPECT_EQ(manager_.FindGroup(HashNameExact("Intro"))->pauseCount, 0);
}

struct NameCase {
    const char* name;
    std::string whole;
    std::string kept;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoGroupNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(VideoGroupNameTest, FieldKeepsAtMost31CharactersAndTheHashIsOfTheWholeName)
{
    const NameCase& c = GetParam();
    CQVideoManager manager;
    const CQVideoStreamGroup* group = manager.PushVideoStreamGroup(c.whole.c_str(), 0.0f, 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::string(group->name), c.kept);
    EXPECT_EQ(manager.FindGroup(HashNameExact(c.whole.c_str())), group);
    // Pushing, pausing and popping by the whole name all reach the same group.
    EXPECT_EQ(manager.PushVideoStreamGroup(c.whole.c_str(), 0.0f, 0), group);
    EXPECT_EQ(manager.PauseByName(c.whole.c_str()), 1);
    EXPECT_EQ(manager.PopVideoStreamGroup(HashNameExact(c.whole.c_str()), 0.0f), 1);
    EXPECT_EQ(manager.PopVideoStreamGroup(HashNameExact(c.whole.c_str()), 0.0f), 1);
    EXPECT_EQ(manager.GroupCount(), 0);
}

const std::string k31(31, 'a');
const NameCase kNameCases[] = {
    {"Short", "Intro", "Intro"},
    {"Exactly31", k31, k31},
    {"Of32", k31 + "b", k31},
    {"Of40", k31 + "bcdefghij", k31},
};

INSTANTIATE_TEST_SUITE_P(Names, VideoGroupNameTest, testing::ValuesIn(kNameCases),
                         test_support::CaseNameFrom(&NameCase::name));

TEST_F(VideoManagerTest, LongNamesSharingTheirFirst31CharactersAreTwoGroups)
{
    const std::string a = k31 + "x";
    const std::string b = k31 + "y";
    CQVideoStreamGroup* first = manager_.PushVideoStreamGroup(a.c_str(), 0.0f, 0);
    CQVideoStreamGroup* second = manager_.PushVideoStreamGroup(b.c_str(), 0.0f, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager_.PauseByName(b.c_str()), 1);
    EXPECT_EQ(first->pauseCount, 0);
    EXPECT_EQ(second->pauseCount, 1);
}

enum class PauseOp { Pause, Resume, Pop, Push, Stop };

struct PauseStep {
    PauseOp op;
    int answer;      // of the call
    int pauseCount;  // of the group afterwards
};

struct PauseCase {
    const char* name;
    std::vector<PauseStep> steps;
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoGroupPauseTest : public testing::TestWithParam<PauseCase> {};

// The group "Cutscene" is pushed twice first, so a pop in the middle leaves it in place.
TEST_P(VideoGroupPauseTest, PausesAreCountedByName)
{
    CQVideoManager manager;
    manager.PushVideoStreamGroup("Cutscene", 0.0f, 0);
    manager.PushVideoStreamGroup("Cutscene", 0.0f, 0);
    const uint32_t hash = HashNameExact("Cutscene");
    int index = 0;
    for (const PauseStep& step : GetParam().steps) {
        int answer = -1;
        switch (step.op) {
        case PauseOp::Pause: answer = manager.PauseByName("Cutscene"); break;
        case PauseOp::Resume: answer = manager.ResumeByName("Cutscene"); break;
        case PauseOp::Pop: answer = manager.PopVideoStreamGroup(hash, 0.0f); break;
        case PauseOp::Push: answer = manager.PushVideoStreamGroup("Cutscene", 0.0f, 0) != nullptr ? 1 : 0; break;
        case PauseOp::Stop: answer = manager.StopGroup(hash, 0.0f); break;
        }
        EXPECT_EQ(answer, step.answer) << "step " << index;
        const CQVideoStreamGroup* group = manager.FindGroup(hash);
        ASSERT_NE(group, nullptr) << "step " << index;
        EXPECT_EQ(group->pauseCount, step.pauseCount) << "step " << index;
        ++index;
    }
}

const PauseCase kPauseCases[] = {
    {"TwoPausesNeedTwoResumesAndAThirdAnswers0",
     {{PauseOp::Pause, 1, 1},
      {PauseOp::Pause, 0, 2},
      {PauseOp::Resume, 1, 1},
      {PauseOp::Resume, 1, 0},
      {PauseOp::Resume, 0, 0}}},
    {"ResumeOfAnUnpausedGroupAnswers0", {{PauseOp::Resume, 0, 0}, {PauseOp::Pause, 1, 1}}},
    {"PausedAgainAfterResumeIsAFirstPauseAgain",
     {{PauseOp::Pause, 1, 1}, {PauseOp::Resume, 1, 0}, {PauseOp::Pause, 1, 1}}},
    {"PopClearsThePauses",
     {{PauseOp::Pause, 1, 1}, {PauseOp::Pause, 0, 2}, {PauseOp::Pop, 1, 0}, {PauseOp::Resume, 0, 0}}},
    {"StopClearsThePauses", {{PauseOp::Pause, 1, 1}, {PauseOp::Stop, 1, 0}, {PauseOp::Pause, 1, 1}}},
    {"PushKeepsThePauses", {{PauseOp::Pause, 1, 1}, {PauseOp::Push, 1, 1}, {PauseOp::Resume, 1, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, VideoGroupPauseTest, testing::ValuesIn(kPauseCases),
                         test_support::CaseNameFrom(&PauseCase::name));

TEST_F(VideoManagerTest, UnknownNamesAndNullAnswerZero)
{
    EXPECT_EQ(manager_.PushVideoStreamGroup(nullptr, 0.0f, 0), nullptr);
    EXPECT_EQ(manager_.PauseByName("Nothing"), 0);
    EXPECT_EQ(manager_.ResumeByName("Nothing"), 0);
    EXPECT_EQ(manager_.PauseByName(nullptr), 0);
    EXPECT_EQ(manager_.ResumeByName(nullptr), 0);
    EXPECT_EQ(manager_.StopGroup(HashNameExact("Nothing"), 0.0f), 0);
    EXPECT_EQ(manager_.PopVideoStreamGroup(HashNameExact("Nothing"), 0.0f), 0);
    EXPECT_EQ(manager_.GroupCount(), 0);
}

TEST_F(VideoManagerTest, StopGroupLeavesThePushesAlone)
{
    CQVideoStreamGroup* group = manager_.PushVideoStreamGroup("Loop", 0.0f, 0);
    manager_.PushVideoStreamGroup("Loop", 0.0f, 0);
    EXPECT_EQ(manager_.StopGroup(HashNameExact("Loop"), 0.5f), 1);
    EXPECT_EQ(group->pushCount, 2);
    EXPECT_EQ(manager_.GroupCount(), 1);
}

TEST_F(VideoManagerTest, GroupsKeepTheOrderTheyWerePushedIn)
{
    for (const char* name : {"C", "A", "B", "A"})
        manager_.PushVideoStreamGroup(name, 0.0f, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A", "B"}));
    manager_.PopVideoStreamGroup(HashNameExact("C"), 0.0f);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
    manager_.PushVideoStreamGroup("C", 0.0f, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(VideoManagerTest, PopAllFreesEveryGroupWhateverItsPushCount)
{
    manager_.PushVideoStreamGroup("Menu", 0.0f, 0);
    manager_.PushVideoStreamGroup("Attract", 0.0f, 0);
    manager_.PushVideoStreamGroup("Attract", 0.0f, 0);
    manager_.PauseByName("Attract");
    manager_.PopAll(0.0f);
    EXPECT_EQ(manager_.GroupCount(), 0);
    EXPECT_EQ(manager_.FirstGroup(), nullptr);
    // The list works again afterwards.
    EXPECT_NE(manager_.PushVideoStreamGroup("Menu", 0.0f, 0), nullptr);
    EXPECT_EQ(manager_.FindGroup(HashNameExact("Menu"))->pushCount, 1);
}

} // namespace
