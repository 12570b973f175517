// Online play in the shipped game, seen and driven from outside its processes: the test starts
// its own online directory on a free port of 127.0.0.1 and game copies that meet at it (every
// wait bounded; the copies end by Alt+F4, the directory with the test). A player signs in at
// the title page (accept, not start, asks the user system, which signs the player in online
// while the service is), the main menu's last item opens the online menus over the front end,
// and the match types show as the list's cloned items, read back from the screen: the
// highlighted one in the online font's white, the others dimmed, over the dim cover that hides
// the front end's items. Two copies then meet: one creates a match, the other finds it in its
// match list and joins, and both lobbies show the two players. While the online menus are up
// the main menu beneath takes none of their keys; once they are put away it does again. The host then starts the
// lobby's game, which ends with its score uploaded, and the guest's leaderboard viewer shows
// it; back in the front end, each copy's menus show their page after the game over the main
// menu, whose back takes them to their lobby again. A copy whose directory does not answer
// plays offline and says so once.

#include "support/game_copy.h"
#include "support/game_road.h"
#include "support/online_directory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;

// Left Shift's scan code.
constexpr uint16_t kRoadScanLeftShift = 0x2A;

// The online font's ink, the dimmed items' grey (three quarters of the template's colour) and
// the main menu's white (content/worlds/w_Online, w_MenuWendral).
constexpr uint32_t kOnlineWhite = 0xFFFFFF;
constexpr uint32_t kOnlineDimmed = 0xBEBEBE;
constexpr int kOnlineInkTolerance = 24;
// The match-type items, each 50 units below the one before, and the main menu's last item
// (play online, at -160) and third (exit, at -80), at 640 x 480.
constexpr test_support::ShotRegion kOnlineFirstItem{0.25f, 0.20f, 0.75f, 0.28f};
constexpr test_support::ShotRegion kOnlineSecondItem{0.25f, 0.30f, 0.75f, 0.37f};
constexpr test_support::ShotRegion kOnlineThirdItem{0.25f, 0.40f, 0.75f, 0.47f};
constexpr test_support::ShotRegion kMainMenuLastItem{0.30f, 0.78f, 0.70f, 0.86f};
constexpr test_support::ShotRegion kMainMenuExitItem{0.30f, 0.62f, 0.70f, 0.70f};
// The main menu's first item (play, at 80), and the highlight bar's blue behind the highlighted
// item (420 x 56), seen while the online menus' cover is away.
constexpr test_support::ShotRegion kMainMenuFirstItem{0.30f, 0.30f, 0.70f, 0.37f};
constexpr uint32_t kMainMenuHighlightBlue = 0x2050C0;
constexpr int kMainMenuHighlightTolerance = 40;

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

test_support::RoadOptions OnlineRoadOptions(uint16_t port, const char* name)
{
    test_support::RoadOptions options;
    options.arguments = "onlinedirectory=127.0.0.1:" + std::to_string(port) + " onlinename=" + name;
    return options;
}

// The title page shows (the game's name in the title font's gold), then accept on it signs the
// player in and goes on to the main menu, whose items show.
std::vector<RoadStep> SignedInAtTheTitle()
{
    const RoadStep title{"the title shows",
                         {},
                         {"CQMode_World: world \"w_frontendwend\" running"},
                         {{"the game's name", {0.15f, 0.08f, 0.85f, 0.30f}, 0xFFC020, kOnlineInkTolerance, 0.25}}};
    RoadKey accept = test_support::RoadPress(test_support::kRoadScanEnter);
    // The title shows while the boot's reveal still runs; its page takes input once that is done.
    accept.beforeMs = 2000;
    const RoadStep menu{"accept on the title signs the player in and shows the main menu",
                        {accept},
                        {},
                        {{"the main menu's last item", kMainMenuLastItem, kOnlineWhite, kOnlineInkTolerance, 0.02}}};
    return {title, menu};
}

// Up from the first item wraps the highlight to the main menu's last item, whose select opens
// the online menus on the match types.
RoadStep PlayOnlineShowsTheMatchTypes()
{
    RoadKey up = test_support::RoadPress(test_support::kRoadScanUp, true);
    // A press seen by more frames than one runs the item's list again; the menus open once.
    RoadKey select = test_support::RoadPress(test_support::kRoadScanSpace);
    select.holdMs = 30;
    return {"play online shows the match types over the front end",
            {up, select},
            {},
            {{"the highlighted match type in white", kOnlineFirstItem, kOnlineWhite, kOnlineInkTolerance, 0.1},
             {"the second dimmed", kOnlineSecondItem, kOnlineDimmed, 8, 0.1},
             {"the second not white", kOnlineSecondItem, kOnlineWhite, 8, 0.005, true},
             {"the third dimmed", kOnlineThirdItem, kOnlineDimmed, 8, 0.1},
             {"the front end's items under the cover", kMainMenuExitItem, kOnlineWhite, 40, 0.005, true}}};
}

