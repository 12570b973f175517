// The framework's feature functions, made from the framework's function table and evaluated
// for a node of a menu scene as a condition evaluates them, with the framework's answers
// installed: the four stage tests against a live flow system, the pause, the online game's
// match type through the online layer port, state items, handles and trigger destinations,
// the access tests for the acting user (the leaderboard denial asked for only when told), the
// platform's HCI mode word and the constant answers.

#include "framework/registration/service_feature_ports.h"

#include "engine/designer/feature_registry.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/acting_user.h"
#include "framework/base/feature_functions.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_value_items.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/users/users.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"
#include "framework/modes/flow_systems.h"
#include "framework/registration/flow_user_ports.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_session.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuScene;

// A user layer in which every local user has a profile, none is signed in.
class FfUsersWithProfiles : public FlowUserHooks {
public:
    bool HasProfile(CUser* user) override { return user != nullptr; }
    bool IsSignedIn(CUser* /*user*/) override { return signedIn; }
    int32_t BoundSignInState(CUser* /*user*/) override { return online ? 2 : 1; }
    bool signedIn = false;
    bool online = false;
};

// The function of the name as the framework's table makes it, reset to its defaults.
struct FfFunction {
    std::unique_ptr<CQFunctionActionParms> instance;
    const FeatureTableEntry* row = nullptr;
};
FfFunction FfMake(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureFunctions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    FfFunction made;
    if (at == 0)
        return made;
    made.row = &table[at];
    made.instance.reset(table[at].create(nullptr));
    made.instance->ResetParams();
    return made;
}

class FfScene {
public:
    FfScene()
    {
        for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                madeSources_.push_back(source);
            }
        previousSource_ = SetActingUserSource(&MenuActingUser);
        previousFacts_ = SetFeatureFunctionHooks(FeatureFunctionPorts());
        previousFlowUsers_ = SetFlowUserHooks(&flowUsers);
        previousRecord_ = bGetPlatformStartupRecord();
        page = scene.Page("Page");
    }
    ~FfScene()
    {
        if (pageBehaviour_ != nullptr) {
            pageBehaviour_->Exit(0);
            pageBehaviour_->Shutdown();
        }
        for (MenuItem* item : started_)
            item->Shutdown();
        bSetPlatformStartupRecord(previousRecord_);
        SetFlowUserHooks(previousFlowUsers_);
        SetFeatureFunctionHooks(previousFacts_);
        SetActingUserSource(previousSource_);
        DeleteHeldSystem(kSystemFlow);
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
    }
    FfScene(const FfScene&) = delete;
    FfScene& operator=(const FfScene&) = delete;

    // The answer as a condition asks for it, for the node; with a user, inside a step of the
    // scene's runner acting for that user.
    int Ask(FfFunction& function, CQWorldNode* node, CUser* actingUser = nullptr)
    {
        CQFrameworkActionContext context(&scene.runner, actingUser, node, nullptr, nullptr);
        function.instance->context = &context;
        int answer = 0;
        if (actingUser != nullptr) {
            // A step for the user makes it the runner's acting user; the function is asked
            // while the runner is the current one, as inside its next step.
            std::unique_ptr<CQFunctionActionParms> step(FfMakeStep());
            scene.runner.Run(static_cast<CQActionListEntry*>(step.get()), context, 1);
            CActionListRunner* previous = CActionListRunner::SetCurrent(&scene.runner);
            answer = function.row->execute(function.instance.get());
            CActionListRunner::SetCurrent(previous);
        } else {
            answer = function.row->execute(function.instance.get());
        }
        function.instance->context = nullptr;
        return answer;
    }

    template <class Item>
    Item* MakeItem(const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene.Node(page, name, 0.0f, 0.0f, designerClass);
        auto* item = new Item(node);
        MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        item->Init(nullptr, &scene.runner, &scene.eventSource, kFrameworkAllocMainMenu);
        started_.push_back(item);
        return item;
    }
    template <class Handle>
    Handle* MakeHandle(const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene.Node(page, name, 0.0f, 0.0f, designerClass);
        auto* handle = new Handle(node);
        node->AddBehaviour(handle);
        return handle;
    }
    BehaviourOverlay* MakeOverlay(CQWorldNode* parent, const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene.Node(parent, name, 0.0f, 0.0f, designerClass);
        auto* overlay = new BehaviourOverlay(node);
        node->AddBehaviour(overlay);
        return overlay;
    }
    // The page collects, starts and enters with its components.
    void StartPage()
    {
        pageBehaviour_ = new MenuPage(page);
        page->AddBehaviour(pageBehaviour_);
        pageBehaviour_->Notify(nullptr, 0);
        pageBehaviour_->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        pageBehaviour_->ApplyDefaults(nullptr);
        pageBehaviour_->Enter(0);
    }

    MenuScene scene;
    FfUsersWithProfiles flowUsers;
    CUserLocal user;
    CQWorldNode* page;

