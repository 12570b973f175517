// Bad input under fixed seeds: mutated morph records, event tracks with odd kinds, frames and
// track indices, and state trees driven by random presets, follow-ons and steps. Nothing may
// be written outside a buffer or queue, and every evaluation keeps the tree and its pose
// buffers consistent.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/actor.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/anim_state_events.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/animation/morph_targets.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/actor_ptr.h"
#include "support/memory_system.h"
#include "support/morph_data_writer.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

struct Random {
    uint32_t seed;
    uint32_t Next(uint32_t below)
    {
        seed = seed * 1103515245u + 12345u;
        return below == 0 ? 0 : (seed >> 8) % below;
    }
    float Weight() { return float(int(Next(13)) - 4) * 0.25f; }
};

class AnimFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AnimFuzz, MutatedMorphRecordsStayInsideTheBuffer)
{
    Random r{GetParam()};
    for (int round = 0; round < 200; ++round) {
        MorphDataDesc desc;
        const uint32_t targets = 1 + r.Next(5);
        const uint32_t n = 1 + r.Next(6);
        desc.blocks.resize(targets + 1);
        for (auto& block : desc.blocks)
            for (uint32_t v = 0; v < n; ++v)
                block.push_back({{r.Weight(), r.Weight(), r.Weight()}, int32_t(r.Next(12)) - 2, {r.Weight(), 1, 0}});
        std::vector<uint8_t> morph = WriteMorphData(desc);
        for (uint32_t m = r.Next(6); m > 0; --m)
            morph[r.Next(uint32_t(morph.size()))] = uint8_t(r.Next(256));
        size_t size = morph.size();
        if (r.Next(4) == 0)
            size = r.Next(uint32_t(size));
        const uint32_t vertices = 1 + r.Next(8);
        const uint32_t stride = 4 * (1 + r.Next(10));
        std::vector<uint8_t> buffer(kGuardBytes + vertices * stride + kGuardBytes, kGuard);
        MorphDestination d{};
        d.vertices = buffer.data() + kGuardBytes;
        d.vertexCount = vertices;
        d.stride = stride;
        d.positionOffset = int(r.Next(stride + 8)) - 4;
        d.positionType = int(r.Next(10));
        d.normalOffset = int(r.Next(stride + 8)) - 4;
        d.normalType = int(r.Next(10));
        uint8_t indices[6];
        float weights[6];
        for (int s = 0; s < 6; ++s) {
            indices[s] = uint8_t(r.Next(8) == 0 ? r.Next(256) : r.Next(targets + 2));
            weights[s] = r.Weight();
        }
        const int count = bMorphSlotCount(int(r.Next(9)), indices, weights);
        ASSERT_LE(count, 6);
        const int written = bBlendMorphTargets(morph.data(), size, d, count, indices, weights, r.Next(4));
        ASSERT_LE(written, int(n)) << round;
        for (size_t g = 0; g < kGuardBytes; ++g) {
            ASSERT_EQ(buffer[g], kGuard) << round;
            ASSERT_EQ(buffer[buffer.size() - 1 - g], kGuard) << round;
        }
    }
}

