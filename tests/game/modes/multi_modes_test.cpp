// The multiplayer modes in a level from our world writer with real players: the frag limit,
// the clock, the collect mode's objectives and its freeze, the end's notice and ranking page,
// the results record's rank column, the ranking's places, place events and announcements,
// the end screen's published values, and the objective page's panel shown at the start.

#include "online_end_hooks.h"
#include "multi_mode_rig.h"
#include "game/menu/information_pages.h"
#include "game/modes/game_mode_hooks.h"
#include "game/modes/objective_page_seam.h"
#include "maths/animated_float.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using namespace multi_mode_rig;

class MultiModeLevel : public MultiModeRig {};

struct MultiFragLimitCase {
    const char* name;
    int32_t limit;
    std::vector<std::pair<int32_t, int32_t>> kills;  // killer, victim
};
void PrintTo(const MultiFragLimitCase& c, std::ostream* os) { *os << c.name; }

class MultiModeFragLimit : public MultiModeRig, public ::testing::WithParamInterface<MultiFragLimitCase> {};

// Each kill is followed by a frame; the game ends on the frame of the kill that first brings
// one killer's count to the limit, and not before.
TEST_P(MultiModeFragLimit, EndsOnTheKillThatReachesTheLimit)
{
    const MultiFragLimitCase& c = GetParam();
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeFrags, c.limit);
    Frame();
    // A limit of 0 or less is played as 1.
    const int32_t limit = c.limit > 0 ? c.limit : 1;
    std::array<int32_t, kGamePlayerCount> counts = {};
    size_t expectedEnd = c.kills.size();
    for (size_t k = 0; k < c.kills.size(); ++k)
        if (++counts[size_t(c.kills[k].first)] == limit && expectedEnd == c.kills.size())
            expectedEnd = k;
    for (size_t k = 0; k < c.kills.size(); ++k) {
        Kill(c.kills[k].first, c.kills[k].second);
        Frame();
        const bool shouldHaveEnded = k >= expectedEnd;
        ASSERT_EQ(Mode()->state == MultiModeState::Ended, shouldHaveEnded) << "after kill " << k;
    }
    EXPECT_EQ(Lines("OnNotifyGameEnd"), std::vector<std::string>{"OnNotifyGameEnd Mode"});
    ASSERT_EQ(Pauses().size(), 1u);
    EXPECT_EQ(Pauses()[0].open, 1);
    EXPECT_EQ(Pauses()[0].user, nullptr);
    EXPECT_EQ(Pauses()[0].menuCode, kRigRankingPage);
    EXPECT_EQ(Pauses()[0].options, 1u);
    // The deathmatch freezes nothing: a kill after the end still counts.
    const int32_t before = Stats(1)->block.frags;
    Kill(1, 0);
    EXPECT_EQ(Stats(1)->block.frags, before + 1);
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        EXPECT_EQ(Stats(i)->frozen, 0u);
}

