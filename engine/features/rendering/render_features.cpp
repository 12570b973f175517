#include "engine/features/rendering/render_features.h"

#include <cstddef>

#include "display/materials/material.h"
#include "display/postprocess/pipeline.h"
#include "engine/behaviours/post_processing_behaviour.h"
#include "engine/core/application.h"
#include "engine/core/display_context.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/features/rendering/stencil_shadow_seam.h"
#include "engine/render/compiled_material.h"
#include "engine/render/full_screen_pass.h"
#include "engine/render/pass_state.h"
#include "engine/resources/resource.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint32_t kLowByte = 0xFF;

bool IsWorldViewport(int n)
{
    return n >= 0 && n < kWorldViewportCount;
}

// Only this entry's own callback: another entry's under the same key stays.
void RemoveOwnCallback(CQMode_World* world, int32_t key, const CQActionListEntry* list)
{
    world->renderCallbacks.RemoveExact(key, RunRenderCallbackActionList, list);
}

// cInvViewportSize, the one anti-aliasing constant known by its name.
const uint32_t kInvViewportSize = HashName("cInvViewportSize");
constexpr uint8_t kPerWidthAndHeight = 0x3;
constexpr uint8_t kAllPerPixel = 0xF;

const AntiAliasingConstant kDLAAConstants[] = {
    {kInvViewportSize, {1.0f, 1.0f, 0.0f, 0.0f}, kPerWidthAndHeight, kConstantPixelBindings},
};

const AntiAliasingConstant kFXAAConstants[] = {
    {0x357425FE, {0.25f, 0.0f, 0.0f, 0.0f}, 0, kConstantVertexBindings},  // sub-pixel shift
    {kInvViewportSize, {1.0f, 1.0f, 0.0f, 0.0f}, kPerWidthAndHeight, kConstantAllBindings},
    {0xB6215185, {1.0f / 128.0f, 0.0f, 0.0f, 0.0f}, 0, kConstantPixelBindings},  // reduce minimum
    {0x609E9303, {1.0f / 8.0f, 0.0f, 0.0f, 0.0f}, 0, kConstantPixelBindings},    // reduce multiplier
    {0x095BDA7C, {8.0f, 0.0f, 0.0f, 0.0f}, 0, kConstantPixelBindings},           // span maximum
};

