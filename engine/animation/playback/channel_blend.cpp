#include "engine/animation/playback/channel_blend.h"

#include <cstring>

#include "engine/animation/actor_data.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/playback/pose_sampling.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr float kMaskScale = 254.0f;
// Children of one channel: channels are actor slots, at most 255 of them.
constexpr int kMaxChannelChildren = 256;
// Bytes of the output (and source) ranges fetched ahead of a blend.
constexpr int kShortPrefetchBytes = 128;
constexpr int kPrefetchBytes = 192;
constexpr int kCacheLine = 64;

constexpr Vector3 kResetTranslation = {0.0f, 0.0f, 0.0f, 1.0f};

int NodeCount(const Actor* actor)
{
    return actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
}

int SubtreeSpan(const ActorNode& node)
{
    return node.subtreeCount > 0 ? int(node.subtreeCount) : 1;
}

uint8_t MaskAt(const AnimStateNode* channel, int node)
{
    return channel->channelWeights != nullptr ? channel->channelWeights[node] : kMaskInherit;
}

uint8_t MaskByteOf(float ratio)
{
    const float value = ratio * kMaskScale;
    if (!(value > 0.0f))
        return 0;
    return value >= kMaskScale ? kMaskFull : uint8_t(value);
}

void Prefetch(const void* at, int bytes)
{
    const auto* p = static_cast<const char*>(at);
    for (int offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(p + offset, 1);
}

void ResetMotionValues(AnimStateNode* channel)
{
    channel->motionDelta = kResetTranslation;
    channel->motionTurn = kQuatIdentity;
}

void Lerp3(Vector3* out, const Vector3& source, float w)
{
    out->x = out->x * (1.0f - w) + source.x * w;
    out->y = out->y * (1.0f - w) + source.y * w;
    out->z = out->z * (1.0f - w) + source.z * w;
}

void Add3(Vector3* out, const Vector3& source, float w)
{
    out->x += w * source.x;
    out->y += w * source.y;
    out->z += w * source.z;
}

void ClearEntries(PoseEntryShort* entries, int count)
{
    ClearPoseEntriesShort(entries, count);
}
void ClearEntries(PoseEntry* entries, int count)
{
    ClearPoseEntries(entries, count);
}

void BlendScale(PoseEntryShort*, const PoseEntryShort&, float) {}
void BlendScale(PoseEntry* out, const PoseEntry& source, float w)
{
    Lerp3(&out->scale, source.scale, w);
}
void AddScale(PoseEntryShort*, const PoseEntryShort&, float) {}
void AddScale(PoseEntry* out, const PoseEntry& source, float w)
{
    Add3(&out->scale, source.scale, w);
}

template <typename Entry, int kPrefetch>
void BlendRange(AnimStateNode* channel, const ChannelBlendList* list, int first, int count)
{
    if (channel->pose == nullptr || count <= 0)
        return;
    Entry* out = static_cast<Entry*>(channel->pose) + first;
    // Nothing past the range is fetched: a one-node range reads one entry.
    const int fetch = count * int(sizeof(Entry)) < kPrefetch ? count * int(sizeof(Entry)) : kPrefetch;
    Prefetch(out, fetch);
    int start = 0;
    const Entry* lead = list->normalCount > 0 ? static_cast<const Entry*>(list->entries[0].channel->pose)
                                               : nullptr;
    if (lead != nullptr) {
        std::memcpy(out, lead + first, size_t(count) * sizeof(Entry));
        start = 1;
    } else {
        ClearEntries(out, count);
        start = list->normalCount > 0 ? 1 : 0;
    }
    for (int e = start; e < list->count; ++e) {
        const auto* source = static_cast<const Entry*>(list->entries[e].channel->pose);
        if (source == nullptr)
            continue;
        source += first;
        if (sizeof(Entry) == sizeof(PoseEntry))
            Prefetch(source, fetch);
        const float w = list->entries[e].weight;
        if (w == 0.0f)
            continue;
        if (e < list->normalLayeredCount) {
            for (int i = 0; i < count; ++i) {
                Lerp3(&out[i].position, source[i].position, w);
                bQuatSlerpFast(&out[i].orientation, out[i].orientation, source[i].orientation, w);
                BlendScale(&out[i], source[i], w);
            }
        } else {
            for (int i = 0; i < count; ++i) {
                Add3(&out[i].position, source[i].position, w);
                bQuatApplyRotation(&out[i].orientation, source[i].orientation, w);
                AddScale(&out[i], source[i], w);
            }
        }
    }
}

void BlendNodes(const Actor* actor, AnimStateNode* channel, const ChannelBlendList* list, int first, int last)
{
    if (last < first)
        return;
    if ((actor->flags & kActorNoScale) != 0)
        bBlendPoseRange(channel, list, first, last - first + 1);
    else
        bBlendScaledPoseRange(channel, list, first, last - first + 1);
}

// The weight of the child at a ring position: the caller's array, or the child's own.
float WeightAt(const float* weights, int position, const AnimStateNode* child)
{
    return weights != nullptr ? weights[position] : child->weight;
}

bool IsNormal(const AnimStateNode* child)
{
    return (child->flags & kChannelNotNormal) == 0;
}

bool IsAdditive(const AnimStateNode* child)
{
    return (child->flags & kChannelNotNormal) != 0 && (child->flags & kChannelAdditive) != 0;
}

void Append(ChannelBlendList* list, AnimStateNode* child, float weight)
{
    list->entries[list->count].channel = child;
    list->entries[list->count].weight = weight;
    ++list->count;
}

float* LevelWeights(uint8_t* level, const MaskLevelSizes* sizes)
{
    return reinterpret_cast<float*>(level + sizes->maskBytes);
}

void BlendMasked(Actor* actor, AnimStateNode* channel, ChannelBlendList* list, int reported)
{
    alignas(16) uint8_t area[kMaskWorkingAreaBytes];
    MaskLevelSizes sizes{};
    sizes.maskBytes = ((list->count / 4) + 1) * 4;
    sizes.levelBytes = MaskLevelBytes(list->count);
    sizes.end = area + kMaskWorkingAreaBytes;
    sizes.overflowReported = reported;
    for (int e = 0; e < list->count; ++e)
        sizes.baseWeights[e] = list->entries[e].weight;
    int32_t lastBlended = -1;
    int32_t lastVisited = -1;
    // Every root of the root ring starts from full weight for every entry.
    ActorNode* root = &actor->nodes[0];
    ActorNode* node = root;
    do {
        std::memset(area, kMaskFull, size_t(sizes.maskBytes));
        bBlendMaskedSubtree(actor, channel, list, node, area, &sizes, &lastBlended, &lastVisited);
        node = node->nextSibling;
    } while (node != nullptr && node != root && node->parent == nullptr);
    BlendNodes(actor, channel, list, lastBlended + 1, lastVisited);
}

} // namespace

