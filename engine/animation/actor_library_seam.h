#pragma once
// The actor library as the model instances reach it: the fields of model data they read
// (nodes, flags, bounds, fade sizes, materials, animation entries), the actors they create
// for models and own, the animation slots, node states and playback graphs that drive an
// actor, and the draws. Actors, their nodes, node animation states and playback instances
// are the library's records, seen here only by pointer. Without an installed port the
// engine's own fallback drives the library's real actors (actor.h): models are actor data,
// actors are made, posed, advanced, updated and drawn there, and anim-graph actors play on
// their animation state trees; what the library does not have yet (mesh materials and fade
// sizes, merged parts) answers as a model without it.

#include <cstdint>

#include "maths/maths_types.h"

struct bActor;
struct bActorNode;
struct bAnimState;
struct bPlaybackInstance;
struct Actor;
class CQActorInstance;
class CQAnimGraphInstance;
class CQResource;
class CQWorldNode;

// Model data flags.
constexpr uint32_t kModelSkinned = 0x1;
constexpr uint32_t kModelFirstSet = 0x20;
constexpr uint32_t kModelSecondSet = 0x40;
constexpr uint32_t kModelThirdSet = 0x80;
constexpr uint32_t kModelDrawable = 0x2000;
constexpr uint32_t kModelStageA = 0x4000;
constexpr uint32_t kModelStageB = 0x10000;
constexpr uint32_t kModelNeedsActor = 0x1000000;

// What the engine reads of one model (mesh) data block.
struct ModelInfo {
    uint32_t flags;
    int32_t nodeCount;
    int32_t streamCount;       // vertex streams of each node (of the skin for a skinned model)
    float radius;
    Vector3 boxMin;
    Vector3 boxMax;
    float fullSize;            // screen size from which the model is fully visible
    float fadeStartSize;       // screen size below which it has faded out
    float fadeFactor;          // 1 / (fullSize - fadeStartSize)
    float levelRatio;          // the model's own detail levels: one per power of this ratio
    int32_t levelCount;
    float nearFade;            // fade distances a world node takes from the model
    float farFade;
    int32_t animationCount;
};

// One animation entry of a model's animation list. `record` is what slots and node states
// are started with; `source` is the key callers name the animation by.
struct AnimationEntry {
    const void* record;
    uint32_t source;
    int32_t firstFrame;
    int32_t lastFrame;
    float rate;                // frame units per second x 1048576 / (slot speed units)
    uint32_t groupKey;
    uint8_t variantIndex;
    uint8_t variantCount;      // set on the first entry of a group
};

// One animation slot of an actor.
struct ActorSlot {
    int32_t active;
    uint32_t flags;
    const void* record;
    float time;
    float speed;
};
constexpr uint32_t kSlotStopped = 0x1;     // the slot stops when its animation ends
constexpr uint32_t kSlotLooping = 0x10;

// What a draw hands the library besides actor and model.
struct ActorDrawRecord {
    void* materialInstances;
    void* const* vertexBuffers;
    uint32_t flags;            // 4; 12 with per-pass selection; 2 keeps the material state
    uint32_t setMask;          // the library's set bits 1, 2, 4
    void* material;
};
constexpr uint32_t kDrawFlagPlain = 4;
constexpr uint32_t kDrawFlagPerPass = 12;
constexpr uint32_t kDrawFlagKeepMaterial = 2;

struct PartInstance;

// Actor flags the instances set and read.
constexpr uint32_t kActorMatrixDirty = 0x2;
constexpr uint32_t kActorTakesRootMotion = 0x10;
constexpr uint32_t kActorNotAnimating = 0x20;
constexpr uint32_t kActorSkipOffScreen = 0x200;
constexpr uint32_t kActorEventsHandled = 0x800;
constexpr uint32_t kActorFirstFrame = 0x1000;

// Actor creation flags.
constexpr uint32_t kCreateNoPalette = 0x8;
constexpr uint32_t kCreateAnimGraph = 0x40;
constexpr uint32_t kCreateNoScale = 0x100;
constexpr uint32_t kCreateNoNodes = 0x4000;

// Called by the library when a slot's animation ends: (event object or null, value, value, data).
using AnimationEndFn = void (*)(void* event, int32_t a, int32_t b, void* data);
// The lookup an actor uses to find animations by source key.
using AnimationLookupFn = const void* (*)(CQActorInstance* owner, uint32_t source);

class ActorLibrary {
public:
    virtual ~ActorLibrary() = default;

    // Model data.
    virtual bool DescribeModel(const void* /*model*/, ModelInfo* out);
    virtual const char* ModelNodeName(const void* /*model*/, int /*node*/) { return nullptr; }
    virtual bool GetModelAnimation(const void* model, int index, AnimationEntry* out);
    // Appends the model's materials (and their flags) after `count`; the new count.
    virtual int CollectModelMaterials(const void* /*model*/, void** /*out*/, uint32_t* /*flags*/, int /*max*/,
                                      int count)
    {
        return count;
    }
    // Stable sort keys: a material's first technique, a model's first vertex stream.
    virtual uint32_t MaterialTechniqueKey(const void* /*material*/) { return 0; }
    virtual uint64_t ModelStreamKey(const void* /*model*/) { return 0; }
    // Non-zero when the model has animated materials.
    virtual int SetModelMaterialFrame(const void* /*model*/, int /*frame*/) { return 0; }
    virtual int SetModelMaterialTime(const void* /*model*/, float /*time*/) { return 0; }

