#include "engine/animation/anim_state_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/actor.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_playback.h"
#include "maths/scalar.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/shared_random_model.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr int kPool = 12;
constexpr float kPositionTolerance = 0.02f;

ActorAnimDesc Keyed(const char* name, int first, int last)
{
    // Node 0 moves along x by one unit a frame (x reads the frame); node 1 twice as fast,
    // at height 9.
    ActorAnimDesc anim;
    anim.name = name;
    anim.firstFrame = KeyTimeOfFrame(first);
    anim.lastFrame = KeyTimeOfFrame(last);
    anim.channelNodes = {0, 1};
    ActorChannelDesc a;
    a.positionTimes = {uint16_t(first), uint16_t(last)};
    a.positions = {{uint16_t(first), 0, 0}, {uint16_t(last), 0, 0}};
    ActorChannelDesc b;
    b.positionTimes = a.positionTimes;
    b.positions = {{uint16_t(2 * first), 9, 0}, {uint16_t(2 * last), 9, 0}};
    anim.channels = {a, b};
    return anim;
}

// "walk" frames 0-60 (1 s), "run" 100-130 (0.5 s), "hop0"/"hop1"/"hop2" a variant group.
ActorDataDesc EvalDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    desc.nodes[0].flags = kDataNodePositionKeys;
    desc.nodes[1].flags = kDataNodePositionKeys;
    desc.anims = {Keyed("walk", 0, 60), Keyed("run", 100, 130)};
    for (int v = 0; v < 3; ++v) {
        ActorAnimDesc hop = Keyed(("hop" + std::to_string(v)).c_str(), 200 + 100 * v, 210 + 100 * v);
        hop.group = "hop";
        hop.groupIndex = uint8_t(v);
        hop.groupCount = 3;
        desc.anims.push_back(hop);
    }
    return desc;
}

std::vector<int>* gCodes = nullptr;
int gRepeatBudget = 0;

int RecordCode(int code, Actor*, AnimStateNode*, uintptr_t)
{
    if (gCodes != nullptr)
        gCodes->push_back(code);
    if (code == kAnimStateBeforeUpdate && gRepeatBudget != 0) {
        if (gRepeatBudget > 0)
            --gRepeatBudget;
        return 1;
    }
    return 0;
}

class StateEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        data = std::make_unique<FixedActorData>(EvalDesc());
        ASSERT_NE(data->get(), nullptr);
        actor.reset(bCreateActor(nullptr, data->get(), 1, 0, 0, 0));
        ASSERT_NE(actor, nullptr);
        share = bCreateActorAnimStates(actor.get(), kPool, 4);
        ASSERT_NE(share, nullptr);
        tree = &share->tree;
        gCodes = &codes;
        gRepeatBudget = 0;
    }
    void TearDown() override
    {
        gCodes = nullptr;
        gRepeatBudget = 0;
        actor.reset();
        data.reset();
    }

    const ActorAnim* Anim(int i) const { return &(*data)->anims[i]; }
    // A node under `parent` (the root for null) playing animation i from its start.
    AnimStateNode* Play(int i, uint32_t loops, AnimStateNode* parent = nullptr)
    {
        AnimStateNode* node = bCreateAnimState(tree, parent);
        bStartNodeAnimation(tree, node, Anim(i), 1.0f, 0.0f, 0, loops);
        return node;
    }
    void Frame(float step)
    {
        ASSERT_EQ(bAdvanceActorAnimation(actor.get(), step), 1);
        ASSERT_EQ(bSampleActorAnimation(actor.get()), 1);
        ASSERT_EQ(bBlendActorAnimation(actor.get(), step), 1);
    }
    void Watch(AnimStateNode* node)
    {
        bSetNodeCallback(node, RecordCode, 0, 0x1FF);
    }
    // Codes other than the before/after pair of every update and the pose-buffer handout.
    std::vector<int> Events() const
    {
        std::vector<int> out;
        for (int c : codes)
            if (c != kAnimStateBeforeUpdate && c != kAnimStateAfterUpdate && c != kAnimStatePoseGiven)
                out.push_back(c);
        return out;
    }
    std::vector<AnimStateNode*> Children(AnimStateNode* node) const
    {
        std::vector<AnimStateNode*> out;
        if (AnimStateNode* first = node->firstChild) {
            AnimStateNode* at = first;
            do {
                out.push_back(at);
                at = at->next;
            } while (at != first);
        }
        return out;
    }
    int TakenSlots() const
    {
        int n = 0;
        for (uint32_t s = 0; s < share->poses.slotCount; ++s)
            n += share->poses.map[s];
        return n;
    }
    float X(int node) const { return actor->nodes[node].position.x; }

    std::unique_ptr<FixedActorData> data;
    ActorPtr actor;
    AnimStateActor* share = nullptr;
    AnimStateTree* tree = nullptr;
    std::vector<int> codes;
};

