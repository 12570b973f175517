#include "engine/render/shadow_buffers.h"

#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "engine/render/compiled_material.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_view.h"
#include "engine/render/render_world_options.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kDirectionAcross = 1;
constexpr uint32_t kDirectionDown = 0;
// Two blur entries a buffer: each entry's draw item carries its own input stage, so two buffers
// blurred in one frame never sample each other's texture.
constexpr uint32_t kBlurEntriesPerBuffer = 2;
constexpr int kResolveAfterPass = 1;
// Before the blur: every channel written again (the lights' shadows write one each), no
// blending, no culling of the full-screen shape.
constexpr uint32_t kAllChannels = 0xF;
constexpr uint32_t kBlendOff = 0;
constexpr uint32_t kCullNone = 1;

template <class T>
void ReadSetting(const uint8_t* block, uint32_t key, T* out)
{
    const int32_t at = ShadowBufferSettingOffset(key, uint32_t(sizeof(void*)));
    if (at >= 0)
        std::memcpy(out, block + at, sizeof *out);
}

size_t AlignUp(size_t value, size_t to)
{
    return (value + to - 1) / to * to;
}

} // namespace

int32_t ShadowBufferSettingOffset(uint32_t key, uint32_t pointerWidth)
{
    const int32_t first = RenderOptionOffset(ShadowBufferKey::DepthRelative, pointerWidth);
    const int32_t at = RenderOptionOffset(key, pointerWidth);
    return first < 0 || at < first ? -1 : at - first;
}

ShadowBufferSettings ReadShadowBufferSettings(const uint8_t* block)
{
    ShadowBufferSettings s;
    if (block == nullptr)
        return s;
    namespace K = ShadowBufferKey;
    uint8_t flag = 0;
    ReadSetting(block, K::DepthRelative, &flag);
    s.depthRelative = flag != 0;
    ReadSetting(block, K::Depth, &s.depth);
    ReadSetting(block, K::DepthPercent, &s.depthPercent);
    ReadSetting(block, K::OffsetScale, &s.offsetScale);
    ReadSetting(block, K::WeightScale, &s.weightScale);
    ReadSetting(block, K::Count, &s.count);
    flag = 0;
    ReadSetting(block, K::SortByWeight, &flag);
    s.sortByWeight = flag != 0;
    AssetValue asset{};
    ReadSetting(block, K::BlurMaterial, &asset);
    // A handle still waiting for its package has no material yet.
    if (asset.nameHash != 0 && asset.handle != nullptr)
        s.blurMaterial = static_cast<CQMaterialResource*>(asset.handle)->GetMaterial();
    return s;
}

// ---- ShadowBuffers --------------------------------------------------------------------------

