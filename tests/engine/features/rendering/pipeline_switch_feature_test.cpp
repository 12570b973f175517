// faEnablePostProcessingPipeline: with a post-processing behaviour in the current world the
// first one switches the pipeline and remembers it (an enable without a pipeline takes the
// remembered one); without one, or without a current world, the display is switched
// directly; an Asset bound to something other than a pipeline names none.

#include "engine/features/rendering/render_features.h"

#include <gtest/gtest.h>

#include <memory>

#include "display/postprocess/pipeline.h"
#include "engine/behaviours/post_processing_behaviour.h"
#include "engine/core/current_world.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "support/pipeline_writer.h"
#include "../engine_feature_fixture.h"

namespace {

using test_support::StoredPipeline;
using test_support::StoredPipeNode;

constexpr uint32_t kHolderNode = 0x5E7F0001;
constexpr uint32_t kPipelineName = 0x5E7F0019;

// A functions-only pipeline of one node (it runs without a device) behind a handle of the
// pipeline resource type, as a bound Asset holds it.
class PipelineHandle : public CQResource {
public:
    explicit PipelineHandle(int16_t type) : CQResource(0, kPipelineName, type)
    {
        StoredPipeline p;
        p.flags = kPipeFunctionsOnly;
        StoredPipeNode n;
        n.name = "N";
        p.nodes.push_back(n);
        bytes_ = test_support::PipelineRecord(p);
        pipe = reinterpret_cast<bdPostProcPipe*>(
            bdFixupPostProcPipeResource(nullptr, "", kPipelineName, nullptr, bytes_.data(), uint32_t(bytes_.size())));
    }
    ~PipelineHandle() override
    {
        if (pipe != nullptr)
            bdReleasePostProcPipeResource(&pipe->header);
    }
    void* GetData() const override { return pipe; }

    bdPostProcPipe* pipe = nullptr;

private:
    test_support::Bytes bytes_;
};

class PipelineSwitchFeature : public testing::Test {
protected:
    PipelineSwitchFeature()
    {
        record_ = feature_test::EngineAction(kEnablePostProcessingPipelineHash);
        previous_ = bdGetPostProcessPipeline();
        bdSetPostProcessPipeline(nullptr, 0, 0);
    }
    ~PipelineSwitchFeature() override
    {
        bdSetPostProcessPipeline(nullptr, 0, 0);
        if (previous_ != nullptr)
            bdSetPostProcessPipeline(previous_, 1, 0);
    }
    std::unique_ptr<faEnablePostProcessingPipeline> Step(CQResource* asset, bool enable)
    {
        std::unique_ptr<faEnablePostProcessingPipeline> step(
            feature_test::MakeEngineFeature<faEnablePostProcessingPipeline>(record_));
        step->params.pipeline.handle = asset;
        step->params.enable = enable ? 1 : 0;
        return step;
    }
    int Execute(CQResource* asset, bool enable) { return record_->execute(Step(asset, enable).get()); }
    // A post-processing behaviour on a node of the world, in its sector's list of that kind.
    CQBehaviourPostProcessing* AddBehaviour()
    {
        CQWorldNode* node = world_.Node(kHolderNode, {0, 0, 0, 1});
        auto* behaviour = new CQBehaviourPostProcessing(node);
        node->AddBehaviour(behaviour);
        if (world_.sector->KindCount(kBehaviourKindPostProcessing) == 0)
            world_.sector->AddBehaviour(behaviour);
        return behaviour;
    }

    const FeatureTableEntry* record_ = nullptr;
    bdPostProcPipe* previous_ = nullptr;
    feature_test::FeatureWorld world_;
    PipelineHandle handle_{kResourceTypePostProcPipe};
};

TEST_F(PipelineSwitchFeature, WithoutABehaviourTheDisplayIsSwitchedDirectly)
{
    ASSERT_NE(record_, nullptr);
    ASSERT_NE(handle_.pipe, nullptr);
    for (bool withWorld : {false, true}) {
        SCOPED_TRACE(withWorld ? "a world without the behaviour" : "no current world");
        if (withWorld)
            PushCurrentWorld(&world_.world);
        EXPECT_EQ(Execute(&handle_, true), 1);
        EXPECT_EQ(bdGetPostProcessPipeline(), handle_.pipe);
        EXPECT_EQ(Execute(&handle_, false), 1);
        EXPECT_EQ(bdGetPostProcessPipeline(), nullptr);
        if (withWorld)
            PopCurrentWorld();
    }
}

TEST_F(PipelineSwitchFeature, TheWorldsBehaviourRemembersThePipelineAndReusesItWhenNoneIsGiven)
{
    ASSERT_NE(record_, nullptr);
    ASSERT_NE(handle_.pipe, nullptr);
    CQBehaviourPostProcessing* behaviour = AddBehaviour();
    PushCurrentWorld(&world_.world);
    EXPECT_EQ(Execute(&handle_, true), 1);
    EXPECT_EQ(behaviour->pipeline, handle_.pipe);
    EXPECT_EQ(behaviour->enabled, 1);
    EXPECT_EQ(bdGetPostProcessPipeline(), handle_.pipe);

    EXPECT_EQ(Execute(nullptr, false), 1);
    EXPECT_EQ(behaviour->enabled, 0);
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr);

    // Enabled again with an empty Asset: the remembered pipeline comes back.
    EXPECT_EQ(Execute(nullptr, true), 1);
    EXPECT_EQ(behaviour->enabled, 1);
    EXPECT_EQ(bdGetPostProcessPipeline(), handle_.pipe);
    PopCurrentWorld();
}

TEST_F(PipelineSwitchFeature, AnAssetOfAnotherTypeNamesNoPipeline)
{
    ASSERT_NE(record_, nullptr);
    PipelineHandle material(kResourceTypeMaterial);
    ASSERT_NE(material.pipe, nullptr);
    bdSetPostProcessPipeline(handle_.pipe, 1, 0);
    Execute(&material, true);
    EXPECT_NE(bdGetPostProcessPipeline(), material.pipe);
    EXPECT_EQ(bdGetPostProcessPipeline(), nullptr) << "no pipeline given: the display has none";
}

} // namespace
