#pragma once
// The anim graph instance: plays anim graphs on one animated actor. The playback actor
// instance makes one with itself and drives it every frame (PreUpdate, Update, UpdateTime,
// WritePose, AfterPose); behaviours start and stop it, post events and read parameters; the
// anim-graph feature actions add and remove further graphs inside its top workspace.
// Starting sets aside every node slot and pose buffer the graph will use: updates after
// `Start` allocate nothing.

#include "engine/animation/playback/anim_graph_recording.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_memory.h"
#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct Actor;
class Transform;
class AnimGraphDefinition;
class AnimGraphRuntime;
struct bkResource;
class CQPlaybackGraphNode;
class DesignerGraphNode;

// Bit 0 of the owner's flags word: the owner is active and its graph may play (set by
// `Start`, cleared by `Stop`). The owner's "nothing pending" bit is set by `AfterPose`.
constexpr uint32_t kAnimGraphOwnerActive = 0x1;
constexpr uint32_t kAnimGraphNoPosePending = 0x2000;

constexpr char kAnimGraphTopLevelName[] = "TopLevel";
// A posted list holds at most this many names between two updates; later names are dropped.
constexpr int32_t kAnimGraphPostedNamesMax = 32;
// Room for the copies of the names posted between two updates (all 32 of 63 characters).
constexpr int32_t kAnimGraphPostedTextBytes = kAnimGraphPostedNamesMax * 64;
// The definition build's table flag the instance always passes.
constexpr int32_t kAnimGraphBuildTableFlag = 1;

using AnimGraphCallback = void (*)(void* user);

class CQAnimGraphInstance;

// The actor binding. Designer node callbacks receive its address as their owner context.
struct AnimGraphActorBinding {
    Actor* actor;
    uint32_t* flagsWord;
    const void* animationSet;
    void* actorInstance;
    uint32_t word;
    CQAnimGraphInstance* instance;
};

class CQAnimGraphInstance : public AnimGraphReplayOwner {
public:
    // Everything the instance sets aside comes from the parameters (null: the engine's
    // default parameters).
    explicit CQAnimGraphInstance(const AllocParams* params = nullptr);
    ~CQAnimGraphInstance() override;
    CQAnimGraphInstance(const CQAnimGraphInstance&) = delete;
    CQAnimGraphInstance& operator=(const CQAnimGraphInstance&) = delete;

    // Bit 0 of *flagsWord: the owner is active. Null actor: unbound.
    void Bind(Actor* actor, uint32_t* flagsWord, const void* animationSet, void* actorInstance, uint32_t word);
    void SetUserCallbacks(void* user, AnimGraphCallback started, AnimGraphCallback stopped);
    // The owner's transform: its placement starts a recording, and replay moves it.
    void SetOwnerTransform(Transform* transform) { ownerTransform_ = transform; }

    // Builds and starts the top graph from the loaded AnimGraph resource (recording when
    // asked); 0 without a resource or when the graph could not be set up, else the owner's
    // flags word with bit 0 set.
    virtual uint32_t Start(const bkResource* graphResource, int32_t recordFlag);
    // Stops every graph and destroys every definition and run-time graph, those added by
    // `AddGraph` included.
    void Stop();

    // Per frame, in this order.
    int PreUpdate();
    int Update(float timeStep);
    int UpdateTime(float timeStep);
    int WritePose();
    void AfterPose();

    // Copies the name for the next update (at most 32 names wait); null or not running:
    // nothing.
    void PostEvent(const char* name);
    // `PostEvent`, except while replaying.
    void SendEvent(const char* name);
    // Posts the owner's placement: every designer node of the current graph receives it at the
    // next update, before the walks. A later post replaces one not yet delivered. Not running:
    // nothing.
    void PostTransform(const Vector3& position, const Quaternion& orientation, const Vector3& scale);
    // The node slots, their size in bytes and the pose buffers of the workspaces made at the next
    // `Start` (a graph already running keeps its own). Values below 1 are ignored.
    void SetPlaybackLimits(int32_t nodeSlots, int32_t nodeSlotBytes, int32_t poseBuffers);

    void BindParameterNames(int32_t count, const char* const* names);
    float* GetParameter(int32_t index) const;
    // The designer node bound to the parameter index in the first graph that binds it; null when
    // none does or not running.
    DesignerGraphNode* FindNode(int32_t index) const;
    // The weight of an input of the node bound to the parameter index; null when there is no
    // such node or it blends nothing.
    float* GetInputWeight(int32_t index, int32_t input) const;
    int32_t GetParameterEntry(int32_t index, int32_t entry) const;
    // The name of the transition the current graph is in; null when not running or never set.
    const char* GetCurrentEventName() const;
    // Set by the designer node that takes the graph into a transition (null: out of it); the
    // text must live while the graph does. Ignored while not running.
    void SetCurrentEventName(const char* name);
    // The instance of an owner context the designer node callbacks receive.
    static CQAnimGraphInstance* FromOwnerContext(void* ownerContext);
    void SetRootMotion(int32_t flag);
    void SetCurrentNode(DesignerGraphNode* node);
    void ResetCurrentNode();

