// The anim graph instance over a real actor and a graph of our writer: start and stop with
// the owner's flags and callbacks, posted names kept as copies, the frame steps, parameters,
// graphs added and removed, replay ignoring sent events, and frames that allocate nothing.

#include "anim_graph_instance_fixture.h"

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/playback_timing.h"
#include "support/case_names.h"
#include "support/value_designer_nodes.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace anim_graph_instance_test {
namespace {

struct Callbacks {
    std::vector<std::string> calls;
    const CQAnimGraphInstance* instance = nullptr;
    bool graphWhenStarted = false;
};
void Started(void* user)
{
    auto* log = static_cast<Callbacks*>(user);
    log->calls.push_back("started");
    log->graphWhenStarted = log->instance->CurrentGraph() != nullptr;
}
void Stopped(void* user)
{
    static_cast<Callbacks*>(user)->calls.push_back("stopped");
}

int32_t GraphsIn(const PlaybackWorkspace* workspace)
{
    int32_t n = 0;
    if (workspace == nullptr)
        return 0;
    for (const PlaybackFilterRing* link = workspace->graphs.next; link != &workspace->graphs; link = link->next)
        ++n;
    return n;
}

using AnimGraphInstanceTest = AnimGraphInstanceFixture;

TEST_F(AnimGraphInstanceTest, StartWithoutAResourceGivesZeroAndChangesNothing)
{
    flags_ = 0x40;
    const uint32_t blocks = Blocks();
    EXPECT_EQ(Instance().Start(nullptr, 0), 0u);
    EXPECT_FALSE(Instance().Running());
    EXPECT_EQ(flags_, 0x40u);
    EXPECT_EQ(Blocks(), blocks);
}

TEST_F(AnimGraphInstanceTest, StartSetsTheOwnersBitAndStopClearsItWithTheCallbacksAndLeavesNoBlock)
{
    flags_ = 0x40;
    Callbacks log;
    log.instance = &Instance();
    Instance().SetUserCallbacks(&log, &Started, &Stopped);
    const uint32_t blocks = Blocks();
    EXPECT_EQ(Instance().Start(Graph(), 0), 0x41u) << "the flags word with bit 0 set";
    EXPECT_TRUE(Instance().Running());
    ASSERT_NE(Instance().CurrentGraph(), nullptr);
    EXPECT_EQ(Instance().CurrentGraph(), Instance().TopGraph());
    EXPECT_NE(Instance().CurrentGraph()->top, nullptr);
    EXPECT_EQ(std::string(Instance().TopDefinition()->name), "TopLevel");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"started"}));
    EXPECT_TRUE(log.graphWhenStarted);
    EXPECT_EQ(Log().ticks, 1) << "the start runs one update";

    Instance().Stop();
    EXPECT_FALSE(Instance().Running());
    EXPECT_EQ(flags_, 0x40u);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_EQ(Instance().CurrentGraph(), nullptr);
    EXPECT_EQ(Instance().Definitions().Count(), 0u);
    EXPECT_EQ(Blocks(), blocks) << "everything the start set aside is given back";
}

TEST_F(AnimGraphInstanceTest, TheFirstThirtyTwoPostedNamesReachTheGraphAsCopies)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    Log().ClearNames();
    char text[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(text, sizeof text, "name%d", i);
        Instance().PostEvent(text);
    }
    std::snprintf(text, sizeof text, "gone");  // the caller's text is not the graph's
    Instance().PreUpdate();
    Instance().Update(1.0f);
    const std::vector<std::string> seen = Log().NamesSeen();
    ASSERT_EQ(seen.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(seen[size_t(i)], "name" + std::to_string(i));
}

TEST_F(AnimGraphInstanceTest, PostedNamesAreUsedUpByTheUpdate)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    for (int round = 0; round < 3; ++round) {
        // 40 names a round: the room of the copies comes back after every update.
        for (int i = 0; i < 40; ++i)
            Instance().PostEvent("Bump");
        Instance().Update(1.0f);
    }
    EXPECT_EQ(NodeValue(Instance(), "root"), 96.0f) << "32 bumps a round, three rounds";
}

TEST_F(AnimGraphInstanceTest, NothingIsPostedOrSentWhileNotRunning)
{
    Instance().PostEvent("Bump");
    Instance().SendEvent("Bump");
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    Log().ClearNames();
    Instance().Update(1.0f);
    EXPECT_EQ(Log().nameCount, 0);
}

