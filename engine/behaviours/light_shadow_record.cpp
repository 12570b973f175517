#include "engine/behaviours/light_shadow_record.h"

#include "display/resources/render_target.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/plain_light_record.h"
#include "engine/behaviours/render_prop.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_context.h"
#include "engine/render/render_view.h"
#include "engine/render/render_world_options.h"
#include "engine/render/shadow_light_pass.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kLightTreeItemMask = 255;
// Halves first, so that four lights share a target before any takes a quarter; a whole target
// would leave a pool of few targets to as few lights.
constexpr uint32_t kSlotLevels[] = {kShadowSlotHalf, kShadowSlotQuarter};

} // namespace

void ShadowOrthographic(Matrix44* out, float width, float height, float nearDistance, float farDistance)
{
    *out = Matrix44{};
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    const float depth = 1.0f / (farDistance - nearDistance);
    out->m[2][2] = depth;
    out->m[3][2] = -nearDistance * depth;
    out->m[3][3] = 1.0f;
}

LightShadowProjector::LightShadowProjector(LightShadowRecord* owner) : owner_(owner)
{
    lightCount = 1;
    lights = &light;
}

void LightShadowProjector::Allocate(ShadowMapTargetPool* pool, ShadowMapSystem*)
{
    owner_->Refresh();
    pool_ = pool;
    enabled = 0;
    poolEntry = -1;
    light.slot = ShadowSlot{};
    if (!light.Live() || pool == nullptr)
        return;
    for (uint32_t level : kSlotLevels)
        for (uint32_t e = 0; e < pool->entryCount; ++e)
            if (ClaimShadowSlot(&pool->entries[e].occupancy, level, &light.slot)) {
                poolEntry = int32_t(e);
                enabled = 1;
                return;
            }
}

bdTexture* LightShadowProjector::SlotTexture() const
{
    if (enabled == 0 || pool_ == nullptr || poolEntry < 0 || uint32_t(poolEntry) >= pool_->entryCount ||
        light.slot.level == kShadowSlotNone)
        return nullptr;
    const bdRenderTarget* target = pool_->entries[poolEntry].targets[0];
    return target != nullptr && target->surfaceCount > 0 ? target->textures[0] : nullptr;
}

LightShadowRecord::LightShadowRecord(ShadowMapProjector* owner) : owner(owner), projector(this)
{
    shadowProjector = static_cast<ShadowProjector*>(&projector);
}

LightShadowRecord::~LightShadowRecord()
{
    Leave();
    if (shadersHeld)
        ShadowLightShaders::Release();
}

bool LightShadowRecord::Enter(CQMode_World* world)
{
    Leave();
    auto* renderWorld = dynamic_cast<CQMode_RenderWorld*>(world);
    if (renderWorld == nullptr || (renderWorld->pipelineFlags & RenderPipelineFlag::ShadowMaps) == 0 ||
        owner == nullptr || !LightNodeWhole(owner->node))
        return false;
    SpatialTreeNode* tree = SpatialTreeOfNode(owner->node);
    if (tree == nullptr)
        return false;
    // The light passes need the display: a record made without one stays dark.
    if (!shadersHeld)
        shadersHeld = ShadowLightShaders::Acquire();
    bucket = (renderWorld->pipelineFlags & RenderPipelineFlag::ScreenSpaceShadows) != 0
                 ? kRenderBucketScreenSpaceShadowLights
                 : kRenderBucketShadowMapLights;
    // The payload is read as the lists' record type.
    renderWorld_ = renderWorld;
    tree->Insert(&item, static_cast<LightListRecord*>(this), LightReachBox(owner->node, LightNodePlacement(owner->node)),
                 bucket, kLightTreeItemMask);
    return item != nullptr;
}

void LightShadowRecord::Leave()
{
    SpatialTreeItem::Remove(&item);
    renderWorld_ = nullptr;
}


