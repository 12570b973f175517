// Times the framework's own work in one frame once the boot is over: the Global registry
// updating the nine Global systems (the flow's frame count and task list, the idle
// mode-change system and the others), the idle stack builder, and the three walks over a
// framework mode's listeners. World updates are left out: the mode's frame is timed with and
// without its listeners and only the difference counts. The figure is printed against the
// engine's paced frame (60 per second), of which the framework may take at most 2%. The best
// of several rounds counts; the machine may be loaded by other work. A transition running its
// steps under the screen-fade service is timed on top of the registry. The user system runs with
// its four local users under a request that the lock monitor checks every frame, and its
// controller system polls the four pads through the pad monitor; a cursor node set's update
// (its runner and positions) and a user cursor moved by the mouse through two filters are timed
// beside it. Four player overlays following the four users and a menu page's transitions
// (entry and exit in turn) are timed on top. A dozen frame tasks ride the flow's task list
// inside the registry's figure.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/framework/moving_cursor.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/class_registry.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/action_list.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_system.h"
#include "framework/input/controller_system.h"
#include "framework/input/cursor_nodes.h"
#include "framework/input/pad_monitor.h"
#include "framework/menu/screen_dialog.h"
#include "framework/menu/screen_messages.h"
#include "framework/modes/mode_stack_builder.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/state_reporter.h"
#include "framework/modes/state_reporter_system.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/overlays/page_transition_controller.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/player_overlay.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/memory_system.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 20000;
constexpr int kListeners = 4;
constexpr double kPacedFrameSeconds = 1.0 / 60.0;
constexpr double kTargetShare = 0.02;
constexpr int kCursorWidth = 1280;
constexpr int kCursorHeight = 720;
constexpr int32_t kPlayerOverlays = 4;
constexpr int kFrameTasks = 12;

// A frame task as the flow runs the framework's updatables: it counts its frames.
class CountingTask : public FrameTask {
public:
    void Update() override { ++frames; }
    uint64_t frames = 0;
};
constexpr int32_t kQueuedDialogs = 10;
constexpr uint8_t kMessageSlots = 20;
constexpr double kMessageWalkTarget = 1.2;

class IdleListener : public FrameworkModeListener {
public:
    void PreUpdate(FrameworkMode*) override { ++calls; }
    void PostUpdate(FrameworkMode*) override { ++calls; }
    void SecondPostUpdate(FrameworkMode*) override { ++calls; }
    int calls = 0;
};

// The debug display's share of a frame: the hidden running-time line written anew and the
// reporter's update, with the six lines the display holds (two shown). Such a frame must run no
// layout. Answers the seconds per frame and the layouts it ran.
struct ReporterFigure {
    double seconds;
    uint32_t layouts;
};

ReporterFigure TimeRunningTimeLine()
{
    CQWorldNode lineTemplate;  // only named: no line node is cloned here
    korvex::framework::overlays::CStateReporter reporter(nullptr);
    reporter.Bind(&lineTemplate, nullptr);
    for (uint32_t kind : {1u, 1u, 2u, 2u, 2u})
        reporter.Report()->AddLine(kind, "Build line");
    const int32_t runningTime = reporter.Report()->AddLine(2, "Running Time 0:00.00");
    reporter.LayoutLines();
    const uint32_t before = reporter.LayoutCount();
    float seconds = 0.0f;
    const double perFrame = BestSecondsPerRun(kRounds, kFrames, [&] {
        char text[korvex::framework::overlays::CStateReporter::kFormatBufferSize];
        FormatRunningTime(text, sizeof text, seconds);
        reporter.SetLine(runningTime, "%s", text);
        reporter.OnSectorUpdate();
        seconds += 1.0f / 60.0f;
    });
    return ReporterFigure{perFrame, reporter.LayoutCount() - before};
}

