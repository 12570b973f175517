// The world's static visibility as a task of the visibility pool, run with no workers (the
// main thread runs it while Render waits) and with two: the same items are drawn as when the
// gather computes visibility itself, and what the task finds for the main thread (behaviours
// told of new items, model instances put in a pass) reaches it on the main thread.

#include "engine/animation/actor_instance.h"
#include "engine/animation/render_pass.h"
#include "engine/core/task_pools.h"
#include "engine/core/world_hooks.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "maths/transform.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/node_state_bits.h"
#include "support/test_world.h"
#include "support/wait_until.h"
#include "support/worker_cases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::RunBounded;
using test_support::TestWorld;
using test_support::WaitUntil;
using test_support::WorkerCase;
using test_support::kTestsVisibility;

constexpr uint32_t kDrawsStage1 = 0x8;
constexpr int kShown = 1;
constexpr int kHidden = 3;

// Notes the threads its cull test and its item's news ran on; its cull test puts the node's
// model instance in the current pass, as a prop's does.
class ThreadNotingBehaviour : public LoggingBehaviour {
public:
    ThreadNotingBehaviour(const char* name, CQActorInstance* instance)
        : LoggingBehaviour(nullptr, kBehaviourKindUser, name), instance(instance)
    {
    }
    int CullTest(void* view, int a, int b) override
    {
        cullThread = GetCurrentThreadId();
        if (instance != nullptr && cullAnswer == kShown)
            instance->SetCurrentPassFlag(1);
        return LoggingBehaviour::CullTest(view, a, b);
    }
    void OnRenderItemAdded(int kind) override
    {
        addedThread = GetCurrentThreadId();
        LoggingBehaviour::OnRenderItemAdded(kind);
    }

    CQActorInstance* instance;
    DWORD cullThread = 0;
    DWORD addedThread = 0;
};

struct NodeSpec {
    const char* name;
    bool isStatic;  // drawn by the visibility pass, else by the gather
    int8_t layer;
    int cullAnswer;
};

const NodeSpec kScene[] = {
    {"wall", true, 2, kShown},   {"crate", false, 1, kShown}, {"pillar", true, 0, kShown},
    {"buried", true, 3, kHidden}, {"ghost", false, 4, kHidden}, {"lamp", false, 5, kShown},
};

// A drawing world of one sector without portals whose nodes answer their own cull tests,
// each with a model instance of its own.
struct Scene {
    explicit Scene(BehaviourFixture&)
    {
        world.renderItems.Allocate(32);
        world.renderCallbacks.Allocate(8);
        world.AllocateVisibility();
        world.worldFlags |= kWorldPortalVisibilityOn;
        sector->sectorFlags |= kSectorActive | kSectorNoPortalVisibility;
        world.staticVisibilityTask = CreateStaticVisibilityTask(&world);
        for (const NodeSpec& spec : kScene) {
            instances.push_back(std::make_unique<CQActorInstance>(0, spec.name, 0, 0, 0));
            CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown | (spec.isStatic ? kNodeStatic : 0), 1);
            node->TransformField() = new Transform(0);
            node->GetOrCreateRenderInfo()->layers[1] = spec.layer;
            auto* behaviour = new ThreadNotingBehaviour(spec.name, instances.back().get());
            behaviour->cullAnswer = spec.cullAnswer;
            node->AddBehaviour(behaviour);
            behaviour->SetCallbackFlags(kDrawsStage1, kDrawsStage1, 1, 0, 1);
            behaviour->SetCallbackFlags(kNodeStateCullTest, kNodeStateCullTest, 1, 0, 1);
            node->StateFlags() |= kTestsVisibility;
            behaviours.push_back(behaviour);
        }
        for (int list = 0; list < kSectorListCount; ++list)
            sector->MarkListDirty(list);
    }
    ~Scene() { world.ReleaseStaticVisibilityTask(3); }

    // Made before the world: its queues hold references to them until it goes.
    std::vector<std::unique_ptr<CQActorInstance>> instances;
    TestWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    std::vector<ThreadNotingBehaviour*> behaviours;
};

size_t ShownCount()
{
    return size_t(std::count_if(std::begin(kScene), std::end(kScene),
                                [](const NodeSpec& spec) { return spec.cullAnswer == kShown; }));
}