TEST_F(StateEval, TheShareHangsOnTheActorWithALockedRootAndSizedContainers)
{
    EXPECT_EQ(actor->animStates, share);
    ASSERT_NE(tree->root, nullptr);
    EXPECT_EQ(tree->root->mode, kAnimStateBlendGroup);
    EXPECT_NE(tree->root->flags & kAnimStateLocked, 0u);
    EXPECT_EQ(tree->capacity, kPool);
    EXPECT_EQ(tree->nodeCount, 2);
    EXPECT_EQ(share->poses.slotCount, uint32_t(kPool));
    EXPECT_EQ(share->poses.slotSize, 2 * kPoseEntryFull);
    EXPECT_EQ(share->evaluated.capacity, uint32_t(kPool));
    EXPECT_EQ(share->previous.capacity, uint32_t(kPool));
    EXPECT_EQ(share->leaves.capacity, uint32_t(kPool));
    EXPECT_EQ(share->eventCapacity, 4);
    // A second share is refused; the first stays.
    EXPECT_EQ(bCreateActorAnimStates(actor.get(), 4, 0), nullptr);
    EXPECT_EQ(actor->animStates, share);
}

TEST_F(StateEval, ThreePassesPlayTheAnimationIntoTheActorNodes)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    for (int f = 0; f < 15; ++f)
        Frame(1.0f);
    EXPECT_NEAR(walk->position, 15.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(X(0), 15.0f, kPositionTolerance);
    EXPECT_NEAR(X(1), 30.0f, kPositionTolerance);
    EXPECT_NEAR(actor->nodes[1].position.y, 9.0f, 1e-4f);
    EXPECT_NE(walk->pose, nullptr);
    EXPECT_NE(tree->root->pose, nullptr);
    ASSERT_EQ(share->leaves.count, 1u);
    EXPECT_EQ(share->leaves.items[0], walk);
    EXPECT_EQ(TakenSlots(), 2);
    EXPECT_FLOAT_EQ(share->lastBlendStep, 1.0f);
    // A zero step blends nothing and keeps the last blend step.
    EXPECT_EQ(bBlendActorAnimation(actor.get(), 0.0f), 0);
    EXPECT_FLOAT_EQ(share->lastBlendStep, 1.0f);
}

TEST_F(StateEval, WithoutAShareOrRootThePassesAnswer0)
{
    Actor bare{};
    EXPECT_EQ(bAdvanceActorAnimation(&bare, 1.0f), 0);
    EXPECT_EQ(bSampleActorAnimation(&bare), 0);
    EXPECT_EQ(bBlendActorAnimation(&bare, 1.0f), 0);
    EXPECT_EQ(bAdvanceActorAnimation(nullptr, 1.0f), 0);
}

