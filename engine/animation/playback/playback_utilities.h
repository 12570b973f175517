#pragma once
// The small mechanical pieces the playback graph shares: bit sets over caller-supplied words
// (bone masks, slot bitmaps), intrusive listener lists, designer tree walks and child lists,
// and the name binding tables of graph parameters. The walks over playback nodes, the bone
// mask pass and the pose-buffer provider calls work on playback nodes and live beside them
// (playback_nodes.h).

#include "maths/array.h"
#include "maths/bit_array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

class CQPlaybackGraphNode;
struct AnimEventRecord;
struct PlaybackFilterRing;
struct Actor;

// The bone masks are on: the mask mode every playback node is created with. Kept as one named
// value so that the mask pass and the mask accessors can be read against it.
constexpr int32_t kPlaybackMaskMode = 1;

// Words needed for a bit count.
constexpr uint32_t BitSetWordCount(uint32_t bits)
{
    return bits / 32 + (bits % 32 != 0 ? 1 : 0);
}

// The engine's bit array (words, capacity, count, storage) with the operations the playback
// graph needs. A set of 0 bits has no words: every operation on it does nothing.
struct PlaybackBitSet : CQBitArray {
    // Takes `words` (BitSetWordCount(bits) of them) and clears them.
    void Init(uint32_t* wordStorage, uint32_t bits);
    void SetAll();
    void ClearAll();
    void SetBit(uint32_t bit, bool on);
    bool TestBit(uint32_t bit) const;
    // Word by word, only with a different set of the same bit count.
    void IntersectWith(const PlaybackBitSet& other);
    void UniteWith(const PlaybackBitSet& other);
    void CopyFrom(const PlaybackBitSet& other);
    // Index of the lowest clear bit below the count, or -1.
    int LowestClear() const;
};

// Something told about a playback node by a listener list: the time step it played
// (`Receive`) or, for event listeners, asked to collect the node's animation events.
class PlaybackListener {
public:
    virtual ~PlaybackListener() = default;
    virtual void Receive(float value) = 0;
    virtual void CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                               PlaybackFilterRing* filters)
    {
        (void)node, (void)actor, (void)records, (void)filters;
    }
};

// One entry of a listener list; points to itself while in no list.
struct PlaybackListenerLink {
    PlaybackListenerLink* next;
    PlaybackListenerLink* prev;
    PlaybackListener* data;
    CQPlaybackGraphNode* node;

    void InitUnlinked();
    bool IsLinked() const { return next != nullptr && next != this; }
};

class PlaybackListenerList {
public:
    PlaybackListenerList();
    virtual ~PlaybackListenerList();
    PlaybackListenerList(const PlaybackListenerList&) = delete;
    PlaybackListenerList& operator=(const PlaybackListenerList&) = delete;

    // Unlinks one link (when linked) and marks the list dirty.
    virtual void Unlink(PlaybackListenerLink* link);

    void AddListener(PlaybackListenerLink* link, PlaybackListener* data, CQPlaybackGraphNode* node);
    void RemoveListener(PlaybackListenerLink* link);
    void Broadcast(float value);
    void UnlinkAll();

    PlaybackListenerLink* Head() { return &head_; }
    const PlaybackListenerLink* Head() const { return &head_; }
    int32_t dirty = 0;
    int32_t counters[2] = {0, 0};

private:
    PlaybackListenerLink head_;
};

// Designer node trees: each tree node keeps an array of child links, each starting with the
// child's tree node.
struct DesignerTreeNode;
struct DesignerChildLink {
    DesignerTreeNode* child;
    void* extra;
};
struct DesignerTreeNode {
    uint8_t* childLinks;
    int32_t capacity;
    int32_t stride;
    int32_t count;
    int32_t visited;
};

void InitChildList(DesignerTreeNode* node, int32_t capacity, DesignerChildLink* array);
// Appends {child, extra}; 0 (nothing written) when the list is full.
int AppendChild(DesignerTreeNode* node, DesignerTreeNode* child, void* extra);
DesignerChildLink* ChildLinkAt(DesignerTreeNode* node, int32_t index);

using DesignerVisit = int (*)(DesignerTreeNode* node, DesignerTreeNode* parent, int index, void* user);
using DesignerLinkVisit = int (*)(DesignerChildLink* link, DesignerTreeNode* parent, int index, void* user);
using DesignerFilter = bool (*)(DesignerTreeNode* node, int index, void* user);

// Every walk sets the visited flag of each node it hands to the callback.
void VisitTree(DesignerTreeNode* node, DesignerVisit callback, void* user);
void VisitTreeFrom(DesignerTreeNode* node, DesignerTreeNode* parent, DesignerVisit callback, void* user);
// A callback result other than 0 keeps the walk out of that node's children.
void VisitTreePruned(DesignerTreeNode* node, DesignerVisit callback, DesignerFilter filter, void* user);
void VisitTreePrunedFrom(DesignerTreeNode* node, DesignerTreeNode* parent, DesignerVisit callback,
                         DesignerFilter filter, void* user);
void VisitLinksPruned(DesignerTreeNode* node, DesignerLinkVisit callback, DesignerFilter filter, void* user);

// Names bound to values: entry i is {value, index of its name in another name list}.
struct NameBindingEntry {
    int32_t value;
    int32_t nameIndex;
};
constexpr NameBindingEntry kNameUnbound = {-1, -1};

struct NameBindingTable {
    int32_t count;
    const char* const* names;  // owned by the caller
    NameBindingEntry* entries;

    // Nothing when count <= 0 or the table exists; null params: the default heap.
    void Build(int32_t entryCount, const char* const* entryNames, const AllocParams* params);
    void Bind(const char* const* names2, int32_t value, int32_t count2);
    bool IsBound(int32_t index) const;
    void FreeTable();
};

// First index whose name is non-null and equal (case-sensitive), or -1.
int32_t IndexOfName(const char* name, const char* const* names, int32_t count);