// The draws of the log, in order.
std::vector<std::string> Draws()
{
    std::vector<std::string> seen;
    for (const std::string& line : BehaviourLog())
        if (line.find(":DrawStage") != std::string::npos)
            seen.push_back(line);
    return seen;
}

// The task system with the engine's pools and a number of workers, the world system's port
// and the pass in which the model instances fade.
class TaskPoolWorld {
protected:
    void Start(int workers)
    {
        workers_ = workers;
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        ASSERT_EQ(bkCreateTaskPool(kMainTaskPool, kMainTaskPoolSlots), 1);
        ASSERT_EQ(bkCreateTaskPool(kAnimationTaskPool, kOtherTaskPoolSlots), 1);
        ASSERT_EQ(bkCreateTaskPool(kVisibilityTaskPool, kOtherTaskPoolSlots), 1);
        TaskWorkerManager* manager = bkGetWorkerManager();
        ASSERT_NE(manager, nullptr);
        bkSetWantedWorkers(manager, workers);
        RunBounded([manager] { bkUpdateWorkers(manager); });
        ASSERT_TRUE(WaitUntil([manager, workers] { return bkCountWorkers(manager) == workers; }));
        savedPort_ = SetWorldPort(&port_);
        savedWorld_ = g_currentWorld;
        savedPass_ = g_renderPassMode;
        g_renderPassMode = 1;
        BehaviourLog().clear();
    }
    void Stop()
    {
        scenes_.clear();
        g_renderPassMode = savedPass_;
        g_currentWorld = savedWorld_;
        SetWorldPort(savedPort_);
        RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
    }
    Scene& NewScene()
    {
        scenes_.push_back(std::make_unique<Scene>(fixture_));
        return *scenes_.back();
    }
    // What Render does once the task may have run: wait, take the record back, draw. The
    // thread that does it stands for the main thread; it is returned.
    DWORD RenderAfterTask(Scene& scene)
    {
        if (workers_ > 0) {
            // The main thread does not help here, so the pass is the workers' alone.
            EXPECT_TRUE(WaitUntil([] { return bkIsTaskPoolDone(kVisibilityTaskPool) != 0; }));
        }
        DWORD renderThread = 0;
        RunBounded([&scene, &renderThread] {
            renderThread = GetCurrentThreadId();
            scene.world.FinishStaticVisibility();
            scene.world.DrawFrame();
        });
        return renderThread;
    }

    int workers_ = 0;
    BehaviourFixture fixture_{16};
    WorldSystemPort port_;
    WorldPort* savedPort_ = nullptr;
    CQMode* savedWorld_ = nullptr;
    int savedPass_ = 0;
    std::vector<std::unique_ptr<Scene>> scenes_;
};

class StaticVisibility : public TaskPoolWorld, public ::testing::TestWithParam<WorkerCase> {
protected:
    void SetUp() override { Start(GetParam().workers); }
    void TearDown() override { Stop(); }
};

TEST_P(StaticVisibility, TheTaskLeavesTheDrawWhatTheGatherWouldHave)
{
    std::vector<std::pair<int, std::string>> shown;
    for (const NodeSpec& spec : kScene)
        if (spec.cullAnswer == kShown)
            shown.emplace_back(spec.layer, std::string(spec.name) + ":DrawStage1");
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected;
    for (const auto& entry : shown)
        expected.push_back(entry.second);

    Scene& inline_ = NewScene();
    g_currentWorld = &inline_.world;
    inline_.world.DrawFrame();
    const std::vector<std::string> gathered = Draws();
    EXPECT_EQ(gathered, expected);

    BehaviourLog().clear();
    Scene& tasked = NewScene();
    g_currentWorld = &tasked.world;
    ASSERT_EQ(tasked.world.StartStaticVisibility(), &tasked.world);
    const DWORD mainThread = RenderAfterTask(tasked);
    EXPECT_EQ(Draws(), gathered);
    EXPECT_EQ(tasked.world.worldFlags & kWorldVisibilityPending, 0u) << "the next frame computes visibility again";

    for (size_t i = 0; i < std::size(kScene); ++i) {
        const NodeSpec& spec = kScene[i];
        const ThreadNotingBehaviour* b = tasked.behaviours[i];
        CQActorInstance* instance = tasked.instances[i].get();
        if (spec.isStatic) {
            // Tested by the task: on a worker when there are workers, else while Render waits.
            EXPECT_EQ(b->cullThread == mainThread, GetParam().workers == 0) << spec.name;
        } else {
            EXPECT_EQ(b->cullThread, mainThread) << spec.name;
        }
        if (spec.cullAnswer == kShown) {
            EXPECT_EQ(b->addedThread, mainThread) << spec.name << ": behaviours hear of items on the main thread";
            EXPECT_TRUE(tasked.world.IsActorQueued(instance)) << spec.name;
            EXPECT_EQ(instance->refCount, 2) << spec.name << ": the queue holds one reference";
        } else {
            EXPECT_EQ(b->addedThread, 0u) << spec.name;
            EXPECT_FALSE(tasked.world.IsActorQueued(instance)) << spec.name;
        }
    }
    EXPECT_EQ(tasked.world.actorQueues[1].count, int32_t(shown.size()));
    EXPECT_EQ(tasked.world.actorQueues[1].count, inline_.world.actorQueues[1].count);
}

