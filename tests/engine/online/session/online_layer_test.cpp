// The online layer's start, update and shutdown, with and without a live directory on
// 127.0.0.1 (the platform watch reports each change once and a lost directory leaves the
// session with its message), the invitation callback, the end-of-game request, and the
// tables of the menu titles, the quick match's player count and the match list's names.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_match_making.h"
#include "engine/online/session/online_session_machine.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_directory.h"
#include "support/online_layer_scope.h"

namespace {

std::vector<int32_t> g_events;
std::vector<int32_t> g_pauses;
int g_starts = 0;

void KeepEvent(int32_t code, int32_t, int32_t, void*)
{
    g_events.push_back(code);
}

void KeepPause(int32_t ms)
{
    g_pauses.push_back(ms);
}

void CountStart(uintptr_t)
{
    ++g_starts;
}

void Nothing(uintptr_t) {}

// A state block as the front end fills it, the events and pauses recorded; the layer shut
// down and everything put back after.
class OnlineLayerRun : public testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        g_pauses.clear();
        g_starts = 0;
        block_.OnlineStartCallback = CountStart;
        block_.OnlineEndCallback = Nothing;
        block_.maximumPlayerCount = 4;
        block_.OnlineSessionSettings[5] = 1;
        previousPause_ = OnlineSetShutdownPause(KeepPause);
        OnlineSetEventCallback(KeepEvent, nullptr);
    }

    void TearDown() override
    {
        OnlineShutdown();
        // The menus' current page is the interface's own: none is left current.
        OnlineMenu_ResetButtons();
        OnlineClearEventCallback();
        OnlineSetShutdownPause(previousPause_);
    }

    OnlineStateBlock block_{};
    OnlinePauseHook previousPause_ = nullptr;
};

TEST_F(OnlineLayerRun, WithoutAStateBlockTheUpdateIsIdleAndTouchesNothing)
{
    EXPECT_EQ(OnlineUpdate(), 4);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(OnlineGetSession(), nullptr);
}

TEST_F(OnlineLayerRun, StartNeedsBothSessionCallbacks)
{
    test_support::OnlineServiceScope offline(test_support::FreeLoopbackPort(), "Alone");
    block_.OnlineEndCallback = nullptr;
    EXPECT_FALSE(OnlineStart(&block_));
    block_.OnlineEndCallback = Nothing;
    EXPECT_TRUE(OnlineStart(&block_));
    ASSERT_NE(OnlineGetSession(), nullptr);
    EXPECT_EQ(OnlineGetSession()->mode, 1);
    EXPECT_EQ(OnlineGetSession()->state, 220);
    EXPECT_EQ(OnlineGetSession()->maximumPlayers, 4);
    EXPECT_EQ(OnlineGetSession()->privateSlots, 1);
    EXPECT_EQ(OnlineGetSession()->publicSlots, 3);
}

TEST_F(OnlineLayerRun, WithoutADirectoryTheLayerRunsOfflineAndTheShutdownPausesOnce)
{
    test_support::OnlineServiceScope offline(test_support::FreeLoopbackPort(), "Alone");
    ASSERT_TRUE(OnlineStart(&block_));
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(OnlineUpdate(), 4);
    EXPECT_EQ(OnlineGetPlatformStatus(), 0);
    EXPECT_TRUE(g_events.empty()) << "no service came up, so no status change is reported";
    OnlineShutdown();
    EXPECT_EQ(OnlineGetSession(), nullptr);
    EXPECT_EQ(OnlineGetStateBlock(), nullptr);
    EXPECT_EQ(OnlineUpdate(), 4);
    OnlineShutdown();
    EXPECT_EQ(g_pauses, (std::vector<int32_t>{1500, 1500})) << "a second shutdown only pauses again";
}

class OnlineLayerService : public OnlineLayerRun {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new test_support::OnlineDirectoryProcess;
        directory_->Start();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }
    static test_support::OnlineDirectoryProcess* directory_;
};

test_support::OnlineDirectoryProcess* OnlineLayerService::directory_ = nullptr;

