// The local lobby page on a page node with its Framework_MenuPage_LocalLobby record, four local
// users behind the flow user hooks and the framework's event sources: slots follow the pads
// only when the slot count equals the local users and the project does not ask otherwise; a
// join asked before the sign-in answer waits for it and swallows input meanwhile; the all-ready
// and not-ready lists run once per change, with the designer's minimum; the leading user starts
// and anyone else backs out; a confirmed start is abandoned by a refusing dialog; leaving posts
// the load request and the user's leaving.

#include "framework/lobbies/local_lobby.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/base/title_messages.h"
#include "framework/lobbies/lobby_messages.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "framework/menu/menu_value_items.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;
using LobbyLines = std::vector<std::string>;

constexpr int32_t kLobbyTagStart = 41;
constexpr int32_t kLobbyTagBack = 42;
constexpr int32_t kLobbyTagReady = 43;
constexpr int32_t kLobbyTagNotReady = 44;

class LobbyUserHooks : public FlowUserHooks {
public:
    uint32_t Count(FlowUserList list) override { return list == FlowUserList::kLocal ? uint32_t(locals.size()) : 0; }
    CUser* At(FlowUserList list, uint32_t index) override
    {
        return list == FlowUserList::kLocal && index < locals.size() ? locals[index] : nullptr;
    }
    std::vector<CUser*> locals;
};

struct LobbySetting {
    uint8_t slots;
    uint16_t projectFlags;
    uint8_t minimum;
};

