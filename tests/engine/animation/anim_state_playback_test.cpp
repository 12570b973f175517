#include "engine/animation/anim_state_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/animation/actor.h"
#include "support/case_names.h"

using namespace test_support;

namespace {

constexpr int kPlaybackPoolSize = 8;
constexpr int kPlaybackActorNodes = 4;
constexpr float kKeyTimePerSecond = 61440.0f;  // 60 frames of 1024

// A root with one group, a child under it and a grandchild under that.
class NodePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(bInitAnimStateTree(&tree, nullptr, pool, kPlaybackPoolSize, kPlaybackActorNodes, weights), nullptr);
        root = bCreateAnimStateRoot(&tree);
        group = bCreateAnimState(&tree, nullptr);
        child = bCreateAnimState(&tree, group);
        grandchild = bCreateAnimState(&tree, child);
        ASSERT_NE(grandchild, nullptr);
        for (int i = 0; i < kPlaybackActorNodes; ++i)
            actorNodes[i].index = uint16_t(i);
    }

    AnimStateTree tree{};
    AnimStateNode pool[kPlaybackPoolSize]{};
    uint8_t weights[kPlaybackPoolSize * kPlaybackActorNodes]{};
    ActorNode actorNodes[kPlaybackActorNodes + 1]{};
    AnimStateNode* root = nullptr;
    AnimStateNode* group = nullptr;
    AnimStateNode* child = nullptr;
    AnimStateNode* grandchild = nullptr;
};

struct NodeBlendCase {
    const char* name;
    float weight;
    float target;
    float fadeTime;
    float startWeight;
    float expectWeight;
    float expectStep;
};
void PrintTo(const NodeBlendCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeBlend : public NodePlayback, public ::testing::WithParamInterface<NodeBlendCase> {};

TEST_P(NodeBlend, StepsTowardsTheTargetEachFrame)
{
    const NodeBlendCase& c = GetParam();
    child->weight = c.weight;
    bSetNodeBlend(child, c.target, c.fadeTime, c.startWeight, 0x1000);
    EXPECT_FLOAT_EQ(child->targetWeight, c.target);
    EXPECT_FLOAT_EQ(child->weight, c.expectWeight);
    EXPECT_FLOAT_EQ(child->weightStep, c.expectStep);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeBlend,
    ::testing::Values(NodeBlendCase{"OneToZeroOverOneSecond", 1.0f, 0.0f, 1.0f, -1.0f, 1.0f, -1.0f / 60},
                      NodeBlendCase{"SlowRiseMovesAtTheMinimum", 0.999f, 1.0f, 10.0f, -1.0f, 0.999f, 0.005f},
                      NodeBlendCase{"SlowFallMovesAtTheMinimum", 1.0f, 0.999f, 10.0f, -1.0f, 1.0f, -0.005f},
                      NodeBlendCase{"NothingToDoNoStep", 0.5f, 0.5f, 2.0f, -1.0f, 0.5f, 0.0f},
                      NodeBlendCase{"StartWeightTaken", 0.7f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f / 30},
                      NodeBlendCase{"ZeroTimeAtOnce", 1.0f, 0.3f, 0.0f, 0.0f, 0.3f, 0.0f},
                      NodeBlendCase{"NegativeTimeAtOnce", 1.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f}),
    CaseNameFrom(&NodeBlendCase::name));

TEST_F(NodePlayback, FlagsExactly0x2000FadeTheSubtreeAnd0x3000TheNode)
{
    bSetNodeBlend(group, 0.0f, 1.0f, -1.0f, 0x2000);
    EXPECT_EQ(group->weightStep, 0.0f) << "the node itself is left";
    EXPECT_FLOAT_EQ(child->weightStep, -1.0f / 60);
    EXPECT_FLOAT_EQ(grandchild->weightStep, -1.0f / 60);

    bSetNodeBlend(child, 0.5f, 0.0f, -1.0f, 0x3000);
    EXPECT_EQ(child->weight, 0.5f);
    EXPECT_EQ(child->weightStep, 0.0f);
    EXPECT_FLOAT_EQ(grandchild->weightStep, -1.0f / 60) << "0x3000 is no subtree request";

    bSetNodeBlend(group, 0.25f, 0.0f, -1.0f, 0x2000);
    EXPECT_EQ(grandchild->weight, 0.25f);
    EXPECT_EQ(grandchild->targetWeight, 0.25f);
    EXPECT_EQ(grandchild->weightStep, 0.0f);
    bSetNodeBlend(nullptr, 1.0f, 1.0f, 0.0f, 0);  // nothing to do, nothing breaks
}

struct ChannelCase {
    const char* name;
    float weight;
    uint8_t stored;
};
void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelWeight : public NodePlayback, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelWeight, StoresTheWeightTimes254OrInherit)
{
    const ChannelCase& c = GetParam();
    ASSERT_NE(child->flags & kAnimStateDefaultWeights, 0u);
    bSetChannelWeight(&tree, child, &actorNodes[2], c.weight, 0);
    EXPECT_EQ(child->channelWeights[2], c.stored);
    EXPECT_EQ(child->channelWeights[1], 255) << "other actor nodes untouched";
    EXPECT_EQ(child->flags & kAnimStateDefaultWeights, 0u);
    EXPECT_EQ(grandchild->channelWeights[2], 255) << "no subtree flag";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelWeight,
                         ::testing::Values(ChannelCase{"Half", 0.5f, 127}, ChannelCase{"Full", 1.0f, 254},
                                           ChannelCase{"Zero", 0.0f, 0}, ChannelCase{"NegativeInherits", -1.0f, 255},
                                           ChannelCase{"AboveOneIsFull", 1.5f, 254},
                                           ChannelCase{"FarAboveOneIsFull", 3.0f, 254},
                                           ChannelCase{"NotANumberInherits",
                                                       std::numeric_limits<float>::quiet_NaN(), 255}),
                         CaseNameFrom(&ChannelCase::name));

