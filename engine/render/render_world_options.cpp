#include "engine/render/render_world_options.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t OptionsClassHash()
{
    static const uint32_t hash = HashName(kRenderOptionsClassName);
    return hash;
}

struct OptionsReader {
    CQEntityClass* instance;
    const uint8_t* Field(uint32_t key) const
    {
        const int32_t offset = RenderOptionOffset(key, uint32_t(sizeof(void*)));
        return offset >= 0 ? instance->Attributes() + offset : nullptr;
    }
    template <class T>
    void Read(uint32_t key, T* out) const
    {
        if (const uint8_t* field = Field(key))
            std::memcpy(out, field, sizeof *out);
    }
    void Bool(uint32_t key, bool* out) const
    {
        if (const uint8_t* field = Field(key))
            *out = *field != 0;
    }
    void Asset(uint32_t key, RenderOptionAsset* out) const
    {
        if (const uint8_t* field = Field(key)) {
            AssetValue value;
            std::memcpy(&value, field, sizeof value);
            out->nameHash = value.nameHash;
            out->resource = value.handle;
        }
    }
};

bool SideRefused(uint32_t side, uint32_t limit)
{
    return side == 0 || side > limit;
}

} // namespace

int32_t RenderOptionOffset(uint32_t key, uint32_t pointerWidth)
{
    return EngineCatalogueFieldOffset(OptionsClassHash(), key, pointerWidth);
}

bool ReadRenderWorldOptions(CQEntityClass* instance, RenderWorldOptions* out)
{
    *out = RenderWorldOptions{};
    if (instance == nullptr || !instance->IsKindOf(OptionsClassHash()))
        return false;
    namespace K = RenderOptionKey;
    const OptionsReader r{instance};
    r.Bool(K::EnableNewRenderer, &out->enableNewRenderer);
    r.Bool(K::ClearColourBuffer, &out->clearColourBuffer);
    r.Read(K::ClearColour, &out->clearColour);
    r.Read(K::AmbientColour, &out->ambientColour);
    r.Bool(K::EnableShadowMapping, &out->enableShadowMapping);
    r.Read(K::ShadowMapTechnique, &out->shadowMapTechnique);
    r.Read(K::ShadowMapSize, &out->shadowMapSize);
    r.Read(K::ShadowMapViewportCount, &out->shadowMapViewportCount);
    r.Read(K::ShadowMapStreamCount, &out->shadowMapStreamCount);
    r.Read(K::ShadowMapStreamCommandKB, &out->shadowMapStreamCommandKB);
    r.Read(K::ShadowMapStreamItemKB, &out->shadowMapStreamItemKB);
    r.Bool(K::EnableForwardLighting, &out->enableForwardLighting);
    r.Bool(K::EnableDeferredRendering, &out->enableDeferredRendering);
    r.Bool(K::PrePassClearColour, &out->prePassClearColour);
    r.Bool(K::PrePassEnabled, &out->prePassEnabled);
    r.Bool(K::MatrixLights, &out->matrixLights);
    r.Bool(K::ScreenSpaceShadows, &out->screenSpaceShadows);
    // The block runs from its first attribute to the one after it.
    const int32_t blockAt = RenderOptionOffset(K::ShadowBufferSettings, uint32_t(sizeof(void*)));
    const int32_t blockEnd = RenderOptionOffset(K::EnableReducedResolution, uint32_t(sizeof(void*)));
    if (blockAt >= 0 && blockEnd > blockAt) {
        const uint32_t bytes = std::min(uint32_t(blockEnd - blockAt), RenderWorldOptions::kShadowBufferBlockCapacity);
        std::memcpy(out->shadowBufferBlock, instance->Attributes() + blockAt, bytes);
        out->hasShadowBufferBlock = true;
    }
    uint32_t reduced = 0;  // a four-byte slot in the designer tools' block
    r.Read(K::EnableReducedResolution, &reduced);
    out->enableReducedResolution = reduced != 0;
    r.Bool(K::ReducedScreenSpaceShadows, &out->reducedScreenSpaceShadows);
    r.Bool(K::ReducedMatrixLights, &out->reducedMatrixLights);
    r.Read(K::ReducedSizeMode, &out->reducedSizeMode);
    r.Read(K::ReducedWidth, &out->reducedWidth);
    r.Read(K::ReducedHeight, &out->reducedHeight);
    r.Asset(K::DepthDownsampleMaterial, &out->depthDownsampleMaterial);
    r.Asset(K::ShadowCompositeMaterial, &out->shadowCompositeMaterial);
    r.Asset(K::BilateralCompositeMaterial, &out->bilateralCompositeMaterial);
    r.Asset(K::FourthMaterial, &out->fourthMaterial);
    r.Asset(K::FifthMaterial, &out->fifthMaterial);
    r.Bool(K::EnableViewportManager, &out->enableViewportManager);
    r.Read(K::LightingRange, &out->lightingRange);
    r.Read(K::LightingFormat, &out->lightingFormat);
    r.Bool(K::OverrideSize, &out->overrideSize);
    r.Read(K::OverrideWidth, &out->overrideWidth);
    r.Read(K::OverrideHeight, &out->overrideHeight);
    r.Asset(K::PostProcessingPipeline, &out->postProcessingPipeline);
    r.Asset(K::ShadowMapBlurMaterial, &out->shadowMapBlurMaterial);
    r.Read(K::ShadowMapBlurPasses, &out->shadowMapBlurPasses);
    r.Bool(K::ShadowMapHighPrecision, &out->shadowMapHighPrecision);
    r.Bool(K::ShadowMapMomentsFilter, &out->shadowMapMomentsFilter);
    r.Asset(K::ShadowMapMomentsMaterial, &out->shadowMapMomentsMaterial);
    return true;
}