// Four player overlays on the four local users, each refreshed as its sector update does every
// frame: the user looked up, its name set again (unchanged) and its picture chosen.
double TimePlayerOverlays()
{
    using korvex::framework::overlays::CPlayerOverlay;
    std::vector<korvex::overlay::BehaviourStringOverlay*> tags;
    std::vector<korvex::overlay::BehaviourTextureOverlay*> pictures;
    std::vector<CPlayerOverlay*> players;
    for (int32_t i = 0; i < kPlayerOverlays; ++i) {
        tags.push_back(new korvex::overlay::BehaviourStringOverlay(nullptr));
        pictures.push_back(new korvex::overlay::BehaviourTextureOverlay(nullptr));
        auto* player = new CPlayerOverlay(nullptr);
        player->tagOverlay = tags.back();
        player->pictureOverlay = pictures.back();
        player->playerIndex = i;
        players.push_back(player);
    }
    const double perFrame = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (CPlayerOverlay* player : players)
            player->OnSectorUpdate();
    });
    for (int32_t i = 0; i < kPlayerOverlays; ++i) {
        delete players[size_t(i)];
        delete pictures[size_t(i)];
        delete tags[size_t(i)];
    }
    return perFrame;
}

// A page entering and leaving without end: a transition time of 0, so each frame's update
// posts the end, the controller hears it and calls back, and the next transition begins.
struct TransitionFigure {
    double seconds;
    uint32_t callbacks;
};

TransitionFigure TimePageTransitions()
{
    CMessageBroadcaster source(4, *GetFrameworkAllocParams(kFrameworkAllocMainMenu));
    PageTransitionController controller(&source, kFrameworkAllocMainMenu);
    uint32_t callbacks = 0;
    controller.SetCallback([](int32_t, uintptr_t user) { ++*reinterpret_cast<uint32_t*>(user); },
                           reinterpret_cast<uintptr_t>(&callbacks));
    korvex::overlay::BehaviourOverlaySet page(nullptr);
    const TypeDescriptor* pageClass = FindFrameworkDataClass(HashName("Framework_MenuPage"));
    CQEntityClass* record =
        pageClass != nullptr
            ? pageClass->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + pageClass->size))
            : nullptr;
    if (record != nullptr) {
        record->InitDefaults(nullptr);
        const float none = 0.0f;
        if (uint8_t* in = FindFrameworkField(record, kPageTransitionInKey))
            *in = 1;
        if (uint8_t* out = FindFrameworkField(record, kPageTransitionOutKey))
            *out = 1;
        if (uint8_t* time = FindFrameworkField(record, kPageTransitionTimeKey))
            std::memcpy(time, &none, sizeof none);
    }
    page.instance = record;
    const double perFrame = BestSecondsPerRun(kRounds, kFrames, [&] {
        if (controller.State() == PageTransitionController::kStateIdle) {
            if (controller.CurrentPage() == nullptr)
                controller.BeginEntry(&page);
            else
                controller.BeginExit();
        }
        controller.Update();
    });
    page.instance = nullptr;
    if (record != nullptr)
        record->Release();
    return TransitionFigure{perFrame, callbacks};
}

// Ten dialogs waiting in the screen dialog's queue (its menu set is the menu core's, timed by
// bench_menu_frame) and twenty screen-message slots of one kind, all shown: the idle update,
// which walks the slots and finds no time over, against a plain walk over twenty records with
// the same test; and the update while every slot's show list runs (a step repeated each frame).
struct ScreenDialogFigure {
    double dialogUpdate;
    double messagesIdle;
    double plainWalk;
    double messagesRunning;
    uint32_t queued;
    uint32_t slots;
};

struct PlainMessageSlot {
    CStopwatch stopwatch;
    float displayTime;
    uint8_t flags;
};

