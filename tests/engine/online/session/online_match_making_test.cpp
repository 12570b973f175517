// Match making one pass at a time without the platform service: the slot counts a created
// match takes from its settings, the lobby codes the join and create states wait on, the
// hand-over to the session machine, the match menu's refusals, joining from the list, the match
// types with and without the extra entry, and the match pages' actions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_match_making.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_transport.h"
#include "support/online_layer_scope.h"

namespace {

// A valid lobby id (chat account type 7, universe 1, instance 0, an account number).
constexpr uint64_t kLobbyId = (uint64_t(1) << 56) | (uint64_t(7) << 52) | 42;

class OnlineMatchMaking : public testing::Test {
protected:
    // The transport is referenced as online start references it, so that the replicator the
    // match menu makes takes no reference of its own.
    void SetUp() override { ASSERT_EQ(NetAddRef(0), 1); }

    void TearDown() override
    {
        // Objects the states made are the layer's to free.
        OnlineMatch_ReleaseObjects();
        NetReplicatorDestroy();
        NetRelease();
    }

    void Enter(int32_t state, int32_t mode)
    {
        OnlineMenu_PostEvent(state, mode, 0);
    }

    OnlineLobbyObject* MakeLobby()
    {
        OnlineLobbyObject* lobby = new OnlineLobbyObject();
        OnlineLobby_Init(lobby, 4);
        OnlineSetLobby(lobby);
        return lobby;
    }

    test_support::OnlineLayerScope layer_{4, 0};
};

struct SlotCase {
    const char* what;
    int32_t privateSetting;
    int32_t maximumSetting;
    int32_t blockMaximum;
    int32_t maximum;
    int32_t privateSlots;
    int32_t publicSlots;
};

void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineCreatedMatchSlots : public OnlineMatchMaking, public testing::WithParamInterface<SlotCase> {};

TEST_P(OnlineCreatedMatchSlots, AreTakenFromTheSettingsWithThePrivateOnesCutToTheMaximum)
{
    const SlotCase& c = GetParam();
    layer_.Block().OnlineSessionSettings[5] = c.privateSetting;
    layer_.Block().OnlineSessionSettings[4] = c.maximumSetting;
    layer_.Block().maximumPlayerCount = c.blockMaximum;
    layer_.Block().gameParameter = 7;
    OnlineLobbyObject* lobby = MakeLobby();
    Enter(64, 5);
    OnlineMatchMaking_Update();
    EXPECT_EQ(layer_.Session().maximumPlayers, c.maximum);
    EXPECT_EQ(layer_.Session().privateSlots, c.privateSlots);
    EXPECT_EQ(layer_.Session().publicSlots, c.publicSlots);
    EXPECT_EQ(lobby->privateFree, c.privateSlots);
    EXPECT_EQ(lobby->publicFree, c.publicSlots);
    EXPECT_EQ(lobby->privateUsed, 0);
    EXPECT_EQ(lobby->publicUsed, 0);
    EXPECT_EQ(layer_.Session().gameParameter, 7);
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineCreatedMatchSlots,
                         testing::Values(SlotCase{"PrivateCutToTheMaximum", 3, 2, 4, 2, 2, 0},
                                         SlotCase{"MaximumFromTheBlock", 1, 0, 4, 4, 1, 3},
                                         SlotCase{"AtLeastOnePlayer", 0, 0, 0, 1, 0, 1},
                                         SlotCase{"SettingOverTheBlock", 2, 8, 4, 8, 2, 6}),
                         [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.what); });

TEST_F(OnlineMatchMaking, TheJoinWaitsForTheLobbyAndHandsOverToTheSession)
{
    OnlineLobbyObject* lobby = MakeLobby();
    lobby->requestState = kOnlineLobbyRequested;
    Enter(46, 9);
    EXPECT_EQ(OnlineMatchMaking_Update(), 1);
    EXPECT_EQ(layer_.Session().state, 46) << "code 0: the lobby is still being entered";
    lobby->requestDone = 1;
    lobby->lobbyId = kLobbyId;
    EXPECT_EQ(OnlineMatchMaking_Update(), 1);
    EXPECT_EQ(layer_.Session().state, 49);
    layer_.Session().flags = 0x80 | 0x100 | 0x4;
    EXPECT_EQ(OnlineMatchMaking_Update(), 0);
    EXPECT_EQ(layer_.Session().state, kOnlineStateClientJoin);
    EXPECT_EQ(layer_.Session().mode, kOnlineModeLobby);
    EXPECT_EQ(layer_.Session().flags, 0x4u);
}

TEST_F(OnlineMatchMaking, ALobbyThatCouldNotBeEnteredShowsTheJoinErrorLeadingToTheLeave)
{
    OnlineLobbyObject* lobby = MakeLobby();
    lobby->requestState = kOnlineLobbyRequested;
    lobby->requestDone = 1;
    lobby->lobbyId = 0;
    Enter(46, 9);
    EXPECT_EQ(OnlineMatchMaking_Update(), 1);
    EXPECT_EQ(layer_.Session().state, kOnlineStateMessage);
    EXPECT_EQ(layer_.Session().message.textId, 0x86bc7d51u);
    EXPECT_EQ(layer_.Session().message.acceptState, kOnlineStateMatchLeave);
}