    // Graphs added by feature actions. `AddGraph`: 0 when the hash finds no AnimGraph
    // resource (nothing is built), else the result of linking the new graph.
    int AddGraph(uint32_t resourceHash, const char* graphName);
    void RemoveGraph(uint32_t resourceHash, const char* graphName);
    // Adds or removes the pair {a, b} (the feature action's resource hash and package id) as a
    // member of the group of the node named graphName; 0 when no definition knows the name.
    int AttachGraph(uint32_t a, uint32_t b, const char* graphName);
    int DetachGraph(uint32_t a, uint32_t b, const char* graphName);

    bool Running() const { return running_ != 0; }
    int32_t RecorderMode() const;
    AnimGraphRecorder& Recorder() { return recorder_; }
    // Switches a recording instance to replay, unpaused from the first frame: the recording
    // pair's graph becomes the current one, whose pose is written. 0 when not recording.
    int BeginReplay();

    // Replay's calls back (the recorder's owner).
    void ReplayPostEvent(const char* name) override;
    Transform* ReplayTransform() override { return ownerTransform_; }
    // Nothing in the system records transitions or pairs: replay meets none.
    void ReplayTransition(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void ReplayPair(uint32_t, uint32_t) override {}
    AnimGraphDefinition* TopDefinition() const { return topDefinition_; }
    const CQArray<AnimGraphDefinition*>& Definitions() const { return definitions_; }
    AnimGraphRuntime* TopGraph() const { return topGraph_; }
    AnimGraphRuntime* RecordGraph() const { return recordGraph_; }
    AnimGraphRuntime* CurrentGraph() const { return currentGraph_; }
    PlaybackWorkspace* TopWorkspace() const { return topWorkspace_; }
    PlaybackWorkspace* RecordWorkspace() const { return recordWorkspace_; }
    PlaybackContext* Context() const;
    const PlaybackContextConfig& Config() const { return config_; }
    const PlaybackExtraDescription& Extra() const { return extra_; }
    Actor* BoundActor() const { return binding_.actor; }
    void* ActorInstance() const { return binding_.actorInstance; }
    void* OwnerContext() { return &binding_; }

    // Lets the owner average the root motion it collected once a pose was written.
    AnimGraphCallback averageRootMotion = nullptr;

private:
    bool Active() const;
    bool HasTop() const;
    // The step the replay frame plays, 0 without a frame.
    float ReplayStep() const;
    // A workspace with its context initialised for the definition; null (with a message) when
    // the memory cannot be set aside.
    PlaybackWorkspace* CreateWorkspace(const AnimGraphDefinition* definition);
    void DestroyWorkspace(PlaybackWorkspace* workspace);
    AnimGraphRuntime* CreateGraph(AnimGraphDefinition* definition, PlaybackWorkspace* workspace);
    AnimGraphDefinition* BuildDefinition(const bkResource* resource, const char* name, int32_t recordFlag);
    void DestroyDefinition(AnimGraphDefinition* definition);
    // Stops the top designer node of the pair's graph and destroys every run-time graph of
    // the workspace, then the workspace.
    void StopPair(PlaybackWorkspace* workspace, AnimGraphRuntime* graph, bool callStopped);
    // The run-time graph of the workspace made from the definition, or null.
    AnimGraphRuntime* FindGraphOf(PlaybackWorkspace* workspace, const AnimGraphDefinition* definition) const;
    // The owner's placement as the recording's first timed change.
    void RecordOwnerPlacement();
    void ResetState();

    AllocParams allocParams_{};
    int32_t running_ = 0;
    AnimGraphDefinition* topDefinition_ = nullptr;
    CQArray<AnimGraphDefinition*> definitions_;
    AnimGraphRuntime* topGraph_ = nullptr;
    AnimGraphRuntime* recordGraph_ = nullptr;
    AnimGraphRuntime* currentGraph_ = nullptr;
    PlaybackWorkspace* topWorkspace_ = nullptr;
    PlaybackWorkspace* recordWorkspace_ = nullptr;
    AnimGraphRecorder recorder_;
    Transform* ownerTransform_ = nullptr;

    AnimGraphActorBinding binding_{};
    // The name the current transition's designer node gave; the workspace's own word stays as
    // it is.
    const char* currentEvent_ = nullptr;

    void* user_ = nullptr;
    AnimGraphCallback started_ = nullptr;
    AnimGraphCallback stopped_ = nullptr;

    PlaybackContextConfig config_{};
    int32_t buildFlag_ = kAnimGraphBuildTableFlag;
    const PlaybackChannelLayout* channelLayout_ = nullptr;
    PlaybackExtraDescription extra_{};

    // The placement posted since the last update, handed out by the next one.
    AnimGraphTransformMessage postedTransform_{};
    int32_t transformPosted_ = 0;

    // The copies of the names posted since the last update: the caller's text may be gone
    // by then.
    char postedText_[kAnimGraphPostedTextBytes] = {};
    int32_t postedTextUsed_ = 0;
};
