#include "engine/render/render_state_block.h"

#include "display/device/display_record.h"
#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

// Render states named by number only.
constexpr int kRsAntialias = kRsCached0;
constexpr int kRsObjectTransform = kRs2DObjectTransform;
constexpr uint8_t kChannelFull = 127;
constexpr uint32_t kDeviceChannelFull = 255;

} // namespace

const RenderStateField kRenderStateFields[] = {
    {kBlockTextureFilter, 0x5bc6bf4a, kTypeEnum, 4},       // m_texturefilter
    {kBlockTextureWrap, 0x42d05e52, kTypeEnum, 8},         // m_texturewrap
    {kBlockBackFaceCull, 0xdf0a4785, kTypeEnum, 12},       // m_backfacecull
    {kBlockZTest, 0xf9fc1c26, kTypeEnum, 16},              // m_ztest
    {kBlockAlphaBlendMode, 0x40b32ea6, kTypeEnum, 20},     // m_commonmodeb
    {kBlockAlphaTest, 0x555432a6, kTypeEnum, 24},          // m_alphatestmode
    {kBlockAlphaTest, 0x0cdbf896, kTypeUInt32, 28},        // m_alphareference
    {kBlockLighting, 0x922d1297, kTypeByteBool, 32},       // m_lighting
    {kBlockAntialias, 0x55100719, kTypeByteBool, 33},      // m_renderstateflag2
    {kBlockZWrite, 0xcc7208e3, kTypeByteBool, 34},         // m_zwrite
    {kBlockFrameWrite, 0x9e6f8540, kTypeByteBool, 35},     // m_framewrite
    {kBlockAlphaEnable, 0x26127e9e, kTypeByteBool, 36},    // m_alphaenable
    {kBlockDistanceFog, 0x621b2817, kTypeByteBool, 37},    // m_distancefog
    {kBlockObjectTransform, 0x66ed76ab, kTypeByteBool, 38},  // m_renderstateflag7
    {kBlockTextureEnable, 0xc771e7f7, kTypeByteBool, 39},  // m_textureenable
    {kBlockForceClip, 0xd53f359c, kTypeByteBool, 40},      // m_forceclip
    {kBlockZBias, 0x6944d664, kTypeFloat, 44},             // m_zbias
};
const size_t kRenderStateFieldCount = sizeof kRenderStateFields / sizeof kRenderStateFields[0];

RenderStateBlock RenderStateBlock::Read(CQEntityClass* instance)
{
    RenderStateBlock b;
    if (instance == nullptr)
        return b;
    const uint32_t width = uint32_t(sizeof(void*));
    const int32_t maskAt = EngineCatalogueFieldOffset(instance->typeHash, kRenderStateEnableFlagsHash, width);
    if (maskAt < 0) {
        bkMessage("RenderStateBlock::Read: class %08x is no render-state block: nothing applied\n",
                  unsigned(instance->typeHash));
        return b;
    }
    const uint8_t* attributes = instance->Attributes();
    std::memcpy(&b.enableFlags, attributes + maskAt, sizeof b.enableFlags);
    void* const targets[] = {&b.textureFilter, &b.textureWrap, &b.backFaceCull, &b.zTest, &b.alphaBlendMode,
                             &b.alphaTestMode, &b.alphaReference, &b.lighting, &b.antialias, &b.zWrite,
                             &b.frameWrite, &b.alphaEnable, &b.distanceFog, &b.objectTransform, &b.textureEnable,
                             &b.forceClip, &b.zBias};
    static_assert(sizeof targets / sizeof targets[0] == sizeof kRenderStateFields / sizeof kRenderStateFields[0]);
    bool missing = false;
    for (size_t i = 0; i < kRenderStateFieldCount; ++i) {
        const RenderStateField& f = kRenderStateFields[i];
        const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, f.nameHash, width);
        if (at < 0) {
            missing = missing || (b.enableFlags & f.bit) != 0;
            b.enableFlags &= ~f.bit;
            continue;
        }
        std::memcpy(targets[i], attributes + at, f.typeHash == kTypeByteBool ? 1 : 4);
    }
    if (missing)
        bkMessage("RenderStateBlock::Read: a value of the block is missing: its state is not applied\n");
    // A bias that is not finite would move every later draw's depth.
    if ((b.enableFlags & kBlockZBias) && !std::isfinite(b.zBias)) {
        bkMessage("RenderStateBlock::Read: the depth bias is not finite: not applied\n");
        b.enableFlags &= ~kBlockZBias;
    }
    return b;
}

