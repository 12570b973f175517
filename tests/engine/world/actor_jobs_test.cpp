// The world's two model jobs on the main task pool, with no workers and with two: the
// deferred animation of the listed models and the preparation of the models the visible
// props show, each model once, the main thread's share on the main thread.

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/core/task_pools.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"
#include "support/wait_until.h"
#include "support/worker_cases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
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

// What happened to one model, kept apart from it (props delete their models).
struct ModelRecord {
    std::atomic<int> animated{0};
    std::atomic<int> prepared{0};
    std::atomic<int> synced{0};
    std::atomic<DWORD> animatedOn{0};
    std::atomic<DWORD> preparedOn{0};
    float step = 0.0f;
    DWORD finishedOn = 0;
    DWORD flushedOn = 0;
    int flushed = 0;
    const CQActorInstance* poseSource = nullptr;
};

// A model whose steps record themselves; its animation step does enough work that the
// workers take part of a job.
class RecordingModel : public CQActorInstance {
public:
    RecordingModel(ModelRecord* record, std::vector<int>* finished, int index)
        : CQActorInstance(0, "recording", 0, 0, 0), record_(record), finished_(finished), index_(index)
    {
    }
    int AnimateActor(float step) override
    {
        for (int spin = 0; spin < 2000; ++spin) {
            __asm__ volatile("" : : "r"(spin));
        }
        record_->step = step;
        record_->animatedOn = GetCurrentThreadId();
        ++record_->animated;
        return 1;
    }
    int FinishAnimation(float) override
    {
        record_->finishedOn = GetCurrentThreadId();
        finished_->push_back(index_);
        return 0;
    }
    // The stand-in actor holds no events: the hand-over is only recorded.
    void FlushAnimationEvents() override
    {
        record_->flushedOn = GetCurrentThreadId();
        ++record_->flushed;
    }
    int PrepareActor(int force, int onlyIfVisible) override
    {
        record_->preparedOn = GetCurrentThreadId();
        ++record_->prepared;
        return CQActorInstance::PrepareActor(force, onlyIfVisible);
    }
    void SyncTransform(int force, int prepare) override
    {
        ++record_->synced;
        CQActorInstance::SyncTransform(force, prepare);
    }
    void CopyPoseFrom(CQActorInstance* source, int, int) override { record_->poseSource = source; }

private:
    ModelRecord* record_;
    std::vector<int>* finished_;
    int index_;
};

class ActorJobs : public ::testing::TestWithParam<WorkerCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        ASSERT_EQ(bkCreateTaskPool(kMainTaskPool, kMainTaskPoolSlots), 1);
        TaskWorkerManager* manager = bkGetWorkerManager();
        ASSERT_NE(manager, nullptr);
        const int workers = GetParam().workers;
        bkSetWantedWorkers(manager, workers);
        RunBounded([manager] { bkUpdateWorkers(manager); });
        ASSERT_TRUE(WaitUntil([manager, workers] { return bkCountWorkers(manager) == workers; }));
        world_ = std::make_unique<TestWorld>();
        // The item list of the boot setting's default size; the model lists take its capacity.
        world_->AllocateRenderLists();
        world_->AllocateVisibility();
        sector_ = world_->MakeSector("World", 7);
        sector_->sectorFlags |= kSectorActive;
        savedStep_ = g_frameStepSixtieths;
        savedTimedelta_ = timedelta;
        BehaviourLog().clear();
    }
    void TearDown() override
    {
        world_.reset();
        g_frameStepSixtieths = savedStep_;
        timedelta = savedTimedelta_;
        RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
    }
    RecordingModel* Model(int index)
    {
        return new RecordingModel(&records_[size_t(index)], &finished_, index);
    }

    BehaviourFixture fixture_{16};
    std::unique_ptr<TestWorld> world_;
    CQSector* sector_ = nullptr;
    float savedStep_ = 0.0f;
    float savedTimedelta_ = 0.0f;
    std::vector<ModelRecord> records_ = std::vector<ModelRecord>(200);
    std::vector<int> finished_;
};

