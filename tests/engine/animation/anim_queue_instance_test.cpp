// Anim-tree instances with the playback graph switch on: the instance makes a queue player,
// starts it at the bind with the instance's slot count, plays every request through it
// (a request that lets the playing animation go on waits behind it), feeds it each frame
// and stops it at the unbind. With the switch off nothing of it exists.

#include "../resources/model_fixture.h"

#include "engine/animation/actor.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/playback/anim_queue_player.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"
#include "support/actor_ptr.h"
#include "support/hero_model.h"
#include "support/playback_test_nodes.h"

#include "engine/animation/actor_fixture.h"

#include <memory>

namespace model_tests {
namespace {

using test_support::ActorPtr;
using test_support::HeroModel;
using test_support::QueueTestAnimNode;

// The same three animations as the engine's own records, on an actor of the engine's own.
test_support::ActorDataDesc RealHeroDesc()
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(2, 0);
    const char* names[] = {"idle", "run", "wave"};
    const int32_t ranges[][2] = {{0, 1024}, {0, 2048}, {1024, 3072}};
    for (int i = 0; i < 3; ++i) {
        test_support::ActorAnimDesc anim;
        anim.name = names[i];
        anim.firstFrame = ranges[i][0];
        anim.lastFrame = ranges[i][1];
        desc.anims.push_back(anim);
    }
    return desc;
}

// The recording library, except that the queue player gets a real actor and real animation
// records to work on.
class RealRecordLibrary : public test_support::RecordingActorLibrary {
public:
    RealRecordLibrary(const ActorData* data, Actor* actor) : data_(data), actor_(actor) {}
    Actor* ActorRecord(bActor*) override { return actor_; }
    bool GetModelAnimation(const void* model, int index, AnimationEntry* out) override
    {
        if (!RecordingActorLibrary::GetModelAnimation(model, index, out))
            return false;
        if (uint32_t(index) < data_->animCount)
            out->record = &data_->anims[index];
        return true;
    }

private:
    const ActorData* data_;
    Actor* actor_;
};

// The real actor data and actor the recording library hands the queue player.
struct RealHero {
    animation_test::FixedActorData data{RealHeroDesc()};
    ActorPtr real{data.get() != nullptr ? bCreateActor(nullptr, data.get(), 1, 0, 0, 0) : nullptr};
    RealRecordLibrary library{data.get(), real.get()};
};

class ScopedPlaybackSwitch {
public:
    explicit ScopedPlaybackSwitch(int32_t value) : saved_(gPlaybackGraphSwitch) { gPlaybackGraphSwitch = value; }
    ~ScopedPlaybackSwitch() { gPlaybackGraphSwitch = saved_; }
    ScopedPlaybackSwitch(const ScopedPlaybackSwitch&) = delete;
    ScopedPlaybackSwitch& operator=(const ScopedPlaybackSwitch&) = delete;

private:
    int32_t saved_;
};

class AnimQueueInstanceTest : public PackageModelTest {
protected:
    CQAnimTreeActorInstance* Make(int16_t slots)
    {
        auto* instance = new CQAnimTreeActorInstance(0, "hero", slots, 0, kOptLinkAnimData);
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
};

TEST_F(AnimQueueInstanceTest, WithTheSwitchOffThereIsNoPlayer)
{
    auto* hero = Make(2);
    EXPECT_EQ(hero->queuePlayer, nullptr);
    hero->Release();
}

TEST_F(AnimQueueInstanceTest, ALibraryWithoutActorRecordsKeepsTheSlotsEvenWithTheSwitchOn)
{
    ScopedPlaybackSwitch playbackSwitch(1);
    test_support::ScopedQueueNodeTypes types;
    auto* hero = Make(2);
    ASSERT_NE(hero->queuePlayer, nullptr);
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    EXPECT_FALSE(hero->queuePlayer->Running());
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.0f, 1.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(actors_.CountCalls("PlayActorAnimation"), 1);
    hero->Release();
}

TEST_F(AnimQueueInstanceTest, WithTheSwitchOnTheInstanceCreatesStartsAndFeedsAPlayer)
{
    ScopedPlaybackSwitch playbackSwitch(1);
    test_support::ScopedQueueNodeTypes types;
    RealHero realHero;
    ASSERT_NE(realHero.real, nullptr);
    const animation_test::FixedActorData& data = realHero.data;
    Actor* real = realHero.real.get();
    RealRecordLibrary& library = realHero.library;

    auto* hero = Make(3);
    ASSERT_NE(hero->queuePlayer, nullptr);
    EXPECT_FALSE(hero->queuePlayer->Running()) << "started at the bind";
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    CQAnimQueuePlayer* player = hero->queuePlayer;
    ASSERT_TRUE(player->Running());
    EXPECT_EQ(player->RootLayout().childCount, 3) << "the instance's slot count";
    EXPECT_EQ(player->RootLayout().actorNodeCount, 2);

    // A request that replaces what plays cross-fades at once; one that lets it go on waits.
    ASSERT_EQ(hero->QueueAnim(HashName("run"), 1, 0, 0.3f, 1.0f, 0.0f, nullptr), 1);
    PlaybackNodeLink* run = player->controller.current;
    ASSERT_NE(run, nullptr);
    auto* runNode = static_cast<QueueTestAnimNode*>(run->child);
    EXPECT_EQ(runNode->play.animation, &data->anims[1]);
    EXPECT_EQ(runNode->play.playMode, 3);
    EXPECT_EQ(runNode->play.repeatCount, 1);
    EXPECT_EQ(runNode->play.startPhase, 0.0f);
    EXPECT_EQ(TransitionBits(runNode), 0u);
    ASSERT_EQ(hero->QueueAnim(HashName("wave"), 1, kAnimContinueSlots, 0.3f, 1.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(player->controller.current, run);
    ASSERT_EQ(player->Root()->ChildCount(), 2);
    EXPECT_EQ(TransitionBits(player->Root()->LastLink()->child), kTransitionQueued);
    EXPECT_EQ(library.CountCalls("PlayActorAnimation"), 0) << "the slots stay unused";
    // What plays is what the queue's current child plays.
    EXPECT_EQ(hero->IsPlayingAnimation(HashName("run")), 1);
    EXPECT_EQ(hero->IsPlayingAnimation(HashName("wave")), 0);
    EXPECT_EQ(hero->HasActiveAnimation(), 1);
    EXPECT_NE(hero->stateFlags & kInstAnimating, 0u);

    // Each frame the instance runs the player: the run (2 frames long) plays one frame, then
    // ends after one more, and the wave plays the rest of that step.
    hero->AnimateActor(1.0f);
    EXPECT_FLOAT_EQ(runNode->framesReceived, 1.0f);
    EXPECT_EQ(real->lastStep, 1.0f);
    hero->AnimateActor(2.0f);
    ASSERT_NE(player->controller.current, run);
    auto* waveNode = static_cast<QueueTestAnimNode*>(player->controller.current->child);
    EXPECT_EQ(waveNode->play.animation, &data->anims[2]);
    EXPECT_EQ(hero->IsPlayingAnimation(HashName("wave")), 1);
    EXPECT_FLOAT_EQ(runNode->framesReceived, 3.0f);
    EXPECT_FLOAT_EQ(waveNode->framesReceived, 1.0f);
    EXPECT_EQ(real->lastStep, 2.0f);

    // A new default animation is the queue's fallback.
    hero->SetDefaultAnimation(HashName("idle"), 0, 0);
    EXPECT_EQ(player->controller.defaultAnimation, &data->anims[0]);
    hero->SetDefaultAnimation(0, 0, 0);
    EXPECT_EQ(player->controller.defaultAnimation, nullptr);

    // Stopping the animations empties the queue; the unbind stops the player.
    hero->StopAnimations();
    EXPECT_EQ(player->Root()->ChildCount(), 0);
    EXPECT_EQ(hero->HasActiveAnimation(), 0);
    EXPECT_EQ(hero->IsPlayingAnimation(HashName("wave")), 0);
    UnloadHero();
    Pump();
    EXPECT_FALSE(player->Running());
    hero->Release();
}

// In queue mode the positions are the queue's current child's: its phase is the progress,
// a position or a fraction moves it, and an animation other than the one playing is not moved.
TEST_F(AnimQueueInstanceTest, WithTheSwitchOnPositionsAreTheQueuesCurrentChilds)
{
    ScopedPlaybackSwitch playbackSwitch(1);
    test_support::ScopedQueueNodeTypes types;
    RealHero realHero;
    ASSERT_NE(realHero.real, nullptr);
    const animation_test::FixedActorData& data = realHero.data;
    RealRecordLibrary& library = realHero.library;
    auto* hero = Make(3);
    LoadHero();
    ASSERT_TRUE(hero->IsBound());
    CQAnimQueuePlayer* player = hero->queuePlayer;
    ASSERT_TRUE(player != nullptr && player->Running());
    ASSERT_EQ(hero->QueueAnim(HashName("wave"), 1, 0, 0.0f, 1.0f, 0.0f, nullptr), 1);
    auto* wave = static_cast<QueueTestAnimNode*>(player->controller.current->child);
    ASSERT_EQ(wave->play.animation, &data->anims[2]);

    hero->PlayAnimAt(HashName("wave"), 0.25f);
    EXPECT_FLOAT_EQ(wave->time.Phase(), 0.25f);
    EXPECT_FLOAT_EQ(hero->GetAnimProgress(), 0.25f);
    EXPECT_EQ(library.CountCalls("SetAnimFrameByFraction"), 0) << "the pose is the queue's";
    // Another animation than the one playing leaves the place alone.
    hero->PlayAnimAt(HashName("run"), 0.75f);
    EXPECT_FLOAT_EQ(hero->GetAnimProgress(), 0.25f);
    // Past either end the phase holds at the end.
    hero->PlayAnimAt(HashName("wave"), 1.5f);
    EXPECT_FLOAT_EQ(hero->GetAnimProgress(), 1.0f);
    EXPECT_EQ(library.CountCalls("SetActorSlotTime"), 0);
    hero->SetAnimPosition(0.0f);
    EXPECT_FLOAT_EQ(hero->GetAnimProgress(), 0.0f);

    // A copy of the pose takes the other queue's current play at its place.
    hero->PlayAnimAt(HashName("wave"), 0.5f);
    auto* twin = Make(3);
    ASSERT_TRUE(twin->IsBound());
    ASSERT_TRUE(twin->queuePlayer != nullptr && twin->queuePlayer->Running());
    twin->CopyPoseFrom(hero, 0, 1);
    ASSERT_NE(twin->queuePlayer->controller.current, nullptr);
    auto* copied = static_cast<QueueTestAnimNode*>(twin->queuePlayer->controller.current->child);
    EXPECT_EQ(copied->play.animation, &data->anims[2]);
    EXPECT_FLOAT_EQ(twin->GetAnimProgress(), 0.5f);
    twin->Release();
    hero->StopAnimations();
    EXPECT_EQ(hero->GetAnimProgress(), 0.0f) << "nothing plays";
    UnloadHero();
    Pump();
    hero->Release();
}

} // namespace
} // namespace model_tests
