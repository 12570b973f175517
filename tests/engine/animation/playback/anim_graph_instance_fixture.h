#pragma once
// The anim graph instance tests' set-up: the value designer nodes (support/value_designer_nodes.h),
// a kernel registry holding the graph's payloads from our writer, a real actor, and a heap
// whose block count shows leaks and allocations.

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_nodes.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/anim_graph_data_writer.h"
#include "support/memory_system.h"
#include "support/value_designer_nodes.h"

#include "engine/animation/actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace anim_graph_instance_test {

constexpr uint32_t kLayerHash = 0x1A7E0001;
constexpr uint32_t kGraphHash = 0x96A90001;
constexpr uint32_t kSecondLayerHash = 0x1A7E0002;
constexpr uint32_t kSecondGraphHash = 0x96A90002;
constexpr uint32_t kNoSuchHash = 0xDEAD0001;
constexpr int kActorNodes = 3;

using test_support::NodeValue;
using test_support::RootlessLayer;
using test_support::ScopedValueNodeTypes;
using test_support::ValueGraph;
using test_support::ValueLayer;
using test_support::ValueNodeLog;
inline ValueNodeLog& Log()
{
    return test_support::ValueLog();
}

class AnimGraphInstanceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The instance, bound to the actor and the flags word.
    CQAnimGraphInstance& Instance();
    const bkResource* Graph() const { return graph_; }
    uint32_t Blocks() const { return heap_->get()->blocksUsed; }

    std::unique_ptr<test_support::ScopedHeap> heap_;
    AllocParams params_{};
    std::unique_ptr<test_support::AnimGraphResourceSet> resources_;
    std::unique_ptr<ScopedValueNodeTypes> types_;
    std::unique_ptr<animation_test::FixedActorData> data_;
    Actor* actor_ = nullptr;
    uint32_t flags_ = 0;
    const bkResource* graph_ = nullptr;
    std::unique_ptr<CQAnimGraphInstance> instance_;
};

} // namespace anim_graph_instance_test
