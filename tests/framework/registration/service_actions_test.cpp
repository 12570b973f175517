// The framework's service actions, made from the framework's action table and run on a menu
// scene's runner for a node and a user (or with no runner at all, as a behaviour's own list
// runs them): what each posts on which global source, with its fields; the acting-user rule,
// the option bit that allows game starts, the nodes that must be state items, value items,
// string overlays or pages, the controller binding, the local user by index and the four
// default levels.

#include "framework/registration/service_feature_ports.h"

#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/acting_user.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/base/game_flow_requests.h"
#include "framework/base/service_actions.h"
#include "framework/base/title_messages.h"
#include "framework/input/controller_set.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/screen_messages.h"
#include "framework/modes/default_colour.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "framework/users/user_session.h"
#include "support/fake_input.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using test_support::MenuScene;

// The global sources the service actions post on.
constexpr int32_t kSvcSources[] = {EventSourceColours, EventSourceMainMenus, EventSourceOnline,
                                   EventSourceMenuPages, EventSourceDialogs, EventSourceUsers,
                                   EventSourcePads,      EventSourceSuspend, EventSourceTransitions};

// Users that the test declares no longer valid.
class SvcRejectingUsers : public MenuUserHooks {
public:
    CUser* ValidOrNull(CUser* user) override { return user == rejected ? nullptr : user; }
    CUser* rejected = nullptr;
};