const MultiFragLimitCase kMultiFragLimits[] = {
    {"ThirdFragOfOneKiller", 3, {{1, 0}, {1, 2}, {2, 3}, {1, 3}, {2, 0}}},
    {"SpreadKillsReachThreeLate", 3, {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {1, 2}, {2, 1}, {3, 2}, {1, 3}}},
    {"LimitOfOne", 1, {{3, 2}, {0, 1}}},
    {"ZeroLimitIsTakenAsOne", 0, {{2, 1}, {1, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeFragLimit, ::testing::ValuesIn(kMultiFragLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiModeLevel, NothingEndsBeforeTheStartAndAKillShortOfTheLimitPlaysOn)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    GameMenu.multiModeKind = kMultiModeFrags;
    GameMenu.objectiveValue = 1;
    Kill(0, 1);
    Frames(5);
    EXPECT_EQ(Mode()->state, MultiModeState::Waiting);
    StartGame(kMultiModeFrags, 3);
    Kill(0, 1);
    Frames(200);
    EXPECT_EQ(Mode()->state, MultiModeState::Running);
    EXPECT_TRUE(Lines("OnNotifyGameEnd").empty());
    EXPECT_TRUE(Pauses().empty());
}

struct MultiKindCase {
    const char* name;
    const char* modeClass;
    int32_t chosen;
    int32_t played;
};
void PrintTo(const MultiKindCase& c, std::ostream* os) { *os << c.name; }

class MultiModeKind : public MultiModeRig, public ::testing::WithParamInterface<MultiKindCase> {};

// Each mode plays its own two kinds; another (the menus chose for another mode) is refused
// with one message and the mode's first kind is played: the clock runs only for kind 0.
TEST_P(MultiModeKind, PlaysItsOwnKindsAndItsFirstForAnother)
{
    const MultiKindCase& c = GetParam();
    OpenLevel({c.modeClass});
    ASSERT_FALSE(HasFatalFailure());
    test_support::MessageCapture messages;
    StartGame(c.chosen, 50);
    const std::string prefix = DesignerClassOf(c.modeClass) + "::Begin:";
    EXPECT_EQ(messages.CountStartingWith(prefix), c.chosen == c.played ? 0 : 1);
    EXPECT_EQ(Mode()->kind, c.played);
    EXPECT_EQ(Mode()->timer.Running(), c.played == kMultiModeTime);
    const RankCriterion criteria[] = {RankCriterion::Frags, RankCriterion::Frags, RankCriterion::Points,
                                      RankCriterion::Pickups};
    EXPECT_EQ(Mode()->ranking.Criterion(), criteria[c.played]);
}

const MultiKindCase kMultiKinds[] = {
    {"DeathMatchTime", CModeMultiDeathMatch::kClassName, kMultiModeTime, kMultiModeTime},
    {"DeathMatchFrags", CModeMultiDeathMatch::kClassName, kMultiModeFrags, kMultiModeFrags},
    {"DeathMatchGivenPickups", CModeMultiDeathMatch::kClassName, kMultiModePickups, kMultiModeTime},
    {"DeathMatchGivenMinusOne", CModeMultiDeathMatch::kClassName, -1, kMultiModeTime},
    {"CollectPoints", CModeMultiCollecte::kClassName, kMultiModePoints, kMultiModePoints},
    {"CollectPickups", CModeMultiCollecte::kClassName, kMultiModePickups, kMultiModePickups},
    {"CollectGivenFrags", CModeMultiCollecte::kClassName, kMultiModeFrags, kMultiModePoints},
    {"CollectGivenSixteen", CModeMultiCollecte::kClassName, 16, kMultiModePoints},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeKind, ::testing::ValuesIn(kMultiKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The objective page (44) as the menus would answer the modes: the real page, its panel the
// level's string overlay "ObjectivePanel".
class MultiObjectivePage : public ObjectivePageSeam {
public:
    explicit MultiObjectivePage(CQWorldNode* panel) : page(panel), previous_(SetObjectivePageSeam(this))
    {
        ObjectiveParts parts;
        parts.panel = panel;
        page.SetParts(parts);
    }
    ~MultiObjectivePage() override { SetObjectivePageSeam(previous_); }
    ObjectivePageCalls* Find(MenuSystem*) override { return &page; }

    CWendral_MenuPage_ObjectifDescription page;

private:
    ObjectivePageSeam* previous_;
};

bool PanelShown(CQWorldNode* panel)
{
    return (panel->Flags() & kNodeShown) != 0;
}

bool PanelSliding(CQWorldNode* panel)
{
    return korvex::overlay::NodeOverlay(panel)->channels.channel[kOverlayPositionX].interpolator != kNoInterpolator;
}

class MultiModeObjective : public MultiModeRig, public ::testing::WithParamInterface<MultiKindCase> {};

// Every kind of both modes shows the page's panel when the game starts, and only then: not
// before "OnGameStart", without the solo modes' slide, the panel's text left as it was.
TEST_P(MultiModeObjective, TheGameStartShowsTheObjectivePanel)
{
    const MultiKindCase& c = GetParam();
    MultiLevel level;
    level.modeClass = c.modeClass;
    level.objectivePanel = true;
    OpenLevel(level);
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* panel = Named("ObjectivePanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(korvex::overlay::NodeOverlay(panel), nullptr);
    MultiObjectivePage objective(panel);
    panel->Show(0, 1);
    const std::u16string before = ShownText(static_cast<BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(panel)));
    Frames(3);
    EXPECT_FALSE(PanelShown(panel)) << "not before the start";
    test_support::MessageCapture messages;
    StartGame(c.chosen, 20);
    EXPECT_EQ(Mode()->kind, c.played);
    EXPECT_TRUE(PanelShown(panel));
    EXPECT_FALSE(PanelSliding(panel)) << "the panel is shown, not slid in";
    EXPECT_EQ(ShownText(static_cast<BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(panel))), before);
    EXPECT_EQ(messages.CountStartingWith("ShowObjectivePanel"), 0);
    panel->Show(0, 1);
    Frames(3);
    EXPECT_FALSE(PanelShown(panel)) << "shown once, at the start";
}

const MultiKindCase kMultiObjectiveKinds[] = {
    {"DeathMatchTime", CModeMultiDeathMatch::kClassName, kMultiModeTime, kMultiModeTime},
    {"DeathMatchFrags", CModeMultiDeathMatch::kClassName, kMultiModeFrags, kMultiModeFrags},
    {"CollectPoints", CModeMultiCollecte::kClassName, kMultiModePoints, kMultiModePoints},
    {"CollectPickups", CModeMultiCollecte::kClassName, kMultiModePickups, kMultiModePickups},
};
INSTANTIATE_TEST_SUITE_P(Kinds, MultiModeObjective, ::testing::ValuesIn(kMultiObjectiveKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an objective page in the menus the start says so once and the game runs.
TEST_F(MultiModeLevel, WithoutAnObjectivePageTheGameStartsAndSaysSoOnce)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    test_support::MessageCapture messages;
    StartGame(kMultiModeFrags, 2);
    EXPECT_EQ(messages.CountStartingWith("ShowObjectivePanel: the menus hold no objective page"), 1);
    EXPECT_EQ(Mode()->state, MultiModeState::Running);
    Kill(0, 1);
    Kill(0, 2);
    Frame();
    EXPECT_EQ(Mode()->state, MultiModeState::Ended);
}

// The clock: the objective in seconds, shown as m:ss, near its end once, the end at 0.
TEST_F(MultiModeLevel, TimedDeathMatchEndsWhenTheClockRunsOut)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeTime, 12);
    EXPECT_EQ(ShownText(TimerText()), u"0:12");
    Kill(2, 0);
    Kill(2, 1);
    Kill(2, 3);
    // Frame times do not add up exactly: the end comes within a frame of 12 s.
    int frames = 0;
    while (Mode()->state == MultiModeState::Running && frames < 800) {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 719);
    EXPECT_LE(frames, 721);
    EXPECT_EQ(Lines("OnTimerNearEnd"), std::vector<std::string>{"OnTimerNearEnd Mode"});
    EXPECT_EQ(Lines("OnNotifyGameEnd"), std::vector<std::string>{"OnNotifyGameEnd Mode"});
    EXPECT_EQ(Pauses().size(), 1u);
}

// A mode node without its designer record still plays: the clock counts without a text, the
// end is told, and with no ranking page to open it says so once and asks for none.
TEST_F(MultiModeLevel, AModeWithoutItsRecordEndsWithoutAPage)
{
    MultiLevel level;
    level.modeRecord = false;
    OpenLevel(level);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Mode()->fields.rankingPage, 0);
    EXPECT_EQ(Mode()->fields.timerText, nullptr);
    const std::u16string shown = ShownText(TimerText());
    test_support::MessageCapture messages;
    StartGame(kMultiModeTime, 2);
    Frames(130);
    EXPECT_EQ(Mode()->state, MultiModeState::Ended);
    EXPECT_EQ(messages.CountStartingWith("ModeMultiDeathMatch::EndGame:"), 1);
    EXPECT_TRUE(Pauses().empty());
    EXPECT_EQ(Lines("OnNotifyGameEnd"), std::vector<std::string>{"OnNotifyGameEnd Mode"});
    EXPECT_EQ(Lines("OnTimerNearEnd"), std::vector<std::string>{"OnTimerNearEnd Mode"});
    EXPECT_EQ(ShownText(TimerText()), shown) << "no text node: the overlay keeps its text";
}

struct MultiOnlineEndCase {
    const char* name;
    OnlineStartState online;
    int32_t kind;
    int32_t objective;
    std::vector<std::pair<int32_t, int32_t>> kills;  // killer, victim
    bool ends;
    size_t requests;
};
void PrintTo(const MultiOnlineEndCase& c, std::ostream* os) { *os << c.name; }

class MultiModeOnlineEnd : public MultiModeRig, public ::testing::WithParamInterface<MultiOnlineEndCase> {};

// The round's end is the online game's end: an online game's mode asks the online layer to end
// it once (flag 0), whatever ended the round, and asks nothing more after; offline it asks
// nothing, and a round still running asks nothing either.
TEST_P(MultiModeOnlineEnd, TheRoundsEndAsksTheOnlineLayerOnceOnlyOnline)
{
    const MultiOnlineEndCase& c = GetParam();
    OnlineEndHooks hooks;
    hooks.online = c.online;
    GameModeHooks* previous = SetGameModeHooks(&hooks);
    OpenLevel({});
    if (!HasFatalFailure()) {
        StartGame(c.kind, c.objective);
        Frame();
        for (const auto& [killer, victim] : c.kills) {
            Kill(killer, victim);
            Frame();
        }
        if (c.kind == kMultiModeTime)
            Frames(130);
        EXPECT_EQ(hooks.flags.size(), c.requests);
        Kill(0, 1);
        Frames(10);
        EXPECT_EQ(hooks.flags, std::vector<int32_t>(c.requests, 0)) << "once, with flag 0";
        EXPECT_EQ(Mode()->state == MultiModeState::Ended, c.ends);
        EXPECT_EQ(Lines("OnNotifyGameEnd").size(), c.ends ? 1u : 0u);
    }
    SetGameModeHooks(previous);
}

const MultiOnlineEndCase kMultiOnlineEnds[] = {
    {"OnlineFragLimit", OnlineStartState::kReady, kMultiModeFrags, 2, {{1, 0}, {1, 2}}, true, 1},
    {"OnlineClock", OnlineStartState::kReady, kMultiModeTime, 2, {}, true, 1},
    {"OnlineFragLimitOfOne", OnlineStartState::kReady, kMultiModeFrags, 1, {{3, 2}}, true, 1},
    {"OfflineFragLimit", OnlineStartState::kOffline, kMultiModeFrags, 2, {{1, 0}, {1, 2}}, true, 0},
    {"OfflineClock", OnlineStartState::kOffline, kMultiModeTime, 2, {}, true, 0},
    {"OnlineRoundStillRunning", OnlineStartState::kReady, kMultiModeFrags, 5, {{1, 0}}, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeOnlineEnd, ::testing::ValuesIn(kMultiOnlineEnds),
                         [](const auto& info) { return std::string(info.param.name); });

struct MultiCollectCase {
    const char* name;
    int32_t kind;
    int32_t objective;
    // Pickups of kind 1 taken by player 0, then player 1; the end is checked after each.
    int32_t takenByFirst;
    int32_t takenBySecond;
    bool ends;
};
void PrintTo(const MultiCollectCase& c, std::ostream* os) { *os << c.name; }

class MultiModeCollect : public MultiModeRig, public ::testing::WithParamInterface<MultiCollectCase> {};

// A pickup of kind 1 chained on kind 1 scores 150 times the chain: 150, 300, 450, 600, 750.
int32_t MultiChainedScore(int32_t taken)
{
    int32_t score = 0;
    for (int32_t i = 1; i <= taken; ++i)
        score += 150 * (i < 5 ? i : 5);
    return score;
}

TEST_P(MultiModeCollect, EndsAtTheObjectiveAndFreezesEveryPlayersStatistics)
{
    const MultiCollectCase& c = GetParam();
    OpenLevel({CModeMultiCollecte::kClassName});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(c.kind, c.objective);
    Frame();
    for (int32_t i = 0; i < c.takenByFirst; ++i)
        PickUp(0, 1);
    for (int32_t i = 0; i < c.takenBySecond; ++i)
        PickUp(1, 1);
    EXPECT_EQ(heroes_[0]->score, MultiChainedScore(c.takenByFirst));
    Frame();
    ASSERT_EQ(Mode()->state == MultiModeState::Ended, c.ends);
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        EXPECT_EQ(Stats(i)->frozen, c.ends ? 1u : 0u) << i;
    if (!c.ends)
        return;
    EXPECT_EQ(Stats(0)->block.points, MultiChainedScore(c.takenByFirst));
    EXPECT_EQ(Stats(1)->block.points, MultiChainedScore(c.takenBySecond));
    // Frozen: pickups and frags no longer count, for every player.
    const int32_t score = heroes_[2]->score;
    PickUp(2, 2);
    Kill(3, 2);
    EXPECT_EQ(Stats(2)->block.pickupsTaken, 0);
    EXPECT_EQ(heroes_[2]->score, score);
    EXPECT_EQ(Stats(3)->block.frags, 0);
    EXPECT_EQ(Lines("OnNotifyGameEnd").size(), 1u);
}

const MultiCollectCase kMultiCollects[] = {
    {"PickupsReachTheObjective", kMultiModePickups, 3, 3, 1, true},
    {"PickupsShortOfTheObjective", kMultiModePickups, 3, 2, 2, false},
    {"PointsReachTheObjective", kMultiModePoints, 900, 3, 0, true},
    {"PointsShortOfTheObjective", kMultiModePoints, 900, 2, 2, false},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeCollect, ::testing::ValuesIn(kMultiCollects),
                         [](const auto& info) { return std::string(info.param.name); });

struct MultiRankColumnCase {
    const char* name;
    const char* modeClass;
    int32_t kind;
    uint8_t column;
};
void PrintTo(const MultiRankColumnCase& c, std::ostream* os) { *os << c.name; }

class MultiModeRankColumn : public MultiModeRig, public ::testing::WithParamInterface<MultiRankColumnCase> {};

// The ranking page's results record, as its "OnGameEnd" hands it: the players write their
// rows, the mode the column (a byte offset into a row) and the descending direction; an empty
// slot's row is left as it was.
TEST_P(MultiModeRankColumn, TheModeNamesTheColumnAndThePlayersTheirRows)
{
    const MultiRankColumnCase& c = GetParam();
    OpenLevel({c.modeClass, 3});
    ASSERT_FALSE(HasFatalFailure());
    GameEndResultsRecord early;
    early.rankColumn = 99;
    PostGameEvent("OnGameEnd", nullptr, &early);
    EXPECT_EQ(early.rankColumn, 99) << "no game has begun";
    EXPECT_EQ(early.sortDirection, 0);

    StartGame(c.kind, 1000);
    Frame();
    Kill(2, 0);
    Kill(2, 1);
    Kill(1, 0);
    PickUp(0, 1);
    GameEndResultsRecord record;
    record.slots[3].score = -7;
    PostGameEvent("OnGameEnd", nullptr, &record);
    EXPECT_EQ(record.rankColumn, c.column);
    EXPECT_EQ(record.sortDirection, 1);
    const int32_t frags[] = {0, 1, 2};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.slots[i].frags, frags[i]) << i;
        EXPECT_EQ(record.slots[i].score, heroes_[i]->score) << i;
    }
    EXPECT_EQ(record.slots[0].pickupsTaken, 1);
    EXPECT_EQ(record.slots[3].score, -7);
    int32_t value = 0;
    ASSERT_TRUE(GameEndRankValue(&record, 2, &value));
    const int32_t expected[] = {heroes_[2]->score, 2, 0};
    EXPECT_EQ(value, expected[c.column / 4]);
}

const MultiRankColumnCase kMultiRankColumns[] = {
    {"TimeRanksFrags", CModeMultiDeathMatch::kClassName, kMultiModeTime, 4},
    {"FragsRankFrags", CModeMultiDeathMatch::kClassName, kMultiModeFrags, 4},
    {"PointsRankTheScore", CModeMultiCollecte::kClassName, kMultiModePoints, 0},
    {"PickupsRankPickups", CModeMultiCollecte::kClassName, kMultiModePickups, 8},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeRankColumn, ::testing::ValuesIn(kMultiRankColumns),
                         [](const auto& info) { return std::string(info.param.name); });

// Three players in four slots: the places follow the frags, ties keep the order they had, the
// empty slot comes last and has no place; a player that moves up to first or second is told.
TEST_F(MultiModeLevel, PlacesFollowTheCriterionWithTheEmptySlotLast)
{
    OpenLevel({CModeMultiDeathMatch::kClassName, 3});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeFrags, 100);
    Frame();
    const MultiModeRanking& ranking = Mode()->ranking;
    EXPECT_EQ(std::vector<int32_t>(ranking.Order(), ranking.Order() + 4), (std::vector<int32_t>{0, 1, 2, -1}));
    EXPECT_TRUE(Lines("OnBecame").empty()) << "the first places are no change";
    EXPECT_EQ(ranking.PlaceOf(3), kNoPlace);

    Kill(2, 0);
    Kill(2, 1);
    Kill(1, 0);
    Frame();
    EXPECT_EQ(std::vector<int32_t>(ranking.Order(), ranking.Order() + 4), (std::vector<int32_t>{2, 1, 0, -1}));
    const int32_t places[] = {2, 1, 0};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Stats(i)->block.place, places[i]) << i;
        EXPECT_EQ(ranking.PlaceOf(i), places[i]) << i;
    }
    EXPECT_EQ(Lines("OnBecame"), std::vector<std::string>{"OnBecameFirst Hero2 0"});

    // Player 0 draws level with player 1: a tie takes no one's place.
    Kill(0, 1);
    Frame();
    EXPECT_EQ(std::vector<int32_t>(ranking.Order(), ranking.Order() + 4), (std::vector<int32_t>{2, 1, 0, -1}));
    // And passes it: second.
    Kill(0, 2);
    Frame();
    EXPECT_EQ(std::vector<int32_t>(ranking.Order(), ranking.Order() + 4), (std::vector<int32_t>{2, 0, 1, -1}));
    EXPECT_EQ(Lines("OnBecame"), (std::vector<std::string>{"OnBecameFirst Hero2 0", "OnBecameSecond Hero 1"}));
}