void bNormaliseBlendWeights(float* weights, int count)
{
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
        total += weights[i];
    float after = 0.0f;
    for (int i = count - 1; i >= 0; --i) {
        const float w = weights[i];
        const float share = total - after;
        weights[i] = share > 0.0f ? w / share : 0.0f;
        after += w;
    }
}

int bBuildBlendList(AnimStateNode* channel, const float* weights, ChannelBlendList* list)
{
    list->count = 0;
    list->normalCount = 0;
    list->normalLayeredCount = 0;
    list->normalSum = 0.0f;
    AnimStateNode* first = channel->firstChild;
    if (first == nullptr)
        return 0;
    // One walk in ring order: normal entries go straight into the list, the others wait in
    // their groups. The first 32 weighted children are kept; the rest stay out.
    ChannelBlendEntry layered[kBlendListCapacity];
    ChannelBlendEntry additive[kBlendListCapacity];
    int layeredCount = 0;
    int additiveCount = 0;
    int weighted = 0;
    bool overflow = false;
    int position = 0;
    AnimStateNode* child = first;
    do {
        const float w = WeightAt(weights, position, child);
        if (w > 0.0f) {
            if (weighted == kBlendListCapacity) {
                overflow = true;
                break;
            }
            ++weighted;
            if (IsNormal(child)) {
                Append(list, child, w);
                list->normalSum += w;
            } else if (IsAdditive(child)) {
                additive[additiveCount++] = {child, (child->flags & kChannelSubtract) != 0 ? -w : w};
            } else {
                layered[layeredCount++] = {child, w};
            }
        }
        ++position;
        child = child->next;
    } while (child != first && position < kMaxChannelChildren);
    if (overflow)
        bkMessage("bBuildBlendList: more than %d weighted children; the rest are left out\n", kBlendListCapacity);
    list->normalCount = uint32_t(list->count);
    for (int e = 0; e < layeredCount; ++e)
        list->entries[list->count++] = layered[e];
    list->normalLayeredCount = list->count;
    for (int e = 0; e < additiveCount; ++e)
        list->entries[list->count++] = additive[e];
    return overflow ? 1 : 0;
}

