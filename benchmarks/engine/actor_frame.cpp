// Times one frame of a four-player arena's actors: four 40-node skinned actors and sixty
// five-node props are advanced and their nodes updated, against the 2 ms frame budget.
// Two ratios beside it: the fast node path against the general one on the same unscaled
// actor (meant to be at least 1.3), and the bounded key search against the plain binary
// search on keys of consecutive frames (meant to be at least 1.5).

#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/animation/actor.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_data_writer.h"
#include "support/memory_system.h"

namespace {

constexpr int kRounds = 200;
constexpr int kBlocks = 9;
constexpr double kBudgetNs = 2e6;
// Each ratio is met at or above its target.
constexpr double kFastPathTarget = 1.3;
constexpr double kBoundedSearchTarget = 1.5;

const char* Verdict(double ratio, double target)
{
    return ratio >= target ? "met" : "NOT met";
}

using test_support::ActorDataDesc;

// A chain of nodes keyed on every frame of a 120-frame loop.
ActorDataDesc Keyed(int nodes, uint8_t palette)
{
    ActorDataDesc desc = test_support::ChainActorDesc(nodes, palette);
    test_support::ActorAnimDesc anim;
    anim.name = "loop";
    anim.lastFrame = KeyTimeOfFrame(119);
    for (int n = 0; n < nodes; ++n) {
        desc.nodes[size_t(n)].flags = kDataNodePositionKeys | kDataNodeOrientKeys;
        desc.nodes[size_t(n)].orientation.offset = {-1, -1, -1, -1};
        desc.nodes[size_t(n)].orientation.scale = {1.0f / 30000, 1.0f / 30000, 1.0f / 30000, 1.0f / 30000};
        test_support::ActorChannelDesc keys;
        for (int f = 0; f < 120; ++f) {
            keys.positionTimes.push_back(uint16_t(f));
            keys.positions.push_back({uint16_t(f * 3 + n), uint16_t(f), uint16_t(n)});
            keys.orientTimes.push_back(uint16_t(f));
            keys.orients.push_back({30000, uint16_t(30000 + 50 * f), 30000, 60000});
        }
        anim.channelNodes.push_back(n);
        anim.channels.push_back(keys);
    }
    desc.anims = {anim};
    return desc;
}

ActorData* Fix(std::vector<uint8_t> bytes)
{
    bkResource* r = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
    return r != nullptr ? bActorDataOf(r) : nullptr;
}

template <typename Round>
double BestNs(Round round)
{
    double best = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i)
            round();
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
        if (block == 0 || ns < best)
            best = ns;
    }
    return best;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    ActorData* skinned = Fix(test_support::WriteActorData(Keyed(40, 40)));
    ActorData* prop = Fix(test_support::WriteActorData(Keyed(5, 0)));
    if (skinned == nullptr || prop == nullptr) {
        std::printf("bench_actor_frame: the actor data did not fix up\n");
        return 1;
    }
    std::vector<Actor*> actors;
    for (int i = 0; i < 64; ++i) {
        Actor* actor = bCreateActor(nullptr, i < 4 ? skinned : prop, 2, 4, 0, 0);
        bQueueActorAnim(actor, kSlotPlay, &actor->data->anims[0], 1024, -1, 0, kSlotLoop, nullptr, 0, 1);
        actors.push_back(actor);
    }
    const double frameNs = BestNs([&] {
        for (Actor* actor : actors) {
            bAdvanceActor(actor, 1.0f);
            bUpdateActorNodes(actor);
        }
    });
    std::printf("arena frame (4 x 40-node skinned, 60 x 5-node props): %.1f us, %.1f %% of the 2 ms budget\n",
                frameNs / 1000.0, 100.0 * frameNs / kBudgetNs);

    Actor* fast = bCreateActor(nullptr, skinned, 1, 0, kCreateActorNoScale, 0);
    Actor* general = bCreateActor(nullptr, skinned, 1, 0, 0, 0);
    bSetActorPose(fast, skinned, KeyTimeOfFrame(30));
    bSetActorPose(general, skinned, KeyTimeOfFrame(30));
    const double fastNs = BestNs([&] { bUpdateActorNodes(fast); });
    const double generalNs = BestNs([&] { bUpdateActorNodes(general); });
    const double fastRatio = generalNs / fastNs;
    std::printf("node update: fast %.0f ns, general %.0f ns: general / fast = %.2f (target at least %.1f): %s\n",
                fastNs, generalNs, fastRatio, kFastPathTarget, Verdict(fastRatio, kFastPathTarget));

    const ActorAnim* anim = &skinned->anims[0];
    const ActorDataNode* node = skinned->nodeTable[0];
    const uint8_t* channel = bNodeChannel(anim, node);
    const uint8_t* block = skinned->bytes + bkReadU32(channel, 8);
    const int count = bkReadU16(channel, 0);
    Vector3 out{};
    float sink = 0.0f;
    const double boundedNs = BestNs([&] {
        for (KeyTime t = 0; t < KeyTimeOfFrame(119); t += 700) {
            bSampleVectorKeys(&out, node->bytes, count, block + 2 * count, block, t, 0);
            sink += out.x;
        }
    });
    const double binaryNs = BestNs([&] {
        for (KeyTime t = 0; t < KeyTimeOfFrame(119); t += 700) {
            bSampleVectorKeysStepped(&out, node->bytes, count, block + 2 * count, block, t, 0);
            sink += out.x;
        }
    });
    const double searchRatio = binaryNs / boundedNs;
    std::printf("key search over %d consecutive keys: bounded %.0f ns, binary %.0f ns: binary / bounded = %.2f "
                "(target at least %.1f): %s [%g]\n",
                count, boundedNs, binaryNs, searchRatio, kBoundedSearchTarget,
                Verdict(searchRatio, kBoundedSearchTarget), double(sink) * 0.0);

    bDeleteActor(fast);
    bDeleteActor(general);
    for (Actor* actor : actors)
        bDeleteActor(actor);
    bReleaseActor(&skinned->header);
    bReleaseActor(&prop->header);
    bkFreeResource(&skinned->header);
    bkFreeResource(&prop->header);
    return 0;
}
