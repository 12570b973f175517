#pragma once
// What the feature actions ask of the actor library beyond its own port: of a playback
// instance's graph, to post an event, make or destroy an instance of a graph resource inside
// it, and attach a resource to or detach it from a named graph node; of an actor, to drive one
// of its nodes by physics. The fallback is the actor library's own answers
// (ActorLibraryFeatureCalls); tests install a recording port of their own.

#include <cstdint>

class CQResource;
struct bActor;
struct bActorNode;
struct bPlaybackInstance;

// The settings an actor node is put under physics with, in the order the library takes them.
struct ActorNodePhysics {
    uint8_t enable;
    float first;   // designer default 0.1
    float second;  // designer default 0.15
    float third;   // 0..180
    float fourth;  // -5..5
    int32_t mode;  // 2 with the designer's second switch, else 0
    float angles[4];
};

class ActorFeaturePort {
public:
    virtual ~ActorFeaturePort() = default;

    // Posts the event to the graph (the graph drops it while it is shutting down).
    virtual void SendEvent(bPlaybackInstance* /*graph*/, const char* /*event*/) {}
    // A new instance of the resource inside the graph under the name, linked in.
    virtual void CreateInstance(bPlaybackInstance* /*graph*/, CQResource* /*resource*/, const char* /*name*/) {}
    // Destroys the graph's instance made from the resource; none, nothing.
    virtual void DestroyInstance(bPlaybackInstance* /*graph*/, CQResource* /*resource*/) {}
    // Attaches the resource to, or detaches it from, the graph node of that name.
    virtual void Attach(bPlaybackInstance* /*graph*/, const char* /*nodeName*/, CQResource* /*resource*/) {}
    virtual void Detach(bPlaybackInstance* /*graph*/, const char* /*nodeName*/, CQResource* /*resource*/) {}
    // The name of the graph's current transition; null when it has none.
    virtual const char* CurrentEventName(bPlaybackInstance* /*graph*/) { return nullptr; }
    // Puts the actor's node under physics (or takes it out) with the settings.
    virtual void EnableNodePhysics(bActorNode* /*node*/, bActor* /*actor*/, const ActorNodePhysics& /*settings*/) {}
};

ActorFeaturePort& GetActorFeaturePort();
// Installs a port (null restores the fallback); returns the previous one.
ActorFeaturePort* SetActorFeaturePort(ActorFeaturePort* port);