ShadowBuffers::ShadowBuffers(int width, int height, const RenderBuffer* depthSource,
                             const ShadowBufferSettings& settings, uint32_t count, const AllocParams* params)
    : settings(settings), width(uint16_t(width)), height(uint16_t(height))
{
    buffers.reserve(count);
    names.assign(size_t(count) * kShadowBufferNameSize, '\0');
    const size_t passAt = AlignUp(count * sizeof(ColourRenderBuffer), alignof(ShadowBufferPass));
    const size_t size = passAt + sizeof(ShadowBufferPass);
    AllocParams allocation = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
    block = static_cast<uint8_t*>(bkAlloc(uint32_t(size), &allocation, kAllocKindRaw, 16, __FILE__, __LINE__));
    if (block == nullptr) {
        bkMessage("ShadowBuffers: no %u bytes for %u buffers and the blur\n", uint32_t(size), count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* buffer = new (block + i * sizeof(ColourRenderBuffer)) ColourRenderBuffer;
        char* name = &names[size_t(i) * kShadowBufferNameSize];
        std::snprintf(name, kShadowBufferNameSize, "Shadow Buffer %u", i);
        buffer->name = name;
        buffer->CreateTarget(width, height, kColourBufferBits, 0, kColourBufferFlags, 1, params);
        buffer->CreateTargetSet(params, 1, 0);
        // The lights' shadows are depth-tested against the scene.
        RenderBuffer::AttachDepthTo(depthSource, buffer->set);
        buffers.push_back(buffer);
    }
    pass = new (block + passAt) ShadowBufferPass(width, height);
}

ShadowBuffers::~ShadowBuffers()
{
    for (RenderBuffer* buffer : buffers)
        buffer->~RenderBuffer();
    buffers.clear();
    if (pass != nullptr)
        pass->~ShadowBufferPass();
    pass = nullptr;
    if (block != nullptr)
        bkFree(block, 1);
    block = nullptr;
    if (commands != nullptr)
        bkFree(commands, 1);
    commands = nullptr;
    renderStates = clear = nullptr;
    if (compiled != nullptr)
        ReleaseCompiledMaterial(compiled);
    compiled = nullptr;
}

const char* ShadowBuffers::Name(uint32_t index) const
{
    return index < buffers.size() ? &names[size_t(index) * kShadowBufferNameSize] : nullptr;
}

int ShadowBuffers::BuildBlur(RenderContext*)
{
    if (pass == nullptr)
        return 0;
    if (compiled == nullptr && settings.blurMaterial != nullptr)
        compiled = AcquireCompiledMaterial(settings.blurMaterial, nullptr, nullptr);
    if (commands == nullptr) {
        const RenderStatePair states[] = {
            {kAllChannels, kSlotColourWrite}, {kBlendOff, kSlotAlphaBlend}, {kCullNone, kSlotCull}};
        RenderCommandWriter writer;
        for (int run = 0; run < 2; ++run) {
            RenderCommand* s = writer.Append([&](RenderCommand* out, uint32_t room) {
                return WriteRenderStatesCommand(RenderCmd_SetRenderStates, states, 3, out, room);
            });
            RenderCommand* c = writer.Append([&](RenderCommand* out, uint32_t room) {
                return WriteClearCommand(0, 0, width, height, kShadowBufferClearColour, 1.0f, 0,
                                         kShadowBufferClearFlags, out, room);
            });
            if (run == 0) {
                commands = writer.Allocate();
                if (commands == nullptr) {
                    bkMessage("ShadowBuffers::BuildBlur: no %u bytes for the commands\n", writer.position);
                    return 0;
                }
            } else {
                renderStates = s;
                clear = c;
            }
        }
    }
    if (compiled == nullptr || buffers.empty())
        return 1;
    std::vector<RenderCommand*> materials(buffers.size() * kBlurEntriesPerBuffer, compiled);
    return pass->Build(materials.data(), uint32_t(materials.size()), nullptr, nullptr, 0);
}

void ShadowBuffers::BeginBuffer(RenderContext* context, uint32_t index)
{
    RenderBuffer* buffer = Buffer(index);
    if (buffer == nullptr || buffer->set == nullptr)
        return;
    if (RenderCommand* targets = context->RecordSetRenderTargets(buffer->set))
        context->AddStateItem(targets);
    if (clear != nullptr)
        context->AddStateItem(clear);
}

void ShadowBuffers::Blur(RenderContext* context, uint32_t index, const RenderBuffer* depthSource, float depthValue)
{
    RenderBuffer* buffer = Buffer(index);
    const uint32_t across = index * kBlurEntriesPerBuffer;
    // Without a blur material the buffer stays as the lights drew it.
    if (buffer == nullptr || pass == nullptr || pass->entries.size() < across + kBlurEntriesPerBuffer)
        return;
    if (renderStates != nullptr)
        context->AddItem(renderStates);
    pass->depth = depthValue;
    pass->offsetScale = settings.offsetScale;
    pass->weightScale = settings.weightScale;
    // The depth source's size sets the kernel's step.
    pass->kernelTarget = depthSource != nullptr ? depthSource->target : buffer->target;
    pass->input = buffer;
    pass->direction = int(kDirectionAcross);
    pass->Record(context, across, pass->buffer, kResolveAfterPass);
    pass->input = pass->buffer;
    pass->direction = int(kDirectionDown);
    pass->Record(context, across + 1, buffer, kResolveAfterPass);
}

// ---- ScreenSpaceShadowLightList -------------------------------------------------------------

ScreenSpaceShadowLightList::ScreenSpaceShadowLightList(int width, int height, const RenderBuffer* depthSource,
                                                       const ShadowBufferSettings& settings,
                                                       const AllocParams* params)
    : buffers(width, height, depthSource, settings, settings.count, params), depthSource(depthSource),
      channels(buffers.Count())
{
}

RenderTargetSet* ScreenSpaceShadowLightList::FirstTargets()
{
    RenderBuffer* first = buffers.Buffer(0);
    return first != nullptr ? first->set : nullptr;
}

void ScreenSpaceShadowLightList::DrawShadows(RenderContext* context, bdTexture*)
{
    DrawShadows(context, depthSource);
}

void ScreenSpaceShadowLightList::AssignChannels()
{
    gathered.clear();
    if (gathered.capacity() < bucket.count)
        gathered.reserve(bucket.count);
    for (uint32_t i = 0; i < bucket.count; ++i) {
        // The bucket's records carry screen-space shadow lights only.
        auto* record = static_cast<LightListRecord*>(bucket.records[i].payload);
        if (record != nullptr)
            gathered.push_back(static_cast<ScreenSpaceShadowLight*>(record));
    }
    channels.Assign(gathered.data(), uint32_t(gathered.size()), buffers.settings.sortByWeight);
}

void ScreenSpaceShadowLightList::DrawShadows(RenderContext* context, const RenderBuffer* depthSource)
{
    const ShadowBufferSettings& s = buffers.settings;
    const RenderView* view = context->view;
    const float depthValue = ShadowBlurDepthValue(s.depthRelative, s.depth, s.depthPercent,
                                                  view != nullptr ? view->furtherValues[0] : 0.0f,
                                                  view != nullptr ? view->furtherValues[1] : 0.0f);
    for (uint32_t b = 0; b < buffers.Count(); ++b) {
        if (channels.Channel(b, 0).lights.empty())
            continue;
        buffers.BeginBuffer(context, b);
        for (uint32_t c = 0; c < kShadowBufferChannels; ++c) {
            const ShadowLightGroup& group = channels.Channel(b, c);
            if (group.lights.empty())
                break;
            for (ScreenShadowLight* light : group.lights)
                static_cast<ScreenSpaceShadowLight*>(light)->DrawShadow(context, c, depthSource);
        }
        buffers.Blur(context, b, depthSource, depthValue);
    }
}

void ScreenSpaceShadowLightList::Draw(RenderContext* context)
{
    for (uint32_t b = 0; b < buffers.Count(); ++b) {
        bdTexture* texture = RenderBuffer::GetColourTexture(buffers.Buffer(b), 0);
        for (uint32_t c = 0; c < kShadowBufferChannels; ++c) {
            const ShadowLightGroup& group = channels.Channel(b, c);
            if (group.lights.empty())
                break;
            for (ScreenShadowLight* light : group.lights)
                static_cast<ScreenSpaceShadowLight*>(light)->DrawWithShadowBuffer(context, texture, c);
        }
    }
    for (ScreenShadowLight* light : channels.withoutChannel)
        static_cast<ScreenSpaceShadowLight*>(light)->DrawUnshadowed(context);
}

void ScreenSpaceShadowLightList::Render(RenderContext* context, const char*)
{
    Draw(context);
}
