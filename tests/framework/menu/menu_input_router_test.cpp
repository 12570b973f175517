// The menu input router over a current page of two items in a menu scene, with a controller
// whose channels the test holds, on a clock the test moves: a table of channel presses and the
// list each reaches (the dominant axis of a diagonal, an item's empty accept slot, a locked
// item, the page's override, channels without a list), inputs on consecutive frames, the gate
// (page not current, page change running, locks, the quarter second after the global monitor
// was busy), confirmations answered on the next frame, ignored channels, injected inputs and
// grab requests.

#include "framework/menu/menu_input_router.h"

#include "engine/core/controller.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/feature_base.h"
#include "engine/designer/feature_registry.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/controllers.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/fake_input.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::user::CUserLocal;
using test_support::FakeController;
using test_support::g_testTicks;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kRouterHeap = kFrameworkAllocMainMenu;
constexpr uint64_t kRouterTicksPerSecond = 1000;
// Item lists fire 200 + slot, page lists 300 + slot.
constexpr int32_t kItemTag = 200;
constexpr int32_t kPageTag = 300;
// The page's override flag of channel 0, as the designer tools placed it.
constexpr uint32_t kOverrideChannel0Key = 0x54b4f3da;
// Group A's confirmation key and its "allowed in the front end" flag.
constexpr uint32_t kConfirmationAKey = 0xbee1064e;
constexpr uint32_t kConfirmationAFrontEndKey = 0x22e0ea9d;

// Hooks the test answers: the monitor's busy flag and the stage.
class RouterHooks : public MenuUserHooks {
public:
    bool IsGlobalMonitorBusy() override { return busy; }
    int32_t FrameworkStage() override { return stage; }
    bool busy = false;
    int32_t stage = 0;
};

class RouterScene {
public:
    RouterScene()
    {
        g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, kRouterTicksPerSecond);
        previousHooks = SetMenuUserHooks(&hooks);
        dialogsMade = GetFrameworkEventSource(EventSourceDialogs) == nullptr;
        if (dialogsMade)
            CreateFrameworkEventSource(EventSourceDialogs);
        pageNode = scene.Page("Page");
        page = new MenuPage(pageNode);
        pageNode->AddBehaviour(page);
        top = scene.Item(pageNode, "Top", 0.0f, 0.0f);
        below = scene.Item(pageNode, "Below", 0.0f, 100.0f);
        for (MenuItem* item : {top, below})
            MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        router = std::make_unique<MenuInputRouter>(&scene.eventSource, kRouterHeap);
        dialogs = std::make_unique<MenuChannelProbe>(GetFrameworkEventSource(EventSourceDialogs));
        dialogs->Watch<ShowConfirmationRequest>("confirm");
        events.Watch<MenuLockedItemPressedMessage>("locked");
        events.Watch<MenuItemPressedMessage>("pressed");
        events.Watch<MenuItemDragMessage>("drag");
        user.BindInput(&pad, nullptr, nullptr);
        inputs.Add({&user, &pad, nullptr});
    }
    ~RouterScene()
    {
        if (started)
            page->Shutdown();
        router.reset();
        dialogs.reset();
        if (dialogsMade)
            DestroyFrameworkEventSource(EventSourceDialogs);
        SetMenuUserHooks(previousHooks);
        bSetTickSource(nullptr, 0);
    }

    void ItemList(MenuItem* item, uint32_t slot)
    {
        MenuScene::SetList(item->node->EntityInstance(), MenuSlotKind::Item, slot, {Tag(kItemTag + int32_t(slot))});
    }
    void PageList(uint32_t slot)
    {
        MenuScene::SetList(pageNode->EntityInstance(), MenuSlotKind::Page, slot, {Tag(kPageTag + int32_t(slot))});
    }
    // The page entered and current with Top highlighted, the router past its first quarter second.
    void Start()
    {
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kRouterHeap);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        page->MakeCurrent(kMenuPointerPad);
        started = true;
        AdvanceMs(300);
    }
    void AdvanceMs(uint64_t ms) { g_testTicks += ms; }
    // One frame: the router, then the runner.
    int32_t Frame(bool transitionDone = true)
    {
        const int32_t mode = router->ProcessInput(&inputs, page, transitionDone, kMenuPointerPad);
        scene.Frame();
        AdvanceMs(16);
        return mode;
    }
    static std::vector<int32_t> Fired()
    {
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    void ReleaseAll()
    {
        for (int c = 0; c < FakeController::kButtons; ++c)
            pad.HoldValue(c, 0.0f);
    }

    MenuScene scene;
    MenuChannelProbe events{&scene.eventSource};
    RouterHooks hooks;
    MenuUserHooks* previousHooks = nullptr;
    bool dialogsMade = false;
    CQWorldNode* pageNode = nullptr;
    MenuPage* page = nullptr;
    MenuItem* top = nullptr;
    MenuItem* below = nullptr;
    std::unique_ptr<MenuInputRouter> router;
    std::unique_ptr<MenuChannelProbe> dialogs;
    FakeController pad;
    CUserLocal user;
    MenuInputSet inputs;
    bool started = false;
};

