#include "engine/animation/anim_state_playback.h"

#include <cstring>

#include "engine/animation/actor.h"
#include "engine/animation/playback/channel_blend.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr float kFramesPerSecond = 60.0f;
// A fade slower than this per frame would take minutes to be seen: it moves at this rate.
constexpr float kMinimumWeightStep = 0.005f;
constexpr float kChannelWeightScale = 254.0f;
constexpr float kPhaseCyclesPerSecond = 1.0f;

struct Blend {
    float target;
    float fadeTime;
    float startWeight;
};

void BlendOne(AnimStateNode* node, const Blend& blend)
{
    if (blend.fadeTime > 0.0f) {
        node->targetWeight = blend.target;
        if (blend.startWeight >= 0.0f)
            node->weight = blend.startWeight;
        float step = (node->targetWeight - node->weight) / (blend.fadeTime * kFramesPerSecond);
        if (step > 0.0f && step < kMinimumWeightStep)
            step = kMinimumWeightStep;
        else if (step < 0.0f && step > -kMinimumWeightStep)
            step = -kMinimumWeightStep;
        node->weightStep = step;
    } else {
        node->weight = node->targetWeight = blend.target;
        node->weightStep = 0.0f;
    }
}

void BlendVisit(AnimStateNode* node, void* data)
{
    BlendOne(node, *static_cast<const Blend*>(data));
}

void InheritAllChannels(const AnimStateTree* tree, AnimStateNode* node)
{
    if (node->channelWeights != nullptr)
        std::memset(node->channelWeights, kChannelWeightInherit, tree->nodeCount);
}

void ResetMotion(AnimStateNode* node)
{
    node->motionDelta = {0.0f, 0.0f, 0.0f, 1.0f};
    node->motionTurn = {0.0f, 0.0f, 0.0f, 1.0f};
}

struct ChannelByte {
    int index;
    uint8_t value;
};

void StoreChannel(AnimStateNode* node, void* data)
{
    const auto* channel = static_cast<const ChannelByte*>(data);
    node->flags &= ~kAnimStateDefaultWeights;
    if (node->channelWeights != nullptr)
        node->channelWeights[channel->index] = channel->value;
}

} // namespace

void bSetNodeBlend(AnimStateNode* node, float target, float fadeTime, float startWeight, uint32_t flags)
{
    if (node == nullptr)
        return;
    Blend blend{target, fadeTime, startWeight};
    if (flags == kAnimStateSubtreeOption)
        bForEachChildState(node, BlendVisit, &blend);
    else
        BlendOne(node, blend);
}

void bSetNodeCallback(AnimStateNode* node, AnimStateCallback callback, uintptr_t data, uint16_t mask)
{
    node->callback = callback;
    node->callbackData = data;
    node->callbackMask = mask;
}

void bSetChannelWeight(const AnimStateTree* tree, AnimStateNode* node, const ActorNode* actorNode, float weight,
                       uint32_t flags)
{
    uint8_t value = kChannelWeightInherit;
    // Only the low byte is kept: 1.5 would wrap to a small weight, so weights stop at 1.
    if (weight >= 0.0f)
        value = uint8_t(int((weight < 1.0f ? weight : 1.0f) * kChannelWeightScale));
    bSetChannelWeightByte(tree, node, actorNode, value, flags);
}

void bSetChannelWeightByte(const AnimStateTree* tree, AnimStateNode* node, const ActorNode* actorNode, uint8_t value,
                           uint32_t flags)
{
    if (node == nullptr || actorNode == nullptr)
        return;
    if (actorNode->index >= tree->nodeCount) {
        bkMessage("bSetChannelWeightByte: actor node %u is outside %u channels\n", actorNode->index, tree->nodeCount);
        return;
    }
    ChannelByte channel{actorNode->index, value};
    StoreChannel(node, &channel);
    if ((flags & kAnimStateSubtreeOption) != 0)
        bForEachChildState(node, StoreChannel, &channel);
}

