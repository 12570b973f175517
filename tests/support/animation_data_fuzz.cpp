#include "support/animation_data_fuzz.h"

#include <cstring>

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/anim_state_events.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/animation/keyframes.h"
#include "engine/animation/morph_targets.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/actor_data_writer.h"
#include "support/actor_ptr.h"
#include "support/designer_fuzz.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/morph_data_writer.h"

namespace test_support {

namespace {

constexpr uint8_t kGuard = 0xa5;
constexpr size_t kGuardBytes = 64;
constexpr int kStatePool = 10;
constexpr int kRounds = 60;
constexpr int kEventTracks = 6;

float RandomWeight(std::mt19937& random)
{
    return float(int(random() % 13) - 4) * 0.25f;
}

bool GuardsHold(const std::vector<uint8_t>& buffer)
{
    for (size_t g = 0; g < kGuardBytes; ++g)
        if (buffer[g] != kGuard || buffer[buffer.size() - 1 - g] != kGuard)
            return false;
    return true;
}

// Every allocated state node hangs under the root once, in well-linked rings; each taken pose
// slot belongs to one node. Null when so. Allocates nothing (it runs inside the counted heap).
const char* TreeFault(const AnimStateActor* share)
{
    const AnimStateTree* tree = &share->tree;
    if (tree->root == nullptr || tree->root->mode != kAnimStateBlendGroup)
        return "the tree lost its root";
    // A tree holds at most its capacity (under 256) of nodes.
    int seen[256] = {};
    AnimStateNode* stack[256];
    int depth = 0;
    stack[depth++] = tree->root;
    while (depth > 0) {
        AnimStateNode* node = stack[--depth];
        if (node->index >= tree->capacity || ++seen[node->index] > 1)
            return "a state node hangs in the tree twice";
        if (AnimStateNode* first = node->firstChild) {
            AnimStateNode* at = first;
            int children = 0;
            do {
                if (at->parent != node || at->next->previous != at)
                    return "a child ring is broken";
                if (++children > kAnimStateMaxChildren || depth == 256)
                    return "a child ring does not end";
                stack[depth++] = at;
                at = at->next;
            } while (at != first);
        }
    }
    int taken = 0;
    for (uint32_t s = 0; s < share->poses.slotCount; ++s)
        taken += share->poses.map[s] != 0 ? 1 : 0;
    int holding = 0;
    for (int i = 0; i < tree->capacity; ++i)
        holding += tree->pool[i].pose != nullptr ? 1 : 0;
    if (taken != holding)
        return "pose slots taken and held differ";
    if (share->leaves.count > uint32_t(tree->capacity))
        return "more playing leaves than state nodes";
    return nullptr;
}

ActorAnimDesc EventAnimation(std::mt19937& random, int index, int nodes)
{
    ActorAnimDesc anim;
    const int first = 20 * index;
    const int last = first + 1 + int(random() % 18);
    anim.name = "anim" + std::to_string(index);
    anim.firstFrame = KeyTimeOfFrame(first);
    anim.lastFrame = KeyTimeOfFrame(last);
    anim.flags = uint16_t((random() % 4 != 0 ? kAnimHasEvents : 0) | (random() % 4 == 0 ? kAnimStepped : 0));
    ActorChannelDesc keys;
    keys.positionTimes = {uint16_t(first), uint16_t(last)};
    keys.positions = {{0, 0, 0}, {uint16_t(random() % 40), 5, 0}};
    for (int n = 0; n < nodes; ++n) {
        anim.channelNodes.push_back(n);
        anim.channels.push_back(keys);
    }
    return anim;
}

} // namespace

struct AnimationDataFuzz::Heaps {
    PackageTestHeap package;
    ScopedHeap value{16u << 20};
};

AnimationDataFuzz::AnimationDataFuzz()
{
    EnsureMemorySystem();
    heaps_ = new Heaps;
    if (bkInitEvents() != 1 || bkRegisterEvent(kAnimEventName) != 1)
        return;
    queue_ = bkAddEventQueue(kAnimEventName, 8, 0, 1);
}

AnimationDataFuzz::~AnimationDataFuzz()
{
    if (queue_ != nullptr)
        bkRemoveEventClient(&queue_);
    bkDeleteEvent(kAnimEventName);
    delete heaps_;
    heaps_ = nullptr;
}

std::string AnimationDataFuzz::Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    if (random() % 3 == 0)
        return MorphCase(random, outcome, input);
    return ActorCase(random, outcome, input);
}

