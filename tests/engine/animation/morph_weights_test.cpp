#include "engine/animation/morph_weights.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "actor_fixture.h"
#include "support/actor_ptr.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

struct Slot {
    float weight;
    uint8_t target;
};

void ExpectSlots(const ActorNode& node, const std::vector<Slot>& expected)
{
    ASSERT_EQ(expected.size(), size_t(kMorphWeights));
    for (int i = 0; i < kMorphWeights; ++i) {
        EXPECT_EQ(node.morphWeights[i], expected[size_t(i)].weight) << "slot " << i;
        EXPECT_EQ(node.morphTargets[i], expected[size_t(i)].target) << "slot " << i;
    }
}

ActorNode DirtyNode()
{
    ActorNode node{};
    for (int i = 0; i < kMorphWeights; ++i) {
        node.morphWeights[i] = 9.0f;
        node.morphTargets[i] = 99;
    }
    return node;
}

struct OfferCase {
    const char* name;
    std::vector<float> weights;  // offered in order, weight i as target i + 1
    std::vector<Slot> slots;
    int pos;
};

TEST(MorphWeights, OfferKeepsTheFirstSixThenReplacesTheFirstSmallerSlot)
{
    const std::vector<OfferCase> cases = {
        {"seven rising", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f},
         {{0.7f, 7}, {0.2f, 2}, {0.3f, 3}, {0.4f, 4}, {0.5f, 5}, {0.6f, 6}}, 6},
        // The first slot in slot order with a smaller weight, not the smallest.
        {"first smaller, not smallest", {0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.35f},
         {{0.6f, 1}, {0.5f, 2}, {0.4f, 3}, {0.35f, 7}, {0.2f, 5}, {0.1f, 6}}, 6},
        {"an equal weight does not replace", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {{0.5f, 1}, {0.5f, 2}, {0.5f, 3}, {0.5f, 4}, {0.5f, 5}, {0.5f, 6}}, 6},
        {"zero and negative never enter", {0.0f, -1.0f, 0.25f, -0.0f},
         {{0.25f, 3}, {9.0f, 99}, {9.0f, 99}, {9.0f, 99}, {9.0f, 99}, {9.0f, 99}}, 1},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActorNode node = DirtyNode();
        int pos = 0;
        for (size_t i = 0; i < c.weights.size(); ++i)
            pos = OfferMorphWeight(&node, c.weights[i], int(i), pos);
        EXPECT_EQ(pos, c.pos);
        ExpectSlots(node, c.slots);
    }
}

struct KeepCase {
    const char* name;
    uint32_t present;
    std::vector<uint8_t> ids;
    std::vector<Slot> slots;
};

