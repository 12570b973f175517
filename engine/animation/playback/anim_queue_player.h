#pragma once
// The anim queue player: plays an anim-tree actor's animations through a playback tree
// instead of the actor's animation slots. Every request becomes a child of one queue node,
// "AnimQueueRoot", whose controller cross-fades or queues the children. The anim tree actor
// instance creates a player, forwards its requests and calls its per-frame operations only
// while the process-wide playback graph switch is 1.

#include "engine/animation/playback/queue_transitions.h"

#include <cstdint>

struct Actor;

// The process-wide playback graph switch: 0 at start, so anim-tree actors play through the
// actor library until SetPlaybackGraphSwitch(1) (queue_nodes.h).
extern int32_t gPlaybackGraphSwitch;

constexpr char kAnimQueueRootName[] = "AnimQueueRoot";
// Set in the owner's flags word when no pose of the player's is pending after the frame.
constexpr uint32_t kAnimQueueNoPosePending = 0x2000;
constexpr uint32_t kAnimQueueOwnerActive = 0x1;

using AnimQueueCallback = void (*)(void* user);

class CQAnimQueuePlayer {
public:
    CQAnimQueuePlayer();
    virtual ~CQAnimQueuePlayer();
    CQAnimQueuePlayer(const CQAnimQueuePlayer&) = delete;
    CQAnimQueuePlayer& operator=(const CQAnimQueuePlayer&) = delete;

    // Bit 0 of *flagsWord: the owner is active and the queue may play.
    void Bind(Actor* actor, uint32_t* flagsWord, const void* animationSet, void* actorInstance, uint32_t word);
    void SetUserCallbacks(void* user, AnimQueueCallback started, AnimQueueCallback stopped);
    // Builds the workspace and the root queue with room for `capacity` children and runs a
    // first update; 0 (with a message) when the node types or the memory are missing. Null
    // params: the default heap.
    int Start(const AllocParams* params, int32_t capacity);
    void Stop();

    // Pushes a child and starts it; kind 0 cross-fades at once, any other kind waits behind
    // the current child. The new link, or null when the queue had no room.
    PlaybackNodeLink* PlayAnim(const ActorAnim* animation, int32_t playMode, int32_t kind, float startPhase,
                               float speed, int32_t repeatCount, const char* name, float blendSeconds);
    void StopAll();

    // Per frame, in this order.
    int PreUpdate();
    int Update(float timeStep);
    int UpdateTime(float timeStep);
    int WritePose();
    void AfterPose();

    // One update of the queue: the tree, then as long as a child ended within the step, the
    // next child for the rest of it.
    void QueueUpdate(CQArray<AnimEventRecord>* records, const QueueSpawnArgs& spawn, int eventsOff,
                     float timeStep);
    QueueSpawnArgs SpawnArgs() const;

    bool Running() const { return running_ != 0; }
    CQPlaybackGraphNodeSwitcher* Root() const { return root_; }
    PlaybackContext* Context() const { return context_; }
    PlaybackWorkspace* Workspace() const { return workspace_; }
    const PlaybackNodeLayout& RootLayout() const { return rootLayout_; }
    const PlaybackNodeLayout& ChildLayout() const { return childLayout_; }
    const PlaybackContextConfig& Config() const { return config_; }
    // The tree updates the last QueueUpdate ran.
    int32_t LastPassCount() const { return lastPasses_; }

    AnimQueueController controller;
    int32_t snapshotReservation = 1;
    // Lets the owner average the root motion it collected once a pose was written.
    AnimQueueCallback averageRootMotion = nullptr;

private:
    AllocParams allocParams_{};
    int32_t running_ = 0;
    PlaybackWorkspace* workspace_ = nullptr;
    PlaybackProviderTriple nodeContext_{};
    PlaybackListenerSet listeners_{};
    CQPlaybackGraphNodeSwitcher* root_ = nullptr;
    PlaybackContext* context_ = nullptr;
    const PlaybackNodeType* animType_ = nullptr;
    PlaybackNodeLayout rootLayout_{};
    PlaybackNodeLayout childLayout_{};
    Actor* actor_ = nullptr;
    uint32_t* flagsWord_ = nullptr;
    const void* animationSet_ = nullptr;
    void* actorInstance_ = nullptr;
    uint32_t bindWord_ = 0;
    uint32_t ownerWord_ = 0;
    void* user_ = nullptr;
    AnimQueueCallback started_ = nullptr;
    AnimQueueCallback stopped_ = nullptr;
    PlaybackContextConfig config_{};
    const PlaybackChannelLayout* channelLayout_ = nullptr;
    PlaybackExtraDescription extra_{};
    int32_t lastPasses_ = 0;

    bool Active() const;
    void LetGoOfSnapshotChild();
};
