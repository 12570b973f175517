// The page navigator over menu pages of a menu scene, on a clock the test moves: sequences of
// requests and frames given as tables (a transient page covering and the page under it coming
// back with its return list, going forward from a transient page, closing a stack of three,
// requests that are ignored, and pages that play in and out transitions), the lists each page
// runs, the states the pages pass through, the stack the navigator keeps, making a page current
// only 200 ms after it was entered with the runner idle, and the searches for the pages under
// online pages.

#include "framework/menu/menu_page_navigator.h"

#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using test_support::g_testTicks;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kNavigatorHeap = kFrameworkAllocMainMenu;
constexpr uint64_t kNavigatorTicksPerSecond = 1000;
constexpr uint64_t kNavigatorFrameMs = 50;

// The slots whose lists the sequences watch, and the names the log gives them.
struct WatchedSlot {
    uint32_t slot;
    const char* name;
};
constexpr WatchedSlot kWatchedSlots[] = {{kPageOnClose, "close"},         {kPageOnEnter, "enter"},
                                         {kPageOnExit, "exit"},           {kPageOnReturn, "return"},
                                         {kPageOnCover, "cover"},         {kPageOnLeaveForward, "forward"},
                                         {kPageOnLeaveBack, "back"}};

class NavigatorScene {
public:
    NavigatorScene()
    {
        g_testTicks = 0;
        bSetTickSource(&test_support::TestTicks, kNavigatorTicksPerSecond);
        navigator = std::make_unique<MenuPageNavigator>(MenuPageNavigator::kDefaultCapacity, &scene.runner,
                                                        &scene.eventSource, kNavigatorHeap);
        transitionLog_.AddHandler(PageTransitionStartedMessage::TypeId(), &LogTransition, this);
        scene.eventSource.AddListener(&transitionLog_, 0);
    }
    ~NavigatorScene()
    {
        scene.eventSource.RemoveListener(&transitionLog_);
        navigator.reset();
        for (MenuPage* page : pages_)
            page->Shutdown();
        bSetTickSource(nullptr, 0);
    }

    // A started page whose watched lists log "<name>.<list>"; a transient one closes when left.
    MenuPage* Page(const std::string& name, bool transient = false, const char* className = "Framework_MenuPage",
                   uint32_t enterFrames = 0)
    {
        CQWorldNode* node = scene.Node(nullptr, name.c_str(), 0.0f, 0.0f, className);
        auto* page = new MenuPage(node);
        node->AddBehaviour(page);
        const int32_t base = int32_t(pages_.size() + 1) * 100;
        MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, uint32_t(pages_.size() + 10));
        MenuScene::Set<uint8_t>(node->EntityInstance(), kPageCloseWhenLeftKey, transient ? 1 : 0);
        for (const WatchedSlot& w : kWatchedSlots) {
            const uint32_t frames = w.slot == kPageOnEnter ? enterFrames : 0;
            MenuScene::SetList(node->EntityInstance(), MenuSlotKind::Page, w.slot,
                               {Tag(base + int32_t(w.slot), frames)});
            names_[base + int32_t(w.slot)] = name + "." + w.name;
        }
        names_[base + kInTag] = name + ".in";
        names_[base + kOutTag] = name + ".out";
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kNavigatorHeap);
        page->ApplyDefaults(nullptr);
        pages_.push_back(page);
        byName_[name] = page;
        return page;
    }
    MenuPage* operator[](const std::string& name) { return byName_.at(name); }
    // The page plays an in and an out transition of the time.
    static void WithTransitions(MenuPage* page, float seconds)
    {
        MenuScene::Set<uint8_t>(page->node->EntityInstance(), kPageTransitionInKey, 1);
        MenuScene::Set<uint8_t>(page->node->EntityInstance(), kPageTransitionOutKey, 1);
        MenuScene::Set<float>(page->node->EntityInstance(), kPageTransitionTimeKey, seconds);
    }

    // One frame: the clock moves on, the runner steps, then the navigator.
    void Frame()
    {
        g_testTicks += kNavigatorFrameMs;
        scene.Frame();
        navigator->Update(kMenuPointerPad);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    // Frames until the top page is current (at most 40).
    void Settle()
    {
        for (int i = 0; i < 40; ++i) {
            MenuPage* top = navigator->GetTopPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && navigator->Flags() == 0 &&
                navigator->LeavingCount() == 0)
                return;
            Frame();
        }
        ADD_FAILURE() << "the navigator did not settle";
    }
    std::vector<std::string> Log()
    {
        std::vector<std::string> log;
        for (int32_t tag : TheMenuTestLog().Tags())
            log.push_back(names_.count(tag) != 0 ? names_[tag] : std::to_string(tag));
        TheMenuTestLog().fires.clear();
        return log;
    }
    std::string Stack() const
    {
        std::string s;
        for (uint32_t i = 0; i < navigator->StackCount(); ++i)
            for (const auto& [name, page] : byName_)
                if (page == navigator->StackAt(i))
                    s += (s.empty() ? "" : " ") + name;
        return s;
    }
    std::string States() const
    {
        std::string s;
        for (const auto& [name, page] : byName_)
            s += (s.empty() ? "" : " ") + name + "=" + std::to_string(page->State());
        return s;
    }

    MenuScene scene;
    std::unique_ptr<MenuPageNavigator> navigator;

