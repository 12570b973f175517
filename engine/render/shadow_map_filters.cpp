#include "engine/render/shadow_map_filters.h"

#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/render_context.h"
#include "engine/render/shared_geometry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <new>

namespace {

// Before each filter draw, as device values by cache slot: every channel written, no depth
// writes, the depth test always passing, and neither culling, blending nor the streams' alpha
// test, so that the whole target is drawn again.
constexpr uint32_t kAllChannels = 0xF;
constexpr uint32_t kDeviceCompareAlways = 8;
constexpr uint32_t kDeviceCullNone = 1;
constexpr RenderStatePair kFilterStates[] = {{kAllChannels, kSlotColourWrite}, {0, kSlotDepthWrite},
                                             {kDeviceCompareAlways, kSlotDepthCompare}, {kDeviceCullNone, kSlotCull},
                                             {0, kSlotAlphaBlend}, {0, kSlotAlphaTest}};
constexpr uint32_t kFilterStateCount = sizeof kFilterStates / sizeof kFilterStates[0];
constexpr uint32_t kResolveColour = 1;
// A blur of more iterations than this would only fill the stream's buffers: a count from a
// file is held to it.
constexpr int32_t kMaxBlurIterations = 16;
constexpr uint8_t kBlurPassCount = 3;
constexpr uint8_t kMomentsPass = 0;

uint32_t WriteSetPassCommand(uint8_t pass, RenderCommand* out, uint32_t room)
{
    const uint32_t size = RecordLayout::SetPassLength(kPointerWidth);
    if (out != nullptr && room >= size) {
        std::fill(RecordBytes(out), RecordBytes(out) + size, uint8_t(0));
        PutU8(out, 0, RenderCmd_SetPass);
        PutU8(out, 1, pass);
    }
    return size;
}

RenderCommand* AppendSetPass(RenderCommandWriter& writer, uint8_t pass)
{
    return writer.Append([pass](RenderCommand* out, uint32_t room) { return WriteSetPassCommand(pass, out, room); });
}

SamplerDesc InputSampler(uint8_t addressing, uint8_t filter)
{
    SamplerDesc d;
    SamplerDesc::Init(&d);
    d.addressing = addressing;
    d.filter = filter;
    d.lodBias = 0.0f;
    return d;
}

RenderCommand* AppendBinding(RenderCommandWriter& writer, bdTexture* texture, const SamplerDesc& sampler)
{
    if (texture == nullptr)
        return nullptr;
    bdTexture* const textures[1] = {texture};
    return AppendStateBlock(writer, textures, &sampler, 0, 1, 0, 0, 0);
}

bdTexture* FirstSurface(const bdRenderTarget* target)
{
    return target != nullptr && target->surfaceCount > 0 ? target->textures[0] : nullptr;
}

void SetPoolSampler(bdTexture* texture)
{
    if (texture == nullptr)
        return;
    texture->filter = kShadowPoolFilter;
    texture->addressing = kShadowPoolAddressing;
    texture->border = kShadowPoolBorder;
}

// The commands every renderer shares: its states, its material's draw item and the resolve.
template <typename More>
uint8_t* WriteFilterCommands(RenderCommand* compiled, const AllocParams* params, RenderCommand** states,
                             RenderCommand** item, RenderCommand** resolve, More&& more)
{
    RenderCommandWriter writer;
    uint8_t* block = nullptr;
    for (int run = 0; run < 2; ++run) {
        RenderCommand* s = writer.Append([](RenderCommand* out, uint32_t room) {
            return WriteRenderStatesCommand(RenderCmd_SetRenderStates, kFilterStates, kFilterStateCount, out, room);
        });
        RenderCommand* d = writer.AppendDrawItem(compiled, nullptr);
        RenderCommand* r = writer.AppendResolve(kResolveColour);
        more(writer, run == 1);
        if (run == 0) {
            block = writer.Allocate(params);
            if (block == nullptr) {
                bkMessage("ShadowMapFilterRenderer: no %u bytes for the filter's commands\n", writer.position);
                return nullptr;
            }
        } else {
            *states = s;
            *item = d;
            *resolve = r;
        }
    }
    return block;
}

} // namespace

// ---- ShadowMapFilterRenderer ----------------------------------------------------------------

ShadowMapFilterRenderer::ShadowMapFilterRenderer(bdMaterial* material, const AllocParams* params)
{
    if (material != nullptr)
        compiled = AcquireCompiledMaterial(material, nullptr, params);
    shape = FullScreenShapeProducer::Acquire(params);
}

