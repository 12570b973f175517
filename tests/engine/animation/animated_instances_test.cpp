// Animated model instances: requests queued before the bind and played after it, the blend
// scaled by the level of detail, start positions, the return to the default animation, the
// requests saved when the animation data goes; the anim-graph and playback kinds.

#include "../resources/model_fixture.h"

#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/hero_model.h"

namespace model_tests {
namespace {

using test_support::FakeActor;
using test_support::HeroModel;
using test_support::RecordingActorLibrary;

const void* RecordOf(int index)
{
    const auto* data = reinterpret_cast<const TestModel*>(bkFindResource(HashName("hero"), kResourceTypeActor, 0));
    return data != nullptr ? data->animations[index].record : nullptr;
}

class AnimatedTest : public PackageModelTest {
protected:
    template <typename Kind>
    Kind* Make(int16_t slots, uint32_t state, uint32_t options = kOptLinkAnimData)
    {
        auto* instance = new Kind(0, "hero", slots, state, options);
        EXPECT_EQ(CQResource::Register(instance, kAnyPackage, 0, 4, 0, 0), instance);
        Transform* transform = MakeTransform(0.0f, 0.0f, 5.0f);
        instance->SetTransform(transform);
        transform->Release(0);
        return instance;
    }
    void LoadHero()
    {
        loader_->files["level"] = ModelPackage({HeroModel()});
        ASSERT_NE(Request("level"), nullptr);
        Pump();
    }
    void UnloadHero() { ASSERT_NE(handler_->RequestPackage("level", 0, nullptr, 1, 0, nullptr), nullptr); }
    // The instance after its first frame: blends are no longer cuts.
    static void PastFirstFrame(CQActorInstance& instance) { instance.stateFlags &= ~kInstFirstFrame; }
};

TEST_F(AnimatedTest, ARequestMadeBeforeTheBindPlaysAfterItWithoutBlendingAndASecondOneReplacesIt)
{
    auto* hero = Make<CQAnimTreeActorInstance>(2, kInstQueueRequests);
    ASSERT_NE(hero->animData, nullptr);
    EXPECT_EQ(hero->kind, kInstanceKindAnimTree);
    EXPECT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.3f, 1.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(hero->QueueAnim(HashName("wave"), 2, 0, 0.3f, 2.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(hero->requestCount, 1);
    EXPECT_EQ(actors_.CountCalls("PlayActorAnimation"), 0);

    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    ASSERT_TRUE(hero->animData->IsBound());
    EXPECT_EQ(hero->stateFlags & kInstAnimDataBound, kInstAnimDataBound);
    EXPECT_EQ(actors_.Calls("BindActorAnimations").back(), "BindActorAnimations(hero)");
    // wave: speed 2 at a rate of 2^21 is 1 in slot units; a cut; no variant group, so it
    // plays once.
    EXPECT_EQ(actors_.Calls("PlayActorAnimation"),
              (std::vector<std::string>{"PlayActorAnimation(mode=1,speed=1,start=-1,blend=0,slot=1)"}));
    EXPECT_EQ(hero->requestCount, 0);
    ActorSlot slot{};
    ASSERT_TRUE(actors_.GetActorSlot(hero->actor, actors_.ActorCurrentSlot(hero->actor), &slot));
    EXPECT_EQ(slot.record, RecordOf(2));
    EXPECT_EQ(hero->IsPlayingAnimation(HashName("wave")), 1);
    hero->Release();
}

TEST_F(AnimatedTest, WithoutQueueingOrRoomARequestIsRefused)
{
    auto* plain = Make<CQAnimTreeActorInstance>(2, 0);
    EXPECT_EQ(plain->QueueAnim(HashName("run"), 1, 0, 0.3f, 1.0f, 0.0f, nullptr), 0);
    auto* tight = Make<CQAnimTreeActorInstance>(1, kInstQueueRequests);
    EXPECT_EQ(tight->QueueAnim(HashName("run"), 1, 0, 0.3f, 1.0f, 0.0f, nullptr), 1);
    // With "continue" the queue is kept, and it holds one request per slot.
    EXPECT_EQ(tight->QueueAnim(HashName("wave"), 1, kAnimContinueSlots, 0.3f, 1.0f, 0.0f, nullptr), 0);
    EXPECT_EQ(tight->requestCount, 1);
    plain->Release();
    tight->Release();
}

struct BlendCase {
    const char* name;
    int level;
    float blendTime;
    const char* expected;
};

void PrintTo(const BlendCase& c, std::ostream* out)
{
    *out << c.name;
}

class Blend : public AnimatedTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blend, TheBlendGrowsWithTheLevelAndBecomesACutAboveOne)
{
    auto* hero = Make<CQAnimTreeActorInstance>(1, 0);
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    PastFirstFrame(*hero);
    hero->currentLevel = int8_t(GetParam().level);
    actors_.calls.clear();
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, GetParam().blendTime, 1.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(actors_.Calls("PlayActorAnimation"), (std::vector<std::string>{GetParam().expected}));
    hero->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Blend,
    ::testing::Values(BlendCase{"level_0", 0, 0.3f, "PlayActorAnimation(mode=2,speed=1,start=-1,blend=0.3,slot=1)"},
                      BlendCase{"level_2_short", 2, 0.3f, "PlayActorAnimation(mode=2,speed=1,start=-1,blend=0.9,slot=1)"},
                      BlendCase{"level_2_long_is_a_cut", 2, 0.5f,
                                "PlayActorAnimation(mode=1,speed=1,start=-1,blend=0,slot=1)"},
                      BlendCase{"no_blend_is_a_cut", 1, 0.0f,
                                "PlayActorAnimation(mode=1,speed=1,start=-1,blend=0,slot=1)"}),
    test_support::CaseNameFrom(&BlendCase::name));

TEST_F(AnimatedTest, ANegativeSpeedStartsAtTheLastFrameAndAFractionPartWayIn)
{
    auto* hero = Make<CQAnimTreeActorInstance>(1, 0);
    LoadHero();
    PastFirstFrame(*hero);
    actors_.calls.clear();
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.0f, -1.0f, 0.0f, nullptr), 1);
    ASSERT_EQ(hero->QueueAnim(HashName("wave"), 1, kAnimContinueSlots, 0.0f, 1.0f, 0.25f, nullptr), 1);
    EXPECT_EQ(actors_.Calls("PlayActorAnimation"),
              (std::vector<std::string>{"PlayActorAnimation(mode=1,speed=-1,start=2048,blend=0,slot=1)",
                                        "PlayActorAnimation(mode=1,speed=0.5,start=1536,blend=0,slot=1)"}));
    // The second request let the first slot play on.
    EXPECT_EQ(actors_.CountCalls("StopActorAnimations"), 1);
    EXPECT_EQ(actors_.CountCalls("ContinueActorSlots"), 1);
    hero->Release();
}

TEST_F(AnimatedTest, TheEndOfTheLastAnimationReturnsToTheDefaultWithATwelfthOfASecondBlend)
{
    auto* hero = Make<CQAnimTreeActorInstance>(1, 0);
    LoadHero();
    PastFirstFrame(*hero);
    hero->SetDefaultAnimation(HashName("idle"), 1, 0);
    ASSERT_EQ(actors_.Calls("PlayActorAnimation").back(),
              "PlayActorAnimation(mode=2,speed=1,start=-1,blend=0.12,slot=1)");
    EXPECT_EQ(hero->HasActiveAnimation(), 0) << "the default does not count";
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.0f, 1.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(hero->HasActiveAnimation(), 1);
    EXPECT_EQ(hero->stateFlags & kInstAnimating, kInstAnimating);

    const int plays = actors_.CountCalls("PlayActorAnimation");
    actors_.EndSlot(hero->actor, actors_.ActorCurrentSlot(hero->actor));
    ASSERT_EQ(actors_.CountCalls("PlayActorAnimation"), plays + 1);
    EXPECT_EQ(actors_.Calls("PlayActorAnimation").back(),
              "PlayActorAnimation(mode=2,speed=1,start=-1,blend=0.12,slot=1)");
    ActorSlot slot{};
    ASSERT_TRUE(actors_.GetActorSlot(hero->actor, actors_.ActorCurrentSlot(hero->actor), &slot));
    EXPECT_EQ(slot.record, RecordOf(0));

    // An animation given with a listener tells the listener; the default does not return.
    struct Heard {
        int calls = 0;
        CQActorInstance* instance = nullptr;
    } heard;
    AnimListener listener{hero,
                          [](void*, CQActorInstance* instance, int32_t, uintptr_t user) {
                              auto* into = reinterpret_cast<Heard*>(user);
                              ++into->calls;
                              into->instance = instance;
                          },
                          reinterpret_cast<uintptr_t>(&heard)};
    ASSERT_EQ(hero->QueueAnim(HashName("wave"), 1, 0, 0.0f, 1.0f, 0.0f, &listener), 1);
    const int before = actors_.CountCalls("PlayActorAnimation");
    actors_.EndSlot(hero->actor, actors_.ActorCurrentSlot(hero->actor));
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.instance, hero);
    EXPECT_EQ(actors_.CountCalls("PlayActorAnimation"), before);
    hero->Release();
}