TEST_F(StateEval, AOneShotShowsItsLastFrameThenEndsAndIsReleasedOnTheNextUpdate)
{
    AnimStateNode* walk = Play(0, 1);
    Watch(walk);
    Frame(30.0f);
    Frame(40.0f);  // passes the end: the last frame shows, the end is marked
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(walk->mode, kAnimStateAnimation);
    EXPECT_NE(walk->flags & kAnimStateEndReached, 0u);
    EXPECT_NEAR(X(0), 60.0f, kPositionTolerance);
    Frame(1.0f);  // code 0, then the release (code 1)
    EXPECT_EQ(Events(), (std::vector<int>{kAnimStateEnded, kAnimStateReleased}));
    EXPECT_EQ(walk->mode, kAnimStateFree);
    EXPECT_EQ(tree->root->firstChild, nullptr);
    // Its pose buffer went back: only the root holds one.
    EXPECT_EQ(TakenSlots(), 1);
    EXPECT_NEAR(X(0), 60.0f, kPositionTolerance);
}

TEST_F(StateEval, WithAFadeOutTheEndBecomesAFrozenShellFadingInBothPasses)
{
    AnimStateNode* walk = Play(0, 1);
    walk->fadeOutTime = 0.5f;
    Watch(walk);
    Frame(50.0f);
    Frame(20.0f);
    codes.clear();
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(Events(), (std::vector<int>{kAnimStateEnded, kAnimStateFadeOutBegan}));
    EXPECT_EQ(walk->mode, kAnimStateBlendGroup);
    EXPECT_EQ(walk->animation, nullptr);
    EXPECT_EQ(walk->targetWeight, 0.0f);
    EXPECT_FLOAT_EQ(walk->weightStep, -1.0f / 30.0f);
    EXPECT_NE(walk->flags & kAnimStateReleaseAtZero, 0u);
    bSampleActorAnimation(actor.get());
    bBlendActorAnimation(actor.get(), 1.0f);
    // The blend pass fades too: one frame takes two steps off the weight.
    EXPECT_NEAR(walk->weight, 1.0f - 1.0f / 30.0f, 1e-5f);
    EXPECT_NEAR(X(0), 60.0f, kPositionTolerance);  // the frozen last pose
    for (int f = 0; f < 20 && walk->mode != kAnimStateFree; ++f)
        Frame(1.0f);
    EXPECT_EQ(walk->mode, kAnimStateFree);
    EXPECT_EQ(tree->root->firstChild, nullptr);
    EXPECT_NE(std::find(codes.begin(), codes.end(), kAnimStateFadeFinished), codes.end());
}

TEST_F(StateEval, AFollowOnTakesThePlaceOnTheUpdateThatPassesTheEndWithTheLeftoverTime)
{
    AnimStateNode* walk = Play(0, 1);
    AnimStateNode* run = bAllocAnimState(tree);
    bStartNodeAnimation(tree, run, Anim(1), 1.0f, 0.0f, 0, kLoopForEver);
    walk->followOn = run->index;
    Watch(walk);
    Frame(30.0f);
    Frame(36.0f);  // 0.1 past the end: the follow-on starts 0.1 into its own length
    EXPECT_EQ(Events(), (std::vector<int>{kAnimStateEnded}));
    EXPECT_EQ(walk->mode, kAnimStateFree);
    EXPECT_EQ(Children(tree->root), (std::vector<AnimStateNode*>{run}));
    EXPECT_NEAR(run->position, 0.1f, 1e-4f);
    EXPECT_NEAR(X(0), 100.0f + 0.1f * 30.0f, 0.05f);
}