// Every service message heard on the sources, one line each: "<source> <name> <fields>", a
// user written as U (the scene's user), none or other.
class SvcPostLog {
public:
    explicit SvcPostLog(const CUser* user) : user_(user), listener_(40, nullptr, 0)
    {
        Add<ScreenDialogRequestMessage>([](SvcPostLog& l, const ScreenDialogRequestMessage& m) {
            return "dialog " + l.Who(m.user) + " " + std::to_string(m.kind);
        });
        Add<DialogButtonSelected>(
            [](SvcPostLog&, const DialogButtonSelected& m) { return "button " + std::to_string(m.index); });
        Add<korvex::framework::menu::ResetScreenMessage>(
            [](SvcPostLog& l, const korvex::framework::menu::ResetScreenMessage& m) {
                return "reset-message " + std::string(m.overlay == l.overlay ? "the overlay" : "another");
            });
        Add<LoadGameRequest>([](SvcPostLog& l, const LoadGameRequest& m) {
            return "load " + l.Who(m.user) + " " + std::to_string(m.first) + " " + std::to_string(m.second);
        });
        Add<SaveGameRequest>([](SvcPostLog& l, const SaveGameRequest& m) { return "save " + l.Who(m.user); });
        Add<ChangeStorageDeviceRequest>(
            [](SvcPostLog& l, const ChangeStorageDeviceRequest& m) { return "storage " + l.Who(m.user); });
        Add<SetAutoSave>([](SvcPostLog& l, const SetAutoSave& m) {
            return "auto-save " + l.Who(m.user) + " " + std::to_string(m.on);
        });
        Add<SetControllerMapMessage>([](SvcPostLog&, const SetControllerMapMessage& m) {
            return "map " + std::to_string(m.pad) + " " + std::to_string(m.row);
        });
        Add<ValidateControllerSetUpMessage>([](SvcPostLog& l, const ValidateControllerSetUpMessage& m) {
            return "validate " + l.Who(m.user) + " " + std::to_string(m.required);
        });
        Add<EnrolmentStateMessage>([](SvcPostLog&, const EnrolmentStateMessage& m) {
            return "enrolment " + std::to_string(m.state) + " " + std::to_string(m.flag);
        });
        Add<EnrolmentRerollMessage>(
            [](SvcPostLog&, const EnrolmentRerollMessage& m) { return "reroll " + std::to_string(m.player); });
        Add<EnrolmentRerollCancelMessage>(
            [](SvcPostLog&, const EnrolmentRerollCancelMessage&) { return std::string("reroll-cancel"); });
        Add<TransitionRequestMessage>([](SvcPostLog& l, const TransitionRequestMessage& m) {
            return "transition " + std::to_string(m.kind) + " " + l.Who(m.user) + " " + std::to_string(m.value2);
        });
        Add<ModeChangeDoneMessage>(
            [](SvcPostLog&, const ModeChangeDoneMessage&) { return std::string("transition-stop"); });
        Add<TransitionExitMessage>(
            [](SvcPostLog&, const TransitionExitMessage&) { return std::string("transition-exit"); });
        Add<StartGameRequest>([](SvcPostLog& l, const StartGameRequest& m) {
            return "start " + l.Who(m.user) + " " + std::to_string(m.kind);
        });
        Add<ExitToSystemRequest>([](SvcPostLog& l, const ExitToSystemRequest& m) {
            return "exit-system " + std::to_string(m.kind) + " " + l.Who(m.user) + " " + std::to_string(m.flag);
        });
        Add<ExitGameMessage>([](SvcPostLog&, const ExitGameMessage& m) { return "exit-game " + std::to_string(m.value); });
        Add<PauseMenuRequestMessage>([](SvcPostLog& l, const PauseMenuRequestMessage& m) {
            return "pause-menu " + std::to_string(m.open) + " " + l.Who(m.user) + " " + std::to_string(m.menuCode) +
                   " " + std::to_string(m.options);
        });
        Add<TitlePageEnteredMessage>(
            [](SvcPostLog&, const TitlePageEnteredMessage&) { return std::string("title-entered"); });
        Add<RequestGuideMessage>([](SvcPostLog& l, const RequestGuideMessage& m) {
            return "guide " + l.Who(m.user) + " " + std::to_string(m.value);
        });
        Add<SetDefaultColourChannelMessage>([](SvcPostLog&, const SetDefaultColourChannelMessage& m) {
            char text[48];
            std::snprintf(text, sizeof text, "level %d %.3f", int(m.channel), double(m.value));
            return std::string(text);
        });
        for (int32_t source : kSvcSources)
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~SvcPostLog()
    {
        for (int32_t source : kSvcSources)
            RemoveFrameworkEventListener(source, &listener_);
    }
    SvcPostLog(const SvcPostLog&) = delete;
    SvcPostLog& operator=(const SvcPostLog&) = delete;

    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;
    const void* overlay = nullptr;

private:
    std::string Who(const CUser* user) const
    {
        if (user == nullptr)
            return "none";
        return user == user_ ? "U" : "other";
    }
    struct Format {
        SvcPostLog* log;
        std::string (*text)(SvcPostLog&, const Delegate*);
    };
    template <class M, class F>
    void Add(F)
    {
        static_assert(sizeof(F) == 1, "stateless formatters only");
        formats_.push_back(std::make_unique<Format>(
            Format{this, [](SvcPostLog& log, const Delegate* message) { return F{}(log, *static_cast<const M*>(message)); }}));
        listener_.AddHandler(M::TypeId(), &Heard, formats_.back().get());
    }
    static void Heard(const Delegate* message, void* context)
    {
        auto* format = static_cast<Format*>(context);
        format->log->lines.push_back(format->text(*format->log, message));
    }

    const CUser* user_;
    CMessageDispatcher listener_;
    std::vector<std::unique_ptr<Format>> formats_;
};

// The action of the name as the framework's table makes it, ready to run once.
CQActionListEntry* SvcMakeAction(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    if (at == 0)
        return nullptr;
    auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
    entry->ResetParams();
    entry->feature = &table[at];
    entry->repeatCount = 1;
    ResetActionList(entry);
    return entry;
}

void SvcNameNodeOf(NodeValue& value, CQWorldNode* node)
{
    value = NodeValue{node->NameHash(), 0, nullptr};
}

// A menu scene with the framework's sources, the menu ports' acting user and the service
// ports; everything is put back as it was.
class SvcScene {
public:
    SvcScene()
    {
        for (int32_t source : kSvcSources)
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                madeSources_.push_back(source);
            }
        previousSource_ = SetActingUserSource(&MenuActingUser);
        previousServices_ = SetServiceActionHooks(ServiceActionPorts());
        previousUsers_ = SetMenuUserHooks(&users);
        previousFlags_ = GetFrameworkProjectValues().flags;
        GetFrameworkProjectValues().flags = uint16_t(previousFlags_ | kProjectFlagLocalGameStartActions);
        pad.pad = 2;
        user.BindInput(&pad, &mapPad, nullptr);
        page = scene.Page("Page");
    }
    ~SvcScene()
    {
        GetFrameworkProjectValues().flags = previousFlags_;
        SetMenuUserHooks(previousUsers_);
        SetServiceActionHooks(previousServices_);
        SetActingUserSource(previousSource_);
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
    }
    SvcScene(const SvcScene&) = delete;
    SvcScene& operator=(const SvcScene&) = delete;