private:
    // A transition start is written in the list log as "<page>.in" or "<page>.out".
    static constexpr int32_t kInTag = 60;
    static constexpr int32_t kOutTag = 61;
    static void LogTransition(const Delegate* message, void* context)
    {
        auto* self = static_cast<NavigatorScene*>(context);
        const auto* started = static_cast<const PageTransitionStartedMessage*>(message);
        for (size_t i = 0; i < self->pages_.size(); ++i) {
            if (self->pages_[i] != started->page)
                continue;
            const int32_t tag = int32_t(i + 1) * 100 +
                                (started->direction == kPageTransitionEntry ? kInTag : kOutTag);
            TheMenuTestLog().fires.push_back({tag, TheMenuTestLog().frame, nullptr, nullptr, nullptr, false});
        }
    }

    CMessageDispatcher transitionLog_{4, nullptr, 0};
    std::vector<MenuPage*> pages_;
    std::map<std::string, MenuPage*> byName_;
    std::map<int32_t, std::string> names_;
};

using Lines = std::vector<std::string>;

// One step of a sequence: a request (or none), then frames until settled (or a fixed count),
// and what the lists, the stack and the states are then.
struct NavStep {
    char action;  // 'f' forward, 'b' back, 'c' close all, 'n' nothing
    const char* page;
    int frames;   // -1: until settled
    Lines log;
    const char* stack;
    const char* states;
};

struct NavSequence {
    const char* name;
    std::vector<NavStep> steps;
};

void RunNavSequence(NavigatorScene& nav, const std::vector<NavStep>& steps)
{
    nav.Log();
    for (const NavStep& step : steps) {
        SCOPED_TRACE(std::string(1, step.action) + " " + (step.page != nullptr ? step.page : "-"));
        MenuPage* page = step.page != nullptr ? nav[step.page] : nullptr;
        if (step.action == 'f')
            nav.navigator->RequestPage(page, MenuPageNavigator::kForward, nullptr, 0, 0, 0);
        else if (step.action == 'b')
            nav.navigator->RequestPage(page, MenuPageNavigator::kBack, nullptr, 0, 0, 0);
        else if (step.action == 'c')
            nav.navigator->CloseAll();
        if (step.frames < 0)
            nav.Settle();
        else
            nav.Frames(step.frames);
        EXPECT_EQ(nav.Log(), step.log);
        EXPECT_EQ(nav.Stack(), step.stack);
        EXPECT_EQ(nav.States(), step.states);
    }
}

class NavigatorSequences : public ::testing::TestWithParam<NavSequence> {};

TEST_P(NavigatorSequences, RunTheListsAndLeaveTheStackAndStates)
{
    NavigatorScene nav;
    nav.Page("A");
    nav.Page("B");
    nav.Page("C");
    nav.Page("T", true);
    RunNavSequence(nav, GetParam().steps);
}

