// The menu pages' transition timer on a clock the test moves: entries and exits of pages whose
// Framework_MenuPage records ask for them or not, the messages it posts (the end message every
// frame until handled), an exit asked for during an entry, a time of 0, forgotten pages and the
// callbacks its owner gets.

#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/page_transition_controller.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/timers.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_ticks.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using test_support::g_testTicks;

constexpr uint64_t kTransitionTicksPerSecond = 1000;

struct PageRecipe {
    bool in;
    bool out;
    float time;
};

// Pages (overlay sets with their records), the controller on a broadcaster of the test's, and
// a listener that writes down what the controller announces.
class TransitionScene {
public:
    TransitionScene()
    {
        g_testTicks = 0;
        bSetTickSource(&test_support::TestTicks, kTransitionTicksPerSecond);
        watcher.AddHandler(PageTransitionStartedMessage::TypeId(), &TransitionScene::OnStarted, this);
        watcher.AddHandler(PageEntryFinishedMessage::TypeId(), &TransitionScene::OnEntryDone, this);
        watcher.AddHandler(PageExitFinishedMessage::TypeId(), &TransitionScene::OnExitDone, this);
        // The watcher hears each message before the controller handles it.
        source.AddListener(&watcher, 0);
        controller = std::make_unique<PageTransitionController>(&source, kFrameworkAllocMainMenu);
        controller->SetCallback(&TransitionScene::OnCallback, reinterpret_cast<uintptr_t>(this));
    }
    ~TransitionScene()
    {
        controller.reset();
        source.RemoveListener(&watcher);
        for (BehaviourOverlaySet* page : pages_) {
            if (page->instance != nullptr)
                page->instance->Release();
            page->instance = nullptr;
        }
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        bSetTickSource(nullptr, 0);
    }

    BehaviourOverlaySet* Page(const PageRecipe& recipe)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        nodes_.push_back(node);
        auto* page = new BehaviourOverlaySet(node);
        node->AddBehaviour(page);
        CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_MenuPage");
        if (record != nullptr) {
            *FindFrameworkField(record, kPageTransitionInKey) = recipe.in ? 1 : 0;
            *FindFrameworkField(record, kPageTransitionOutKey) = recipe.out ? 1 : 0;
            std::memcpy(FindFrameworkField(record, kPageTransitionTimeKey), &recipe.time, sizeof recipe.time);
        }
        page->instance = record;
        pages_.push_back(page);
        return page;
    }

    // The clock moves by the seconds, then one frame of the controller.
    void Frame(float seconds)
    {
        g_testTicks += uint64_t(seconds * float(kTransitionTicksPerSecond) + 0.5f);
        controller->Update();
    }

    static void OnStarted(const Delegate* message, void* context)
    {
        const auto* m = static_cast<const PageTransitionStartedMessage*>(message);
        static_cast<TransitionScene*>(context)->log.push_back(m->direction == kPageTransitionEntry ? "started in"
                                                                                                   : "started out");
    }
    static void OnEntryDone(const Delegate*, void* context)
    {
        static_cast<TransitionScene*>(context)->log.push_back("entry finished");
    }
    static void OnExitDone(const Delegate*, void* context)
    {
        static_cast<TransitionScene*>(context)->log.push_back("exit finished");
    }
    static void OnCallback(int32_t kind, uintptr_t user)
    {
        reinterpret_cast<TransitionScene*>(user)->log.push_back("callback " + std::to_string(kind));
    }

    test_support::ScopedFrameworkTypes types;
    test_support::ScopedInterpolatorPool pool{32};
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"TransitionScene"};
    CQSector* sector = world.MakeSector("World", 7);
    CMessageBroadcaster source{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
    CMessageDispatcher watcher{4, nullptr, 0};
    std::unique_ptr<PageTransitionController> controller;
    std::vector<std::string> log;

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<BehaviourOverlaySet*> pages_;
};