TEST_F(OnlineMatchMaking, LeavingWaitsForTheLobbyThenReleasesItAndGoesBack)
{
    OnlineLobbyObject* lobby = MakeLobby();
    lobby->requestState = kOnlineLobbyInLobby;
    Enter(kOnlineStateMatchLeave, 5);
    OnlineMatchMaking_Update();
    EXPECT_EQ(layer_.Session().state, 68);
    EXPECT_EQ(lobby->requestState, kOnlineLobbyLeaving);
    EXPECT_EQ(OnlineMatchMaking_Update(), 1);
    EXPECT_EQ(OnlineGetLobby(), nullptr) << "a leaving lobby's step answers 1 at once";
    EXPECT_EQ(layer_.Session().state, 50);
    OnlineMatchMaking_Update();
    EXPECT_EQ(layer_.Session().state, 31);
    EXPECT_EQ(layer_.Session().mode, 3);
    Enter(kOnlineStateMatchLeave, 5);
    OnlineMatchMaking_Update();
    EXPECT_EQ(layer_.Session().state, 50) << "without a lobby object";
}

TEST_F(OnlineMatchMaking, TheMatchMenuRefusesWithoutTheServiceAndStopsAtThirtyTwo)
{
    Enter(29, 3);
    OnlineOverlayActive = 1;
    OnlineMatchMenu_Update();
    OnlineOverlayActive = 0;
    EXPECT_EQ(layer_.Session().state, 29) << "nothing while the overlay is open";
    EXPECT_EQ(OnlineGetMenuState()->matchTypeMenu, 1u);
    OnlineMatchMenu_Update();
    EXPECT_EQ(layer_.Session().state, 21) << "the platform status is 0";
    OnlineMatchMenu_Update();
    EXPECT_EQ(layer_.Session().state, kOnlineStateMessage);
    EXPECT_EQ(layer_.Session().message.textId, kOnlineTextNotConnected);
    EXPECT_EQ(layer_.Session().message.cancelMode, 3);
    EXPECT_EQ(layer_.Session().message.cancelState, 32);
    Enter(32, 3);
    EXPECT_EQ(OnlineMatchMenu_Update(), 5);
    EXPECT_EQ(layer_.Session().state, kOnlineStateIdle);
}

TEST_F(OnlineMatchMaking, JoiningFromTheListTakesTheMatchsSettingsFirst)
{
    OnlineLobbySearch* search = new OnlineLobbySearch();
    OnlineLobbySearch_Init(search);
    OnlineSetLobbySearch(search);
    search->resultCount = 2;
    search->results[1].attributes[9] = 99;
    search->results[1].attributes[2] = 3;
    layer_.Block().matchCount = 2;
    OnlineJoinGameFromIndex(2);
    EXPECT_EQ(layer_.Session().state, 43);
    EXPECT_EQ(OnlineMenu_CurrentPage(), OnlineMenu_Page(OnlinePage::Joining));
    EXPECT_EQ(layer_.Block().OnlineSessionSettings[9], 0) << "an index past the list takes nothing";
    OnlineJoinGameFromIndex(1);
    EXPECT_EQ(layer_.Block().OnlineSessionSettings[9], 99);
    EXPECT_EQ(layer_.Block().OnlineSessionSettings[2], 3);
    EXPECT_EQ(OnlineGetMenuState()->selection, 1);
}

TEST_F(OnlineMatchMaking, TheFirstMatchTypeIsOfferedOnlyWithTheExtraFlag)
{
    OnlineMatchTypes_Setup();
    int count = 0;
    const OnlineMatchType* types = OnlineMatchTypes(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(types[0].state, 57) << "selection 0 is the quick match";
    OnlineGetMenuState()->selection = 0;
    layer_.Session().quickMatchPlayersAsked = 5;
    OnlineMatchTypePage_Select(nullptr);
    EXPECT_EQ(layer_.Session().state, 57);
    EXPECT_EQ(layer_.Session().mode, 9);
    EXPECT_EQ(layer_.Session().quickMatchPlayersAsked, 0);
    layer_.Block().extraMatchType = 1;
    OnlineMatchTypes_Setup();
    types = OnlineMatchTypes(&count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(types[0].textId, 0x649ec269u);
    OnlineMatchTypePage_Select(nullptr);
    EXPECT_EQ(layer_.Session().state, 118);
    EXPECT_EQ(layer_.Session().mode, 18);
    layer_.Block().extraMatchType = 0;
    OnlineMatchTypes_Setup();
}

TEST_F(OnlineMatchMaking, TheMatchPagesPostTheirStates)
{
    Enter(55, 10);
    layer_.Session().quickMatchPlayersAsked = 6;
    OnlineMatchPage_Refresh(nullptr);
    EXPECT_EQ(layer_.Session().state, 56);
    EXPECT_EQ(layer_.Session().quickMatchPlayersInUse, 6);
    OnlineMatchPage_Back(nullptr);
    EXPECT_EQ(layer_.Session().state, 50);
    EXPECT_EQ(OnlineMenu_CurrentPage(), nullptr);
    OnlineMatchPage_Create(nullptr);
    EXPECT_EQ(layer_.Session().state, 63);
    EXPECT_EQ(layer_.Session().mode, 5);
    OnlineCreatePage_Cancel(nullptr);
    EXPECT_EQ(layer_.Session().state, kOnlineStateMatchLeave);
    OnlineLobbySearch* search = new OnlineLobbySearch();
    OnlineLobbySearch_Init(search);
    OnlineSetLobbySearch(search);
    search->status = kOnlineSearchWaiting;
    OnlineSearchPage_Cancel(nullptr);
    EXPECT_NE(search->status, kOnlineSearchWaiting);
    EXPECT_EQ(layer_.Session().state, 50);
}

} // namespace
