// The online lobby and post-lobby pages on page nodes with their designer records, the online
// layer scripted through its recorder and the framework's event sources: players take the slot
// of their session index (one beyond the slots is ignored with a message); ready words come
// from the players' online records and the host's or the guest's all-ready list runs once per
// change with the designer's minimum; only the host asks to kick, and only a remote player,
// and a confirmed kick tells the session system the player's index; a dropped headset hides
// the row's headset icon within 0.4 s and touches nothing else; the post-lobby shows the
// second table's players up to its rows.

#include "framework/lobbies/online_lobby.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/online/state/online_state.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/lobby_messages.h"
#include "framework/lobbies/local_lobby.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using korvex::framework::user::CUserOnline;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;
using test_support::OnlineLayerRecorder;
using test_support::Tag;
using test_support::TheMenuTestLog;
using OnlineLines = std::vector<std::string>;

constexpr int32_t kOnlineTagHostAccept = 51;
constexpr int32_t kOnlineTagGuestAccept = 52;
constexpr int32_t kOnlineTagHostReady = 53;
constexpr int32_t kOnlineTagGuestReady = 54;
constexpr int32_t kOnlineTagHostNotReady = 55;
constexpr int32_t kOnlineTagGuestNotReady = 56;
constexpr float kOnlineFrame = 1.0f / 60.0f;
constexpr uint32_t kOnlineSlots = 4;
// Alpha 127 as the overlay's alpha channel holds it.
constexpr float kOnlineShown = 1.0f;

std::pair<float, float> OnlineFadeHeading(const BehaviourOverlay* overlay)
{
    const AnimatedFloat& value = overlay->channels.channel[kOverlayAlpha];
    if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
        return {move->end, move->duration};
    return {value.value, 0.0f};
}

// A lobby's scene: the page (plain or with its user list of four rows), two local and three
// remote players bound to session slots, the session running.
class OnlineLobbyScene {
public:
    explicit OnlineLobbyScene(bool withRows, uint8_t minimum = 2, bool host = true)
    {
        CreateFrameworkEventSources();
        savedValues_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().onlineUserCount = uint8_t(kOnlineSlots);
        std::memset(&block_, 0, sizeof block_);
        online.stateBlock = &block_;
        online.host = host;
        online.SetSession(4, 0);
        for (int i = 0; i < 5; ++i) {
            sessions[i].id = i;
            CUser* user = i < 2 ? static_cast<CUser*>(&locals[i]) : static_cast<CUser*>(&remotes[i - 2]);
            user->sessionRecord = &sessions[i];
            user->sessionId = i;
            user->profile = &profiles[i];
            players.push_back(user);
            online.UserRecord(i).transportIndex = uint8_t(i == 0 ? 0 : i);
        }
        locals[0].index = 0;
        locals[1].index = 1;
        pageNode = scene.Node(nullptr, "Lobby", 0.0f, 0.0f,
                              withRows ? "Framework_MenuPage_OnlineLobby_SimpleUserList" : "Framework_MenuPage_OnlineLobby");
        if (withRows) {
            list = new MenuPage_OnlineLobby_SimpleUserList(pageNode);
            page = list;
        } else {
            page = new MenuPage_OnlineLobby(pageNode);
        }
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        if (withRows)
            for (uint32_t r = 0; r < kOnlineSlots; ++r)
                MakeRow(r);
        CQEntityClass* data = page->Data();
        MenuScene::Set<uint8_t>(data, kOnlineLobbyMinimumReadyKey, minimum);
        const std::pair<uint32_t, int32_t> lists[] = {
            {kOnlineLobbyHostAcceptKey, kOnlineTagHostAccept},   {kOnlineLobbyGuestAcceptKey, kOnlineTagGuestAccept},
            {kOnlineLobbyHostReadyKey, kOnlineTagHostReady},     {kOnlineLobbyGuestReadyKey, kOnlineTagGuestReady},
            {kOnlineLobbyHostNotReadyKey, kOnlineTagHostNotReady}, {kOnlineLobbyGuestNotReadyKey, kOnlineTagGuestNotReady}};
        for (const auto& [key, tag] : lists) {
            CQActionListEntry* made = test_support::MakeMenuTestList({Tag(tag)});
            lists_.push_back({key, made});
            MenuScene::Set<CQActionListEntry*>(data, key, made);
        }
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->Enter(0);
        page->MakeCurrent(0);
        listener_.AddHandler(ScreenDialogRequestMessage::TypeId(), &OnDialog, this);
        listener_.AddHandler(KickConfirmedMessage::TypeId(), &OnKick, this);
        listener_.AddHandler(SetUserControllingMessage::TypeId(), &OnLead, this);
        for (int32_t source : {EventSourceDialogs, EventSourceSpare, EventSourceUsers})
            AddFrameworkEventListener(source, &listener_, 0);
        TheMenuTestLog().fires.clear();
    }
    ~OnlineLobbyScene()
    {
        for (int32_t source : {EventSourceDialogs, EventSourceSpare, EventSourceUsers})
            RemoveFrameworkEventListener(source, &listener_);
        page->Shutdown();
        for (const auto& [key, made] : lists_) {
            MenuScene::Set<CQActionListEntry*>(page->Data(), key, nullptr);
            DestroyActionList(made);
        }
        TheMenuTestLog().fires.clear();
        online.stateBlock = nullptr;
        GetFrameworkProjectValues() = savedValues_;
        DestroyFrameworkEventSources();
    }
    OnlineLobbyScene(const OnlineLobbyScene&) = delete;
    OnlineLobbyScene& operator=(const OnlineLobbyScene&) = delete;