    // Actors.
    virtual bActor* CreateActor(const void* model, int slots, int constraints, uint32_t flags, const char* name);
    virtual void FreeActor(bActor* actor);
    virtual void SetActorOwner(bActor* actor, CQActorInstance* owner, AnimationLookupFn lookup);
    virtual int ActorOnScreen(const bActor* actor);
    virtual void SetActorOnScreen(bActor* actor, int on);
    virtual uint32_t ActorFlags(const bActor* actor);
    virtual void SetActorFlags(bActor* actor, uint32_t set, uint32_t clear);
    virtual const void* ActorModel(const bActor* actor);
    // Gives the actor another model of the same node count; the actor takes its box.
    virtual void SetActorModel(const void* model, bActor* actor);
    virtual void SetActorBox(bActor* actor, const Vector3& min, const Vector3& max);
    virtual void GetActorBox(const bActor* actor, Vector3* min, Vector3* max);
    // Texture slot 0-3 of the actor: a mode word and a parameter block.
    virtual void SetActorCallback(bActor* actor, int slot, uint32_t value, void* data);
    virtual bActorNode* FindActorNode(bActor* actor, uint32_t key);
    // The node's current world matrix; 1 when the node carries a scale, 0 when not, -1 (out
    // untouched) when there is no node.
    virtual int ActorNodeMatrix(const bActor* actor, const bActorNode* node, Matrix44* out);
    virtual int ActorNodeCount(const bActor* actor);
    virtual uint32_t ActorNodeKey(const bActor* actor, int node);
    virtual void CopyActorNodePose(bActor* to, int node, const bActor* from, int fromNode);
    virtual int ActorHasShadowVolumes(const bActor* /*actor*/) { return 0; }
    virtual void GetActorMotion(const bActor* actor, Vector3* position, Quaternion* rotation);
    virtual void ResetActorMotion(bActor* actor);
    virtual void ClearActorAttachments(bActor* /*actor*/) {}
    virtual void UpdateActorAttachments(bActor* /*actor*/) {}
    virtual void SetActorPose(bActor* actor, const Vector3& position, const Vector3& scale, const Quaternion& rotation,
                              const Matrix44& full, const Matrix44& rigid);
    virtual void SetActorRotation(bActor* actor, const Quaternion& rotation);
    // With 0 the actor is marked not animating; non-zero when the pose changed.
    virtual int AnimateActor(bActor* actor, float step);
    virtual int EvaluateActor(bActor* /*actor*/, float /*step*/) { return 0; }
    virtual void PrepActorNodes(bActor* actor);
    // After a frame's animation steps: the actor's deferred animation events go to its
    // dispatcher when it has one.
    virtual void UpdateActorAnimation(bActor* actor);
    // Main thread, after the step that advanced the actor's animation states: their deferred
    // events go to the game's handler (or the actor's own dispatcher).
    virtual void FlushActorAnimEvents(bActor* actor);
    virtual void* const* ActorVertexBuffers(const bActor* /*actor*/) { return nullptr; }

    // Draws. Without an actor the model draws at one of its own detail levels.
    virtual void DrawActor(bActor* actor, const void* model, const ActorDrawRecord& record, int level);
    virtual void DrawActorShadowVolumes(bActor* /*actor*/, const ActorDrawRecord& /*record*/) {}
    virtual void DrawMeshShadowVolume(const void* /*model*/, const ActorDrawRecord& /*record*/) {}
    // Draws the model once for each part of the list, with each part's matrices and fade.
    virtual void DrawModelParts(const void* /*model*/, const ActorDrawRecord& /*record*/,
                                const PartInstance* /*list*/, int /*pass*/)
    {
    }
    virtual void DrawModelPartShadows(const void* /*model*/, const PartInstance* /*list*/, int /*pass*/) {}

    // Animation slots.
    virtual void BindActorAnimations(const void* animations, bActor* actor);
    // startMode 1 cut, 2 blend; start -1: from the beginning.
    virtual int PlayActorAnimation(bActor* actor, int startMode, const void* record, float speed, float start,
                                   float blend, int slotMode, AnimationEndFn end, void* data);
    virtual void StopActorAnimations(bActor* actor);
    // Lets the playing slots run on when a new animation starts.
    virtual void ContinueActorSlots(bActor* /*actor*/) {}
    virtual int ActorSlotCount(const bActor* actor);
    // Whether any slot of the actor plays or blends an animation.
    virtual int IsActorAnimating(const bActor* actor);
    virtual int ActorCurrentSlot(const bActor* actor);
    virtual bool GetActorSlot(const bActor* actor, int slot, ActorSlot* out);
    virtual void SetActorSlotTime(bActor* actor, float time);
    // Frees the slots playing animations of that model data.
    virtual void FreeActorSlotsOf(bActor* actor, const void* model);
    virtual void SetAnimFrameByFraction(bActor* actor, const void* record, float fraction);

