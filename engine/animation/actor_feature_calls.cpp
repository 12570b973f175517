#include "engine/animation/actor_feature_calls.h"

#include "engine/animation/actor.h"
#include "engine/animation/node_physics.h"

void ActorLibraryFeatureCalls::EnableNodePhysics(bActorNode* node, bActor* actor, const ActorNodePhysics& settings)
{
    if (node == nullptr || actor == nullptr)
        return;
    // The settings arrive in the library's order: damping, stiffness, deviation angle, gravity,
    // then the mode as driver flags and the four limits. Designer actions carry no callback.
    bEnableNodePhysics(reinterpret_cast<ActorNode*>(node), reinterpret_cast<Actor*>(actor), settings.enable,
                       settings.first, settings.second, settings.third, settings.fourth, nullptr, 0,
                       static_cast<uint32_t>(settings.mode), settings.angles[0], settings.angles[1],
                       settings.angles[2], settings.angles[3]);
}