using Log = std::vector<std::string>;

TEST(PageTransitions, AnEntryLastsThePageTimeThenCallsBackOnce)
{
    TransitionScene scene;
    BehaviourOverlaySet* page = scene.Page({true, true, 0.5f});
    EXPECT_EQ(scene.controller->BeginEntry(page), PageTransitionController::kEntryStarted);
    EXPECT_EQ(scene.controller->CurrentPage(), page);
    EXPECT_EQ(scene.controller->State(), PageTransitionController::kStateEntering);
    EXPECT_FLOAT_EQ(scene.controller->Duration(), 0.5f);
    scene.Frame(0.25f);
    scene.Frame(0.2f);
    EXPECT_EQ(scene.log, (Log{"started in"})) << "0.45 s of 0.5 s";
    scene.Frame(0.05f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "callback 0"}));
    EXPECT_EQ(scene.controller->State(), PageTransitionController::kStateIdle);
    EXPECT_EQ(scene.controller->CurrentPage(), page) << "the entered page stays for its exit";
    scene.Frame(1.0f);
    EXPECT_EQ(scene.log.size(), 3u) << "idle: nothing more is posted";

    EXPECT_EQ(scene.controller->BeginExit(), PageTransitionController::kExitStarted);
    scene.Frame(0.5f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "callback 0", "started out", "exit finished",
                              "callback 1"}));
    EXPECT_EQ(scene.controller->CurrentPage(), nullptr);
}

struct NoTransitionCase {
    const char* name;
    PageRecipe recipe;
    bool enter;  // BeginEntry first (else the page is never current)
    int32_t entry;
    int32_t exit;
    bool pageKeptAfterExit;
};

void PrintTo(const NoTransitionCase& c, std::ostream* os) { *os << c.name; }

const NoTransitionCase kNoTransitionCases[] = {
    // Without an entry transition the page is not taken: the exit has no page.
    {"NoEntryTransitionEntersAtOnce", {false, true, 0.5f}, true, 2, 2, false},
    {"NoExitTransitionForgetsThePage", {true, false, 0.0f}, true, 0, 2, false},
    {"NoPageNoExit", {true, true, 0.5f}, false, 2, 2, false},
};

class PageWithoutTransition : public ::testing::TestWithParam<NoTransitionCase> {};

TEST_P(PageWithoutTransition, AnswersTwoAndPostsNothingForIt)
{
    const NoTransitionCase& c = GetParam();
    TransitionScene scene;
    BehaviourOverlaySet* page = scene.Page(c.recipe);
    if (c.enter) {
        EXPECT_EQ(scene.controller->BeginEntry(page), c.entry);
        scene.Frame(0.0f);
    }
    const size_t before = scene.log.size();
    EXPECT_EQ(scene.controller->BeginExit(), c.exit);
    EXPECT_EQ(scene.log.size(), before) << "no exit message";
    EXPECT_EQ(scene.controller->CurrentPage() != nullptr, c.pageKeptAfterExit);
    if (!c.recipe.in) {
        EXPECT_TRUE(scene.log.empty()) << "no entry message either";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PageWithoutTransition, ::testing::ValuesIn(kNoTransitionCases),
                         [](const ::testing::TestParamInfo<NoTransitionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PageTransitions, AnExitAskedDuringAnEntryStartsRightAfterItWithoutTheEntryCallback)
{
    TransitionScene scene;
    BehaviourOverlaySet* page = scene.Page({true, true, 0.5f});
    scene.controller->BeginEntry(page);
    scene.Frame(0.2f);
    EXPECT_EQ(scene.controller->RequestExit(), PageTransitionController::kExitStarted);
    EXPECT_EQ(scene.controller->Pending(), PageTransitionController::kPendingExit);
    EXPECT_EQ(scene.controller->State(), PageTransitionController::kStateEntering) << "the entry runs on";
    scene.Frame(0.3f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "started out"}));
    EXPECT_EQ(scene.controller->State(), PageTransitionController::kStateExiting);
    EXPECT_EQ(scene.controller->Pending(), 0u);
    scene.Frame(0.4f);
    EXPECT_EQ(scene.log.size(), 3u) << "the exit's 0.5 s restarted with it";
    scene.Frame(0.1f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "started out", "exit finished", "callback 1"}));
}