// One step of an announcement case: the seconds the frame lasts, then the kills made before it.
struct MultiRankingStep {
    float seconds;
    std::vector<std::pair<int32_t, int32_t>> kills;
};
struct MultiAnnouncementCase {
    const char* name;
    int32_t players;
    std::vector<MultiRankingStep> steps;
    std::vector<std::string> announced;
};
void PrintTo(const MultiAnnouncementCase& c, std::ostream* os) { *os << c.name; }

class MultiModeAnnouncements : public MultiModeRig, public ::testing::WithParamInterface<MultiAnnouncementCase> {};

TEST_P(MultiModeAnnouncements, AnnouncesOnceWhatTheRulesSay)
{
    const MultiAnnouncementCase& c = GetParam();
    OpenLevel({CModeMultiDeathMatch::kClassName, c.players});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeFrags, 100);
    for (const MultiRankingStep& step : c.steps) {
        for (const auto& kill : step.kills)
            Kill(kill.first, kill.second);
        RankingFrame(step.seconds);
    }
    EXPECT_EQ(Lines("OnSpeakerSound"), c.announced);
}

const std::string kAnnouncedLostLead = "OnSpeakerSound Mode " + std::to_string(kRigLostLeadId);
const std::string kAnnouncedLostSecond = "OnSpeakerSound Mode " + std::to_string(kRigLostSecondId);
const std::string kAnnouncedLastToFirst = "OnSpeakerSound Mode " + std::to_string(kRigLastToFirstId);