    void Present(int player, int32_t flag)
    {
        SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(players[size_t(player)], flag));
    }
    std::vector<int32_t> Frames(int count)
    {
        std::vector<int32_t> all;
        for (int i = 0; i < count; ++i) {
            for (BehaviourOverlay* overlay : widgets)
                AdvanceOverlayChannels(&overlay->channels, kOnlineFrame);
            page->OnSectorUpdate();
            scene.Frame();
            for (int32_t tag : TheMenuTestLog().Tags())
                all.push_back(tag);
            TheMenuTestLog().fires.clear();
        }
        return all;
    }
    std::string Name(const CUser* user) const
    {
        for (size_t i = 0; i < players.size(); ++i)
            if (players[i] == user)
                return std::to_string(i);
        return user == nullptr ? "none" : "?";
    }

    MenuScene scene;
    OnlineLayerRecorder online;
    CUserLocal locals[2];
    CUserOnline remotes[3];
    UserProfile profiles[5];
    OnlinePlayerRecord sessions[5];
    std::vector<CUser*> players;
    CQWorldNode* pageNode = nullptr;
    MenuPage_OnlineLobby* page = nullptr;
    MenuPage_OnlineLobby_SimpleUserList* list = nullptr;
    std::vector<BehaviourOverlay*> widgets;
    // Per row: the headset icon and the row's other widgets.
    std::vector<BehaviourOverlay*> headsets;
    std::vector<std::vector<BehaviourOverlay*>> others;
    OnlineLines lines;
    OnlineStateBlock block_;

private:
    BehaviourOverlay* Widget(CQWorldNode* parent, const char* name, const char* className)
    {
        CQWorldNode* node = scene.Node(parent, name, 0.0f, 0.0f, className);
        auto* overlay = new BehaviourStringOverlay(node);
        node->AddBehaviour(overlay);
        widgets.push_back(overlay);
        return overlay;
    }
    void MakeRow(uint32_t r)
    {
        const std::string name = "Row" + std::to_string(r);
        CQWorldNode* itemNode = scene.Node(pageNode, name.c_str(), 0.0f, 50.0f * float(r), "Framework_MenuItem_StateItem");
        auto* item = new MenuItem_StateItem(itemNode);
        MenuScene::PlaceItem(item, 0.0f, 50.0f * float(r), 100.0f, 40.0f);
        headsets.push_back(Widget(itemNode, "Headset", "Framework_OnlineLobby_Headset_Icon"));
        others.push_back({Widget(itemNode, "Speaking", "Framework_OnlineLobby_Speaking_Icon"),
                          Widget(itemNode, "Waiting", "Framework_OnlineLobby_WaitForPlayer_String")});
    }
    static void OnDialog(const Delegate* m, void* c)
    {
        auto* self = static_cast<OnlineLobbyScene*>(c);
        const auto* ask = static_cast<const ScreenDialogRequestMessage*>(m);
        self->lines.push_back("dialog " + self->Name(ask->user) + " " + std::to_string(ask->kind));
    }
    static void OnKick(const Delegate* m, void* c)
    {
        static_cast<OnlineLobbyScene*>(c)->lines.push_back(
            "kick " + std::to_string(static_cast<const KickConfirmedMessage*>(m)->sessionIndex));
    }
    static void OnLead(const Delegate* m, void* c)
    {
        auto* self = static_cast<OnlineLobbyScene*>(c);
        const auto* lead = static_cast<const SetUserControllingMessage*>(m);
        self->lines.push_back("lead " + self->Name(lead->user) + " " + std::to_string(lead->flag));
    }

    CMessageDispatcher listener_{8, nullptr, 0};
    FrameworkProjectValues savedValues_{};
    std::vector<std::pair<uint32_t, CQActionListEntry*>> lists_;
};