int RefuseUnbuildableOptions(RenderWorldOptions* o, uint32_t targetLimit)
{
    int refused = 0;
    const auto refuse = [&refused](const char* what, uint32_t value) {
        bkMessage("Render world options: %s (%u) refused\n", what, value);
        ++refused;
    };
    if (o->enableShadowMapping) {
        bool off = false;
        if (o->shadowMapSize > targetLimit)
            refuse("shadow map size above the target limit", o->shadowMapSize), off = true;
        if (o->shadowMapViewportCount > kMaxShadowMapTargets)
            refuse("shadow map target count", o->shadowMapViewportCount), off = true;
        if (o->shadowMapStreamCommandKB > UINT32_MAX / 1024u)
            refuse("shadow map stream command KB", o->shadowMapStreamCommandKB), off = true;
        if (o->shadowMapStreamItemKB > UINT32_MAX / 1024u)
            refuse("shadow map stream item KB", o->shadowMapStreamItemKB), off = true;
        if (off)
            o->enableShadowMapping = false;
    }
    if (o->overrideSize && o->lightingRange == 1 &&
        (SideRefused(o->overrideWidth, targetLimit) || SideRefused(o->overrideHeight, targetLimit))) {
        refuse("lighting override size", uint32_t(o->overrideWidth) << 16 | o->overrideHeight);
        o->overrideSize = false;
    }
    if (o->enableReducedResolution && o->reducedSizeMode == 2 && (o->reducedWidth == 0 || o->reducedHeight == 0)) {
        refuse("reduced size", uint32_t(o->reducedWidth) << 16 | o->reducedHeight);
        o->enableReducedResolution = false;
    }
    return refused;
}

void LightingBufferSize(const RenderWorldOptions& o, uint16_t viewportWidth, uint16_t viewportHeight,
                        uint16_t* width, uint16_t* height)
{
    *width = viewportWidth;
    *height = viewportHeight;
    if (o.lightingRange == 1 && o.overrideSize) {
        *width = o.overrideWidth;
        *height = o.overrideHeight;
    }
}

int ComputeReducedSize(const RenderWorldOptions& o, uint16_t flags, uint16_t viewportWidth, uint16_t viewportHeight,
                       uint16_t* width, uint16_t* height)
{
    uint16_t w = 0;
    uint16_t h = 0;
    LightingBufferSize(o, viewportWidth, viewportHeight, &w, &h);
    *width = w;
    *height = h;
    if ((flags & RenderPipelineFlag::ReducedResolution) == 0)
        return 0;
    switch (o.reducedSizeMode) {
    case 0:
        *width = uint16_t(w >> 1);
        *height = uint16_t(h >> 1);
        break;
    case 1:
        *width = uint16_t(w >> 2);
        *height = uint16_t(h >> 2);
        break;
    case 2:
        *width = std::min(w, o.reducedWidth);
        *height = std::min(h, o.reducedHeight);
        if (*width == w && *height == h)
            return 0;
        break;
    default:
        break;
    }
    // A buffer of no pixels cannot be made: no reduction then.
    if (*width == 0 || *height == 0) {
        *width = w;
        *height = h;
        return 0;
    }
    return 1;
}

uint16_t DeriveRenderPipelineFlags(const RenderWorldOptions& o, uint16_t viewportWidth, uint16_t viewportHeight,
                                   uint16_t* reducedWidth, uint16_t* reducedHeight)
{
    namespace F = RenderPipelineFlag;
    uint16_t flags = 0;
    if (o.enableForwardLighting)
        flags |= F::Forward;
    if (o.enableShadowMapping && o.shadowMapViewportCount != 0 && o.shadowMapSize != 0 && o.shadowMapStreamCount != 0)
        flags |= F::ShadowMaps;
    if (o.enableDeferredRendering && o.prePassEnabled)
        flags |= F::PrePass;
    const bool prePass = (flags & F::PrePass) != 0;
    if (prePass && o.matrixLights)
        flags |= F::MatrixLights;
    if (prePass && (flags & F::ShadowMaps) != 0 && o.screenSpaceShadows)
        flags |= F::ScreenSpaceShadows;
    if (prePass && o.enableReducedResolution) {
        if ((flags & F::ScreenSpaceShadows) != 0 && o.reducedScreenSpaceShadows)
            flags |= F::ReducedShadowBuffer | F::ReducedResolution;
        if ((flags & F::MatrixLights) != 0 && o.reducedMatrixLights)
            flags |= F::BilateralComposite | F::ReducedResolution;
    }
    if (ComputeReducedSize(o, flags, viewportWidth, viewportHeight, reducedWidth, reducedHeight) == 0)
        flags &= uint16_t(~F::Reductions);
    if (o.postProcessingPipeline.nameHash != 0)
        flags |= F::PostProcess;
    if (o.lightingRange == 1)
        flags |= F::TwoSurfaceLighting;
    if ((flags & F::TwoSurfaceLighting) != 0 && (o.lightingFormat == 1 || o.lightingFormat == 2))
        flags |= F::LightingTargetsBound;
    return flags;
}