// Places start in slot order (0 leads, the highest slot is last); after 31 s the times are
// kept. When a player jumps from last to first, the one it pushes from second to third has
// fallen within the window too: the two-player case keeps the rise alone.
const MultiAnnouncementCase kMultiAnnouncements[] = {
    {"LeaderFallingToThirdWithinFiveSeconds", 4,
     {{31.0f, {}}, {1.0f, {{1, 3}, {2, 3}}}, {1.0f, {}}, {1.0f, {}}, {1.0f, {}}},
     {kAnnouncedLostLead}},
    {"LeaderFallingToSecondIsNotAnnounced", 4, {{31.0f, {}}, {1.0f, {{1, 3}}}, {1.0f, {}}}, {}},
    {"LeaderFallingToThirdAfterMoreThanFiveSeconds", 4,
     {{31.0f, {}}, {1.0f, {{1, 3}}}, {6.0f, {}}, {1.0f, {{2, 3}, {2, 3}}}},
     {kAnnouncedLostSecond}},
    {"SecondFallingToFourthOfFour", 4, {{31.0f, {}}, {1.0f, {{0, 1}, {0, 1}, {2, 1}, {3, 1}}}, {1.0f, {}}},
     {kAnnouncedLostSecond}},
    {"LastTakingTheLeadWithinFifteenSeconds", 2, {{31.0f, {}}, {1.0f, {{1, 0}}}, {1.0f, {}}}, {kAnnouncedLastToFirst}},
    {"LastTakingTheLeadPushesSecondToThird", 4, {{31.0f, {}}, {1.0f, {{3, 0}}}, {1.0f, {}}},
     {kAnnouncedLastToFirst, kAnnouncedLostSecond}},
    {"ALeaderNotLastWithinFifteenSecondsIsNotAnnounced", 3,
     {{1.0f, {{0, 1}, {0, 1}, {2, 1}}}, {30.0f, {}}, {1.0f, {{2, 0}, {2, 0}}}, {1.0f, {}}},
     {}},
    {"NothingBeforeThirtySeconds", 4, {{1.0f, {}}, {1.0f, {{1, 3}, {2, 3}}}, {1.0f, {{3, 0}, {3, 0}, {3, 0}}}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, MultiModeAnnouncements, ::testing::ValuesIn(kMultiAnnouncements),
                         [](const auto& info) { return std::string(info.param.name); });

// The same rule over real frames, where the statistics age in the players' own pass: a
// leader pushed to third after 31 s is announced once, however long the game goes on. The
// players stay out of play, so that only the kills made here count.
TEST_F(MultiModeLevel, ALostLeadIsAnnouncedOnceOverRealFrames)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeFrags, 100);
    Frames(31 * 60);
    EXPECT_TRUE(Lines("OnSpeakerSound").empty());
    EXPECT_EQ(Stats(0)->block.place, 0);
    Kill(1, 3);
    Kill(2, 3);
    Frames(2);
    EXPECT_EQ(Stats(0)->block.place, 2);
    EXPECT_EQ(Lines("OnSpeakerSound"), std::vector<std::string>{kAnnouncedLostLead});
    Frames(10 * 60);
    EXPECT_EQ(Lines("OnSpeakerSound"), std::vector<std::string>{kAnnouncedLostLead});
    EXPECT_EQ(Stats(0)->block.timeSinceLeading, -1.0f);
    EXPECT_EQ(Mode()->state, MultiModeState::Running);
}