    // Runs the action once on the scene's runner, for the node and the user.
    void Run(CQActionListEntry* action, CQWorldNode* node, CUser* actingUser)
    {
        scene.runner.Run(action, CQFrameworkActionContext(&scene.runner, actingUser, node, nullptr, nullptr), 1);
    }
    // Runs the action as a list with no runner runs it: its context names the node only.
    void RunOutsideARunner(CQActionListEntry* action, CQWorldNode* node)
    {
        ASSERT_EQ(CActionListRunner::Current(), nullptr);
        CQActionContext context(node, nullptr, nullptr);
        action->context = &context;
        action->feature->execute(action);
        action->context = nullptr;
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
    void ShutdownItems()
    {
        for (MenuItem* item : started_)
            item->Shutdown();
        started_.clear();
    }

    MenuScene scene;
    SvcRejectingUsers users;
    test_support::FakeController pad;
    test_support::FakeController mapPad;
    CUserLocal user;
    CQWorldNode* page;

private:
    std::vector<int32_t> madeSources_;
    std::vector<MenuItem*> started_;
    ActingUserSource previousSource_;
    ServiceActionHooks* previousServices_;
    MenuUserHooks* previousUsers_;
    uint16_t previousFlags_;
};

using SvcLines = std::vector<std::string>;

// What each action posts for a valid acting user and what it posts without one (outside any
// runner, and inside one whose user is no longer valid).
struct SvcActionCase {
    const char* name;
    void (*configure)(CQActionListEntry* action);
    SvcLines withUser;
    SvcLines withoutUser;
};

void SvcNoChange(CQActionListEntry*) {}

void PrintTo(const SvcActionCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<SvcActionCase> SvcActionCases()
{
    return {
        {"faFramework_ShowDialog",
         [](CQActionListEntry* a) { static_cast<faFramework_ShowDialog*>(a)->params.dialog = 7; },
         {"dialog U 7"},
         {}},
        {"faFramework_Dialog_Button2_Selected", &SvcNoChange, {"button 1"}, {"button 1"}},
        {"faFramework_LoadGameData", &SvcNoChange, {"load U 0 0"}, {}},
        {"faFramework_SaveGameData", &SvcNoChange, {"save U"}, {}},
        {"faFramework_ChangeStorageDevice", &SvcNoChange, {"storage U"}, {}},
        {"faFramework_SetControllerMap",
         [](CQActionListEntry* a) { static_cast<faFramework_SetControllerMap*>(a)->params.map = 3; },
         {"map 2 3"},
         {}},
        {"faFramework_ValidateControllerSetUp",
         [](CQActionListEntry* a) {
             auto& p = static_cast<faFramework_ValidateControllerSetUp*>(a)->params;
             p.userIndex = -1;
             p.required = 1;
         },
         {"validate none 1"},
         {"validate none 1"}},
        {"faFramework_Enrolment_ChangeState",
         [](CQActionListEntry* a) {
             auto& p = static_cast<faFramework_Enrolment_ChangeState*>(a)->params;
             p.state = 5;
             p.flag = 1;
         },
         {"enrolment 5 1"},
         {"enrolment 5 1"}},
        {"faFramework_Enrolment_RerollPlayer",
         [](CQActionListEntry* a) { static_cast<faFramework_Enrolment_RerollPlayer*>(a)->params.player = 4; },
         {"reroll 4"},
         {"reroll 4"}},
        {"faFramework_Enrolment_RerollNewPlayer", &SvcNoChange, {"reroll -1"}, {"reroll -1"}},
        {"faFramework_Enrolment_RerollCancel", &SvcNoChange, {"reroll-cancel"}, {"reroll-cancel"}},
        {"faFramework_StartTransition",
         [](CQActionListEntry* a) { static_cast<faFramework_StartTransition*>(a)->params.transition = 9; },
         {"transition 9 none 0"},
         {"transition 9 none 0"}},
        {"faFramework_StopTransition", &SvcNoChange, {"transition-stop"}, {"transition-stop"}},
        {"faFramework_ExitTransition", &SvcNoChange, {"transition-exit"}, {"transition-exit"}},
        {"faFramework_Menu_StartLocalGame",
         [](CQActionListEntry* a) { static_cast<faFramework_Menu_StartLocalGame*>(a)->params.gameKind = 2; },
         {"start U 2"},
         {}},
        {"faFramework_Menu_StartOnlineGame", &SvcNoChange, {"start none 0"}, {"start none 0"}},
        {"faFramework_Menu_ExitToSystem",
         [](CQActionListEntry* a) { static_cast<faFramework_Menu_ExitToSystem*>(a)->params.exitFlag = 1; },
         {"exit-system 1 U 1"},
         {}},
        {"faFramework_Menu_ExitGame", &SvcNoChange, {"exit-game 1"}, {"exit-game 1"}},
        {"faFramework_Menu_ResumeGame", &SvcNoChange, {"pause-menu 0 none 19 0"}, {"pause-menu 0 none 19 0"}},
        {"faFramework_ResetUserLockMonitor", &SvcNoChange, {"title-entered"}, {"title-entered"}},
        {"faFramework_RequestGuide", &SvcNoChange, {"guide U -1"}, {}},
        {"faFramework_HCI_EnableTroubleShooter", &SvcNoChange, {}, {}},
        {"faFramework_HCI_ShowTroubleShooter", &SvcNoChange, {}, {}},
    };
}

class ServiceActionPosts : public ::testing::TestWithParam<SvcActionCase> {};

TEST_P(ServiceActionPosts, PostsItsMessageForAValidUserAndOnlyTheUserFreeOnesWithoutOne)
{
    const SvcActionCase& c = GetParam();
    SvcScene s;
    SvcPostLog log(&s.user);
    std::unique_ptr<CQActionListEntry> action(SvcMakeAction(c.name));
    ASSERT_NE(action, nullptr);
    c.configure(action.get());

    s.Run(action.get(), s.page, &s.user);
    EXPECT_EQ(log.Take(), c.withUser) << "run for a valid user";

    s.RunOutsideARunner(action.get(), s.page);
    EXPECT_EQ(log.Take(), c.withoutUser) << "run outside any runner";

    s.users.rejected = &s.user;
    s.Run(action.get(), s.page, &s.user);
    EXPECT_EQ(log.Take(), c.withoutUser) << "run for a user no longer valid";
}

INSTANTIATE_TEST_SUITE_P(Actions, ServiceActionPosts, ::testing::ValuesIn(SvcActionCases()),
                         [](const ::testing::TestParamInfo<SvcActionCase>& info) {
                             return std::string(info.param.name + std::strlen("faFramework_"));
                         });

TEST(ServiceActionRules, GameStartsPostNothingWhileTheProjectLeavesThemOff)
{
    SvcScene s;
    SvcPostLog log(&s.user);
    GetFrameworkProjectValues().flags = uint16_t(GetFrameworkProjectValues().flags & ~kProjectFlagLocalGameStartActions);
    for (const char* name : {"faFramework_Menu_StartLocalGame", "faFramework_Menu_StartOnlineGame"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CQActionListEntry> action(SvcMakeAction(name));
        ASSERT_NE(action, nullptr);
        s.Run(action.get(), s.page, &s.user);
        EXPECT_TRUE(log.Take().empty());
    }
    // Any other project bit leaves them off too.
    GetFrameworkProjectValues().flags = uint16_t(0xffff & ~kProjectFlagLocalGameStartActions);
    std::unique_ptr<CQActionListEntry> local(SvcMakeAction("faFramework_Menu_StartLocalGame"));
    s.Run(local.get(), s.page, &s.user);
    EXPECT_TRUE(log.Take().empty());
}

TEST(ServiceActionRules, AControllerMapNeedsTheUsersPadBinding)
{
    SvcScene s;
    SvcPostLog log(&s.user);
    std::unique_ptr<CQActionListEntry> action(SvcMakeAction("faFramework_SetControllerMap"));
    static_cast<faFramework_SetControllerMap*>(action.get())->params.map = 255;
    s.Run(action.get(), s.page, &s.user);
    EXPECT_EQ(log.Take(), SvcLines({"map 2 255"}));

    CUserLocal unbound;
    s.Run(action.get(), s.page, &unbound);
    EXPECT_TRUE(log.Take().empty()) << "a user without a pad has no controller to map";
}

// The controller set-up check names the local user of its index, in the user manager's order,
// with the users' tests' own user system.
class ServiceActionLocalUsers : public user_tests::UserSessionTest {};

TEST_F(ServiceActionLocalUsers, TheSetUpCheckNamesTheLocalUserOfItsIndex)
{
    SvcScene s;
    UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    ASSERT_NE(locals, nullptr);
    ASSERT_EQ(locals->Count(), kLocalUserCount);
    std::vector<const CUser*> heard;
    CMessageDispatcher listener(2, nullptr, 0);
    listener.AddHandler(
        ValidateControllerSetUpMessage::TypeId(),
        [](const Delegate* m, void* c) {
            static_cast<std::vector<const CUser*>*>(c)->push_back(static_cast<const ValidateControllerSetUpMessage*>(m)->user);
        },
        &heard);
    AddFrameworkEventListener(EventSourcePads, &listener, 0);
    std::unique_ptr<CQActionListEntry> action(SvcMakeAction("faFramework_ValidateControllerSetUp"));
    auto& index = static_cast<faFramework_ValidateControllerSetUp*>(action.get())->params.userIndex;
    const std::vector<const CUser*> expected{(*locals)[0], (*locals)[3], nullptr, nullptr, nullptr, (*locals)[1]};
    for (int8_t i : {0, 3, 4, 7, -1, 1}) {
        index = i;
        s.Run(action.get(), s.page, &s.user);
    }
    EXPECT_EQ(heard, expected);
    RemoveFrameworkEventListener(EventSourcePads, &listener);
}

// The item actions' nodes, each case a node of some class and what the action posts for it.
struct SvcNodeCase {
    const char* label;
    const char* action;
    // Makes the node the action names and sets the action's fields; answers the node.
    CQWorldNode* (*make)(SvcScene& s, CQActionListEntry* action, SvcPostLog& log);
    SvcLines posted;
};

void PrintTo(const SvcNodeCase& c, std::ostream* out)
{
    *out << c.label << " (" << c.action << ")";
}

CQWorldNode* SvcToggle(SvcScene& s, const char* designerClass, bool on)
{
    MenuItem_StateItem* item = std::strcmp(designerClass, "Framework_MenuItem_CheckBox") == 0
                                   ? s.MakeItem<MenuItem_CheckBox>("Toggle", designerClass)
                                   : s.MakeItem<MenuItem_StateItem>("Toggle", designerClass);
    item->SetState(on, false);
    return item->node;
}

CQWorldNode* SvcValue(SvcScene& s, const char* designerClass, float value)
{
    MenuItem_ValueItem* item = std::strcmp(designerClass, "Framework_MenuItem_SliderBar") == 0
                                   ? s.MakeItem<MenuItem_SliderBar>("Value", designerClass)
                                   : s.MakeItem<MenuItem_ValueItem>("Value", designerClass);
    item->SetValue(value);
    return item->node;
}

void SvcNameNode(NodeValue& value, CQWorldNode* node)
{
    value = NodeValue{node->NameHash(), 0, nullptr};
}

std::vector<SvcNodeCase> SvcNodeCases()
{
    return {
        {"AutoSaveOnOfAStateItem", "faFramework_ToggleAutoSave",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode, SvcToggle(s, "Framework_MenuItem_StateItem", true));
             return s.page;
         },
         {"auto-save U 1"}},
        {"AutoSaveOffFromACheckBox", "faFramework_ToggleAutoSave",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode, SvcToggle(s, "Framework_MenuItem_CheckBox", false));
             return s.page;
         },
         {"auto-save U 0"}},
        {"AutoSaveOnAnItemOfNoState", "faFramework_ToggleAutoSave",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode, s.scene.Item(s.page, "Plain")->node);
             return s.page;
         },
         {}},
        {"AutoSaveOnAValueItem", "faFramework_ToggleAutoSave",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode,
                         SvcValue(s, "Framework_MenuItem_ValueItem", 0.5f));
             return s.page;
         },
         {}},
        {"AutoSaveOfTheActingNode", "faFramework_ToggleAutoSave",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode = NodeValue{0, kOwnNodeScope, nullptr};
             return SvcToggle(s, "Framework_MenuItem_StateItem", true);
         },
         {"auto-save U 1"}},
        {"VolumeOfChannelThree", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             auto& p = static_cast<faFramework_Audio_AlterVolume*>(a)->params;
             p.channel = 3;
             SvcNameNode(p.itemNode, SvcValue(s, "Framework_MenuItem_ValueItem", 0.25f));
             return s.page;
         },
         {"level 3 0.250"}},
        {"VolumeFromASliderBar", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             auto& p = static_cast<faFramework_Audio_AlterVolume*>(a)->params;
             SvcNameNode(p.itemNode, SvcValue(s, "Framework_MenuItem_SliderBar", 0.75f));
             return s.page;
         },
         {"level 0 0.750"}},
        {"VolumeOfChannelFour", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             auto& p = static_cast<faFramework_Audio_AlterVolume*>(a)->params;
             p.channel = 4;
             SvcNameNode(p.itemNode, SvcValue(s, "Framework_MenuItem_ValueItem", 0.25f));
             return s.page;
         },
         {}},
        {"VolumeOfANegativeChannel", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             auto& p = static_cast<faFramework_Audio_AlterVolume*>(a)->params;
             p.channel = -1;
             SvcNameNode(p.itemNode, SvcValue(s, "Framework_MenuItem_ValueItem", 0.25f));
             return s.page;
         },
         {}},
        {"VolumeFromAStateItem", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             auto& p = static_cast<faFramework_Audio_AlterVolume*>(a)->params;
             SvcNameNode(p.itemNode, SvcToggle(s, "Framework_MenuItem_StateItem", true));
             return s.page;
         },
         {}},
        {"VolumeNamingNoNode", "faFramework_Audio_AlterVolume",
         [](SvcScene& s, CQActionListEntry*, SvcPostLog&) { return SvcValue(s, "Framework_MenuItem_ValueItem", 0.5f); },
         {}},
        {"ResetOfAStringOverlay", "faFramework_ResetScreenMessage",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog& log) {
             korvex::overlay::BehaviourStringOverlay* text = s.scene.StringOverlay(s.page, "Message");
             log.overlay = text;
             SvcNameNode(static_cast<faFramework_ResetScreenMessage*>(a)->params.messageNode, text->node);
             return s.page;
         },
         {"reset-message the overlay"}},
        {"ResetOfATextureOverlay", "faFramework_ResetScreenMessage",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ResetScreenMessage*>(a)->params.messageNode,
                         s.scene.TextureOverlay(s.page, "Picture")->node);
             return s.page;
         },
         {}},
        {"ResetOfANodeWithoutOverlay", "faFramework_ResetScreenMessage",
         [](SvcScene& s, CQActionListEntry* a, SvcPostLog&) {
             SvcNameNode(static_cast<faFramework_ResetScreenMessage*>(a)->params.messageNode,
                         s.scene.Node(s.page, "Bare"));
             return s.page;
         },
         {}},
    };
}