TEST(MorphWeights, KeepStrongestOffersTheSelectedWeightsAndClearsTheRest)
{
    const float block[5] = {0.0f, 0.3f, -0.2f, 0.8f, 0.1f};
    const std::vector<KeepCase> cases = {
        {"every target", kExtraEveryMorphTarget, {}, {{0.3f, 2}, {0.8f, 4}, {0.1f, 5}, {0, 0}, {0, 0}, {0, 0}}},
        // Ids in list order; 0 and ids past the block name no weight.
        {"id list", 1, {4, 2, 0, 9, 5}, {{0.8f, 4}, {0.3f, 2}, {0.1f, 5}, {0, 0}, {0, 0}, {0, 0}}},
        {"no positive weight", 1, {1, 3}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActorNode node = DirtyNode();
        PlaybackExtraDescription selection{};
        selection.present = int32_t(c.present);
        selection.bytes = int32_t(sizeof(block));
        selection.ids = c.ids.data();
        selection.idCount = uint32_t(c.ids.size());
        KeepStrongestMorphWeights(block, selection, &node);
        ExpectSlots(node, c.slots);
    }
}

struct CountCase {
    const char* name;
    std::vector<int> counts;  // per node of the tree below; -1 for no morph track
    int start;
    uint32_t expected;
};

// root { a { a1 }, b }, c: a second root in the root ring.
ActorDataDesc CountTree(const std::vector<int>& counts)
{
    ActorDataDesc desc;
    const char* names[5] = {"root", "a", "a1", "b", "c"};
    const int parents[5] = {-1, 0, 1, 0, -1};
    for (int i = 0; i < 5; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        if (counts[size_t(i)] >= 0) {
            node.hasMorph = true;
            node.morph.targetCount = uint32_t(counts[size_t(i)]);
        }
        desc.nodes.push_back(node);
    }
    return desc;
}

TEST(MorphWeights, TargetCountIsTheFirstNonZeroInPreOrder)
{
    const std::vector<CountCase> cases = {
        {"deepest first in pre-order", {-1, -1, 5, 7, 9}, 0, 5},
        {"a zero count is passed over", {-1, 0, 0, 7, 9}, 0, 7},
        {"the start node's own", {4, -1, 5, 7, 9}, 0, 4},
        // From a child the walk takes in its later siblings, never its parent's.
        {"from a child", {-1, -1, -1, 7, 9}, 1, 7},
        {"the root ring", {-1, -1, -1, -1, 9}, 0, 9},
        {"none", {-1, -1, -1, -1, -1}, 0, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedActorData data(CountTree(c.counts));
        ASSERT_NE(data.get(), nullptr);
        EXPECT_EQ(FindMorphTargetCount(DataNode(data.get(), c.start)), c.expected);
    }
}

constexpr float kMorphScale = 0.001f;

enum class Keys { Two, One, DoubleFirst };

// One node with a morph track of two keys (frames 10 and 20), one (frame 10), or keys at
// frames 0, 10, 10 (a step) and 20; and two animations: plain and stepped.
ActorDataDesc MorphActorDesc(Keys keys, uint32_t targetCount)
{
    ActorDataDesc desc;
    ActorNodeDesc node;
    node.name = "face";
    node.hasMorph = true;
    node.morph.targetCount = targetCount;
    node.morph.scales = {kMorphScale, kMorphScale, kMorphScale};
    if (keys == Keys::DoubleFirst)
        node.morph.keys.push_back({0, {0, 0, 0}, {2, 1, 3}});
    node.morph.keys.push_back({10, {100, 200, 300}, {2, 1, 3}});
    if (keys == Keys::DoubleFirst)
        node.morph.keys.push_back({10, {500, 600, 700}, {2, 1, 3}});
    if (keys != Keys::One)
        node.morph.keys.push_back({20, {500, 600, 700}, {2, 1, 3}});
    ActorNodeDesc plain;
    plain.name = "plain";
    desc.nodes = {node, plain};
    ActorAnimDesc anim;
    anim.name = "talk";
    anim.lastFrame = KeyTimeOfFrame(30);
    desc.anims.push_back(anim);
    anim.name = "talkstepped";
    anim.flags = kAnimStepped;
    desc.anims.push_back(anim);
    return desc;
}

struct SampleCase {
    const char* name;
    Keys keys;
    uint32_t targetCount;
    uint16_t actorFlags;
    int dataNode;
    int anim;
    KeyTime time;
    std::vector<float> block;  // expected; the block starts at -1 everywhere
    bool marked;
};

TEST(MorphWeights, SamplingWritesEachTargetsWeightAtItsIdLessOne)
{
    const float w1 = 100 * kMorphScale;
    const float w2 = 200 * kMorphScale;
    const float w3 = 300 * kMorphScale;
    const float v1 = 500 * kMorphScale;
    const float v2 = 600 * kMorphScale;
    const float v3 = 700 * kMorphScale;
    const float u = 0.5f;
    const KeyTime between = KeyTimeOfFrame(15);
    const std::vector<SampleCase> cases = {
        {"between two keys", Keys::Two, 3, 0, 0, 0, between,
         {w2 + (v2 - w2) * u, w1 + (v1 - w1) * u, w3 + (v3 - w3) * u, -1}, true},
        // On a step the stepped sampler takes the later of the two keys.
        {"plain animation on a step", Keys::DoubleFirst, 3, 0, 0, 0, KeyTimeOfFrame(10), {w2, w1, w3, -1}, true},
        {"stepped animation on a step", Keys::DoubleFirst, 3, 0, 0, 1, KeyTimeOfFrame(10), {v2, v1, v3, -1},
         true},
        {"channel state leaves it alone", Keys::Two, 3, kActorChannelState, 0, 0, between, {-1, -1, -1, -1}, false},
        {"no track", Keys::Two, 3, 0, 1, 0, between, {-1, -1, -1, -1}, false},
        {"single key at its time", Keys::One, 3, 0, 0, 0, KeyTimeOfFrame(10), {w2, w1, w3, -1}, true},
        {"single key off its time", Keys::One, 3, 0, 0, 0, KeyTimeOfFrame(10) + 1, {-1, -1, -1, -1}, false},
        // Id 3 lies past a block of two targets.
        {"ids past the target count", Keys::Two, 2, 0, 0, 0, KeyTimeOfFrame(20), {v2, v1, -1, -1}, true},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedActorData data(MorphActorDesc(c.keys, c.targetCount));
        ASSERT_NE(data.get(), nullptr);
        ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
        ASSERT_NE(actor, nullptr);
        actor->flags |= c.actorFlags;
        ActorNode* node = &actor->nodes[c.dataNode];
        node->flags &= ~kNodeMorphSampled;
        std::vector<float> block(4, -1.0f);
        SampleNodeMorphKeys(actor.get(), node, block.data(), DataNode(data.get(), c.dataNode),
                            &data->anims[c.anim], c.time);
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_FLOAT_EQ(block[i], c.block[i]) << "weight " << i;
        EXPECT_EQ((node->flags & kNodeMorphSampled) != 0, c.marked);
    }
}

} // namespace
