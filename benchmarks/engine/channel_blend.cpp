// Times channel blending and pose writing for four 40-node actors with three child channels
// each, the best of several rounds counting (the machine may be loaded), and prints each
// figure against its target as a ratio measured in this one run:
// - the off-screen motion-node blend against a full blend of every node (target: at most 0.1x);
// - a masked blend whose mask changes at one node against the simple path (target: at most 2x);
// and a frame's work for the four actors as a share of the 2 ms animation budget.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/playback/anim_queue_player.h"
#include "engine/animation/playback/channel_blend.h"
#include "engine/animation/playback/pose_sampling.h"
#include "maths/quaternion.h"
#include "support/actor_data_writer.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

namespace {

constexpr int kRounds = 9;
constexpr int kRuns = 2000;
constexpr double kFrameBudgetSeconds = 0.002;
constexpr int kActors = 4;
constexpr int kNodes = 40;
constexpr int kChildren = 3;
constexpr int kMaskNode = 2;  // the root of half the skeleton

volatile float g_sink = 0.0f;

// A binary tree of 40 nodes (depth 5); node 1 is the motion node.
test_support::ActorDataDesc SkeletonDesc()
{
    test_support::ActorDataDesc desc;
    for (int i = 0; i < kNodes; ++i) {
        test_support::ActorNodeDesc node;
        node.name = i == 1 ? "motion" : "bone" + std::to_string(i);
        node.parent = i == 0 ? -1 : (i - 1) / 2;
        node.kind = 1;
        node.flags = kDataNodePositionKeys | kDataNodeOrientKeys;
        desc.nodes.push_back(node);
    }
    for (const char* name : {"idle", "walk", "run"}) {
        test_support::ActorAnimDesc anim;
        anim.name = name;
        anim.lastFrame = KeyTimeOfFrame(10);
        desc.anims.push_back(anim);
    }
    return desc;
}

Quaternion AboutZ(float radians)
{
    return {0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f)};
}

// One actor: channel 0 blends channels 1 to 3; every channel has its own pose buffer.
struct BenchActor {
    Actor* actor = nullptr;
    std::vector<std::vector<PoseEntry>> poses;
    test_support::TestPlaybackNode writer;
    CQAnimQueuePlayer player;
    uint32_t playerFlags = kAnimQueueOwnerActive;

    bool Make(ActorData* data, int index)
    {
        actor = bCreateActor(nullptr, data, kChildren + 1, 0, kCreateActorChannels, 0);
        if (actor == nullptr)
            return false;
        poses.assign(kChildren + 1, std::vector<PoseEntry>(kNodes));
        AnimStateNode* ch = actor->firstChannel;
        ch[0].firstChild = &ch[1];
        for (int c = 0; c <= kChildren; ++c) {
            ch[c].flags = 0;
            ch[c].mode = 0;
            ch[c].pose = poses[size_t(c)].data();
            // The children play different animations: a bone's turn differs by about 34 degrees
            // from one child to the next, as between a walk and a run.
            for (int i = 0; i < kNodes; ++i) {
                const float v = float(c + index) + 0.01f * float(i);
                poses[size_t(c)][size_t(i)] =
                    PoseEntry{{v, 2 * v, 3 * v, 1}, AboutZ(0.6f * float(c) + 0.02f * float(i)), {1, 1, 1, 1}};
            }
            if (c == 0)
                continue;
            ch[c].parent = &ch[0];
            ch[c].next = &ch[c == kChildren ? 1 : c + 1];
            ch[c].previous = &ch[c == 1 ? kChildren : c - 1];
            ch[c].weight = float(c);
            ch[c].motionDelta = {float(c), 0.0f, 0.0f, 1.0f};
            ch[c].motionTurn = AboutZ(0.05f * float(c));
        }
        writer.flags = kPlaybackNodePoseValid;
        // The queue plays the three animations in turn, each looping until the next takes over.
        player.Bind(actor, &playerFlags, nullptr, nullptr, 0);
        if (player.Start(nullptr, kChildren) != 1)
            return false;
        for (uint32_t i = 0; i < data->animCount && i < uint32_t(kChildren); ++i)
            player.PlayAnim(&data->anims[i], kPlayModeRepeat, i == 0 ? 0 : 2, 0.0f, 1.0f, 1, "", 0.2f);
        return true;
    }