// The slot tables, computed from the channel layout: item 0 (accept, else press 1), 2 for 1
// and 5, 15/16 horizontal, 17/18 vertical, 3..8 for 6..11; the page's are 8 higher, but its
// axes are 17..20.
TEST(MenuInputRouterSlots, ChannelsMapToTheirItemAndPageSlots)
{
    struct Row {
        int32_t channel;
        float value;
        int32_t item;
        int32_t page;
        int32_t override;
        int32_t group;
    };
    const Row rows[] = {
        {0, 1.0f, 0, 8, 0, 0},    {1, 1.0f, 2, 10, -1, 1},   {2, 0.5f, 18, 20, 12, -1},
        {2, -0.5f, 17, 19, 11, -1}, {2, 0.0f, 17, 19, 11, -1}, {3, 0.5f, 16, 18, 10, -1},
        {3, -0.5f, 15, 17, 9, -1},  {4, 1.0f, 1, 9, 1, 0},    {5, 1.0f, 2, 10, 2, 1},
        {6, 1.0f, 3, 11, 3, 2},     {7, 1.0f, 4, 12, 4, 3},   {11, 1.0f, 8, 16, 8, -1},
        {12, 1.0f, -1, -1, -1, -1}, {15, 1.0f, -1, -1, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << r.channel << " value " << r.value);
        EXPECT_EQ(ItemSlotForChannel(r.channel, r.value), r.item);
        EXPECT_EQ(PageSlotForChannel(r.channel, r.value), r.page);
        EXPECT_EQ(OverrideIndexForChannel(r.channel, r.value), r.override);
        EXPECT_EQ(InputGroupForChannel(r.channel), r.group);
    }
}

// What one press reaches, from a fresh scene.
struct PressCase {
    const char* name;
    std::vector<std::pair<int, float>> held;  // channel, value
    std::vector<uint32_t> itemSlots;         // lists on Top
    std::vector<uint32_t> pageSlots;
    bool lockTop;
    bool overrideAccept;
    std::vector<int32_t> fired;
    std::vector<std::string> posts;
};
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class MenuInputRouterPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(MenuInputRouterPress, ReachesTheListOfItsChannel)
{
    const PressCase& c = GetParam();
    RouterScene s;
    for (uint32_t slot : c.itemSlots)
        s.ItemList(s.top, slot);
    for (uint32_t slot : c.pageSlots)
        s.PageList(slot);
    if (c.overrideAccept)
        MenuScene::Set<uint8_t>(s.pageNode->EntityInstance(), kOverrideChannel0Key, 1);
    s.Start();
    if (c.lockTop)
        s.top->SetLockedState(1);
    ASSERT_EQ(s.page->GetHighlightedItem(&s.user), s.top);
    TheMenuTestLog().fires.clear();
    s.events.Clear();
    for (const auto& [channel, value] : c.held)
        s.pad.HoldValue(channel, value);
    s.Frame();
    EXPECT_EQ(RouterScene::Fired(), c.fired);
    EXPECT_EQ(s.events.Names(), c.posts);
}

