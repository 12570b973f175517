#pragma once
// The memory of a playback graph: its owner sets aside, when it starts, every node slot and
// pose buffer it will use, and takes from and gives back to these fixed-size slot pools while
// it plays, without further allocation. The playback context owns the pools together with the
// bookkeeping every tree update needs; the workspace creates and releases the context.

#include "engine/animation/playback/playback_timing.h"
#include "engine/animation/playback/playback_utilities.h"
#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

class CQPlaybackGraphNode;
class CQPlaybackGraphNodeSnapshot;

// Slot counts are 16-bit in the slot bitmap.
constexpr int32_t kPlaybackPoolMaxSlots = 65535;

class PlaybackPoolAllocator {
public:
    virtual ~PlaybackPoolAllocator() = default;
    virtual void* Alloc(int32_t requestedBytes) = 0;
    virtual void Free(void* slot) = 0;
    // Bytes of every slot, or -1 when the allocator serves any size.
    virtual int32_t SlotBytes() const { return -1; }
};

// The distance between slot starts in a pool's storage: the slot size, one cache line more
// for sizes that are multiples of 512 bytes. At such a distance every slot's same field would
// fall in the same few sets of the first-level cache, and a walk over many nodes would evict
// its own lines (the node slots are 2048 bytes with 8-byte pointers).
constexpr int32_t kPlaybackSlotSpread = 64;
constexpr int32_t PlaybackSlotStride(int32_t slotBytes)
{
    return slotBytes > 0 && slotBytes % 512 == 0 ? slotBytes + kPlaybackSlotSpread : slotBytes;
}

// Fixed-size slots over one storage block; a bit per slot, set while the slot is in use.
// The requested size is ignored: every slot is the configured size. Slots start `slotStride`
// bytes apart (the slot size when smaller).
class PlaybackBitmapPool : public PlaybackPoolAllocator {
public:
    PlaybackBitmapPool(uint8_t* storageBase, int32_t slotBytes, uint16_t slotCount, uint32_t* bitmapWords,
                       int32_t slotStride = 0);
    void* Alloc(int32_t requestedBytes) override;
    void Free(void* slot) override;
    bool IsLive(const void* slot) const;

    int32_t SlotBytes() const override { return slotBytes_; }
    int32_t SlotStride() const { return slotStride_; }
    uint16_t Capacity() const { return capacity_; }
    uint16_t InUse() const { return inUse_; }
    const PlaybackBitSet& Bitmap() const { return bitmap_; }

private:
    // The slot's index, or -1 for an address that is not the start of a slot of this pool.
    int32_t SlotIndex(const void* slot) const;

    uint8_t* storage_;
    int32_t slotBytes_;
    int32_t slotStride_;
    uint16_t capacity_;
    uint16_t inUse_ = 0;
    // A slot's offset divided by the slot size without a division: the size is an odd factor
    // times 2^slotShift_, and slotInverse_ is the odd factor's inverse modulo 2^64.
    uint32_t slotShift_ = 0;
    uint64_t slotInverse_ = 0;
    PlaybackBitSet bitmap_;
};

struct PlaybackBlockPool {
    PlaybackBitmapPool* allocator;  // null while the pool is empty
    uint32_t* bitmap;
    uint8_t* storage;

    // Stays empty when slotBytes x slotCount is below 1; null params: the default heap.
    void Build(int32_t slotBytes, int32_t slotCount, const AllocParams* params);
    void Release();
};

// Bytes of one node slot for a pointer width: 1024 with 4-byte pointers, grown in proportion
// for wider ones, so every layout that fits the narrow slot fits the wide one.
constexpr int32_t PlaybackNodeSlotBytes(int32_t pointerWidth)
{
    return 1024 * pointerWidth / 4;
}
constexpr int32_t kPlaybackNodeSlotBytes = PlaybackNodeSlotBytes(int32_t(sizeof(void*)));

struct PlaybackContextConfig {
    int32_t nodeSlots;
    int32_t nodeSlotBytes;
    int32_t poseBuffers;
    int32_t syncClockCapacity;
    int32_t snapshotSlots;
    int32_t eventListenerFlag;
    PlaybackBlockPool* externalPools;  // null, or three pools (pose, channel, extra) of another owner
};

constexpr int32_t kAnimGraphDefaultNodeSlots = 100;
// The anim graph instance's pools; node and pose buffer counts from "animgraphplaybacknodesmax".
PlaybackContextConfig AnimGraphPlaybackConfig();
PlaybackContextConfig AnimQueuePlaybackConfig();
// The node slot count "animgraphplaybacknodesmax" ("agpgn") asks for: the default without the
// setting or for text that is not a number, 0 for zero or less (empty pools), and the default,
// with a message, above the bitmap's capacity.
int32_t AnimGraphPlaybackNodeSlots();

constexpr int32_t kShortPoseEntryBytes = 32;
constexpr int32_t kPoseEntryBytes = 48;
constexpr int32_t kChannelEntryBytes = 4;

