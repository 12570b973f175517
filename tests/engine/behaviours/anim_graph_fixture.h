#pragma once
// What the anim-graph behaviour tests share: a real anim graph instance on a playback model
// whose load-state reports the test makes, graphs of the tests' own value nodes written by our
// graph-data writer, an actor with the bones a test names, and the stock players' world, pad,
// settings and recording physics.

#include "engine/behaviours/anim_graph_behaviour.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_fixture.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "maths/euler.h"
#include "platform/kernel/files/resource_registry.h"
#include "stock_player_fixture.h"
#include "support/anim_graph_data_writer.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/value_designer_nodes.h"

namespace anim_graph_test {

using stock_test::StockTest;

constexpr uint32_t kKeyAnimGraph = 0x86397ea2;        // m_animationgraph
constexpr uint32_t kKeyBuildFlag = 0xb3e14b04;        // m_animgraphflag
constexpr uint32_t kKeyPhysicsCharacter = 0xf91caa25; // m_refreshactor

// The test's own graph resources: a graph whose layer has a "Move" node and one without.
constexpr uint32_t kGraphHash = 0x96A9C001;
constexpr uint32_t kLayerHash = 0x1A7EC001;
constexpr uint32_t kMovelessGraphHash = 0x96A9C002;
constexpr uint32_t kMovelessLayerHash = 0x1A7EC002;
constexpr uint32_t kMissingGraphHash = 0xDEADC003;

constexpr uint16_t kRootMotionFlag = 0x4;
constexpr int kBindComplete = 4;
constexpr int kUnbindComplete = 5;
constexpr int kBound = 0;
constexpr int kUnbinding = 1;
constexpr float kStep = 1.0f / 60.0f;

inline test_support::GraphNodeDesc GraphNode(uint32_t id, const char* name, std::vector<int32_t> children)
{
    test_support::GraphNodeDesc node;
    node.id = id;
    node.typeHash = test_support::ValueNodeHash();
    node.name = name;
    node.children = std::move(children);
    return node;
}

// "graph" leads to "root", whose inputs are the second node's name and "Idle".
inline std::vector<uint8_t> LayerWith(uint32_t resourceId, const char* second)
{
    test_support::AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    writer.Node(GraphNode(0x10, "graph", {1}))
        .Node(GraphNode(0x11, "root", {2, 3}))
        .Node(GraphNode(0x12, second, {}))
        .Node(GraphNode(0x13, "Idle", {}));
    return writer.Bytes();
}

// A playback model whose load-state reports the test makes, as the resource layer would.
class TestModel : public CQPlaybackActorInstance {
public:
    TestModel() : CQPlaybackActorInstance(0, "hero", 1, 0, 0) {}
    void Load()
    {
        flags |= kResBound;
        CallCallbacks(kBound, nullptr);
        CallCallbacks(kBindComplete, nullptr);
    }
    void Unload()
    {
        CallCallbacks(kUnbinding, nullptr);
        CallCallbacks(kUnbindComplete, nullptr);
        flags &= ~kResBound;
    }
    void Report(int event) { CallCallbacks(event, nullptr); }
    CQAnimGraphInstance* Graph() const { return GetActorLibrary().PlaybackGraph(playback); }
    int Listeners() const
    {
        int count = 0;
        for (const ResourceCallback* each = callbacks; each != nullptr && count < 100; each = each->next)
            ++count;
        return count;
    }
};

// The integer in the value word of the graph's "Move" node; -1 without the node.
inline int32_t MoveWord(const CQAnimGraphInstance* graph, uint32_t* bits = nullptr)
{
    const AnimGraphRuntime* runtime = graph != nullptr ? graph->CurrentGraph() : nullptr;
    const AnimGraphLayerInstance* layer = runtime != nullptr ? runtime->firstLayer : nullptr;
    for (uint32_t i = 0; layer != nullptr && i < layer->nodes.Count(); ++i) {
        const DesignerGraphNode* node = layer->nodes[i];
        if (node != nullptr && node->name != nullptr && std::strcmp(node->name, "Move") == 0 &&
            node->nodeData != nullptr) {
            int32_t word = 0;
            std::memcpy(&word, node->nodeData, sizeof word);
            if (bits != nullptr)
                std::memcpy(bits, node->nodeData, sizeof *bits);
            return word;
        }
    }
    return -1;
}

inline int CountOf(const std::vector<std::string>& names, const char* name)
{
    int count = 0;
    for (const std::string& each : names)
        count += each == name ? 1 : 0;
    return count;
}

class AnimGraphTest : public StockTest {
protected:
    AnimGraphTest()
    {
        RegisterAnimGraphBehaviours();
        RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
        bkInitResources();
        resources_ = std::make_unique<test_support::AnimGraphResourceSet>();
        resources_->Add(kLayerHash, LayerWith(kLayerHash, "Move"));
        resources_->Add(kGraphHash, test_support::ValueGraph(kLayerHash));
        resources_->Add(kMovelessLayerHash, LayerWith(kMovelessLayerHash, "Walk"));
        resources_->Add(kMovelessGraphHash, test_support::ValueGraph(kMovelessLayerHash));
        Bones({"root", "spine"});
    }
    ~AnimGraphTest() override
    {
        // The graphs stop and the models go with the nodes, while the actor and the graph
        // resources still exist.
        for (CQWorldNode* node : ownNodes_) {
            node->SimulationObject() = nullptr;
            node->Release();
        }
        for (TestModel* model : heldModels_) {
            model->actor = nullptr;
            model->Release();
        }
        DropActor();
        resources_.reset();
        bkShutdownResources();
    }

