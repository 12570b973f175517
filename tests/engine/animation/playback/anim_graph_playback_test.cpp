// End to end: a graph and its layer written by our writer, packed by the package writer and
// loaded through the package layer; a playback actor instance of the engine's own library
// plays it on a real actor, takes events through the feature actions' port and writes the
// graph's poses into the actor, frame after frame, without allocating.

#include "engine/animation/actor_feature_calls.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "support/actor_library_recorder.h"
#include "support/actor_ptr.h"
#include "support/anim_graph_writer.h"
#include "support/package_writer.h"

#include "../../resources/resource_fixture.h"
#include "anim_graph_instance_fixture.h"

namespace resource_tests {
namespace {

using anim_graph_instance_test::kActorNodes;
using test_support::ActorDeleter;
using test_support::PackedNameHash;

class AnimGraphPlayback : public ResourceTest {
protected:
    // The package record installs the layer's callbacks for the life of the process; the test
    // puts back what it found, and the engine's own actor library plays.
    AnimGraphPlayback()
        : previousCallbacks_(bGetAnimGraphCallbacks()), previousLibrary_(SetActorLibrary(nullptr)),
          previousPort_(SetActorFeaturePort(&features_))
    {
    }
    ~AnimGraphPlayback() override
    {
        SetActorFeaturePort(previousPort_);
        SetActorLibrary(previousLibrary_);
        bSetAnimGraphCallbacks(previousCallbacks_.fixup, previousCallbacks_.release);
    }

    void LoadGraph()
    {
        const uint32_t layer = PackedNameHash("herolayer");
        test_support::PackageWriter writer;
        writer.Add("herograph", "ANMG", anim_graph_instance_test::ValueGraph(layer));
        writer.Add("herolayer", "ANMG", anim_graph_instance_test::ValueLayer(layer));
        loader_->files["anims"] = writer.Build();
        ASSERT_NE(Request("anims"), nullptr);
        Pump();
        ASSERT_NE(bkFindResource(PackedNameHash("herograph"), kResourceANMG, 0), nullptr);
    }

    // One frame as a prop runs it: advance, apply, finish, then the node preparation.
    static void Frame(CQPlaybackActorInstance& hero, float step)
    {
        hero.AdvanceAnimation(step);
        hero.ApplyAnimation();
        hero.FinishAnimation(step);
        hero.PrepareActor(1, 0);
    }

    test_support::ScopedDesignerNodeReader reader_;
    anim_graph_instance_test::ScopedValueNodeTypes types_;
    ActorLibraryFeatureCalls features_;

private:
    AnimGraphCallbacks previousCallbacks_;
    ActorLibrary* previousLibrary_;
    ActorFeaturePort* previousPort_;
};

TEST_F(AnimGraphPlayback, APlaybackInstancePlaysAPackagedGraphTakesEventsAndWritesPoses)
{
    LoadGraph();
    animation_test::FixedActorData data(test_support::ChainActorDesc(kActorNodes, 0));
    ASSERT_NE(data.get(), nullptr);
    std::unique_ptr<Actor, ActorDeleter> actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);

    CQPlaybackActorInstance hero(0, "hero", 1, 0, 0);
    ASSERT_NE(hero.playback, nullptr) << "the instance makes its graph with itself";
    CQAnimGraphInstance* graph = GetActorLibrary().PlaybackGraph(hero.playback);
    ASSERT_NE(graph, nullptr);
    hero.actor = reinterpret_cast<bActor*>(actor.get());
    hero.AttachPlayback();
    EXPECT_EQ(hero.IsAnimating(), 0);

    CQGenericResource handle(0, PackedNameHash("herograph"), kResourceTypeAnimGraph);
    handle.data = bkFindResource(PackedNameHash("herograph"), kResourceANMG, 0);
    handle.flags |= kResBound;
    ASSERT_EQ(hero.StartGraph(&handle, 0), 1);
    EXPECT_EQ(hero.IsAnimating(), 1);
    EXPECT_NE(hero.stateFlags & kInstAnimating, 0u) << "the start marks the owner active";

