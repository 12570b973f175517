#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/package_user_data.h"
#include "maths/scalar.h"
#include "platform/kernel/log/events.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/memory_system.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

struct Note {
    int reason;
    std::string anim;
    uintptr_t user;
};
std::vector<Note>* gNotes = nullptr;
int gStopAt = -1;

std::string AnimName(const ActorAnim* anim)
{
    const char* names[] = {"a", "b", "c", "d", "e"};
    return anim != nullptr && anim->index < 5 ? names[anim->index] : "?";
}

int Record(int reason, Actor*, const ActorAnim* anim, uintptr_t user)
{
    gNotes->push_back({reason, AnimName(anim), user});
    return int(gNotes->size()) == gStopAt ? 1 : 0;
}

// Animations "a" (frames 0-10), "b" (20-30), "c" and "d" (a variant group, 40-50 and 60-70)
// and "e" (80-90) of a two-node actor; "b" carries event keys on node 1.
ActorDataDesc PlaybackDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    const int32_t ranges[5][2] = {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {80, 90}};
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        ActorAnimDesc anim;
        anim.name = names[i];
        anim.firstFrame = KeyTimeOfFrame(ranges[i][0]);
        anim.lastFrame = KeyTimeOfFrame(ranges[i][1]);
        anim.channelNodes = {1};
        ActorChannelDesc keys;
        keys.positionTimes = {uint16_t(ranges[i][0]), uint16_t(ranges[i][1])};
        keys.positions = {{0, 0, 0}, {uint16_t(10 * (i + 1)), 0, 0}};
        anim.channels = {keys};
        desc.anims.push_back(anim);
    }
    desc.anims[2].group = "cd";
    desc.anims[2].groupCount = 2;
    desc.anims[3].group = "cd";
    desc.anims[3].groupIndex = 1;
    desc.anims[3].groupCount = 2;
    desc.nodes[1].flags = kDataNodePositionKeys;
    desc.nodes[1].keys = {{20, kEventKeyNamed, "start", 0}, {25, kEventKeyNamed, "middle", 0},
                          {30, kEventKeyNamed, "end", 0}};
    return desc;
}

class ActorSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(bkRegisterEvent(kAnimEventName), 1);
        queue_ = bkAddEventQueue(kAnimEventName, 16, 0, 1);
        ASSERT_NE(queue_, nullptr);
        data_ = std::make_unique<FixedActorData>(PlaybackDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 3, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        gNotes = &notes_;
        gStopAt = -1;
    }
    void TearDown() override
    {
        gNotes = nullptr;
        actor_.reset();
        data_.reset();
        bkRemoveEventClient(&queue_);
        bkDeleteEvent(kAnimEventName);
    }
    const ActorAnim* Anim(int i) const { return &(*data_)->anims[i]; }
    std::vector<std::string> Events()
    {
        std::vector<std::string> out;
        char parameter[kEventParameterSize];
        while (bkGetQueuedEvent(queue_, parameter, nullptr) == 1)
            out.push_back(parameter);
        return out;
    }
    std::string EventText(const char* name, int node)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "%08" PRIxPTR " %08" PRIxPTR " %s", reinterpret_cast<uintptr_t>(actor_.get()),
                      reinterpret_cast<uintptr_t>(&actor_->nodes[node]), name);
        return text;
    }

    EventClient* queue_ = nullptr;
    std::unique_ptr<FixedActorData> data_;
    ActorPtr actor_;
    std::vector<Note> notes_;
};

TEST_F(ActorSlots, QueueRefusesOtherKindsAndAFullRing)
{
    EXPECT_EQ(bQueueActorAnim(actor_.get(), 0, Anim(0), 1024, -1, 0, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(bQueueActorAnim(actor_.get(), 3, Anim(0), 1024, -1, 0, 0, nullptr, 0, 1), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(i), 1024, -1, 0, 0, nullptr, 0, 1), 1);
    EXPECT_EQ(bQueueActorAnim(actor_.get(), kSlotBlend, Anim(3), 1024, -1, 0.5f, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(actor_->slots[1].time, Anim(1)->firstFrame);
    EXPECT_NE(actor_->slots[1].flags & kSlotFirstAdvance, 0);
}

TEST_F(ActorSlots, LandingOnTheLastFrameNeitherWrapsNorFinishes)
{
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(0), 1024, -1, 0, 0, Record, 7, 1), 1);
    EXPECT_EQ(bAdvanceActor(actor_.get(), 10.0f), 0);
    EXPECT_EQ(actor_->slots[0].time, Anim(0)->lastFrame);
    EXPECT_EQ(actor_->slots[0].active, 1);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].reason, kNotifyCurrent);
    bAdvanceActor(actor_.get(), 0.5f);
    ASSERT_EQ(notes_.size(), 2u);
    EXPECT_EQ(notes_[1].reason, kNotifyFinished);
    EXPECT_EQ(notes_[1].user, 7u);
    EXPECT_EQ(actor_->slots[0].active, 0);
    // The pose holds the last frame.
    EXPECT_EQ(actor_->currentFrame, Anim(0)->lastFrame);
}

