// The transition-name test of a prop whose model plays a graph: it answers 1 only while the
// graph is in a transition of exactly that name, and 0 for a node without such a prop.

#include "engine/features/logic/logic_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "../../animation/playback/anim_graph_instance_fixture.h"
#include "../engine_feature_fixture.h"
#include "engine/animation/actor_feature_calls.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/world/world_node.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"

namespace {

using namespace feature_test;
using anim_graph_instance_test::kActorNodes;
using anim_graph_instance_test::kGraphHash;
using anim_graph_instance_test::kLayerHash;
using test_support::ActorPtr;

constexpr uint32_t kPropNode = 0x9409;
constexpr uint32_t kBareNode = 0xBA9E;

// A prop node whose playback model plays the value graph on a real actor, with the engine's
// own actor library and the library's answers to the feature port.
class TransitionMatchTest : public EngineFeatureTest {
protected:
    TransitionMatchTest() : previousLibrary_(SetActorLibrary(nullptr)), previousPort_(SetActorFeaturePort(&calls_))
    {
        test_support::EnsureMemorySystem();
        bkInitResources();
        resources_ = std::make_unique<test_support::AnimGraphResourceSet>();
        types_ = std::make_unique<anim_graph_instance_test::ScopedValueNodeTypes>();
        resources_->Add(kLayerHash, anim_graph_instance_test::ValueLayer(kLayerHash));
        graph_ = resources_->Add(kGraphHash, anim_graph_instance_test::ValueGraph(kLayerHash));
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(kActorNodes, 0));
        realActor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));

        CQWorldNode* node = Node(kPropNode);
        propNode_ = node;
        prop_ = new CQBehaviourProp(node);
        node->AddBehaviour(prop_);
        // The node carries a prop: the bit the world sets when it files the behaviour.
        node->SetKindFlag(prop_);
        model_ = new CQPlaybackActorInstance(0, "hero", 1, 0, 0);
        prop_->model = model_;
        model_->actor = reinterpret_cast<bActor*>(realActor_.get());
        model_->AttachPlayback();
        bareNode_ = Node(kBareNode);
    }
    ~TransitionMatchTest() override
    {
        prop_->model = nullptr;
        model_->DetachPlayback();
        model_->actor = nullptr;
        delete model_;
        realActor_.reset();
        data_.reset();
        types_.reset();
        resources_.reset();
        bkShutdownResources();
        SetActorFeaturePort(previousPort_);
        SetActorLibrary(previousLibrary_);
    }
    CQAnimGraphInstance* Graph() { return GetActorLibrary().PlaybackGraph(model_->playback); }
    // Starts the graph and, when asked, takes it into the "left" transition.
    void Play(bool transition)
    {
        ASSERT_NE(Graph()->Start(graph_, 0), 0u);
        if (transition)
            Graph()->SendEvent("Transition");
        Graph()->PreUpdate();
        Graph()->Update(1.0f);
    }
    int Match(const char* text, uint32_t node = kPropNode)
    {
        auto* test = Make<ffTransitionConditionStringMatch>();
        std::memset(test->params.name, 0, sizeof test->params.name);
        std::memcpy(test->params.name, text, std::strlen(text));
        const int answer = RunTest(test, node == kPropNode ? propNode_ : bareNode_);
        delete test;
        return answer;
    }

    ActorLibraryFeatureCalls calls_;
    std::unique_ptr<test_support::AnimGraphResourceSet> resources_;
    std::unique_ptr<anim_graph_instance_test::ScopedValueNodeTypes> types_;
    std::unique_ptr<animation_test::FixedActorData> data_;
    ActorPtr realActor_;
    const bkResource* graph_ = nullptr;
    CQBehaviourProp* prop_ = nullptr;
    CQWorldNode* propNode_ = nullptr;
    CQWorldNode* bareNode_ = nullptr;
    CQPlaybackActorInstance* model_ = nullptr;

private:
    ActorLibrary* previousLibrary_;
    ActorFeaturePort* previousPort_;
};

struct MatchCase {
    const char* name;
    bool started;
    bool inTransition;
    const char* text;
    uint32_t node;
    int expected;
};
void PrintTo(const MatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransitionMatch : public TransitionMatchTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(TransitionMatch, AnswersOnlyForTheExactNameOfTheCurrentTransition)
{
    const MatchCase& c = GetParam();
    if (c.started)
        Play(c.inTransition);
    EXPECT_EQ(Match(c.text, c.node), c.expected);
}

const MatchCase kMatchCases[] = {
    {"TheCurrentTransitionMatches", true, true, "left", kPropNode, 1},
    {"AnotherNameDoesNot", true, true, "right", kPropNode, 0},
    {"CaseCounts", true, true, "Left", kPropNode, 0},
    {"APrefixIsNotTheName", true, true, "lef", kPropNode, 0},
    {"AnEmptyTextDoesNotMatch", true, true, "", kPropNode, 0},
    {"NoTransitionYet", true, false, "left", kPropNode, 0},
    {"AGraphNotStarted", false, false, "left", kPropNode, 0},
    {"ANodeWithoutAProp", true, true, "left", kBareNode, 0},
};
INSTANTIATE_TEST_SUITE_P(Engine, TransitionMatch, testing::ValuesIn(kMatchCases),
                         test_support::CaseNameFrom(&MatchCase::name));

TEST_F(TransitionMatchTest, AStoppedGraphIsInNoTransition)
{
    Play(true);
    ASSERT_EQ(Match("left"), 1);
    Graph()->Stop();
    EXPECT_EQ(Match("left"), 0);
}

TEST_F(TransitionMatchTest, ANameFillingTheWholeFieldIsComparedWithoutAnEnd)
{
    Play(true);
    auto* test = Make<ffTransitionConditionStringMatch>();
    std::memset(test->params.name, 'l', sizeof test->params.name);
    EXPECT_EQ(RunTest(test, propNode_), 0);
    delete test;
}

} // namespace
