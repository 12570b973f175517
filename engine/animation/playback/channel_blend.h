#pragma once
// Channel blending: an inner channel's pose buffer (and motion values) from its weighted
// children. Channels are animation state nodes; their channel-weight bytes are the per-node
// mask bytes here. The blend list groups the children into normal, layered and additive
// entries; normal weights are normalised progressively so that blending one entry after
// another gives the weighted mean; per-node mask bytes let a child act on part of the
// hierarchy only, and nodes of equal weights are blended in contiguous ranges. Everything
// lives on the stack: the list and a 3840-byte area of mask levels; nothing is allocated.

#include <cstddef>
#include <cstdint>

#include "engine/animation/actor.h"
#include "engine/animation/anim_state_nodes.h"

// Channel flags used by the blend.
constexpr uint32_t kChannelMaskBlend = 0x40;     // its mask bytes take part (and are written when blended)
constexpr uint32_t kChannelNotNormal = 0x80;     // layered, or additive with 0x400
constexpr uint32_t kChannelAnimated = 0x100;     // plays an animation, or an ancestor of one that does
constexpr uint32_t kChannelPlaysAnim = 0x200;    // plays an animation itself
constexpr uint32_t kChannelAdditive = 0x400;
constexpr uint32_t kChannelSubtract = 0x800;     // with 0x400: the additive weight is negated

// Actors whose nodes flagged kNodeBlendSkip are left out of blends of channels without 0x100.
constexpr uint16_t kActorSkipFlaggedNodes = 0x2000;
constexpr uint32_t kNodeBlendSkip = 0x200000;

// Mask bytes: 255 takes the parent node's value; 0 to 254 scale the weight by byte / 254.
constexpr uint8_t kMaskInherit = 255;
constexpr uint8_t kMaskFull = 254;

constexpr int kBlendListCapacity = 32;
constexpr size_t kMaskWorkingAreaBytes = 3840;

struct ChannelBlendEntry {
    AnimStateNode* channel;
    float weight;
};

// Normal entries first, then layered, then additive.
struct ChannelBlendList {
    ChannelBlendEntry entries[kBlendListCapacity];
    int32_t count;
    uint32_t normalCount;
    int32_t normalLayeredCount;
    float normalSum;
};

// 32 {pointer, float} entries and four words: 272 bytes at pointer width 4.
constexpr size_t ChannelBlendListSize(size_t pointerWidth)
{
    const size_t entry = (pointerWidth + 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
    const size_t raw = kBlendListCapacity * entry + 4 * 4;
    return (raw + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(ChannelBlendListSize(4) == 272);
static_assert(ChannelBlendListSize(sizeof(void*)) == sizeof(ChannelBlendList));

// The byte sizes of one mask level for a list of `entries`, and where the working area ends.
// One message a blend when a level would not fit: the deeper nodes keep their parent's level.
struct MaskLevelSizes {
    int32_t maskBytes;
    int32_t levelBytes;
    uint8_t* end;
    int32_t overflowReported;
    float baseWeights[kBlendListCapacity];  // the list's weights before any mask applied
};
constexpr int32_t MaskLevelBytes(int32_t entries)
{
    return ((entries / 4) + 1) * 4 + entries * 4;
}

void bBlendChannelChildren(Actor* actor, AnimStateNode* channel, int simple);
// The channel update of a channel actor after it advanced: bottom-up over the channel tree
// from the first channel, so that every channel blends children that are already up to date.
// A channel whose children take part (a child takes part with flag 0x40 or a weight above 0)
// and that takes part itself gets the motion node alone for an actor off screen with flag
// 0x200, its one child's pose copied, or its children blended (simply when no child taking
// part has 0x40 with a weight and each plays an animation itself, 0x200); any other channel
// has its motion values reset.
void bUpdateChannelTree(Actor* actor);
// weights: one per child in ring order, or null for the children's own weights. The first
// 32 weighted children (ring order) are kept; 1 (and one message) when more were offered.
int bBuildBlendList(AnimStateNode* channel, const float* weights, ChannelBlendList* list);
// The normal entries' weights in the progressive form (the first ends at 1).
void bNormaliseBlendWeights(float* weights, int count);
void bBlendAllNodes(Actor* actor, AnimStateNode* channel, ChannelBlendList* list);
int bBlendMaskedSubtree(Actor* actor, AnimStateNode* channel, ChannelBlendList* list, ActorNode* node, uint8_t* level,
                        MaskLevelSizes* sizes, int32_t* lastBlended, int32_t* lastVisited);
void bBlendMotionNode(Actor* actor, AnimStateNode* channel);
void bCopyChannelPose(Actor* actor, AnimStateNode* channel, AnimStateNode* child);
// Output and sources are the channels' pose buffers (32-byte entries / 48-byte entries).
void bBlendPoseRange(AnimStateNode* channel, const ChannelBlendList* list, int first, int count);
void bBlendScaledPoseRange(AnimStateNode* channel, const ChannelBlendList* list, int first, int count);
void bBlendMotionValues(AnimStateNode* channel, const ChannelBlendList* list);
// Depth first from `channel` (null: the actor's first channel): the first node of mode 2 whose
// animation has the key as its name or variant group key, or of mode 3 or 4 whose own key it is.
// Null when none.
AnimStateNode* bFindNodePlaying(Actor* actor, uint32_t key, AnimStateNode* channel);