    // The actor every model of the test plays on, with these bones.
    void Bones(const std::vector<std::string>& names)
    {
        test_support::ActorDataDesc desc = test_support::ChainActorDesc(int(names.size()), 0);
        for (size_t i = 0; i < names.size(); ++i)
            desc.nodes[i].name = names[i];
        DropActor();
        data_ = std::make_unique<animation_test::FixedActorData>(desc);
        ASSERT_NE(data_->get(), nullptr);
        actor_ = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
        ASSERT_NE(actor_, nullptr);
    }
    void DropActor()
    {
        if (actor_ != nullptr)
            bDeleteActor(actor_);
        actor_ = nullptr;
        data_.reset();
    }

    CQWorldNode* OwnNode(uint16_t transformFlags = 0)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(transformFlags);
        node->SetTransform(transform, 0);
        transform->Release(0);
        ownNodes_.push_back(node);
        return node;
    }
    // Releases one of the test's nodes now (its behaviours with it).
    void ReleaseNode(CQWorldNode* node)
    {
        for (size_t i = 0; i < ownNodes_.size(); ++i) {
            if (ownNodes_[i] == node) {
                ownNodes_.erase(ownNodes_.begin() + long(i));
                node->SimulationObject() = nullptr;
                node->Release();
                return;
            }
        }
    }
    TestModel* NewModel(CQWorldNode* node)
    {
        auto* model = new TestModel();
        model->actor = reinterpret_cast<bActor*>(actor_);
        model->SetTransform(node->TransformField());
        model->worldNode = node;
        return model;
    }
    // The test keeps a reference of its own, dropped after the nodes.
    void Hold(TestModel* model)
    {
        model->AddRef();
        heldModels_.push_back(model);
    }
    CQEntityClass* GraphSettings(const char* className, uint32_t graph, bool buildFlag = false, bool physics = false)
    {
        CQEntityClass* settings = Settings(className);
        Put(settings, kKeyAnimGraph, graph);
        Put(settings, kKeyBuildFlag, uint8_t(buildFlag ? 1 : 0));
        Put(settings, kKeyPhysicsCharacter, uint8_t(physics ? 1 : 0));
        return settings;
    }
    // A character on its own node with its model listening, not loaded yet.
    template <class T>
    T* Character(const char* className, uint32_t graph, bool buildFlag = false, bool physics = false)
    {
        CQWorldNode* node = OwnNode();
        T* character = Attach<T>(node, GraphSettings(className, graph, buildFlag, physics));
        character->model = NewModel(node);
        character->AddModelCallback();
        return character;
    }
    static TestModel* ModelOf(CQBehaviourProp* prop) { return static_cast<TestModel*>(prop->model); }
    // The "PlayerController" node with its controller.
    void PlayerController()
    {
        Pad();
        world_.Name(nodes_.back(), HashName("PlayerController"));
    }
    // One update of the simple character, then one of its graph, which hands the root the
    // names posted in it.
    static void Update(CQBehaviourAnimGraphCharacterSimple* simple)
    {
        simple->OnSectorUpdate();
        if (CQAnimGraphInstance* graph = simple->Graph()) {
            graph->PreUpdate();
            graph->Update(kStep);
        }
    }

    test_support::ScopedValueNodeTypes types_;
    std::unique_ptr<test_support::AnimGraphResourceSet> resources_;
    std::unique_ptr<animation_test::FixedActorData> data_;
    Actor* actor_ = nullptr;
    std::vector<CQWorldNode*> ownNodes_;
    std::vector<TestModel*> heldModels_;
};

} // namespace anim_graph_test