ScreenDialogFigure TimeScreenDialogs()
{
    using namespace korvex::framework::menu;
    ScreenDialogFigure figure{};
    test_support::MenuScene scene;
    RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(korvex::overlay::BehaviourStringOverlay::kClassName,
                                                                    0);
    // The dialogs: one entry, ten requests of its key.
    CQWorldNode* listNode = scene.Node(nullptr, "Dialogs");
    auto* table = new CQBehaviourDataTable(listNode);
    listNode->AddBehaviour(table);
    CQEntityClass* entry = test_support::NewFrameworkDataRecord("Framework_DialogBoxEntry");
    CQEntityClass* rows[1] = {entry};
    if (entry != nullptr) {
        test_support::MenuScene::Set<int32_t>(entry, kDialogEntryKeyKey, 7);
        table->rows.count = 1;
        table->rows.instances = rows;
    }
    ScreenDialogLists lists;
    lists.dialogs = table;
    FrameworkSectorList sectors;
    sectors.sectors[sectors.count++] = scene.Sector();
    auto* dialog = new ScreenDialog(lists, nullptr, &sectors);
    for (int32_t i = 0; i < kQueuedDialogs; ++i)
        SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(nullptr, 7, nullptr, nullptr, nullptr, 0));
    figure.queued = dialog->QueueCount();
    figure.dialogUpdate = BestSecondsPerRun(kRounds, kFrames, [&] { dialog->Update(); });

    // The messages: one kind of twenty slots that never time out.
    CQWorldNode* root = scene.Node(nullptr, "Messages");
    CQWorldNode* kind = scene.Node(root, "Notice", 0.0f, 0.0f, "Framework_ScreenMessageString");
    auto* overlay = new korvex::overlay::BehaviourStringOverlay(kind);
    overlay->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
    kind->AddBehaviour(overlay);
    CQEntityClass* record = kind->EntityInstance();
    record->flags |= CQEntityClass::kFlagShared;
    test_support::MenuScene::Set<uint8_t>(record, kScreenMessageCopiesKey, kMessageSlots);
    test_support::MenuScene::Set<float>(record, kScreenMessageDisplayTimeKey, 1.0e9f);
    CQActionListEntry* showList = test_support::MakeMenuTestList({test_support::Tag(1, 0, 60000)});
    auto* messages = new ScreenMessages(root);
    const ScreenMessages::Group* group = messages->FindGroup(0);
    figure.slots = group != nullptr ? group->slots.Count() : 0;
    for (uint32_t i = 0; i < figure.slots; ++i)
        SendFrameworkEvent(EventSourceDialogs, ShowScreenMessage(0, {0, 0}));
    figure.messagesIdle = BestSecondsPerRun(kRounds, kFrames, [&] { messages->Update(); });
    std::vector<PlainMessageSlot> plain(kMessageSlots);
    for (PlainMessageSlot& slot : plain) {
        slot.stopwatch.Start(true);
        slot.displayTime = 1.0e9f;
        slot.flags = ScreenMessages::kShown;
    }
    uint32_t over = 0;
    figure.plainWalk = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (PlainMessageSlot& slot : plain)
            if ((slot.flags & 3) == ScreenMessages::kShown && slot.stopwatch.GetElapsedSeconds() >= slot.displayTime)
                ++over;
    });
    // The same slots with their show lists running: reset, then shown again with the list set.
    for (uint32_t i = 0; group != nullptr && i < figure.slots; ++i)
        SendFrameworkEvent(EventSourceDialogs, ResetScreenMessage(group->slots[i].overlay));
    test_support::MenuScene::Set<CQActionListEntry*>(record, kScreenMessageShowListKey, showList);
    for (uint32_t i = 0; i < figure.slots; ++i)
        SendFrameworkEvent(EventSourceDialogs, ShowScreenMessage(0, {0, 0}));
    figure.messagesRunning = BestSecondsPerRun(kRounds, kFrames / 10, [&] { messages->Update(); });

    std::vector<CQWorldNode*> copies;
    for (uint32_t i = 1; group != nullptr && i < group->slots.Count(); ++i)
        copies.push_back(group->slots[i].node);
    delete messages;
    test_support::MenuScene::Set<CQActionListEntry*>(record, kScreenMessageShowListKey, nullptr);
    DestroyActionList(showList);
    for (CQWorldNode* copy : copies) {
        CQEntityClass* shared = copy->EntityInstance();
        copy->EntityInstance() = nullptr;
        copy->Release();
        if (shared != nullptr)
            shared->Release();
    }
    dialog->DestroyMenus();
    delete dialog;
    table->rows.count = 0;
    table->rows.instances = nullptr;
    if (entry != nullptr)
        entry->Release();
    if (over != 0)
        std::printf("(a plain slot timed out)\n");
    return figure;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    InitFrameworkAllocTable(nullptr);
    // The page record's fields are found through the designer classes.
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterFrameworkTypeModule();
    CreateFrameworkEventSources();
    if (g_refCountedFactories.records == nullptr)
        AllocRefCountedFactoryTable(16);
    RegisterRefCountedRows(FrameworkUserRows(), "bench_framework_frame");
    RegisterRefCountedRows(ControllerAndCursorRows(0), "bench_framework_frame");
    // The user system's creator, as the framework's class registration installs it.
    SetFrameworkSystemCreator(kSystemUser, &CreateUserSystem);
    FrameworkSystemRegistry registry;
    registry.Start();
    for (FrameworkSystemKind kind : kGlobalCreationOrder)
        CreateHeldSystem(kind, nullptr);
    FrameworkSectorList sectors;
    for (FrameworkSystemKind kind : kGlobalInitialiseOrder)
        if (FrameworkSystem* system = GetFrameworkSystem(kind))
            system->Initialise(nullptr, &sectors);
    ModeStackBuilder builder;

    // Every local user signed in, under a request the per-frame check must judge.
    UserSystem* users = GetUserSystem();
    UserList* locals = UserManager::GetLocalUsers(users);
    const uint32_t localCount = locals != nullptr ? locals->Count() : 0;
    for (uint32_t i = 0; i < localCount; ++i)
        if ((*locals)[i]->profile != nullptr)
            (*locals)[i]->profile->signInState = kSignInLocal;
    SendFrameworkEvent(EventSourceUsers, PushUserFilterMessage(1));
    SendFrameworkEvent(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeSignedIn, 1));
    UserLockMonitor* monitor = users != nullptr && users->Manager() != nullptr ? users->Manager()->LockMonitor() : nullptr;
    const double lockCheck = monitor != nullptr ? BestSecondsPerRun(kRounds, kFrames, [&] { monitor->Update(); }) : 0.0;
    const bool lockedOut = monitor == nullptr || (monitor->Flags() & UserLockMonitor::kFlagLockedOut) != 0 ||
                           (monitor->Flags() & UserLockMonitor::kFlagPending) != 0;

    // The pad polls run inside the user system's update (so inside the registry's figure).
    PadMonitor* pads = users != nullptr && users->Controllers() != nullptr ? users->Controllers()->Monitor() : nullptr;
    const double padPoll = pads != nullptr ? BestSecondsPerRun(kRounds, kFrames, [&] { pads->Update(); }) : 0.0;
    korvex::framework::cursor::CursorNodeSet nodeSet(nullptr, nullptr, nullptr, nullptr);
    const double nodeUpdate = BestSecondsPerRun(kRounds, kFrames, [&] { nodeSet.Update(); });
    // The user cursor's own update: moved by the mouse, smoothed and clamped.
    double cursorUpdate = 0.0;
    {
        korvex::framework::cursor::CCursorUser cursor;
        bench::MovingCursor moving(&cursor, kCursorWidth, kCursorHeight);
        cursorUpdate = BestSecondsPerRun(kRounds, kFrames, [&] { moving.Frame(); });
    }

    FrameworkMode bare(0, "BenchBare");
    FrameworkMode listened(0, "BenchListened");
    std::vector<IdleListener> listeners(kListeners);
    for (IdleListener& listener : listeners)
        listened.AddListener(&listener);

    std::vector<CountingTask> tasks(kFrameTasks);
    for (CountingTask& task : tasks)
        SendFrameworkEvent(EventSourceFlow, AddTaskMessage(&task));

    const double systems = BestSecondsPerRun(kRounds, kFrames, [&] {
        registry.Update();
        builder.Update();
    });
    const double withListeners = BestSecondsPerRun(kRounds, kFrames, [&] { listened.Update(); });
    const double withoutListeners = BestSecondsPerRun(kRounds, kFrames, [&] { bare.Update(); });
    const double walks = withListeners > withoutListeners ? withListeners - withoutListeners : 0.0;
    const ReporterFigure reporter = TimeRunningTimeLine();

    // A transition run over and over under the screen-fade service of the Global systems: each
    // run is started with its exit asked for at once, so every frame is one of a run's steps
    // (fade requests, the answers at the fade service's next update, the reveal and the end).
    using korvex::framework::transition::CTransition;
    CTransition* transition = new CTransition(nullptr);
    transition->settingsValues.minimumDisplayTime = 0.0f;
    transition->Bind(GetFrameworkEventSource(EventSourceTransitions), nullptr);
    uint32_t runs = 0;
    const double withTransition = BestSecondsPerRun(kRounds, kFrames, [&] {
        registry.Update();
        builder.Update();
        if (transition->active == 0) {
            transition->Start(nullptr);
            transition->Exit();
            ++runs;
        }
        transition->OnSectorUpdate();
    });
    delete transition;
    const double transitionShare = withTransition > systems ? withTransition - systems : 0.0;
    const double framework = systems + walks + reporter.seconds + transitionShare + nodeUpdate + cursorUpdate;
    const double playerOverlays = TimePlayerOverlays();
    const TransitionFigure pages = TimePageTransitions();
    ScreenDialogFigure dialogs{};
    {
        test_support::ScopedMenuTestFeatures features;
        dialogs = TimeScreenDialogs();
    }
    const double withOverlays =
        framework + playerOverlays + pages.seconds + dialogs.dialogUpdate + dialogs.messagesRunning;

    std::printf("registered systems: %u, mode listeners: %d\n", registry.Count(), kListeners);
    std::printf("registry and idle builder: %.3f us per frame\n", systems * 1e6);
    std::printf("  of it %d frame tasks on the flow's list: %s\n", kFrameTasks,
                tasks.back().frames != 0 ? "each ran" : "NONE RAN: not a fair figure");
    std::printf("  of it the lock monitor's check with %u local users: %.3f us per frame (%s)\n", localCount,
                lockCheck * 1e6, lockedOut ? "LOCKED OUT: not a fair figure" : "selection held");
    std::printf("  of it the pad monitor's poll of four pads: %.3f us per frame (%s)\n", padPoll * 1e6,
                pads != nullptr ? "monitor made" : "NO MONITOR: not a fair figure");
    std::printf("cursor node set update (runner and positions): %.3f us per frame\n", nodeUpdate * 1e6);
    std::printf("user cursor update (mouse, two filters, clamp): %.3f us per frame\n", cursorUpdate * 1e6);
    std::printf("mode listener walks: %.3f us per frame (mode frame %.3f us with, %.3f us without)\n", walks * 1e6,
                withListeners * 1e6, withoutListeners * 1e6);
    std::printf("running-time line and reporter update: %.3f us per frame; layouts run: %u (target 0): %s\n",
                reporter.seconds * 1e6, reporter.layouts, reporter.layouts == 0 ? "met" : "NOT met");
    std::printf("running transition with the fade service: %.3f us per frame (%u runs in the timed frames)\n",
                transitionShare * 1e6, runs);
    std::printf("four player overlays refreshed: %.3f us per frame\n", playerOverlays * 1e6);
    std::printf("page transition (entry and exit of time 0 in turn): %.3f us per frame (%u callbacks%s)\n",
                pages.seconds * 1e6, pages.callbacks, pages.callbacks != 0 ? "" : ": NO TRANSITION RAN, not a fair figure");
    std::printf("screen dialog with %u queued dialogs: %.3f us per frame\n", dialogs.queued, dialogs.dialogUpdate * 1e6);
    std::printf("screen messages, %u slots shown: idle %.3f us, plain walk %.3f us = %.2f times; target at most %.1f: %s\n",
                dialogs.slots, dialogs.messagesIdle * 1e6, dialogs.plainWalk * 1e6,
                dialogs.plainWalk > 0.0 ? dialogs.messagesIdle / dialogs.plainWalk : 0.0, kMessageWalkTarget,
                dialogs.messagesIdle <= kMessageWalkTarget * dialogs.plainWalk ? "met" : "NOT met");
    std::printf("screen messages with every slot's show list running: %.3f us per frame\n",
                dialogs.messagesRunning * 1e6);
    std::printf("framework per frame without the player overlays and the page transition: %.3f us = %.4f%%\n",
                framework * 1e6, 100.0 * framework / kPacedFrameSeconds);
    std::printf("framework per frame: %.3f us = %.4f%% of the paced engine frame (%.3f ms); target at most %.1f%%: %s\n",
                withOverlays * 1e6, 100.0 * withOverlays / kPacedFrameSeconds, kPacedFrameSeconds * 1e3,
                kTargetShare * 100.0, withOverlays <= kTargetShare * kPacedFrameSeconds ? "met" : "NOT met");

    for (CountingTask& task : tasks)
        SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(&task));
    for (IdleListener& listener : listeners)
        listened.RemoveListener(&listener);
    for (FrameworkSystemKind kind : kGlobalDeletionOrder)
        DeleteHeldSystem(kind);
    registry.Stop();
    DestroyFrameworkEventSources();
    ClearTypeModules();
    return 0;
}