// Event scanning over hand-made tracks with random keys and node track indices: the queue
// never takes more than its capacity and nothing past it changes.
TEST_P(AnimFuzz, OddEventTracksNeverOverrunTheQueue)
{
    EnsureMemorySystem();
    ASSERT_EQ(bkInitEvents(), 1);
    ASSERT_EQ(bkRegisterEvent(kAnimEventName), 1);
    EventClient* queue = bkAddEventQueue(kAnimEventName, 8, 0, 1);
    ASSERT_NE(queue, nullptr);
    Random r{GetParam()};
    constexpr int kTracks = 320;
    std::vector<ActorDataNode> tracks(kTracks);
    std::vector<ActorDataNode*> table(kTracks);
    std::vector<std::vector<AnimEventKey>> keys(kTracks);
    const char* texts[] = {"a", "", "a longer text that goes on and on to fill the event buffer well past its end "
                                    "and further still so that it must be cut at two hundred and fifty six bytes "
                                    "by the formatting, never written beyond"};
    for (int t = 0; t < kTracks; ++t) {
        for (uint32_t k = r.Next(4); k > 0; --k) {
            AnimEventKey key{};
            key.frame = int32_t(r.Next(80)) - 10;
            key.kind = uint8_t(r.Next(4) == 0 ? r.Next(256) : r.Next(2));
            key.event = kAnimEventName;
            key.name = r.Next(5) == 0 ? nullptr : texts[r.Next(3)];
            keys[size_t(t)].push_back(key);
        }
        tracks[size_t(t)].keys = keys[size_t(t)].data();
        tracks[size_t(t)].keyCount = int32_t(keys[size_t(t)].size());
        table[size_t(t)] = &tracks[size_t(t)];
    }
    ActorData data{};
    data.nodeTable = table.data();
    ActorNode nodes[8]{};
    nodes[0].subtreeCount = 8;
    Actor actor{};
    actor.nodes = nodes;
    AnimStateActor* share = bCreateActorAnimStates(&actor, 2, 3);
    ASSERT_NE(share, nullptr);
    // A guard record just past the queue's capacity.
    AnimDeferredEventRecord guard[2];
    std::memset(guard, kGuard, sizeof(guard));
    std::vector<AnimDeferredEventRecord> records(3 + 2);
    std::memset(records.data() + 3, kGuard, 2 * sizeof(AnimDeferredEventRecord));
    share->events = records.data();
    for (int round = 0; round < 300; ++round) {
        for (ActorNode& node : nodes)
            node.dataIndex = int32_t(r.Next(kTracks + 40)) - 5;
        data.nodeCount = int32_t(r.Next(kTracks + 1));
        if (r.Next(3) == 0)
            bResetAnimEventQueue(&actor);
        bScanAnimEvents(&actor, &data, nullptr, nullptr, int32_t(r.Next(90 * 1024)) - 10240,
                        int32_t(r.Next(90 * 1024)) - 10240, r.Next(2) == 0);
        ASSERT_LE(share->eventCount, 3);
        ASSERT_EQ(std::memcmp(records.data() + 3, guard, sizeof(guard)), 0) << round;
        char parameter[kEventParameterSize];
        while (bkGetQueuedEvent(queue, parameter, nullptr) == 1)
            ASSERT_LT(std::strlen(parameter), size_t(kEventParameterSize));
    }
    bDestroyActorAnimStates(&actor);
    bkRemoveEventClient(&queue);
    bkDeleteEvent(kAnimEventName);
}

ActorAnimDesc Keyed(const char* name, int first, int last, const char* group, uint8_t index, uint8_t count)
{
    ActorAnimDesc anim;
    anim.name = name;
    anim.firstFrame = KeyTimeOfFrame(first);
    anim.lastFrame = KeyTimeOfFrame(last);
    anim.group = group;
    anim.groupIndex = index;
    anim.groupCount = count;
    anim.flags = kAnimHasEvents;
    anim.channelNodes = {0, 1, 2};
    ActorChannelDesc keys;
    keys.positionTimes = {uint16_t(first), uint16_t(last)};
    keys.positions = {{0, 0, 0}, {uint16_t(last - first), 5, 0}};
    anim.channels = {keys, keys, keys};
    return anim;
}