TEST(OnlineLobby, PlayersTakeTheirSessionIndexAndOneBeyondTheSlotsIsIgnoredWithAMessage)
{
    OnlineLobbyScene lobby(false);
    EXPECT_TRUE(lobby.page->IsA(MenuPage_OnlinePage::GetTypeId())) << "an online page";
    lobby.Present(2, 1);
    lobby.Present(0, 1);
    EXPECT_EQ(lobby.page->SlotAt(2).user, lobby.players[2]);
    EXPECT_EQ(lobby.page->SlotAt(0).user, lobby.players[0]);
    EXPECT_EQ(lobby.lines, (OnlineLines{"lead 0 1"})) << "only the host's player (transport index 0) leads";
    test_support::MessageCapture capture;
    lobby.Present(4, 1);  // session index 4 of 4 slots
    EXPECT_TRUE(capture.Has("MenuPage_OnlineLobby:"));
    EXPECT_EQ(lobby.page->SlotOf(lobby.players[4]), MenuPage_OnlineLobby::kNoSlot);
    lobby.lines.clear();
    lobby.Present(2, 0);
    EXPECT_EQ(lobby.page->SlotAt(2).user, nullptr);
    EXPECT_EQ(lobby.lines, (OnlineLines{"lead 2 0"}));
    lobby.Present(3, 0);  // holds no slot: nothing
    EXPECT_EQ(lobby.lines, (OnlineLines{"lead 2 0"}));
}

struct KickCase {
    const char* name;
    bool host;
    int player;  // whose slot is asked for (-1: an empty slot)
    int32_t answer;
    OnlineLines lines;
};

class OnlineLobbyKick : public ::testing::TestWithParam<KickCase> {};

TEST_P(OnlineLobbyKick, OnlyTheHostAsksAndOnlyForARemotePlayer)
{
    const KickCase& c = GetParam();
    OnlineLobbyScene lobby(false, 2, c.host);
    for (int player : {0, 1, 2, 3})
        lobby.Present(player, 1);
    // An answer before any request is not about a kick.
    SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(nullptr, 13, 0));
    lobby.lines.clear();
    const int32_t slot = c.player >= 0 ? c.player : 4;
    if (c.player < 0)
        lobby.Present(3, 0);
    SendFrameworkEvent(EventSourceSpare, KickUserMessage(uint8_t(c.player >= 0 ? slot : 3)));
    SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(nullptr, 13, c.answer));
    SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(nullptr, 13, 0));
    EXPECT_EQ(lobby.lines, c.lines);
    EXPECT_EQ(lobby.page->Flags() & MenuPage_OnlineLobby::kKickAsked, 0);
    for (int player : {0, 1, 2})
        EXPECT_EQ(lobby.page->SlotAt(uint32_t(player)).user, lobby.players[size_t(player)]) << "nobody removed";
}

INSTANTIATE_TEST_SUITE_P(
    Lobby, OnlineLobbyKick,
    ::testing::Values(KickCase{"HostRemoteConfirmed", true, 3, 0, {"dialog 0 13", "kick 3"}},
                      KickCase{"HostRemoteRefused", true, 2, 1, {"dialog 0 13"}},
                      KickCase{"HostLocalPlayer", true, 1, 0, {}},
                      KickCase{"HostEmptySlot", true, -1, 0, {"lead 3 0"}},
                      KickCase{"GuestRemote", false, 3, 0, {}}),
    [](const ::testing::TestParamInfo<KickCase>& info) { return std::string(info.param.name); });