TEST_F(NodePlayback, ChannelWeightsReachTheSubtreeWith0x2000AndStayInsideTheArray)
{
    const uint8_t neighbour = group->channelWeights[kPlaybackActorNodes];  // the next node's first byte
    bSetChannelWeight(&tree, group, &actorNodes[1], 0.5f, 0x2000);
    for (AnimStateNode* node : {group, child, grandchild}) {
        EXPECT_EQ(node->channelWeights[1], 127);
        EXPECT_EQ(node->flags & kAnimStateDefaultWeights, 0u);
    }
    actorNodes[kPlaybackActorNodes].index = kPlaybackActorNodes;
    bSetChannelWeight(&tree, group, &actorNodes[kPlaybackActorNodes], 0.0f, 0);
    EXPECT_EQ(group->channelWeights[kPlaybackActorNodes], neighbour) << "an actor node past the count is refused";
}

constexpr float kNaturalSeconds = 2.0f;

ActorAnim TwoSecondAnim(uint16_t flags)
{
    ActorAnim anim{};
    anim.firstFrame = 1024;
    anim.lastFrame = 1024 + int32_t(kNaturalSeconds * kKeyTimePerSecond);
    anim.flags = flags;
    return anim;
}

struct StartCase {
    const char* name;
    uint16_t animFlags;
    float duration;
    float start;
    uint32_t flags;
    uint32_t loops;
    float rate;
    float position;
    int8_t loopsLeft;
    uint32_t nodeFlags;
};
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartAnimation : public NodePlayback, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAnimation, SetsRatePositionLoopsAndFlags)
{
    const StartCase& c = GetParam();
    const ActorAnim anim = TwoSecondAnim(c.animFlags);
    bSetChannelWeight(&tree, child, &actorNodes[0], 0.0f, 0);
    child->motionDelta = {1, 2, 3, 4};
    child->motionTurn = {0.5f, 0.5f, 0.5f, 0.5f};
    root->flags &= ~kAnimStateDirty;

    bStartNodeAnimation(&tree, child, &anim, c.duration, c.start, c.flags, c.loops);
    EXPECT_EQ(child->mode, kAnimStateAnimation);
    EXPECT_EQ(child->animation, &anim);
    EXPECT_FLOAT_EQ(child->rate, c.rate);
    EXPECT_FLOAT_EQ(child->position, c.position);
    EXPECT_EQ(child->loopsLeft, c.loopsLeft);
    EXPECT_EQ(child->flags & ~kAnimStateDirty, c.nodeFlags);
    EXPECT_NE(root->flags & kAnimStateDirty, 0u);
    EXPECT_EQ(child->channelWeights[0], 255);
    EXPECT_EQ(child->motionDelta.x, 0.0f);
    EXPECT_EQ(child->motionDelta.w, 1.0f);
    EXPECT_EQ(child->motionTurn.x, 0.0f);
    EXPECT_EQ(child->motionTurn.w, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartAnimation,
    ::testing::Values(
        // Once the natural length: 2 s, so 1/120 of the animation a frame.
        StartCase{"NaturalLength", 0, 1.0f, 0.0f, 0, 1, 1.0f / 120, 0.0f, 1, 0x200},
        StartCase{"TwiceTheNaturalLength", 0, 2.0f, 0.25f, 0, 0x103, 1.0f / 240, 0.25f, 3, 0x200},
        StartCase{"DurationInSeconds", 0, 0.5f, 0.0f, 0x1, 255, 1.0f / 30, 0.0f, -1, 0x201},
        StartCase{"StartInSeconds", 0, 1.0f, 0.5f, 0x2, 0, 1.0f / 120, 0.25f, 0, 0x202},
        StartCase{"NoDurationNoRate", 0, 0.0f, 0.0f, 0, 1, 0.0f, 0.0f, 1, 0x200},
        StartCase{"MorphWeightsFlagged", kAnimCarriesMorphWeights, 1.0f, 0.0f, 0x10, 1, 1.0f / 120, 0.0f, 1,
                  0x10 | 0x200 | 0x400 | 0x80},
        StartCase{"NoMorphsClearsTheCallersFlag", 0, 1.0f, 0.0f, 0x400, 1, 1.0f / 120, 0.0f, 1, 0x200}),
    CaseNameFrom(&StartCase::name));

TEST_F(NodePlayback, GroupsTakeTheirKeyAndPhaseGroupsTurnOnceASecond)
{
    int key = 0;
    bSetChannelWeight(&tree, group, &actorNodes[3], 0.5f, 0);
    bStartNodeGroup(&tree, group, &key, 0x400 | 0x8);
    EXPECT_EQ(group->mode, kAnimStateBlendGroup);
    EXPECT_EQ(group->key, &key);
    EXPECT_EQ(group->flags & ~kAnimStateDirty, 0x8u | 0x200 | 0x400 | 0x80);
    EXPECT_EQ(group->channelWeights[3], 255);

    auto callback = [](int, Actor*, AnimStateNode*, uintptr_t) { return 0; };
    child->position = 0.75f;
    bStartNodePhaseGroup(&tree, child, &key, 0x4000, callback, 77, 0x20);
    EXPECT_EQ(child->mode, kAnimStatePhaseGroup);
    EXPECT_EQ(child->rate, 1.0f);
    EXPECT_EQ(child->position, 0.0f);
    EXPECT_EQ(child->flags & ~kAnimStateDirty, 0x4000u | 0x200);
    EXPECT_EQ(child->callback, +callback);
    EXPECT_EQ(child->callbackData, 77u);
    EXPECT_EQ(child->callbackMask, 0x20);
}

// An actor whose look-up knows two animations, with three named actor nodes, and a preset
// written item by item.
class CrossFade : public ::testing::Test {
protected:
    static constexpr uint32_t kWalk = 0x1001;
    static constexpr uint32_t kWalkGroup = 0x1002;  // the walk's second reference word
    static constexpr uint32_t kRun = 0x2001;
    static constexpr uint32_t kUpper = 100;
    static constexpr uint32_t kLegs = 200;
    static constexpr uint32_t kPhase = 300;
    static constexpr uint32_t kSpine = 0xAA;

    void SetUp() override
    {
        walk = TwoSecondAnim(0);
        walk.nameKey = kWalk;
        walk.groupKey = kWalkGroup;
        run = TwoSecondAnim(0);
        run.nameKey = kRun;
        for (int i = 0; i < 3; ++i) {
            actorNodes[i].index = uint16_t(i);
            actorNodes[i].nameKey = 0xA0u + uint32_t(i) * 5;  // 0xA0, 0xA5, 0xAA
        }
        actorNodes[0].subtreeCount = 3;
        actor.nodes = actorNodes;
        actor.owner = this;
        actor.resolver = [](void* owner, uint32_t key) -> const ActorAnim* {
            auto* self = static_cast<CrossFade*>(owner);
            return key == kWalk ? &self->walk : key == kRun ? &self->run : nullptr;
        };
        ASSERT_NE(bInitAnimStateTree(&tree, &actor, pool, kPlaybackPoolSize, 3, weights), nullptr);
        root = bCreateAnimStateRoot(&tree);
        preset.groups = groups;
        preset.animations = animations;
        preset.phases = phases;
        preset.channels = channels;
    }

    void Group(int at, uint32_t key, uint32_t parent, float weight, uint32_t flags = 0)
    {
        groups[at].key = key;
        groups[at].parentKey = parent;
        groups[at].weight = weight;
        groups[at].flags = flags;
        preset.groupCount = at + 1;
    }
    void Animation(int at, uint32_t key, uint32_t parent, float weight, float speed, uint32_t loops)
    {
        animations[at].animationKey = key;
        animations[at].parentKey = parent;
        animations[at].weight = weight;
        animations[at].speed = speed;
        animations[at].loops = loops;
        preset.animationCount = at + 1;
    }

    std::vector<AnimStateNode*> Children(AnimStateNode* node)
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

    ActorAnim walk{};
    ActorAnim run{};
    ActorNode actorNodes[3]{};
    Actor actor{};
    AnimStateTree tree{};
    AnimStateNode pool[kPlaybackPoolSize]{};
    uint8_t weights[kPlaybackPoolSize * 3]{};
    AnimStateNode* root = nullptr;
    AnimStateGroupItem groups[4]{};
    AnimStateAnimationItem animations[4]{};
    AnimStatePhaseItem phases[2]{};
    AnimStateChannelItem channels[2]{};
    AnimStatePreset preset{};
};

TEST_F(CrossFade, AtOnceClearsTheTreeAndBuildsThePresetAtItsWeights)
{
    bCreateAnimState(&tree, bCreateAnimState(&tree, nullptr));

    Group(0, kUpper, 0, 0.6f);
    Group(1, kLegs, 0xDEAD, 0.4f);  // no such parent: under the root
    Animation(0, kWalk, kUpper, 0.5f, 2.0f, 255);
    Animation(1, 0x9999, kUpper, 1.0f, 1.0f, 1);  // no such animation: skipped
    Animation(2, kRun, kLegs, 0.25f, 1.0f, 1);
    phases[0].key = kPhase;
    phases[0].parentKey = kLegs;
    phases[0].weight = 0.75f;
    preset.phaseCount = 1;
    channels[0].nodeKey = kSpine;
    channels[0].itemKey = kWalk;
    channels[0].itemKind = kPresetItemAnimation;
    channels[0].weight = 0.5f;
    channels[1].nodeKey = 0x1234;  // no such actor node: skipped
    channels[1].itemKey = kUpper;
    channels[1].weight = 0.0f;
    preset.channelCount = 2;

    ASSERT_EQ(bCrossFadeAnimation(&tree, nullptr, &preset, 0.0f), 1);
    int taken = 0;
    for (const AnimStateNode& node : pool)
        taken += node.mode != kAnimStateFree;
    EXPECT_EQ(taken, 6) << "root, two groups, two animations and a phase group; the old nodes went";
    const std::vector<AnimStateNode*> top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    AnimStateNode* legs = top[0];  // the newer of two equal priorities comes first
    AnimStateNode* upper = top[1];
    EXPECT_EQ(upper->key, reinterpret_cast<const void*>(uintptr_t(kUpper)));
    EXPECT_EQ(upper->weight, 0.6f);
    EXPECT_EQ(upper->weightStep, 0.0f);
    EXPECT_EQ(legs->weight, 0.4f);

    const std::vector<AnimStateNode*> underUpper = Children(upper);
    ASSERT_EQ(underUpper.size(), 1u);
    AnimStateNode* walking = underUpper[0];
    EXPECT_EQ(walking->mode, kAnimStateAnimation);
    EXPECT_EQ(walking->animation, &walk);
    EXPECT_EQ(walking->weight, 0.5f);
    EXPECT_FLOAT_EQ(walking->rate, 1.0f / 60) << "speed 2: half the natural 2 s";
    EXPECT_EQ(walking->loopsLeft, -1);
    EXPECT_EQ(walking->channelWeights[2], 127) << "the channel item found the walk by its key";
    EXPECT_EQ(upper->channelWeights[2], 255);

    const std::vector<AnimStateNode*> underLegs = Children(legs);
    ASSERT_EQ(underLegs.size(), 2u);
    EXPECT_EQ(underLegs[0]->mode, kAnimStatePhaseGroup);
    EXPECT_EQ(underLegs[0]->weight, 0.75f);
    EXPECT_EQ(underLegs[0]->callbackMask, 0x20);
    EXPECT_EQ(underLegs[1]->animation, &run);
}

TEST_F(CrossFade, OverTimeOldChildrenFadeOutAndGiveUpTheirKeys)
{
    AnimStateNode* old = bCreateAnimState(&tree, nullptr);
    bStartNodeGroup(&tree, old, reinterpret_cast<const void*>(uintptr_t(kUpper)), 0);
    AnimStateNode* oldWalk = bCreateAnimState(&tree, old);
    bStartNodeAnimation(&tree, oldWalk, &walk, 1.0f, 0.0f, 0, 1);

    Group(0, kUpper, 0, 1.0f);
    Animation(0, kRun, kUpper, 1.0f, 1.0f, 1);
    ASSERT_EQ(bCrossFadeAnimation(&tree, nullptr, &preset, 0.5f), 1);

    EXPECT_FLOAT_EQ(old->weightStep, -1.0f / 30);
    EXPECT_NE(old->flags & kAnimStateReleaseFaded, 0u);
    EXPECT_EQ(old->key, reinterpret_cast<const void*>(uintptr_t(kUpper + 1)));
    EXPECT_EQ(oldWalk->weightStep, 0.0f) << "only the root's children fade";

    const std::vector<AnimStateNode*> top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    AnimStateNode* fresh = top[0];
    EXPECT_EQ(fresh->key, reinterpret_cast<const void*>(uintptr_t(kUpper)));
    EXPECT_EQ(fresh->weight, 0.0f) << "a new group fades in from 0";
    EXPECT_FLOAT_EQ(fresh->weightStep, 1.0f / 30);
    const std::vector<AnimStateNode*> under = Children(fresh);
    ASSERT_EQ(under.size(), 1u) << "the new animation went under the new group, not the old";
    EXPECT_EQ(under[0]->animation, &run);
    EXPECT_EQ(Children(old).size(), 1u);

    // By its walk's second reference word the old animation is still found for channel items.
    channels[0].nodeKey = 0xA5;
    channels[0].itemKey = kWalkGroup;
    channels[0].itemKind = kPresetItemAnimation;
    channels[0].weight = 0.5f;
    animations[0].animationKey = kWalkGroup;
    preset.channelCount = 1;
    preset.groupCount = 0;
    preset.animationCount = 1;  // the look-up does not know kWalkGroup: no node is made
    ASSERT_EQ(bCrossFadeAnimation(&tree, nullptr, &preset, -1.0f), 1);
    EXPECT_EQ(oldWalk->channelWeights[1], 127);
}

TEST_F(CrossFade, ANegativeTimeSilencesAtOnceWithoutReleasing)
{
    AnimStateNode* old = bCreateAnimState(&tree, nullptr);
    ASSERT_EQ(bCrossFadeAnimation(&tree, nullptr, &preset, -1.0f), 1);
    EXPECT_EQ(old->mode, kAnimStatePlain);
    EXPECT_EQ(old->weight, 0.0f);
    EXPECT_EQ(old->weightStep, 0.0f);
    EXPECT_NE(old->flags & kAnimStateReleaseFaded, 0u);
}

TEST_F(CrossFade, AnExhaustedPoolAnswers0AndKeepsWhatWasBuilt)
{
    for (int i = 0; i < 4; ++i)
        Group(i, kUpper + uint32_t(i), 0, 1.0f);
    // The root and the pool's other nodes but two are taken.
    for (int i = 0; i < kPlaybackPoolSize - 3; ++i)
        bCreateAnimState(&tree, nullptr);
    EXPECT_EQ(bCrossFadeAnimation(&tree, nullptr, &preset, 1.0f), 0);
    int built = 0;
    for (AnimStateNode* node : Children(root))
        built += node->mode == kAnimStateBlendGroup;
    EXPECT_EQ(built, 2);
}

// Random presets under fixed seeds: keys that clash or name nothing, odd kinds, weights out of
// range, speeds of 0 and a pool that runs out. Every taken node stays in the tree exactly
// once and no channel-weight byte past the pool's arrays changes.
class CrossFadeMix : public CrossFade, public ::testing::WithParamInterface<uint32_t> {
protected:
    uint32_t Next(uint32_t below)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    }
    float AnyWeight() { return float(int(Next(9)) - 4) * 0.5f; }
    uint32_t AnyKey()
    {
        const uint32_t keys[] = {0, kUpper, kUpper + 1, kLegs, kPhase, kWalk, kWalkGroup, kRun, 0xFFFFFFFF};
        return keys[Next(9)];
    }
    void Count(AnimStateNode* node, std::vector<int>* seen)
    {
        ++(*seen)[node->index];
        if (AnimStateNode* first = node->firstChild) {
            AnimStateNode* at = first;
            do {
                ASSERT_EQ(at->parent, node);
                ASSERT_EQ(at->next->previous, at);
                Count(at, seen);
                at = at->next;
            } while (at != first);
        }
    }
    uint32_t seed = 0;
};

