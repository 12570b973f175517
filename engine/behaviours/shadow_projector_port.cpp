#include "engine/behaviours/shadow_projector_port.h"

#include "display/device/target_record.h"
#include "engine/behaviours/environment_map.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/resources/render_target_resource.h"

void ShadowProjectorRenderingPort::RenderShadowProjector(CQMode_World* world, CQBehaviourShadowMapProjector* base)
{
    auto* projector = dynamic_cast<ShadowMapProjector*>(base);
    if (projector == nullptr)
        return;
    auto* target = projector->shadowBuffer != nullptr ? static_cast<bdRenderTarget*>(projector->shadowBuffer->GetData())
                                                      : nullptr;
    projector->renderBuffer = target;
    projector->DrawShadowMap(world);
    if (target != nullptr && target->surfaceCount > 0)
        projector->shadowTexture = target->textures[0];
}

void ShadowProjectorRenderingPort::RenderEnvironmentMap(CQMode_World* world, CQBehaviour* base)
{
    if (auto* map = dynamic_cast<CQBehaviourDynamicEnvironmentMap*>(base))
        map->RenderEnvironmentMap(world);
}