INSTANTIATE_TEST_SUITE_P(
    MenuInputRouter, MenuInputRouterPress,
    ::testing::Values(
        PressCase{"AcceptRunsTheItemsAcceptList", {{0, 1.0f}}, {0, 1}, {8}, false, false, {200}, {}},
        PressCase{"AnEmptyAcceptSlotRunsThePressSlot", {{0, 1.0f}}, {1}, {8}, false, false, {201}, {"pressed"}},
        PressCase{"ThePointerPressRunsThePressSlot", {{4, 1.0f}}, {0, 1}, {}, false, false, {201}, {"pressed"}},
        PressCase{"ALockedItemRunsNothingAndSaysSo", {{0, 1.0f}}, {0, 1}, {8}, true, false, {}, {"locked"}},
        PressCase{"ALockedItemStillTakesItsAxis", {{3, 0.7f}}, {16}, {}, true, false, {216}, {}},
        PressCase{"TheOverrideGivesThePageTheAccept", {{0, 1.0f}}, {0}, {8}, false, true, {308}, {}},
        PressCase{"TheLargerAxisOfADiagonalWins", {{2, 0.3f}, {3, -0.8f}}, {15, 17, 18}, {}, false, false, {215}, {}},
        PressCase{"TheVerticalWinsWhenLarger", {{2, 0.9f}, {3, 0.2f}}, {15, 16, 18}, {}, false, false, {218}, {}},
        PressCase{"TheLowestChannelIsTheOneHandled", {{7, 1.0f}, {6, 1.0f}}, {3, 4}, {}, false, false, {203}, {}},
        PressCase{"ChannelsAboveElevenHaveNoList", {{13, 1.0f}}, {0}, {8}, false, false, {}, {}}),
    test_support::CaseNameFrom(&PressCase::name));

TEST(MenuInputRouterFrames, InputsAreAFrameApart)
{
    RouterScene s;
    s.ItemList(s.top, 0);
    s.Start();
    TheMenuTestLog().fires.clear();
    s.pad.HoldValue(0, 1.0f);
    std::vector<size_t> counts;
    for (int frame = 0; frame < 4; ++frame) {
        s.Frame();
        counts.push_back(RouterScene::Fired().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 0, 1, 0}));
}

// Down held on the keyboard through a real controller's input map (the vertical channel with a
// 0.4 s repeat delay and a 0.15 s interval, as the menus' controller has it): a press held for
// six frames runs the item's down list once, and a key held on runs it again once the delay has
// passed and then once an interval.
TEST(MenuInputRouterFrames, AHeldKeyRunsItsListOnItsPressAndOnEachRepeatOnly)
{
    test_support::FakeDevices devices;
    RouterScene s;
    s.ItemList(s.top, 18);
    s.Start();
    constexpr uint32_t kDownArrow = 174;
    constexpr uint32_t kUpArrow = 173;
    const ControllerChannelDesc channels[] = {
        {"start", "", 0, 0, 0, 0, 4}, {"back", "", 0, 0, 0, 0, 4}, {"vertical", "", 0, 0, 400, 150, 4}};
    constexpr uint32_t kSpace = 130;
    constexpr uint32_t kBackspace = 86;
    const ControllerBinding bindings[] = {
        {0, kSpace, 0, 0}, {1, kBackspace, 0, 0}, {2, kDownArrow, kUpArrow, 0}, {-1, 0, 0, 0}};
    // Pad 0's controller, which reads the keyboard too, as each of the menus' controllers does.
    CQController engine;
    ASSERT_EQ(engine.Bind(0, 3, channels, bindings), 1);
    engine.SetActive(1);
    engine.Enable();
    korvex::framework::controller::CControllerUser keys;
    keys.engineController = &engine;
    CUserLocal keyUser;
    keyUser.BindInput(&keys, nullptr, nullptr);
    MenuInputSet keyInputs;
    keyInputs.Add({&keyUser, &keys, nullptr});
    TheMenuTestLog().fires.clear();
    // Frames of 16 ms: the input map's update, the router, then the runner. The fires each
    // frame of holding the key for `frames` frames.
    auto hold = [&](int frames, bool down) {
        std::vector<int> fired;
        devices.Press(0xD0, down);
        for (int i = 0; i < frames; ++i) {
            biUpdate(0.016f);
            s.router->ProcessInput(&keyInputs, s.page, true, kMenuPointerPad);
            s.scene.Frame();
            s.AdvanceMs(16);
            fired.push_back(int(RouterScene::Fired().size()));
        }
        return fired;
    };
    hold(1, false);  // enabling consumed any press; the map sees the key up first
    std::vector<int> tap = hold(6, true);
    hold(4, false);
    EXPECT_EQ(tap, (std::vector<int>{1, 0, 0, 0, 0, 0})) << "a short press";
    // Held on: the press, the repeat at 0.4 s (frame 26) and one 0.15 s later (frame 36).
    const std::vector<int> held = hold(40, true);
    hold(1, false);
    std::vector<int> firing;
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i] != 0)
            firing.push_back(int(i));
    ASSERT_EQ(firing.size(), 3u) << "the press and two repeats";
    EXPECT_EQ(firing[0], 0);
    EXPECT_NEAR(firing[1], 25, 1);
    EXPECT_NEAR(firing[2], 35, 1);
}