std::vector<RoadStep> ThenShowTheMatchTypes(std::vector<RoadStep> steps)
{
    steps.push_back(PlayOnlineShowsTheMatchTypes());
    return steps;
}

// The match menu's keys (content/worlds/w_Online.world's OnlinePad): each press moves the list
// once, so these keep the road's ordinary hold.
RoadKey OnlineMenuPress(uint16_t scan, bool extended = false)
{
    return test_support::RoadPress(scan, extended);
}

// The match types, the second and third highlighted (online white) after a press down.
RoadStep MatchTypeHighlighted(const char* name, const test_support::ShotRegion& region)
{
    return {name,
            {OnlineMenuPress(test_support::kRoadScanDown, true)},
            {},
            {{"the match type highlighted", region, kOnlineWhite, kOnlineInkTolerance, 0.1}}};
}

TEST(OnlineRoad, PlayOnlineFromTheMainMenuShowsTheMatchTypesAsTheListsItems)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    GameRoad road(OnlineRoadOptions(directory.Port(), "Host"));
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run(ThenShowTheMatchTypes(SignedInAtTheTitle())));
    // Each press down moves the highlight one item: the dimming follows it.
    RoadStep third = MatchTypeHighlighted("down again to create match", kOnlineThirdItem);
    third.looks.push_back({"the first dimmed", kOnlineFirstItem, kOnlineDimmed, 8, 0.1});
    ASSERT_TRUE(road.Run({MatchTypeHighlighted("down to custom match", kOnlineSecondItem), third}));
    // The presses that moved the match types moved nothing beneath them: back puts the online
    // menus away, and the main menu's highlight is still on play online. Its keys are its own
    // again: down wraps the highlight to its first item.
    const auto highlight = [](const char* what, const test_support::ShotRegion& region, bool on) {
        return RoadLook{what, region, kMainMenuHighlightBlue, kMainMenuHighlightTolerance, on ? 0.3 : 0.05, !on};
    };
    const RoadStep back{"back puts the online menus away over the main menu, play online still highlighted",
                        {OnlineMenuPress(test_support::kRoadScanBackspace)},
                        {},
                        {highlight("play online highlighted", kMainMenuLastItem, true),
                         highlight("the first item not", kMainMenuFirstItem, false),
                         highlight("exit not", kMainMenuExitItem, false)}};
    const RoadStep down{"the main menu takes keys again: down wraps its highlight to the first item",
                        {test_support::RoadPress(test_support::kRoadScanDown, true)},
                        {},
                        {highlight("the first item highlighted", kMainMenuFirstItem, true),
                         highlight("play online not", kMainMenuLastItem, false)}};
    ASSERT_TRUE(road.Run({back, down}));
    ASSERT_TRUE(road.Run({test_support::RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
}

} // namespace

namespace {

// The lobby's rows (slot 6, from 160 down by 40): the host's name first, highlighted, the
// guest's below it, dimmed.
constexpr test_support::ShotRegion kLobbyRows{0.20f, 0.05f, 0.80f, 0.35f};
constexpr test_support::ShotRegion kLobbyFirstRow{0.30f, 0.12f, 0.70f, 0.20f};
constexpr test_support::ShotRegion kLobbySecondRow{0.30f, 0.21f, 0.70f, 0.29f};

const std::vector<RoadLook>& BothPlayersInTheLobby()
{
    static const std::vector<RoadLook> looks = {
        {"the host's name in the first row", kLobbyFirstRow, kOnlineWhite, kOnlineInkTolerance, 0.05},
        {"the guest's name dimmed in the second", kLobbySecondRow, kOnlineDimmed, 8, 0.05}};
    return looks;
}

// Two copies meet at the test's directory: the host creates a match (the third match type),
// the guest looks for matches (the second), finds the host's in its list and joins it, and
// both show the lobby's two players in its rows (each copy's window read back). The host's
// road is started here, the guest's made and started once the host waits (a road names its
// copy's instance mutex in the environment as it is made); true when every step held.
bool HostAndGuestMeetInTheLobby(GameRoad& host, std::optional<GameRoad>& guest, uint16_t port)
{
    if (!host.Start() || !host.Run(ThenShowTheMatchTypes(SignedInAtTheTitle())))
        return false;
    const RoadStep create{"the host creates a match and waits in its lobby",
                          {OnlineMenuPress(test_support::kRoadScanSpace)},
                          {},
                          {{"the host's name in its lobby", kLobbyRows, kOnlineWhite, kOnlineInkTolerance, 0.01}}};
    if (!host.Run({MatchTypeHighlighted("down to custom match", kOnlineSecondItem),
                   MatchTypeHighlighted("down to create match", kOnlineThirdItem), create}))
        return false;
    // The guest starts once the host waits in its lobby: a copy's keys reach it only while its
    // window is in front.
    guest.emplace(OnlineRoadOptions(port, "GUEST"));
    if (!guest->Start() || !guest->Run(ThenShowTheMatchTypes(SignedInAtTheTitle())))
        return false;

    // The match list (slot 4) shows the host's match line at its first row.
    constexpr test_support::ShotRegion kMatchListFirstRow{0.10f, 0.05f, 0.90f, 0.20f};
    const RoadStep search{"the guest's custom search lists the host's match",
                          {OnlineMenuPress(test_support::kRoadScanSpace)},
                          {},
                          {{"a match line", kMatchListFirstRow, kOnlineWhite, kOnlineInkTolerance, 0.01}},
                          false,
                          60000};
    const RoadStep join{"the guest joins it and shows both players",
                        {OnlineMenuPress(test_support::kRoadScanSpace)},
                        {},
                        BothPlayersInTheLobby()};
    if (!guest->Run({MatchTypeHighlighted("down to custom match", kOnlineSecondItem), search, join}))
        return false;
    const RoadStep hostSees{"the host's lobby shows the guest too", {}, {}, BothPlayersInTheLobby()};
    return host.Run({hostSees});
}

void CloseBoth(GameRoad& guest, GameRoad& host)
{
    for (GameRoad* road : {&guest, &host}) {
        ASSERT_TRUE(road->Run({test_support::RoadClosedByAltF4()}));
        EXPECT_TRUE(road->Exited());
        EXPECT_EQ(road->ExitCode(), 0u) << road->Log();
    }
}

TEST(OnlineRoad, AHostCreatesAMatchThatAGuestFindsInItsListAndJoins)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    GameRoad host(OnlineRoadOptions(directory.Port(), "HOST"));
    std::optional<GameRoad> guest;
    ASSERT_TRUE(HostAndGuestMeetInTheLobby(host, guest, directory.Port()));
    CloseBoth(*guest, host);
}

// The copies' end of game (tests/helpers/wendral_copy.cpp) while the object lives: the board
// and score the host posts and the guest looks for.
class OnlineScoreScope {
public:
    explicit OnlineScoreScope(const char* boardAndScore)
    {
        SetEnvironmentVariableA(test_support::kOnlineScoreVariable, boardAndScore);
    }
    ~OnlineScoreScope() { SetEnvironmentVariableA(test_support::kOnlineScoreVariable, nullptr); }
    OnlineScoreScope(const OnlineScoreScope&) = delete;
    OnlineScoreScope& operator=(const OnlineScoreScope&) = delete;
};

// A key the online menus do not read. A copy brought to the front takes a moment to have its
// keyboard again, and loses the key pressed at once.
RoadKey KeyboardBackPress()
{
    RoadKey key = test_support::RoadPress(kRoadScanLeftShift);
    key.afterMs = 500;
    return key;
}

// The main menu's second item (how to play, at 0) as it shows dimmed under the online menus'
// cover.
constexpr test_support::ShotRegion kMainMenuSecondItem{0.30f, 0.46f, 0.70f, 0.54f};
constexpr uint32_t kMainMenuUnderTheCover = 0x555A70;

// A copy back in the front end after its online game: the front end opens the page its online
// menus were started over, the main menu, dimmed under their cover, and the menus show their
// page after the game, without the lobby's rows; its back button (Backspace) goes back to the
// lobby, which shows both players again over the same main menu.
std::vector<RoadStep> BackInTheLobbyAfterTheGame(const char* back, const char* lobby)
{
    const RoadLook mainMenu{"the main menu's items under the cover", kMainMenuSecondItem, kMainMenuUnderTheCover, 12,
                            0.05};
    std::vector<RoadLook> againInTheLobby = BothPlayersInTheLobby();
    againInTheLobby.push_back(mainMenu);
    return {{back,
             {KeyboardBackPress()},
             {},
             {mainMenu, {"no lobby rows after the game", kLobbyFirstRow, kOnlineWhite, kOnlineInkTolerance, 0.005, true}}},
            {lobby, {OnlineMenuPress(test_support::kRoadScanBackspace)}, {}, againInTheLobby}};
}

// The host starts the lobby's game, and both copies play the game level's default world; once
// the host's level runs it posts its score (the copy's script) and its player 0 loses its last
// life, so that the level's own mode ends the game: its end request reaches the online mode,
// which takes it, the score goes up to the directory's board, and the guest's leaderboard
// viewer, asking all along, shows it at the top of the board: one row, the host's.
TEST(OnlineRoad, TheHostsGameEndsAndTheGuestsLeaderboardViewerShowsItsScore)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    const OnlineScoreScope score("0:4321");
    GameRoad host(OnlineRoadOptions(directory.Port(), "HOST"));
    std::optional<GameRoad> guest;
    ASSERT_TRUE(HostAndGuestMeetInTheLobby(host, guest, directory.Port()));
    const std::string rowLine = "wendral_copy: board 0 row ";
    // The guest's viewer has asked since it joined: before the game, the board has no row.
    EXPECT_EQ(Occurrences(guest->Log(), rowLine), 0u) << guest->Log();

    // Start takes the lobby's buttons away: a press held over several frames starts once.
    RoadKey start = OnlineMenuPress(test_support::kRoadScanSpace);
    start.holdMs = 400;
    const RoadStep end{"the host starts the game, whose level ends it with the host's score",
                       {KeyboardBackPress(), start},
                       {"CQMode_World: world \"w_gamelevel\" running",
                        "wendral_copy: the level runs; posted 4321 on board 0; player 0 has no life left",
                        "wendral_copy: the game's end request (flag 0) answers 1"},
                       {},
                       false,
                       60000};
    // A start held for a peer shows in the guest's log as well as the host's.
    ASSERT_TRUE(host.Run({end})) << "the guest's log:\n" << guest->Log();
    const RoadStep seen{"the guest's viewer shows the host's score first",
                        {},
                        {rowLine + "1: rank 1, HOST, 4321"},
                        {}};
    const RoadStep guestPlays{"the guest plays the level too", {}, {"CQMode_World: world \"w_gamelevel\" running"}, {}};
    ASSERT_TRUE(guest->Run({guestPlays, seen, {"the guest in front again", {KeyboardBackPress()}, {}, {}}}));
    // Back from the game, each copy shows its online menus over the main menu again, and the
    // back button of their page after the game takes it to the lobby, both players in it.
    ASSERT_TRUE(host.Run(BackInTheLobbyAfterTheGame("the host is back in the front end, its menus over the main menu",
                                                    "the host's back after the game shows its lobby again")))
        << "the host's log:\n" << host.Log() << "the guest's log:\n" << guest->Log();
    ASSERT_TRUE(guest->Run(BackInTheLobbyAfterTheGame("the guest is back in the front end, its menus over the main menu",
                                                      "the guest's back after the game shows its lobby again")))
        << "the host's log:\n" << host.Log() << "the guest's log:\n" << guest->Log();
    CloseBoth(*guest, host);
    EXPECT_EQ(Occurrences(guest->Log(), rowLine), 1u) << guest->Log();
    EXPECT_EQ(Occurrences(host.Log(), "wendral_copy: the game's end request"), 1u) << host.Log();
}

} // namespace