private:
    static CQFunctionActionParms* FfMakeStep()
    {
        uint32_t count = 0;
        const FeatureTableEntry* table = FrameworkFeatureActions(&count);
        const uint32_t at = SearchFeatureTable(table, count, HashName("faFramework_Stub"));
        auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
        entry->feature = &table[at];
        entry->repeatCount = 1;
        return entry;
    }

    std::vector<int32_t> madeSources_;
    std::vector<MenuItem*> started_;
    MenuPage* pageBehaviour_ = nullptr;
    ActingUserSource previousSource_;
    FeatureFunctionHooks* previousFacts_;
    FlowUserHooks* previousFlowUsers_;
    PlatformStartupRecord previousRecord_;
};

constexpr const char* kFfStageTests[4] = {"ffFramework_IsInBoot", "ffFramework_IsInFrontEnd", "ffFramework_IsInGame",
                                          "ffFramework_IsInTransition"};

std::vector<int> FfStageAnswers(FfScene& s)
{
    std::vector<int> answers;
    for (const char* name : kFfStageTests) {
        FfFunction f = FfMake(name);
        answers.push_back(f.row != nullptr ? s.Ask(f, s.page) : -1);
    }
    return answers;
}

TEST(FeatureFunctionStages, ExactlyTheStageOfTheLastNoticeAnswers)
{
    FfScene s;
    EXPECT_EQ(FfStageAnswers(s), std::vector<int>({1, 0, 0, 0})) << "without a flow system the stage is boot";
    auto* flow = dynamic_cast<FrameworkFlowSystem*>(CreateHeldSystem(kSystemFlow, nullptr));
    ASSERT_NE(flow, nullptr);
    // Its stage tracker comes with its set-up.
    flow->Initialise(nullptr, nullptr);
    EXPECT_EQ(FfStageAnswers(s), std::vector<int>({1, 0, 0, 0})) << "before any notice";
    for (int32_t stage : {2, 1, 3, 0, 2}) {
        SCOPED_TRACE(stage);
        SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(stage));
        std::vector<int> expected(4, 0);
        expected[size_t(stage)] = 1;
        EXPECT_EQ(FfStageAnswers(s), expected);
    }
    // A stage outside the four leaves every test false.
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(7));
    EXPECT_EQ(FfStageAnswers(s), std::vector<int>({0, 0, 0, 0}));
}

TEST(FeatureFunctionFacts, WithoutAGameNothingIsPaused)
{
    FfScene s;
    FfFunction paused = FfMake("ffFramework_IsPaused");
    ASSERT_NE(paused.row, nullptr);
    EXPECT_EQ(s.Ask(paused, s.page), 0);
}

// The pause answers from the game's pause object, with the users' tests' own user system.
class FeatureFunctionGame : public user_tests::UserSessionTest {};

TEST_F(FeatureFunctionGame, ThePauseAnswersFromTheGamesPauseObject)
{
    FeatureFunctionHooks* previous = SetFeatureFunctionHooks(FeatureFunctionPorts());
    InstallFlowUserHooks();
    EnterStage(kFrameworkStageInGame);
    CreateHeldSystem(kSystemModeChange, nullptr);
    Send(EventSourceUsers, SetUserActiveMessage(Local(0), 1));
    FfFunction paused = FfMake("ffFramework_IsPaused");
    ASSERT_NE(paused.row, nullptr);
    EXPECT_EQ(paused.row->execute(paused.instance.get()), 0) << "no game";
    auto* game = dynamic_cast<GameFlowSystem*>(CreateHeldSystem(kSystemGame, nullptr));
    ASSERT_NE(game, nullptr);
    game->Initialise(nullptr, nullptr);
    EXPECT_EQ(paused.row->execute(paused.instance.get()), 0) << "a game playing";
    Send(EventSourceSuspend, PauseMenuRequestMessage(1, Local(0), 19, 0));
    const PauseState state = game->GetPauseState();
    EXPECT_EQ(state.paused, 1) << "the request opens the pause menu";
    EXPECT_EQ(paused.row->execute(paused.instance.get()), state.paused);
    DeleteHeldSystem(kSystemGame);
    EXPECT_EQ(paused.row->execute(paused.instance.get()), 0) << "the game went";
    DeleteHeldSystem(kSystemModeChange);
    RemoveFlowUserHooks();
    SetFeatureFunctionHooks(previous);
}