TEST_P(ActorJobs, DeferredAnimationRunsEachListedModelOnceThenFinishesInListOrder)
{
    constexpr int kModels = 200;
    std::vector<std::unique_ptr<RecordingModel>> models;
    // Stands for each model's actor: the list is split by the actors' node counts, and an actor
    // without nodes counts as one.
    Actor stand{};
    for (int i = 0; i < kModels; ++i) {
        models.emplace_back(Model(i));
        models.back()->actor = reinterpret_cast<bActor*>(&stand);
    }
    // The stand-in actors go before the models do, whatever the test's outcome.
    struct Unstand {
        std::vector<std::unique_ptr<RecordingModel>>& models;
        ~Unstand()
        {
            for (auto& model : models)
                model->actor = nullptr;
        }
    } unstand{models};
    // The main thread may take the whole job: frames repeat until a worker took a share.
    int onWorkers = 0;
    for (int frame = 0; frame < 50 && (frame == 0 || (GetParam().workers > 0 && onWorkers == 0)); ++frame) {
        g_frameStepSixtieths = 1.5f + float(frame);
        finished_.clear();
        for (int i = 0; i < kModels; ++i)
            ASSERT_EQ(world_->DeferAnimation(models[size_t(i)].get()), 1);
        // The thread that runs the frame stands for the main thread.
        DWORD mainThread = 0;
        RunBounded([this, &mainThread] {
            mainThread = GetCurrentThreadId();
            world_->AnimationPrep();
        });
        EXPECT_EQ(world_->animationList.Count(), 0u);
        std::vector<int> inOrder;
        for (int i = 0; i < kModels; ++i) {
            const ModelRecord& r = records_[size_t(i)];
            ASSERT_EQ(r.animated, frame + 1) << "model " << i;
            ASSERT_EQ(r.step, g_frameStepSixtieths) << "model " << i;
            ASSERT_EQ(r.finishedOn, mainThread) << "model " << i;
            ASSERT_EQ(r.flushed, frame + 1) << "model " << i;
            ASSERT_EQ(r.flushedOn, mainThread) << "model " << i;
            onWorkers += r.animatedOn != mainThread ? 1 : 0;
            inOrder.push_back(i);
        }
        EXPECT_EQ(finished_, inOrder);
    }
    EXPECT_EQ(onWorkers > 0, GetParam().workers > 0);
    // A full list refuses: the caller animates at once.
    for (uint32_t i = 0; i < world_->animationList.Capacity(); ++i)
        world_->animationList.PushBack(DeferredAnimation{models[0].get(), nullptr, nullptr, nullptr});
    EXPECT_EQ(world_->DeferAnimation(models[1].get()), 0);
    world_->animationList.Clear();
}

// A prop's model whose animation step poses it from its index and the step it is given.
class PosedModel : public RecordingModel {
public:
    PosedModel(ModelRecord* record, std::vector<int>* finished, int index, float* pose, DWORD* steppedDuringUpdate)
        : RecordingModel(record, finished, index), pose_(pose), index_(index), steppedDuringUpdate_(steppedDuringUpdate)
    {
    }
    int ScheduleUpdate(float) override { return 1; }
    int AnimateActor(float step) override
    {
        RecordingModel::AnimateActor(step);
        *pose_ = float(index_) * 0.25f + step * float(index_ % 3 + 1);
        if (updating_)
            *steppedDuringUpdate_ = GetCurrentThreadId();
        return 0;
    }
    float Pose() const { return *pose_; }
    bool updating_ = false;

private:
    float* pose_;
    int index_;
    DWORD* steppedDuringUpdate_;
};

// What a prop's light-map or shadow model was given, in order, and the pose it ended with.
struct FollowerRecord {
    std::string calls;
    float pose = 0.0f;
};

// A light-map or shadow model: its own step adds to its pose, a copied pose replaces it.
class FollowerModel : public CQActorInstance {
public:
    explicit FollowerModel(FollowerRecord* record) : CQActorInstance(0, "follower", 0, 0, 0), record_(record) {}
    int ScheduleUpdate(float step) override
    {
        record_->calls += "schedule " + std::to_string(step) + ";";
        record_->pose += step;
        return 1;
    }
    void CopyPoseFrom(CQActorInstance* source, int, int) override
    {
        const auto* posed = dynamic_cast<const PosedModel*>(source);
        record_->calls += "copy;";
        record_->pose = posed != nullptr ? posed->Pose() : -100.0f;
    }
    int PrepareActor(int force, int onlyIfVisible) override
    {
        record_->calls += "prepare;";
        return CQActorInstance::PrepareActor(force, onlyIfVisible);
    }

private:
    FollowerRecord* record_;
};

// A model that only takes up a place in the animation list.
class FillerModel : public CQActorInstance {
public:
    FillerModel() : CQActorInstance(0, "filler", 0, 0, 0) {}
    int AnimateActor(float) override { return 0; }
};