struct SnapCase {
    const char* name;
    float step;
    KeyTime expected;
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}
class ActorSnap : public ActorSlots, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(ActorSnap, SnapsToTheNearerKeyHalvesUp)
{
    // Key step 2048 on "e"; its range starts at frame 80.
    const_cast<ActorAnim*>(Anim(4))->keyStep = 2048;
    actor_->flags |= kActorSnapToKeys;
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(4), 1, -1, 0, 0, nullptr, 0, 1), 1);
    bAdvanceActor(actor_.get(), GetParam().step);
    EXPECT_EQ(actor_->slots[0].time - Anim(4)->firstFrame, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, ActorSnap,
                         ::testing::Values(SnapCase{"HalfGoesUp", 3072.0f, 4096}, SnapCase{"JustBelowKey", 2047.0f, 2048},
                                           SnapCase{"SmallRemainderDown", 5000.0f, 4096},
                                           SnapCase{"OnKey", 2048.0f, 2048}),
                         CaseNameFrom(&SnapCase::name));

TEST_F(ActorSlots, TwoPlaysWrapThenFinishIntoTheNextSlot)
{
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(0), 1024, -1, 0, 0, Record, 1, 2), 1);
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(4), 1024, -1, 0, 0, Record, 2, 1), 1);
    bAdvanceActor(actor_.get(), 6.0f);
    bAdvanceActor(actor_.get(), 6.0f);   // past the end: wraps to frame 2
    bAdvanceActor(actor_.get(), 16.0f);  // half the step ends "a", the other half plays "e"
    std::vector<int> reasons;
    std::vector<uintptr_t> users;
    for (const Note& n : notes_) {
        reasons.push_back(n.reason);
        users.push_back(n.user);
    }
    EXPECT_EQ(reasons, (std::vector<int>{kNotifyCurrent, kNotifyWrapped, kNotifyFinished, kNotifyCurrent}));
    EXPECT_EQ(users, (std::vector<uintptr_t>{1, 1, 1, 2}));
    EXPECT_EQ(actor_->currentSlot, 1);
    EXPECT_EQ(actor_->slots[1].time, Anim(4)->firstFrame + KeyTimeOfFrame(8));
}

TEST_F(ActorSlots, DispatchStopsAtTheFirstNonZeroAnswer)
{
    gStopAt = 1;
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(0), 1024, -1, 0, 0, Record, 1, 1), 1);
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(4), 1024, -1, 0, 0, Record, 2, 1), 1);
    bAdvanceActor(actor_.get(), 12.0f);
    EXPECT_EQ(notes_.size(), 1u);
}

TEST_F(ActorSlots, EventAtTheStartFiresOnTheFirstAdvanceOnly)
{
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(1), 1024, -1, 0, kSlotLoop, nullptr, 0, 1), 1);
    bAdvanceActor(actor_.get(), 2.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{EventText("start", 1)}));
    bAdvanceActor(actor_.get(), 2.0f);
    EXPECT_TRUE(Events().empty());
    bAdvanceActor(actor_.get(), 1.0f);  // frame 25
    EXPECT_EQ(Events(), (std::vector<std::string>{EventText("middle", 1)}));
    bAdvanceActor(actor_.get(), 7.0f);  // frame 32 wraps to 22: keys after 25 and up to 22, in stored order
    EXPECT_EQ(Events(), (std::vector<std::string>{EventText("start", 1), EventText("end", 1)}));
}

TEST_F(ActorSlots, BlendPassingOneGoesOnAsAPlayInTheSameAdvance)
{
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotBlend, Anim(4), 1024, -1, 0.25f, 0, nullptr, 0, 1), 1);
    bAdvanceActor(actor_.get(), 8.0f);  // reaches 1 after 4 frames, then plays 4
    EXPECT_EQ(actor_->slots[0].kind, kSlotPlay);
    EXPECT_EQ(actor_->slots[0].time, Anim(4)->firstFrame + KeyTimeOfFrame(4));
}

TEST_F(ActorSlots, VariantsOfTwoAlternateWithoutRepeats)
{
    bkRandomSeed = 99;
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(2), 1024, -1, 0,
                              kSlotLoop | kSlotRandomVariant | kSlotNoRepeatVariant, nullptr, 0, 1),
              1);
    std::vector<uint32_t> played;
    for (int i = 0; i < 6; ++i) {
        bAdvanceActor(actor_.get(), 11.0f);
        played.push_back(actor_->slots[0].anim->index);
    }
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_NE(played[i], played[i - 1]) << i;
}

