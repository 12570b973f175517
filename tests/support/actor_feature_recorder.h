#pragma once
// A stand-in for the actor library's anim graphs: installed for its lifetime, it records each
// thing the engine asks of a graph as one line ("event <graph> <name>", "create <graph>
// <resource> <name>", "destroy <graph> <resource>", "attach <graph> <node> <resource>",
// "detach <graph> <node> <resource>", "physics ..."), graphs, resources, actors and actor nodes
// named by the labels the test gave.

#include <map>
#include <string>
#include <vector>

#include "engine/animation/actor_feature_seam.h"

namespace test_support {

class RecordingActorFeatures : public ActorFeaturePort {
public:
    RecordingActorFeatures();
    ~RecordingActorFeatures() override;
    RecordingActorFeatures(const RecordingActorFeatures&) = delete;
    RecordingActorFeatures& operator=(const RecordingActorFeatures&) = delete;

    // A graph the test hands to a playback instance, known by the label.
    bPlaybackInstance* Graph(const std::string& label);
    void NameResource(const CQResource* resource, const std::string& label);

    void SendEvent(bPlaybackInstance* graph, const char* event) override;
    void CreateInstance(bPlaybackInstance* graph, CQResource* resource, const char* name) override;
    void DestroyInstance(bPlaybackInstance* graph, CQResource* resource) override;
    void Attach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource) override;
    void Detach(bPlaybackInstance* graph, const char* nodeName, CQResource* resource) override;
    // "physics <node> <actor> <enable> <first> <second> <third> <fourth> <mode> <a0> <a1> <a2> <a3>",
    // nodes and actors by their labels.
    void EnableNodePhysics(bActorNode* node, bActor* actor, const ActorNodePhysics& settings) override;
    // Labels for nodes and actors the test hands to the engine.
    void NameThing(const void* thing, const std::string& label) { labels_[thing] = label; }

    std::vector<std::string> calls;

private:
    std::string Label(const void* thing) const;

    std::map<std::string, std::vector<char>> graphs_;
    std::map<const void*, std::string> labels_;
    ActorFeaturePort* previous_;
};

} // namespace test_support
