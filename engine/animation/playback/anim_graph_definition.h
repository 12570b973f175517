#pragma once
// The compiled form of an anim graph resource against one actor's data: per layer the designer
// nodes' types, per-type ordinals, child records and a memory layout that gives every node
// object, node state, child link and child extra a fixed, aligned place in one block per layer
// instance, plus per-type state runs that recording copies. Run-time graphs are created from a
// definition and must go before it.

#include "engine/animation/playback/anim_graph_tables.h"
#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct ActorData;
struct bkResource;

constexpr uint32_t kDesignerGraphNodeReferenceHash = 0x71c54efa;  // CQDesignerGraphNodeReference

// A run of count elements placed at a cursor.
struct LayoutRun {
    int32_t end;              // the cursor after the run
    int32_t aligned;          // where the first element starts, -1 for no elements
    int32_t span;             // size + stride x (count - 1)
    int32_t bytes;            // end - cursor: the span and its leading padding
    int32_t padding;          // aligned - cursor
    int32_t paddingAndSlack;  // padding + stride slack (span - size x count)

    // count <= 0: nothing placed. Alignments are powers of two.
    static LayoutRun Place(int32_t cursor, int32_t count, int32_t size, int32_t stride, int32_t alignment);
};

// A child link is two pointers {child's tree node, child extra}; placed with its own size as
// size and stride and a pointer's alignment.
constexpr int32_t AnimGraphChildLinkSize(int32_t pointerWidth)
{
    return 2 * pointerWidth;
}
constexpr int32_t kAnimGraphPointerWidth = int32_t(sizeof(void*));

// Node placement offsets in the layer's node block; offsets other than the object's are 16 bits,
// so a layer's block may not pass kAnimGraphMaxNodeBlockBytes.
struct AnimGraphNodePlacement {
    int32_t objectOffset;
    uint16_t dataOffset;
    uint16_t childLinkOffset;
    uint16_t childExtraOffset;
};
constexpr int32_t kAnimGraphMaxNodeBlockBytes = 65535;

struct AnimGraphLayout {
    int32_t nodeBlockBytes = 0;
    int32_t placementTotal = 0;
    int32_t paddingAndSlackTotal = 0;
    int32_t paddingTotal = 0;
    int32_t stateRunTotal = 0;
    int32_t nodeStateTotal = 0;
    int32_t childStateTotal = 0;
    CQArray<int32_t> nodeStateOffsets;   // per type, -1 for a type without nodes
    CQArray<int32_t> childStateOffsets;  // per type
    CQArray<AnimGraphNodePlacement> placements;  // per node; zero for nodes of no registered type
    uint16_t maxAlignment = 0;
};

// Per designer node of a layer.
struct AnimGraphNodeEntry {
    int32_t typeIndex;          // -1: the class is no registered type
    uint32_t typeHash;          // 0 without designer data
    int32_t ordinal;            // among the layer's nodes of the type; -1 for no type
    int32_t firstChildOrdinal;  // among the children of the type's nodes; -1 for no type
    int32_t childCount;
};

// Children grouped by parent in node order, then by slot.
struct AnimGraphChildRecord {
    int32_t parentType;
    int32_t parentIndex;
    int32_t childIndex;  // -1: empty slot
    int32_t slot;
};

class AnimGraphLayerDefinition {
public:
    AnimGraphLayerDefinition() = default;
    virtual ~AnimGraphLayerDefinition();
    AnimGraphLayerDefinition(const AnimGraphLayerDefinition&) = delete;
    AnimGraphLayerDefinition& operator=(const AnimGraphLayerDefinition&) = delete;

    // Types, ordinals, child records and the layout; the state runs only with the layout flag.
    // A layer whose node block would not fit 16-bit offsets is compiled without placements and
    // `oversized` set (one message): it gets no instance.
    void Compile(const AnimGraphLayerData& layerData, const ActorData* actorData, int layoutFlag,
                 const AllocParams* params, int32_t pointerWidth = kAnimGraphPointerWidth);
    // The layout alone, over the compiled node entries (Compile calls it).
    void Layout(int layoutFlag, int32_t pointerWidth);
    // Frees the arrays and clears the counts (the placements stay until destruction).
    void Release();

    // The node whose record's first word is the id, or -1.
    int32_t FindNodeById(uint32_t id) const;
    // Compiled and not oversized.
    bool CanInstance() const { return compiled != 0 && oversized == 0; }