TEST_F(StateEval, ACrossFadingFollowOnBuildsAGroupOfTheFrozenOldNodeAndTheNewOne)
{
    AnimStateNode* walk = Play(0, 1);
    AnimStateNode* run = bAllocAnimState(tree);
    bStartNodeAnimation(tree, run, Anim(1), 1.0f, 0.0f, 0, kLoopForEver);
    bSetNodeBlend(run, 1.0f, 0.5f, 0.0f, 0);  // in over 30 frames
    walk->followOn = run->index;
    Frame(30.0f);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 31.0f), 1);
    const std::vector<AnimStateNode*> top = Children(tree->root);
    ASSERT_EQ(top.size(), 1u);
    AnimStateNode* group = top[0];
    EXPECT_EQ(group->mode, kAnimStateBlendGroup);
    EXPECT_NE(group->flags & kAnimStateReleaseAtZero, 0u);
    EXPECT_EQ(Children(group), (std::vector<AnimStateNode*>{walk, run}));
    EXPECT_EQ(walk->mode, kAnimStateBlendGroup);
    EXPECT_EQ(walk->targetWeight, 0.0f);
    EXPECT_FLOAT_EQ(walk->weightStep, -run->weightStep);
    // The fade ends with the old node released and the new one in the group's place.
    for (int f = 0; f < 40 && Children(tree->root) != std::vector<AnimStateNode*>{run}; ++f)
        Frame(1.0f);
    EXPECT_EQ(Children(tree->root), (std::vector<AnimStateNode*>{run}));
    EXPECT_EQ(run->parent, tree->root);
    EXPECT_EQ(walk->mode, kAnimStateFree);
    EXPECT_EQ(group->mode, kAnimStateFree);
    EXPECT_FLOAT_EQ(run->weight, 1.0f);
}

TEST_F(StateEval, ACrossFadeWithoutANodeForItsGroupHandsOverAtOnce)
{
    AnimStateNode* walk = Play(0, 1);
    AnimStateNode* run = bAllocAnimState(tree);
    bStartNodeAnimation(tree, run, Anim(1), 1.0f, 0.0f, 0, kLoopForEver);
    bSetNodeBlend(run, 1.0f, 0.5f, 0.0f, 0);
    walk->followOn = run->index;
    while (bAllocAnimState(tree) != nullptr) {
    }
    Frame(30.0f);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 31.0f), 1);
    EXPECT_EQ(walk->mode, kAnimStateFree);
    EXPECT_EQ(Children(tree->root), (std::vector<AnimStateNode*>{run}));
    EXPECT_EQ(run->mode, kAnimStateAnimation);
    EXPECT_GT(run->weightStep, 0.0f);  // it still fades in
}

TEST_F(StateEval, HoldingTheLastFrameKeepsTheNodeAfterItsEnd)
{
    AnimStateNode* walk = bCreateAnimState(tree, nullptr);
    bStartNodeAnimation(tree, walk, Anim(0), 1.0f, 0.0f, kAnimStateHoldLast, 1);
    Watch(walk);
    Frame(40.0f);
    Frame(40.0f);  // past the end
    for (int f = 0; f < 5; ++f)
        Frame(10.0f);
    EXPECT_EQ(Events(), (std::vector<int>{kAnimStateEnded}));  // once, and no release
    EXPECT_EQ(walk->mode, kAnimStateAnimation);
    EXPECT_EQ(walk->position, 1.0f);
    EXPECT_EQ(walk->flags & kAnimStateEndReached, 0u);
    EXPECT_NEAR(X(0), 60.0f, kPositionTolerance);
    EXPECT_EQ(Children(tree->root), (std::vector<AnimStateNode*>{walk}));
}

TEST_F(StateEval, LoopingForEverNeverEndsAndLoopsOnceEachCycle)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    walk->rate = 0.25f;
    Watch(walk);
    for (int f = 0; f < 40; ++f)
        Frame(1.0f);
    // Positions 0.25, 0.5, 0.75, 1.0, then 1.25 wraps: nine wraps in forty updates.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kAnimStateLooped), 9);
    EXPECT_EQ(walk->mode, kAnimStateAnimation);
    EXPECT_FLOAT_EQ(walk->position, 1.0f);
}