TEST_F(AnimatedTest, WhatPlaysWhenTheDataGoesIsAskedForAgainWhenItComesBack)
{
    auto* hero = Make<CQAnimTreeActorInstance>(2, kInstQueueRequests);
    LoadHero();
    PastFirstFrame(*hero);
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.0f, 2.0f, 0.0f, nullptr), 1);
    UnloadHero();
    EXPECT_FALSE(hero->IsBound());
    ASSERT_EQ(hero->requestCount, 1);
    EXPECT_EQ(hero->queue[0].animation, HashName("run"));
    EXPECT_EQ(hero->queue[0].playType, 1);
    EXPECT_FLOAT_EQ(hero->queue[0].speed, 2.0f);
    EXPECT_EQ(hero->stateFlags & kInstAnimating, 0u);

    actors_.calls.clear();
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    EXPECT_EQ(actors_.Calls("PlayActorAnimation"),
              (std::vector<std::string>{"PlayActorAnimation(mode=1,speed=2,start=-1,blend=0,slot=1)"}));
    hero->Release();
}

TEST_F(AnimatedTest, AnAnimGraphInstancePlaysItsDefaultOnTheWholeTreeAndCrossFadesNodes)
{
    auto* hero = Make<CQAnimGraphActorInstance>(1, 0);
    EXPECT_EQ(hero->kind, kInstanceKindAnimGraph);
    EXPECT_EQ(hero->options & kOptAnimGraph, kOptAnimGraph);
    hero->SetDefaultAnimation(HashName("idle"), 1, 0);
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    EXPECT_EQ(RecordingActorLibrary::Of(hero->actor)->creationFlags & kCreateAnimGraph, kCreateAnimGraph);
    EXPECT_EQ(actors_.Calls("StartNodeAnimation"),
              (std::vector<std::string>{"StartNodeAnimation(1,1,0,255)"}));
    EXPECT_EQ(actors_.Calls("SetNodeBlend"), (std::vector<std::string>{"SetNodeBlend(1,0,0,4096)"}));
    EXPECT_EQ(hero->HasActiveAnimation(), 1);

    actors_.calls.clear();
    ASSERT_EQ(hero->CrossFadeNodeAnimation(nullptr, HashName("run"), 0.5f, 1.0f, 0.0f, 1, 0.25f), 1);
    EXPECT_EQ(actors_.calls, (std::vector<std::string>{"FadeOutActiveNodes(0.25)", "CreateAnimState(tree)",
                                                        "SetNodeBlend(1,0.25,0,4096)",
                                                        "StartNodeAnimation(0.5,1,0,1)"}));
    EXPECT_EQ(hero->CrossFadeNodeAnimation(nullptr, HashName("swim"), 0.5f, 1.0f, 0.0f, 1, 0.25f), 0);

    // The tree advances only when the instance's turn has come.
    actors_.calls.clear();
    hero->skipCounter = 0;
    hero->currentLevel = 0;
    EXPECT_EQ(hero->AdvanceAnimation(0.02f), 1);
    EXPECT_EQ(hero->ApplyAnimation(), 1);
    hero->stateFlags |= kInstPrepared;
    EXPECT_EQ(hero->FinishAnimation(0.02f), 1);
    EXPECT_EQ(hero->stateFlags & (kInstPrepared | kInstPoseDirtyOnce), kInstPoseDirtyOnce);
    hero->StopAllNodes();
    EXPECT_EQ(hero->HasActiveAnimation(), 0);
    EXPECT_EQ(hero->AdvanceAnimation(0.02f), 0);
    hero->Release();
}