TEST(MenuInputRouterFrames, TheGateDropsInputUntilEveryConditionHolds)
{
    RouterScene s;
    s.ItemList(s.top, 0);
    s.Start();
    TheMenuTestLog().fires.clear();
    s.pad.HoldValue(0, 1.0f);

    s.Frame(false);
    EXPECT_TRUE(RouterScene::Fired().empty()) << "during a page change";

    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputLock(0)), 1);
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputLock(0)), 1);
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "locked twice";
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputLock(1)), 1);
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "still locked once";
    EXPECT_EQ(s.router->LockCount(), 1);
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputLock(1)), 1);
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputLock(1)), 1);
    EXPECT_EQ(s.router->LockCount(), 0) << "never below 0";

    s.hooks.busy = true;
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "while the monitor is busy";
    EXPECT_EQ(s.router->GetState(), 0);
    s.hooks.busy = false;
    EXPECT_EQ(s.router->GetState(), 1);
    s.AdvanceMs(200);
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "within a quarter second after it";
    s.AdvanceMs(100);
    EXPECT_EQ(s.router->GetState(), 0);
    s.Frame();
    EXPECT_EQ(RouterScene::Fired(), std::vector<int32_t>{200});

    s.page->Exit(0);
    s.Frame();
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "the page is not current";
}

TEST(MenuInputRouterFrames, AConfirmedPressRunsOnTheNextFrameWithoutAskingAgain)
{
    RouterScene s;
    s.ItemList(s.top, 0);
    MenuScene::Set<int32_t>(s.top->node->EntityInstance(), kConfirmationAKey, 5);
    s.Start();
    TheMenuTestLog().fires.clear();

    struct Round {
        const char* name;
        int32_t answer;
        std::vector<int32_t> fired;
    };
    for (const Round& round : {Round{"declined", 1, {}}, Round{"confirmed", 0, {200}}}) {
        SCOPED_TRACE(round.name);
        s.dialogs->Clear();
        s.pad.HoldValue(0, 1.0f);
        s.Frame();
        EXPECT_EQ(s.dialogs->Names(), std::vector<std::string>{"confirm"});
        EXPECT_TRUE(RouterScene::Fired().empty()) << "waits for the answer";
        EXPECT_NE(s.router->Flags() & MenuInputRouter::kAwaitingConfirmation, 0);
        s.ReleaseAll();
        const ConfirmationAnsweredNotice answer(&s.user, 5, round.answer);
        SendFrameworkEvent(EventSourceDialogs, answer);
        EXPECT_EQ(s.router->Flags() & MenuInputRouter::kAwaitingConfirmation, 0);
        s.Frame();
        s.Frame();
        EXPECT_EQ(RouterScene::Fired(), round.fired);
        EXPECT_EQ(s.dialogs->Names(), std::vector<std::string>{"confirm"}) << "asked once";
    }

    // Not allowed in the front end: in the front end the key does not count and the press runs.
    MenuScene::Set<uint8_t>(s.top->node->EntityInstance(), kConfirmationAFrontEndKey, 0);
    s.hooks.stage = kFrameworkStageFrontEnd;
    s.dialogs->Clear();
    s.Frame();  // the frame after a handled one takes nothing
    s.pad.HoldValue(0, 1.0f);
    s.Frame();
    EXPECT_TRUE(s.dialogs->Names().empty());
    EXPECT_EQ(RouterScene::Fired(), std::vector<int32_t>{200});
}

// The condition of group A: a one-leaf tree whose leaf answers what the test says and notes who
// asked.
struct RouterConditionProbe {
    int32_t answer = 1;
    int calls = 0;
    CUser* actingUser = nullptr;
    CActionListRunner* runner = nullptr;
};
RouterConditionProbe g_routerCondition;