TEST(OnlineLobby, ReadyWordsFollowTheRecordsAndAllReadyRunsOnceWithTheMinimum)
{
    for (const bool host : {true, false}) {
        OnlineLobbyScene lobby(false, 2, host);
        const int32_t ready = host ? kOnlineTagHostReady : kOnlineTagGuestReady;
        const int32_t notReady = host ? kOnlineTagHostNotReady : kOnlineTagGuestNotReady;
        lobby.Present(0, 1);
        lobby.online.UserRecord(0).ready = 1;
        EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{})) << "one ready of a minimum of 2";
        EXPECT_EQ(lobby.page->SlotAt(0).ready, 1u);
        lobby.Present(2, 1);
        EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{}));
        lobby.online.UserRecord(2).ready = 1;
        EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{ready})) << host;
        EXPECT_EQ(lobby.page->HandleInput(lobby.players[0], kLobbyInputAccept, 1.0f), 1);
        EXPECT_EQ(lobby.Frames(1), (std::vector<int32_t>{host ? kOnlineTagHostAccept : kOnlineTagGuestAccept}));
        lobby.page->HandleInput(lobby.players[0], kLobbyInputBack, 1.0f);
        EXPECT_EQ(lobby.online.calls.back(), "SetPlayerNotReady(0)");
        lobby.online.UserRecord(0).ready = 0;
        EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{notReady}));
        // A closed session freezes the page.
        lobby.online.SetSession(24, 0);
        lobby.online.UserRecord(0).ready = 1;
        EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{}));
        EXPECT_EQ(lobby.page->SlotAt(0).ready, 0u);
    }
}

TEST(OnlineLobby, ClosingEmptiesTheSlotsAndRunsBothNotReadyLists)
{
    OnlineLobbyScene lobby(false, 1);
    lobby.Present(0, 1);
    lobby.online.UserRecord(0).ready = 1;
    ASSERT_EQ(lobby.Frames(2), (std::vector<int32_t>{kOnlineTagHostReady}));
    lobby.page->Suspend(0, 1);
    EXPECT_EQ(lobby.Frames(1), (std::vector<int32_t>{kOnlineTagHostNotReady, kOnlineTagGuestNotReady}));
    EXPECT_EQ(lobby.page->SlotAt(0).user, nullptr);
    EXPECT_EQ(lobby.page->Flags() & (MenuPage_OnlineLobby::kAllReady | MenuPage_OnlineLobby::kReadyListRan), 0);
}

TEST(OnlineLobbyRows, ADroppedHeadsetHidesOnlyItsIconWithinFourTenths)
{
    OnlineLobbyScene lobby(true);
    ASSERT_EQ(lobby.list->RowCount(), kOnlineSlots);
    lobby.Frames(30);
    lobby.Present(1, 1);
    lobby.Present(3, 1);
    lobby.block_.playerMasks[kOnlineMaskHeadset] = (1u << 1) | (1u << 3);
    lobby.Frames(30);
    for (int row : {1, 3})
        EXPECT_EQ(OnlineFadeHeading(lobby.headsets[size_t(row)]), (std::pair<float, float>{kOnlineShown, 0.0f})) << row;
    std::vector<std::pair<float, float>> before;
    for (BehaviourOverlay* other : lobby.others[3])
        before.push_back(OnlineFadeHeading(other));
    lobby.block_.playerMasks[kOnlineMaskHeadset] = 1u << 1;
    lobby.Frames(1);
    EXPECT_EQ(OnlineFadeHeading(lobby.headsets[3]).first, 0.0f);
    EXPECT_LE(OnlineFadeHeading(lobby.headsets[3]).second, 0.4f);
    lobby.Frames(25);  // the fade's 0.4 s and the frame that started it
    EXPECT_EQ(lobby.headsets[3]->channels.channel[kOverlayAlpha].value, 0.0f);
    EXPECT_EQ(OnlineFadeHeading(lobby.headsets[1]), (std::pair<float, float>{kOnlineShown, 0.0f})) << "row 1 keeps its";
    for (size_t w = 0; w < lobby.others[3].size(); ++w)
        EXPECT_EQ(OnlineFadeHeading(lobby.others[3][w]), before[w]) << "widget " << w << " untouched";
}