float ExpectedPose(int index, float step)
{
    return float(index) * 0.25f + step * float(index % 3 + 1);
}

TEST_P(ActorJobs, PropsDeferTheirAnimationToTheFrameJobUntilTheListIsFull)
{
    constexpr int kProps = 48;
    constexpr int kRefused = 4;  // the last props find the list full
    constexpr int kTwinRecords = 100;  // the twins' model records follow the props'
    const uint32_t capacity = world_->animationList.Capacity();
    ASSERT_GT(capacity, uint32_t(kProps));
    FillerModel filler;
    for (uint32_t i = 0; i < capacity - uint32_t(kProps - kRefused); ++i)
        world_->animationList.PushBack(DeferredAnimation{&filler, nullptr, nullptr, nullptr});
    // Each prop has a twin that never defers: it animates on the main thread at its update.
    std::vector<float> poses(kProps, -1.0f);
    std::vector<float> twinPoses(kProps, -1.0f);
    std::vector<DWORD> steppedDuringUpdate(kProps, 0);
    std::vector<DWORD> twinStepped(kProps, 0);
    // Blend steps run wherever the job runs them: each model keeps its own list.
    std::vector<std::vector<int>> finished(kProps), twinFinished(kProps);
    std::vector<FollowerRecord> lightMaps(kProps), shadows(kProps), twinLightMaps(kProps), twinShadows(kProps);
    std::vector<PosedModel*> models;  // the props own them
    std::vector<CQBehaviourProp*> props;
    std::vector<CQBehaviourProp*> twins;
    for (int i = 0; i < kProps; ++i) {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        auto* model = new PosedModel(&records_[size_t(i)], &finished[size_t(i)], i, &poses[size_t(i)], &steppedDuringUpdate[size_t(i)]);
        models.push_back(model);
        auto* prop = new CQBehaviourProp(nullptr);
        node->AddBehaviour(prop);
        prop->model = model;
        prop->lightMapModel = new FollowerModel(&lightMaps[size_t(i)]);
        prop->shadowModel = new FollowerModel(&shadows[size_t(i)]);
        ASSERT_NE(prop->propFlags & kPropMayDefer, 0u);
        props.push_back(prop);

        CQWorldNode* twinNode = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        auto* twin = new CQBehaviourProp(nullptr);
        twinNode->AddBehaviour(twin);
        twin->model = new PosedModel(&records_[size_t(kTwinRecords + i)], &twinFinished[size_t(i)], i, &twinPoses[size_t(i)],
                                     &twinStepped[size_t(i)]);
        twin->lightMapModel = new FollowerModel(&twinLightMaps[size_t(i)]);
        twin->shadowModel = new FollowerModel(&twinShadows[size_t(i)]);
        twin->propFlags &= ~kPropMayDefer;
        twins.push_back(twin);
    }
    // Seconds and sixtieths of the frame differ, so a step given in the wrong unit shows.
    timedelta = 2.5f / 60.0f;
    g_frameStepSixtieths = 2.5f;
    DWORD mainThread = 0;
    RunBounded([&] {
        mainThread = GetCurrentThreadId();
        for (int i = 0; i < kProps; ++i) {
            models[size_t(i)]->updating_ = true;
            props[size_t(i)]->OnSectorUpdate();
            models[size_t(i)]->updating_ = false;
            twins[size_t(i)]->OnSectorUpdate();
        }
    });
    // Listed props wait for the job; refused ones animated at once, on the main thread.
    ASSERT_EQ(world_->animationList.Count(), capacity);
    for (int i = 0; i < kProps; ++i) {
        const bool refused = i >= kProps - kRefused;
        EXPECT_EQ(records_[size_t(i)].animated, refused ? 1 : 0) << "prop " << i;
        EXPECT_EQ(steppedDuringUpdate[size_t(i)], refused ? mainThread : 0) << "prop " << i;
        EXPECT_EQ(lightMaps[size_t(i)].calls.empty(), !refused) << "prop " << i;
        if (refused) {
            EXPECT_EQ(poses[size_t(i)], ExpectedPose(i, timedelta)) << "prop " << i;
        }
    }
    RunBounded([this] { world_->AnimationPrep(); });
    EXPECT_EQ(world_->animationList.Count(), 0u);
    // Each listed prop animated once, by the job, to the pose the main-thread path gives its
    // twin: the model's, and its light-map and shadow models' in the same frame.
    for (int i = 0; i < kProps; ++i) {
        EXPECT_EQ(records_[size_t(i)].animated, 1) << "prop " << i;
        EXPECT_EQ(records_[size_t(kTwinRecords + i)].animated, 1) << "twin " << i;
        EXPECT_EQ(poses[size_t(i)], ExpectedPose(i, 2.5f / 60.0f)) << "prop " << i;
        EXPECT_EQ(poses[size_t(i)], twinPoses[size_t(i)]) << "prop " << i;
        EXPECT_EQ(lightMaps[size_t(i)].pose, twinLightMaps[size_t(i)].pose) << "prop " << i;
        EXPECT_EQ(lightMaps[size_t(i)].calls, twinLightMaps[size_t(i)].calls) << "prop " << i;
        EXPECT_EQ(shadows[size_t(i)].pose, poses[size_t(i)]) << "prop " << i;
        EXPECT_EQ(shadows[size_t(i)].calls, twinShadows[size_t(i)].calls) << "prop " << i;
        EXPECT_FALSE(lightMaps[size_t(i)].calls.empty()) << "prop " << i;
        EXPECT_EQ(finished[size_t(i)], std::vector<int>{i}) << "prop " << i;
        EXPECT_EQ(twinFinished[size_t(i)], std::vector<int>{i}) << "twin " << i;
    }
}

