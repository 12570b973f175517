#include "support/actor_feature_recorder.h"

#include <sstream>

namespace test_support {

RecordingActorFeatures::RecordingActorFeatures() : previous_(SetActorFeaturePort(this)) {}

RecordingActorFeatures::~RecordingActorFeatures()
{
    SetActorFeaturePort(previous_);
}

bPlaybackInstance* RecordingActorFeatures::Graph(const std::string& label)
{
    // The graph is opaque to the engine: any distinct address will do.
    std::vector<char>& storage = graphs_[label];
    storage.resize(16);
    labels_[storage.data()] = label;
    return reinterpret_cast<bPlaybackInstance*>(storage.data());
}

void RecordingActorFeatures::NameResource(const CQResource* resource, const std::string& label)
{
    labels_[resource] = label;
}

std::string RecordingActorFeatures::Label(const void* thing) const
{
    auto found = labels_.find(thing);
    return found != labels_.end() ? found->second : "?";
}

void RecordingActorFeatures::SendEvent(bPlaybackInstance* graph, const char* event)
{
    calls.push_back("event " + Label(graph) + " " + event);
}

void RecordingActorFeatures::CreateInstance(bPlaybackInstance* graph, CQResource* resource, const char* name)
{
    calls.push_back("create " + Label(graph) + " " + Label(resource) + " " + name);
}

void RecordingActorFeatures::DestroyInstance(bPlaybackInstance* graph, CQResource* resource)
{
    calls.push_back("destroy " + Label(graph) + " " + Label(resource));
}

void RecordingActorFeatures::Attach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource)
{
    calls.push_back("attach " + Label(graph) + " " + nodeName + " " + Label(resource));
}

void RecordingActorFeatures::Detach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource)
{
    calls.push_back("detach " + Label(graph) + " " + nodeName + " " + Label(resource));
}

void RecordingActorFeatures::EnableNodePhysics(bActorNode* node, bActor* actor, const ActorNodePhysics& settings)
{
    std::ostringstream text;
    text << "physics " << Label(node) << " " << Label(actor) << " " << int(settings.enable) << " " << settings.first
         << " " << settings.second << " " << settings.third << " " << settings.fourth << " " << settings.mode;
    for (float angle : settings.angles)
        text << " " << angle;
    calls.push_back(text.str());
}

} // namespace test_support
