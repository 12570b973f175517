// A local four-player deathmatch in the shipped game, seen from outside its process: the game
// copy (tests/helpers/wendral_copy.cpp) is told the round's frag limit and each slot's frags. A
// person's keys take the title page to the main menu, from which the copy starts the round in the
// deathmatch arena with four computer players, as a lobby would, and credits each slot's frags
// through the game's own deaths. The round's mode ends it on the frag limit and opens the ranking
// page over the paused game, whose rows, read back from the screen, show the players' avatars
// (each slot its own flat colour, content/worlds/w_MenuWendral/rank_avatar_*.texture) in the order
// of their frags, best first, equal counts in slot order. Alt+F4 then ends the game with code 0.

#include "support/game_copy.h"
#include "support/game_road.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;

struct DeathMatchCase {
    const char* name;
    int limit;
    std::array<int, 4> frags;
    // The slot the ranking shows in each row, best first.
    std::array<int, 4> rows;
};

// The avatars' colours by slot (skin): red, green, blue, yellow.
constexpr uint32_t kMatchAvatarColours[4] = {0xFF3030, 0x30FF30, 0x3030FF, 0xFFFF30};
// The inner part of each row's 48-unit avatar (x -100; y 90, 30, -30, -90 about the centre of the
// 640 x 480 screen, y up).
constexpr test_support::ShotRegion kMatchAvatarRows[4] = {
    {0.319f, 0.279f, 0.369f, 0.346f},
    {0.319f, 0.404f, 0.369f, 0.471f},
    {0.319f, 0.529f, 0.369f, 0.596f},
    {0.319f, 0.654f, 0.369f, 0.721f},
};
constexpr int kMatchAvatarTolerance = 24;
// What each look names: the row and the slot it wants there.
const char* const kMatchRowLooks[4][4] = {
    {"row 1: slot 0's red", "row 1: slot 1's green", "row 1: slot 2's blue", "row 1: slot 3's yellow"},
    {"row 2: slot 0's red", "row 2: slot 1's green", "row 2: slot 2's blue", "row 2: slot 3's yellow"},
    {"row 3: slot 0's red", "row 3: slot 1's green", "row 3: slot 2's blue", "row 3: slot 3's yellow"},
    {"row 4: slot 0's red", "row 4: slot 1's green", "row 4: slot 2's blue", "row 4: slot 3's yellow"},
};

// The title font's gold in the title's band (content/worlds/w_MenuWendral/title_font.font).
constexpr uint32_t kMatchTitleGold = 0xFFC020;
constexpr test_support::ShotRegion kMatchTitleRegion{0.15f, 0.08f, 0.85f, 0.30f};
// The frags are credited as the players come into play, a few seconds after the round starts,
// one every 0.4 s at most.
constexpr unsigned kMatchRoundMs = 90000;

std::string DeathMatchValue(const DeathMatchCase& c)
{
    std::string value = "w_DeathMatchArena:" + std::to_string(c.limit) + ":";
    for (size_t s = 0; s < c.frags.size(); ++s)
        value += (s > 0 ? "," : "") + std::to_string(c.frags[s]);
    return value;
}

size_t MatchLogCount(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The copy's script, given for the copies this test starts only.
class ScopedDeathMatch {
public:
    explicit ScopedDeathMatch(const std::string& value)
    {
        SetEnvironmentVariableA(test_support::kDeathMatchVariable, value.c_str());
    }
    ~ScopedDeathMatch() { SetEnvironmentVariableA(test_support::kDeathMatchVariable, nullptr); }
    ScopedDeathMatch(const ScopedDeathMatch&) = delete;
    ScopedDeathMatch& operator=(const ScopedDeathMatch&) = delete;
};

class DeathMatchRoad : public ::testing::TestWithParam<DeathMatchCase> {};

TEST_P(DeathMatchRoad, TheRoundEndsOnItsFragLimitAndTheRankingRowsFollowTheFrags)
{
    const DeathMatchCase& c = GetParam();
    ScopedDeathMatch script(DeathMatchValue(c));
    GameRoad road;
    ASSERT_TRUE(road.Start());

    const RoadStep title{"the title shows",
                         {},
                         {"CQMode_World: world \"w_frontendwend\" running"},
                         {{"the game's name", kMatchTitleRegion, kMatchTitleGold, 24, 0.25}}};
    // Start on the title page raises the no-profile confirmation, which Return answers yes; the
    // main menu then shows, and the copy starts the round from it.
    RoadKey start = test_support::RoadPress(test_support::kRoadScanSpace);
    start.beforeMs = 2000;
    RoadStep round{"the main menu starts the deathmatch",
                   {start, test_support::RoadPress(test_support::kRoadScanEnter)},
                   {"wendral_copy: a deathmatch to " + std::to_string(c.limit) + " frags starts in w_DeathMatchArena",
                    "CQMode_World: world \"w_deathmatcharena\" running", "the game starts with 4 players",
                    "wendral_copy: the deathmatch ended"},
                   {}};
    round.waitMs = kMatchRoundMs;
    RoadStep ranking{"the ranking page shows the players by their frags", {}, {}, {}};
    for (size_t row = 0; row < 4; ++row) {
        const int slot = c.rows[row];
        ranking.looks.push_back(
            {kMatchRowLooks[row][slot], kMatchAvatarRows[row], kMatchAvatarColours[slot], kMatchAvatarTolerance, 0.8});
    }
    ASSERT_TRUE(road.Run({title, round, ranking}));

    // The round ended on its limit: only once every frag was in, the leader's last among them.
    const std::string log = road.Log();
    const size_t ended = log.find("wendral_copy: the deathmatch ended");
    ASSERT_NE(ended, std::string::npos) << log;
    const std::string beforeTheEnd = log.substr(0, ended);
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(MatchLogCount(beforeTheEnd, "wendral_copy: slot " + std::to_string(slot) + " fragged"),
                  size_t(c.frags[slot]))
            << "slot " << slot << "\n"
            << log;
    EXPECT_EQ(MatchLogCount(log, "wendral_copy: the deathmatch ended"), 1u) << log;

    ASSERT_TRUE(road.Run({test_support::RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
}

// The leader in the third slot, the others all apart; and two slots tied behind the leader, whom
// the ranking keeps in slot order.
const DeathMatchCase kDeathMatchCases[] = {
    {"LeaderInTheThirdSlot", 3, {1, 0, 3, 2}, {2, 3, 0, 1}},
    {"TwoSlotsTiedBehindTheLeader", 2, {0, 1, 1, 2}, {3, 1, 2, 0}},
};

INSTANTIATE_TEST_SUITE_P(Rounds, DeathMatchRoad, ::testing::ValuesIn(kDeathMatchCases),
                         [](const ::testing::TestParamInfo<DeathMatchCase>& info) { return info.param.name; });

} // namespace