class LocalLobbyScene {
public:
    explicit LocalLobbyScene(const LobbySetting& setting, bool withList = false)
    {
        CreateFrameworkEventSources();
        savedValues_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().flags = setting.projectFlags;
        GetFrameworkProjectValues().localLobbyFullCount = setting.slots;
        for (int i = 0; i < 4; ++i) {
            users[i].index = i;
            users[i].profile = &profiles[i];
            hooks.locals.push_back(&users[i]);
        }
        previousHooks_ = SetFlowUserHooks(&hooks);
        CQWorldNode* pageNode = scene.Node(nullptr, "Lobby", 0.0f, 0.0f,
                                           withList ? "Framework_MenuPage_LocalLobby_SimpleUserList"
                                                    : "Framework_MenuPage_LocalLobby");
        if (withList) {
            list = new MenuPage_LocalLobby_SimpleUserList(pageNode);
            page = list;
        } else {
            page = new MenuPage_LocalLobby(pageNode);
        }
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        CQEntityClass* data = page->Data();
        if (withList)
            MakeRows(pageNode, data);
        MenuScene::Set<uint8_t>(data, kLobbyMinimumReadyKey, setting.minimum);
        const std::pair<uint32_t, int32_t> lists[] = {{kLocalLobbyStartListKey, kLobbyTagStart},
                                                      {kLocalLobbyBackListKey, kLobbyTagBack},
                                                      {kLocalLobbyReadyListKey, kLobbyTagReady},
                                                      {kLocalLobbyNotReadyListKey, kLobbyTagNotReady}};
        for (const auto& [key, tag] : lists) {
            CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tag)});
            lists_.push_back(list);
            MenuScene::Set<CQActionListEntry*>(data, key, list);
        }
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        listener_.AddHandler(SetUserActiveMessage::TypeId(), &OnActive, this);
        listener_.AddHandler(SetUserControllingMessage::TypeId(), &OnLead, this);
        listener_.AddHandler(LoadGameRequest::TypeId(), &OnLoad, this);
        listener_.AddHandler(UserRequestMessage::TypeId(), &OnRequest, this);
        for (int32_t source : {EventSourceUsers, EventSourceMainMenus, EventSourceSignIn})
            AddFrameworkEventListener(source, &listener_, 0);
        TheMenuTestLog().fires.clear();
    }
    ~LocalLobbyScene()
    {
        for (int32_t source : {EventSourceUsers, EventSourceMainMenus, EventSourceSignIn})
            RemoveFrameworkEventListener(source, &listener_);
        page->Shutdown();
        CQEntityClass* data = page->Data();
        for (uint32_t key : {kLocalLobbyStartListKey, kLocalLobbyBackListKey, kLocalLobbyReadyListKey,
                             kLocalLobbyNotReadyListKey})
            MenuScene::Set<CQActionListEntry*>(data, key, nullptr);
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        TheMenuTestLog().fires.clear();
        SetFlowUserHooks(previousHooks_);
        GetFrameworkProjectValues() = savedValues_;
        DestroyFrameworkEventSources();
    }
    LocalLobbyScene(const LocalLobbyScene&) = delete;
    LocalLobbyScene& operator=(const LocalLobbyScene&) = delete;

    // One frame: the page's update, then the runner.
    std::vector<int32_t> Frame()
    {
        page->OnSectorUpdate();
        scene.Frame();
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    std::vector<int32_t> Frames(int count)
    {
        std::vector<int32_t> all;
        for (int i = 0; i < count; ++i)
            for (int32_t tag : Frame())
                all.push_back(tag);
        return all;
    }
    int Press(int user, int32_t input) { return page->HandleInput(&users[user], input, 1.0f); }
    // The slot each user holds (-1 none), by user.
    std::vector<int> Slots() const
    {
        std::vector<int> held;
        for (const CUserLocal& user : users) {
            const uint32_t slot = page->SlotOf(&user);
            held.push_back(slot == MenuPage_LocalLobby::kNoSlot ? -1 : int(slot));
        }
        return held;
    }
    void SignIn(int user) { profiles[user].Bind(1, user); }
    std::string Name(const CUser* user) const
    {
        for (int i = 0; i < 4; ++i)
            if (user == &users[i])
                return std::to_string(i);
        return user == nullptr ? "none" : "?";
    }

    // Slot items (each with its name text) under one node, ready markers under another, and a
    // text child that is no state item among the slot items.
    void MakeRows(CQWorldNode* pageNode, CQEntityClass* data)
    {
        CQWorldNode* itemsNode = scene.Node(pageNode, "Slots");
        CQWorldNode* markersNode = scene.Node(pageNode, "Markers");
        MenuScene::SetNode(data, kLocalLobbySlotNodeKey, itemsNode);
        MenuScene::SetNode(data, kLocalLobbyMarkerNodeKey, markersNode);
        scene.StringOverlay(itemsNode, "Title");
        for (int r = 0; r < 4; ++r) {
            const std::string row = "Slot" + std::to_string(r);
            CQWorldNode* itemNode = scene.Node(itemsNode, row.c_str(), 0.0f, 50.0f * float(r), "Framework_MenuItem_StateItem");
            auto* item = new MenuItem_StateItem(itemNode);
            MenuScene::PlaceItem(item, 0.0f, 50.0f * float(r), 100.0f, 40.0f);
            CQWorldNode* nameNode = scene.Node(itemNode, "Name", 0.0f, 0.0f, "Framework_OnlineLobby_GamerName_String");
            auto* name = new korvex::overlay::BehaviourStringOverlay(nameNode);
            nameNode->AddBehaviour(name);
            names.push_back(name);
            markers.push_back(scene.StringOverlay(markersNode, ("Marker" + std::to_string(r)).c_str()));
        }
        for (int i = 0; i < 4; ++i) {
            const std::u16string name = u"Player" + std::u16string(1, char16_t(u'0' + i));
            std::copy(name.begin(), name.end(), profiles[i].name);
        }
    }

    MenuScene scene;
    LobbyUserHooks hooks;
    CUserLocal users[4];
    UserProfile profiles[4];
    MenuPage_LocalLobby* page = nullptr;
    MenuPage_LocalLobby_SimpleUserList* list = nullptr;
    std::vector<korvex::overlay::BehaviourStringOverlay*> names;
    std::vector<korvex::overlay::BehaviourStringOverlay*> markers;
    LobbyLines lines;
    UserRequestRecord* lastRequest = nullptr;

private:
    static void OnActive(const Delegate* m, void* c)
    {
        auto* self = static_cast<LocalLobbyScene*>(c);
        const auto* active = static_cast<const SetUserActiveMessage*>(m);
        self->lines.push_back("active " + self->Name(active->user) + " " + std::to_string(active->flag));
    }
    static void OnLead(const Delegate* m, void* c)
    {
        auto* self = static_cast<LocalLobbyScene*>(c);
        const auto* lead = static_cast<const SetUserControllingMessage*>(m);
        self->lines.push_back("lead " + self->Name(lead->user) + " " + std::to_string(lead->flag));
    }
    static void OnLoad(const Delegate* m, void* c)
    {
        auto* self = static_cast<LocalLobbyScene*>(c);
        const auto* load = static_cast<const LoadGameRequest*>(m);
        self->lines.push_back("load " + self->Name(load->user) + " " + std::to_string(load->first) + " " +
                              std::to_string(load->second));
    }
    static void OnRequest(const Delegate* m, void* c)
    {
        auto* self = static_cast<LocalLobbyScene*>(c);
        const auto* ask = static_cast<const UserRequestMessage*>(m);
        self->lastRequest = ask->record;
        const CUser* user = ask->record != nullptr && ask->record->controllerSlot != nullptr
                                ? *ask->record->controllerSlot
                                : nullptr;
        self->lines.push_back("sign-in " + self->Name(user) + " mode " +
                              std::to_string(ask->record != nullptr ? ask->record->results[0] : -1));
    }

    CMessageDispatcher listener_{8, nullptr, 0};
    FlowUserHooks* previousHooks_ = nullptr;
    FrameworkProjectValues savedValues_{};
    std::vector<CQActionListEntry*> lists_;
};