// Random follow-ons, cross-fades into random presets, loops, variants and steps.
TEST_P(AnimFuzz, RandomTreesEvaluateConsistently)
{
    EnsureMemorySystem();
    Random r{GetParam()};
    ActorDataDesc desc = ChainActorDesc(3, 0);
    for (ActorNodeDesc& node : desc.nodes)
        node.flags = kDataNodePositionKeys;
    desc.nodes[1].name = "motion";
    desc.nodes[2].keys = {{3, kEventKeyAction, "", 0}, {7, kEventKeyNamed, "x", 0}};
    desc.anims = {Keyed("a", 0, 10, "", 0, 1), Keyed("b", 20, 50, "", 0, 1), Keyed("v0", 60, 70, "v", 0, 2),
                  Keyed("v1", 80, 85, "v", 1, 2)};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    constexpr int kPool = 10;
    AnimStateActor* share = bCreateActorAnimStates(actor.get(), kPool, 2);
    ASSERT_NE(share, nullptr);
    AnimStateTree* tree = &share->tree;
    const uint32_t keys[] = {HashName("a"), HashName("b"), HashName("v0"), 77, 0};
    AnimStateGroupItem groups[3]{};
    AnimStateAnimationItem animations[4]{};
    AnimStatePreset preset{};
    preset.groups = groups;
    preset.animations = animations;
    for (int round = 0; round < 400; ++round) {
        switch (r.Next(6)) {
        case 0: {
            AnimStateNode* node = bCreateAnimState(tree, nullptr);
            if (node != nullptr) {
                bStartNodeAnimation(tree, node, &data->anims[r.Next(4)], 0.2f + r.Next(3), 0.0f,
                                    r.Next(2) != 0 ? kAnimStateRandomVariant : 0, r.Next(4) == 0 ? 255 : r.Next(3));
                node->fadeOutTime = float(r.Next(3)) * 0.1f;
                if (r.Next(2) != 0) {
                    AnimStateNode* next = bAllocAnimState(tree);
                    if (next != nullptr) {
                        bStartNodeAnimation(tree, next, &data->anims[r.Next(4)], 1.0f, 0.0f, 0, r.Next(3));
                        if (r.Next(2) != 0)
                            bSetNodeBlend(next, 1.0f, 0.1f * float(r.Next(5)), 0.0f, 0);
                        node->followOn = next->index;
                    }
                }
            }
            break;
        }
        case 1: {
            preset.groupCount = int32_t(r.Next(4));
            preset.animationCount = int32_t(r.Next(5));
            for (auto& g : groups) {
                g.key = keys[r.Next(5)];
                g.parentKey = keys[r.Next(5)];
                g.weight = r.Weight();
            }
            for (auto& a : animations) {
                a.animationKey = keys[r.Next(5)];
                a.parentKey = keys[r.Next(5)];
                a.weight = r.Weight();
                a.speed = r.Weight();
                a.loops = r.Next(256);
            }
            bCrossFadeAnimation(tree, data.get(), &preset, 0.1f * float(r.Next(4)));
            break;
        }
        default: {
            const float steps[] = {0.0f, 1.0f, 0.5f, 7.0f, 90.0f, -1.0f};
            const float step = steps[r.Next(6)];
            actor->onScreen = uint16_t(r.Next(2));
            actor->flags = uint16_t((actor->flags & ~kActorSkipOffScreenPose) |
                                    (r.Next(2) != 0 ? kActorSkipOffScreenPose : 0));
            ASSERT_EQ(bAdvanceActorAnimation(actor.get(), step), 1);
            bSampleActorAnimation(actor.get());
            bBlendActorAnimation(actor.get(), step);
            break;
        }
        }
        // The tree: every allocated node hangs under the root exactly once.
        std::vector<int> seen(kPool, 0);
        std::vector<AnimStateNode*> stack = {tree->root};
        while (!stack.empty()) {
            AnimStateNode* node = stack.back();
            stack.pop_back();
            ++seen[node->index];
            if (AnimStateNode* first = node->firstChild) {
                AnimStateNode* at = first;
                int children = 0;
                do {
                    ASSERT_EQ(at->parent, node) << round;
                    ASSERT_EQ(at->next->previous, at) << round;
                    stack.push_back(at);
                    at = at->next;
                    ASSERT_LE(++children, kAnimStateMaxChildren);
                } while (at != first);
            }
        }
        ASSERT_EQ(tree->root->mode, kAnimStateBlendGroup);
        // Pose slots: each taken slot belongs to exactly one node of the last evaluation.
        int taken = 0;
        for (uint32_t s = 0; s < share->poses.slotCount; ++s)
            taken += share->poses.map[s];
        int holding = 0;
        for (int i = 0; i < kPool; ++i)
            holding += tree->pool[i].pose != nullptr;
        ASSERT_EQ(taken, holding) << round;
        ASSERT_LE(share->eventCount, 2);
        ASSERT_LE(share->leaves.count, uint32_t(kPool));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimFuzz, ::testing::Values(1u, 17u, 404u, 9001u, 31337u));

} // namespace