struct VariantCase {
    const char* name;
    uint32_t flags;
    uint32_t seed;
};
void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateVariants : public StateEval, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(StateVariants, EachLoopPicksAVariantFromTheSharedSeed)
{
    const VariantCase& c = GetParam();
    const uint32_t saved = bkRandomSeed;
    bkRandomSeed = c.seed;
    AnimStateNode* hop = bCreateAnimState(tree, nullptr);
    bStartNodeAnimation(tree, hop, Anim(2), 1.0f, 0.0f, c.flags, kLoopForEver);
    hop->rate = 0.5f;
    uint32_t state = c.seed;
    int current = 0;
    for (int loop = 0; loop < 12; ++loop) {
        Frame(1.0f);
        Frame(1.0f);
        Frame(1.0f);  // 1.5: wraps
        int d = NextRandom(&state) % 3;
        if ((c.flags & kAnimStateNoRepeatVariant) != 0 && d == current)
            d = (d + 1) % 3;
        current = d;
        ASSERT_EQ(hop->animation, Anim(2 + d)) << "loop " << loop;
        hop->position = 0.0f;
    }
    bkRandomSeed = saved;
}

INSTANTIATE_TEST_SUITE_P(Cases, StateVariants,
                         ::testing::Values(VariantCase{"RandomSeed7", kAnimStateRandomVariant, 7u},
                                           VariantCase{"RandomSeed123456", kAnimStateRandomVariant, 123456u},
                                           VariantCase{"NeverTwiceSeed7",
                                                       kAnimStateRandomVariant | kAnimStateNoRepeatVariant, 7u},
                                           VariantCase{"NeverTwiceSeed99",
                                                       kAnimStateRandomVariant | kAnimStateNoRepeatVariant, 99u}),
                         CaseNameFrom(&VariantCase::name));

TEST_F(StateEval, TwoVariantsNeverRepeatingAlternate)
{
    ActorDataDesc desc = EvalDesc();
    desc.anims.resize(4);
    desc.anims[2].groupCount = 2;
    desc.anims[3].groupCount = 2;
    FixedActorData two(desc);
    ASSERT_NE(two.get(), nullptr);
    AnimStateNode* hop = bCreateAnimState(tree, nullptr);
    bStartNodeAnimation(tree, hop, &two->anims[2], 1.0f, 0.0f,
                        kAnimStateRandomVariant | kAnimStateNoRepeatVariant, kLoopForEver);
    hop->rate = 0.75f;
    for (int loop = 1; loop <= 6; ++loop) {
        ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 2.0f), 1);  // 1.5 each time: one wrap
        hop->position = 0.0f;
        EXPECT_EQ(hop->animation, &two->anims[2 + loop % 2]) << loop;
    }
}

TEST_F(StateEval, ANearlySilentNodeAdvancesWithoutBeingSampled)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    walk->weight = 0.01f;
    walk->targetWeight = 0.01f;
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 6.0f), 1);
    EXPECT_NEAR(walk->position, 0.1f, 1e-5f);
    EXPECT_EQ(walk->sampledFrame, -1);
    walk->weight = 0.02f;
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 6.0f), 1);
    EXPECT_EQ(walk->sampledFrame, bAnimFrameAtFraction(Anim(0), walk->position));
}

TEST_F(StateEval, ACallbackAskingForMoreRerunsTheAdvanceWithAZeroStep)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    Watch(walk);
    gRepeatBudget = 2;  // asks twice: three runs
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 6.0f), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kAnimStateBeforeUpdate), 3);
    EXPECT_NEAR(walk->position, 0.1f, 1e-5f);  // the reruns add nothing
    EXPECT_EQ(tree->repeatWord, 0);
}

TEST_F(StateEval, ACallbackThatAlwaysAsksIsStoppedAfterABoundedNumberOfRuns)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    Watch(walk);
    gRepeatBudget = -1;
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kAnimStateBeforeUpdate), kAnimMaxRepeatRuns);
}