TEST_F(AnimGraphInstanceTest, APostedPlacementReachesEveryNodeOnceAtTheNextUpdateTheLatestWinning)
{
    const Vector3 scale = {1.0f, 1.0f, 1.0f, 1.0f};
    const Quaternion still = {0.0f, 0.0f, 0.0f, 1.0f};
    Instance().PostTransform({9.0f, 9.0f, 9.0f, 1.0f}, still, scale);  // not running: dropped
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    Instance().Update(1.0f);
    EXPECT_EQ(test_support::NodeCalls(Instance(), "root").transforms, 0);

    Instance().PostTransform({1.0f, 2.0f, 3.0f, 1.0f}, still, scale);
    Instance().PostTransform({4.0f, 5.0f, 6.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {3.0f, 3.0f, 3.0f, 1.0f});
    Instance().Update(1.0f);
    Instance().Update(1.0f);
    for (const char* name : {"graph", "root", "left", "right"}) {
        const test_support::ValueNodeCalls calls = test_support::NodeCalls(Instance(), name);
        EXPECT_EQ(calls.transforms, 1) << name;
        EXPECT_EQ(calls.lastTransform.position.x, 4.0f) << name;
        EXPECT_EQ(calls.lastTransform.position.z, 6.0f) << name;
        EXPECT_EQ(calls.lastTransform.orientation.z, 1.0f) << name;
        EXPECT_EQ(calls.lastTransform.scale.y, 3.0f) << name;
    }
    // A post that a stop overtook is not delivered after the next start.
    Instance().PostTransform({7.0f, 7.0f, 7.0f, 1.0f}, still, scale);
    Instance().Stop();
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    Instance().Update(1.0f);
    EXPECT_EQ(test_support::NodeCalls(Instance(), "root").transforms, 0);
}

struct LimitCase {
    const char* name;
    int32_t slots, bytes, poses;
    int32_t wantSlots, wantBytes, wantPoses;  // -1: the default's
};
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphInstanceLimits : public AnimGraphInstanceFixture, public testing::WithParamInterface<LimitCase> {};

TEST_P(AnimGraphInstanceLimits, TheNextStartMakesItsPoolsToTheLimitsGiven)
{
    const LimitCase& c = GetParam();
    const PlaybackContextConfig defaults = AnimGraphPlaybackConfig();
    Instance().SetPlaybackLimits(c.slots, c.bytes, c.poses);
    const PlaybackContextConfig& config = Instance().Config();
    EXPECT_EQ(config.nodeSlots, c.wantSlots < 0 ? defaults.nodeSlots : c.wantSlots);
    EXPECT_EQ(config.nodeSlotBytes, c.wantBytes < 0 ? defaults.nodeSlotBytes : c.wantBytes);
    EXPECT_EQ(config.poseBuffers, c.wantPoses < 0 ? defaults.poseBuffers : c.wantPoses);
    EXPECT_EQ(config.syncClockCapacity, defaults.syncClockCapacity) << "the rest stays";
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    ASSERT_NE(Instance().Context(), nullptr);
    Instance().PreUpdate();
    Instance().Update(1.0f);
    EXPECT_EQ(NodeValue(Instance(), "root"), 0.0f) << "the graph plays in the smaller pools";
}
INSTANTIATE_TEST_SUITE_P(
    Pools, AnimGraphInstanceLimits,
    testing::Values(LimitCase{"PlayerSized", 40, 1024, 8, 40, 1024, 8},
                    LimitCase{"ZeroAndNegativeKeepTheDefaults", 0, -1, 0, -1, -1, -1},
                    LimitCase{"OnlyThePoseBuffers", 0, 0, 3, -1, -1, 3}),
    test_support::CaseNameFrom(&LimitCase::name));

TEST_F(AnimGraphInstanceTest, AReplayingInstanceIgnoresSentEventsButTakesPostedOnes)
{
    ASSERT_NE(Instance().Start(Graph(), 1), 0u);
    EXPECT_EQ(Instance().RecorderMode(), kRecorderRecording);
    Instance().PostEvent("Bump");
    Instance().Update(1.0f);
    ASSERT_EQ(Instance().BeginReplay(), 1);
    EXPECT_EQ(Instance().RecorderMode(), kRecorderReplaying);
    CQArray<const char*>* posted = Instance().CurrentGraph()->postedEvents;
    ASSERT_NE(posted, nullptr);
    Instance().SendEvent("Bump");
    EXPECT_EQ(posted->Count(), 0u);
    Instance().PostEvent("Bump");
    EXPECT_EQ(posted->Count(), 1u);
}

TEST_F(AnimGraphInstanceTest, AReplayPlaysTheRecordedValuesIntoTheSecondGraph)
{
    ASSERT_NE(Instance().Start(Graph(), 1), 0u);
    const int bumps[] = {1, 0, 3, 2};
    std::vector<float> recorded;
    for (int bump : bumps) {
        for (int i = 0; i < bump; ++i)
            Instance().PostEvent("Bump");
        Instance().Update(1.0f);
        recorded.push_back(NodeValue(Instance(), "root"));
    }
    ASSERT_EQ(Instance().BeginReplay(), 1);
    EXPECT_NE(Instance().CurrentGraph(), Instance().TopGraph());
    std::vector<float> replayed;
    for (size_t i = 0; i < recorded.size(); ++i) {
        Instance().Update(1.0f);
        replayed.push_back(NodeValue(Instance(), "root"));
    }
    // The first frame was recorded before the first live update: the replay runs one behind.
    EXPECT_EQ(replayed, (std::vector<float>{0.0f, 1.0f, 1.0f, 4.0f}));
    EXPECT_EQ(recorded, (std::vector<float>{1.0f, 1.0f, 4.0f, 6.0f}));
}

TEST_F(AnimGraphInstanceTest, AHashThatFindsNoResourceBuildsNothing)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    const uint32_t blocks = Blocks();
    EXPECT_EQ(Instance().AddGraph(kNoSuchHash, "extra"), 0);
    EXPECT_EQ(Instance().AddGraph(0, "extra"), 0);
    EXPECT_EQ(Instance().Definitions().Count(), 1u);
    EXPECT_EQ(GraphsIn(Instance().TopWorkspace()), 1);
    EXPECT_EQ(Blocks(), blocks);
}

