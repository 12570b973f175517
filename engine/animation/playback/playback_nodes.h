#pragma once
// Playback nodes: the node type table, the layout of a node in its slot, creation and release
// with reference-counted child links, registration with the pose-buffer provider, and the
// stamped walks of one tree update. A tree may share nodes between parents (a DAG): the walk
// stamps make each walk handle a shared node once, and a shared node is released only with
// its last link. Also the visit-once walks and the bone-mask pass over playback nodes.

#include "engine/animation/playback/playback_memory.h"
#include "engine/animation/playback/playback_utilities.h"

#include <cstdint>

struct Actor;
class CQPlaybackGraphNode;
struct PlaybackNodeLayout;

using PlaybackNodeConstruct = CQPlaybackGraphNode* (*)(void* memory);

struct PlaybackNodeType {
    int32_t baseSize;
    int32_t perChildSize;
    PlaybackNodeConstruct construct;
    uint32_t nameHash;  // HashName of the class name
};

// The process-wide type table; the actor library's start-up registers the product's node
// classes (queue_nodes.h), tests may register their own. Registration of a full table or a null record fails with 0.
constexpr int kPlaybackNodeTypeCapacity = 32;
int RegisterPlaybackNodeType(const PlaybackNodeType* type);
void UnregisterPlaybackNodeType(const PlaybackNodeType* type);
int PlaybackNodeTypeCount();
const PlaybackNodeType* FindPlaybackNodeType(const char* className);

// The weight record of a child link: the link's blend weight and the bone mask it lets
// through. Node classes keep their own per-child state behind it.
class PlaybackLinkWeight {
public:
    virtual ~PlaybackLinkWeight() = default;
    virtual void Reset() { weight = 0.0f; }
    // Readies the mask for a bone count before the mask pass intersects it; by default the
    // link lets every bone through.
    virtual void PrepareMask(int32_t boneCount);

    PlaybackBitSet* mask = nullptr;
    float weight = 1.0f;
};

struct PlaybackNodeLink {
    PlaybackNodeLink* next;
    PlaybackNodeLink* prev;
    CQPlaybackGraphNode* child;
    PlaybackLinkWeight* weight;  // null: the link passes weight 1 and every bone
};

// Bytes of a child record (a link) and of a bit set record inside a node slot, by pointer width.
constexpr int32_t PlaybackChildRecordBytes(int32_t pointerWidth)
{
    return 4 * pointerWidth;
}
constexpr int32_t PlaybackBitSetRecordBytes(int32_t pointerWidth)
{
    return 2 * pointerWidth + 8;
}
static_assert(PlaybackChildRecordBytes(int32_t(sizeof(void*))) == int32_t(sizeof(PlaybackNodeLink)));
static_assert(PlaybackBitSetRecordBytes(int32_t(sizeof(void*))) == int32_t(sizeof(PlaybackBitSet)));

constexpr int32_t MaskBytes(int32_t bits)
{
    return 4 * (bits / 32 + (bits % 32 != 0 ? 1 : 0));
}

struct PlaybackNodeLayout {
    const PlaybackNodeType* type;
    int32_t childCount;
    int32_t totalBytes;
    int32_t childBitmapBytes;
    int32_t actorNodeCount;
    int32_t boneMaskBytes;
    int32_t baseSize;
    int32_t childBitmapOffset;
    int32_t childRecordOffset;
    int32_t perChildOffset;
    int32_t childBitSetOffset;
    int32_t childBoneMaskOffset;
    int32_t snapshotMaskOffset;
    int32_t snapshotChildMaskOffset;
};

// Offsets from the start of the slot; the record sizes follow the pointer width.
void ComputeNodeLayout(PlaybackNodeLayout* layout, const PlaybackNodeType* type, int32_t childCount,
                       int32_t actorNodeCount, int32_t pointerWidth = int32_t(sizeof(void*)));
