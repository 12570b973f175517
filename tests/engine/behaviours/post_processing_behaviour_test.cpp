// The post-processing behaviour: its pipeline is current only while the render passes ask for
// it, its sector is bound and its world has found the camera's room; each sector update
// follows those three, a sector unbind releases a pipeline it made current before forgetting
// it, and each frame the current pipeline takes the fixed tone values unless it fixes its own.
// The pipelines are functions-only, so they run without a device.

#include "engine/behaviours/post_processing_behaviour.h"

#include "display/postprocess/pipeline.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/pipeline_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr uint32_t kPostTestPipelineName = 0x5E7F1019;

// A one-node functions-only pipeline record.
struct PostTestPipeline {
    explicit PostTestPipeline(uint32_t flags)
    {
        test_support::StoredPipeline p;
        p.flags = kPipeFunctionsOnly | flags;
        test_support::StoredPipeNode n;
        n.name = "N";
        p.nodes.push_back(n);
        bytes = test_support::PipelineRecord(p);
        pipe = reinterpret_cast<bdPostProcPipe*>(bdFixupPostProcPipeResource(
            nullptr, "", kPostTestPipelineName, nullptr, bytes.data(), uint32_t(bytes.size())));
    }
    ~PostTestPipeline()
    {
        if (pipe != nullptr)
            bdReleasePostProcPipeResource(&pipe->header);
    }
    test_support::Bytes bytes;
    bdPostProcPipe* pipe = nullptr;
};

class PostProcessingBehaviourTest : public testing::Test {
protected:
    PostProcessingBehaviourTest() : fixture_(8)
    {
        previous_ = bdGetPostProcessPipeline();
        bdSetPostProcessPipeline(nullptr, 0, 0);
        sector_ = world_.MakeSector("Post", 1);
        node_ = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        behaviour_ = new CQBehaviourPostProcessing(node_);
        node_->AddBehaviour(behaviour_);
    }
    ~PostProcessingBehaviourTest() override
    {
        node_->RemoveBehaviour(behaviour_, 0, 1);
        bdSetPostProcessPipeline(nullptr, 0, 0);
        if (previous_ != nullptr)
            bdSetPostProcessPipeline(previous_, 1, 0);
    }
    // The behaviour knows the pipeline (chosen once, then switched off again).
    void Remember(bdPostProcPipe* pipe)
    {
        ASSERT_NE(pipe, nullptr);
        behaviour_->SetPipeline(pipe, 1);
        behaviour_->SetPipeline(nullptr, 0);
        ASSERT_EQ(bdGetPostProcessPipeline(), nullptr);
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourPostProcessing* behaviour_ = nullptr;
    bdPostProcPipe* previous_ = nullptr;
};

struct PostConditionCase {
    const char* name;
    bool requested;
    bool bound;
    bool roomFound;
    bool current;
};

void PrintTo(const PostConditionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostProcessingConditions : public PostProcessingBehaviourTest,
                                 public testing::WithParamInterface<PostConditionCase> {};

TEST_P(PostProcessingConditions, TheSectorUpdateEnablesOnlyWhenAllThreeHoldAndDisablesOtherwise)
{
    const PostConditionCase& c = GetParam();
    PostTestPipeline pipeline(0);
    Remember(pipeline.pipe);
    // From off and from on: the update takes the behaviour to the state the three give.
    for (const bool startOn : {false, true}) {
        SCOPED_TRACE(startOn ? "from on" : "from off");
        behaviour_->SetPipeline(nullptr, startOn ? 1 : 0);
        if (c.requested)
            behaviour_->OnRenderItemAdded(0);
        else
            behaviour_->requested = 0;
        if (c.bound)
            behaviour_->OnSectorBound();
        else
            behaviour_->bound = 0;
        world_.hasCurrentRoom = c.roomFound;
        behaviour_->OnSectorUpdate();
        EXPECT_EQ(behaviour_->enabled, c.current ? 1 : 0);
        EXPECT_EQ(bdGetPostProcessPipeline(), c.current ? pipeline.pipe : nullptr);
    }
    world_.hasCurrentRoom = false;
}

const PostConditionCase kPostConditionCases[] = {
    {"AllThree", true, true, true, true},
    {"NotRequested", false, true, true, false},
    {"SectorNotBound", true, false, true, false},
    {"CameraRoomNotFound", true, true, false, false},
    {"NoneOfThem", false, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PostProcessingConditions, testing::ValuesIn(kPostConditionCases),
                         [](const testing::TestParamInfo<PostConditionCase>& info) { return info.param.name; });

TEST_F(PostProcessingBehaviourTest, ARequestBeforeTheBindWaitsForTheBindAndTheNextUpdate)
{
    PostTestPipeline pipeline(0);
    Remember(pipeline.pipe);
    world_.hasCurrentRoom = true;
    behaviour_->OnRenderItemAdded(0);
    behaviour_->OnSectorUpdate();
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr) << "not bound yet";
    behaviour_->OnSectorBound();
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr) << "the bind alone switches nothing";
    behaviour_->OnSectorUpdate();
    EXPECT_EQ(bdGetPostProcessPipeline(), pipeline.pipe);
    // The room flag goes and comes back.
    world_.hasCurrentRoom = false;
    behaviour_->OnSectorUpdate();
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr);
    world_.hasCurrentRoom = true;
    behaviour_->OnSectorUpdate();
    EXPECT_EQ(bdGetPostProcessPipeline(), pipeline.pipe);
    // The first render-pass hook withdraws the request and releases at once.
    behaviour_->OnRenderItemRemoved(0);
    EXPECT_EQ(behaviour_->requested, 0);
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr);
    world_.hasCurrentRoom = false;
}