    // Events come through the port the feature actions use; each "Bump" raises the value the
    // graph poses every node at.
    features_.SendEvent(hero.playback, "Bump");
    features_.SendEvent(hero.playback, "Bump");
    Frame(hero, 1.0f);
    for (int i = 0; i < kActorNodes; ++i)
        EXPECT_EQ(actor->nodes[i].position.x, 2.0f) << "node " << i;
    EXPECT_NE(hero.stateFlags & kInstPrepared, 0u) << "no pose pending after the frame";

    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int i = 0; i < 30; ++i) {
            features_.SendEvent(hero.playback, "Bump");
            Frame(hero, 1.0f);
        }
        EXPECT_EQ(counted->blocksUsed, blocks) << "frames allocate nothing";
    }
    EXPECT_EQ(actor->nodes[0].position.x, 32.0f);

    hero.StopGraph();
    EXPECT_EQ(hero.IsAnimating(), 0);
    EXPECT_EQ(hero.stateFlags & kInstAnimating, 0u);
    hero.DetachPlayback();
    hero.actor = nullptr;
    handle.data = nullptr;
}

TEST_F(AnimGraphPlayback, TheFeatureActionsAddAndRemoveGraphsInsideThePlayback)
{
    LoadGraph();
    animation_test::FixedActorData data(test_support::ChainActorDesc(kActorNodes, 0));
    std::unique_ptr<Actor, ActorDeleter> actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    CQPlaybackActorInstance hero(0, "hero", 1, 0, 0);
    hero.actor = reinterpret_cast<bActor*>(actor.get());
    hero.AttachPlayback();
    CQGenericResource handle(0, PackedNameHash("herograph"), kResourceTypeAnimGraph);
    handle.data = bkFindResource(PackedNameHash("herograph"), kResourceANMG, 0);
    handle.flags |= kResBound;
    ASSERT_EQ(hero.StartGraph(&handle, 0), 1);
    CQAnimGraphInstance* graph = GetActorLibrary().PlaybackGraph(hero.playback);

    features_.CreateInstance(hero.playback, &handle, "upper");
    EXPECT_EQ(graph->Definitions().Count(), 2u);
    CQGenericResource missing(0, PackedNameHash("nosuchgraph"), kResourceTypeAnimGraph);
    features_.CreateInstance(hero.playback, &missing, "lower");
    EXPECT_EQ(graph->Definitions().Count(), 2u) << "no resource of that name: nothing built";
    features_.DestroyInstance(hero.playback, &handle);
    EXPECT_EQ(graph->Definitions().Count(), 1u);
    EXPECT_EQ(graph->Definitions()[0], graph->TopDefinition()) << "the top graph goes only with the stop";

    EXPECT_EQ(features_.CurrentEventName(hero.playback), nullptr);
    features_.SendEvent(hero.playback, "Transition");
    Frame(hero, 1.0f);
    ASSERT_NE(features_.CurrentEventName(hero.playback), nullptr);
    EXPECT_STREQ(features_.CurrentEventName(hero.playback), "left");

    hero.StopGraph();
    EXPECT_EQ(graph->Definitions().Count(), 0u);
    hero.DetachPlayback();
    hero.actor = nullptr;
    handle.data = nullptr;
}

TEST_F(AnimGraphPlayback, ALibraryWhosePlaybacksAreNoGraphsAnswersNoneOfTheGraphCalls)
{
    LoadGraph();
    test_support::RecordingActorLibrary library;  // installed while it lives
    CQPlaybackActorInstance hero(0, "hero", 1, 0, 0);
    ASSERT_NE(hero.playback, nullptr);
    EXPECT_EQ(GetActorLibrary().PlaybackGraph(hero.playback), nullptr);
    CQGenericResource handle(0, PackedNameHash("herograph"), kResourceTypeAnimGraph);
    handle.data = bkFindResource(PackedNameHash("herograph"), kResourceANMG, 0);
    handle.flags |= kResBound;
    // None of these may take the library's own playback record for a graph.
    features_.SendEvent(hero.playback, "Bump");
    features_.CreateInstance(hero.playback, &handle, "upper");
    features_.Attach(hero.playback, "root", &handle);
    features_.Detach(hero.playback, "root", &handle);
    features_.DestroyInstance(hero.playback, &handle);
    EXPECT_EQ(features_.CurrentEventName(hero.playback), nullptr);
    EXPECT_EQ(hero.StartGraph(&handle, 0), 0);
    EXPECT_EQ(library.PlaybackIsPlaying(hero.playback), 0);
    handle.data = nullptr;
}

} // namespace
} // namespace resource_tests