    void UseMask(bool on)
    {
        AnimStateNode& child = actor->firstChannel[1];
        child.flags = on ? kChannelMaskBlend : 0;
        child.channelWeights[kMaskNode] = on ? 127 : 255;
    }
};

// The anim queue player's update of one actor, a frame at a time.
void UpdateAnimQueues(BenchActor& actor)
{
    actor.player.Update(1.0f);
}

template <class Work>
double PerActor(std::vector<BenchActor>& actors, Work work)
{
    return BestSecondsPerRun(kRounds, kRuns, [&] {
        for (BenchActor& a : actors)
            work(a);
        g_sink = g_sink + actors[0].poses[0][kNodes - 1].position.x;
    }) / kActors;
}

const char* Met(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    test_support::ScopedQueueNodeTypes queueTypes;
    std::vector<uint8_t> bytes = test_support::WriteActorData(SkeletonDesc());
    bkResource* resource = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (resource == nullptr) {
        std::printf("channel blend: the actor data could not be made; not measured\n");
        return 1;
    }
    std::vector<BenchActor> actors(kActors);
    bool made = true;
    for (int i = 0; i < kActors; ++i)
        made = actors[size_t(i)].Make(bActorDataOf(resource), i) && made;
    if (made && actors[0].actor->motionNode == nullptr)
        made = false;

    if (made) {
        const double full = PerActor(actors, [](BenchActor& a) {
            bBlendChannelChildren(a.actor, &a.actor->firstChannel[0], 1);
        });
        const double offScreen = PerActor(actors, [](BenchActor& a) {
            bBlendMotionNode(a.actor, &a.actor->firstChannel[0]);
        });
        for (BenchActor& a : actors)
            a.UseMask(true);
        const double masked = PerActor(actors, [](BenchActor& a) {
            bBlendChannelChildren(a.actor, &a.actor->firstChannel[0], 0);
        });
        const double write = PerActor(actors, [](BenchActor& a) {
            WritePoseToActor(a.actor, &a.writer, a.poses[0].data(), nullptr, nullptr, nullptr, 1);
        });
        const double queues = PerActor(actors, [](BenchActor& a) { UpdateAnimQueues(a); });
        const double frame = kActors * PerActor(actors, [](BenchActor& a) {
            bBlendChannelChildren(a.actor, &a.actor->firstChannel[0], 0);
            WritePoseToActor(a.actor, &a.writer, a.poses[0].data(), nullptr, nullptr, nullptr, 1);
            UpdateAnimQueues(a);
        });

        const double offRatio = offScreen / full;
        const double maskRatio = masked / full;
        std::printf("channel blend, %d actors of %d nodes, %d channels each (per actor):\n", kActors, kNodes,
                    kChildren);
        std::printf("  full blend (simple path) %.2f us\n", full * 1e6);
        std::printf("  off-screen motion node %.3f us: %.3fx a full blend (target <= 0.1x) %s\n", offScreen * 1e6,
                    offRatio, Met(offRatio <= 0.1));
        std::printf("  masked blend, one mask change %.2f us: %.2fx the simple path (target <= 2x) %s\n",
                    masked * 1e6, maskRatio, Met(maskRatio <= 2.0));
        std::printf("  pose write %.2f us\n", write * 1e6);
        std::printf("  anim queue update %.2f us\n", queues * 1e6);
        std::printf("frame, %d actors (masked blend + pose write + queue update): %.2f us, %.2f%% of the 2 ms "
                    "budget\n",
                    kActors, frame * 1e6, 100.0 * frame / kFrameBudgetSeconds);
    } else {
        std::printf("channel blend: the actors could not be made; not measured\n");
    }
    for (BenchActor& a : actors) {
        a.player.Stop();
        bDeleteActor(a.actor);
    }
    bReleaseActor(resource);
    return made ? 0 : 1;
}