TEST(FeatureFunctionFacts, AQuickMatchIsAnOnlineGameOfMatchTypeZero)
{
    FfScene s;
    test_support::OnlineLayerRecorder layer;
    FfFunction quick = FfMake("ffFramework_IsOnlineGameQuickMatch");
    ASSERT_NE(quick.row, nullptr);
    struct Case {
        bool game;
        int32_t matchType;
        int answer;
    };
    for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 1}, Case{true, 1, 0}, Case{true, -1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.game << " " << c.matchType);
        layer.onlineGame = c.game;
        layer.onlineGameMatchType = c.matchType;
        EXPECT_EQ(s.Ask(quick, s.page), c.answer);
    }
}

void FfName(NodeValue& value, CQWorldNode* node)
{
    value = NodeValue{node->NameHash(), 0, nullptr};
}

TEST(FeatureFunctionFacts, AStateItemAnswersItsOnBitAndAnyOtherNodeZero)
{
    FfScene s;
    FfFunction set = FfMake("ffFramework_IsStateItemSet");
    ASSERT_NE(set.row, nullptr);
    auto& node = static_cast<ffFramework_IsStateItemSet*>(set.instance.get())->params.itemNode;
    EXPECT_EQ(node.nameHash, 0u) << "no node by default";
    EXPECT_EQ(s.Ask(set, s.page), 0);

    auto* toggle = s.MakeItem<MenuItem_StateItem>("Toggle", "Framework_MenuItem_StateItem");
    auto* box = s.MakeItem<MenuItem_CheckBox>("Box", "Framework_MenuItem_CheckBox");
    auto* value = s.MakeItem<MenuItem_ValueItem>("Value", "Framework_MenuItem_ValueItem");
    // A state item's behaviour under a designer class that is no state item's.
    auto* disguised = s.MakeItem<MenuItem_StateItem>("Disguised", "Framework_MenuItem");
    disguised->SetState(true, false);
    value->SetValue(1.0f);
    struct Case {
        CQWorldNode* node;
        bool on;
        int answer;
    };
    for (const Case& c : {Case{toggle->node, false, 0}, Case{toggle->node, true, 1}, Case{box->node, true, 1},
                          Case{box->node, false, 0}, Case{value->node, true, 0}, Case{disguised->node, true, 0},
                          Case{s.page, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.node->NameHash() << " " << c.on);
        toggle->SetState(c.on, false);
        box->SetState(c.on, false);
        FfName(node, c.node);
        EXPECT_EQ(s.Ask(set, s.page), c.answer);
    }
}

TEST(FeatureFunctionFacts, HandlesAnswerTheirEnabledBitAndTheirDestinations)
{
    FfScene s;
    auto* trigger = s.MakeHandle<MenuComponent_TriggerHandle>("Trigger", "Framework_MenuComponent_TriggerHandle");
    auto* freeForm = s.MakeHandle<MenuComponent_FreeFormHandle>("FreeForm", "Framework_MenuComponent_FreeFormHandle");
    auto* fixed = s.MakeHandle<MenuComponent_FixedGripHandle>("Fixed", "Framework_MenuComponent_FixedGripHandle");
    BehaviourOverlay* on = s.MakeOverlay(trigger->node, "On", "Framework_MenuComponent_Handle_TriggerDestination");
    BehaviourOverlay* off = s.MakeOverlay(trigger->node, "Off", "Framework_MenuComponent_Handle_TriggerDestination");
    MenuScene::Set<uint8_t>(off->node->EntityInstance(), kDestinationEnabledKey, 0);
    BehaviourOverlay* freeOn = s.MakeOverlay(freeForm->node, "FreeOn", "Framework_MenuComponent_Handle_TriggerDestination");
    // A node named like a destination but of another class.
    BehaviourOverlay* plain = s.MakeOverlay(s.page, "Plain", "Framework_MenuComponent");
    s.StartPage();

    FfFunction enabled = FfMake("ffFramework_MenuComponent_Handle_IsHandleEnabled");
    ASSERT_NE(enabled.row, nullptr);
    auto& handleNode = static_cast<ffFramework_MenuComponent_Handle_IsHandleEnabled*>(enabled.instance.get())->params.handleNode;
    for (MenuComponent_Handle* handle : {static_cast<MenuComponent_Handle*>(trigger),
                                         static_cast<MenuComponent_Handle*>(freeForm),
                                         static_cast<MenuComponent_Handle*>(fixed)}) {
        FfName(handleNode, handle->node);
        const uint8_t status = handle->status;
        handle->status = uint8_t(status | MenuComponent_Handle::kEnabled);
        EXPECT_EQ(s.Ask(enabled, s.page), 1);
        handle->status = uint8_t(status & ~MenuComponent_Handle::kEnabled);
        EXPECT_EQ(s.Ask(enabled, s.page), 0);
        handle->status = status;
    }
    FfName(handleNode, on->node);
    EXPECT_EQ(s.Ask(enabled, s.page), 0) << "a destination is no handle";

    FfFunction destination = FfMake("ffFramework_MenuComponent_Handle_IsTriggerEnabled");
    ASSERT_NE(destination.row, nullptr);
    auto& p = static_cast<ffFramework_MenuComponent_Handle_IsTriggerEnabled*>(destination.instance.get())->params;
    struct Case {
        CQWorldNode* handle;
        CQWorldNode* trigger;
        int answer;
    };
    for (const Case& c : {Case{trigger->node, on->node, 1}, Case{trigger->node, off->node, 0},
                          Case{trigger->node, plain->node, 0}, Case{fixed->node, on->node, 0},
                          Case{freeForm->node, on->node, 0}, Case{freeForm->node, freeOn->node, 1},
                          Case{trigger->node, freeOn->node, 0}, Case{on->node, on->node, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.handle->NameHash() << " " << c.trigger->NameHash());
        FfName(p.handleNode, c.handle);
        FfName(p.triggerNode, c.trigger);
        EXPECT_EQ(s.Ask(destination, s.page), c.answer);
    }
}

TEST(FeatureFunctionAccess, LeaderboardsAskForTheDenialOnlyWhenTold)
{
    FfScene s;
    test_support::OnlineLayerRecorder layer;
    layer.SetLeaderboardsEnabled(true);
    std::vector<int32_t> dialogs;
    CMessageDispatcher listener(2, nullptr, 0);
    listener.AddHandler(
        ScreenDialogRequestMessage::TypeId(),
        [](const Delegate* m, void* c) {
            static_cast<std::vector<int32_t>*>(c)->push_back(static_cast<const ScreenDialogRequestMessage*>(m)->kind);
        },
        &dialogs);
    AddFrameworkEventListener(EventSourceDialogs, &listener, 0);

    FfFunction boards = FfMake("ffFramework_Leaderboards_CanUserAccessLeaderboards");
    ASSERT_NE(boards.row, nullptr);
    auto& show = static_cast<ffFramework_Leaderboards_CanUserAccessLeaderboards*>(boards.instance.get())->params.showDenial;
    EXPECT_EQ(show, 1) << "the denial is shown by default";
    struct Case {
        bool signedIn;
        bool online;
        uint8_t show;
        bool withUser;
        int answer;
        std::vector<int32_t> dialogs;
    };
    for (const Case& c : {Case{false, false, 1, true, 0, {23}}, Case{true, false, 1, true, 0, {18}},
                          Case{true, true, 1, true, 1, {}}, Case{false, false, 0, true, 0, {}},
                          Case{true, false, 0, true, 0, {}}, Case{false, false, 1, false, 0, {}},
                          Case{false, false, 2, true, 0, {}}}) {
        SCOPED_TRACE(::testing::Message() << c.signedIn << c.online << int(c.show) << c.withUser);
        s.flowUsers.signedIn = c.signedIn;
        s.flowUsers.online = c.online;
        show = c.show;
        dialogs.clear();
        EXPECT_EQ(s.Ask(boards, s.page, c.withUser ? &s.user : nullptr), c.answer);
        EXPECT_EQ(dialogs, c.dialogs);
    }
    layer.SetLeaderboardsEnabled(false);
    s.flowUsers.signedIn = true;
    s.flowUsers.online = true;
    show = 1;
    dialogs.clear();
    EXPECT_EQ(s.Ask(boards, s.page, &s.user), 0) << "no leaderboards offered";
    RemoveFrameworkEventListener(EventSourceDialogs, &listener);
}

TEST(FeatureFunctionAccess, AchievementsNeedAUserAndBeingOffered)
{
    FfScene s;
    test_support::OnlineLayerRecorder layer;
    FfFunction achievements = FfMake("ffFramework_Achievements_CanUserAccessAchievements");
    ASSERT_NE(achievements.row, nullptr);
    layer.SetAchievementsEnabled(true);
    EXPECT_EQ(s.Ask(achievements, s.page, &s.user), 1);
    EXPECT_EQ(s.Ask(achievements, s.page), 0) << "no acting user";
    layer.SetAchievementsEnabled(false);
    EXPECT_EQ(s.Ask(achievements, s.page, &s.user), 0);
}

TEST(FeatureFunctionPlatform, TheHciTestsReadThePlatformsModeWord)
{
    FfScene s;
    struct Case {
        uint32_t mode;
        int supported, optional, required;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 1, 1, 0}, Case{2, 1, 0, 1}, Case{7, 1, 0, 0}}) {
        SCOPED_TRACE(c.mode);
        PlatformStartupRecord record = bGetPlatformStartupRecord();
        record.hciMode = c.mode;
        bSetPlatformStartupRecord(record);
        FfFunction supported = FfMake("ffFramework_HCI_IsHCISupported");
        FfFunction optional = FfMake("ffFramework_HCI_IsHCIOptional");
        FfFunction required = FfMake("ffFramework_HCI_IsHCIRequired");
        EXPECT_EQ(s.Ask(supported, s.page), c.supported);
        EXPECT_EQ(s.Ask(optional, s.page), c.optional);
        EXPECT_EQ(s.Ask(required, s.page), c.required);
    }
}

