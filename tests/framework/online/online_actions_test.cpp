// The online actions through the framework's action table: each row's name and parameters,
// what each action asks of the online layer (scripted by the recorder) with and without a
// signed-in acting user, the join and private-slot actions with single-index items over a
// scripted match list and session state, and the refresh and kick messages.

#include "framework/online/online_actions_work.h"

#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/world_node.h"
#include "framework/base/acting_user.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/online_actions.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_messages.h"
#include "framework/overlays/list_sources.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::MenuIndexSource;
using korvex::framework::menu::MenuItem_SingleIndexItem;
using korvex::framework::user::CUserLocal;
using Calls = std::vector<std::string>;

constexpr int32_t kActPad = 2;
constexpr int32_t kActHeap = kFrameworkAllocMainMenu;

// Answers for one signed-in user with its pad; every other user is signed out.
class ActUsers : public FlowUserHooks {
public:
    bool IsSignedIn(CUser* user) override { return user != nullptr && user == signedIn; }
    int32_t PadIndex(CUser* user) override { return user != nullptr && user == signedIn ? kActPad : -1; }
    CUser* signedIn = nullptr;
};

CUser* g_actActing = nullptr;
CUser* ActActingUser()
{
    return g_actActing;
}

const FeatureTableEntry* ActRow(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    return at != 0 ? &table[at] : nullptr;
}

// Who acts: nobody, a user whose profile is signed out, the signed-in user with pad 2.
enum class Actor { kNone, kSignedOut, kSignedIn };

class OnlineActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (GetFrameworkEventSource(EventSourceSpare) == nullptr) {
            CreateFrameworkEventSource(EventSourceSpare);
            madeSpare_ = true;
        }
        previousUsers_ = SetFlowUserHooks(&users_);
        previousActing_ = SetActingUserSource(&ActActingUser);
        InstallOnlineActions(nullptr);
        AddFrameworkEventListener(EventSourceSpare, &heard_, 0);
        heard_.AddHandler(RefreshMatchListMessage::TypeId(), &Heard, this);
        heard_.AddHandler(KickUserMessage::TypeId(), &Heard, this);
    }
    void TearDown() override
    {
        RemoveFrameworkEventListener(EventSourceSpare, &heard_);
        for (CQFunctionActionParms* entry : entries_)
            delete entry;
        RemoveOnlineActions();
        SetActingUserSource(previousActing_);
        SetFlowUserHooks(previousUsers_);
        g_actActing = nullptr;
        if (madeSpare_)
            DestroyFrameworkEventSource(EventSourceSpare);
    }

    static void Heard(const Delegate* message, void* context)
    {
        auto* self = static_cast<OnlineActions*>(context);
        if (message->GetTypeId() == KickUserMessage::TypeId())
            self->messages.push_back("kick " +
                                     std::to_string(static_cast<const KickUserMessage*>(message)->lobbySlot));
        else
            self->messages.push_back("refresh");
    }

    // A fresh entry of the named row with its defaults.
    CQFunctionActionParms* Make(const char* name)
    {
        const FeatureTableEntry* row = ActRow(name);
        if (row == nullptr)
            return nullptr;
        CQFunctionActionParms* entry = row->create(nullptr);
        entry->ResetParams();
        entries_.push_back(entry);
        return entry;
    }
    Calls Run(const char* name, CQFunctionActionParms* entry = nullptr)
    {
        const FeatureTableEntry* row = ActRow(name);
        if (row == nullptr)
            return {"(no row)"};
        if (entry == nullptr)
            entry = Make(name);
        online.calls.clear();
        row->execute(entry);
        return online.calls;
    }
    void SetActor(Actor actor)
    {
        users_.signedIn = actor == Actor::kSignedIn ? &user : nullptr;
        g_actActing = actor == Actor::kNone ? nullptr : &user;
    }
    void ActAsSignedIn() { SetActor(Actor::kSignedIn); }

    test_support::OnlineLayerRecorder online;
    CUserLocal user;
    std::vector<std::string> messages;

private:
    ActUsers users_;
    FlowUserHooks* previousUsers_ = nullptr;
    ActingUserSource previousActing_ = nullptr;
    std::vector<CQFunctionActionParms*> entries_;
    CMessageDispatcher heard_{4, nullptr, 0};
    bool madeSpare_ = false;
};

struct ActCase {
    const char* action;
    Calls signedIn;
    // Whether the action does its work without a signed-in acting user.
    bool needsNoUser;
};