class ServiceActionNodes : public ::testing::TestWithParam<SvcNodeCase> {};

TEST_P(ServiceActionNodes, PostOnlyForANodeOfTheirClass)
{
    const SvcNodeCase& c = GetParam();
    SvcScene s;
    SvcPostLog log(&s.user);
    std::unique_ptr<CQActionListEntry> action(SvcMakeAction(c.action));
    ASSERT_NE(action, nullptr);
    CQWorldNode* node = c.make(s, action.get(), log);
    ASSERT_NE(node, nullptr);
    s.Run(action.get(), node, &s.user);
    EXPECT_EQ(log.Take(), c.posted);
    // What the entry found is found again: a run changes nothing it reads.
    s.Run(action.get(), node, &s.user);
    EXPECT_EQ(log.Take(), c.posted) << "a second run";
    s.ShutdownItems();
}

INSTANTIATE_TEST_SUITE_P(Nodes, ServiceActionNodes, ::testing::ValuesIn(SvcNodeCases()),
                         [](const ::testing::TestParamInfo<SvcNodeCase>& info) { return std::string(info.param.label); });

// The controller-map page highlights for the user the item of the map its pad reads now.
TEST(ServiceActionRules, TheMapPageHighlightsTheItemOfTheUsersCurrentMap)
{
    SvcScene s;
    SvcPostLog log(&s.user);
    std::vector<MenuItem*> items;
    for (int i = 0; i < 4; ++i) {
        MenuItem* item = s.scene.Item(s.page, ("Map" + std::to_string(i)).c_str(), 0.0f, float(-50 * i));
        MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        items.push_back(item);
    }
    auto* page = new MenuPage(s.page);
    s.page->AddBehaviour(page);
    page->Notify(nullptr, 0);
    page->Init(nullptr, &s.scene.runner, &s.scene.eventSource, nullptr, kFrameworkAllocMainMenu);
    page->ApplyDefaults(nullptr);
    page->Enter(0);
    ASSERT_EQ(page->GetItemCount(), 4u);
    ASSERT_EQ(page->GetItem(2), items[2]);

    CQWorldNode* elsewhere = s.scene.Node(nullptr, "Elsewhere");
    std::unique_ptr<CQActionListEntry> action(SvcMakeAction("faFramework_SetControllerMapItem"));
    SvcNameNodeOf(static_cast<faFramework_SetControllerMapItem*>(action.get())->params.pageNode, s.page);
    s.mapPad.mapRow = 2;
    s.Run(action.get(), elsewhere, &s.user);
    EXPECT_EQ(page->GetHighlightedItem(&s.user), items[2]);
    s.mapPad.mapRow = 1;
    s.Run(action.get(), elsewhere, &s.user);
    EXPECT_EQ(page->GetHighlightedItem(&s.user), items[1]);

    // A map past the page's items, a user without a pad, no valid user, a node that is no page:
    // the highlight stays.
    s.mapPad.mapRow = 9;
    s.Run(action.get(), elsewhere, &s.user);
    CUserLocal unbound;
    s.mapPad.mapRow = 3;
    s.Run(action.get(), elsewhere, &unbound);
    s.RunOutsideARunner(action.get(), elsewhere);
    SvcNameNodeOf(static_cast<faFramework_SetControllerMapItem*>(action.get())->params.pageNode, items[3]->node);
    s.Run(action.get(), elsewhere, &s.user);
    EXPECT_EQ(page->GetHighlightedItem(&s.user), items[1]);
    EXPECT_TRUE(log.Take().empty()) << "nothing is posted on the framework's sources";
    page->Exit(0);
    page->Shutdown();
}