ShadowMapFilterRenderer::~ShadowMapFilterRenderer()
{
    FullScreenShapeProducer::Release(&shape);
    if (drawItem != nullptr)
        DrawItem::ReleaseConstants(drawItem);
    drawItem = defaultStates = resolve = nullptr;
    bkFree(commands, 0);
    commands = nullptr;
    if (compiled != nullptr)
        ReleaseCompiledMaterial(compiled);
    compiled = nullptr;
}

void ShadowMapFilterRenderer::AddDraw(RenderContext* context, const RenderTargetSet* targets, int side,
                                      const RenderCommand* binding, const RenderCommand* pass) const
{
    if (RenderCommand* t = context->RecordSetRenderTargets(targets))
        context->AddStateItem(t);
    // The stream's viewport is the light's slot; the filter reads and writes whole targets.
    if (RenderCommand* v = context->RecordFrameCommand([side](RenderCommand* out, uint32_t room) {
            return WriteViewportCommand(0, 0, uint32_t(side), uint32_t(side), out, room);
        }))
        context->AddStateItem(v);
    context->AddItem(defaultStates);
    if (binding != nullptr)
        context->AddItem(binding);
    context->AddItem(pass);
    context->AddItem(shape->position1UVStreams);
    // A material with nothing of its own to override plays as compiled.
    context->AddItem(drawItem != nullptr ? drawItem : compiled);
    context->AddPostItem(shape->draw);
    context->AddStateItem(resolve);
}

// ---- DepthBlurRenderer ----------------------------------------------------------------------

DepthBlurRenderer::DepthBlurRenderer(const ShadowMapFilterSettings& settings, const AllocParams* params)
    : ShadowMapFilterRenderer(settings.blurMaterial, params), iterations(settings.blurPasses)
{
    if (iterations < 0 || iterations > kMaxBlurIterations) {
        bkMessage("DepthBlurRenderer: %d blur passes held to 0 .. %d\n", iterations, kMaxBlurIterations);
        iterations = std::clamp(iterations, int32_t(0), kMaxBlurIterations);
    }
}

DepthBlurRenderer::~DepthBlurRenderer()
{
    bkFree(readEntry, 0);
    readEntry = nullptr;
}

bdRenderTarget* DepthBlurRenderer::CreateTarget(int width, int height, const AllocParams* params)
{
    return bdCreateRenderTarget(width, height, kShadowBlurTargetBits, 0, kShadowBlurTargetOptions, 1, params);
}

void DepthBlurRenderer::Bind(ShadowMapTargetPool* targets, const AllocParams* params)
{
    pool = targets;
    if (compiled == nullptr || shape == nullptr || pool == nullptr)
        return;
    const SamplerDesc sampler = InputSampler(kShadowPoolAddressing, kShadowPoolFilter);
    readEntry = static_cast<RenderCommand**>(bkAlloc(uint32_t(sizeof(RenderCommand*) * std::max(pool->entryCount, 1u)),
                                                     params, kAllocKindRaw, alignof(RenderCommand*), __FILE__, __LINE__));
    if (readEntry == nullptr)
        return;
    commands = WriteFilterCommands(compiled, params, &defaultStates, &drawItem, &resolve,
                                   [&](RenderCommandWriter& writer, bool keep) {
                                       for (uint8_t p = 0; p < kBlurPassCount; ++p) {
                                           RenderCommand* c = AppendSetPass(writer, p);
                                           if (keep)
                                               passes[p] = c;
                                       }
                                       for (uint32_t e = 0; e < pool->entryCount; ++e) {
                                           RenderCommand* b =
                                               AppendBinding(writer, FirstSurface(pool->entries[e].targets[0]), sampler);
                                           if (keep)
                                               readEntry[e] = b;
                                       }
                                       RenderCommand* x = AppendBinding(writer, FirstSurface(pool->extraTargets[0]), sampler);
                                       if (keep)
                                           readExtra = x;
                                   });
}

void DepthBlurRenderer::Record(ShadowProjector* projector, uint32_t, RenderContext* context, ShadowMapSystem*)
{
    if (commands == nullptr || pool == nullptr || pool->extraTargets[0] == nullptr || projector == nullptr ||
        projector->poolEntry < 0 || uint32_t(projector->poolEntry) >= pool->entryCount)
        return;
    const uint32_t e = uint32_t(projector->poolEntry);
    uint8_t sequence[2 * kMaxBlurIterations];
    const int count = ShadowBlurPasses(iterations, sequence, int(sizeof sequence));
    for (int i = 0; i < count; ++i) {
        // Even draws go into the extra target reading the entry's, odd ones back.
        const bool intoExtra = (i & 1) == 0;
        AddDraw(context, intoExtra ? &pool->extraSet : &pool->entries[e].set, pool->width,
                intoExtra ? readEntry[e] : readExtra, passes[sequence[i]]);
    }
}