// States: 0 closed, 1 current, 2 suspended, 3 exited, 4 entered.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigatorSequences,
    ::testing::Values(
        NavSequence{"TransientCoverAndReturn",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 C=0 T=0"},
                     {'f', "T", -1, {"A.cover", "A.forward", "T.enter"}, "A T", "A=2 B=0 C=0 T=1"},
                     {'b', nullptr, -1, {"T.exit", "T.back", "T.close", "A.return"}, "A", "A=1 B=0 C=0 T=0"}}},
        NavSequence{"ForwardFromATransientPageDropsIt",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 C=0 T=0"},
                     {'f', "T", -1, {"A.cover", "A.forward", "T.enter"}, "A T", "A=2 B=0 C=0 T=1"},
                     {'f', "B", -1, {"T.exit", "A.exit", "A.forward", "T.close", "A.close", "B.enter"}, "A B",
                      "A=0 B=1 C=0 T=0"}}},
        NavSequence{"CloseAllOfThree",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 C=0 T=0"},
                     {'f', "B", -1, {"A.exit", "A.forward", "A.close", "B.enter"}, "A B", "A=0 B=1 C=0 T=0"},
                     {'f', "C", -1, {"B.exit", "B.forward", "B.close", "C.enter"}, "A B C", "A=0 B=0 C=1 T=0"},
                     {'c', nullptr, 0, {"C.exit", "A.close", "B.close"}, "", "A=0 B=0 C=3 T=0"},
                     {'n', nullptr, 3, {}, "", "A=0 B=0 C=3 T=0"},
                     {'n', nullptr, 1, {"C.close"}, "", "A=0 B=0 C=0 T=0"}}},
        NavSequence{"BackTwoPagesClosesThoseAbove",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 C=0 T=0"},
                     {'f', "B", -1, {"A.exit", "A.forward", "A.close", "B.enter"}, "A B", "A=0 B=1 C=0 T=0"},
                     {'f', "C", -1, {"B.exit", "B.forward", "B.close", "C.enter"}, "A B C", "A=0 B=0 C=1 T=0"},
                     {'b', "A", -1, {"C.exit", "C.back", "C.close", "B.close", "A.enter"}, "A",
                      "A=1 B=0 C=0 T=0"}}},
        NavSequence{"IgnoredRequests",
                    {{'f', "T", 6, {}, "", "A=0 B=0 C=0 T=0"},  // a transient page cannot be first
                     {'b', nullptr, 6, {}, "", "A=0 B=0 C=0 T=0"},
                     {'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 C=0 T=0"},
                     {'b', nullptr, 6, {}, "A", "A=1 B=0 C=0 T=0"},  // nothing under the only page
                     {'f', "A", 6, {}, "A", "A=1 B=0 C=0 T=0"},      // the page on top, not re-entered
                     {'f', "B", -1, {"A.exit", "A.forward", "A.close", "B.enter"}, "A B", "A=0 B=1 C=0 T=0"},
                     {'f', "A", 6, {}, "A B", "A=0 B=1 C=0 T=0"}}}),  // already on the stack
    [](const ::testing::TestParamInfo<NavSequence>& info) { return std::string(info.param.name); });

// Pages that play transitions: P and the transient Q have an in and an out transition of
// 300 ms (six frames), A and B none. A page's in transition plays once it is pushed and before
// it is entered; the out transition of the page that played its in transition plays once the
// leaving pages are closed, or before the next page is pushed; a request while an in transition
// plays is carried out when it ends.
class NavigatorTransitionSequences : public ::testing::TestWithParam<NavSequence> {};

TEST_P(NavigatorTransitionSequences, PlayEachTransitionAtItsStep)
{
    NavigatorScene nav;
    nav.Page("A");
    nav.Page("B");
    NavigatorScene::WithTransitions(nav.Page("P"), 0.3f);
    NavigatorScene::WithTransitions(nav.Page("Q", true), 0.3f);
    RunNavSequence(nav, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NavigatorTransitionSequences,
    ::testing::Values(
        NavSequence{"InBeforeTheEntryOutBeforeTheReturn",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 P=0 Q=0"},
                     {'f', "P", -1, {"A.exit", "A.forward", "A.close", "P.in", "P.enter"}, "A P", "A=0 B=0 P=1 Q=0"},
                     {'b', nullptr, -1, {"P.exit", "P.back", "P.close", "P.out", "A.enter"}, "A",
                      "A=1 B=0 P=0 Q=0"}}},
        NavSequence{"OutBeforeTheNextPageIsPushed",
                    {{'f', "P", -1, {"P.in", "P.enter"}, "P", "A=0 B=0 P=1 Q=0"},
                     {'f', "A", -1, {"P.exit", "P.forward", "P.out", "P.close", "A.enter"}, "P A",
                      "A=1 B=0 P=0 Q=0"},
                     {'b', nullptr, -1, {"A.exit", "A.back", "A.close", "P.in", "P.enter"}, "P",
                      "A=0 B=0 P=1 Q=0"}}},
        NavSequence{"TransientPageCoversAndReturnsWithItsTransitions",
                    {{'f', "A", -1, {"A.enter"}, "A", "A=1 B=0 P=0 Q=0"},
                     {'f', "Q", -1, {"A.cover", "A.forward", "Q.in", "Q.enter"}, "A Q", "A=2 B=0 P=0 Q=1"},
                     {'b', nullptr, -1, {"Q.exit", "Q.back", "Q.close", "Q.out", "A.return"}, "A",
                      "A=1 B=0 P=0 Q=0"}}},
        // The change's step comes 200 ms (four frames) after the request; the entry once the in
        // transition's 300 ms are over, six frames later.
        NavSequence{"TheEntryWaitsForTheWholeInTransition",
                    {{'f', "P", 9, {"P.in"}, "P", "A=0 B=0 P=0 Q=0"},
                     {'n', nullptr, 1, {"P.enter"}, "P", "A=0 B=0 P=4 Q=0"},
                     {'n', nullptr, -1, {}, "P", "A=0 B=0 P=1 Q=0"}}},
        NavSequence{"ARequestDuringAnInTransitionIsTakenWhenItEnds",
                    {{'f', "P", 5, {"P.in"}, "P", "A=0 B=0 P=0 Q=0"},
                     {'f', "A", -1, {"P.exit", "P.forward", "P.out", "P.close", "A.enter"}, "P A",
                      "A=1 B=0 P=0 Q=0"}}}),
    [](const ::testing::TestParamInfo<NavSequence>& info) { return std::string(info.param.name); });