void bBlendPoseRange(AnimStateNode* channel, const ChannelBlendList* list, int first, int count)
{
    BlendRange<PoseEntryShort, kShortPrefetchBytes>(channel, list, first, count);
}

void bBlendScaledPoseRange(AnimStateNode* channel, const ChannelBlendList* list, int first, int count)
{
    BlendRange<PoseEntry, kPrefetchBytes>(channel, list, first, count);
}

void bBlendMotionValues(AnimStateNode* channel, const ChannelBlendList* list)
{
    int start = 0;
    if (list->normalCount > 0) {
        channel->motionDelta = list->entries[0].channel->motionDelta;
        channel->motionTurn = list->entries[0].channel->motionTurn;
        start = 1;
    }
    for (int e = start; e < list->count; ++e) {
        const AnimStateNode* source = list->entries[e].channel;
        const float w = list->entries[e].weight;
        if (w == 0.0f)
            continue;
        if (e < list->normalLayeredCount) {
            Lerp3(&channel->motionDelta, source->motionDelta, w);
            bQuatSlerpFast(&channel->motionTurn, channel->motionTurn, source->motionTurn, w);
        } else {
            Add3(&channel->motionDelta, source->motionDelta, w);
            bQuatApplyRotation(&channel->motionTurn, source->motionTurn, w);
        }
    }
}

void bBlendAllNodes(Actor* actor, AnimStateNode* channel, ChannelBlendList* list)
{
    float normal[kBlendListCapacity];
    for (uint32_t e = 0; e < list->normalCount; ++e)
        normal[e] = list->entries[e].weight;
    bNormaliseBlendWeights(normal, int(list->normalCount));
    for (uint32_t e = 0; e < list->normalCount; ++e)
        list->entries[e].weight = normal[e];

    const int count = NodeCount(actor);
    if ((actor->flags & kActorSkipFlaggedNodes) != 0 && (channel->flags & kChannelAnimated) == 0) {
        int start = 0;
        for (int i = 0; i < count;) {
            if ((actor->nodes[i].flags & kNodeBlendSkip) != 0) {
                BlendNodes(actor, channel, list, start, i - 1);
                i += SubtreeSpan(actor->nodes[i]);
                start = i;
            } else {
                ++i;
            }
        }
        BlendNodes(actor, channel, list, start, count - 1);
    } else {
        BlendNodes(actor, channel, list, 0, count - 1);
    }
    if (actor->motionNode != nullptr)
        bBlendMotionValues(channel, list);
}