// ---- MomentsRenderer ------------------------------------------------------------------------

MomentsRenderer::MomentsRenderer(const ShadowTechniqueShape& shape, const ShadowMapFilterSettings& settings,
                                 const AllocParams* params)
    : ShadowMapFilterRenderer(settings.momentsMaterial, params), technique(shape)
{
}

bdRenderTarget* MomentsRenderer::CreateTarget(int width, int height, const AllocParams* params)
{
    return bdCreateRenderTarget(width, height, technique.colourBits, technique.depthBits, technique.targetOptions, 1,
                                params);
}

void MomentsRenderer::Bind(ShadowMapTargetPool* targets, const AllocParams* params)
{
    pool = targets;
    if (compiled == nullptr || shape == nullptr || pool == nullptr)
        return;
    const SamplerDesc sampler = InputSampler(kMomentsInputAddressing, kMomentsInputFilter);
    commands = WriteFilterCommands(compiled, params, &defaultStates, &drawItem, &resolve,
                                   [&](RenderCommandWriter& writer, bool keep) {
                                       RenderCommand* p = AppendSetPass(writer, kMomentsPass);
                                       RenderCommand* x = AppendBinding(writer, FirstSurface(pool->extraTargets[0]), sampler);
                                       if (keep) {
                                           pass = p;
                                           readExtra = x;
                                       }
                                   });
}

void MomentsRenderer::Record(ShadowProjector* projector, uint32_t, RenderContext* context, ShadowMapSystem*)
{
    if (commands == nullptr || pool == nullptr || readExtra == nullptr || projector == nullptr ||
        projector->poolEntry < 0 || uint32_t(projector->poolEntry) >= pool->entryCount)
        return;
    AddDraw(context, &pool->entries[projector->poolEntry].set, pool->width, readExtra, pass);
}

// ---- Construction ---------------------------------------------------------------------------

ShadowMapFilterRenderer* CreateShadowMapFilter(const ShadowTechniqueShape& shape,
                                               const ShadowMapFilterSettings& settings, const AllocParams* params)
{
    if (!shape.filterRenderer)
        return nullptr;
    if (shape.kind == ShadowTechniqueKind::BlurredDepth)
        return new DepthBlurRenderer(settings, params);
    if (shape.kind == ShadowTechniqueKind::Moments)
        return new MomentsRenderer(shape, settings, params);
    return nullptr;
}

bool BuildShadowMapPool(const ShadowTechniqueShape& shape, uint32_t side, uint32_t count,
                        ShadowMapFilterRenderer* filter, const AllocParams* params, ShadowMapTargetPool* out)
{
    *out = ShadowMapTargetPool{};
    out->width = int(side);
    if (count != 0) {
        void* block = bkAlloc(uint32_t(sizeof(ShadowMapPoolEntry) * count), params, kAllocKindRaw,
                              alignof(ShadowMapPoolEntry), __FILE__, __LINE__);
        if (block == nullptr) {
            bkMessage("BuildShadowMapPool: no room for %u entries\n", count);
            return false;
        }
        out->entries = static_cast<ShadowMapPoolEntry*>(block);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ShadowMapPoolEntry* entry = new (&out->entries[i]) ShadowMapPoolEntry();
        bdRenderTarget* target = bdCreateRenderTarget(int(side), int(side), shape.colourBits, shape.depthBits,
                                                      shape.targetOptions, 1, params);
        entry->targets[0] = target;
        entry->set = RenderTargetSet{1, 0, {0, 0}, entry->targets};
        out->entryCount = i + 1;
        if (target == nullptr)
            continue;
        for (int s = 0; s < target->surfaceCount && s < kMaxTargetSurfaces; ++s)
            SetPoolSampler(target->textures[s]);
        if (target->depth != nullptr)
            SetPoolSampler(target->depth->texture);
    }
    if ((shape.flags & kShadowExtraTarget) != 0 && filter != nullptr) {
        out->extraTargets[0] = filter->CreateTarget(int(side), int(side), params);
        out->extraSet = RenderTargetSet{1, 0, {0, 0}, out->extraTargets};
    }
    if (filter != nullptr)
        filter->Bind(out, params);
    return true;
}

void ReleaseShadowMapPool(ShadowMapTargetPool* pool)
{
    for (uint32_t i = 0; i < pool->entryCount; ++i) {
        if (pool->entries[i].targets[0] != nullptr)
            bdDeleteRenderTarget(pool->entries[i].targets[0]);
        pool->entries[i].~ShadowMapPoolEntry();
    }
    bkFree(pool->entries, 0);
    if (pool->extraTargets[0] != nullptr)
        bdDeleteRenderTarget(pool->extraTargets[0]);
    *pool = ShadowMapTargetPool{};
}
