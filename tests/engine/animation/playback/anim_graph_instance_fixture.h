#pragma once
// A small anim graph for the instance tests: one designer node type whose nodes keep one float
// of state (their value), add 1 to it for every "Bump" posted to their graph and give their
// playback node a pose with every actor node at x = value; a kernel registry holding the
// graph's payloads from our writer; a real actor; a heap whose block count shows leaks and
// allocations.

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_nodes.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/anim_graph_data_writer.h"
#include "support/memory_system.h"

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

// The type's class: the test's own, no designer class of the system.
uint32_t ValueNodeHash();

// The nodes of the layer the graph plays: "graph" leads to its root "root", whose inputs are
// "left" and "right"; every node of the value type. A "Transition" posted to the root takes
// the graph into the transition named after its first input ("left").
// Kept in fixed storage: the nodes run inside frames that must not allocate.
struct ValueNodeLog {
    static constexpr int kNames = 64;
    static constexpr int kNameBytes = 24;
    char names[kNames][kNameBytes] = {};
    int nameCount = 0;  // seen by the root, in order (past kNames only counted)
    int ticks = 0;

    std::vector<std::string> NamesSeen() const;
    void ClearNames() { nameCount = 0; }
};
ValueNodeLog& Log();

// Registers the designer node type and the playback node type for its scope.
class ScopedValueNodeTypes {
public:
    ScopedValueNodeTypes();
    ~ScopedValueNodeTypes();
    ScopedValueNodeTypes(const ScopedValueNodeTypes&) = delete;
    ScopedValueNodeTypes& operator=(const ScopedValueNodeTypes&) = delete;

private:
    DesignerNodeTypeTable previous_;
};

// The layer payload (nodes graph, root, left, right) and the graph payload naming it once.
std::vector<uint8_t> ValueLayer(uint32_t resourceId);
std::vector<uint8_t> ValueGraph(uint32_t layerHash);
// A layer whose first node leads nowhere: its graph has no top designer node.
std::vector<uint8_t> RootlessLayer(uint32_t resourceId);

// The value of the designer node of that name in the instance's current graph (NaN when none).
float NodeValue(const CQAnimGraphInstance& instance, const char* name);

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
