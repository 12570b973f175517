#include "engine/behaviours/light_shadow_record.h"

#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/render_prop.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_world_options.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"

#include <cmath>

namespace {

constexpr uint8_t kLightTreeItemMask = 255;
// Halves first, so that four lights share a target before any takes a quarter; a whole target
// would leave a pool of few targets to as few lights.
constexpr uint32_t kSlotLevels[] = {kShadowSlotHalf, kShadowSlotQuarter};

bool NodeWhole(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

// The node's place and turn: a scaled node does not scale the light's view.
Matrix44 NodePlacement(const CQWorldNode* node)
{
    Matrix44 m = kMatrixIdentity;
    if (Transform* t = node->GetTransform(0))
        t->GetRigidMatrix(&m);
    return m;
}

// The light's reach around its node, as the tree files it.
AABox LightBox(const CQWorldNode* node, const Matrix44& placement)
{
    const float r = node->Radius();
    AABox box;
    box.min = {placement.m[3][0] - r, placement.m[3][1] - r, placement.m[3][2] - r, 1.0f};
    box.max = {placement.m[3][0] + r, placement.m[3][1] + r, placement.m[3][2] + r, 1.0f};
    return box;
}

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

LightShadowRecord::LightShadowRecord(ShadowMapProjector* owner) : owner(owner), projector(this)
{
    shadowProjector = static_cast<ShadowProjector*>(&projector);
}

LightShadowRecord::~LightShadowRecord()
{
    Leave();
}

bool LightShadowRecord::Enter(CQMode_World* world)
{
    Leave();
    auto* renderWorld = dynamic_cast<CQMode_RenderWorld*>(world);
    if (renderWorld == nullptr || (renderWorld->pipelineFlags & RenderPipelineFlag::ShadowMaps) == 0 ||
        owner == nullptr || !NodeWhole(owner->node))
        return false;
    SpatialTreeNode* tree = SpatialTreeOfNode(owner->node);
    if (tree == nullptr)
        return false;
    bucket = (renderWorld->pipelineFlags & RenderPipelineFlag::ScreenSpaceShadows) != 0
                 ? kRenderBucketScreenSpaceShadowLights
                 : kRenderBucketShadowMapLights;
    // The payload is read as the lists' record type.
    tree->Insert(&item, static_cast<LightListRecord*>(this), LightBox(owner->node, NodePlacement(owner->node)),
                 bucket, kLightTreeItemMask);
    return item != nullptr;
}

void LightShadowRecord::Leave()
{
    SpatialTreeItem::Remove(&item);
}

void LightShadowRecord::Refresh()
{
    ShadowLightRecord& l = projector.light;
    l.liveBelow = 0.0f;
    l.liveLimit = 0.0f;
    if (owner == nullptr || !NodeWhole(owner->node))
        return;
    CQWorldNode* node = owner->node;
    const DynamicLight* light = DynamicLightOf(node);
    const Matrix44 placement = NodePlacement(node);
    if (item != nullptr)
        SpatialTreeItem::SetBox(item, LightBox(node, placement));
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
