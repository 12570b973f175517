#include "engine/animation/actor_feature_calls.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/node_physics.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/resources/resource.h"

#include <cstdint>

namespace {

CQAnimGraphInstance* GraphOf(bPlaybackInstance* playback)
{
    return playback != nullptr ? GetActorLibrary().PlaybackGraph(playback) : nullptr;
}

uint32_t HashOf(const CQResource* resource)
{
    return resource != nullptr ? resource->nameHash : 0;
}

// The second word of the pair a feature action attaches: the resource's package, which with
// its name hash names the resource without a pointer.
uint32_t PackageOf(const CQResource* resource)
{
    return resource != nullptr ? uint32_t(resource->packageId) : 0;
}

} // namespace

void ActorLibraryFeatureCalls::SendEvent(bPlaybackInstance* playback, const char* event)
{
    if (CQAnimGraphInstance* graph = GraphOf(playback))
        graph->SendEvent(event);
}

void ActorLibraryFeatureCalls::CreateInstance(bPlaybackInstance* playback, CQResource* resource, const char* name)
{
    if (CQAnimGraphInstance* graph = GraphOf(playback))
        graph->AddGraph(HashOf(resource), name);
}

void ActorLibraryFeatureCalls::DestroyInstance(bPlaybackInstance* playback, CQResource* resource)
{
    if (CQAnimGraphInstance* graph = GraphOf(playback))
        graph->RemoveGraph(HashOf(resource), nullptr);
}

void ActorLibraryFeatureCalls::Attach(bPlaybackInstance* playback, const char* nodeName, CQResource* resource)
{
    if (CQAnimGraphInstance* graph = GraphOf(playback))
        graph->AttachGraph(HashOf(resource), PackageOf(resource), nodeName);
}

void ActorLibraryFeatureCalls::Detach(bPlaybackInstance* playback, const char* nodeName, CQResource* resource)
{
    if (CQAnimGraphInstance* graph = GraphOf(playback))
        graph->DetachGraph(HashOf(resource), PackageOf(resource), nodeName);
}

const char* ActorLibraryFeatureCalls::CurrentEventName(bPlaybackInstance* playback)
{
    const CQAnimGraphInstance* graph = GraphOf(playback);
    return graph != nullptr ? graph->GetCurrentEventName() : nullptr;
}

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