TEST(FeatureFunctionPlatform, OnlyEnrolmentStateTwoMatches)
{
    FfScene s;
    FfFunction check = FfMake("ffFramework_HCI_CheckEnrolmentState");
    ASSERT_NE(check.row, nullptr);
    auto& state = static_cast<ffFramework_HCI_CheckEnrolmentState*>(check.instance.get())->params.state;
    EXPECT_EQ(state, 0);
    for (int32_t value : {-1, 0, 1, 2, 3, 4, 255}) {
        SCOPED_TRACE(value);
        state = value;
        EXPECT_EQ(s.Ask(check, s.page), value == 2 ? 1 : 0);
    }
}

struct FfConstantCase {
    const char* name;
    int answer;
};

void PrintTo(const FfConstantCase& c, std::ostream* out)
{
    *out << c.name << " answers " << c.answer;
}

class FeatureFunctionConstants : public ::testing::TestWithParam<FfConstantCase> {};

TEST_P(FeatureFunctionConstants, AnswerTheSameWhateverTheirParametersAndUser)
{
    const FfConstantCase& c = GetParam();
    FfScene s;
    FfFunction f = FfMake(c.name);
    ASSERT_NE(f.row, nullptr);
    EXPECT_STREQ(f.instance->GetName(), c.name);
    EXPECT_EQ(s.Ask(f, s.page), c.answer);
    EXPECT_EQ(s.Ask(f, s.page, &s.user), c.answer);
    // Whatever the block holds.
    uint32_t index = 0;
    PropertyRef ref = PropertyRef::Init();
    while (f.instance->GetPropertyAt(&index, &ref) == 1) {
        std::memset(ref.address, 0xa5, 1);
        ++index;
    }
    EXPECT_EQ(s.Ask(f, s.page, &s.user), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Functions, FeatureFunctionConstants,
                         ::testing::Values(FfConstantCase{"ffFramework_IsUsingHDDSave", 1},
                                           FfConstantCase{"ffFramework_InESRBRegion", 0},
                                           FfConstantCase{"ffFramework_IsControllerSetUpValidate", 1},
                                           FfConstantCase{"ffFramework_HCI_IsEnrolmentSupported", 0},
                                           FfConstantCase{"ffFramework_HCI_IsHandlesSupported", 0},
                                           FfConstantCase{"ffFramework_HCI_IsEnrolmentIdle", 1},
                                           FfConstantCase{"ffFramework_HCI_AreEnroledPlayersAvailable", 0},
                                           FfConstantCase{"ffFramework_HCI_AreIdentifiedPlayersAvailable", 0},
                                           FfConstantCase{"ffFramework_HCI_AreSkeletonsVisible", 0}),
                         [](const ::testing::TestParamInfo<FfConstantCase>& info) {
                             return std::string(info.param.name + std::strlen("ffFramework_"));
                         });

TEST(FeatureFunctionTable, EveryFunctionIsARowThatMakesItsOwnClass)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureFunctions(&count);
    EXPECT_EQ(count, 25u) << "the empty record and the 24 functions";
    for (uint32_t i = 1; i < count; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(table[i].nameHash, HashName(table[i].name));
        ASSERT_NE(table[i].execute, nullptr);
        std::unique_ptr<CQFunctionActionParms> made(table[i].create(nullptr));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetName(), table[i].name);
        EXPECT_EQ(SearchFeatureTable(table, count, HashName(table[i].name)), i);
    }
}

} // namespace
