// The engine's own playback instances: one anim graph instance per playback actor instance,
// made and destroyed with it, bound to its actor and run by its frame steps.

#include "engine/animation/actor_library_seam.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/resources/resource.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

CQAnimGraphInstance* Graph(bPlaybackInstance* playback)
{
    return reinterpret_cast<CQAnimGraphInstance*>(playback);
}

// Root motion gathered while the pose was written is spread by the owner once it is.
void AverageOwnerMotion(void* owner)
{
    if (owner != nullptr)
        static_cast<CQActorInstance*>(owner)->ApplyMotionAverage();
}

} // namespace

bPlaybackInstance* ActorLibrary::CreatePlayback(CQActorInstance* /*owner*/)
{
    auto* graph = new (std::nothrow) CQAnimGraphInstance(nullptr);
    if (graph == nullptr) {
        bkMessage("ActorLibrary::CreatePlayback: no memory for the anim graph instance\n");
        return nullptr;
    }
    graph->averageRootMotion = AverageOwnerMotion;
    return reinterpret_cast<bPlaybackInstance*>(graph);
}

void ActorLibrary::DestroyPlayback(bPlaybackInstance* playback)
{
    delete PlaybackGraph(playback);
}

CQAnimGraphInstance* ActorLibrary::PlaybackGraph(bPlaybackInstance* playback)
{
    return Graph(playback);
}

void ActorLibrary::PlaybackAdvance(bPlaybackInstance* playback, float step)
{
    CQAnimGraphInstance* graph = PlaybackGraph(playback);
    if (graph == nullptr)
        return;
    graph->PreUpdate();
    graph->Update(step);
    graph->UpdateTime(step);
}

void ActorLibrary::PlaybackApply(bPlaybackInstance* playback)
{
    if (CQAnimGraphInstance* graph = PlaybackGraph(playback))
        graph->WritePose();
}

void ActorLibrary::PlaybackEndPrepare(bPlaybackInstance* playback)
{
    if (CQAnimGraphInstance* graph = PlaybackGraph(playback))
        graph->AfterPose();
}

void ActorLibrary::PlaybackAttach(bPlaybackInstance* playback, bActor* actor, uint32_t* stateFlags,
                                  const void* animations, CQActorInstance* owner, CQWorldNode* /*worldNode*/)
{
    CQAnimGraphInstance* graph = PlaybackGraph(playback);
    if (graph == nullptr)
        return;
    graph->Bind(ActorRecord(actor), stateFlags, animations, owner, 0);
    graph->SetOwnerTransform(owner != nullptr ? owner->transform : nullptr);
}

void ActorLibrary::PlaybackDetach(bPlaybackInstance* playback)
{
    CQAnimGraphInstance* graph = PlaybackGraph(playback);
    if (graph == nullptr)
        return;
    graph->Bind(nullptr, nullptr, nullptr, nullptr, 0);
    graph->SetOwnerTransform(nullptr);
}

int ActorLibrary::PlaybackIsPlaying(const bPlaybackInstance* playback)
{
    const CQAnimGraphInstance* graph = PlaybackGraph(const_cast<bPlaybackInstance*>(playback));
    return graph != nullptr && graph->Running() ? 1 : 0;
}

int ActorLibrary::PlaybackStart(bPlaybackInstance* playback, CQResource* resource, int record)
{
    // An AnimGraph handle's data is the loaded resource.
    CQAnimGraphInstance* graph = PlaybackGraph(playback);
    if (graph == nullptr || resource == nullptr)
        return 0;
    return graph->Start(static_cast<const bkResource*>(resource->GetData()), record) != 0 ? 1 : 0;
}

void ActorLibrary::PlaybackStop(bPlaybackInstance* playback)
{
    if (CQAnimGraphInstance* graph = PlaybackGraph(playback))
        graph->Stop();
}