TEST_F(AnimGraphInstanceTest, AddedGraphsRunBesideTheTopOneAndGoWithRemoveOrStop)
{
    resources_->Add(kSecondLayerHash, ValueLayer(kSecondLayerHash));
    resources_->Add(kSecondGraphHash, ValueGraph(kSecondLayerHash));
    const uint32_t blocks = Blocks();
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    const uint32_t started = Blocks();

    ASSERT_EQ(Instance().AddGraph(kSecondGraphHash, "upper"), 1);
    EXPECT_EQ(Instance().Definitions().Count(), 2u);
    EXPECT_EQ(GraphsIn(Instance().TopWorkspace()), 2);
    EXPECT_EQ(std::string(Instance().Definitions()[1]->name), "upper");
    Instance().RemoveGraph(kNoSuchHash, nullptr);
    EXPECT_EQ(GraphsIn(Instance().TopWorkspace()), 2) << "no graph of that resource";
    Instance().RemoveGraph(kSecondGraphHash, nullptr);
    EXPECT_EQ(Instance().Definitions().Count(), 1u);
    EXPECT_EQ(GraphsIn(Instance().TopWorkspace()), 1);
    EXPECT_EQ(Blocks(), started);

    ASSERT_EQ(Instance().AddGraph(kSecondGraphHash, "upper"), 1);
    Instance().Stop();
    EXPECT_EQ(Instance().Definitions().Count(), 0u);
    EXPECT_EQ(Blocks(), blocks) << "the added graph went with the top one";
}

TEST_F(AnimGraphInstanceTest, AttachAndDetachNeedADefinitionThatKnowsTheName)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    EXPECT_EQ(Instance().AttachGraph(kSecondGraphHash, 0, "nobody"), 0);
    EXPECT_EQ(Instance().DetachGraph(kSecondGraphHash, 0, "nobody"), 0);
    EXPECT_EQ(Instance().AttachGraph(kSecondGraphHash, 0, nullptr), 0);
}

