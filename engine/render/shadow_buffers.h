#pragma once
// Screen-space shadow buffers: screen-sized colour buffers, each shared by up to four groups of
// lights (one colour channel a group), that the lights draw their shadows into as the camera
// sees them, depth-tested against the scene; each buffer is then blurred across and down by a
// depth-aware pass, and the lights read their channel of it when they add their light. The
// light list owning them groups the bucket's lights and hands out the channels.

#include "engine/render/render_steps.h"
#include "engine/render/shadow_buffer_groups.h"

#include <cstdint>
#include <vector>

struct AllocParams;
struct bdMaterial;
struct bdTexture;
class RenderBuffer;
class RenderContext;
class ShadowBufferPass;
struct RenderCommand;

// The shadow-buffer settings of the rendering options, found by their keys relative to the
// first of the block.
struct ShadowBufferSettings {
    bool depthRelative = false;
    float depth = 50.0f;
    float depthPercent = 1.0f;
    float offsetScale = 3.0f;
    float weightScale = 1.0f;
    uint8_t count = 1;
    bool sortByWeight = true;
    bdMaterial* blurMaterial = nullptr;  // the bound material, or null
};
// Reads the block the options hold (the field of its first attribute); the class defaults for
// a null block.
ShadowBufferSettings ReadShadowBufferSettings(const uint8_t* block);
// Where a setting of the block lies from its first attribute at a pointer width (-1 unknown).
int32_t ShadowBufferSettingOffset(uint32_t key, uint32_t pointerWidth);

namespace ShadowBufferKey {
constexpr uint32_t DepthRelative = 0x864af4cc;  // shadowBlurDepthRelative
constexpr uint32_t Depth = 0xd8acc468;          // shadowBlurDepth
constexpr uint32_t DepthPercent = 0x3611859f;   // shadowBlurDepthPercent
constexpr uint32_t OffsetScale = 0x1025763e;    // shadowBlurOffsetScale
constexpr uint32_t WeightScale = 0x067c3229;    // shadowBlurWeightScale
constexpr uint32_t Count = 0xfb565c53;          // shadowBufferCount
constexpr uint32_t SortByWeight = 0x02c2c683;   // shadowBufferSortByWeight
constexpr uint32_t BlurMaterial = 0x057c68ea;   // shadowBufferBlurMaterial
} // namespace ShadowBufferKey

// The blur's clear: transparent black over colour only, past any scissor.
constexpr uint32_t kShadowBufferClearColour = 0;
constexpr uint32_t kShadowBufferClearFlags = 0x800F;
constexpr const char* kShadowBlurName = "Shadow Blur Filter";
// Each buffer's name: "Shadow Buffer %u".
constexpr int kShadowBufferNameSize = 24;

class ShadowBuffers {
public:
    // `count` colour buffers of width x height with the depth source's depth on their targets,
    // and the blur pass, in one block.
    ShadowBuffers(int width, int height, const RenderBuffer* depthSource, const ShadowBufferSettings& settings,
                  uint32_t count, const AllocParams* params);
    ~ShadowBuffers();
    ShadowBuffers(const ShadowBuffers&) = delete;
    ShadowBuffers& operator=(const ShadowBuffers&) = delete;

    // Once, with the step's context: compiles the blur material, records the render-state and
    // clear commands and builds the blur's draw items. 0 when the commands could not be had.
    int BuildBlur(RenderContext* context);
    // Makes buffer `index` the context's target and clears it.
    void BeginBuffer(RenderContext* context, uint32_t index);
    // Blurs buffer `index` across into the pass's buffer, then down back into it.
    void Blur(RenderContext* context, uint32_t index, const RenderBuffer* depthSource, float depthValue);

    uint32_t Count() const { return uint32_t(buffers.size()); }
    RenderBuffer* Buffer(uint32_t index) const { return index < buffers.size() ? buffers[index] : nullptr; }
    ShadowBufferPass* Pass() const { return pass; }
    const char* Name(uint32_t index) const;
    RenderCommand* ClearCommand() const { return clear; }
    RenderCommand* StatesCommand() const { return renderStates; }

    ShadowBufferSettings settings;
    uint16_t width;
    uint16_t height;

private:
    std::vector<RenderBuffer*> buffers;
    std::vector<char> names;  // kShadowBufferNameSize bytes a buffer
    uint8_t* block = nullptr;
    ShadowBufferPass* pass = nullptr;
    RenderCommand* compiled = nullptr;
    uint8_t* commands = nullptr;
    RenderCommand* renderStates = nullptr;
    RenderCommand* clear = nullptr;
};

// A light record of the screen-space shadow bucket: besides its unshadowed draw, it draws its
// shadow into one channel of a shadow buffer and its light reading that channel.
class ScreenSpaceShadowLight : public LightListRecord, public ScreenShadowLight {
public:
    virtual void DrawWithShadowBuffer(RenderContext* context, bdTexture* buffer, uint32_t channel) = 0;
    virtual void DrawShadow(RenderContext* context, uint32_t channel, const RenderBuffer* depthSource) = 0;
};

// As the screen-space shadow step sees it, the list draws into its buffers over the depth
// source it was made with.
class ScreenSpaceShadowLightList : public LightRecordList, public ScreenSpaceShadowSource {
public:
    // The buffers take `settings.count` (a count of 0 builds none: the lights are then all
    // lit without channel).
    ScreenSpaceShadowLightList(int width, int height, const RenderBuffer* depthSource,
                               const ShadowBufferSettings& settings, const AllocParams* params = nullptr);

    // Groups the bucket's lights (each record's payload a ScreenSpaceShadowLight) and gives
    // them their channels.
    void AssignChannels();
    // Each buffer whose first channel has a group: cleared, drawn by its groups' lights, blurred.
    void DrawShadows(RenderContext* context, const RenderBuffer* depthSource);
    uint32_t ChannelCount() const override { return channels.ChannelCount(); }

    // The step's view: the first buffer's targets (null without buffers), the buffers' size, the
    // blur built once, and the shadows drawn over the list's own depth source (the step's depth
    // texture is the same surface).
    RenderTargetSet* FirstTargets() override;
    int Width() const override { return buffers.width; }
    int Height() const override { return buffers.height; }
    void BuildBlur(RenderContext* context) override { buffers.BuildBlur(context); }
    void DrawShadows(RenderContext* context, bdTexture* depth) override;
    // The lights with channels read their buffers; then those without draw unshadowed.
    void Draw(RenderContext* context);
    void Render(RenderContext* context, const char* name) override;
    void ClearGroups() { channels.ClearGroups(); }
    // The light-accumulation step's emptying of the lights without channel after its draw.
    void ClearWithoutChannel() { channels.withoutChannel.clear(); }

    const ShadowLightGroup& Channel(uint32_t buffer, uint32_t channel) const { return channels.Channel(buffer, channel); }
    const std::vector<ScreenShadowLight*>& WithoutChannel() const { return channels.withoutChannel; }

    ShadowBuffers buffers;

private:
    const RenderBuffer* depthSource;
    ScreenShadowChannels channels;
    std::vector<ScreenShadowLight*> gathered;  // the bucket's lights, kept from frame to frame
};