int bBlendMaskedSubtree(Actor* actor, AnimStateNode* channel, ChannelBlendList* list, ActorNode* node, uint8_t* level,
                        MaskLevelSizes* sizes, int32_t* lastBlended, int32_t* lastVisited)
{
    const int32_t n = int32_t(node - actor->nodes);
    *lastVisited = n;
    const int entries = list->count;
    uint8_t* own = level;
    bool changed = node->parent == nullptr;
    if (!changed) {
        const int32_t parent = int32_t(node->parent - actor->nodes);
        for (int e = 0; e < entries && !changed; ++e) {
            const uint8_t byte = MaskAt(list->entries[e].channel, n);
            changed = byte != kMaskInherit && byte != MaskAt(list->entries[e].channel, parent);
        }
        if (changed) {
            uint8_t* pushed = level + sizes->levelBytes;
            if (pushed + sizes->levelBytes > sizes->end) {
                // No room for another level: this node and its subtree keep the parent's weights.
                if (sizes->overflowReported == 0)
                    bkMessage("bBlendMaskedSubtree: mask levels deeper than %d bytes; deeper nodes keep their "
                              "parent's weights\n",
                              int(kMaskWorkingAreaBytes));
                sizes->overflowReported = 1;
                changed = false;
            } else {
                std::memcpy(pushed, level, size_t(sizes->maskBytes));
                own = pushed;
            }
        }
    }
    float* weights = LevelWeights(own, sizes);
    if (changed) {
        BlendNodes(actor, channel, list, *lastBlended + 1, n - 1);
        *lastBlended = n - 1;
        float effective = 0.0f;
        float full = 0.0f;
        for (int e = 0; e < entries; ++e) {
            const uint8_t byte = MaskAt(list->entries[e].channel, n);
            if (byte != kMaskInherit)
                own[e] = byte;
            weights[e] = float(own[e]) / kMaskScale * sizes->baseWeights[e];
            if (uint32_t(e) < list->normalCount) {
                effective += weights[e];
                full += sizes->baseWeights[e];
            }
        }
        if ((channel->flags & kChannelMaskBlend) != 0 && full != 0.0f && channel->channelWeights != nullptr)
            channel->channelWeights[n] = MaskByteOf(effective / full);
        bNormaliseBlendWeights(weights, int(list->normalCount));
    }
    for (int e = 0; e < entries; ++e)
        list->entries[e].weight = weights[e];
    if (node == actor->motionNode)
        bBlendMotionValues(channel, list);

    int result = changed ? 1 : 0;
    ActorNode* child = node->firstChild;
    if (child == nullptr)
        return result;
    const bool skipFlagged =
        (actor->flags & kActorSkipFlaggedNodes) != 0 && (channel->flags & kChannelAnimated) == 0;
    do {
        if ((child->flags & kNodeUnmatched) != 0 || (skipFlagged && (child->flags & kNodeBlendSkip) != 0)) {
            BlendNodes(actor, channel, list, *lastBlended + 1, *lastVisited);
            const int32_t last = int32_t(child - actor->nodes) + SubtreeSpan(*child) - 1;
            *lastBlended = last;
            *lastVisited = last;
        } else if (bBlendMaskedSubtree(actor, channel, list, child, own, sizes, lastBlended, lastVisited) != 0) {
            BlendNodes(actor, channel, list, *lastBlended + 1, *lastVisited);
            *lastBlended = *lastVisited;
            result = 1;
        }
        child = child->nextSibling;
    } while (child != nullptr && child != node->firstChild);
    return result;
}

void bBlendChannelChildren(Actor* actor, AnimStateNode* channel, int simple)
{
    if (actor == nullptr || channel == nullptr || NodeCount(actor) == 0)
        return;
    ChannelBlendList list;
    // One message a blend: a list that said it was cut short silences the level check.
    const int reported = bBuildBlendList(channel, nullptr, &list);
    if (actor->motionNode != nullptr)
        ResetMotionValues(channel);
    if (simple != 0)
        bBlendAllNodes(actor, channel, &list);
    else
        BlendMasked(actor, channel, &list, reported);
}

void bCopyChannelPose(Actor* actor, AnimStateNode* channel, AnimStateNode* child)
{
    const int count = NodeCount(actor);
    const size_t entry = (actor->flags & kActorNoScale) != 0 ? sizeof(PoseEntryShort) : sizeof(PoseEntry);
    if (channel->pose != nullptr && child->pose != nullptr)
        std::memcpy(channel->pose, child->pose, size_t(count) * entry);
    // A channel's float buffer holds one node's eight values (the creation gives it no more).
    if (channel->extraValues != nullptr && child->extraValues != nullptr)
        std::memcpy(channel->extraValues, child->extraValues, sizeof(float) * kNodeFloatValues);
    if ((channel->flags & kChannelMaskBlend) != 0 && channel->channelWeights != nullptr && child->channelWeights != nullptr)
        std::memcpy(channel->channelWeights, child->channelWeights, size_t(count));
    channel->motionDelta = child->motionDelta;
    channel->motionTurn = child->motionTurn;
}