const AntiAliasingConstant kFXAAv3Constants[] = {
    {kInvViewportSize, {1.0f, 1.0f, 0.0f, 0.0f}, kPerWidthAndHeight, kConstantAllBindings},
    {0x07D4CE03, {1.0f, 1.0f, 0.0f, 0.0f}, kPerWidthAndHeight, kConstantAllBindings},  // quality reciprocal frame
    {0x73B23609, {-0.5f, -0.5f, 0.5f, 0.5f}, kAllPerPixel, kConstantAllBindings},      // console reciprocal frame
    {0x827164C0, {-2.0f, -2.0f, 2.0f, 2.0f}, kAllPerPixel, kConstantAllBindings},      // console reciprocal frame 2
    {0xD3383197, {8.0f, 8.0f, -4.0f, -4.0f}, kAllPerPixel, kConstantAllBindings},  // console 360 reciprocal frame 2
    {0x5D9373CA, {0.75f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},              // quality sub-pixel amount
    {0x0B91896E, {0.166f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},             // quality edge threshold
    {0xB50EFDF0, {8.0f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},               // console edge sharpness
    {0x857376FD, {0.0f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},               // a constant set to zero
    {0x4B91EA3F, {0.125f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},             // console edge threshold
    {0x03BEB773, {0.05f, 0.0f, 0.0f, 0.0f}, 0, kConstantAllBindings},              // console edge threshold minimum
    {0x3FB723D8, {1.0f, -1.0f, 0.25f, -0.25f}, 0, kConstantAllBindings},           // console 360 constant direction
};

template <size_t N>
AntiAliasingConstantList ListOf(const AntiAliasingConstant (&constants)[N])
{
    return {constants, int(N)};
}

// The constant's value into each binding the selector names that the pass declares; a pass
// that does not declare it is left alone.
void SetPassConstant(const RenderPassArgument& pass, uint32_t nameHash, const float value[4],
                     ShaderConstantSelector selector)
{
    bdMaterial* material = pass.material;
    const int technique = material->technique;
    if (selector != kConstantPixelBindings)
        if (const bdMaterialConstant* entry = bdFindMaterialVertexConstant(material, technique, pass.pass, nameHash))
            bdSetMaterialConstant(material, pass.pass, entry, value);
    if (selector != kConstantVertexBindings)
        if (const bdMaterialConstant* entry = bdFindMaterialPixelConstant(material, technique, pass.pass, nameHash))
            bdSetMaterialConstant(material, pass.pass, entry, value);
}

static_assert(kConstantVertexBindings == 0 && kConstantPixelBindings == 1 &&
              uint32_t(kConstantAllBindings) == DrawItem::kAllStages);

// A full-screen pass recording its node's list: the constants go into the level-4 constants of
// the pass's draw item, sized by the pass's viewport (none before the viewport is first filled).
void SetFullScreenPassConstants(const FullScreenPassContext& context, AntiAliasingConstantList list)
{
    const FullScreenPass* pass = context.pass;
    if (pass == nullptr || pass->GetDrawItem() == nullptr || pass->compiled == nullptr)
        return;
    uint32_t rect[4];
    pass->GetViewportRect(rect);
    const int width = int(rect[2]), height = int(rect[3]);
    const uint8_t* table = CompiledMaterial::ConstantTableOf(pass->compiled, kLevelObject);
    if (table == nullptr || width <= 0 || height <= 0)
        return;
    for (int i = 0; i < list.count; ++i) {
        float value[4];
        AntiAliasingConstantValue(list.constants[i], width, height, value);
        const uint16_t index = uint16_t(ConstantTable::Find(table, list.constants[i].nameHash));
        // The selectors are the draw item's stage selectors: 0 vertex, 1 pixel, 4 both.
        DrawItem::SetConstant(table, pass->GetDrawItem(), &index, value, uint32_t(list.constants[i].selector));
    }
}

// Only a pass's list carries a render pass; anywhere else the classes do nothing.
int SetAntiAliasingConstants(CQFunctionActionParms* instance, AntiAliasingConstantList list)
{
    auto* entry = static_cast<CQActionListEntry*>(instance);
    CQActionContext* context = entry->context;
    if (context != nullptr && context->IsType(FullScreenPassContext::TypeId())) {
        SetFullScreenPassConstants(*static_cast<FullScreenPassContext*>(context), list);
        return 0;
    }
    if (context == nullptr || !context->IsType(RenderPassArgument::TypeId()))
        return 0;
    const auto& pass = *static_cast<RenderPassArgument*>(context);
    if (pass.material == nullptr || pass.viewportWidth <= 0 || pass.viewportHeight <= 0)
        return 0;
    for (int i = 0; i < list.count; ++i) {
        float value[4];
        AntiAliasingConstantValue(list.constants[i], pass.viewportWidth, pass.viewportHeight, value);
        SetPassConstant(pass, list.constants[i].nameHash, value, list.constants[i].selector);
    }
    return 0;
}

} // namespace

AntiAliasingConstantList DLAAShaderConstants()
{
    return ListOf(kDLAAConstants);
}

AntiAliasingConstantList FXAAShaderConstants()
{
    return ListOf(kFXAAConstants);
}

AntiAliasingConstantList FXAAv3ShaderConstants()
{
    return ListOf(kFXAAv3Constants);
}

void AntiAliasingConstantValue(const AntiAliasingConstant& constant, int w, int h, float out[4])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = constant.value[i];
        if ((constant.perPixel & (1u << i)) != 0)
            out[i] /= float(i % 2 == 0 ? w : h);
    }
}

void RunRenderCallbackActionList(CQMode_World* world, void* list)
{
    CQActionContext context(nullptr, nullptr, world);
    ExecuteActionList(static_cast<CQActionListEntry*>(list), &context, 0);
}

void faAddRenderCallback::OnRelease()
{
    // The world the callback hangs in is the one whose sectors own this entry: it releases
    // them in its destructor while its callback table still stands.
    if (registeredWorld != nullptr)
        RemoveOwnCallback(registeredWorld, registeredKey, params.list);
    registeredWorld = nullptr;
    registeredKey = 0;
}

void ViewportAreaPixels(const SetViewportAreaParams& area, int displayWidth, int displayHeight, int out[4])
{
    const float w = float(displayWidth);
    const float h = float(displayHeight);
    out[0] = int(w * (area.left + kVirtualScreenWidth / 2.0f) / kVirtualScreenWidth);
    out[1] = int(h * (area.top + kVirtualScreenHeight / 2.0f) / kVirtualScreenHeight);
    out[2] = int(w * area.width / kVirtualScreenWidth);
    out[3] = int(h * area.height / kVirtualScreenHeight);
}

int ExecuteAddRenderCallback(CQFunctionActionParms* instance)
{
    auto* step = static_cast<faAddRenderCallback*>(instance);
    const AddRenderCallbackParams& p = step->params;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return 0;
    // Executed again, the entry hangs its list once: the earlier registration goes first.
    if (step->registeredWorld == world)
        RemoveOwnCallback(world, step->registeredKey, p.list);
    const auto priority = int8_t(uint8_t(uint32_t(p.priority) & kLowByte));
    const uint8_t placement = p.placement == 0 ? kRenderCallbackBefore : kRenderCallbackAfter;
    const int32_t key =
        world->AddRenderCallback(priority, RunRenderCallbackActionList, p.list, placement, int32_t(p.key));
    step->registeredWorld = key != 0 ? world : nullptr;
    step->registeredKey = key;
    return key;
}

int ExecuteRemoveRenderCallback(CQFunctionActionParms* instance)
{
    const RemoveRenderCallbackParams& p = FeatureParamsOf<faRemoveRenderCallback>(instance);
    if (CQMode_World* world = GetCurrentWorld())
        world->RemoveRenderCallback(int32_t(p.key));
    return 0;
}

int ExecuteEnableViewport(CQFunctionActionParms* instance)
{
    const EnableViewportParams& p = FeatureParamsOf<faEnableViewport>(instance);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || !IsWorldViewport(p.viewport))
        return 0;
    if (p.enable != 0)
        world->EnableViewport(p.viewport);
    else
        world->viewportMask &= ~(1 << p.viewport);  // the display context stays for the next enable
    return 0;
}

int ExecuteSetViewportArea(CQFunctionActionParms* instance)
{
    const SetViewportAreaParams& p = FeatureParamsOf<faSetViewportArea>(instance);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || !IsWorldViewport(p.viewport) || g_application == nullptr)
        return 0;
    int area[4] = {};
    ViewportAreaPixels(p, g_application->width, g_application->height, area);
    world->EnableViewport(p.viewport);
    WorldViewport& viewport = world->viewports[p.viewport];
    if (viewport.displayContext != nullptr)
        viewport.displayContext->SetViewport(area[0], area[1], area[2], area[3], kViewportAreaBlendKind,
                                             kViewportAreaBlendTime);
    viewport.flags |= kViewportAreaSet;
    return 0;
}