void ComputeSnapshotLayout(PlaybackNodeLayout* layout, const PlaybackNodeType* type, int32_t childCount,
                           int32_t actorNodeCount, int32_t pointerWidth = int32_t(sizeof(void*)));

class PlaybackEvaluator {
public:
    virtual ~PlaybackEvaluator() = default;
    // Computes the node's pose from its children; sets the node's evaluated flag when done.
    virtual void Evaluate(Actor* actor) = 0;
};

class PlaybackPreparer {
public:
    virtual ~PlaybackPreparer() = default;
    virtual void Prepare(PlaybackPoolAllocator* allocator) = 0;
};

constexpr uint32_t kPlaybackNodeEvaluated = 0x1;
constexpr uint32_t kPlaybackNodePoseValid = 0x4;

// The base of every playback node. It keeps its children in a ring of links taken from the
// child records of its slot; the classes derived from it add their behaviour.
class CQPlaybackGraphNode {
public:
    CQPlaybackGraphNode();
    virtual ~CQPlaybackGraphNode();
    CQPlaybackGraphNode(const CQPlaybackGraphNode&) = delete;
    CQPlaybackGraphNode& operator=(const CQPlaybackGraphNode&) = delete;

    // Destroys the node; the slot is given back separately.
    virtual void Destroy(int freeFlag);
    virtual void InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes, PlaybackNodeLink* records,
                              void* perChild, int32_t recordBytes, int32_t perChildBytes);
    // Null when every child record is in use.
    virtual PlaybackNodeLink* AddChild(CQPlaybackGraphNode* child);
    virtual void RemoveChild(PlaybackNodeLink* link);
    virtual void ResetWeights() {}
    virtual void PoseWritten() {}
    virtual void Stop() {}

    PlaybackNodeLink* FirstLink() const { return children->next; }
    PlaybackNodeLink* LastLink() const { return children->prev; }
    bool IsEnd(const PlaybackNodeLink* link) const { return link == children; }
    // The number of links while the ring holds child records 0 to n-1 in index order (as
    // links only ever added leave it), else -1. The walks then read the records as an array,
    // whose loads need not wait on each other as the ring's do.
    int32_t OrderedLinks() const { return orderedLinks_; }
    bool HasLinks() const { return orderedLinks_ != 0; }
    bool Evaluated() const { return (flags & kPlaybackNodeEvaluated) != 0; }

    PlaybackNodeLink* children;
    PlaybackNodeLink* childRecords;
    uint32_t walkStamp = 0;
    int32_t refCount = 0;
    PlaybackEvaluator* evaluation = nullptr;
    PlaybackPreparer* preparation = nullptr;
    const char* name = nullptr;
    uint32_t designerWords[2] = {0, 0};
    uint32_t* ownerWord = nullptr;
    const PlaybackNodeLayout* layout = nullptr;
    void* poseBlock = nullptr;
    void* channelBlock = nullptr;
    void* extraBlock = nullptr;
    const PlaybackChannelLayout* channelLayout = nullptr;
    const PlaybackExtraDescription* extraDescription = nullptr;
    PoseBufferProvider* provider = nullptr;
    PlaybackListenerLink registration[2];
    PlaybackListenerLink providerRegistration;
    PlaybackBitSet boneMask{};
    float totalWeight = 0.0f;
    float pathWeight = 0.0f;
    float rootTranslation[4] = {0, 0, 0, 0};
    float rootOrientation[4] = {0, 0, 0, 0};
    uint32_t flags = 0;
    void* owner = nullptr;
    int32_t updateCount = 0;
    PlaybackListenerLink listenerRegistration;
    void* snapshotRecord = nullptr;

private:
    PlaybackNodeLink ring_;
    PlaybackBitSet childBitmap_{};
    int32_t childCapacity_ = 0;
    int32_t orderedLinks_ = 0;
};

// Creation fails with null when the pool has no slot, or (with a message) when the layout
// does not fit the pool's slots.
CQPlaybackGraphNode* CreatePlaybackNode(const PlaybackNodeLayout* layout, PlaybackPoolAllocator* allocator,
                                        int32_t maskMode);