void bBlendMotionNode(Actor* actor, AnimStateNode* channel)
{
    if (actor == nullptr || actor->motionNode == nullptr || channel->firstChild == nullptr)
        return;
    const int m = int(actor->motionNode - actor->nodes);
    AnimStateNode* first = channel->firstChild;
    const bool noScale = (actor->flags & kActorNoScale) != 0;
    if (first->next == first) {
        if (channel->pose != nullptr && first->pose != nullptr) {
            if (noScale)
                static_cast<PoseEntryShort*>(channel->pose)[m] =
                    static_cast<const PoseEntryShort*>(first->pose)[m];
            else
                static_cast<PoseEntry*>(channel->pose)[m] = static_cast<const PoseEntry*>(first->pose)[m];
        }
        if ((channel->flags & kChannelMaskBlend) != 0 && channel->channelWeights != nullptr)
            channel->channelWeights[m] = MaskAt(first, m);
        channel->motionDelta = first->motionDelta;
        channel->motionTurn = first->motionTurn;
        return;
    }
    ResetMotionValues(channel);
    float weights[kMaxChannelChildren];
    int children = 0;
    float sum = 0.0f;
    AnimStateNode* child = first;
    do {
        uint8_t byte = MaskAt(child, m);
        if (byte == kMaskInherit)
            byte = kMaskFull;
        weights[children] = float(byte) / kMaskScale * child->weight;
        if (IsNormal(child))
            sum += weights[children];
        ++children;
        child = child->next;
    } while (child != first && children < kMaxChannelChildren);
    if ((channel->flags & kChannelMaskBlend) != 0 && channel->channelWeights != nullptr)
        channel->channelWeights[m] = MaskByteOf(sum / float(children));
    // Progressive form over the normal children, walking the ring backwards.
    float after = 0.0f;
    child = first->previous;
    for (int position = children - 1; position >= 0; --position, child = child->previous) {
        if (!IsNormal(child))
            continue;
        const float w = weights[position];
        const float share = sum - after;
        weights[position] = share > 0.0f ? w / share : 0.0f;
        after += w;
    }
    ChannelBlendList list;
    bBuildBlendList(channel, weights, &list);
    BlendNodes(actor, channel, &list, m, m);
    bBlendMotionValues(channel, &list);
}

AnimStateNode* bFindNodePlaying(Actor* actor, uint32_t key, AnimStateNode* channel)
{
    AnimStateNode* at = channel != nullptr ? channel : actor != nullptr ? actor->firstChannel : nullptr;
    if (at == nullptr)
        return nullptr;
    if (at->mode == kAnimStateAnimation && at->animation != nullptr) {
        if (at->animation->groupKey == key || at->animation->nameKey == key)
            return at;
    } else if ((at->mode == kAnimStateBlendGroup || at->mode == kAnimStatePhaseGroup) &&
               uintptr_t(at->key) == uintptr_t(key)) {
        return at;
    }
    AnimStateNode* child = at->firstChild;
    if (child == nullptr)
        return nullptr;
    do {
        if (AnimStateNode* found = bFindNodePlaying(actor, key, child))
            return found;
        child = child->next;
    } while (child != nullptr && child != at->firstChild);
    return nullptr;
}

namespace {

bool TakesPart(const AnimStateNode* channel)
{
    return (channel->flags & kChannelMaskBlend) != 0 || channel->weight > 0.0f;
}

void UpdateChannel(Actor* actor, AnimStateNode* channel, int depth)
{
    int active = 0;
    AnimStateNode* only = nullptr;
    bool simple = true;
    AnimStateNode* first = channel->firstChild;
    // The pool bounds a well-formed tree's depth; a ring that loops back on an ancestor stops there.
    if (first != nullptr && depth < kAnimStatePoolMax) {
        AnimStateNode* child = first;
        do {
            UpdateChannel(actor, child, depth + 1);
            if (TakesPart(child)) {
                ++active;
                only = child;
                if (((child->flags & kChannelMaskBlend) != 0 && child->weight > 0.0f) ||
                    (child->flags & kChannelPlaysAnim) == 0)
                    simple = false;
            }
            child = child->next;
        } while (child != nullptr && child != first);
    }
    if (active == 0 || !TakesPart(channel)) {
        bResetNodeMotion(channel);
        return;
    }
    if (actor->onScreen == 0 && (actor->flags & kActorSkipOffScreenPose) != 0)
        bBlendMotionNode(actor, channel);
    else if (active == 1)
        bCopyChannelPose(actor, channel, only);
    else
        bBlendChannelChildren(actor, channel, simple ? 1 : 0);
}

} // namespace

void bUpdateChannelTree(Actor* actor)
{
    if (actor == nullptr || (actor->flags & kActorChannels) == 0 || actor->firstChannel == nullptr)
        return;
    UpdateChannel(actor, actor->firstChannel, 0);
}
