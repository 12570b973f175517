#pragma once
// Screen-space shadow channels: the frame's lights of the screen-space shadow bucket grouped
// by their projectors' keys, the groups ordered by importance when there are more than the
// shadow buffers' four channels each can hold, and each group given one channel of one buffer;
// the lights of groups left over are lit without a screen-space shadow.

#include <cstdint>
#include <vector>

// What the grouping reads of a light record.
class ScreenShadowLight {
public:
    virtual ~ScreenShadowLight() = default;
    virtual bool ProjectorEnabled() const = 0;
    virtual uint32_t Priority() const = 0;
    virtual bool HasKey() const = 0;
    virtual int32_t Key() const = 0;
    virtual float Weight(uint32_t flags) const = 0;
};

constexpr int kShadowBufferChannels = 4;
constexpr int32_t kShadowGroupNoKey = -1;

struct ShadowLightGroup {
    int32_t key = kShadowGroupNoKey;
    std::vector<ScreenShadowLight*> lights;
};

class ScreenShadowChannels {
public:
    explicit ScreenShadowChannels(uint32_t bufferCount);

    // Groups the lights (a light with a key joins the first group of that key) and gives the
    // groups their channels, sorted first when there are more than 4 x the buffer count.
    void Assign(ScreenShadowLight* const* lights, uint32_t count, bool sortByWeight);
    // The groups of the first buffer before its first empty one (0 to 4); 0 without buffers.
    uint32_t ChannelCount() const;
    // The group of channel c of buffer b.
    const ShadowLightGroup& Channel(uint32_t buffer, uint32_t channel) const;
    uint32_t BufferCount() const { return uint32_t(entries_.size() / kShadowBufferChannels); }
    // Empties every channel's group and the lights without channel.
    void ClearGroups();

    std::vector<ScreenShadowLight*> withoutChannel;

private:
    std::vector<ShadowLightGroup> groups_;
    std::vector<ShadowLightGroup> entries_;  // buffer b channel c at 4 b + c
};

// The order that puts the more important group first (true when a comes before b).
bool ShadowGroupBefore(const ShadowLightGroup& a, const ShadowLightGroup& b, bool byWeight);
// Quicksort with a median-of-three pivot and the Lomuto partition, groups swapped by value.
void SortShadowGroups(ShadowLightGroup* groups, int count, bool byWeight);

// The blur's depth value: the depth given, or with `relative` that percentage of the view's
// depth range.
float ShadowBlurDepthValue(bool relative, float depth, float percent, float viewNear, float viewFar);