void bStartNodeAnimation(AnimStateTree* tree, AnimStateNode* node, const ActorAnim* anim, float duration, float start,
                         uint32_t flags, uint32_t loops)
{
    if (node == nullptr || anim == nullptr) {
        bkMessage("bStartNodeAnimation: no %s\n", node == nullptr ? "node" : "animation");
        return;
    }
    node->mode = kAnimStateAnimation;
    if ((flags & kStartDurationInSeconds) == 0)
        duration = bAnimSecondsOfFraction(anim, duration);
    node->rate = duration != 0.0f ? 1.0f / (duration * kFramesPerSecond) : 0.0f;
    if ((flags & kStartInSeconds) != 0)
        start = bAnimFractionOfSeconds(anim, start);
    node->position = start;
    InheritAllChannels(tree, node);
    node->animation = anim;
    node->loopsLeft = int8_t(uint8_t(loops & 0xFF));  // 255 reads as -1: for ever
    node->flags = flags | kAnimStateDefaultWeights;
    bMarkAnimStateDirty(node);
    if ((anim->flags & kAnimCarriesMorphWeights) != 0)
        node->flags |= kAnimStateHasMorphs | kAnimStateMorphFlagged;
    else
        node->flags &= ~kAnimStateHasMorphs;
    ResetMotion(node);
}

void bStartNodeGroup(AnimStateTree* tree, AnimStateNode* node, const void* key, uint32_t flags)
{
    node->mode = kAnimStateBlendGroup;
    node->key = key;
    node->flags = flags | kAnimStateDefaultWeights;
    bMarkAnimStateDirty(node);
    InheritAllChannels(tree, node);
    if ((node->flags & kAnimStateHasMorphs) != 0)
        node->flags |= kAnimStateMorphFlagged;
    ResetMotion(node);
}

void bStartNodePhaseGroup(AnimStateTree* tree, AnimStateNode* node, const void* key, uint32_t flags,
                          AnimStateCallback callback, uintptr_t data, uint16_t mask)
{
    node->mode = kAnimStatePhaseGroup;
    node->key = key;
    node->flags = flags | kAnimStateDefaultWeights;
    bMarkAnimStateDirty(node);
    node->rate = kPhaseCyclesPerSecond;
    node->position = 0.0f;
    InheritAllChannels(tree, node);
    ResetMotion(node);
    bSetNodeCallback(node, callback, data, mask);
}

namespace {

constexpr uint32_t kCrossFadeBlendFlags = 0x3000;
constexpr uint32_t kFadeOutOption = kAnimStateCallerOption;
constexpr uint16_t kPhaseCallbackMask = 0x20;

const void* KeyOf(uint32_t key)
{
    return reinterpret_cast<const void*>(uintptr_t(key));
}

AnimStateNode* CreateUnder(AnimStateTree* tree, uint32_t parentKey)
{
    // A parent key that no node carries means the root.
    return bCreateAnimState(tree, bFindNodePlaying(tree->actor, parentKey, tree->root));
}

const ActorAnim* LookUp(const AnimStateTree* tree, const ActorData* data, uint32_t key)
{
    const Actor* actor = tree->actor;
    if (actor != nullptr && actor->resolver != nullptr)
        return actor->resolver(actor->owner, key);
    return data != nullptr ? bFindActorAnim(data, key) : nullptr;
}

template <typename Item>
bool HasKey(const Item* items, int32_t count, uint32_t key, uint32_t Item::*field)
{
    for (int32_t i = 0; i < count; ++i)
        if (items[i].*field == key)
            return true;
    return false;
}

} // namespace