int RouterConditionLeaf(CQFunctionActionParms* instance)
{
    ++g_routerCondition.calls;
    CQFrameworkActionContext* context = AsFrameworkActionContext(instance->context);
    g_routerCondition.actingUser = context != nullptr ? context->user : nullptr;
    g_routerCondition.runner = CActionListRunner::Current();
    return g_routerCondition.answer;
}

TEST(MenuInputRouterFrames, AConditionEvaluatedForTheControllerHoldsThePressBack)
{
    constexpr uint32_t kConditionAEnabledKey = 0x3285aa34;
    constexpr uint32_t kConditionAKey = 0xc6e96100;
    constexpr uint32_t kConditionAInGameKey = 0xbb613312;
    const FeatureTableEntry leafFeature = {&RouterConditionLeaf, 0, nullptr, "routerConditionLeaf"};
    CQFunctionActionParms leafInstance;
    ConditionChild leaf{};
    leaf.kind = kConditionLeaf;
    leaf.resultMode = kResultValueNoMemory;
    leaf.leaf.feature = &leafFeature;
    leaf.leaf.instance = &leafInstance;

    RouterScene s;
    s.ItemList(s.top, 0);
    s.ItemList(s.top, 17);
    CQEntityClass* record = s.top->node->EntityInstance();
    auto* tree = reinterpret_cast<ConditionTreeValue*>(MenuScene::Field(record, kConditionAKey));
    ASSERT_NE(tree, nullptr);
    const ConditionTreeValue saved = *tree;
    *tree = ConditionTreeValue{kCombineAll, 0, 1, kResultValue, 0, &leaf};
    MenuScene::Set<uint8_t>(record, kConditionAEnabledKey, 1);
    s.Start();
    TheMenuTestLog().fires.clear();
    g_routerCondition = RouterConditionProbe{};

    struct Round {
        const char* name;
        int32_t answer;
        int32_t stage;
        uint8_t allowedInGame;
        int channel;
        int calls;
        std::vector<int32_t> fired;
    };
    const Round rounds[] = {
        {"TrueLetsItRun", 1, 0, 1, 0, 1, {200}},
        {"FalseHoldsItBack", 0, 0, 1, 0, 1, {}},
        {"NotAllowedInAGameIsSkippedThere", 0, kFrameworkStageInGame, 0, 0, 0, {200}},
        {"AllowedInAGameCountsThere", 0, kFrameworkStageInGame, 1, 0, 1, {}},
        {"ChannelsOutsideTheGroupsPass", 0, 0, 1, 2, 0, {217}},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        g_routerCondition.answer = r.answer;
        g_routerCondition.calls = 0;
        s.hooks.stage = r.stage;
        MenuScene::Set<uint8_t>(record, kConditionAInGameKey, r.allowedInGame);
        s.ReleaseAll();
        s.Frame();
        s.pad.HoldValue(r.channel, r.channel == 2 ? -1.0f : 1.0f);
        s.Frame();
        EXPECT_EQ(g_routerCondition.calls, r.calls);
        EXPECT_EQ(RouterScene::Fired(), r.fired);
        if (r.calls > 0) {
            EXPECT_EQ(g_routerCondition.actingUser, &s.user) << "the controller acts";
            EXPECT_EQ(g_routerCondition.runner, &s.scene.runner) << "the page's runner is current";
        }
    }
    EXPECT_EQ(CActionListRunner::Current(), nullptr) << "and is current no longer";
    *tree = saved;
}

TEST(MenuInputRouterFrames, IgnoredChannelsAreSkippedUntilTakenBack)
{
    RouterScene s;
    s.ItemList(s.top, 0);
    s.ItemList(s.top, 3);
    s.Start();
    TheMenuTestLog().fires.clear();
    for (int32_t channel : {0, 0, 1, 2, 5, 8, 9})
        s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputFilterMessage(channel, 1)), 1);
    EXPECT_EQ(s.router->IgnoredCount(), MenuInputRouter::kIgnoredCapacity) << "0 once, 9 dropped";
    s.pad.HoldValue(0, 1.0f);
    s.pad.HoldValue(6, 1.0f);
    s.Frame();
    EXPECT_EQ(RouterScene::Fired(), std::vector<int32_t>{203}) << "channel 0 is skipped";
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(MenuInputFilterMessage(0, 0)), 1);
    s.Frame();
    s.Frame();
    EXPECT_EQ(RouterScene::Fired(), std::vector<int32_t>{200});
}