TEST_F(AnimatedTest, APlaybackInstanceHasOneSlotAndPreparesThroughItsPlayback)
{
    auto* hero = Make<CQPlaybackActorInstance>(4, 0);
    EXPECT_EQ(hero->kind, kInstanceKindPlayback);
    EXPECT_EQ(hero->slotCount, 1);
    EXPECT_NE(hero->GetAnimGraph(), nullptr);
    EXPECT_EQ(actors_.livePlaybacks, 1);
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    actors_.calls.clear();
    hero->PrepareActor(1, 0);
    EXPECT_EQ(actors_.calls, (std::vector<std::string>{"PlaybackBeginPrepare", "PrepActorNodes",
                                                        "PlaybackEndPrepare"}));
    hero->stateFlags |= kInstAnimating;
    hero->skipCounter = 5;
    actors_.calls.clear();
    hero->AnimateActor(0.02f);
    EXPECT_EQ(actors_.calls, (std::vector<std::string>{"EvaluateActor(0.02)"}));
    hero->Release();
    EXPECT_EQ(actors_.livePlaybacks, 0);
}

// Whether anything plays: an anim-tree instance counts its default animation (which
// HasActiveAnimation leaves out) and any slot; an anim-graph instance its active nodes; a
// playback instance its playback's own state.
TEST_F(AnimatedTest, IsAnimatingAsksWhatDrivesEachKind)
{
    auto* tree = Make<CQAnimTreeActorInstance>(2, 0);
    tree->SetDefaultAnimation(HashName("idle"), 1, 0);
    auto* graph = Make<CQAnimGraphActorInstance>(1, 0);
    graph->SetDefaultAnimation(HashName("idle"), 1, 0);
    auto* playback = Make<CQPlaybackActorInstance>(1, 0);
    EXPECT_EQ(tree->IsAnimating(), 0) << "no actor before the bind";
    LoadHero();
    ASSERT_TRUE(tree->IsBound());
    ASSERT_TRUE(graph->IsBound());
    ASSERT_TRUE(playback->IsBound());

    EXPECT_EQ(tree->HasActiveAnimation(), 0) << "only the default plays";
    EXPECT_EQ(tree->IsAnimating(), 1);
    // A slot that is not the current one still plays.
    FakeActor* actor = RecordingActorLibrary::Of(tree->actor);
    ASSERT_EQ(actor->slots.size(), 2u);
    actor->slots[1] = actor->slots[size_t(actor->currentSlot)];
    actor->slots[size_t(actor->currentSlot)].active = 0;
    actor->currentSlot = 0;
    EXPECT_EQ(tree->IsAnimating(), 1);
    tree->StopAnimations();
    EXPECT_EQ(tree->IsAnimating(), 0);

    EXPECT_EQ(graph->IsAnimating(), 1);
    graph->StopAllNodes();
    EXPECT_EQ(graph->IsAnimating(), 0);

    EXPECT_EQ(playback->IsAnimating(), 0);
    RecordingActorLibrary::SetPlaybackPlaying(playback->GetAnimGraph(), 1);
    EXPECT_EQ(playback->IsAnimating(), 1);
    RecordingActorLibrary::SetPlaybackPlaying(playback->GetAnimGraph(), 0);
    EXPECT_EQ(playback->IsAnimating(), 0);
    tree->Release();
    graph->Release();
    playback->Release();
}

} // namespace
} // namespace model_tests
