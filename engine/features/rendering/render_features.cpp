#include "engine/features/rendering/render_features.h"

#include <cstddef>

#include "engine/core/application.h"
#include "engine/core/display_context.h"
#include "engine/features/core/action_context.h"
#include "engine/features/core/action_list.h"
#include "engine/world/render_items.h"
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

} // namespace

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