int ExecuteEnableStencilShadows(CQFunctionActionParms* instance)
{
    const EnableStencilShadowsParams& p = FeatureParamsOf<faEnableStencilShadows>(instance);
    StencilShadowPort& shadows = GetStencilShadowPort();
    shadows.SetExtrudeX(p.extrudeX);
    shadows.SetExtrudeY(p.extrudeY);
    shadows.Begin();
    shadows.BeginVolumes();
    return 0;
}

int ExecuteDisableStencilShadows(CQFunctionActionParms* instance)
{
    const DisableStencilShadowsParams& p = FeatureParamsOf<faDisableStencilShadows>(instance);
    // The shade's colour is expanded through tables that serve bytes only.
    const int alpha = p.alpha < 0 ? 0 : (p.alpha > kShadeAlphaMax ? kShadeAlphaMax : p.alpha);
    StencilShadowPort& shadows = GetStencilShadowPort();
    shadows.DrawShade(alpha);
    shadows.End();
    return 0;
}

int ExecuteEnablePostProcessingPipeline(CQFunctionActionParms* instance)
{
    const EnablePostProcessingPipelineParams& p = FeatureParamsOf<faEnablePostProcessingPipeline>(instance);
    CQResource* handle = p.pipeline.handle;
    auto* pipeline = handle != nullptr && handle->type == kResourceTypePostProcPipe
                         ? static_cast<bdPostProcPipe*>(handle->GetData())
                         : nullptr;
    // The world's behaviour remembers the choice; without one the display is switched alone.
    if (CQMode_World* world = GetCurrentWorld()) {
        for (uint32_t i = 0; i < world->SectorCount(); ++i) {
            const CQSector* sector = world->SectorAt(i);
            if (sector->KindCount(kBehaviourKindPostProcessing) == 0)
                continue;
            auto* behaviour = static_cast<CQBehaviourPostProcessing*>(sector->KindAt(kBehaviourKindPostProcessing, 0));
            if (behaviour != nullptr)
                return behaviour->SetPipeline(pipeline, p.enable);
        }
    }
    return bdSetPostProcessPipeline(pipeline, p.enable, 0);
}