TEST_F(PostProcessingBehaviourTest, AnUnboundSectorReleasesItsPipelineAndForgetsIt)
{
    PostTestPipeline pipeline(0);
    Remember(pipeline.pipe);
    world_.hasCurrentRoom = true;
    behaviour_->OnRenderItemAdded(0);
    behaviour_->OnSectorBound();
    behaviour_->OnSectorUpdate();
    ASSERT_EQ(bdGetPostProcessPipeline(), pipeline.pipe);
    behaviour_->OnSectorUnbound();
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr) << "the display does not keep a pipeline that may unload";
    EXPECT_EQ(behaviour_->pipeline, nullptr);
    EXPECT_EQ(behaviour_->enabled, 0);
    // Bound again with nothing remembered and no settings: enabling changes nothing.
    behaviour_->OnSectorBound();
    behaviour_->OnSectorUpdate();
    EXPECT_EQ(behaviour_->enabled, 0);
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr);
    EXPECT_EQ(behaviour_->SetPipeline(nullptr, 1), 0);
    world_.hasCurrentRoom = false;
}

TEST_F(PostProcessingBehaviourTest, AnUnboundSectorLeavesAnotherBehavioursPipelineCurrent)
{
    PostTestPipeline mine(0);
    PostTestPipeline other(0);
    Remember(mine.pipe);
    ASSERT_EQ(bdSetPostProcessPipeline(other.pipe, 1, 0), 1);
    behaviour_->OnSectorUnbound();
    EXPECT_EQ(bdGetPostProcessPipeline(), other.pipe);
    EXPECT_EQ(behaviour_->pipeline, nullptr);
}

struct PostToneCase {
    const char* name;
    uint32_t pipelineFlags;
    bool fixed;
};

void PrintTo(const PostToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostProcessingTones : public PostProcessingBehaviourTest, public testing::WithParamInterface<PostToneCase> {};

TEST_P(PostProcessingTones, EachFrameTheCurrentPipelineTakesTheToneValuesUnlessItFixesThem)
{
    const PostToneCase& c = GetParam();
    PostTestPipeline pipeline(c.pipelineFlags);
    ASSERT_NE(pipeline.pipe, nullptr);
    pipeline.pipe->hdrParams[0] = 0.25f;
    pipeline.pipe->hdrParams[1] = 7.0f;
    behaviour_->SetPipeline(pipeline.pipe, 1);
    behaviour_->DrawStage2(nullptr);
    EXPECT_FLOAT_EQ(pipeline.pipe->hdrParams[0], c.fixed ? 0.25f : 0.9f);
    EXPECT_FLOAT_EQ(pipeline.pipe->hdrParams[1], c.fixed ? 7.0f : 2.0f);
}

const PostToneCase kPostToneCases[] = {
    {"Free", 0, false},
    {"Fixed", kPipeHdrFixed, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PostProcessingTones, testing::ValuesIn(kPostToneCases),
                         [](const testing::TestParamInfo<PostToneCase>& info) { return info.param.name; });

}  // namespace