TEST_F(StateEval, AGroupBlendsItsChildrenByWeightAndChannelWeight)
{
    AnimStateNode* group = bCreateAnimState(tree, nullptr);
    bStartNodeGroup(tree, group, &kPool, 0);
    AnimStateNode* walk = Play(0, kLoopForEver, group);
    AnimStateNode* run = Play(1, kLoopForEver, group);
    walk->rate = 0.0f;
    run->rate = 0.0f;
    bSetNodeBlend(walk, 0.25f, 0.0f, -1.0f, 0);
    bSetNodeBlend(run, 0.75f, 0.0f, -1.0f, 0);
    Frame(1.0f);
    // Walk at frame 0 (x 0, 0), run at frame 100 (x 100, 200).
    EXPECT_NEAR(X(0), 0.75f * 100.0f, kPositionTolerance);
    EXPECT_NEAR(X(1), 0.75f * 200.0f, kPositionTolerance);
    // The walk leaves node 1 alone: only the run moves it.
    bSetChannelWeight(tree, walk, &actor->nodes[1], 0.0f, 0);
    Frame(1.0f);
    EXPECT_NEAR(X(0), 75.0f, kPositionTolerance);
    EXPECT_NEAR(X(1), 200.0f, kPositionTolerance);
    // Half the walk's weight on node 0, inherited by node 1.
    bSetChannelWeight(tree, walk, &actor->nodes[0], 0.5f, 0);
    bSetChannelWeightByte(tree, walk, &actor->nodes[1], kChannelWeightInherit, 0);
    Frame(1.0f);
    const float w = 0.25f * 127.0f / 254.0f;
    EXPECT_NEAR(X(0), 0.75f * 100.0f / (w + 0.75f), kPositionTolerance);
    EXPECT_NEAR(X(1), 0.75f * 200.0f / (w + 0.75f), kPositionTolerance);
}

TEST_F(StateEval, PoseBuffersFollowParticipationAndEmptyGroupsGetTheReferencePose)
{
    AnimStateNode* group = bCreateAnimState(tree, nullptr);
    bStartNodeGroup(tree, group, &kPool, 0);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    ASSERT_NE(group->pose, nullptr);
    // The earliest animation (the walk) at its first frame.
    const auto* entries = static_cast<const AnimPoseEntry*>(group->pose);
    EXPECT_FLOAT_EQ(entries[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(entries[1].position.y, 9.0f);
    EXPECT_FLOAT_EQ(entries[1].scale.x, 1.0f);
    EXPECT_EQ(TakenSlots(), 2);
    Watch(group);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kAnimStatePoseGiven), 0);  // it has one already
    AnimStateNode* walk = Play(0, kLoopForEver, group);
    Watch(walk);
    AnimStateNode* run = Play(1, kLoopForEver, group);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(TakenSlots(), 4);
    EXPECT_EQ(share->leaves.count, 2u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kAnimStatePoseGiven), 1);  // the walk's
    // A silent animation stops taking part: its buffer goes back.
    bSetNodeBlend(run, 0.0f, 0.0f, -1.0f, 0);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(run->pose, nullptr);
    EXPECT_NE(walk->pose, nullptr);
    EXPECT_EQ(TakenSlots(), 3);
    EXPECT_EQ(share->leaves.count, 1u);
}

TEST_F(StateEval, SampledFramesAreClearedBeforeEachAdvance)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 6.0f), 1);
    EXPECT_NE(walk->sampledFrame, -1);
    walk->weight = 0.0f;  // silent: skipped by the walk, cleared by the advance
    walk->targetWeight = 0.0f;
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 6.0f), 1);
    EXPECT_EQ(walk->sampledFrame, -1);
}

// The same data with node 1 named "motion": its track moves the actor instead of the node.
class StateMotion : public StateEval {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        ActorDataDesc desc = EvalDesc();
        desc.nodes[1].name = "motion";
        data = std::make_unique<FixedActorData>(desc);
        ASSERT_NE(data->get(), nullptr);
        actor.reset(bCreateActor(nullptr, data->get(), 1, 0, 0, 0));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->motionNode, &actor->nodes[1]);
        share = bCreateActorAnimStates(actor.get(), kPool, 4);
        ASSERT_NE(share, nullptr);
        tree = &share->tree;
    }
};