int bCrossFadeAnimation(AnimStateTree* tree, const ActorData* data, const AnimStatePreset* preset, float fadeTime)
{
    if (tree == nullptr || tree->root == nullptr || preset == nullptr)
        return 0;
    if (fadeTime == 0.0f) {
        bReleaseNodeTree(tree, nullptr);
    } else {
        AnimStateNode* children[kAnimStateMaxChildren];
        int count = 0;
        if (AnimStateNode* first = tree->root->firstChild) {
            AnimStateNode* at = first;
            do {
                children[count++] = at;
                at = at->next;
            } while (at != first && count < kAnimStateMaxChildren);
        }
        for (int i = 0; i < count; ++i) {
            AnimStateNode* child = children[i];
            bSetNodeBlend(child, 0.0f, fadeTime, -1.0f, kFadeOutOption);
            // A new key: later look-ups by the old one find the preset's new group instead.
            if (child->mode == kAnimStateBlendGroup)
                child->key = reinterpret_cast<const void*>(uintptr_t(child->key) + 1);
            child->flags |= kAnimStateReleaseFaded;
        }
    }
    const int32_t groups = preset->groups != nullptr && preset->groupCount > 0 ? preset->groupCount : 0;
    const int32_t animations =
        preset->animations != nullptr && preset->animationCount > 0 ? preset->animationCount : 0;
    const int32_t phases = preset->phases != nullptr && preset->phaseCount > 0 ? preset->phaseCount : 0;
    const int32_t channels = preset->channels != nullptr && preset->channelCount > 0 ? preset->channelCount : 0;

    for (int32_t i = 0; i < groups; ++i) {
        const AnimStateGroupItem& item = preset->groups[i];
        AnimStateNode* node = CreateUnder(tree, item.parentKey);
        if (node == nullptr)
            return 0;
        bStartNodeGroup(tree, node, KeyOf(item.key), item.flags);
        if (fadeTime > 0.0f)
            bSetNodeBlend(node, item.weight, fadeTime, 0.0f, item.flags & kCrossFadeBlendFlags);
        else
            bSetNodeBlend(node, item.weight, 0.0f, -1.0f, item.flags & kCrossFadeBlendFlags);
    }
    for (int32_t i = 0; i < animations; ++i) {
        const AnimStateAnimationItem& item = preset->animations[i];
        const ActorAnim* anim = LookUp(tree, data, item.animationKey);
        if (anim == nullptr)
            continue;
        AnimStateNode* node = CreateUnder(tree, item.parentKey);
        if (node == nullptr)
            return 0;
        bStartNodeAnimation(tree, node, anim, 1.0f / item.speed, item.start, item.flags, item.loops);
        // Animations take their weight at once: the fade happens at their group.
        bSetNodeBlend(node, item.weight, 0.0f, -1.0f, item.flags & kCrossFadeBlendFlags);
    }
    for (int32_t i = 0; i < phases; ++i) {
        const AnimStatePhaseItem& item = preset->phases[i];
        AnimStateNode* node = CreateUnder(tree, item.parentKey);
        if (node == nullptr)
            return 0;
        bStartNodePhaseGroup(tree, node, KeyOf(item.key), item.flags, nullptr, 0, kPhaseCallbackMask);
        bSetNodeBlend(node, item.weight, 0.0f, -1.0f, item.flags & kCrossFadeBlendFlags);
    }
    for (int32_t i = 0; i < channels; ++i) {
        const AnimStateChannelItem& item = preset->channels[i];
        const ActorNode* actorNode = tree->actor != nullptr ? bFindActorNode(tree->actor->nodes, item.nodeKey) : nullptr;
        if (actorNode == nullptr)
            continue;
        bool listed = false;
        if (item.itemKind == kPresetItemGroup)
            listed = HasKey(preset->groups, groups, item.itemKey, &AnimStateGroupItem::key);
        else if (item.itemKind == kPresetItemAnimation)
            listed = HasKey(preset->animations, animations, item.itemKey, &AnimStateAnimationItem::animationKey);
        else if (item.itemKind == kPresetItemPhaseGroup)
            listed = HasKey(preset->phases, phases, item.itemKey, &AnimStatePhaseItem::key);
        if (listed)
            bSetChannelWeight(tree, bFindNodePlaying(tree->actor, item.itemKey, tree->root), actorNode, item.weight,
                              item.flags);
    }
    return 1;
}