struct PropLayout {
    const char* name;
    int props;         // props on the node, each with a model
    bool live;         // the node's item is of this frame
    bool prepared;     // its models are prepared already
    bool copied;       // its models took the node's transform already
};

const PropLayout kProps[] = {
    {"crate", 1, true, false, false}, {"twin", 2, true, false, true}, {"ready", 1, true, true, true},
    {"stale", 1, false, false, false}, {"barrel", 1, true, false, false},
};

TEST_P(ActorJobs, VisiblePropsModelsArePreparedOnceAfterTheGather)
{
    std::vector<std::string> names;
    names.reserve(std::size(kProps));
    // The gather takes its frame tag from the frame counter.
    const int staleTag = int(bkGetFrameCounter() + 1) & 7;
    std::vector<std::pair<const PropLayout*, int>> modelOf;  // the layout of each model
    std::vector<RecordingModel*> models;                   // the props own them
    for (const PropLayout& layout : kProps) {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        node->GetOrCreateRenderInfo()->viewportMask = 1;
        auto* drawn = new LoggingBehaviour(nullptr, kBehaviourKindUser, names.emplace_back(layout.name).c_str());
        node->AddBehaviour(drawn);
        drawn->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        for (int p = 0; p < layout.props; ++p) {
            const int index = int(modelOf.size());
            RecordingModel* model = Model(index);
            models.push_back(model);
            if (layout.prepared)
                model->stateFlags |= kInstPrepared;
            // The model follows a transform of its own, as a prop's does.
            Transform* transform = new Transform(0);
            model->SetTransform(transform);
            transform->Release(0);
            if (layout.copied)
                model->stateFlags |= kInstTransformCopied;
            auto* prop = new CQBehaviourProp(nullptr);
            node->AddBehaviour(prop);
            prop->model = model;
            modelOf.emplace_back(&layout, index);
        }
        // Visible to the gather, or an item left from an older frame.
        if (layout.live) {
            node->StateFlags() |= kNodeStateVisible;
        } else {
            node->StateFlags() &= ~kNodeStateVisible;
            world_->renderItems.Append(RenderItem{0.0f, 0, node, MakeRenderItemFlags(-1, -1, staleTag, 1, 0)});
        }
    }
    for (int list = 0; list < kSectorListCount; ++list)
        sector_->MarkListDirty(list);
    DWORD mainThread = 0;
    RunBounded([this, &mainThread] {
        mainThread = GetCurrentThreadId();
        world_->DrawFrame();
    });

    int preparedOnWorkers = 0;
    for (const auto& [layout, index] : modelOf) {
        const ModelRecord& r = records_[size_t(index)];
        const bool listed = layout->live && !layout->prepared;
        EXPECT_EQ(r.prepared, listed ? 1 : 0) << layout->name;
        EXPECT_EQ(r.synced, layout->live && !layout->copied ? 1 : 0) << layout->name;
        if (listed && r.preparedOn != mainThread)
            ++preparedOnWorkers;
    }
    if (GetParam().workers == 0) {
        EXPECT_EQ(preparedOnWorkers, 0);
    }
    EXPECT_EQ(world_->actorPrepList.Count(), 0u);
    for (const RecordingModel* model : models)
        EXPECT_EQ(model->stateFlags & kInstInActorPrep, 0u) << "no model stays marked as listed";
}