// The page is made current at the first frame that finds both 200 ms gone since it was entered
// and its runner idle, whichever comes last.
TEST(NavigatorMakeCurrent, WaitsForTheStepTimeAndAnIdleRunner)
{
    for (uint32_t enterFrames : {0u, 2u, 6u, 12u}) {
        SCOPED_TRACE(enterFrames);
        NavigatorScene nav;
        MenuPage* a = nav.Page("A", false, "Framework_MenuPage", enterFrames);
        nav.navigator->RequestPage(a, MenuPageNavigator::kForward, nullptr, 0, 0, 0);
        uint64_t enteredAt = 0;
        bool entered = false;
        bool current = false;
        for (int f = 0; f < 60 && !current; ++f) {
            g_testTicks += kNavigatorFrameMs;
            nav.scene.Frame();
            const bool idle = nav.scene.runner.IsQueueEmpty() && nav.scene.runner.IsRunningEmpty();
            const bool waited = entered && g_testTicks - enteredAt >= uint64_t(MenuPageNavigator::kStepMs);
            const int32_t before = a->State();
            nav.navigator->Update(kMenuPointerPad);
            if (!entered && a->State() == MenuPage::kStateEntered) {
                entered = true;
                enteredAt = g_testTicks;
                continue;
            }
            if (!entered)
                continue;
            current = a->State() == MenuPage::kStateCurrent;
            EXPECT_EQ(current, before == MenuPage::kStateEntered && idle && waited) << "frame " << f;
        }
        EXPECT_TRUE(current);
        EXPECT_GE(g_testTicks - enteredAt, uint64_t(MenuPageNavigator::kStepMs));
    }
}

TEST(NavigatorStack, GrowsPastItsReserveAndFindsThePagesUnderOnlinePages)
{
    NavigatorScene nav;
    std::vector<MenuPage*> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(nav.Page("P" + std::to_string(i)));
    EXPECT_EQ(nav.navigator->StackCapacity(), MenuPageNavigator::kDefaultCapacity);
    for (MenuPage* page : many)
        nav.navigator->PushPageImmediate(page);
    ASSERT_EQ(nav.navigator->StackCount(), 30u);
    EXPECT_EQ(nav.navigator->GetTopPage(), many.back());
    // A current top page takes no page pushed under way.
    many.back()->SetState(MenuPage::kStateCurrent);
    nav.navigator->PushPageImmediate(many.front());
    EXPECT_EQ(nav.navigator->StackCount(), 30u);
    for (MenuPage* page : many)
        nav.navigator->RemovePage(page);
    EXPECT_TRUE(nav.navigator->IsEmpty());

    MenuPage* n1 = nav.Page("N1");
    MenuPage* n2 = nav.Page("N2");
    MenuPage* o1 = nav.Page("O1", false, "Framework_MenuPage_OnlinePage");
    MenuPage* o2 = nav.Page("O2", false, "Framework_MenuPage_OnlinePage");
    struct Case {
        std::vector<MenuPage*> stack;
        MenuPage* previous;
        MenuPage* belowOnline;
    };
    const Case cases[] = {
        {{n1, n2}, n1, nullptr},
        {{n1, n2, o1}, n1, n2},
        {{n1, o1, o2}, nullptr, n1},
        {{o1, n1}, o1, nullptr},
        {{o1, o2}, nullptr, nullptr},
        {{}, nullptr, nullptr},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        for (MenuPage* page : cases[c].stack) {
            page->SetState(MenuPage::kStateClosed);
            nav.navigator->PushPageImmediate(page);
        }
        EXPECT_EQ(nav.navigator->FindPreviousPage(), cases[c].previous);
        EXPECT_EQ(nav.navigator->FindBelowOnlinePages(), cases[c].belowOnline);
        for (MenuPage* page : cases[c].stack)
            nav.navigator->RemovePage(page);
    }
}

} // namespace