// Four computer players playing for real against a 60 s clock, frags coming from their own
// collisions: every frame the places are a permutation with the frags never rising down the
// order, each move told names a player that is then at that place, and the game ends once.
// A kill can come after the mode's update within a frame, so the test ranks once more, with
// no time passing, at each frame's end.
TEST_F(MultiModeLevel, APlayedGameKeepsConsistentPlacesAndEndsOnce)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeTime, 60, true);
    int frames = 0;
    size_t told = 0;
    while (Mode()->state == MultiModeState::Running && frames < 61 * 60) {
        Frame();
        ++frames;
        Mode()->ranking.Update(0.0f);
        const int32_t* order = Mode()->ranking.Order();
        bool seen[kGamePlayerCount] = {};
        for (int32_t place = 0; place < kGamePlayerCount; ++place) {
            const int32_t slot = order[place];
            ASSERT_TRUE(slot >= 0 && slot < kGamePlayerCount && !seen[slot]) << "frame " << frames;
            seen[slot] = true;
            ASSERT_EQ(Stats(slot)->block.place, place);
            if (place > 0) {
                ASSERT_LE(Stats(slot)->block.frags, Stats(order[place - 1])->block.frags) << "frame " << frames;
            }
        }
        const std::vector<std::string> moves = Lines("OnBecame");
        for (; told < moves.size(); ++told) {
            const bool first = moves[told].compare(0, 13, "OnBecameFirst") == 0;
            const int32_t place = first ? 0 : 1;
            const std::string expected = std::string(first ? "OnBecameFirst " : "OnBecameSecond ") +
                                         kHeroNames[order[place]] + " " + std::to_string(place);
            EXPECT_EQ(moves[told], expected) << "frame " << frames;
        }
    }
    EXPECT_EQ(Mode()->state, MultiModeState::Ended);
    EXPECT_GE(frames, 59 * 60);
    int32_t frags = 0;
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        frags += Stats(i)->block.frags;
    EXPECT_GT(frags, 0) << "the players met";
    EXPECT_EQ(Lines("OnNotifyGameEnd").size(), 1u);
    EXPECT_EQ(Lines("OnTimerNearEnd").size(), 1u);
}