const ActCase kActCases[] = {
    {"faFramework_Menu_OnlineButtonPrimarySelect", {"MenuPrimarySelect(2)"}, false},
    {"faFramework_Menu_OnlineButtonPrimaryCancel", {"SetCancellingController(2)", "MenuPrimaryCancel(2)"}, false},
    {"faFramework_Menu_OnlineButtonSecondarySelect", {"MenuSecondarySelect(2)"}, false},
    {"faFramework_Menu_OnlineButtonSecondaryCancel", {"MenuSecondaryCancel(2)"}, false},
    {"faFramework_Menu_OnlineButtonErrorAccept", {"MenuErrorAccept"}, true},
    {"faFramework_Menu_OnlineButtonErrorCancel", {"MenuErrorCancel"}, true},
    {"faFramework_Menu_StartQuickMatch", {"StartQuickMatch(2,0)"}, false},
    {"faFramework_Menu_StartCustomMatch", {"StartCustomMatch(2)"}, false},
    {"faFramework_Menu_StartCreateMatch", {"StartCreateMatch(2)"}, false},
    {"faFramework_Online_ShowFriendsList", {"ShowInviteOverlay(2)"}, false},
    {"faFramework_Online_ShowCommunity", {"ShowInviteOverlay(2)"}, false},
    {"faFramework_ShowAchievements", {"ShowAchievements(2)"}, false},
};

TEST_F(OnlineActions, EachButtonSearchAndOverlayActionPassesTheSignedInUsersPadOnly)
{
    for (const ActCase& c : kActCases) {
        for (Actor actor : {Actor::kNone, Actor::kSignedOut, Actor::kSignedIn}) {
            SCOPED_TRACE(std::string(c.action) + " actor " + std::to_string(int(actor)));
            SetActor(actor);
            const Calls expected = actor == Actor::kSignedIn || c.needsNoUser ? c.signedIn : Calls{};
            EXPECT_EQ(Run(c.action), expected);
        }
    }
}

TEST_F(OnlineActions, TheAchievementsOverlayStaysShutWhileAchievementsAreOff)
{
    ActAsSignedIn();
    online.SetAchievementsEnabled(false);
    EXPECT_EQ(Run("faFramework_ShowAchievements"), Calls{});
    online.SetAchievementsEnabled(true);
    EXPECT_EQ(Run("faFramework_ShowAchievements"), Calls{"ShowAchievements(2)"});
}