TEST(PageTransitions, RequestExitWhileIdleStartsAtOnce)
{
    TransitionScene scene;
    BehaviourOverlaySet* page = scene.Page({true, true, 0.0f});
    scene.controller->BeginEntry(page);
    scene.Frame(0.0f);
    EXPECT_EQ(scene.controller->RequestExit(), PageTransitionController::kExitStarted);
    EXPECT_EQ(scene.controller->State(), PageTransitionController::kStateExiting);
    EXPECT_EQ(scene.controller->Pending(), 0u);
}

TEST(PageTransitions, ATimeOfZeroFinishesOnTheFirstUpdate)
{
    TransitionScene scene;
    scene.controller->BeginEntry(scene.Page({true, true, 0.0f}));
    scene.Frame(0.0f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "callback 0"}));
}

TEST(PageTransitions, ATimeThatIsNoNumberOrNegativeEndsAtOnce)
{
    for (float time : {std::numeric_limits<float>::quiet_NaN(), -3.0f}) {
        TransitionScene scene;
        scene.controller->BeginEntry(scene.Page({true, true, time}));
        EXPECT_EQ(scene.controller->Duration(), 0.0f);
        scene.Frame(0.0f);
        EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "callback 0"})) << time;
    }
}

// With the controller's dispatcher off the source nobody handles the end, so it is posted
// every frame; once the dispatcher listens again the next post ends the entry.
TEST(PageTransitions, TheEndIsPostedEveryFrameUntilItIsHandled)
{
    TransitionScene scene;
    scene.controller->BeginEntry(scene.Page({true, true, 0.1f}));
    scene.source.RemoveListener(scene.controller->Dispatcher());
    for (int i = 0; i < 3; ++i)
        scene.Frame(0.1f);
    EXPECT_EQ(scene.log, (Log{"started in", "entry finished", "entry finished", "entry finished"}));
    scene.source.AddListener(scene.controller->Dispatcher(), 0);
    scene.Frame(0.0f);
    scene.Frame(0.0f);
    EXPECT_EQ(scene.log.back(), "callback 0");
    EXPECT_EQ(scene.log.size(), 6u) << "no post once idle";
}

TEST(PageTransitions, AForgottenPageIsNotExitedAndAnotherPageIsKept)
{
    TransitionScene scene;
    BehaviourOverlaySet* page = scene.Page({true, true, 0.0f});
    BehaviourOverlaySet* other = scene.Page({true, true, 0.0f});
    scene.controller->BeginEntry(page);
    scene.controller->ForgetPage(other);
    EXPECT_EQ(scene.controller->CurrentPage(), page);
    scene.controller->ForgetPage(page);
    EXPECT_EQ(scene.controller->CurrentPage(), nullptr);
    scene.Frame(0.0f);
    EXPECT_EQ(scene.controller->BeginExit(), PageTransitionController::kNoTransition);
}

TEST(PageTransitions, TheControllerLeavesTheSourceWhenItGoes)
{
    TransitionScene scene;
    const uint32_t before = scene.source.GetListenerCount();
    {
        PageTransitionController second(&scene.source, 99);  // an id outside the table: slot 0
        EXPECT_EQ(scene.source.GetListenerCount(), before + 1);
        ASSERT_NE(second.Dispatcher(), nullptr);
        EXPECT_EQ(second.Dispatcher()->HandlerCapacity() >= PageTransitionController::kDispatcherHandlers, true);
    }
    EXPECT_EQ(scene.source.GetListenerCount(), before);
}

} // namespace