TEST(MenuInputRouterFrames, AnInjectedInputIsHandledOnceAndSetsItsMode)
{
    RouterScene s;
    s.ItemList(s.top, 2);
    s.Start();
    TheMenuTestLog().fires.clear();
    const MenuInputMessage injected(&s.user, 5, 1.0f, kMenuPointerCursor);
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(injected), 1);
    EXPECT_EQ(s.Frame(), kMenuPointerCursor);
    const std::vector<test_support::MenuTestFire> fires = TheMenuTestLog().fires;
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0].tag, 202);
    EXPECT_EQ(fires[0].actingUser, &s.user) << "the controller acts";
    EXPECT_EQ(fires[0].node, s.top->node);
    TheMenuTestLog().fires.clear();
    s.Frame();
    s.Frame();
    EXPECT_TRUE(RouterScene::Fired().empty()) << "once";

    // An input-taken mode overrides the result once.
    s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(InputTakenMessage(kMenuPointerCursor)), 1);
    EXPECT_EQ(s.Frame(), kMenuPointerCursor);
    EXPECT_EQ(s.Frame(), kMenuPointerPad);
}

// With the cursor system up, a frame's input is the pointer's: an item that the cursor's user
// holds (its state value names the user) takes the slot and the pointer mode, and the pad's
// channels are not read.
TEST(MenuInputRouterFrames, WithACursorTheHeldItemTakesTheSlotAndThePointerMode)
{
    const bool wasActive = IsCursorSystemActive();
    SetCursorSystemActive(true);
    {
        RouterScene s;
        s.ItemList(s.top, 0);
        EXPECT_NE(s.router->Flags() & MenuInputRouter::kPointerAvailable, 0);
        s.Start();
        korvex::framework::cursor::CCursorNull cursor;
        cursor.owner = &s.user;
        korvex::framework::cursor::CursorList cursors;
        cursors.Add(&cursor);
        s.inputs.controllers[0].cursors = &cursors;
        s.inputs.Add({&s.user, &s.pad, &cursors});  // the same cursor twice counts once
        TheMenuTestLog().fires.clear();
        s.pad.queries.clear();
        s.pad.HoldValue(0, 1.0f);
        EXPECT_EQ(s.Frame(), kMenuPointerPad) << "nothing held yet: nothing changes";
        EXPECT_TRUE(s.top->IsSelected());

        s.below->SetStateValue(1, reinterpret_cast<uintptr_t>(&s.user));
        EXPECT_EQ(s.Frame(), kMenuPointerCursor);
        EXPECT_TRUE(s.below->IsSelected());
        EXPECT_FALSE(s.top->IsSelected());
        EXPECT_EQ(s.router->PointerSlot(), s.below);
        EXPECT_TRUE(s.pad.queries.empty()) << "the pad's channels are not read";
        EXPECT_TRUE(RouterScene::Fired().empty()) << "the held accept reaches no list";
        s.below->SetStateValue(0, 0);
    }
    SetCursorSystemActive(wasActive);
}

TEST(MenuInputRouterFrames, GrabRequestsMoveTheSlotOneAFrame)
{
    RouterScene s;
    s.Start();
    s.events.Clear();
    const auto grab = [&](MenuItem* item, int32_t grabbed, int32_t notify) {
        const LinkedItemGrabMessage message(&s.user, item, grabbed, notify);
        s.scene.eventSource.Broadcast(&static_cast<const Delegate&>(message), 1);
    };
    grab(s.below, 1, 1);
    grab(s.below, 1, 0);
    EXPECT_EQ(s.router->GrabCount(), 1u) << "the same request once";
    grab(s.below, 0, 0);
    EXPECT_EQ(s.router->GrabCount(), 1u) << "the other value replaces it";
    EXPECT_EQ(s.router->GrabAt(0).grabbed, 0);
    grab(s.below, 1, 1);
    s.Frame();
    EXPECT_TRUE(s.below->IsSelected());
    EXPECT_EQ(s.router->PointerSlot(), s.below);
    EXPECT_EQ(s.events.Names(), std::vector<std::string>{"drag"});
    EXPECT_EQ(s.router->GrabCount(), 0u);
    grab(s.below, 0, 0);
    s.Frame();
    EXPECT_EQ(s.router->PointerSlot(), nullptr);
    EXPECT_FALSE(s.below->IsSelected());
}

} // namespace