TEST_F(OnlineLayerService, TheWatchReportsOnceAndALostDirectoryLeavesTheSessionWithItsMessage)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Watcher");
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(OnlineStart(&block_));
    OnlineUpdate();
    EXPECT_EQ(OnlineGetPlatformStatus(), 2);
    EXPECT_EQ(g_events, (std::vector<int32_t>{0}));
    OnlineUpdate();
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_STREQ(OnlineGetPersonaName(0), "Watcher");
    EXPECT_EQ(OnlineGetPersonaName(1), nullptr) << "only local user 0 has a persona";
    OnlineLocalUser_Refresh();
    EXPECT_STREQ(OnlineGetSession()->localUser.name, "Watcher");
    EXPECT_EQ(OnlineGetSession()->localUserCount, 1);
    EXPECT_EQ(OnlineGetSession()->localUserNames[0][0], uint16_t('W'));
    OnlineMenu_PostEvent(kOnlineStateClientLobby, kOnlineModeLobby, 0);
    OnlineServiceLoseDirectory();
    OnlineUpdate();
    OnlineUpdate();
    EXPECT_EQ(OnlineGetPlatformStatus(), 0);
    EXPECT_EQ(g_events, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(OnlineGetSession()->state, kOnlineStateMessage);
    EXPECT_EQ(OnlineGetSession()->message.textId, kOnlineTextConnectionLost);
    EXPECT_EQ(OnlineGetSession()->message.cancelMode, 3);
    EXPECT_EQ(OnlineGetSession()->message.cancelState, 32);
}

TEST_F(OnlineLayerService, TheInviteOverlayIsOpenForOneUpdateAndOnlyWithALobby)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Overlay");
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(OnlineStart(&block_));
    OnlineShowInviteOverlay();
    OnlineUpdate();
    EXPECT_EQ(OnlineOverlayActive, 0) << "no lobby, no overlay";
    OnlineLobbyObject* lobby = new OnlineLobbyObject();
    OnlineLobby_Init(lobby, 4);
    OnlineSetLobby(lobby);
    OnlineShowInviteOverlay();
    OnlineUpdate();
    EXPECT_EQ(OnlineOverlayActive, 1);
    OnlineUpdate();
    EXPECT_EQ(OnlineOverlayActive, 0);
}

TEST(OnlineInvitation, IsIgnoredWhileJoiningByInvitationElsePostedOrRaised)
{
    test_support::OnlineLayerScope layer;
    g_events.clear();
    OnlineSetEventCallback(KeepEvent, nullptr);
    OnlineJoinRequestedData data{0x0110000100000042ull, 7};
    layer.Session().inviteJoin = 1;
    OnlineOnJoinRequested(nullptr, &data);
    EXPECT_EQ(layer.Session().invitedLobbyId, 0u);
    EXPECT_EQ(layer.Session().state, kOnlineStateIdle);
    layer.Session().inviteJoin = 0;
    OnlineOnJoinRequested(nullptr, &data);
    EXPECT_EQ(layer.Session().invitedLobbyId, data.lobbyId);
    EXPECT_EQ(layer.Session().state, 217);
    EXPECT_EQ(layer.Session().mode, 5);
    OnlineSetInviteByEvent(1);
    data.lobbyId = 0x0110000100000043ull;
    OnlineOnJoinRequested(nullptr, &data);
    OnlineSetInviteByEvent(0);
    EXPECT_EQ(layer.Session().invitedLobbyId, data.lobbyId);
    EXPECT_EQ(g_events, (std::vector<int32_t>{4}));
    OnlineClearEventCallback();
}

struct TitleCase {
    const char* what;
    int32_t mode;
    int32_t state;
    uint32_t title;
};

