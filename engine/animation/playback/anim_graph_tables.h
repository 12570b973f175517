#pragma once
// The graph data of an anim graph resource and the index tables built from it. The payload's
// bytes stay exactly as the package holds them: every offset is checked against the payload
// and resolved against its start when read, never written back. The tables map layer records
// to the anim graph resources holding their designer nodes, instance records to layers, and
// groups and references to the instances they name.

#include "engine/animation/anim_graph_resources.h"
#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct bkResource;
class AnimGraphLayerDefinition;

// How the graph code reads an anim graph payload (its layout: engine/resources/anim_graph_resources.h).
// The first word is the id instance records name (the resource's name hash); the fixed block
// is the graph data; the action-list table carries the flagged records and the reference
// table the override entries.
constexpr uint32_t kAnimGraphResourceIdOffset = 0;
constexpr uint32_t kAnimGraphNodeCountOffset = kAnimGraphPrimaryCount;
constexpr uint32_t kAnimGraphNodesOffset = kAnimGraphPrimaryEntries;
constexpr uint32_t kAnimGraphDataOffset = kAnimGraphFixedBlock;
constexpr uint32_t kAnimGraphFlaggedListOffset = kAnimGraphActionListTable;
constexpr uint32_t kAnimGraphOverrideBlockOffset = kAnimGraphReferenceTable;

// The graph data block.
constexpr uint32_t kGraphDataLayerCount = 0;
constexpr uint32_t kGraphDataInstanceCount = 4;
constexpr uint32_t kGraphDataGroupCount = 8;
constexpr uint32_t kGraphDataReferenceCount = 12;
constexpr uint32_t kGraphDataLayers = kAnimGraphFixedFirstOffset;
constexpr uint32_t kGraphDataInstances = kAnimGraphFixedFirstOffset + 4;
constexpr uint32_t kGraphDataGroups = kAnimGraphFixedFirstOffset + 8;
constexpr uint32_t kGraphDataReferences = kAnimGraphFixedFirstOffset + 12;
constexpr uint32_t kGraphDataBytes = kAnimGraphFixedBytes;

constexpr uint32_t kGraphLayerRecordBytes = 68;
constexpr uint32_t kGraphLayerNameHash = 64;
constexpr uint32_t kGraphInstanceRecordBytes = 76;
constexpr uint32_t kGraphInstanceId = 64;
constexpr uint32_t kGraphInstanceLayerId = 68;
constexpr uint32_t kGraphInstanceKey = 72;
constexpr uint32_t kGraphGroupRecordBytes = 12;
constexpr uint32_t kGraphGroupFirst = 0;
constexpr uint32_t kGraphGroupInstanceId = 4;
constexpr uint32_t kGraphGroupCapacity = 8;
constexpr uint32_t kGraphReferenceRecordBytes = 12;
constexpr uint32_t kGraphReferenceInstanceId = 0;
constexpr uint32_t kGraphReferenceGroupFirst = 4;
constexpr uint32_t kGraphReferenceGroupInstanceId = 8;

// Designer node records are the primary entries, their child entries the sub-entries.
constexpr uint32_t kDesignerNodeRecordBytes = kAnimGraphPrimaryBytes;
constexpr uint32_t kDesignerNodeId = kAnimGraphPrimaryId;
constexpr uint32_t kDesignerNodeBlob = kAnimGraphPrimaryBlob;
constexpr uint32_t kDesignerNodeChildCount = kAnimGraphPrimarySubCount;
constexpr uint32_t kDesignerNodeChildren = kAnimGraphPrimarySubEntries;
constexpr uint32_t kDesignerChildEntryBytes = kAnimGraphSubBytes;
constexpr uint32_t kDesignerChildNode = kAnimGraphSubRecord;
constexpr uint32_t kDesignerChildBlob = kAnimGraphSubBlob;

