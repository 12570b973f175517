#pragma once
// Putting animation state nodes to work: weight fades, channel weights, and starting a node
// as an animation, a blend group or a phase group. These only set fields; evaluation moves
// them on the next update. Fades and durations are in seconds, steps per frame of 1/60 s.

#include <cstddef>
#include <cstdint>

#include "engine/animation/anim_state_nodes.h"

struct ActorData;
struct ActorNode;

// The animation's flag for morph weights, which a node playing it carries as 0x400 | 0x80.
constexpr uint16_t kAnimCarriesMorphWeights = 0x4;

// Start options of bStartNodeAnimation.
constexpr uint32_t kStartDurationInSeconds = kAnimStateDurationSeconds;
constexpr uint32_t kStartInSeconds = kAnimStateStartSeconds;
constexpr uint32_t kLoopForEver = 255;

// Fades towards `target` over `fadeTime` seconds (at once when 0 or below), from
// `startWeight` when it is 0 or more. Flags exactly 0x2000 fade every descendant instead of
// the node. Nothing for a null node.
void bSetNodeBlend(AnimStateNode* node, float target, float fadeTime, float startWeight, uint32_t flags);
void bSetNodeCallback(AnimStateNode* node, AnimStateCallback callback, uintptr_t data, uint16_t mask);

// A weight of 0..1 for one actor node (254 a full weight); below 0 (or not a number) the
// node inherits (255); above 1 counts as 1. With flag 0x2000 every descendant takes it too.
void bSetChannelWeight(const AnimStateTree* tree, AnimStateNode* node, const ActorNode* actorNode, float weight,
                       uint32_t flags);
void bSetChannelWeightByte(const AnimStateTree* tree, AnimStateNode* node, const ActorNode* actorNode, uint8_t value,
                           uint32_t flags);

// Plays `anim` on the node: `duration` is a multiple of the natural length unless flag 0x1
// gives seconds; `start` a fraction unless flag 0x2 gives seconds; the low byte of `loops`
// counts plays, 255 for ever.
void bStartNodeAnimation(AnimStateTree* tree, AnimStateNode* node, const ActorAnim* anim, float duration, float start,
                         uint32_t flags, uint32_t loops);
void bStartNodeGroup(AnimStateTree* tree, AnimStateNode* node, const void* key, uint32_t flags);
// A phase group turns one cycle a second from phase 0.
void bStartNodePhaseGroup(AnimStateTree* tree, AnimStateNode* node, const void* key, uint32_t flags,
                          AnimStateCallback callback, uintptr_t data, uint16_t mask);

// A cross-fade preset (the asset layer's record, read only). The leading areas belong to the
// asset layer. Keys are 32-bit words compared with node keys and animation reference words.
struct AnimStateGroupItem {  // also the phase-group item
    uint8_t lead[64];
    uint32_t key;
    uint32_t parentKey;
    float weight;
    uint32_t flags;
};
using AnimStatePhaseItem = AnimStateGroupItem;
struct AnimStateAnimationItem {
    uint8_t lead[64];
    uint32_t animationKey;
    uint32_t parentKey;
    float weight;
    float speed;
    float start;
    uint32_t flags;
    uint32_t loops;  // low byte used
};
// Item kinds of a channel-weight item.
constexpr uint32_t kPresetItemGroup = 0;
constexpr uint32_t kPresetItemAnimation = 1;
constexpr uint32_t kPresetItemPhaseGroup = 2;
struct AnimStateChannelItem {
    uint8_t lead[32];
    uint32_t nodeKey;  // the actor node's name key
    uint32_t itemKey;
    uint32_t itemKind;
    float weight;
    uint32_t flags;
};
static_assert(sizeof(AnimStateGroupItem) == 80 && sizeof(AnimStateAnimationItem) == 92 &&
              sizeof(AnimStateChannelItem) == 52);

struct AnimStatePreset {
    uint8_t lead[56];
    const AnimStateGroupItem* groups;
    const AnimStateAnimationItem* animations;
    const AnimStatePhaseItem* phases;
    const AnimStateChannelItem* channels;
    int32_t groupCount;
    int32_t animationCount;
    int32_t phaseCount;
    int32_t channelCount;
};
// 88 bytes at 4-byte pointers.
constexpr size_t AnimStatePresetSize(size_t pointerWidth)
{
    return (56 + 4 * pointerWidth + 16 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(AnimStatePresetSize(4) == 88);
static_assert(AnimStatePresetSize(sizeof(void*)) == sizeof(AnimStatePreset));

// Fades the root's children out over `fadeTime` (0: releases them at once) and builds the
// preset's groups, animations and phase groups with their channel weights. Animations come
// from the actor's look-up when it has one, else from `data`. 0 when the pool runs out (the
// nodes built so far stay), else 1.
int bCrossFadeAnimation(AnimStateTree* tree, const ActorData* data, const AnimStatePreset* preset, float fadeTime);
