#pragma once
// Snapshot nodes: every playback context keeps a few ready-made pairs of playback nodes (a
// root and its one child) that a queue can hang under itself when it overflows, so that an
// evicted child fades out through the snapshot instead of stopping at once. The object owns
// the slots, their nodes, the pool of slot indices and the list of slot requests of one
// update. The requests of one update are granted at its end (a free slot assigned to the
// owner), so the owner's next fold claims the slot; without a free slot the queue removes the
// evicted child outright.

#include "engine/animation/playback/playback_nodes.h"

#include <cstdint>

constexpr char kSnapshotNodeClassName[] = "CQPlaybackGraphNodeSnapshot";
constexpr char kSnapshotRootName[] = "playbackNodeSnapshotRoot";
constexpr char kSnapshotChildName[] = "playbackNodeSnapshotChild";

// The weight record of the children of queue and snapshot nodes: the blend weight and mask
// of every link, plus the fader that ramps the child in and out, whether it is leaving
// because a newer child took over, and an index word the owner may use (-1 unused).
class PlaybackFaderWeight : public PlaybackLinkWeight {
public:
    PlaybackFader fader;
    int32_t leaving = 0;
    int32_t index = 0;
};

// Builds fader weights in the per-child data of a node's slot (perChildBytes must hold one).
void InitFaderWeights(PlaybackNodeLink* records, int32_t count, void* perChild, int32_t perChildBytes);
// The fader of a child link, or null when the link has no fader weight.
PlaybackFaderWeight* LinkFaderWeight(const PlaybackNodeLink* link);
PlaybackFader* LinkFader(const PlaybackNodeLink* link);

// A node of a snapshot slot. The queue marks the slot's root as capturing and keeps the
// weight it had when a second child is folded into it; the node holds whatever pose it was
// given, so it counts as evaluated as soon as its child is.
class PlaybackSnapshotNode : public CQPlaybackGraphNode, public PlaybackEvaluator {
public:
    PlaybackSnapshotNode() { evaluation = this; }
    void InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes, PlaybackNodeLink* records, void* perChild,
                      int32_t recordBytes, int32_t perChildBytes) override;
    void Evaluate(Actor* actor) override;

    int32_t captureFlag = 0;
    float storedWeight = 0.0f;
};

// The type record of snapshot nodes (the actor library's start-up registers it).
const PlaybackNodeType& PlaybackSnapshotNodeType();

constexpr int32_t kSnapshotSlotFree = 0;
constexpr int32_t kSnapshotSlotAssigned = 1;
constexpr int32_t kSnapshotSlotInUse = 2;

struct SnapshotSlot {
    CQPlaybackGraphNode* root;
    CQPlaybackGraphNode* child;
    int32_t index;
    // Cleared together: everything from the owner on.
    CQPlaybackGraphNode* owner;
    PlaybackNodeLink* snapshotChild;  // the queue-side link of the attached root
    int32_t state;
};

// A slot holds four pointers and two 32-bit words: 24 bytes with 4-byte pointers.
constexpr int32_t SnapshotSlotSize(int32_t pointerWidth)
{
    const int32_t afterIndex = (2 * pointerWidth + 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
    return (afterIndex + 2 * pointerWidth + 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(SnapshotSlotSize(int32_t(sizeof(void*))) == int32_t(sizeof(SnapshotSlot)));

struct SnapshotRequest {
    CQPlaybackGraphNode* queue;
};

// Bytes of the slot index pool for a slot count: the pool object, its bitmap words and one
// byte of storage per index (the pool hands out an index as storage + index).
int32_t SnapshotPoolBytes(int32_t slotCount);

class CQPlaybackGraphNodeSnapshot {
public:
    static constexpr uint32_t kRequestReserve = 4;

    CQPlaybackGraphNodeSnapshot();
    virtual ~CQPlaybackGraphNodeSnapshot();
    CQPlaybackGraphNodeSnapshot(const CQPlaybackGraphNodeSnapshot&) = delete;
    CQPlaybackGraphNodeSnapshot& operator=(const CQPlaybackGraphNodeSnapshot&) = delete;

    // Returns the pool's byte count for n slots; with n <= 0 it makes nothing. Null params:
    // the default heap.
    int32_t Init(int32_t slotCount, int32_t actorNodeCount, const PlaybackProviderTriple& nodeContext,
                 PlaybackPoolAllocator* nodeAllocator, const AllocParams* params);
    void Shutdown();

    SnapshotSlot* FindSlot(const CQPlaybackGraphNode* queue);
    SnapshotSlot* ClaimSlot(CQPlaybackGraphNode* queue);
    void RequestSlot(CQPlaybackGraphNode* queue);
    void ReleaseAssignedSlots();
    // The granting step: the lowest free slot index goes to the owner, assigned (state 1)
    // until the owner claims it; null when all are taken.
    SnapshotSlot* AssignSlot(CQPlaybackGraphNode* queue);
    // Assigns a slot to each owner in the request list, in order, that has none assigned or
    // in use, while free slots with both nodes last.
    void GrantRequests();
    // Frees a slot in use again (its owner's snapshot child was removed).
    void ReleaseSlot(SnapshotSlot* slot);

    // Around every update of a graph or queue: requests live for one update; at its end the
    // slots left assigned but unclaimed go back to the pool and then the update's requests
    // are granted.
    void BeginUpdate();
    void EndUpdate();

    uint32_t SlotCount() const { return slots_.Count(); }
    SnapshotSlot& Slot(uint32_t index) const { return slots_[index]; }
    const CQArray<SnapshotRequest>& Requests() const { return requests_; }
    int32_t RequestOverflow() const { return requestOverflow_; }
    bool Initialised() const { return block_ != nullptr; }
    PlaybackBitmapPool* IndexPool() const { return indexPool_; }
    const PlaybackNodeLayout& RootLayout() const { return rootLayout_; }
    const PlaybackNodeLayout& ChildLayout() const { return childLayout_; }

private:
    void CreateSlotNodes();
    void DestroySlotNodes();
    void ClearSlot(SnapshotSlot* slot);
    bool HasSlot(const CQPlaybackGraphNode* queue) const;

    CQArray<SnapshotSlot> slots_;
    PlaybackBitmapPool* indexPool_ = nullptr;
    uint8_t* indexStorage_ = nullptr;
    void* block_ = nullptr;
    PlaybackNodeLayout rootLayout_{};
    PlaybackNodeLayout childLayout_{};
    PlaybackProviderTriple nodeContext_{};
    PlaybackPoolAllocator* nodeAllocator_ = nullptr;
    CQArray<SnapshotRequest> requests_;
    int32_t requestOverflow_ = 0;
};

// The snapshot object of a context (null when the context has no snapshot slots).
CQPlaybackGraphNodeSnapshot* ContextSnapshot(const PlaybackContext* context);
// The context's set-up and shutdown of its snapshot object (the context calls these).
int InitContextSnapshot(PlaybackContext* context, int32_t slots);
void ShutdownContextSnapshot(PlaybackContext* context);
// The steps around every update of a graph or queue on the context's snapshot object.
void BeginContextSnapshotUpdate(PlaybackContext* context);
void EndContextSnapshotUpdate(PlaybackContext* context);