// Override entries: the layer resource name hash is the second word.
constexpr uint32_t kOverrideEntryBytes = kAnimGraphReferenceBytes;
constexpr uint32_t kOverrideEntryLayerHash = 4;
// Flagged records: {instance key, node id, value count, value blob, value blob array}.
constexpr uint32_t kFlaggedRecordBytes = kAnimGraphActionListBytes;
constexpr uint32_t kFlaggedInstanceKey = 0;
constexpr uint32_t kFlaggedNodeId = 4;
constexpr uint32_t kFlaggedValueCount = kAnimGraphActionListExtraCount;
constexpr uint32_t kFlaggedValue = kAnimGraphActionListBlob;
constexpr uint32_t kFlaggedValues = kAnimGraphActionListExtras;

// What the graph code needs of a loaded anim graph resource. By default it reads the type's
// resource record (AnimGraphResource): its payload, and the designer data its fix-up parsed
// from the blob stored at an offset.
struct AnimGraphResourcePort {
    // The payload as the package holds it; 0 when the resource has none.
    int (*payload)(const bkResource* resource, const uint8_t** bytes, uint32_t* size);
    // The designer data parsed from the action-list blob stored at this payload offset; null
    // when the blob was not parsed.
    const void* (*blobResult)(const bkResource* resource, uint32_t blobOffset);
};
extern AnimGraphResourcePort gAnimGraphResourcePort;

// A designer data record (made by the designer-data reader from a node's blob): the class's
// type-name hash first, the node's name text inline two words after it.
constexpr uint32_t kDesignerDataNameOffset = 8;
uint32_t DesignerDataTypeHash(const void* designerData);   // 0 for null
const char* DesignerDataName(const void* designerData);    // null for null

// A payload and one of its record arrays, checked: the count is not negative and the records
// lie inside the payload. Record i is at records + i x stride.
struct AnimGraphRecordArray {
    const uint8_t* records;
    int32_t count;
    uint32_t stride;

    const uint8_t* At(int32_t index) const { return records + uint32_t(index) * stride; }
};

// The graph data of an anim graph resource, checked against its payload.
struct AnimGraphData {
    const bkResource* resource;
    const uint8_t* payload;
    uint32_t size;
    AnimGraphRecordArray layers;
    AnimGraphRecordArray instances;
    AnimGraphRecordArray groups;
    AnimGraphRecordArray references;
    AnimGraphRecordArray overrides;  // count 0: the resource has no override block
    AnimGraphRecordArray flagged;    // count 0: no flagged record list
    int32_t hasOverrideBlock;
    int32_t hasFlaggedList;
};

// The designer nodes of one layer: an anim graph resource's node records, checked with their
// child entries against the payload.
struct AnimGraphLayerData {
    const bkResource* resource;  // null: the layer's resource is not loaded
    const uint8_t* payload;
    uint32_t size;
    uint32_t resourceId;
    AnimGraphRecordArray nodes;

    // The node's designer data (null without a blob or an unparsed one).
    const void* DesignerData(int32_t node) const;
    int32_t ChildCount(int32_t node) const;
    // Child entry k of the node (a stored 20-byte entry); null outside its entries.
    const uint8_t* ChildEntry(int32_t node, int32_t slot) const;
    // The index of the node record a child entry names, -1 when it names none of the layer's.
    int32_t ChildNodeIndex(const uint8_t* childEntry) const;
    const void* ChildDesignerData(const uint8_t* childEntry) const;
    // Designer data of a blob offset stored in the payload (0: none).
    const void* BlobData(uint32_t blobOffset) const;
};

// Null on success, else the reason the payload is refused (for the caller's one message).
const char* ReadAnimGraphData(const bkResource* resource, AnimGraphData* out);
const char* ReadAnimGraphLayerData(const bkResource* resource, AnimGraphLayerData* out);

// Two-word table entries. Layer entries hold the layer's designer nodes.
struct AnimGraphTableEntry {
    int32_t first;
    int32_t second;
};
struct AnimGraphLayerEntry {
    AnimGraphLayerData data;  // data.resource null: not loaded
    int32_t instanceCount;
};

