#pragma once
// The actor library's answers to what the feature actions ask of actors. The composition root
// installs one with `SetActorFeaturePort`; calls it does not answer keep the port's defaults.

#include "engine/features/camera/actor_feature_port.h"

class ActorLibraryFeatureCalls : public ActorFeaturePort {
public:
    // Hands the node to a physics driver (or takes it back) with the action's settings.
    void EnableNodePhysics(bActorNode* node, bActor* actor, const ActorNodePhysics& settings) override;
};