TEST(OnlineLobbyRows, ALocalPlayersItemStateTellsTheOnlineLayerAndARemoteOneDoesNot)
{
    OnlineLobbyScene lobby(true);
    lobby.Present(1, 1);
    lobby.Present(2, 1);
    lobby.online.calls.clear();
    for (uint32_t row : {1u, 2u}) {
        MenuItem_StateItem* item = lobby.list->RowAt(row).item;
        item->SetState(true, true);  // posts the state change on the menu's source
    }
    EXPECT_EQ(lobby.online.calls, (std::vector<std::string>{"SetPlayerReady(1)"}));
}

// ---- Post-lobby ----

TEST(OnlinePostLobby, ShowsTheSecondTablesPlayersUpToItsRowsWithTheirVoiceBits)
{
    CreateFrameworkEventSources();
    {
        MenuScene scene;
        OnlineLayerRecorder online;
        OnlineStateBlock block;
        std::memset(&block, 0, sizeof block);
        block.maximumPlayerCount = 6;
        online.stateBlock = &block;
        online.SetSession(4, 0);
        const char16_t* names[] = {u"Ada", u"Bo", u"Cy", u"Di"};
        const int32_t indexes[] = {0, 2, 3, 5};
        for (int i = 0; i < 4; ++i) {
            OnlineUserRecord& record = online.SecondTableRecord(indexes[i]);
            std::memset(&record, 0, sizeof record);
            for (int k = 0; names[i][k] != 0; ++k)
                record.wideName[k] = uint16_t(names[i][k]);
        }
        // An unterminated name is cut at the record's length.
        for (int k = 0; k < kOnlineNameLength; ++k)
            online.SecondTableRecord(2).wideName[k] = u'x';
        CQWorldNode* pageNode = scene.Node(nullptr, "Post", 0.0f, 0.0f, "Framework_MenuPage_OnlinePostLobby_SimpleUserList");
        auto* page = new MenuPage_OnlinePostLobby_SimpleUserList(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        std::vector<BehaviourStringOverlay*> nameWidgets;
        std::vector<BehaviourOverlay*> headsetWidgets;
        for (int r = 0; r < 3; ++r) {
            const std::string rowName = "Row" + std::to_string(r);
            CQWorldNode* itemNode = scene.Node(pageNode, rowName.c_str(), 0.0f, 0.0f, "Framework_MenuItem_StateItem");
            auto* item = new MenuItem_StateItem(itemNode);
            MenuScene::PlaceItem(item, 0.0f, 50.0f * float(r), 100.0f, 40.0f);
            CQWorldNode* nameNode = scene.Node(itemNode, "Name", 0, 0, "Framework_OnlineLobby_GamerName_String");
            auto* text = new BehaviourStringOverlay(nameNode);
            nameNode->AddBehaviour(text);
            nameWidgets.push_back(text);
            CQWorldNode* headNode = scene.Node(itemNode, "Headset", 0, 0, "Framework_OnlineLobby_Headset_Icon");
            auto* head = new BehaviourStringOverlay(headNode);
            headNode->AddBehaviour(head);
            headsetWidgets.push_back(head);
        }
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        test_support::MessageCapture capture;
        page->Enter(0);
        ASSERT_EQ(page->RowCount(), 3u);
        ASSERT_EQ(page->SlotCount(), 3u);
        EXPECT_TRUE(capture.Has("MenuPage_OnlinePostLobby:")) << "the fourth player has no row";
        const std::u16string expected[] = {u"Ada", std::u16string(size_t(kOnlineNameLength), u'x'), u"Cy"};
        const int32_t shownIndexes[] = {0, 2, 3};
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(page->SlotAt(s).sessionIndex, shownIndexes[s]);
            EXPECT_EQ(std::u16string(nameWidgets[s]->Text()), expected[s]) << s;
        }
        block.playerMasks[kOnlineMaskHeadset] = 1u << 3;
        page->OnSectorUpdate();
        EXPECT_EQ(page->SlotAt(2).flags, 0x1);
        EXPECT_EQ(OnlineFadeHeading(headsetWidgets[2]), (std::pair<float, float>{kOnlineShown, 0.3f}));
        EXPECT_EQ(page->SlotAt(1).flags, 0);
        page->Shutdown();
        online.stateBlock = nullptr;
    }
    DestroyFrameworkEventSources();
}

} // namespace