    // Node animation (anim-graph instances): the actor's animation state tree. Its tree nodes
    // are the library's state nodes, seen here as bActorNode and bAnimState; null for the root.
    // An actor without a tree (one made without kCreateAnimGraph) has nothing to play on.
    // Adds a new tree node under `node` (the root for null); null when the pool is used up.
    virtual bAnimState* CreateAnimState(bActor* actor, bActorNode* node);
    // Fades towards the target over `time` seconds from `start` (from where it is when below 0).
    virtual void SetNodeBlend(bAnimState* state, float target, float time, float start, uint32_t flags);
    // Plays the animation on the node `mode` times (255: for ever) at `speed` times its own
    // length, from the fraction `start`; the weight is the blend the node was given.
    virtual void StartNodeAnimation(bActor* actor, bAnimState* state, const void* record, float weight, float speed,
                                    float start, int mode);
    // The first node of the subtree under `node` (the whole tree for null) playing the animation.
    virtual bActorNode* FindNodePlaying(bActor* actor, const void* record, bActorNode* node);
    // The tree node that carries the key: a group's own key, or the key of the animation it plays.
    virtual bActorNode* FindTreeNode(bActor* actor, uint32_t key);
    // Resets a node subtree (the whole tree for null).
    virtual void PrepareNodeTree(bActor* actor, bActorNode* node);
    // Fades every active child of the tree root to 0 over `time` and marks it.
    virtual void FadeOutActiveNodes(bActor* actor, float time);
    virtual int ActiveNodeCount(const bActor* actor);
    // A node holds one animation's pose (mode 3).
    virtual void HoldNodePose(bActor* /*actor*/, bActorNode* /*node*/, const void* /*record*/, uint32_t /*flags*/)
    {
    }
    // Node states that hold an animation by name take its record through the lookup; the
    // reverse turns records (of one model, or all for null) back into names.
    virtual void ResolveNodeAnimations(bActor* /*actor*/, CQActorInstance* /*owner*/, AnimationLookupFn /*lookup*/)
    {
    }
    virtual void UnresolveNodeAnimations(bActor* /*actor*/, const void* /*model*/) {}
    virtual int CrossFadeAnimation(bActor* /*actor*/, const void* /*from*/, const void* /*to*/, float /*weight*/)
    {
        return 0;
    }
    // The library evaluates an actor's tree whole when it animates the actor (AnimateActor);
    // these three are the steps of a library that runs them apart.
    virtual void EvaluateNodeTree(bActor* /*actor*/, float /*step*/) {}
    virtual void ApplyNodeTree(bActor* /*actor*/) {}
    virtual int AdvanceNodeTree(bActor* /*actor*/, float /*step*/) { return 0; }
    virtual void CopyNodeAnimationTree(bActor* /*to*/, const bActor* /*from*/, int /*byName*/) {}

    // The library's own record of an actor, for the playback graph, which works on it
    // directly; null for a library whose actors are not the engine's records.
    virtual Actor* ActorRecord(bActor* actor);

    // Playback graphs (playback instances). The engine's own are anim graph instances
    // (actor_playback.cpp): made with the owner, bound to its actor, run every frame.
    virtual bPlaybackInstance* CreatePlayback(CQActorInstance* owner);
    virtual void DestroyPlayback(bPlaybackInstance* playback);
    // Pre-update, update and time update with the step.
    virtual void PlaybackAdvance(bPlaybackInstance* playback, float step);
    // Writes the pose.
    virtual void PlaybackApply(bPlaybackInstance* playback);
    virtual void PlaybackFinish(bPlaybackInstance* /*playback*/, float /*step*/) {}
    virtual void PlaybackBeginPrepare(bPlaybackInstance* /*playback*/) {}
    // After the node preparation: marks the owner prepared when no pose is pending.
    virtual void PlaybackEndPrepare(bPlaybackInstance* playback);
    virtual void PlaybackAttach(bPlaybackInstance* playback, bActor* actor, uint32_t* stateFlags,
                                const void* animations, CQActorInstance* owner, CQWorldNode* worldNode);
    virtual void PlaybackDetach(bPlaybackInstance* playback);
    // Whether the playback graph is playing (started and not stopped).
    virtual int PlaybackIsPlaying(const bPlaybackInstance* playback);
    // Starts the graph of an AnimGraph resource (recording when asked); 0 when it did not start.
    virtual int PlaybackStart(bPlaybackInstance* playback, CQResource* graph, int record);
    virtual void PlaybackStop(bPlaybackInstance* playback);
    // The anim graph instance behind a playback instance of this library; null for a library
    // whose playback instances are something else.
    virtual CQAnimGraphInstance* PlaybackGraph(bPlaybackInstance* playback);
};

// The library in use: the installed port, else the engine's own fallback.
ActorLibrary& GetActorLibrary();
// Installs a port (null restores the fallback); returns the previous one.
ActorLibrary* SetActorLibrary(ActorLibrary* port);