struct PlaybackChannelLayout {
    int32_t channelCount;
};
// The extra block of a pose: the morph weights of the actor's targets, one float each. With
// present 2 every target's weight reaches the nodes; with another nonzero present flag only
// the targets of the id list (ids c, weight c - 1), which may be empty.
struct PlaybackExtraDescription {
    int32_t present;
    int32_t bytes;
    const uint8_t* ids = nullptr;
    uint32_t idCount = 0;
};
constexpr int32_t kExtraEveryMorphTarget = 2;
// Two 32-bit words, the id list pointer and its count: 16 bytes with 4-byte pointers.
constexpr int32_t PlaybackExtraDescriptionSize(int32_t pointerWidth)
{
    return (8 + pointerWidth + 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(PlaybackExtraDescriptionSize(int32_t(sizeof(void*))) == int32_t(sizeof(PlaybackExtraDescription)));

// Hands out the pose, channel and extra blocks of playback nodes.
struct PoseBufferProvider {
    PlaybackListenerList nodes;  // the nodes registered with it
    PlaybackPoolAllocator* pose;
    PlaybackPoolAllocator* channel;
    PlaybackPoolAllocator* extra;
    int32_t handedOut;  // pose blocks handed out in the current update
    const PlaybackChannelLayout* channelLayout;
    const PlaybackExtraDescription* extraDescription;
};

// A synchronisation group: a sync clock and the phase it fills.
struct PlaybackSyncGroup {
    SyncClock clock;
    PlaybackPhase phase;
};

// The animation filters of event collection: an intrusive ring (empty: every node).
struct PlaybackFilterRing {
    PlaybackFilterRing* next;
    PlaybackFilterRing* prev;
};

constexpr int32_t kAnimEventPending = 0;
constexpr int32_t kAnimEventReached = 1;
constexpr int32_t kAnimEventLost = 2;
constexpr int32_t kAnimEventConsumed = 3;
constexpr int32_t kAnimEventKindOther = 0;
constexpr int32_t kAnimEventKindGraphEvent = 1;
constexpr int32_t kAnimEventKindTransitionPoint = 2;

struct AnimEventRecord {
    CQPlaybackGraphNode* node;
    void* owner;
    const void* key;
    void* actorNode;
    const void* animation;
    uint32_t cleared;
    int32_t fromTime;
    int32_t toTime;
    uint32_t flags;
    float fraction;
    int32_t state;
    int32_t kind;
    int32_t current;
};

constexpr int32_t kRequestPending = 0;
constexpr int32_t kRequestTaken = 1;
constexpr int32_t kRequestInvalid = 2;
constexpr int32_t kRequestDuplicate = 3;
constexpr int32_t kRequestKindEvent = 1;
constexpr int32_t kRequestKindTransitionPoint = 2;

struct TransitionRequest {
    void* requester;  // the designer node that asked, or null for a request made from an event
    CQPlaybackGraphNode* node;
    const char* name;
    uint32_t nameHash;
    float fraction;  // where in the update's step the request takes effect (0: at its start)
    float unused;
    int32_t state;
    int32_t kind;
    int32_t transitionPoint;  // 1 for kind 2
};

// The snapshot slots of a context belong to the snapshot nodes, whose set-up and shutdown
// these calls are (snapshot_nodes.h); without them a context keeps only the slot count.
struct PlaybackSnapshotPort {
    int (*init)(class PlaybackContext* context, int32_t slots);
    void (*shutdown)(class PlaybackContext* context);
};
extern PlaybackSnapshotPort gPlaybackSnapshotPort;

struct PlaybackSnapshotObject {
    int32_t slotCount;
    int32_t initialised;
    CQPlaybackGraphNodeSnapshot* object;  // made by the snapshot set-up, null without one
};

class PlaybackContext {
public:
    explicit PlaybackContext(const AllocParams& params);
    virtual ~PlaybackContext();
    PlaybackContext(const PlaybackContext&) = delete;
    PlaybackContext& operator=(const PlaybackContext&) = delete;

    // Allocates and constructs an empty context; null params: the default heap.
    static PlaybackContext* Create(const AllocParams* params);
    static void Destroy(PlaybackContext* context);

    // 1 when every pool the configuration asks for was built.
    int Init(const PlaybackContextConfig* config, int32_t actorNodeCount, int32_t shortPoseFlag,
             const PlaybackChannelLayout* channelLayout, const PlaybackExtraDescription* extraDescription,
             const AllocParams* params);
    void Shutdown();

    PlaybackPoolAllocator* NodeAllocator() const { return nodePool.allocator; }
    // Adds a synchronisation group owned by the context; null when none can be had.
    PlaybackSyncGroup* AddSyncGroup();

    CQPlaybackGraphNode* root = nullptr;
    PlaybackBlockPool nodePool{};
    PlaybackBlockPool posePool{};
    PlaybackBlockPool channelPool{};
    PlaybackBlockPool extraPool{};
    int32_t rootMotion = 0;
    AllocParams allocParams{};
    const PlaybackContextConfig* config = nullptr;
    int32_t actorNodeCount = 0;
    int32_t shortPose = 0;
    PlaybackFilterRing filters{};
    PlaybackListenerList timeListeners;
    PlaybackListenerList eventListeners;
    PlaybackListenerList nodeListA;
    PlaybackListenerList nodeListB;
    PoseBufferProvider provider{};
    CQArray<PlaybackSyncGroup*> syncGroups;
    PlaybackSnapshotObject snapshot{};
    int32_t designerStamp = 0;
    int32_t playbackStamp = 0;
    int32_t posePending = 0;

private:
    void Reset();
};

class PlaybackWorkspace {
public:
    explicit PlaybackWorkspace(const AllocParams& params);
    virtual ~PlaybackWorkspace();
    PlaybackWorkspace(const PlaybackWorkspace&) = delete;
    PlaybackWorkspace& operator=(const PlaybackWorkspace&) = delete;

    // Reserves the lists' first 32 entries (16 for the graph array).
    void Init();
    virtual PlaybackContext* CreateContext(const AllocParams* params);
    virtual void ReleaseContext();

    static constexpr uint32_t kListReserve = 32;
    static constexpr uint32_t kGraphArrayReserve = 16;

    PlaybackFilterRing graphs{};
    PlaybackContext* context = nullptr;
    CQArray<const char*> postedEvents;
    uint32_t creationWord = 0;
    CQArray<TransitionRequest> requests;
    CQArray<AnimEventRecord> eventRecords;
    CQArray<void*> graphArray;
};
