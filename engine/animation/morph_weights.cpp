#include "engine/animation/morph_weights.h"

#include "platform/kernel/base/byte_order.h"

namespace {

// Target ids are 8-bit; 0 marks an empty slot.
constexpr int kMaxMorphTargetId = 255;

uint32_t TrackTargetCount(const uint8_t* track)
{
    return track != nullptr ? bkReadU32(track, kMorphTargetCount) : 0;
}

} // namespace

void SampleNodeMorphKeys(const Actor* actor, ActorNode* node, float* weights, const ActorDataNode* dataNode,
                         const ActorAnim* anim, KeyTime time)
{
    if ((actor->flags & kActorChannelState) != 0 || dataNode == nullptr || dataNode->morphTrack == nullptr ||
        dataNode->morphKeys == nullptr)
        return;
    const uint8_t* track = dataNode->morphTrack;
    const int keyCount = bkReadU16(track, kMorphKeyCount);
    if (keyCount == 0)
        return;
    // A single key holds only at its own time.
    if (keyCount == 1 && time != KeyTime(bkReadU16(dataNode->morphKeys, 0)) << kKeyTimeShift)
        return;
    const int cubic = (bkReadU32(track, kMorphFlags) & kMorphCubic) != 0 ? 1 : 0;
    float sampled[kMorphWeights];
    uint8_t ids[kMorphWeights];
    if (anim != nullptr && (anim->flags & kAnimStepped) != 0)
        bSampleMorphKeysStepped(sampled, ids, track, dataNode->morphKeys, time, cubic);
    else
        bSampleMorphKeys(sampled, ids, track, dataNode->morphKeys, time, cubic);
    node->flags |= kNodeMorphSampled;
    // The block holds the node's own target count; an id beyond it would write past the block.
    const uint32_t targets = TrackTargetCount(track);
    for (int i = 0; i < kMorphWeights; ++i)
        if (ids[i] != 0 && ids[i] <= targets)
            weights[ids[i] - 1] = sampled[i];
}

int OfferMorphWeight(ActorNode* node, float weight, int index, int pos)
{
    if (!(weight > 0.0f) || index < 0 || index >= kMaxMorphTargetId)
        return pos;
    const uint8_t target = uint8_t(index + 1);
    if (pos < kMorphWeights) {
        node->morphWeights[pos] = weight;
        node->morphTargets[pos] = target;
        return pos + 1;
    }
    for (int slot = 0; slot < kMorphWeights; ++slot)
        if (node->morphWeights[slot] < weight) {
            node->morphWeights[slot] = weight;
            node->morphTargets[slot] = target;
            break;
        }
    return pos;
}

void KeepStrongestMorphWeights(const float* weights, const PlaybackExtraDescription& selection, ActorNode* node)
{
    const uint32_t count = selection.bytes > 0 ? uint32_t(selection.bytes) / sizeof(float) : 0;
    int pos = 0;
    if (selection.present == kExtraEveryMorphTarget) {
        for (uint32_t i = 0; i < count; ++i)
            pos = OfferMorphWeight(node, weights[i], int(i), pos);
    } else {
        for (uint32_t k = 0; selection.ids != nullptr && k < selection.idCount; ++k) {
            const uint32_t c = selection.ids[k];
            if (c != 0 && c <= count)
                pos = OfferMorphWeight(node, weights[c - 1], int(c - 1), pos);
        }
    }
    for (; pos < kMorphWeights; ++pos) {
        node->morphWeights[pos] = 0.0f;
        node->morphTargets[pos] = 0;
    }
}

uint32_t FindMorphTargetCount(const ActorDataNode* dataNode)
{
    const ActorDataNode* node = dataNode;
    while (node != nullptr) {
        if (const uint32_t count = TrackTargetCount(node->morphTrack))
            return count;
        if (node->firstChild != nullptr)
            if (const uint32_t count = FindMorphTargetCount(node->firstChild))
                return count;
        node = node->nextSibling;
        if (node == dataNode)
            break;
    }
    return 0;
}