TEST_P(StaticVisibility, RenderWaitsForThePassAndFlushesTheQueue)
{
    Scene& scene = NewScene();
    g_currentWorld = &scene.world;
    scene.world.SetLoadState(kWorldLoadRunning);
    ASSERT_EQ(scene.world.StartStaticVisibility(), &scene.world);
    RunBounded([&scene] { scene.world.Render(); });
    EXPECT_EQ(bkIsTaskPoolDone(kVisibilityTaskPool), 1);
    EXPECT_EQ(Draws().size(), ShownCount());
    for (size_t i = 0; i < std::size(kScene); ++i) {
        CQActorInstance* instance = scene.instances[i].get();
        EXPECT_FALSE(scene.world.IsActorQueued(instance)) << kScene[i].name;
        EXPECT_EQ(instance->refCount, 1) << kScene[i].name;
        EXPECT_EQ(instance->stateFlags & kInstFadingPass1, 0u) << kScene[i].name << ": out of the pass once flushed";
    }
    EXPECT_EQ(scene.world.actorQueues[1].count, 0);
    // A second frame starts the task again with the record taken back.
    BehaviourLog().clear();
    ASSERT_EQ(scene.world.StartStaticVisibility(), &scene.world);
    RunBounded([&scene] { scene.world.Render(); });
    EXPECT_EQ(Draws().size(), ShownCount());
}

INSTANTIATE_TEST_SUITE_P(WorldFrame, StaticVisibility,
                         ::testing::Values(WorkerCase{"no_workers", 0}, WorkerCase{"two_workers", 2}),
                         test_support::CaseNameFrom(&WorkerCase::name));

struct RefusalCase {
    const char* name;
    void (*breakScene)(Scene& scene);
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each refusal is decided before anything is queued: no workers are needed.
class StaticVisibilityRefused : public TaskPoolWorld, public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override { Stop(); }
};

TEST_P(StaticVisibilityRefused, NothingIsQueuedAndTheGatherComputesVisibilityItself)
{
    Scene& scene = NewScene();
    g_currentWorld = &scene.world;
    GetParam().breakScene(scene);
    const bool itemsLeft = scene.world.renderItems.items != nullptr;
    EXPECT_EQ(scene.world.StartStaticVisibility(), nullptr);
    EXPECT_EQ(bkIsTaskPoolDone(kVisibilityTaskPool), 1) << "the pool was not started";
    scene.world.worldFlags &= ~kWorldVisibilityPending;
    RunBounded([&scene] { scene.world.FinishStaticVisibility(); });
    scene.world.DrawFrame();
    for (size_t i = 0; i < std::size(kScene); ++i)
        EXPECT_EQ(scene.behaviours[i]->cullThread != 0, itemsLeft) << kScene[i].name;
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, StaticVisibilityRefused,
    ::testing::Values(RefusalCase{"no_task_record",
                                  [](Scene& s) {
                                      bkReleaseTask(s.world.staticVisibilityTask, 3);
                                      s.world.staticVisibilityTask = nullptr;
                                  }},
                      RefusalCase{"results_still_waiting",
                                  [](Scene& s) { s.world.worldFlags |= kWorldVisibilityPending; }},
                      RefusalCase{"no_item_list", [](Scene& s) { s.world.renderItems.Allocate(0); }}),
    test_support::CaseNameFrom(&RefusalCase::name));

} // namespace