// The end screen keeps its twelve values, read at its set-up and again at the end, and publishes
// the pickups; the points and frags names are left to the ranking page.
TEST_F(MultiModeLevel, EndScreenKeepsPointsFragsAndPickupsAndPublishesThePickups)
{
    OpenLevel({CModeMultiCollecte::kClassName, 4, 0, true});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(endScreen_, nullptr);
    StartGame(kMultiModePickups, 4);
    Frame();
    Kill(1, 0);
    Kill(1, 3);
    Kill(2, 3);
    for (int i = 0; i < 4; ++i)
        PickUp(3, 1);
    PickUp(0, 2);
    Frame();
    ASSERT_EQ(Mode()->state, MultiModeState::Ended);
    const int32_t points[] = {150, 0, 0, MultiChainedScore(4)};
    const int32_t frags[] = {0, 2, 1, 0};
    const int32_t pickups[] = {1, 0, 0, 4};
    const char* const formats[] = {"P%d_POINTS", "P%d_MAXFRAGS", "P%d_MAXPICKUPSTAKEN"};
    const int32_t* expected[] = {points, frags, pickups};
    for (int kind = 0; kind < 3; ++kind)
        for (int32_t player = 0; player < 4; ++player) {
            char name[32];
            std::snprintf(name, sizeof name, formats[kind], int(player + 1));
            EXPECT_EQ(endScreen_->values[kind][player], expected[kind][player]) << name;
            InterfaceVariable entry{};
            entry.nameHash = HashName(name);
            if (kind != 2) {
                EXPECT_EQ(g_interfaceVariables->Lookup(&entry), 0) << name << " is the ranking page's";
                continue;
            }
            ASSERT_EQ(g_interfaceVariables->Lookup(&entry), 1) << name;
            EXPECT_EQ(InterfaceVariableAsInt(&entry, -1), expected[kind][player]) << name;
        }
}