TEST_F(AnimGraphInstanceTest, BoundNamesGiveTheNodesValuesAndAnUnboundNameNothing)
{
    EXPECT_EQ(Instance().GetParameter(0), nullptr) << "not running";
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    const char* names[] = {"left", "nosuch", "root"};
    Instance().BindParameterNames(3, names);
    float* left = Instance().GetParameter(0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(Instance().GetParameter(1), nullptr);
    float* root = Instance().GetParameter(2);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(left, root);
    *root = 7.0f;
    EXPECT_EQ(NodeValue(Instance(), "root"), 7.0f);
    EXPECT_EQ(Instance().GetParameter(5), nullptr);
    EXPECT_EQ(Instance().GetParameterEntry(1, 0), 0);
}

TEST_F(AnimGraphInstanceTest, TheWrittenPoseIsTheTopNodesAndItIsWrittenOncePerPendingFrame)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    const char* names[] = {"root"};
    Instance().BindParameterNames(1, names);
    *Instance().GetParameter(0) = 2.5f;
    Instance().PreUpdate();
    Instance().Update(1.0f);
    Instance().UpdateTime(1.0f);
    Instance().WritePose();
    for (int i = 0; i < kActorNodes; ++i)
        EXPECT_EQ(actor_->nodes[i].position.x, 2.5f) << "node " << i;
    Instance().AfterPose();
    EXPECT_NE(flags_ & kAnimGraphNoPosePending, 0u) << "nothing pending once written";

    // Without a new pre-update nothing is pending: the actor keeps what it has.
    flags_ &= ~kAnimGraphNoPosePending;
    *Instance().GetParameter(0) = 4.0f;
    actor_->nodes[0].position.x = -1.0f;
    Instance().WritePose();
    EXPECT_EQ(actor_->nodes[0].position.x, -1.0f);
}

TEST_F(AnimGraphInstanceTest, AfterPoseMarksTheOwnerWhileNotRunning)
{
    Instance().AfterPose();
    EXPECT_EQ(flags_, kAnimGraphNoPosePending);
}

TEST_F(AnimGraphInstanceTest, AnInactiveOwnerStopsThePlayButNotTheInstance)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    flags_ &= ~kAnimGraphOwnerActive;
    Instance().PostEvent("Bump");
    Instance().PreUpdate();
    Instance().Update(1.0f);
    EXPECT_EQ(NodeValue(Instance(), "root"), 0.0f);
    flags_ |= kAnimGraphOwnerActive;
    Instance().Update(1.0f);
    EXPECT_EQ(NodeValue(Instance(), "root"), 1.0f) << "the posted name waited";
}

TEST_F(AnimGraphInstanceTest, StepsAreUsedAsGivenWhileTheSnapToleranceIsZero)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    Instance().PreUpdate();
    Instance().Update(1.003f);
    Instance().UpdateTime(1.003f);
    EXPECT_EQ(actor_->lastStep, 1.003f);
}

TEST_F(AnimGraphInstanceTest, AGraphWithoutATopDesignerNodeRunsAndStopsCleanly)
{
    resources_->Add(kSecondLayerHash, RootlessLayer(kSecondLayerHash));
    const bkResource* rootless = resources_->Add(kSecondGraphHash, ValueGraph(kSecondLayerHash));
    const uint32_t blocks = Blocks();
    ASSERT_NE(Instance().Start(rootless, 0), 0u);
    EXPECT_EQ(Instance().CurrentGraph()->top, nullptr);
    Instance().PreUpdate();
    Instance().Update(1.0f);
    Instance().UpdateTime(1.0f);
    Instance().WritePose();
    Instance().AfterPose();
    EXPECT_NE(flags_ & kAnimGraphNoPosePending, 0u) << "no pose of the graph's is pending";
    Instance().Stop();
    EXPECT_EQ(Blocks(), blocks);
}

TEST_F(AnimGraphInstanceTest, TheCurrentEventNameIsNullUntilADesignerNodeSetsIt)
{
    EXPECT_EQ(Instance().GetCurrentEventName(), nullptr);
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    EXPECT_EQ(Instance().GetCurrentEventName(), nullptr) << "never set";
    CQAnimGraphInstance* owner = CQAnimGraphInstance::FromOwnerContext(Instance().OwnerContext());
    ASSERT_EQ(owner, &Instance());
    owner->SetCurrentEventName("ToRun");
    ASSERT_NE(Instance().GetCurrentEventName(), nullptr);
    EXPECT_STREQ(Instance().GetCurrentEventName(), "ToRun");
    Instance().Stop();
    EXPECT_EQ(Instance().GetCurrentEventName(), nullptr);
}

TEST_F(AnimGraphInstanceTest, FramesAfterStartAllocateNothing)
{
    ASSERT_NE(Instance().Start(Graph(), 0), 0u);
    const char* names[] = {"root", "left"};
    Instance().BindParameterNames(2, names);
    Instance().Update(1.0f);
    const uint32_t blocks = Blocks();
    for (int i = 0; i < 120; ++i) {
        Instance().PreUpdate();
        for (int k = 0; k < i % 5; ++k)
            Instance().SendEvent("Bump");
        Instance().Update(1.0f);
        Instance().UpdateTime(1.0f);
        Instance().WritePose();
        Instance().AfterPose();
    }
    EXPECT_EQ(Blocks(), blocks);
}

} // namespace
} // namespace anim_graph_instance_test