class AnimGraphNodeTables {
public:
    AnimGraphNodeTables() = default;
    virtual ~AnimGraphNodeTables();
    AnimGraphNodeTables(const AnimGraphNodeTables&) = delete;
    AnimGraphNodeTables& operator=(const AnimGraphNodeTables&) = delete;

    // The four tables sized by the data's counts (layers unloaded, every index -1).
    void Build(const AnimGraphData* graphData, const AllocParams* params);
    // Fills the tables; null on success, else the reason (a layer resource whose payload
    // is refused).
    const char* Resolve(const bkResource* resource);
    void Release();

    const AnimGraphData* data = nullptr;
    CQArray<AnimGraphLayerEntry> layers;
    CQArray<AnimGraphTableEntry> instances;   // {layer index, override count}
    CQArray<AnimGraphTableEntry> groups;      // {instance index, second word of the definition}
    CQArray<AnimGraphTableEntry> references;  // {group index, instance index}
};

// Index of the first instance record with the key, or -1.
int32_t FindInstanceByKey(const AnimGraphData* graphData, uint32_t key);
// Index of the first entry whose first word is the key, or -1.
int32_t FindEntryByKey(const CQArray<AnimGraphTableEntry>& table, int32_t key);
// The node's index in the instance's layer (by node id), or -1.
int32_t FindNodeInLayer(const CQArray<AnimGraphLayerDefinition*>& layers, const AnimGraphNodeTables& tables,
                        uint32_t nodeId, int32_t instanceIndex);
int32_t FindNodeForKeys(const AnimGraphData* graphData, const CQArray<AnimGraphLayerDefinition*>& layers,
                        const AnimGraphNodeTables& tables, uint32_t nodeId, uint32_t key);

// Per instance: the override entries of its layer (stored 16-byte entries), and a second
// array kept empty. Both null for an instance without override entries.
struct AnimGraphOverrideRecord {
    CQArray<const uint8_t*>* entries;
    CQArray<const uint8_t*>* second;
};

class OverrideTables {
public:
    OverrideTables() = default;
    ~OverrideTables();
    OverrideTables(const OverrideTables&) = delete;
    OverrideTables& operator=(const OverrideTables&) = delete;

    void Build(const AnimGraphData* graphData, const CQArray<AnimGraphTableEntry>& instances,
               const AnimGraphNodeTables& tables, const AllocParams* params);
    void Fill(const AnimGraphData* graphData, const AnimGraphNodeTables& tables);
    void Release();

    CQArray<AnimGraphOverrideRecord> records;  // one per instance record once built
};

// Per layer instance, per node: the designer data that replaces the node's own, and for a
// node with children one replacement per child slot (null: keep the child's own).
struct AnimGraphFlaggedNode {
    const void* record;
    CQArray<const void*>* children;  // null for a node without children
};

class FlaggedTables {
public:
    FlaggedTables() = default;
    ~FlaggedTables();
    FlaggedTables(const FlaggedTables&) = delete;
    FlaggedTables& operator=(const FlaggedTables&) = delete;

    void Build(const bkResource* resource, const AnimGraphData* graphData,
               const CQArray<AnimGraphLayerDefinition*>& layers, const AnimGraphNodeTables& tables,
               const AllocParams* params);
    void Prepare(const AnimGraphData* graphData, const CQArray<AnimGraphLayerDefinition*>& layers,
                 const AnimGraphNodeTables& tables);
    void Release();

    // One per instance record; null for an instance without a compiled layer.
    CQArray<CQArray<AnimGraphFlaggedNode>*> instances;
};

// A table keyed by its entries' first word, with an overflow list for entries that did not
// fit its array.
struct AnimGraphKeyedEntry {
    uint32_t key;
    void* value;
    AnimGraphKeyedEntry* next;  // overflow list only
};
struct AnimGraphKeyedTable {
    CQArray<AnimGraphKeyedEntry> entries;
    AnimGraphKeyedEntry* overflow = nullptr;
};
// The first entry of the array with the key, else the first of the overflow list, else null.
const AnimGraphKeyedEntry* FindTableByKey(const AnimGraphKeyedTable& table, uint32_t key);