TEST_F(OnlineActions, TheEmptyOperationsAskTheOnlineLayerForNothing)
{
    ActAsSignedIn();
    for (const char* name : {"faFramework_Online_ShowGamerCard", "faFramework_Online_ReviewGamer",
                             "faFramework_Online_SendInvitation", "faFramework_Online_AcceptInvitation",
                             "faFramework_Online_SetMatchType", "faFramework_Online_ShowGamerCard_FromIndex",
                             "faFramework_Menu_StartOnlineMenus"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(name), Calls{});
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(OnlineActions, RefreshAndKickAreAnnouncedOnTheOnlineTrafficWithTheSlot)
{
    EXPECT_EQ(Run("faFramework_Online_RefreshMatchList"), Calls{});
    CQFunctionActionParms* kick = Make("faFramework_Online_KickUserFromLobby");
    ASSERT_NE(kick, nullptr);
    Run("faFramework_Online_KickUserFromLobby", kick);
    static_cast<faFramework_Online_KickUserFromLobby*>(kick)->params.lobbySlot = 3;
    Run("faFramework_Online_KickUserFromLobby", kick);
    EXPECT_EQ(messages, (std::vector<std::string>{"refresh", "kick 0", "kick 3"}));
}

// Every row the online actions add: found by its name's hash, named so, made with its own
// name, its parameter (when it has one) where the view says with its default.
struct ActRowCase {
    const char* name;
    uint32_t key;  // 0: no parameter
};

const ActRowCase kActRows[] = {
    {"faFramework_Menu_StartOnlineMenus", 0},
    {"faFramework_Menu_OnlineButtonPrimarySelect", 0},
    {"faFramework_Menu_OnlineButtonPrimaryCancel", 0},
    {"faFramework_Menu_OnlineButtonSecondarySelect", 0},
    {"faFramework_Menu_OnlineButtonSecondaryCancel", 0},
    {"faFramework_Menu_OnlineButtonErrorAccept", 0},
    {"faFramework_Menu_OnlineButtonErrorCancel", 0},
    {"faFramework_Menu_StartQuickMatch", 0},
    {"faFramework_Menu_StartCustomMatch", 0},
    {"faFramework_Menu_StartCreateMatch", 0},
    {"faFramework_Online_ShowFriendsList", 0},
    {"faFramework_Online_ShowCommunity", 0},
    {"faFramework_Online_ShowGamerCard", 0x90d5dc71},
    {"faFramework_Online_ShowGamerCard_FromIndex", 0x27568587},
    {"faFramework_Online_ReviewGamer", 0x90d5dc71},
    {"faFramework_Online_SetPrivateSlots", 0xe5338180},
    {"faFramework_Online_SetMatchType", 0x3c32754d},
    {"faFramework_Online_RefreshMatchList", 0},
    {"faFramework_Online_JoinGame_FromIndex", 0x27568587},
    {"faFramework_Online_SendInvitation", 0},
    {"faFramework_Online_KickUserFromLobby", 0x90d5dc71},
    {"faFramework_Online_AcceptInvitation", 0},
    {"faFramework_ShowAchievements", 0},
};

TEST_F(OnlineActions, EveryOnlineRowIsInTheTableWithItsNameAndParameter)
{
    for (const ActRowCase& c : kActRows) {
        SCOPED_TRACE(c.name);
        const FeatureTableEntry* row = ActRow(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        CQFunctionActionParms* entry = Make(c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->GetName(), c.name);
        PropertyRef ref = PropertyRef::Init();
        if (c.key == 0)
            continue;
        ASSERT_EQ(entry->FindProperty(c.key, &ref), 1);
        ASSERT_NE(ref.address, nullptr);
        // Every default is zero: slot 0, no node, match type 0.
        const auto* bytes = static_cast<const uint8_t*>(ref.address);
        const size_t width = c.key == 0x90d5dc71 ? 1 : c.key == 0x3c32754d ? 4 : sizeof(NodeValue);
        for (size_t i = 0; i < width; ++i)
            EXPECT_EQ(bytes[i], 0u) << "byte " << i;
    }
}

// A scripted match list of four entries (filled, new, filled, filled) and single-index items.
class OnlineJoinActions : public OnlineActions {
protected:
    void SetUp() override
    {
        OnlineActions::SetUp();
        block_ = std::make_unique<OnlineStateBlock>();
        for (int i = 0; i < 4; ++i) {
            entries_[i].status = i == 1 ? 0 : kOnlineMatchFilled;
            block_->matchEntries[i] = &entries_[i];
        }
        block_->matchCount = 4;
        online.matchBlock = block_.get();
        for (int i = 0; i < 5; ++i)
            strings_.AddLiteral(("Row" + std::to_string(i)).c_str());
        page_ = scene_.Page("Page");
    }
    void TearDown() override
    {
        for (MenuItem_SingleIndexItem* item : items_)
            item->Shutdown();
        online.matchBlock = nullptr;
        OnlineActions::TearDown();
    }

    // A single-index item at the index, with or without the populator's entries.
    CQWorldNode* Item(const char* name, uint32_t index, bool withSource,
                      const char* designerClass = "Framework_MenuItem_SingleIndexItem")
    {
        CQWorldNode* node = scene_.Node(page_, name, 0.0f, 0.0f, designerClass);
        auto* item = new MenuItem_SingleIndexItem(node);
        test_support::MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        item->Init(nullptr, &scene_.runner, &scene_.eventSource, kActHeap);
        items_.push_back(item);
        if (withSource) {
            // The base item takes its count from whoever fills it: the rows of its source.
            item->SetSource(MenuIndexSource{&strings_, nullptr});
            item->Model()->SetCount(strings_.Count());
            item->SetIndex(index);
            EXPECT_EQ(item->GetIndex(), index) << name;
        }
        return node;
    }
    Calls Join(CQWorldNode* node)
    {
        CQFunctionActionParms* entry = Make("faFramework_Online_JoinGame_FromIndex");
        PointNodeValueAt(&static_cast<faFramework_Online_JoinGame_FromIndex*>(entry)->params.listItemNode, node);
        return Run("faFramework_Online_JoinGame_FromIndex", entry);
    }

    test_support::MenuScene scene_;
    CQWorldNode* page_ = nullptr;
    StringListSource strings_{kActHeap};
    std::unique_ptr<OnlineStateBlock> block_;
    OnlineMatchEntry entries_[4] = {};
    std::vector<MenuItem_SingleIndexItem*> items_;
};

struct JoinStateCase {
    const char* name;
    bool session;
    int32_t state;
    int32_t subState;
    bool joins;
};

const JoinStateCase kJoinStates[] = {
    {"Searching10Listed55", true, 10, 55, true},
    {"OtherSubState", true, 10, 54, false},
    {"OtherState", true, 11, 55, false},
    {"Swapped", true, 55, 10, false},
    {"NoSession", false, 10, 55, false},
};

TEST_F(OnlineJoinActions, JoiningHappensOnlyInState10WithSubState55)
{
    CQWorldNode* node = Item("List", 1, true);
    for (const JoinStateCase& c : kJoinStates) {
        SCOPED_TRACE(c.name);
        if (c.session)
            online.SetSession(c.state, c.subState);
        else
            online.ClearSession();
        // Item index 1 is the second filled entry: list index 2.
        EXPECT_EQ(Join(node), c.joins ? (Calls{"SetJoinIndex(2)", "JoinGameFromIndex(2)"}) : Calls{});
    }
}

struct JoinIndexCase {
    const char* name;
    uint32_t itemIndex;
    Calls calls;
};

TEST_F(OnlineJoinActions, TheItemsIndexCountsReadyEntriesOnlyAndBeyondThemJoinsNothing)
{
    online.SetSession(10, 55);
    const JoinIndexCase cases[] = {
        {"FirstReady", 0, {"SetJoinIndex(0)", "JoinGameFromIndex(0)"}},
        {"SkipsTheNewEntry", 1, {"SetJoinIndex(2)", "JoinGameFromIndex(2)"}},
        {"LastReady", 2, {"SetJoinIndex(3)", "JoinGameFromIndex(3)"}},
        {"BeyondTheReadyEntries", 3, {"SetJoinIndex(-1)"}},
        {"BeyondTheList", 4, {"SetJoinIndex(-1)"}},
    };
    for (const JoinIndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Join(Item(c.name, c.itemIndex, true)), c.calls);
    }
}

TEST_F(OnlineJoinActions, ACountBeyondTheTwentyEntriesIsReadNoFurther)
{
    online.SetSession(10, 55);
    // The record claims more matches than it has room for: only its 20 entries are looked at,
    // the first four filled and the rest empty.
    block_->matchCount = 255;
    for (int i = 4; i < kOnlineMatchEntryCount; ++i)
        block_->matchEntries[i] = nullptr;
    test_support::MessageCapture said;
    EXPECT_EQ(OnlineReadyMatchEntry(3), -1);
    EXPECT_EQ(said.CountStartingWith("OnlineMatchList:"), 1);
    EXPECT_EQ(OnlineReadyMatchEntry(2), 3);
    EXPECT_EQ(OnlineReadyMatchEntry(-1), -1);
}

TEST_F(OnlineJoinActions, ANodeThatIsNoPopulatedSingleIndexItemJoinsNothing)
{
    online.SetSession(10, 55);
    EXPECT_EQ(Join(Item("Unpopulated", 0, false)), Calls{});
    EXPECT_EQ(Join(Item("PlainItem", 0, true, "Framework_MenuItem")), Calls{});
    EXPECT_EQ(Join(nullptr), Calls{});
}

TEST_F(OnlineJoinActions, PrivateSlotsAreSessionSetting5FromASingleIndexItem)
{
    struct SlotCase {
        const char* name;
        const char* designerClass;
        uint32_t index;
        Calls calls;
    };
    const SlotCase cases[] = {
        {"Three", "Framework_MenuItem_SingleIndexItem", 3, {"SetSessionSetting(5,3)"}},
        {"None", "Framework_MenuItem_SingleIndexItem", 0, {"SetSessionSetting(5,0)"}},
        {"NotSingleIndex", "Framework_MenuItem", 2, {}},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQWorldNode* node = Item(c.name, c.index, true, c.designerClass);
        CQFunctionActionParms* entry = Make("faFramework_Online_SetPrivateSlots");
        PointNodeValueAt(&static_cast<faFramework_Online_SetPrivateSlots*>(entry)->params.privateSlotsItemNode, node);
        EXPECT_EQ(Run("faFramework_Online_SetPrivateSlots", entry), c.calls);
    }
}

} // namespace