// Running frames of four players (ranking, clock, mode) take nothing from the heap: run with
// a default heap that has no room left, nothing asks it for a block, while the clock's text
// is rewritten each second. (The rig's event log allocates: the kill's move to first is
// ranked before.)
TEST_F(MultiModeLevel, AFrameAllocatesNothing)
{
    OpenLevel({});
    ASSERT_FALSE(HasFatalFailure());
    StartGame(kMultiModeTime, 600);
    Frames(3);
    Kill(1, 0);
    Frame();
    const std::u16string before = ShownText(TimerText());
    {
        test_support::FullHeap full;
        test_support::AllocatorMessageCapture messages;
        {
            test_support::RedirectDefaultHeap redirect(full.get());
            for (int i = 0; i < 150; ++i)
                Mode()->OnSectorUpdate();
        }
        EXPECT_EQ(messages.Text(), "");
    }
    EXPECT_EQ(Mode()->state, MultiModeState::Running);
    EXPECT_EQ(Lines("OnBecameFirst"), std::vector<std::string>{"OnBecameFirst Hero1 0"});
    EXPECT_NE(ShownText(TimerText()), before) << "the clock's text was rewritten";
    EXPECT_LT(Mode()->timer.Remaining(), 600.0f - 2.4f);
}

} // namespace
} // namespace resource_tests