    AnimGraphLayerData data{};
    CQArray<const uint8_t*> nodeRecords;
    CQArray<const char*> nodeNames;  // null for a node without designer data
    int32_t rootIndex = -1;
    CQArray<AnimGraphNodeEntry> nodeEntries;
    CQArray<AnimGraphChildRecord> childRecords;
    int32_t nodeCount = 0;
    int32_t actorNodeCount = 0;
    int32_t childTotal = 0;
    CQArray<int32_t> nodesOfType;
    CQArray<int32_t> childrenOfType;
    AnimGraphLayout layout;
    int32_t compiled = 0;
    int32_t oversized = 0;
};

// A group's members: one record per reference into it, and the pairs attached at run time.
struct AnimGraphGroupMember {
    uint32_t instanceKey;
    int32_t instanceEntry;
    uint32_t layerResourceId;  // 0 when the instance's layer has no resource
    int32_t layerIndex;
};
struct AnimGraphMemberPair {
    uint32_t first;
    uint32_t second;
};
struct AnimGraphGroupList {
    CQArray<AnimGraphGroupMember> members;  // sized to the group's capacity
    int32_t filled = 0;                     // member records given so far
    CQArray<AnimGraphMemberPair> pairs;     // in the order they were added

    // Index of the first filled member record with the layer resource id / instance key, or -1.
    int32_t FindMemberByLayerId(uint32_t layerResourceId) const;
    int32_t FindMemberByInstanceKey(uint32_t instanceKey) const;
    // The first pair holding exactly {first, second}, or null.
    const AnimGraphMemberPair* FindPair(uint32_t first, uint32_t second) const;
};

// The node found by name: its record's id and the key of the instance whose layer holds it.
struct AnimGraphNodeKey {
    uint32_t nodeId;
    uint32_t instanceKey;
};

constexpr int32_t kAnimGraphNameBytes = 64;

class AnimGraphDefinition {
public:
    AnimGraphDefinition() = default;
    virtual ~AnimGraphDefinition();
    AnimGraphDefinition(const AnimGraphDefinition&) = delete;
    AnimGraphDefinition& operator=(const AnimGraphDefinition&) = delete;

    // 1 when built; 0 with one message when the payload (or a layer's) is refused, leaving the
    // definition released. The name is copied ("TopLevel" for an instance's top graph).
    int Build(const bkResource* resource, const ActorData* actorData, const char* name, int tableFlag,
              int recordingFlag, const AllocParams* params);
    void Release();

    // The first compiled layer whose designer data has the resource id, or -1 / null.
    int32_t FindLayerIndex(uint32_t resourceId) const;
    AnimGraphLayerDefinition* FindLayer(uint32_t resourceId) const;
    // First match in instance-table order; {0, 0} when absent or only in an uncompiled layer.
    AnimGraphNodeKey FindNodeByName(const char* name) const;
    static int32_t FindNodeById(const AnimGraphLayerDefinition* layer, uint32_t id);
    // The group of {group record first word, instance key}: append / remove the pair; -1 when no
    // group matches, else the group's index.
    int32_t AddGroupMember(uint32_t first, uint32_t second, uint32_t key1, uint32_t key2);
    int32_t RemoveGroupMember(uint32_t first, uint32_t second, uint32_t key1, uint32_t key2);
    int32_t FindGroup(uint32_t key1, uint32_t key2) const;

    // The layer definition of instance-table entry i (null without a compiled layer).
    AnimGraphLayerDefinition* LayerOfInstance(int32_t instanceEntry) const;
    const AnimGraphOverrideRecord* OverrideOfInstance(int32_t instanceEntry) const;
    const CQArray<AnimGraphFlaggedNode>* FlaggedOfInstance(int32_t instanceEntry) const;

    AnimGraphData data{};
    AnimGraphNodeTables tables;
    CQArray<AnimGraphGroupList> groupLists;
    OverrideTables* overrideTables = nullptr;  // only with the resource's override block
    FlaggedTables* flaggedTables = nullptr;    // only with the table flag and a flagged list
    CQArray<AnimGraphLayerDefinition*> layers;  // per layer record, owned; null when not compiled
    int32_t nodeCount = 0;
    int32_t actorNodeCount = 0;
    int32_t childTotal = 0;
    CQArray<int32_t> nodesOfType;
    CQArray<int32_t> childrenOfType;
    AnimGraphLayout layout;
    const bkResource* resource = nullptr;
    char name[kAnimGraphNameBytes] = {};
    int32_t recording = 0;
};