TEST_P(CrossFadeMix, KeepsTheTreeWhole)
{
    seed = GetParam();
    // The channel weights of a smaller tree inside a guarded block.
    constexpr int kNodes = 3;
    constexpr int kGuard = 16;
    uint8_t block[kPlaybackPoolSize * kNodes + kGuard];
    std::memset(block, 0x5A, sizeof block);
    ASSERT_NE(bInitAnimStateTree(&tree, &actor, pool, kPlaybackPoolSize, kNodes, block), nullptr);
    root = bCreateAnimStateRoot(&tree);
    const float times[] = {-1.0f, 0.0f, 0.5f, 2.0f};
    for (int round = 0; round < 300; ++round) {
        preset.groupCount = int32_t(Next(5)) - 1;
        preset.animationCount = int32_t(Next(5));
        preset.phaseCount = int32_t(Next(3));
        preset.channelCount = int32_t(Next(3));
        for (AnimStateGroupItem& item : groups) {
            item.key = AnyKey();
            item.parentKey = AnyKey();
            item.weight = AnyWeight();
            item.flags = Next(2) != 0 ? 0x2000 : 0x3000;
        }
        for (AnimStateAnimationItem& item : animations) {
            item.animationKey = AnyKey();
            item.parentKey = AnyKey();
            item.weight = AnyWeight();
            item.speed = float(Next(3));
            item.start = AnyWeight();
            item.flags = Next(4);
            item.loops = Next(512);
        }
        for (AnimStatePhaseItem& item : phases) {
            item.key = AnyKey();
            item.parentKey = AnyKey();
            item.weight = AnyWeight();
        }
        for (AnimStateChannelItem& item : channels) {
            item.nodeKey = 0xA0u + Next(4) * 5;
            item.itemKey = AnyKey();
            item.itemKind = Next(4);
            item.weight = AnyWeight();
            item.flags = Next(2) != 0 ? 0x2000 : 0;
        }
        bCrossFadeAnimation(&tree, nullptr, &preset, times[Next(4)]);
        std::vector<int> seen(kPlaybackPoolSize, 0);
        ASSERT_NO_FATAL_FAILURE(Count(root, &seen)) << "seed " << GetParam() << " round " << round;
        for (int i = 0; i < kPlaybackPoolSize; ++i)
            ASSERT_EQ(seen[i], pool[i].mode != kAnimStateFree ? 1 : 0) << "round " << round << " node " << i;
        for (int i = 0; i < kGuard; ++i)
            ASSERT_EQ(block[kPlaybackPoolSize * kNodes + i], 0x5A) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CrossFadeMix, ::testing::Values(1u, 5u, 99u, 4242u));

} // namespace