TEST_F(StateMotion, TheMotionTrackMovesTheActorAcrossAWrap)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    walk->rate = 0.1f;  // six frames an update; the motion track moves two units a frame
    Frame(1.0f);
    EXPECT_NEAR(actor->motionTranslation.x, 12.0f, 0.05f);
    EXPECT_NEAR(actor->motionTranslation.y, 0.0f, 1e-4f);
    // The motion node's own entry is not sampled: it keeps the reference pose.
    EXPECT_NEAR(X(1), 0.0f, 1e-4f);
    walk->position = 58.0f / 60.0f;
    Frame(1.0f);  // 58 to 60, then 0 to 4: still twelve units
    EXPECT_NEAR(walk->position, 4.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(actor->motionTranslation.x, 12.0f, 0.1f);
}

TEST_F(StateMotion, AnOffScreenActorWithFlag0x200SamplesOnlyItsMotionNode)
{
    AnimStateNode* walk = Play(0, kLoopForEver);
    actor->onScreen = 0;
    actor->flags |= kActorSkipOffScreenPose;
    for (int f = 0; f < 15; ++f)
        Frame(1.0f);
    EXPECT_NEAR(walk->position, 0.25f, 1e-5f);
    EXPECT_NEAR(X(0), 0.0f, 1e-4f);                // the reference pose
    EXPECT_NEAR(X(1), 30.0f, kPositionTolerance);  // the motion node at frame 15
    EXPECT_NEAR(actor->motionTranslation.x, 2.0f, 0.01f);
    actor->onScreen = 1;
    Frame(1.0f);
    EXPECT_NEAR(X(0), 16.0f, kPositionTolerance);
    // Without the flag an off-screen actor samples everything.
    actor->onScreen = 0;
    actor->flags &= uint16_t(~kActorSkipOffScreenPose);
    Frame(1.0f);
    EXPECT_NEAR(X(0), 17.0f, kPositionTolerance);
}

TEST_F(StateEval, APhaseGroupTurnsAtItsRateInTheBlendPass)
{
    AnimStateNode* phase = bCreateAnimState(tree, nullptr);
    bStartNodePhaseGroup(tree, phase, &kPool, 0, nullptr, 0, 0);
    Play(0, kLoopForEver, phase);
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 15.0f), 1);
    EXPECT_EQ(phase->position, 0.0f);  // the advance leaves the phase alone
    bSampleActorAnimation(actor.get());
    ASSERT_EQ(bBlendActorAnimation(actor.get(), 15.0f), 1);
    EXPECT_FLOAT_EQ(phase->position, 0.25f);  // a cycle a second
    ASSERT_EQ(bBlendActorAnimation(actor.get(), 60.0f), 1);
    EXPECT_FLOAT_EQ(phase->position, 0.25f);  // wrapped
    EXPECT_NEAR(X(0), 15.0f, kPositionTolerance);
}

