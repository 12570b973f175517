// The recorder: frames and their seeks, timed changes, the frame limit, state captures of a
// run-time graph by the definition's per-type runs, and replay into a second graph, which
// must match the recorded run state for state.

#include "engine/animation/playback/anim_graph_recording.h"

#include "maths/transform.h"

#include "anim_graph_test_graphs.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace anim_graph_test;
using namespace test_support;

// ---------------------------------------------------------------- the recorder alone

class AnimGraphRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(16u << 20);
        params_ = MemoryCategoryTable[kMemCategoryDefault];
        params_.heap = heap_->get();
        recorder_ = std::make_unique<AnimGraphRecorder>(params_);
    }
    void TearDown() override
    {
        recorder_.reset();
        EXPECT_EQ(heap_->get()->blocksUsed, 0u) << "the recorder leaves nothing behind";
        heap_.reset();
    }
    // Frames each holding one event name.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(recorder_->BeginFrame(float(i + 1)), 1);
            recorder_->RecordEventName("step");
        }
    }
    uint32_t LiveBlocks() const { return heap_->get()->blocksUsed; }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params_{};
    std::unique_ptr<AnimGraphRecorder> recorder_;
};

struct NextFrameCase {
    const char* name;
    int frames;
    std::vector<int32_t> indices;  // after each NextFrame from -1
};
void PrintTo(const NextFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderNextFrame : public AnimGraphRecorderTest, public ::testing::WithParamInterface<NextFrameCase> {};

TEST_P(RecorderNextFrame, StepsThroughTheFramesThenStaysPastTheLast)
{
    Frames(GetParam().frames);
    recorder_->SeekFrame(-1);
    for (int32_t expected : GetParam().indices) {
        recorder_->NextFrame();
        EXPECT_EQ(recorder_->currentFrameIndex, expected);
        EXPECT_EQ(recorder_->currentFrame, recorder_->Frame(expected));
        EXPECT_EQ(recorder_->currentFrame != nullptr, expected < GetParam().frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderNextFrame,
                         ::testing::Values(NextFrameCase{"noFrames", 0, {0, 0}},
                                           NextFrameCase{"threeFrames", 3, {0, 1, 2, 3, 3}}),
                         [](const ::testing::TestParamInfo<NextFrameCase>& info) { return std::string(info.param.name); });

struct SeekCase {
    const char* name;
    int32_t k;
    int32_t index;
    bool hasFrame;
};
void PrintTo(const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderSeek : public AnimGraphRecorderTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(RecorderSeek, OutsideTheFramesLeavesNoCurrentFrame)
{
    Frames(4);
    recorder_->SeekFrame(GetParam().k);
    EXPECT_EQ(recorder_->currentFrameIndex, GetParam().index);
    EXPECT_EQ(recorder_->currentFrame != nullptr, GetParam().hasFrame);
    if (GetParam().hasFrame) {
        EXPECT_FLOAT_EQ(recorder_->currentFrame->timeStep, float(GetParam().k + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderSeek,
                         ::testing::Values(SeekCase{"beforeTheFirst", -1, -1, false},
                                           SeekCase{"farBelow", -7, -1, false}, SeekCase{"first", 0, 0, true},
                                           SeekCase{"last", 3, 3, true}, SeekCase{"countPlusTen", 14, 4, false}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

struct DropCase {
    const char* name;
    int32_t k;
    int32_t kept;
    int32_t indexAfter;  // the current frame was the last (3)
};
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderDropFrames : public AnimGraphRecorderTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(RecorderDropFrames, DropsTheFramesFromKWithTheirCopies)
{
    const uint32_t empty = LiveBlocks();
    Frames(4);
    recorder_->RecordNodeState(0, 1, "abcd", 4);
    const uint32_t full = LiveBlocks();
    recorder_->DropFramesFrom(GetParam().k);
    EXPECT_EQ(recorder_->FrameCount(), GetParam().kept);
    EXPECT_EQ(recorder_->currentFrameIndex, GetParam().indexAfter);
    if (GetParam().kept == 0) {
        EXPECT_LE(LiveBlocks(), empty + 1) << "at most the emptied frame array is left";
    }
    if (GetParam().kept == 4) {
        EXPECT_EQ(LiveBlocks(), full);
    }
    for (int32_t i = 0; i < GetParam().kept; ++i)
        EXPECT_STREQ(recorder_->Frame(i)->eventNames[0], "step");
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderDropFrames,
                         ::testing::Values(DropCase{"minusFiveDropsAll", -5, 0, 0}, DropCase{"zeroDropsAll", 0, 0, 0},
                                           DropCase{"countDropsNone", 4, 4, 3}, DropCase{"fromTwo", 2, 2, 2}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST_F(AnimGraphRecorderTest, AFrameBegunAfterADropIsTheCurrentOne)
{
    Frames(4);
    recorder_->DropFramesFrom(2);
    ASSERT_EQ(recorder_->BeginFrame(9.0f), 1);
    EXPECT_EQ(recorder_->FrameCount(), 3);
    EXPECT_EQ(recorder_->currentFrameIndex, 2);
    ASSERT_NE(recorder_->currentFrame, nullptr);
    EXPECT_FLOAT_EQ(recorder_->currentFrame->timeStep, 9.0f);
    recorder_->RecordEventName("late");
    EXPECT_STREQ(recorder_->Frame(2)->eventNames[0], "late");
}

TEST_F(AnimGraphRecorderTest, ARootMotionValueIsStoredOnlyWhenItChanges)
{
    const int32_t values[] = {0, 1, 1, 1, 0, 0, 2};
    for (int32_t value : values) {
        recorder_->BeginFrame(1.0f);
        recorder_->RecordRootMotion(value);
    }
    // The last stored value starts at 0: frames 1, 4 and 6 change it.
    ASSERT_EQ(recorder_->ChangeCount(), 3);
    const int32_t frames[] = {1, 4, 6};
    const int32_t stored[] = {1, 0, 2};
    for (int32_t i = 0; i < 3; ++i) {
        const AnimGraphChange* change = recorder_->Change(i);
        EXPECT_EQ(change->type, kChangeRootMotion);
        EXPECT_EQ(change->frame, frames[i]);
        EXPECT_EQ(*static_cast<const int32_t*>(change->data), stored[i]);
    }
}

TEST_F(AnimGraphRecorderTest, ATransformIsAChangeOfTwelveFloats)
{
    const float position[4] = {1, 2, 3, 4};
    const float orientation[4] = {0, 0, 0.6f, 0.8f};
    const float scale[4] = {2, 2, 2, 0};
    recorder_->RecordTransform(position, orientation, scale);
    recorder_->BeginFrame(1.0f);
    recorder_->RecordTransform(scale, position, orientation);
    ASSERT_EQ(recorder_->ChangeCount(), 2);
    EXPECT_EQ(recorder_->Change(0)->frame, -1) << "recorded before the first frame";
    EXPECT_EQ(recorder_->Change(1)->frame, 0);
    const auto* f = static_cast<const float*>(recorder_->Change(0)->data);
    const float expected[12] = {1, 2, 3, 4, 0, 0, 0.6f, 0.8f, 2, 2, 2, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(f[i], expected[i]) << i;
    EXPECT_EQ(recorder_->Change(0)->type, kChangeTransform);
}

TEST_F(AnimGraphRecorderTest, DroppingChangesFromAFrameFreesTheirData)
{
    const uint32_t empty = LiveBlocks();
    for (int32_t i = 0; i < 5; ++i) {
        recorder_->BeginFrame(1.0f);
        recorder_->RecordRootMotion(i + 1);
    }
    recorder_->SeekChange(4);
    recorder_->DropChangesFrom(3);
    EXPECT_EQ(recorder_->ChangeCount(), 3);
    EXPECT_EQ(recorder_->currentChangeIndex, 3);
    EXPECT_EQ(recorder_->currentChange, nullptr);
    recorder_->Reset();
    EXPECT_EQ(recorder_->ChangeCount(), 0);
    EXPECT_EQ(recorder_->FrameCount(), 0);
    EXPECT_EQ(recorder_->replayStepCount, -1);
    EXPECT_EQ(recorder_->paused, 1);
    EXPECT_LE(LiveBlocks(), empty + 2) << "only the two emptied arrays may keep their storage";
}

TEST_F(AnimGraphRecorderTest, PastTheFrameLimitTheRecordingStepsKeepNothing)
{
    for (int32_t i = 0; i < kAnimGraphMaxFrames; ++i)
        ASSERT_EQ(recorder_->BeginFrame(1.0f), 1) << i;
    EXPECT_EQ(recorder_->FrameCount(), 3601);
    EXPECT_EQ(recorder_->currentFrameIndex, 3600);
    const uint32_t blocks = LiveBlocks();
    const float v[4] = {1, 1, 1, 1};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(recorder_->BeginFrame(1.0f), 0);
        recorder_->RecordEventName("late");
        recorder_->RecordNodeState(0, 0, "abcd", 4);
        recorder_->RecordChildState(0, 0, 1, "abcd", 4);
        recorder_->RecordRootMotion(i + 1);
        recorder_->RecordTransform(v, v, v);
    }
    EXPECT_EQ(recorder_->FrameCount(), 3601);
    const AnimGraphFrame* last = recorder_->Frame(3600);
    EXPECT_EQ(last->eventNames.Count(), 0u);
    EXPECT_EQ(last->nodeStates.Count(), 0u);
    EXPECT_EQ(last->childStates.Count(), 0u);
    EXPECT_EQ(recorder_->ChangeCount(), 0);
    EXPECT_EQ(LiveBlocks(), blocks);
}

TEST(AnimGraphRecordSizes, GrowWithThePointerWidth)
{
    // {node capture, child capture, change, reference data, transition record} at widths 4, 8.
    EXPECT_EQ(AnimGraphNodeCaptureSize(4), 12);
    EXPECT_EQ(AnimGraphNodeCaptureSize(8), 16);
    EXPECT_EQ(AnimGraphChildCaptureSize(4), 16);
    EXPECT_EQ(AnimGraphChildCaptureSize(8), 24);
    EXPECT_EQ(AnimGraphChangeSize(4), 12);
    EXPECT_EQ(AnimGraphChangeSize(8), 16);
    EXPECT_EQ(DesignerReferenceDataSize(4), 12);
    EXPECT_EQ(DesignerReferenceDataSize(8), 16);
    EXPECT_EQ(DesignerTransitionRecordSize(4), 24);
    EXPECT_EQ(DesignerTransitionRecordSize(8), 32);
}

// ---------------------------------------------------------------- recording a graph

// What replay asks of its owner, kept for the test.
class TestReplayOwner : public AnimGraphReplayOwner {
public:
    void ReplayPostEvent(const char* name) override
    {
        posted.emplace_back(name);
        if (graph != nullptr)
            graph->postedEvents->PushBack(name);
    }
    Transform* ReplayTransform() override { return transform; }
    void ReplayTransition(uint32_t key1, uint32_t key2, uint32_t value1, uint32_t value2) override
    {
        transitions.push_back({key1, key2, value1, value2});
    }
    void ReplayPair(uint32_t first, uint32_t second) override { pairs.push_back({first, second}); }

    AnimGraphRuntime* graph = nullptr;
    Transform* transform = nullptr;
    std::vector<std::string> posted;
    std::vector<std::array<uint32_t, 4>> transitions;
    std::vector<std::array<uint32_t, 2>> pairs;
};

// One graph with its workspace, created, connected, started and updated once with step 0,
// as an instance starts it.
struct PlayingGraph {
    PlayingGraph(const AnimGraphDefinition* definition, Actor* actor, const AllocParams& params, int32_t bones)
        : workspace(params, bones), definition(definition)
    {
        graph = CreateRuntimeGraph(this, definition, actor, workspace.Lists(), &params);
        if (graph == nullptr)
            return;
        ConnectGraph(this, graph, definition);
        StartDesignerNode(graph->context, graph->top);
        graph->Update(actor, 0, 0.0f);
    }
    ~PlayingGraph()
    {
        if (graph != nullptr)
            StopDesignerNode(graph->context, graph->top);
        DestroyRuntimeGraph(graph, definition, this);
    }
    PlacedTestNode* Placed(uint32_t layer, uint32_t node) const
    {
        return dynamic_cast<PlacedTestNode*>(graph->layerInstances[layer]->nodes[node]);
    }
    // Every node state and child state of the graph, in instance and node order.
    std::vector<uint8_t> States() const
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i) {
            AnimGraphLayerInstance* layer = graph->layerInstances[i];
            for (uint32_t j = 0; layer != nullptr && j < layer->nodes.Count(); ++j) {
                PlacedTestNode* node = Placed(i, j);
                if (node == nullptr)
                    continue;
                const auto* state = reinterpret_cast<const uint8_t*>(node->State());
                bytes.insert(bytes.end(), state, state + sizeof(PlacedNodeState));
                for (int32_t k = 0; k < node->count; ++k) {
                    const auto* child = reinterpret_cast<const uint8_t*>(node->ChildState(k));
                    bytes.insert(bytes.end(), child, child + sizeof(PlacedChildState));
                }
            }
        }
        return bytes;
    }

    TestWorkspace workspace;
    const AnimGraphDefinition* definition;
    AnimGraphRuntime* graph = nullptr;
};

class AnimGraphRecording : public PlacedGraphFixture {
protected:
    void TearDown() override
    {
        replay_.reset();
        live_.reset();
        recorder_.reset();
        definition_.Release();
        PlacedGraphFixture::TearDown();
    }
    void Start(int32_t groupCapacity = 1)
    {
        bkResource* resource = AddGraph(PlacedGraph(groupCapacity));
        ASSERT_EQ(definition_.Build(resource, data_->get(), "TopLevel", 1, 1, &params_), 1);
        recorder_ = std::make_unique<AnimGraphRecorder>(params_);
        ASSERT_EQ(recorder_->BuildStateCaptures(definition_), 1);
        recorder_->mode = kRecorderRecording;
    }
    void Play(std::unique_ptr<PlayingGraph>& graph)
    {
        graph = std::make_unique<PlayingGraph>(&definition_, actor_.get(), params_, kBones);
        ASSERT_NE(graph->graph, nullptr);
        ASSERT_NE(graph->graph->top, nullptr);
    }

    AnimGraphDefinition definition_;
    std::unique_ptr<AnimGraphRecorder> recorder_;
    std::unique_ptr<PlayingGraph> live_;
    std::unique_ptr<PlayingGraph> replay_;
};

std::vector<std::pair<int32_t, int32_t>> NodeCaptures(const AnimGraphFrame& frame)
{
    std::vector<std::pair<int32_t, int32_t>> found;
    for (uint32_t i = 0; i < frame.nodeStates.Count(); ++i)
        found.emplace_back(frame.nodeStates[i].instance, frame.nodeStates[i].node);
    return found;
}

std::vector<std::array<int32_t, 3>> ChildCaptures(const AnimGraphFrame& frame)
{
    std::vector<std::array<int32_t, 3>> found;
    for (uint32_t i = 0; i < frame.childStates.Count(); ++i)
        found.push_back({frame.childStates[i].instance, frame.childStates[i].node, frame.childStates[i].slot});
    return found;
}

TEST_F(AnimGraphRecording, TheFirstFrameRecordsEveryStateThatDiffersFromZeroBytes)
{
    // A group of two: layer B is not reached, its nodes are never ticked and stay zero.
    Start(2);
    Play(live_);
    live_->Placed(0, 1)->State()->input = 1.0f;
    live_->graph->Update(actor_.get(), 0, 1.0f);
    recorder_->RecordFrame(live_->graph, 1.0f);
    ASSERT_EQ(recorder_->FrameCount(), 1);
    const AnimGraphFrame& frame = *recorder_->Frame(0);
    // top, left, right and deep have ticked; "right"'s child weight stays 0 (its level is 0).
    EXPECT_EQ(NodeCaptures(frame), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}, {0, 3}, {0, 5}}));
    EXPECT_EQ(ChildCaptures(frame), (std::vector<std::array<int32_t, 3>>{{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}));
    // The top after two ticks: the start's with input 0 (level 0), then this update's:
    // level 0 x 0.5 + 1; the weight of slot 2: 0 x 0.5 + level x 3.
    PlacedNodeState top{};
    std::memcpy(&top, frame.nodeStates[0].data, sizeof(top));
    EXPECT_EQ(top.ticks, 2);
    EXPECT_FLOAT_EQ(top.input, 1.0f);
    EXPECT_FLOAT_EQ(top.level, 1.0f);
    float weight = 0.0f;
    std::memcpy(&weight, frame.childStates[2].data, sizeof(weight));
    EXPECT_FLOAT_EQ(weight, 3.0f);
}

TEST_F(AnimGraphRecording, LaterFramesRecordOnlyWhatChangedSinceTheLastCapture)
{
    Start(2);
    Play(live_);
    recorder_->RecordFrame(live_->graph, 1.0f);
    recorder_->RecordFrame(live_->graph, 1.0f);
    EXPECT_EQ(recorder_->Frame(1)->nodeStates.Count(), 0u);
    EXPECT_EQ(recorder_->Frame(1)->childStates.Count(), 0u);
    live_->Placed(0, 2)->State()->input = 2.0f;  // a behaviour sets a value of "left"
    recorder_->RecordFrame(live_->graph, 1.0f);
    EXPECT_EQ(NodeCaptures(*recorder_->Frame(2)), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
    EXPECT_EQ(recorder_->Frame(2)->childStates.Count(), 0u);
}

TEST_F(AnimGraphRecording, OnlyTheNamesPostedSinceTheLastUpdateAreRecorded)
{
    Start();
    Play(live_);
    // The previous update left its one request's name at the head of the list.
    TransitionRequest request{};
    request.name = "fromTheGraph";
    live_->graph->requests->PushBack(request);
    live_->graph->postedEvents->PushBack("fromTheGraph");
    live_->graph->postedEvents->PushBack("jump");
    live_->graph->postedEvents->PushBack("land");
    recorder_->RecordFrame(live_->graph, 1.0f);
    const AnimGraphFrame& frame = *recorder_->Frame(0);
    ASSERT_EQ(frame.eventNames.Count(), 2u);
    EXPECT_STREQ(frame.eventNames[0], "jump");
    EXPECT_STREQ(frame.eventNames[1], "land");
    EXPECT_NE(static_cast<const void*>(frame.eventNames[0]), static_cast<const void*>((*live_->graph->postedEvents)[1]))
        << "the frame keeps its own copy";
    live_->graph->requests->Clear();
    live_->graph->postedEvents->Clear();
}

TEST_F(AnimGraphRecording, ARecordedRunReplayedIntoASecondGraphMatchesStateForState)
{
    Start();
    Play(live_);
    Transform start(0);
    start.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    const float position[4] = {1, 2, 3, 1};
    const float orientation[4] = {0, 0, 0.6f, 0.8f};
    const float scale[4] = {1, 2, 1, 0};
    recorder_->RecordTransform(position, orientation, scale);

    // The live run: values set from outside, names posted, root motion switched.
    constexpr int kFrames = 12;
    const char* names[] = {"jump", "land"};
    std::vector<std::vector<uint8_t>> liveStates;
    std::vector<int32_t> liveRootMotion;
    for (int f = 0; f < kFrames; ++f) {
        const float step = 0.5f + 0.125f * float(f % 3);
        live_->Placed(0, 2)->State()->input = 0.25f * float(f);
        live_->Placed(1, 1)->State()->input = 1.0f - 0.1f * float(f);
        if (f == 4)
            live_->Placed(0, 1)->ChildState(1)->weight = 40.0f;
        if (f % 4 == 1)
            live_->graph->postedEvents->PushBack(names[f % 2]);
        live_->graph->context->rootMotion = (f / 3) % 2;
        recorder_->RecordFrame(live_->graph, step);
        live_->graph->Update(actor_.get(), 0, step);
        liveStates.push_back(live_->States());
        liveRootMotion.push_back(live_->graph->context->rootMotion);
    }
    ASSERT_EQ(recorder_->FrameCount(), kFrames);

    Play(replay_);
    TestReplayOwner owner;
    owner.graph = replay_->graph;
    Transform placed(0);
    owner.transform = &placed;
    recorder_->BeginReplay();
    const std::vector<uint8_t> beforeReplay = replay_->States();
    recorder_->ReplayFrames(replay_->graph, actor_.get(), &owner);
    EXPECT_EQ(replay_->States(), beforeReplay) << "the first replay step after a reset only sets the count";
    EXPECT_EQ(recorder_->replayStepCount, 1);
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        recorder_->ReplayFrames(replay_->graph, actor_.get(), &owner);
        EXPECT_EQ(replay_->States(), liveStates[size_t(f)]);
        EXPECT_EQ(replay_->graph->context->rootMotion, liveRootMotion[size_t(f)]);
    }
    EXPECT_EQ(recorder_->currentFrame, nullptr) << "the recording has ended";
    EXPECT_EQ(owner.posted, (std::vector<std::string>{"land", "land", "land"}));
    // The start placement came with the first frame.
    EXPECT_FLOAT_EQ(placed.position.x, 1.0f);
    EXPECT_FLOAT_EQ(placed.position.z, 3.0f);
    EXPECT_FLOAT_EQ(placed.rotation.z, 0.6f);
    EXPECT_FLOAT_EQ(placed.scale.y, 2.0f);
    EXPECT_NE(placed.flags & kTransformChanged, 0);
    replay_->graph->postedEvents->Clear();
}

struct ApplyCase {
    const char* name;
    int32_t apply;
};
void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimGraphReplayChanges : public AnimGraphRecording, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(AnimGraphReplayChanges, RootMotionAndTransformsNeedTheApplyFlagTransitionsAndPairsDoNot)
{
    Start();
    Play(live_);
    recorder_->BeginFrame(1.0f);
    recorder_->RecordRootMotion(1);
    const float v[4] = {5, 6, 7, 1};
    const float q[4] = {0, 0, 0, 1};
    recorder_->RecordTransform(v, q, v);
    auto* transition = static_cast<uint32_t*>(bkAlloc(16, &params_, kAllocKindRaw, 0, "test", 0));
    transition[0] = 1, transition[1] = 2, transition[2] = 3, transition[3] = 4;
    recorder_->RecordChange(kChangeTransition, transition);
    auto* pair = static_cast<uint32_t*>(bkAlloc(8, &params_, kAllocKindRaw, 0, "test", 0));
    pair[0] = 8, pair[1] = 9;
    recorder_->RecordChange(kChangePair, pair);

    Play(replay_);
    TestReplayOwner owner;
    Transform placed(0);
    owner.transform = &placed;
    recorder_->applyChanges = GetParam().apply;
    recorder_->BeginReplay();
    recorder_->replayStepCount = 1;
    recorder_->ReplayFrames(replay_->graph, actor_.get(), &owner);
    const bool applied = GetParam().apply != 0;
    EXPECT_EQ(replay_->graph->context->rootMotion, applied ? 1 : 0);
    EXPECT_FLOAT_EQ(placed.position.y, applied ? 6.0f : 0.0f);
    EXPECT_EQ(owner.transitions, (std::vector<std::array<uint32_t, 4>>{{1, 2, 3, 4}}));
    EXPECT_EQ(owner.pairs, (std::vector<std::array<uint32_t, 2>>{{8, 9}}));
    EXPECT_EQ(recorder_->currentChangeIndex, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimGraphReplayChanges,
                         ::testing::Values(ApplyCase{"applyOn", 1}, ApplyCase{"applyOff", 0}),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST_F(AnimGraphRecording, APausedReplayStepsTheGraphByZeroAndKeepsItsFrame)
{
    Start();
    Play(live_);
    for (int f = 0; f < 3; ++f) {
        recorder_->RecordFrame(live_->graph, 1.0f);
        live_->graph->Update(actor_.get(), 0, 1.0f);
    }
    Play(replay_);
    recorder_->BeginReplay();
    recorder_->paused = 1;
    PlacedTestNode* top = replay_->Placed(0, 1);
    const int32_t ticks = top->State()->ticks;
    recorder_->ReplayFrames(replay_->graph, actor_.get(), nullptr);
    EXPECT_EQ(top->State()->ticks, ticks) << "the count after a reset only becomes 0";
    EXPECT_EQ(recorder_->replayStepCount, 0);
    for (int i = 1; i <= 2; ++i) {
        recorder_->ReplayFrames(replay_->graph, actor_.get(), nullptr);
        EXPECT_EQ(top->State()->ticks, ticks + i) << "one update of step 0";
        EXPECT_EQ(recorder_->currentFrameIndex, 0);
    }
    recorder_->paused = 0;
    recorder_->ReplayFrames(replay_->graph, actor_.get(), nullptr);  // still 0 steps, now unpaused
    EXPECT_EQ(recorder_->replayStepCount, 1);
    recorder_->replayStepCount = 2;
    recorder_->ReplayFrames(replay_->graph, actor_.get(), nullptr);
    EXPECT_EQ(recorder_->currentFrameIndex, 2) << "two frames in one call";
}

TEST_F(AnimGraphRecording, StateCapturesFollowTheLayoutsStateRuns)
{
    Start();
    ASSERT_EQ(recorder_->captures.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(int32_t(i));
        const AnimGraphStateCapture& capture = recorder_->captures[i];
        EXPECT_EQ(capture.blockBytes, layer->layout.nodeStateTotal + layer->layout.childStateTotal);
        for (int32_t t = 0; t < kPlacedTypeCount; ++t) {
            const int32_t offset = layer->layout.nodeStateOffsets[uint32_t(t)];
            EXPECT_EQ(capture.nodeBases[t], offset >= 0 ? capture.block + offset : nullptr) << t;
            const int32_t childOffset = layer->layout.childStateOffsets[uint32_t(t)];
            EXPECT_EQ(capture.childBases[t], childOffset >= 0 ? capture.block + childOffset : nullptr) << t;
        }
    }
    // Layer B has no Derived node: no run for that type.
    EXPECT_EQ(recorder_->captures[1].nodeBases[kPlacedDerived], nullptr);
    const uint32_t blocks = LiveBlocks();
    recorder_->ReleaseStateCaptures();
    EXPECT_EQ(LiveBlocks(), blocks - 7) << "two base arrays and a block per entry, and the capture array";
}

} // namespace