TEST_F(ActorSlots, StopCallsBackAtOnceWithReasonOne)
{
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(0), 1024, -1, 0, 0, Record, 5, 1), 1);
    ASSERT_EQ(bQueueActorAnim(actor_.get(), kSlotPlay, Anim(1), 1024, -1, 0, 0, Record, 6, 1), 1);
    bStopActorAnims(actor_.get(), 1);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].reason, kNotifyStopped);
    EXPECT_EQ(notes_[0].user, 6u);
    EXPECT_EQ(actor_->slots[0].active, 1);
    bStopActorAnims(actor_.get(), 0);
    EXPECT_EQ(notes_.size(), 2u);
    EXPECT_EQ(actor_->previousSlot, 255);
    const ActorAnim* current = nullptr;
    EXPECT_EQ(bGetCurrentAnim(actor_.get(), &current), 0);
}

TEST_F(ActorSlots, ZeroStepResetsRootMotionAndChannelActorsAnswerOne)
{
    actor_->motionTranslation = {5, 5, 5, 1};
    EXPECT_EQ(bAdvanceActor(actor_.get(), 0.0f), 0);
    EXPECT_EQ(actor_->motionTranslation.x, 0.0f);
    EXPECT_NE(actor_->flags & kActorAdvanced, 0);
    ActorPtr channels(bCreateActor(nullptr, data_->get(), 2, 0, kCreateActorChannels, 0));
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(bAdvanceActor(channels.get(), 1.0f), 1);
    EXPECT_EQ(channels->firstChannel[0].mode, 3);
    EXPECT_EQ(channels->firstChannel[0].channelWeights[1], 255);
}

struct Fired {
    void* actor;
    void* node;
    int anim;
    int zero;
    int from;
    int to;
    int one;
};
std::vector<Fired>* gFired = nullptr;
int RecordFire(void* actor, void* node, AnimEventItem*, int anim, int zero, int from, int to, int one)
{
    gFired->push_back({actor, node, anim, zero, from, to, one});
    return 1;
}

TEST(ActorSlotHooks, ActionKeysGoToTheFireHookWithTheAdvancesFrames)
{
    ActorDataDesc desc = PlaybackDesc();
    desc.nodes[1].keys = {{23, kEventKeyAction, "act", 1}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    std::vector<Fired> fired;
    gFired = &fired;
    bSetActorLibraryHooks(nullptr, nullptr, RecordFire);
    Actor* actor = bCreateActor(nullptr, data.get(), 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(bQueueActorAnim(actor, kSlotPlay, &data->anims[1], 1024, -1, 0, 0, nullptr, 0, 1), 1);
    bAdvanceActor(actor, 2.0f);
    EXPECT_TRUE(fired.empty());
    bAdvanceActor(actor, 2.0f);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].actor, actor);
    EXPECT_EQ(fired[0].node, &actor->nodes[1]);
    EXPECT_EQ(fired[0].anim, 1);
    EXPECT_EQ(fired[0].zero, 0);
    EXPECT_EQ(fired[0].from, KeyTimeOfFrame(22));
    EXPECT_EQ(fired[0].to, KeyTimeOfFrame(24));
    EXPECT_EQ(fired[0].one, 1);
    bDeleteActor(actor);
    bSetActorLibraryHooks(nullptr, nullptr, nullptr);
    gFired = nullptr;
}

TEST(ActorSlotHooks, AdvancingAndUpdatingAllocateNothing)
{
    EnsureMemorySystem();
    FixedActorData data(PlaybackDesc());
    ASSERT_NE(data.get(), nullptr);
    Actor* actor = bCreateActor(nullptr, data.get(), 2, 2, 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(bQueueActorAnim(actor, kSlotPlay, &data->anims[1], 1024, -1, 0, 0, nullptr, 0, 2), 1);
    ASSERT_EQ(bQueueActorAnim(actor, kSlotBlend, &data->anims[2], 1024, -1, 0.1f, kSlotLoop, nullptr, 0, 1), 1);
    FullHeap full;
    AllocatorMessageCapture messages;
    {
        // Any allocation now fails and says so.
        RedirectDefaultHeap redirect(full.get());
        for (int frame = 0; frame < 40; ++frame) {
            bAdvanceActor(actor, 1.5f);
            bUpdateActorNodes(actor);
        }
    }
    EXPECT_EQ(messages.Text(), "");
    EXPECT_EQ(actor->currentSlot, 1);
    bDeleteActor(actor);
}

} // namespace