std::string AnimationDataFuzz::MorphCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    *outcome = "morph";
    MorphDataDesc desc;
    desc.flags = random() % 4;
    const uint32_t targets = 1 + random() % 6;
    const uint32_t vertices = 1 + random() % 8;
    desc.blocks.resize(targets + 1);
    for (auto& block : desc.blocks)
        for (uint32_t v = 0; v < vertices; ++v)
            block.push_back({{RandomWeight(random), RandomWeight(random), RandomWeight(random)},
                             int32_t(random() % 14) - 2,
                             {RandomWeight(random), 1.0f, 0.0f}});
    std::vector<uint8_t> bytes = WriteMorphData(desc);
    DamageBytes(random, bytes, 3, uint32_t(kMorphBlockStart));
    *input = bytes;
    // The record ends where the page nobody may touch begins: a read past it faults at once.
    GuardPageBytes record(bytes);
    if (!bytes.empty() && record.data() == nullptr)
        return "no guarded pages for the record";

    const uint32_t destinationVertices = 1 + random() % 10;
    const uint32_t stride = 4 * (1 + random() % 10);
    std::vector<uint8_t> buffer(kGuardBytes + destinationVertices * stride + kGuardBytes, kGuard);
    MorphDestination destination{};
    destination.vertices = buffer.data() + kGuardBytes;
    destination.vertexCount = destinationVertices;
    destination.stride = stride;
    destination.positionOffset = int(random() % (stride + 8)) - 4;
    destination.positionType = random() % 3 == 0 ? int(random() % 10) : (random() % 2 == 0 ? kMorphHalf3 : kMorphFloat3);
    destination.normalOffset = int(random() % (stride + 8)) - 4;
    destination.normalType = random() % 3 == 0 ? int(random() % 10) : (random() % 2 == 0 ? kMorphHalf3 : kMorphFloat3);
    uint8_t indices[kMorphSlots];
    float weights[kMorphSlots];
    for (int s = 0; s < kMorphSlots; ++s) {
        indices[s] = uint8_t(random() % 8 == 0 ? random() % 256 : random() % (targets + 2));
        weights[s] = RandomWeight(random);
    }
    const int count = bMorphSlotCount(int(random() % (kMorphSlots + 3)), indices, weights);
    if (count < 0 || count > kMorphSlots)
        return "the slot count left the slots";
    const int written = bBlendMorphTargets(record.data(), record.size(), destination, count, indices, weights,
                                           random() % 2 == 0 ? kMorphBlendNormals : 0);
    // Only records that lie whole in the bytes are written.
    const size_t records = bytes.size() > kMorphBlockStart ? (bytes.size() - kMorphBlockStart) / kMorphRecordSize : 0;
    if (written < 0 || size_t(written) > records)
        return "more vertices written (" + std::to_string(written) + ") than the record holds";
    if (!GuardsHold(buffer))
        return "the blend wrote outside the vertex buffer";
    return {};
}