TEST(ServiceActionRules, TheResetAndTheDefaultsOfTheBlocks)
{
    SvcScene s;
    auto reset = [](const char* name) { return std::unique_ptr<CQActionListEntry>(SvcMakeAction(name)); };
    auto exit = reset("faFramework_Menu_ExitToSystem");
    EXPECT_EQ(static_cast<faFramework_Menu_ExitToSystem*>(exit.get())->params.exitKind, 1);
    EXPECT_EQ(static_cast<faFramework_Menu_ExitToSystem*>(exit.get())->params.exitFlag, 0);
    auto toggle = reset("faFramework_ToggleAutoSave");
    EXPECT_EQ(static_cast<faFramework_ToggleAutoSave*>(toggle.get())->params.itemNode.nameHash, 0xdc26d74au);
    EXPECT_EQ(static_cast<faFramework_ToggleAutoSave*>(toggle.get())->params.itemNode.scope, 1);
    auto message = reset("faFramework_ResetScreenMessage");
    EXPECT_EQ(static_cast<faFramework_ResetScreenMessage*>(message.get())->params.messageNode.nameHash, 0xdc26d74au);
    auto volume = reset("faFramework_Audio_AlterVolume");
    EXPECT_EQ(static_cast<faFramework_Audio_AlterVolume*>(volume.get())->params.itemNode.nameHash, 0u);
    auto troubleShooter = reset("faFramework_HCI_EnableTroubleShooter");
    EXPECT_EQ(static_cast<faFramework_HCI_EnableTroubleShooter*>(troubleShooter.get())->params.enable, 1);
}

} // namespace
