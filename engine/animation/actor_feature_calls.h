#pragma once
// The actor library's answers to what the feature actions ask of actors: the actor features'
// seam answers with them unless a test installs another port; calls they do not answer keep
// the port's defaults.
// Graph calls reach the anim graph instance of a playback instance of the library in use;
// a library whose playback instances are something else answers none of them.

#include "engine/animation/actor_feature_seam.h"

class ActorLibraryFeatureCalls : public ActorFeaturePort {
public:
    void SendEvent(bPlaybackInstance* graph, const char* event) override;
    void CreateInstance(bPlaybackInstance* graph, CQResource* resource, const char* name) override;
    void DestroyInstance(bPlaybackInstance* graph, CQResource* resource) override;
    void Attach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource) override;
    void Detach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource) override;
    const char* CurrentEventName(bPlaybackInstance* graph) override;
    // Hands the node to a physics driver (or takes it back) with the action's settings.
    void EnableNodePhysics(bActorNode* node, bActor* actor, const ActorNodePhysics& settings) override;
};