std::string AnimationDataFuzz::ActorCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const int nodes = 1 + int(random() % 4);
    ActorDataDesc desc = ChainActorDesc(nodes, 0);
    const char* texts[] = {"a", "",
                           "a longer text that goes on to fill the event buffer past its end, and further still, so "
                           "that the formatting must cut it at the buffer's size and never write beyond it: more "
                           "words follow here to be sure of that, and then some more words, and more again"};
    for (int n = 0; n < nodes; ++n) {
        ActorNodeDesc& node = desc.nodes[size_t(n)];
        node.flags = kDataNodePositionKeys;
        for (uint32_t k = random() % 5; k > 0; --k) {
            ActorEventKeyDesc key;
            key.frame = int32_t(random() % 100) - 10;
            key.kind = uint8_t(random() % 8 == 0 ? random() % 256 : random() % 2);
            key.text = texts[random() % 3];
            key.count = uint8_t(random() % 3);
            node.keys.push_back(key);
        }
    }
    const int anims = 1 + int(random() % 4);
    for (int a = 0; a < anims; ++a)
        desc.anims.push_back(EventAnimation(random, a, nodes));
    // Sometimes a run of them is one group of variants.
    if (anims > 1 && random() % 2 == 0) {
        const int first = int(random() % uint32_t(anims - 1));
        const int count = 2 + int(random() % uint32_t(anims - first - 1));
        for (int a = first; a < first + count; ++a) {
            desc.anims[size_t(a)].group = "variants";
            desc.anims[size_t(a)].groupIndex = uint8_t(a - first);
            desc.anims[size_t(a)].groupCount = uint8_t(count);
        }
    }
    const std::vector<uint8_t> bytes = WriteActorData(desc);
    *input = bytes;

    const uint32_t keys[] = {HashName("anim0"), HashName("anim1"), HashName("variants"), HashName("anim3"), 77, 0};
    const int eventCapacity = 1 + int(random() % 4);
    std::vector<AnimDeferredEventRecord> records(size_t(eventCapacity) + 2);
    AnimDeferredEventRecord guard[2];
    std::memset(guard, kGuard, sizeof(guard));
    const char* fault = nullptr;
    int faultRound = 0;
    int posted = 0;  // events the kernel's queue received
    GuardPageBytes copy(bytes);
    const uint32_t packageBlocks = heaps_->package.LiveBlocks();
    const uint32_t valueBlocks = heaps_->value->blocksUsed;
    bkResource* resource = nullptr;
    {
    // Everything the case allocates comes from the value heap, to be counted there; its texts
    // are made outside.
    RedirectDefaultHeap redirect(heaps_->value.get());
    resource = bFixupActor(nullptr, nullptr, 0x5eed, nullptr, copy.data(), copy.size());
    ActorData* data = resource != nullptr ? bActorDataOf(resource) : nullptr;
    if (data != nullptr) {
        ActorPtr actor(bCreateActor(nullptr, data, 1, 0, 0, 0));
        AnimStateActor* share = actor != nullptr ? bCreateActorAnimStates(actor.get(), kStatePool, eventCapacity) : nullptr;
        if (share == nullptr)
            fault = "no actor or no state share for fixed-up data";
        AnimDeferredEventRecord* ownEvents = share != nullptr ? share->events : nullptr;
        if (share != nullptr) {
            // The queue's records end at two guard records, to see a write past its capacity.
            std::memset(records.data() + eventCapacity, kGuard, 2 * sizeof(AnimDeferredEventRecord));
            share->events = records.data();
        }
        AnimStateTree* tree = share != nullptr ? &share->tree : nullptr;
        AnimStateGroupItem groups[3]{};
        AnimStateAnimationItem animations[4]{};
        AnimStatePreset preset{};
        preset.groups = groups;
        preset.animations = animations;
        for (int round = 0; fault == nullptr && share != nullptr && round < kRounds; ++round) {
            switch (random() % 7) {
            case 0: {
                AnimStateNode* node = bCreateAnimState(tree, nullptr);
                if (node == nullptr)
                    break;
                bStartNodeAnimation(tree, node, &data->anims[random() % uint32_t(data->animCount)],
                                    0.2f + float(random() % 3), 0.0f,
                                    random() % 2 != 0 ? kAnimStateRandomVariant : 0,
                                    random() % 4 == 0 ? 255 : random() % 3);
                node->fadeOutTime = float(random() % 3) * 0.1f;
                if (random() % 2 != 0) {
                    AnimStateNode* next = bAllocAnimState(tree);
                    if (next != nullptr) {
                        bStartNodeAnimation(tree, next, &data->anims[random() % uint32_t(data->animCount)], 1.0f,
                                            0.0f, 0, random() % 3);
                        if (random() % 2 != 0)
                            bSetNodeBlend(next, 1.0f, 0.1f * float(random() % 5), 0.0f, 0);
                        node->followOn = next->index;
                    }
                }
                break;
            }
            case 1: {
                preset.groupCount = int32_t(random() % 4);
                preset.animationCount = int32_t(random() % 5);
                for (auto& g : groups) {
                    g.key = keys[random() % 6];
                    g.parentKey = keys[random() % 6];
                    g.weight = RandomWeight(random);
                }
                for (auto& a : animations) {
                    a.animationKey = keys[random() % 6];
                    a.parentKey = keys[random() % 6];
                    a.weight = RandomWeight(random);
                    a.speed = RandomWeight(random);
                    a.loops = random() % 256;
                }
                bCrossFadeAnimation(tree, data, &preset, 0.1f * float(random() % 4));
                break;
            }
            case 2: {
                // A scan over random windows with actor nodes naming tracks in and out of the data.
                for (int n = 0; n < data->nodeCount; ++n)
                    actor->nodes[n].dataIndex = int32_t(random() % uint32_t(data->nodeCount + kEventTracks)) - 2;
                bScanAnimEvents(actor.get(), data, &data->anims[random() % uint32_t(data->animCount)], nullptr,
                                int32_t(random() % (120 * 1024)) - 10240, int32_t(random() % (120 * 1024)) - 10240,
                                random() % 2 == 0);
                for (int n = 0; n < data->nodeCount; ++n)
                    actor->nodes[n].dataIndex = n;
                break;
            }
            case 3:
                if (random() % 2 == 0)
                    bDispatchAnimEvents(actor.get());
                else
                    bResetAnimEventQueue(actor.get());
                break;
            default: {
                const float steps[] = {0.0f, 1.0f, 0.5f, 7.0f, 90.0f, -1.0f};
                const float step = steps[random() % 6];
                actor->onScreen = uint16_t(random() % 2);
                if (bAdvanceActorAnimation(actor.get(), step) != 1)
                    fault = "an advance failed";
                bSampleActorAnimation(actor.get());
                bBlendActorAnimation(actor.get(), step);
                break;
            }
            }
            if (fault == nullptr && share->eventCount > eventCapacity)
                fault = "the deferred events passed the queue's capacity";
            if (fault == nullptr && std::memcmp(records.data() + eventCapacity, guard, sizeof(guard)) != 0)
                fault = "a deferred event was written past the queue";
            if (fault == nullptr)
                fault = TreeFault(share);
            char parameter[kEventParameterSize];
            while (fault == nullptr && bkGetQueuedEvent(queue_, parameter, nullptr) == 1) {
                ++posted;
                if (std::strlen(parameter) >= size_t(kEventParameterSize))
                    fault = "an event's text filled its whole buffer";
            }
            faultRound = round;
        }
        if (share != nullptr) {
            bResetAnimEventQueue(actor.get());
            share->events = ownEvents;
            bDestroyActorAnimStates(actor.get());
        }
    }
    char parameter[kEventParameterSize];
    while (bkGetQueuedEvent(queue_, parameter, nullptr) == 1) {
    }
    if (data != nullptr) {
        bReleaseActor(&data->header);
        bkFreeResource(&data->header);
    }
    }
    bkFlushDelayedFrees(1);
    *outcome = resource == nullptr ? "refused" : posted > 0 ? "actor with events" : "actor";
    if (fault != nullptr)
        return std::string(fault) + " (round " + std::to_string(faultRound) + ")";
    if (heaps_->value->blocksUsed != valueBlocks || heaps_->package.LiveBlocks() != packageBlocks)
        return "the case's blocks did not return";
    return {};
}

} // namespace test_support