namespace {

// A copy whose directory nobody answers at: the front end runs as ever, play online (tried
// twice) leaves the main menu showing rather than opening the online menus, and the log says
// once that the game plays offline.
TEST(OnlineRoad, ACopyWithoutADirectoryPlaysOfflineAndSaysSoOnce)
{
    const uint16_t port = test_support::FreeLoopbackPort();
    ASSERT_NE(port, 0u);
    GameRoad road(OnlineRoadOptions(port, "Alone"));
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run(SignedInAtTheTitle()));
    RoadKey up = test_support::RoadPress(test_support::kRoadScanUp, true);
    RoadKey select = test_support::RoadPress(test_support::kRoadScanSpace);
    select.holdMs = 30;
    select.afterMs = 1500;
    const std::vector<RoadLook> mainMenu = {
        {"the main menu's exit item", kMainMenuExitItem, kOnlineWhite, kOnlineInkTolerance, 0.02},
        {"play online still highlighted", kMainMenuLastItem, kOnlineWhite, kOnlineInkTolerance, 0.02}};
    ASSERT_TRUE(road.Run({{"play online keeps the main menu", {up, select}, {}, mainMenu},
                          {"and so does a second try", {select}, {}, mainMenu},
                          test_support::RoadClosedByAltF4()}));
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    const std::string notice = "no online directory at 127.0.0.1:" + std::to_string(port) + "; the game plays offline";
    EXPECT_EQ(Occurrences(road.Log(), notice), 1u) << road.Log();
}

} // namespace