// ---- Slots ----

struct SlotCase {
    const char* name;
    LobbySetting setting;
    std::vector<int> joiners;  // in order, by user
    std::vector<int> slots;    // the slot each user then holds, by user (-1 none)
};

class LocalLobbySlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(LocalLobbySlots, JoinersTakeTheirPadsSlotOrTheFirstEmptyOne)
{
    const SlotCase& c = GetParam();
    LocalLobbyScene lobby(c.setting);
    for (int user : c.joiners)
        lobby.Press(user, kLobbyInputJoin);
    EXPECT_EQ(lobby.Slots(), c.slots);
    EXPECT_EQ((lobby.page->Flags() & MenuPage_LocalLobby::kFollowsPads) != 0,
              c.setting.slots == 4 && (c.setting.projectFlags & kProjectFlagFullLobbyNotMarked) == 0);
}

INSTANTIATE_TEST_SUITE_P(Lobby, LocalLobbySlots,
                         ::testing::Values(SlotCase{"FollowPads", {4, 0, 2}, {2, 0, 3}, {0, -1, 2, 3}},
                                           SlotCase{"NotMarkedFillsInOrder",
                                                    {4, kProjectFlagFullLobbyNotMarked, 2},
                                                    {2, 0, 3},
                                                    {1, -1, 0, 2}},
                                           SlotCase{"FewerSlotsFillInOrder", {2, 0, 2}, {3, 1, 0}, {-1, 1, -1, 0}},
                                           SlotCase{"NoSlots", {0, 0, 2}, {0, 1}, {-1, -1, -1, -1}},
                                           SlotCase{"SixSlotsFillInOrder", {6, 0, 2}, {3, 2}, {-1, -1, 1, 0}}),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(LocalLobby, AJoinPostsActiveAndLoadAndALeavePostsTheLeavingLoadThenInactive)
{
    LocalLobbyScene lobby({4, 0, 2});
    EXPECT_EQ(lobby.Press(1, kLobbyInputJoin), 1);
    EXPECT_EQ(lobby.lines, (LobbyLines{"active 1 1", "load 1 1 0"}));
    lobby.lines.clear();
    EXPECT_EQ(lobby.Press(1, kLobbyInputBack), 1) << "a user who does not lead leaves";
    EXPECT_EQ(lobby.lines, (LobbyLines{"load 1 1 1", "active 1 0"}));
    EXPECT_EQ(lobby.Slots(), (std::vector<int>{-1, -1, -1, -1}));
    // The leading user stays: the back goes on to the page's own handling.
    lobby.users[0].SetFlag(CUser::kFlagControlling, true);
    lobby.Press(0, kLobbyInputJoin);
    lobby.lines.clear();
    EXPECT_EQ(lobby.Press(0, kLobbyInputCancel), 0);
    EXPECT_TRUE(lobby.lines.empty());
    EXPECT_EQ(lobby.Slots()[0], 0);
}

TEST(LocalLobby, ThePageBecomingCurrentMakesItsUserLeadUnlessOneAlreadyLeads)
{
    LocalLobbyScene lobby({4, 0, 2});
    const PageBecameCurrentMessage other(nullptr, &lobby.users[3]);
    lobby.scene.eventSource.Broadcast(&other, 1);
    EXPECT_TRUE(lobby.lines.empty()) << "another page";
    const PageBecameCurrentMessage current(lobby.page, &lobby.users[2]);
    lobby.scene.eventSource.Broadcast(&current, 1);
    EXPECT_EQ(lobby.lines, (LobbyLines{"lead 2 1", "active 2 1", "load 2 1 0"}));
    lobby.lines.clear();
    lobby.users[2].SetFlag(CUser::kFlagControlling, true);
    const PageBecameCurrentMessage again(lobby.page, &lobby.users[1]);
    lobby.scene.eventSource.Broadcast(&again, 1);
    EXPECT_TRUE(lobby.lines.empty()) << "user 2 already leads";
}

// ---- Sign-in ----

struct SignInCase {
    const char* name;
    uint8_t slots;
    int32_t mode;
    // Signed in by the answer: the user who asked and, when set, another local user.
    int alsoSignedIn;
    std::vector<int> slotsAfter;
};

class LocalLobbySignIn : public ::testing::TestWithParam<SignInCase> {};

TEST_P(LocalLobbySignIn, AJoinBeforeTheAnswerWaitsForItAndSwallowsInput)
{
    const SignInCase& c = GetParam();
    LocalLobbyScene lobby({c.slots, kProjectFlagSignedInUsersOnly, 2});
    EXPECT_EQ(lobby.Press(1, kLobbyInputJoin), 1);
    EXPECT_EQ(lobby.lines, (LobbyLines{"sign-in 1 mode " + std::to_string(c.mode)}));
    ASSERT_NE(lobby.lastRequest, nullptr);
    EXPECT_EQ(lobby.lastRequest, &lobby.page->SignInRecord());
    EXPECT_EQ(lobby.lastRequest->results[1], 0);
    EXPECT_NE(lobby.page->Flags() & MenuPage_LocalLobby::kSignInPending, 0);
    lobby.lines.clear();
    // Input waits with the request, even a signed-in user's join.
    lobby.SignIn(3);
    EXPECT_EQ(lobby.Press(3, kLobbyInputJoin), 1);
    EXPECT_EQ(lobby.Press(1, kLobbyInputBack), 1);
    lobby.Frames(3);
    EXPECT_TRUE(lobby.lines.empty());
    EXPECT_EQ(lobby.Slots(), (std::vector<int>{-1, -1, -1, -1}));
    // The answer: the user is signed in (and perhaps another).
    lobby.SignIn(1);
    if (c.alsoSignedIn >= 0)
        lobby.SignIn(c.alsoSignedIn);
    lobby.lastRequest->answer = lobby.lastRequest;
    lobby.Frame();
    EXPECT_EQ(lobby.page->Flags() & MenuPage_LocalLobby::kSignInPending, 0);
    EXPECT_EQ(lobby.Slots(), c.slotsAfter);
}

INSTANTIATE_TEST_SUITE_P(Lobby, LocalLobbySignIn,
                         ::testing::Values(
                             // Slots that follow the pads take every signed-in user without one.
                             SignInCase{"FollowingPadsJoinsEverySignedIn", 4, 2, 0, {0, 1, -1, 3}},
                             // Otherwise the answer joins nobody: the profile change does.
                             SignInCase{"InOrderWaitsForTheProfileChange", 3, 0, -1, {-1, -1, -1, -1}}),
                         [](const ::testing::TestParamInfo<SignInCase>& info) { return std::string(info.param.name); });

TEST(LocalLobby, AProfileChangeJoinsThePendingSignedInUserAndDropsOneSignedOut)
{
    LocalLobbyScene lobby({3, kProjectFlagSignedInUsersOnly, 2});
    lobby.Press(2, kLobbyInputJoin);
    lobby.SignIn(2);
    const ProfileChange entries[] = {{&lobby.users[2], 1, 0, 2}, {nullptr, 1, 0, 0}};
    lobby.lines.clear();
    SendFrameworkEvent(EventSourceSignIn, ProfilesChangedMessage(entries, 2));
    EXPECT_EQ(lobby.Slots(), (std::vector<int>{-1, -1, 0, -1}));
    EXPECT_EQ(lobby.lines, (LobbyLines{"active 2 1", "load 2 1 0"}));
    // Signed out again: it leaves; a signed-in user's change reloads it by its bound state.
    lobby.lines.clear();
    lobby.profiles[2].Bind(0, 2);
    SendFrameworkEvent(EventSourceSignIn, ProfilesChangedMessage(entries, 1));
    EXPECT_EQ(lobby.Slots(), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(lobby.lines, (LobbyLines{"load 2 1 1", "active 2 0"}));
}

// ---- Readiness ----

TEST(LocalLobby, AllReadyRunsOncePerChangeAndWaitsForTheMinimum)
{
    LocalLobbyScene lobby({4, 0, 2});
    auto* page = lobby.page;
    struct Step {
        const char* what;
        int user;
        int32_t input;  // -1: the ready word is flipped
        std::vector<int32_t> tags;
    };
    const Step steps[] = {
        {"0 joins", 0, kLobbyInputJoin, {}},
        {"0 ready: one of a minimum of 2", 0, -1, {}},
        {"1 joins", 1, kLobbyInputJoin, {}},
        {"1 ready: two ready", 1, -1, {kLobbyTagReady}},
        {"2 joins, not ready", 2, kLobbyInputJoin, {kLobbyTagNotReady}},
        {"2 ready", 2, -1, {kLobbyTagReady}},
        {"2 leaves ready: still all ready", 2, kLobbyInputBack, {}},
        {"1 not ready", 1, -1, {kLobbyTagNotReady}},
        {"1 leaves: one left, below the minimum", 1, kLobbyInputBack, {}},
    };
    for (const Step& step : steps) {
        if (step.input < 0)
            ASSERT_TRUE(page->ToggleReady(&lobby.users[step.user])) << step.what;
        else
            lobby.Press(step.user, step.input);
        EXPECT_EQ(lobby.Frames(4), step.tags) << step.what;
    }
    EXPECT_EQ(page->Flags() & (MenuPage_LocalLobby::kAllReady | MenuPage_LocalLobby::kReadyListRan), 0);
}

TEST(LocalLobby, WithAMinimumOfNoneAnEmptyLobbyIsAllReady)
{
    LocalLobbyScene lobby({4, 0, 0});
    EXPECT_EQ(lobby.Frames(3), (std::vector<int32_t>{kLobbyTagReady}));
    EXPECT_NE(lobby.page->Flags() & MenuPage_LocalLobby::kReadyListRan, 0);
}

TEST(LocalLobby, ALostPadMakesItsSlotNotReady)
{
    LocalLobbyScene lobby({4, 0, 1});
    lobby.Press(2, kLobbyInputJoin);
    lobby.page->ToggleReady(&lobby.users[2]);
    EXPECT_EQ(lobby.Frames(2), (std::vector<int32_t>{kLobbyTagReady}));
    const int32_t states[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    SendFrameworkEvent(EventSourcePads, PadStatesMessage(states));
    EXPECT_EQ(lobby.page->SlotAt(2).ready, 1u) << "pad 3 is not user 2's";
    const int32_t lost[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    SendFrameworkEvent(EventSourcePads, PadStatesMessage(lost));
    EXPECT_EQ(lobby.page->SlotAt(2).ready, 0u);
    EXPECT_EQ(lobby.Frames(2), (std::vector<int32_t>{kLobbyTagNotReady}));
}

TEST(LocalLobby, AcceptWhenAllReadyStartsForTheLeaderAndBacksOutForOthersUntilARefusalAbandonsIt)
{
    LocalLobbyScene lobby({4, 0, 2});
    lobby.users[0].SetFlag(CUser::kFlagControlling, true);
    for (int user : {0, 1}) {
        lobby.Press(user, kLobbyInputJoin);
        lobby.page->ToggleReady(&lobby.users[user]);
    }
    ASSERT_EQ(lobby.Frames(2), (std::vector<int32_t>{kLobbyTagReady}));
    EXPECT_EQ(lobby.Press(1, kLobbyInputAccept), 1);
    EXPECT_EQ(lobby.Frames(1), (std::vector<int32_t>{kLobbyTagBack}));
    EXPECT_EQ(lobby.Press(0, kLobbyInputAccept), 1);
    EXPECT_EQ(lobby.Frames(1), (std::vector<int32_t>{kLobbyTagStart}));
    const uint8_t starting = MenuPage_LocalLobby::kStarting | MenuPage_LocalLobby::kStartBusy |
                             MenuPage_LocalLobby::kKeepUsers;
    EXPECT_EQ(lobby.page->Flags() & starting, starting);
    EXPECT_EQ(lobby.Press(1, kLobbyInputBack), 1) << "input waits for the start";
    EXPECT_EQ(lobby.Slots()[1], 1);
    struct Answer {
        int32_t key;
        int32_t answer;
        bool abandons;
    };
    for (const Answer& a : {Answer{6, 0, false}, Answer{10, 1, false}, Answer{8, 1, true}}) {
        SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(nullptr, a.key, a.answer));
        EXPECT_EQ((lobby.page->Flags() & starting) == 0, a.abandons) << a.key << " " << a.answer;
    }
}

TEST(LocalLobby, ClosingEmptiesTheSlotsAndReleasesTheLocalUsersUnlessAGameStarts)
{
    for (const bool gameStarting : {false, true}) {
        LocalLobbyScene lobby({4, 0, 1});
        lobby.users[3].SetFlag(CUser::kFlagEngaged, true);
        lobby.Press(1, kLobbyInputJoin);
        lobby.page->ToggleReady(&lobby.users[1]);
        lobby.Frames(2);
        if (gameStarting)
            SendFrameworkEvent(EventSourceMenuPages, GameStartingNotice(&lobby.users[1]));
        lobby.lines.clear();
        lobby.page->Suspend(0, 1);
        LobbyLines expected{"load 1 1 1", "active 1 0"};
        if (!gameStarting)
            for (const char* line : {"lead 0 0", "lead 1 0", "lead 2 0", "lead 3 0", "active 3 0"})
                expected.push_back(line);
        EXPECT_EQ(lobby.lines, expected) << gameStarting;
        EXPECT_EQ(lobby.Slots(), (std::vector<int>{-1, -1, -1, -1}));
        EXPECT_EQ(lobby.page->Flags() & (MenuPage_LocalLobby::kAllReady | MenuPage_LocalLobby::kReadyListRan), 0);
        SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageInGame));
        EXPECT_EQ(lobby.page->Flags() & MenuPage_LocalLobby::kGameStarting, 0);
    }
}

TEST(LocalLobbyList, RowsShowTheirPlayersNamesAndAHoldersJoinFlipsItsReadyMarker)
{
    LocalLobbyScene lobby({4, 0, 2}, true);
    ASSERT_EQ(lobby.list->RowCount(), 4u) << "the title child is no slot item";
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(lobby.list->RowAt(r).name, lobby.names[r]) << r;
        EXPECT_EQ(lobby.list->RowAt(r).marker, lobby.markers[r]) << r;
    }
    EXPECT_EQ(lobby.Press(2, kLobbyInputJoin), 1);
    lobby.Frames(3);
    ASSERT_NE(lobby.names[2]->Text(), nullptr);
    EXPECT_EQ(std::u16string(lobby.names[2]->Text()), u"Player2");
    // A second press by the holder is its ready toggle, shown by the row's item.
    EXPECT_EQ(lobby.Press(2, kLobbyInputJoin), 1);
    EXPECT_EQ(lobby.page->SlotAt(2).ready, 1u);
    EXPECT_TRUE(lobby.list->RowAt(2).item->GetState());
    EXPECT_EQ(lobby.Press(2, kLobbyInputJoin), 1);
    EXPECT_EQ(lobby.page->SlotAt(2).ready, 0u);
    EXPECT_FALSE(lobby.list->RowAt(2).item->GetState());
    lobby.lines.clear();
    EXPECT_EQ(lobby.Press(2, kLobbyInputBack), 1);
    EXPECT_EQ(lobby.lines, (LobbyLines{"load 2 1 1", "active 2 0"}));
    for (int f = 0; f < 40; ++f) {
        AdvanceOverlayChannels(&lobby.names[2]->channels, 1.0f / 60.0f);
        lobby.Frame();
    }
    EXPECT_EQ(lobby.names[2]->channels.channel[kOverlayAlpha].value, 0.0f)
        << "an empty row without its empty-slot text stays faded out";
}

} // namespace