void RenderStateBlock::Apply() const
{
    const uint32_t m = enableFlags;
    if (m & kBlockAlphaBlendMode)
        bdSetRenderState(kRsBlendMode, alphaBlendMode, 0);
    if (m & kBlockAlphaEnable)
        bdSetRenderState(kRsAlphaBlend, alphaEnable, 0);
    if (m & kBlockAlphaTest)
        bdSetRenderState(kRsAlphaTest, alphaTestMode, int(alphaReference));
    if (m & kBlockAntialias)
        bdSetRenderState(kRsAntialias, antialias, 0);
    if (m & kBlockBackFaceCull)
        bdSetRenderState(kRsCullMode, backFaceCull, 0);
    if (m & kBlockDistanceFog)
        bdSetRenderState(kRsFog, distanceFog, 0);
    if (m & kBlockFrameWrite)
        bdSetRenderState(kRsColourWrite, frameWrite, 0);
    if (m & kBlockLighting)
        bdSetRenderState(kRsLighting, lighting, 0);
    if (m & kBlockObjectTransform)
        bdSetRenderState(kRsObjectTransform, objectTransform, 0);
    if (m & kBlockZWrite)
        bdSetRenderState(kRsDepthWrite, zWrite, 0);
    if (m & kBlockZTest)
        bdSetRenderState(kRsDepthCompare, zTest, 0);
    if (m & kBlockZBias)
        bdSetProjectionOffset(zBias);
    if (m & kBlockTextureWrap)
        bdSetTextureStageState(0, kSamplerAddress, textureWrap, 0);
    if (m & kBlockTextureFilter)
        bdSetTextureStageState(0, kSamplerFilter, textureFilter, 0);
    if (m & kBlockTextureEnable)
        bdSetRenderState(kRsStageEnable, 0, textureEnable);
}

void RenderStateBlock::Restore() const
{
    const uint32_t m = enableFlags;
    if (m & kBlockBackFaceCull)
        bdSetRenderState(kRsCullMode, 0, 0);
    if (m & kBlockFrameWrite)
        bdSetRenderState(kRsColourWrite, 1, 0);
    if (m & kBlockObjectTransform)
        bdSetRenderState(kRsObjectTransform, 0, 0);
    if (m & kBlockZBias)
        bdSetProjectionOffset(0.0f);
}

uint32_t PackEngineColour(uint32_t* out, int red, int green, int blue, int alpha)
{
    auto channel = [](int v) -> uint32_t {
        return v < kChannelFull ? uint32_t(v < 0 ? 0 : 2 * v) : kDeviceChannelFull;
    };
    const uint32_t packed = channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
    if (out != nullptr)
        *out = packed;
    return packed;
}

int DrawModelInstance(bdMaterialInstance* instance, int options)
{
    if (instance == nullptr || (bdDisplay().flags & kDisplayFlagNoRendering) != 0)
        return 0;
    // Without the material's end callback: the batch loops end an instance through this, and
    // a material alone through its callback.
    const int ended = bdEndMaterial(instance->material, instance, 0, options);
    const bdInstanceStateList& states = instance->endStates;
    if (states.entries != nullptr && states.count > 0) {
        // Set, not pushed: nothing pops an instance's end, so a push would deepen the stack at
        // every draw and hand an enclosing pop this list's saved values instead of its own.
        bdSetRenderStateList(states.entries, states.count);
        return 1;
    }
    return ended;
}