int ExecuteSetInvViewportSizeConstants(CQFunctionActionParms* instance)
{
    return SetAntiAliasingConstants(instance, DLAAShaderConstants());
}

int ExecuteSetFXAAShaderConstants(CQFunctionActionParms* instance)
{
    return SetAntiAliasingConstants(instance, FXAAShaderConstants());
}

int ExecuteSetFXAAv3ShaderConstants(CQFunctionActionParms* instance)
{
    return SetAntiAliasingConstants(instance, FXAAv3ShaderConstants());
}

FeatureParamList AddRenderCallbackParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(AddRenderCallbackParams, key, kPropStringCrc),
        ENGINE_FEATURE_PARAM(AddRenderCallbackParams, priority, kPropInt32),
        ENGINE_FEATURE_PARAM(AddRenderCallbackParams, placement, kPropEnum),
        ENGINE_FEATURE_PARAM(AddRenderCallbackParams, list, kPropActionList),
    };
    return ParamsOf(params);
}

FeatureParamList RemoveRenderCallbackParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(RemoveRenderCallbackParams, key, kPropStringCrc),
    };
    return ParamsOf(params);
}

FeatureParamList EnableViewportParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(EnableViewportParams, viewport, kPropUInt8),
        ENGINE_FEATURE_PARAM(EnableViewportParams, enable, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetViewportAreaParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(SetViewportAreaParams, viewport, kPropUInt8),
        ENGINE_FEATURE_PARAM(SetViewportAreaParams, left, kPropFloat),
        ENGINE_FEATURE_PARAM(SetViewportAreaParams, top, kPropFloat),
        ENGINE_FEATURE_PARAM(SetViewportAreaParams, width, kPropFloat),
        ENGINE_FEATURE_PARAM(SetViewportAreaParams, height, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList EnableStencilShadowsParamList()
{
    using P = EnableStencilShadowsParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, extrudeY, "extrudey", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, extrudeX, "extrudex", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList DisableStencilShadowsParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(DisableStencilShadowsParams, alpha, kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList EnablePostProcessingPipelineParamList()
{
    using P = EnablePostProcessingPipelineParams;
    static const FeatureParam params[] = {
        {HashName("pipeline"), uint16_t(offsetof(P, pipeline)), kPropAsset, 1, kAttrAcquire},
        ENGINE_FEATURE_PARAM(P, enable, kPropByteBool),
    };
    return ParamsOf(params);
}