void LightShadowRecord::Refresh()
{
    ShadowLightRecord& l = projector.light;
    l.liveBelow = 0.0f;
    l.liveLimit = 0.0f;
    if (owner == nullptr || !LightNodeWhole(owner->node))
        return;
    CQWorldNode* node = owner->node;
    const DynamicLight* light = DynamicLightOf(node);
    const Matrix44 placement = LightNodePlacement(node);
    if (item != nullptr)
        SpatialTreeItem::SetBox(item, LightReachBox(node, placement));
    const bool spot = light != nullptr && light->lightKind == kLightKindSpot;
    const bool directional = light != nullptr && light->lightKind == kLightKindDirectional;
    if (!(spot || directional) || !owner->projectionSet || !(owner->optionFlags & kProjectorActive) ||
        !(node->Flags() & kNodeEnabled))
        return;
    l.nearDistance = ShadowMapProjector::kNear;
    l.farDistance = owner->farDistance;
    bMatrixInverseAffine(&l.view, placement);
    if (spot)
        ShadowPerspective(&l.projection, light->coneAngle, light->coneAngle, l.nearDistance, l.farDistance);
    else
        ShadowOrthographic(&l.projection, owner->projection[0], owner->projection[1], l.nearDistance, l.farDistance);
    bMatrixMultiply(&l.viewProjection, l.projection, l.view);
    // Casters are ordered by their distance along the light.
    const Vector3 eye = {placement.m[3][0], placement.m[3][1], placement.m[3][2], 1.0f};
    const float* f = placement.m[2];
    l.reference.plane = {f[0], f[1], f[2], -(f[0] * eye.x + f[1] * eye.y + f[2] * eye.z)};
    l.reference.viewer = eye;
    l.reference.projectionScale = 1.0f;
    l.liveLimit = 1.0f;
}

void LightShadowRecord::RecordPass(RenderContext* context, PassUse use, bool testSlot, bdTexture* buffer,
                                   uint32_t channel)
{
    const ShadowLightRecord& l = projector.light;
    if (context == nullptr || context->view == nullptr || !l.Live() || owner == nullptr || !LightNodeWhole(owner->node))
        return;
    const DynamicLight* light = DynamicLightOf(owner->node);
    if (light == nullptr)
        return;
    ShadowLightPass pass;
    bdTexture* map = testSlot ? projector.SlotTexture() : nullptr;
    float left = 0.0f, top = 0.0f, side = 1.0f;
    if (map != nullptr) {
        ShadowSlotArea(l.slot, &left, &top, &side);
        pass.map = map;
        pass.bias = owner->bias;
    } else {
        pass.bias = kNoShadowBias;
    }
    if (!ShadowScreenToSlot(context->view->viewProjection, l.viewProjection, left, top, side, &pass.screenToSlot) ||
        !SetLightPassView(&pass, *context, renderWorld_))
        return;
    pass.slotMin[0] = left;
    pass.slotMin[1] = top;
    pass.slotMax[0] = left + side;
    pass.slotMax[1] = top + side;
    if (use == PassUse::Shadow) {
        // The shadow alone, into its channel.
        for (float& c : pass.shadowColour)
            c = 1.0f;
        pass.colourWrites = channel < 4 ? 1u << channel : 0u;
    } else {
        // Device channels double the light's 7-bit ones.
        for (int c = 0; c < 3; ++c)
            pass.colour[c] = std::min(2.0f * light->outputColour[c], 255.0f) / 255.0f;
        pass.buffer = buffer;
        pass.bufferChannel = channel;
        // The light shines the way its projector looks.
        SetShadowLightShading(&pass, LightPassShape(*light, LightNodePlacement(owner->node)));
    }
    RecordShadowLightPass(context, pass);
}

void LightShadowRecord::DrawUnshadowed(RenderContext* context)
{
    RecordPass(context, PassUse::Light, bucket == kRenderBucketShadowMapLights, nullptr, 0);
}

void LightShadowRecord::DrawWithShadowBuffer(RenderContext* context, bdTexture* buffer, uint32_t channel)
{
    RecordPass(context, PassUse::Buffer, false, buffer, channel);
}

void LightShadowRecord::DrawShadow(RenderContext* context, uint32_t channel, const RenderBuffer*)
{
    RecordPass(context, PassUse::Shadow, true, nullptr, channel);
}