void PrintTo(const TitleCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineMenuTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(OnlineMenuTitle, IsChosenByTheSessionMode)
{
    test_support::OnlineLayerScope layer;
    OnlineMenu_PostEvent(GetParam().state, GetParam().mode, 0);
    EXPECT_EQ(OnlineMenu_UpdateTexts(), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineMenuTitle,
    testing::Values(TitleCase{"MatchMenu", 3, 30, 0xC1FD117C}, TitleCase{"MatchMaking", 5, 63, 0x3B90FA8C},
                    TitleCase{"ModeSix", 6, 1, 0}, TitleCase{"InGame", 8, 185, 0},
                    TitleCase{"Upload", 24, 1, 0}, TitleCase{"LobbyGamePage", 7, 183, 0xB3CBEB28},
                    TitleCase{"Lobby", 7, 164, 0xC1FD117C}, TitleCase{"Quick", 9, 57, 0x4EF3232F},
                    TitleCase{"Custom", 10, 42, 0x09135CC2}, TitleCase{"Extra", 18, 118, 0x2509F2DB},
                    TitleCase{"Twenty", 20, 1, 0xE600773F}, TitleCase{"TwentyTwo", 22, 1, 0x16E7718C},
                    TitleCase{"TwentyEight", 28, 1, 0x16E7718C}, TitleCase{"Idle", 1, 3, 0x99BAF721}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.what); });

struct QuickCase {
    const char* what;
    int players;
    int32_t asked;
};

void PrintTo(const QuickCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineQuickMatchPlayers : public testing::TestWithParam<QuickCase> {};

TEST_P(OnlineQuickMatchPlayers, AreClampedToSixteen)
{
    test_support::OnlineLayerScope layer;
    layer.Session().localUserCount = 1;
    OnlineMenu_PostEvent(30, 3, 0);
    EXPECT_TRUE(OnlineStartQuickMatch(2, GetParam().players));
    EXPECT_EQ(layer.Session().quickMatchPlayersAsked, GetParam().asked);
    EXPECT_EQ(layer.Session().quickMatchPlayersInUse, 0);
    EXPECT_EQ(layer.Session().state, 57);
    EXPECT_EQ(layer.Session().mode, 9);
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineQuickMatchPlayers,
                         testing::Values(QuickCase{"Twenty", 20, 16}, QuickCase{"Sixteen", 16, 16},
                                         QuickCase{"Five", 5, 5}, QuickCase{"Zero", 0, 0},
                                         QuickCase{"MinusThree", -3, 0}),
                         [](const testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.what); });

TEST(OnlineMatchStart, NeedsTheMatchMenuAndALocalUser)
{
    test_support::OnlineLayerScope layer;
    OnlineMenu_PostEvent(30, 3, 0);
    EXPECT_FALSE(OnlineStartCustomMatch()) << "no local user";
    layer.Session().localUserCount = 1;
    OnlineMenu_PostEvent(30, 5, 0);
    EXPECT_FALSE(OnlineStartCreateMatch()) << "not in the match menu";
    OnlineMenu_PostEvent(30, 3, 0);
    EXPECT_TRUE(OnlineStartCreateMatch());
    EXPECT_EQ(layer.Session().state, 63);
    EXPECT_EQ(layer.Session().mode, 1);
}

TEST(OnlineMatchList, NamesAreCutToTheEntryAndTheSixteenBitName)
{
    test_support::OnlineLayerScope layer;
    OnlineLobbySearch search;
    OnlineLobbySearch_Init(&search);
    OnlineSetLobbySearch(&search);
    const std::string longName(100, 'n');
    std::memcpy(search.results[0].name, longName.c_str(), longName.size() + 1);
    search.results[0].players = 3;
    search.results[0].maximumPlayers = 8;
    std::memcpy(search.results[1].name, "Short", 6);
    search.resultCount = 2;
    OnlineMenu_SetPage(OnlineMenu_Page(OnlinePage::CustomSearchResults));
    OnlineMatchList_Fill();
    EXPECT_EQ(layer.Block().matchCount, 2);
    EXPECT_EQ(std::strlen(search.matchEntries[0].name), 67u);
    EXPECT_STREQ(search.matchEntries[1].name, "Short");
    EXPECT_EQ(layer.Block().matchEntries[0], &search.matchEntries[0]);
    const uint16_t* wide = OnlineMatchList_WideName(0);
    ASSERT_NE(wide, nullptr);
    int length = 0;
    while (wide[length] != 0)
        ++length;
    EXPECT_EQ(length, 63);
    EXPECT_EQ(OnlineMatchList_WideName(2), nullptr);
    EXPECT_EQ(layer.Block().dataSlots[4].count, 2);
    EXPECT_EQ(layer.Block().dataSlots[5].count, 3) << "players, game type and setting 6 of a filled entry";
    OnlineSetLobbySearch(nullptr);
    OnlineLobbySearch_Release(&search);
}

TEST(OnlineMatchLine, IsSixteenBitTextWithItsCountsInTwoPlaces)
{
    const uint16_t players[] = {'P', 'l', 'a', 'y', 'e', 'r', 's', 0};
    uint16_t line[64];
    OnlineFormatWideCount(line, 64, players, 3, 8, true, 2);
    const char* expected = "Players  3 /  8";
    std::vector<uint16_t> wanted(expected, expected + std::strlen(expected) + 1);
    EXPECT_EQ(std::vector<uint16_t>(line, line + wanted.size()), wanted);
    OnlineFormatWideCount(line, 64, players, 12, 0, false, 0);
    const char* second = "Players 12";
    EXPECT_EQ(std::vector<uint16_t>(line, line + std::strlen(second) + 1),
              std::vector<uint16_t>(second, second + std::strlen(second) + 1));
    uint16_t small[6];
    EXPECT_EQ(OnlineFormatWideCount(small, 6, players, 3, 8, true, 2), 5) << "cut to the buffer";
    EXPECT_EQ(small[5], 0);
}

} // namespace