// A constant track keeps its entry after the first update, but its children still move.
TEST_F(StateEval, AConstantParentTrackDoesNotFreezeItsChildren)
{
    ActorDataDesc desc = EvalDesc();
    desc.nodes[0].position.flags = 0x1;
    desc.nodes[0].orientation.flags = 0x1;
    desc.nodes[0].scale.flags = 0x1;
    data = std::make_unique<FixedActorData>(desc);
    ASSERT_NE(data->get(), nullptr);
    actor.reset(bCreateActor(nullptr, data->get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    share = bCreateActorAnimStates(actor.get(), kPool, 4);
    ASSERT_NE(share, nullptr);
    tree = &share->tree;
    AnimStateNode* walk = Play(0, kLoopForEver);
    Frame(1.0f);  // the start (dirty): everything sampled
    ASSERT_EQ(walk->flags & kAnimStateDirty, 0u);
    for (int f = 0; f < 9; ++f)
        Frame(1.0f);
    EXPECT_NEAR(X(1), 20.0f, kPositionTolerance);
}

// A state node flagged for morphs takes the weights of every morph node it samples; later
// state nodes of the frame leave them alone.
TEST_F(StateEval, MorphWeightsOfAFlaggedNodeReachEveryMorphNodeOnce)
{
    ActorDataDesc desc = EvalDesc();
    for (ActorNodeDesc& node : desc.nodes) {
        node.hasMorph = true;
        node.morph.targetCount = 3;
        node.morph.keys = {{0, {1000, 2000, 3000}, {1, 2, 3}}, {60, {1000, 2000, 3000}, {1, 2, 3}}};
    }
    data = std::make_unique<FixedActorData>(desc);
    ASSERT_NE(data->get(), nullptr);
    actor.reset(bCreateActor(nullptr, data->get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    share = bCreateActorAnimStates(actor.get(), kPool, 4);
    ASSERT_NE(share, nullptr);
    tree = &share->tree;
    AnimStateNode* walk = Play(0, kLoopForEver);
    walk->flags |= kAnimStateMorphFlagged;
    actor->nodes[0].flags &= ~kNodeMorphSampled;
    actor->nodes[1].flags &= ~kNodeMorphSampled;
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    ASSERT_EQ(bSampleActorAnimation(actor.get()), 1);
    EXPECT_NE(actor->nodes[0].flags & kNodeMorphSampled, 0u);
    EXPECT_NE(actor->nodes[1].flags & kNodeMorphSampled, 0u);
    EXPECT_NE(actor->flags & kActorChannelState, 0);
    // The next advance clears the mark.
    ASSERT_EQ(bAdvanceActorAnimation(actor.get(), 1.0f), 1);
    EXPECT_EQ(actor->flags & kActorChannelState, 0);
}

// Key cursor steps: the later of two equal-time keys wins.
TEST(SkipEqualTimeKey, StepsOntoTheLaterOfTwoEqualTimeKeysOfEveryLayout)
{
    const uint8_t four[] = {5, 0, 1, 0, 5, 0, 2, 0, 9, 0, 3, 0};
    const uint8_t* key = four;
    EXPECT_EQ(bSkipEqualTimeKey(&key, four + 8, 5), 1);
    EXPECT_EQ(key, four + 4);
    EXPECT_EQ(bSkipEqualTimeKey(&key, four + 8, 5), 0);  // the next key's time differs
    key = four + 8;
    EXPECT_EQ(bSkipEqualTimeKey(&key, four + 8, 9), 0);  // the last key

    const uint8_t times[] = {3, 0, 3, 0, 3, 0};
    uint8_t values[24] = {};
    KeyCursor16 vec{times, values, 0, 3};
    EXPECT_EQ(bSkipEqualTimeVectorKey(&vec, 3), 1);
    EXPECT_EQ(vec.time, times + 2);
    EXPECT_EQ(vec.value, values + 6);
    EXPECT_EQ(vec.index, 1);
    EXPECT_EQ(bSkipEqualTimeVectorKey(&vec, 3), 1);
    EXPECT_EQ(bSkipEqualTimeVectorKey(&vec, 3), 0);  // index 2 is the last
    EXPECT_EQ(bSkipEqualTimeVectorKey(&vec, 4), 0);
    KeyCursor16 quat{times, values, 0, 3};
    EXPECT_EQ(bSkipEqualTimeQuatKey(&quat, 3), 1);
    EXPECT_EQ(quat.value, values + 8);
    KeyCursor16 other{times, values, 0, 3};
    EXPECT_EQ(bSkipEqualTimeQuatKey(&other, 7), 0);

    const uint8_t twelve[36] = {1, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 2, 0, 0, 0};
    const uint8_t* k12 = twelve;
    EXPECT_EQ(bSkipEqualTimeKey12(&k12, twelve + 24, 0x101), 1);
    EXPECT_EQ(k12, twelve + 12);
    EXPECT_EQ(bSkipEqualTimeKey12(&k12, twelve + 24, 0x101), 0);
}

} // namespace