TEST_P(ActorJobs, PosePairsTakeTheirSourcesPoseBeforeTheyArePrepared)
{
    std::unique_ptr<RecordingModel> source(Model(0));
    std::unique_ptr<RecordingModel> follower(Model(1));
    std::unique_ptr<RecordingModel> alone(Model(2));
    ASSERT_EQ(world_->AddPosePair(follower.get(), source.get()), 1);
    ASSERT_EQ(world_->AddPosePair(alone.get(), nullptr), 1);
    RunBounded([this] { world_->ActorPrep(); });
    EXPECT_EQ(records_[1].poseSource, source.get());
    EXPECT_EQ(records_[2].poseSource, nullptr);
    EXPECT_EQ(records_[0].prepared, 0);
    EXPECT_EQ(records_[1].prepared, 1);
    EXPECT_EQ(records_[2].prepared, 1);
    EXPECT_EQ(world_->posePairs.Count(), 0u);
}

void CountRun(TaskBlock* block)
{
    ++*reinterpret_cast<std::atomic<int>*>(block->userValue1);
}

TEST_P(ActorJobs, AnimationTaskRecordsRunOnceAFrameAndLeaveTheJobItsWorkers)
{
    constexpr int kRecords = 3;
    constexpr int kModels = 200;
    std::atomic<int> runs[kRecords] = {};
    std::vector<TaskRecord*> records;
    for (int i = 0; i < kRecords; ++i) {
        TaskRecord* record = bkCreateTask(kMainTaskPool, 0);
        ASSERT_NE(record, nullptr);
        record->execute = CountRun;
        record->block.userValue1 = reinterpret_cast<uintptr_t>(&runs[i]);
        ASSERT_EQ(world_->AddAnimationTask(record), 1);
        records.push_back(record);
    }
    std::vector<std::unique_ptr<RecordingModel>> models;
    for (int i = 0; i < kModels; ++i)
        models.emplace_back(Model(i));
    int onWorkers = 0;
    int frames = 0;
    // On a loaded machine the main thread may take every record of many frames before a worker
    // wakes, so the frames until a worker runs one are bounded generously.
    for (; frames < 2000 && (frames == 0 || (GetParam().workers > 0 && onWorkers == 0)); ++frames) {
        for (auto& model : models)
            ASSERT_EQ(world_->DeferAnimation(model.get()), 1);
        DWORD mainThread = 0;
        RunBounded([this, &mainThread] {
            mainThread = GetCurrentThreadId();
            world_->AnimationPrep();
        });
        for (int i = 0; i < kRecords; ++i) {
            EXPECT_EQ(runs[i], frames + 1) << "record " << i;
            EXPECT_EQ(records[size_t(i)]->flags & kTaskLinked, 0u) << "record " << i << " is taken back";
        }
        for (int i = 0; i < kModels; ++i) {
            ASSERT_EQ(records_[size_t(i)].animated, frames + 1) << "model " << i;
            onWorkers += records_[size_t(i)].animatedOn != mainThread ? 1 : 0;
        }
    }
    EXPECT_EQ(onWorkers > 0, GetParam().workers > 0) << "the records do not keep the job on the main thread";

    // Sixteen at most; the world gives its records back when it goes.
    EXPECT_EQ(world_->AddAnimationTask(nullptr), 0);
    for (int i = kRecords; i < kWorldAnimationTasks; ++i)
        ASSERT_EQ(world_->AddAnimationTask(records[0]), 1);
    TaskRecord* extra = bkCreateTask(kMainTaskPool, 0);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(world_->AddAnimationTask(extra), 0);
    EXPECT_EQ(world_->animationTaskCount, kWorldAnimationTasks);
    EXPECT_EQ(bkReleaseTask(extra, 3), 1);
    world_->animationTaskCount = kRecords;  // the repeated entries stand for one record
    world_.reset();
    for (TaskRecord* record : records)
        EXPECT_EQ(bkReleaseTask(record, 3), 0) << "already given back";
}

INSTANTIATE_TEST_SUITE_P(WorldFrame, ActorJobs,
                         ::testing::Values(WorkerCase{"no_workers", 0}, WorkerCase{"two_workers", 2}),
                         test_support::CaseNameFrom(&WorkerCase::name));

} // namespace
