#include "engine/overlays/light_alteration_targets.h"

#include "engine/behaviours/light_behaviour.h"

LightChannels* LightAlterationTargets::LightChannelsOf(CQBehaviour* light)
{
    if (light == nullptr || !light->IsA(DynamicLight::GetTypeId()))
        return nullptr;
    return &static_cast<DynamicLight*>(light)->channels;
}
