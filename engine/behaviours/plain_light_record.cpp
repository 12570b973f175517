#include "engine/behaviours/plain_light_record.h"

#include "display/resources/texture.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/render_prop.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_context.h"
#include "engine/render/render_view.h"
#include "engine/render/render_world_options.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/spatial_tree.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "maths/box.h"
#include "maths/matrix.h"
#include "maths/transform.h"

#include <algorithm>

namespace {

constexpr uint8_t kPlainLightItemMask = 255;

} // namespace

bool LightNodeWhole(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

Matrix44 LightNodePlacement(const CQWorldNode* node)
{
    Matrix44 m = kMatrixIdentity;
    if (Transform* t = node->GetTransform(0))
        t->GetRigidMatrix(&m);
    return m;
}

AABox LightReachBox(const CQWorldNode* node, const Matrix44& placement)
{
    const float r = node->Radius();
    AABox box;
    box.min = {placement.m[3][0] - r, placement.m[3][1] - r, placement.m[3][2] - r, 1.0f};
    box.max = {placement.m[3][0] + r, placement.m[3][1] + r, placement.m[3][2] + r, 1.0f};
    return box;
}

ShadowLightShape LightPassShape(const DynamicLight& light, const Matrix44& placement)
{
    ShadowLightShape shape;
    shape.directional = light.lightKind == kLightKindDirectional;
    shape.spot = light.lightKind == kLightKindSpot;
    for (int i = 0; i < 3; ++i) {
        shape.position[i] = placement.m[3][i];
        shape.axis[i] = placement.m[2][i];
    }
    shape.attenuation = light.attenuation;
    shape.coneAngle = light.coneAngle;
    shape.falloff = light.falloff;
    return shape;
}

bool SetLightPassView(ShadowLightPass* pass, const RenderContext& context, const CQMode_RenderWorld* world)
{
    if (context.view == nullptr || !ShadowScreenToWorld(context.view->viewProjection, &pass->screenToWorld))
        return false;
    const Vector4& eye = context.view->cameraPosition;
    pass->camera[0] = eye.x;
    pass->camera[1] = eye.y;
    pass->camera[2] = eye.z;
    pass->camera[3] = 1.0f;
    const bdTexture* depth = world != nullptr && world->pipeline != nullptr && world->pipeline->prePass != nullptr
                                 ? RenderBuffer::GetColourTexture(world->pipeline->prePass, 1)
                                 : nullptr;
    if (depth != nullptr && depth->width != 0 && depth->height != 0) {
        pass->texel[0] = 1.0f / float(depth->width);
        pass->texel[1] = 1.0f / float(depth->height);
    }
    return true;
}

PlainLightRecord::PlainLightRecord(DynamicLight* owner) : owner(owner) {}

PlainLightRecord::~PlainLightRecord()
{
    Leave();
    if (shadersHeld)
        ShadowLightShaders::Release();
}

bool PlainLightRecord::Enter(CQMode_World* world)
{
    Leave();
    auto* renderWorld = dynamic_cast<CQMode_RenderWorld*>(world);
    if (renderWorld == nullptr || (renderWorld->pipelineFlags & RenderPipelineFlag::PrePass) == 0 ||
        owner == nullptr || owner->lightKind == kLightKindNone || !LightNodeWhole(owner->node))
        return false;
    // A spot or directional light with a projector in a world with shadow maps lights through
    // the projector's record; a point light's projector sets no projection, so it lights here.
    if (owner->lightKind != kLightKindPoint && (renderWorld->pipelineFlags & RenderPipelineFlag::ShadowMaps) != 0 &&
        owner->node->GetBehaviour(kBehaviourKindShadowProjector) != nullptr)
        return false;
    SpatialTreeNode* tree = SpatialTreeOfNode(owner->node);
    if (tree == nullptr)
        return false;
    // The light pass needs the display: a record made without one stays dark.
    if (!shadersHeld)
        shadersHeld = ShadowLightShaders::Acquire();
    renderWorld_ = renderWorld;
    // The payload is read as the lists' record type.
    tree->Insert(&item, static_cast<LightListRecord*>(this), LightReachBox(owner->node, LightNodePlacement(owner->node)),
                 kRenderBucketPlainLights, kPlainLightItemMask);
    return item != nullptr;
}

void PlainLightRecord::Leave()
{
    SpatialTreeItem::Remove(&item);
    renderWorld_ = nullptr;
}

void PlainLightRecord::DrawUnshadowed(RenderContext* context)
{
    if (context == nullptr || owner == nullptr || !LightNodeWhole(owner->node) ||
        (owner->node->Flags() & kNodeEnabled) == 0 || owner->lightKind == kLightKindNone)
        return;
    const Matrix44 placement = LightNodePlacement(owner->node);
    if (item != nullptr)
        SpatialTreeItem::SetBox(item, LightReachBox(owner->node, placement));
    ShadowLightPass pass;
    if (!SetLightPassView(&pass, *context, renderWorld_))
        return;
    // No slot to test: every pixel lands inside the light's range and nothing shadows it.
    pass.screenToSlot = Matrix44{};
    pass.screenToSlot.m[3][0] = pass.screenToSlot.m[3][1] = pass.screenToSlot.m[3][2] = 0.5f;
    pass.screenToSlot.m[3][3] = 1.0f;
    pass.bias = kNoShadowBias;
    // Device channels double the light's 7-bit ones.
    for (int c = 0; c < 3; ++c)
        pass.colour[c] = std::min(2.0f * owner->outputColour[c], 255.0f) / 255.0f;
    SetShadowLightShading(&pass, LightPassShape(*owner, placement));
    RecordShadowLightPass(context, pass);
}