PlaybackNodeLink* AddChild(CQPlaybackGraphNode* parent, CQPlaybackGraphNode* child);
PlaybackNodeLink* CreateChild(CQPlaybackGraphNode* parent, const PlaybackNodeLayout* layout,
                              PlaybackPoolAllocator* allocator, int32_t maskMode);
void RemoveChild(CQPlaybackGraphNode* parent, PlaybackNodeLink* link);
int ReleaseIfUnreferenced(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator);
void DetachAndRelease(CQPlaybackGraphNode* parent, PlaybackNodeLink* link, PlaybackPoolAllocator* allocator);
void ReleaseChildren(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator);
void StopAndReleaseChildren(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator);
void DestroyTree(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator);

struct PlaybackProviderTriple {
    PoseBufferProvider* provider;
    PlaybackListenerList* listA;
    PlaybackListenerList* listB;
};
void RegisterWithProvider(CQPlaybackGraphNode* node, const PlaybackProviderTriple& triple);
void AcquireBuffers(CQPlaybackGraphNode* node);
void ReleaseBuffers(CQPlaybackGraphNode* node);

// The provider calls: one block of each pool; null without the pool or without a free slot.
void* AcquirePoseBlock(PoseBufferProvider* provider);
void* AcquireChannelBlock(PoseBufferProvider* provider);
void* AcquireExtraBlock(PoseBufferProvider* provider);
void ReleasePoseBlock(PoseBufferProvider* provider, void* block);
void ReleaseChannelBlock(PoseBufferProvider* provider, void* block);
void ReleaseExtraBlock(PoseBufferProvider* provider, void* block);

// The stamped walks; each raises the context's playback stamp first.
void PrepareWalk(CQPlaybackGraphNode* root, PlaybackContext* context);
// 1 when the root is evaluated after the walk.
int EvaluateWalk(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor);
void ResetWeightsWalk(CQPlaybackGraphNode* root, PlaybackContext* context);
void ClearEvaluated(CQPlaybackGraphNode* root, uint32_t stamp);
void ClearEvaluatedWalk(CQPlaybackGraphNode* root, PlaybackContext* context);
void TimeListenerWalk(CQPlaybackGraphNode* root, PlaybackContext* context, float value);
void EventCollectionWalk(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor,
                         CQArray<AnimEventRecord>* records);
// Not stamped: every path from the root.
void PropagateWeights(CQPlaybackGraphNode* root);

// With a request list, the graph-event and transition-point records become requests before
// the update consumes them (a run-time graph's update); without one they are only consumed.
void UpdatePlaybackTree(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor, int skipEvents,
                        float timeStep, float weight, CQArray<AnimEventRecord>* records,
                        CQArray<TransitionRequest>* requests = nullptr);

// Visit-once walks over playback nodes.
using PlaybackNodeVisit = void (*)(CQPlaybackGraphNode* node, PlaybackNodeLink* link, CQPlaybackGraphNode* parent,
                                   void* user);
void WalkOnce(CQPlaybackGraphNode* node, PlaybackNodeVisit callback, uint32_t stamp, void* user);
void WalkOnceFrom(CQPlaybackGraphNode* node, PlaybackNodeLink* link, CQPlaybackGraphNode* parent,
                  PlaybackNodeVisit callback, uint32_t stamp, void* user);
PlaybackNodeLink* WalkAll(CQPlaybackGraphNode* node, PlaybackNodeVisit callback, void* user);

// The bone-mask pass: the root lets every bone through, each link narrows what reaches its
// child, and a node with several parents gets the union of what its links let through.
void ApplyLinkMasks(CQPlaybackGraphNode* node, int32_t boneCount);
void PropagateMasks(CQPlaybackGraphNode* node, uint32_t stamp, int32_t boneCount);
void RunBoneMaskPass(CQPlaybackGraphNode* root, int32_t boneCount, uint32_t stamp);
