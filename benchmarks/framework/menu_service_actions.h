#pragma once
// The service actions and feature functions on a page of ten items (a state item and a value
// item among them), each run as the runner runs an action (its table row's execute function,
// the runner current, acting for a valid user) against calling its target directly: the post
// of the same message on the same source, or the read the function answers from. The target
// is 1.5 or below for each; the best of several rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/acting_user.h"
#include "framework/base/feature_functions.h"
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
#include "framework/menu/menu_value_items.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_system.h"
#include "framework/registration/service_feature_ports.h"
#include "framework/users/game_save_system.h"
#include "framework/users/users.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"
#include "support/fake_input.h"
#include "support/menu_fixture.h"

namespace service_bench {

constexpr int kRounds = 9;
constexpr int kCalls = 20000;
constexpr double kTarget = 1.5;
inline volatile uintptr_t g_serviceSink = 0;

struct Row {
    std::string name;
    double action;
    double direct;
};

inline void ServiceActionsAndFunctions()
{
    namespace menu = korvex::framework::menu;
    constexpr int32_t sources[] = {EventSourceColours, EventSourceMainMenus, EventSourceOnline, EventSourceMenuPages,
                                   EventSourceDialogs, EventSourceUsers,     EventSourcePads,   EventSourceSuspend,
                                   EventSourceTransitions, EventSourceFlow};
    std::vector<int32_t> made;
    for (int32_t source : sources)
        if (GetFrameworkEventSource(source) == nullptr) {
            CreateFrameworkEventSource(source);
            made.push_back(source);
        }
    // Every source has a listener with a handler for each message, as the services have.
    CMessageDispatcher listener(32, nullptr, 0);
    static uintptr_t heard = 0;
    const auto count = [](const Delegate*, void*) { ++heard; };
    for (DelegateTypeId id :
         {DialogButtonSelected::TypeId(), ScreenDialogRequestMessage::TypeId(), LoadGameRequest::TypeId(),
          SaveGameRequest::TypeId(), ChangeStorageDeviceRequest::TypeId(), SetAutoSave::TypeId(),
          SetControllerMapMessage::TypeId(), ValidateControllerSetUpMessage::TypeId(), EnrolmentStateMessage::TypeId(),
          EnrolmentRerollMessage::TypeId(), EnrolmentRerollCancelMessage::TypeId(), TransitionRequestMessage::TypeId(),
          ModeChangeDoneMessage::TypeId(), TransitionExitMessage::TypeId(), StartGameRequest::TypeId(),
          ExitToSystemRequest::TypeId(), ExitGameMessage::TypeId(), PauseMenuRequestMessage::TypeId(),
          TitlePageEnteredMessage::TypeId(), RequestGuideMessage::TypeId(), SetDefaultColourChannelMessage::TypeId()})
        listener.AddHandler(id, count, nullptr);
    for (int32_t source : sources)
        AddFrameworkEventListener(source, &listener, 0);
    const ActingUserSource previousSource = SetActingUserSource(&MenuActingUser);
    InstallServiceFeaturePorts();
    const uint16_t previousFlags = GetFrameworkProjectValues().flags;
    GetFrameworkProjectValues().flags = uint16_t(previousFlags | kProjectFlagLocalGameStartActions);

    test_support::MenuScene scene;
    test_support::FakeController pad;
    pad.pad = 1;
    korvex::framework::user::CUserLocal user;
    user.BindInput(&pad, nullptr, nullptr);
    CQWorldNode* page = scene.Page("BenchPage");
    std::vector<menu::MenuItem*> started;
    auto* toggle = new menu::MenuItem_StateItem(scene.Node(page, "BenchToggle", 0.0f, 0.0f, "Framework_MenuItem_StateItem"));
    auto* value = new menu::MenuItem_ValueItem(scene.Node(page, "BenchValue", 0.0f, -40.0f, "Framework_MenuItem_ValueItem"));
    for (menu::MenuItem* item : {static_cast<menu::MenuItem*>(toggle), static_cast<menu::MenuItem*>(value)}) {
        test_support::MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        item->Init(nullptr, &scene.runner, &scene.eventSource, kFrameworkAllocMainMenu);
        started.push_back(item);
    }
    for (int i = 2; i < 10; ++i)
        scene.Item(page, ("BenchItem" + std::to_string(i)).c_str(), 0.0f, float(-40 * i));
    toggle->SetState(true, false);
    value->SetValue(0.5f);
    auto* flow = dynamic_cast<FrameworkFlowSystem*>(CreateHeldSystem(kSystemFlow, nullptr));
    if (flow != nullptr)
        flow->Initialise(nullptr, nullptr);
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageFrontEnd));

    CQFrameworkActionContext context(&scene.runner, &user, toggle->node, nullptr, nullptr);
    // A step for the user makes it the runner's acting user.
    uint32_t actionCount = 0;
    const FeatureTableEntry* actions = FrameworkFeatureActions(&actionCount);
    {
        const uint32_t stub = SearchFeatureTable(actions, actionCount, HashName("faFramework_Stub"));
        std::unique_ptr<CQFunctionActionParms> step(actions[stub].create(nullptr));
        auto* entry = static_cast<CQActionListEntry*>(step.get());
        entry->feature = &actions[stub];
        entry->repeatCount = 1;
        scene.runner.Run(entry, context, 1);
    }

    std::vector<Row> rows;
    // One action (or function) against its direct target: both called kCalls times a round.
    auto measure = [&](const char* name, bool function, void (*configure)(CQFunctionActionParms*, CQWorldNode*),
                       auto direct) {
        uint32_t count = 0;
        const FeatureTableEntry* table = function ? FrameworkFeatureFunctions(&count) : actions;
        if (!function)
            count = actionCount;
        const uint32_t at = SearchFeatureTable(table, count, HashName(name));
        if (at == 0) {
            std::printf("%s: not in the table\n", name);
            return;
        }
        std::unique_ptr<CQFunctionActionParms> instance(table[at].create(nullptr));
        instance->ResetParams();
        if (configure != nullptr)
            configure(instance.get(), value->node);
        instance->context = &context;
        const FeatureExecuteFunction execute = table[at].execute;
        CActionListRunner* previous = CActionListRunner::SetCurrent(&scene.runner);
        const double viaAction = BestSecondsPerRun(kRounds, 1, [&] {
            uintptr_t sum = 0;
            for (int i = 0; i < kCalls; ++i)
                sum += uintptr_t(execute(instance.get()));
            g_serviceSink = g_serviceSink + sum;
        });
        const double viaDirect = BestSecondsPerRun(kRounds, 1, [&] {
            uintptr_t sum = 0;
            for (int i = 0; i < kCalls; ++i)
                sum += uintptr_t(direct());
            g_serviceSink = g_serviceSink + sum;
        });
        CActionListRunner::SetCurrent(previous);
        instance->context = nullptr;
        rows.push_back({name, viaAction / kCalls, viaDirect / kCalls});
    };
    auto post = [](int32_t source, const Delegate& message) { return int(SendFrameworkEvent(source, message)); };

    measure("faFramework_Dialog_Button1_Selected", false, nullptr,
            [&] { return post(EventSourceDialogs, DialogButtonSelected(0)); });
    measure("faFramework_ShowDialog", false, nullptr, [&] {
        return post(EventSourceDialogs, ScreenDialogRequestMessage(&user, 0, nullptr, nullptr, nullptr, 0));
    });
    measure("faFramework_LoadGameData", false, nullptr,
            [&] { return post(EventSourceMainMenus, LoadGameRequest(&user, 0, 0)); });
    measure("faFramework_SaveGameData", false, nullptr, [&] { return post(EventSourceMainMenus, SaveGameRequest(&user)); });
    measure("faFramework_ChangeStorageDevice", false, nullptr,
            [&] { return post(EventSourceMainMenus, ChangeStorageDeviceRequest(&user)); });
    measure("faFramework_ToggleAutoSave", false,
            [](CQFunctionActionParms* a, CQWorldNode*) {
                static_cast<faFramework_ToggleAutoSave*>(a)->params.itemNode = NodeValue{0, kOwnNodeScope, nullptr};
            },
            [&] { return post(EventSourceMainMenus, SetAutoSave(&user, toggle->GetState() ? 1 : 0)); });
    measure("faFramework_SetControllerMap", false, nullptr,
            [&] { return post(EventSourcePads, SetControllerMapMessage(user.controllerA->pad, 0)); });
    measure("faFramework_ValidateControllerSetUp", false, nullptr,
            [&] { return post(EventSourcePads, ValidateControllerSetUpMessage(nullptr, 0)); });
    measure("faFramework_Enrolment_ChangeState", false, nullptr,
            [&] { return post(EventSourceOnline, EnrolmentStateMessage(0, 0)); });
    measure("faFramework_Enrolment_RerollPlayer", false, nullptr,
            [&] { return post(EventSourceOnline, EnrolmentRerollMessage(0)); });
    measure("faFramework_Enrolment_RerollNewPlayer", false, nullptr,
            [&] { return post(EventSourceOnline, EnrolmentRerollMessage(-1)); });
    measure("faFramework_Enrolment_RerollCancel", false, nullptr,
            [&] { return post(EventSourceOnline, EnrolmentRerollCancelMessage()); });
    measure("faFramework_StartTransition", false, nullptr,
            [&] { return post(EventSourceTransitions, TransitionRequestMessage(0, nullptr, 0)); });
    measure("faFramework_StopTransition", false, nullptr,
            [&] { return post(EventSourceTransitions, ModeChangeDoneMessage()); });
    measure("faFramework_ExitTransition", false, nullptr,
            [&] { return post(EventSourceTransitions, TransitionExitMessage()); });
    measure("faFramework_Menu_StartLocalGame", false, nullptr,
            [&] { return post(EventSourceMenuPages, StartGameRequest(&user, 0)); });
    measure("faFramework_Menu_StartOnlineGame", false, nullptr,
            [&] { return post(EventSourceMenuPages, StartGameRequest(nullptr, 0)); });
    measure("faFramework_Menu_ExitToSystem", false, nullptr,
            [&] { return post(EventSourceMenuPages, ExitToSystemRequest(1, &user, 0)); });
    measure("faFramework_Menu_ExitGame", false, nullptr, [&] { return post(EventSourceSuspend, ExitGameMessage(1)); });
    measure("faFramework_Menu_ResumeGame", false, nullptr,
            [&] { return post(EventSourceSuspend, PauseMenuRequestMessage(0, nullptr, kPauseMenuPageId, 0)); });
    measure("faFramework_ResetUserLockMonitor", false, nullptr,
            [&] { return post(EventSourceUsers, TitlePageEnteredMessage()); });
    measure("faFramework_RequestGuide", false, nullptr,
            [&] { return post(EventSourceOnline, RequestGuideMessage(&user, -1)); });
    measure("faFramework_Audio_AlterVolume", false,
            [](CQFunctionActionParms* a, CQWorldNode* node) {
                static_cast<faFramework_Audio_AlterVolume*>(a)->params.itemNode = NodeValue{node->NameHash(), 0, nullptr};
            },
            [&] { return post(EventSourceColours, SetDefaultColourChannelMessage(0, value->GetValue())); });

    auto stage = [flow] { return GetFrameworkStage(flow); };
    measure("ffFramework_IsInBoot", true, nullptr, [&] { return int(stage() == kFrameworkStageBoot); });
    measure("ffFramework_IsInFrontEnd", true, nullptr, [&] { return int(stage() == kFrameworkStageFrontEnd); });
    measure("ffFramework_IsInGame", true, nullptr, [&] { return int(stage() == kFrameworkStageInGame); });
    measure("ffFramework_IsInTransition", true, nullptr, [&] { return int(stage() == kFrameworkStageInTransition); });
    measure("ffFramework_IsPaused", true, nullptr, [] { return int(GetFrameworkSystem(kSystemGame) != nullptr); });
    measure("ffFramework_IsOnlineGameQuickMatch", true, nullptr, [] {
        int32_t type = -1;
        return int(GetOnlineLayerPort().GetOnlineGameMatchType(&type) && type == 0);
    });
    measure("ffFramework_IsStateItemSet", true,
            [](CQFunctionActionParms* f, CQWorldNode*) {
                static_cast<ffFramework_IsStateItemSet*>(f)->params.itemNode = NodeValue{0, kOwnNodeScope, nullptr};
            },
            [&] { return int(toggle->GetState()); });
    measure("ffFramework_Leaderboards_CanUserAccessLeaderboards", true,
            [](CQFunctionActionParms* f, CQWorldNode*) {
                static_cast<ffFramework_Leaderboards_CanUserAccessLeaderboards*>(f)->params.showDenial = 0;
            },
            [&] { return int(CanUserAccessLeaderboards(&user, 0)); });
    measure("ffFramework_Achievements_CanUserAccessAchievements", true, nullptr,
            [&] { return int(CanUserAccessAchievements(&user)); });
    measure("ffFramework_HCI_IsHCISupported", true, nullptr,
            [] { return int(bGetPlatformStartupRecord().hciMode != kHciNotSupported); });
    measure("ffFramework_HCI_CheckEnrolmentState", true, nullptr,
            [] { return int(FrameworkEnrolmentState() == 0); });

    std::printf("service actions and functions on a page of ten items, %d calls a round:\n", kCalls);
    int met = 0;
    double worst = 0.0;
    for (const Row& row : rows) {
        const double ratio = row.direct > 0.0 ? row.action / row.direct : 0.0;
        worst = std::max(worst, ratio);
        met += ratio <= kTarget ? 1 : 0;
        std::printf("  %-52s %7.1f ns, direct %7.1f ns, ratio %.2f\n", row.name.c_str(), row.action * 1e9,
                    row.direct * 1e9, ratio);
    }
    std::printf("service rows within %.1f: %d of %zu (worst %.2f)\n", kTarget, met, rows.size(), worst);
    std::printf("(the two trouble-shooter actions do nothing and have no target to compare with)\n");

    DeleteHeldSystem(kSystemFlow);
    for (menu::MenuItem* item : started)
        item->Shutdown();
    GetFrameworkProjectValues().flags = previousFlags;
    RemoveServiceFeaturePorts();
    SetActingUserSource(previousSource);
    for (int32_t source : sources)
        RemoveFrameworkEventListener(source, &listener);
    for (int32_t source : made)
        DestroyFrameworkEventSource(source);
}

} // namespace service_bench
