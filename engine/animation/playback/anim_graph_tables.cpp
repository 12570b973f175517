#include "engine/animation/playback/anim_graph_tables.h"

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/graph_arrays.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"

#include <new>

AnimGraphResourcePort gAnimGraphResourcePort = {&AnimGraphPayload, &AnimGraphBlobResult};

using namespace anim_graph_alloc;

namespace {

// A stored offset and count of records, checked against the payload.
const char* ReadRecords(const uint8_t* payload, uint32_t size, uint32_t offset, int32_t count, uint32_t stride,
                        const char* what, AnimGraphRecordArray* out)
{
    *out = AnimGraphRecordArray{nullptr, 0, stride};
    if (count < 0)
        return what;
    if (count == 0)
        return nullptr;
    if (offset == 0 || offset > size || uint64_t(count) * stride > size - offset)
        return what;
    out->records = payload + offset;
    out->count = count;
    return nullptr;
}

// A {count, offset} table header at `at`, then its records.
const char* ReadTable(const uint8_t* payload, uint32_t size, uint32_t at, uint32_t stride, const char* what,
                      AnimGraphRecordArray* out, int32_t* present)
{
    *out = AnimGraphRecordArray{nullptr, 0, stride};
    *present = 0;
    const uint32_t table = bkReadU32(payload, at);
    if (table == 0)
        return nullptr;
    if (table > size || size - table < 8)
        return what;
    *present = 1;
    return ReadRecords(payload, size, bkReadU32(payload, table + 4), int32_t(bkReadU32(payload, table)),
                       stride, what, out);
}

} // namespace

uint32_t DesignerDataTypeHash(const void* designerData)
{
    return designerData != nullptr ? *static_cast<const uint32_t*>(designerData) : 0;
}

const char* DesignerDataName(const void* designerData)
{
    return designerData != nullptr ? static_cast<const char*>(designerData) + kDesignerDataNameOffset : nullptr;
}

const char* ReadAnimGraphData(const bkResource* resource, AnimGraphData* out)
{
    *out = AnimGraphData{};
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    if (resource == nullptr || gAnimGraphResourcePort.payload == nullptr ||
        gAnimGraphResourcePort.payload(resource, &payload, &size) == 0 || payload == nullptr)
        return "the resource has no payload";
    if (size < kAnimGraphHeaderBytes)
        return "the payload is shorter than its header";
    const uint32_t block = bkReadU32(payload, kAnimGraphDataOffset);
    if (block == 0)
        return "the payload has no graph data";
    if (block > size || size - block < kGraphDataBytes)
        return "the graph data lies outside the payload";
    AnimGraphData data{};
    data.resource = resource;
    data.payload = payload;
    data.size = size;
    const uint8_t* graph = payload + block;
    struct Array {
        uint32_t countAt;
        uint32_t offsetAt;
        uint32_t stride;
        const char* what;
        AnimGraphRecordArray* into;
    };
    const Array arrays[] = {
        {kGraphDataLayerCount, kGraphDataLayers, kGraphLayerRecordBytes, "bad layer records", &data.layers},
        {kGraphDataInstanceCount, kGraphDataInstances, kGraphInstanceRecordBytes, "bad instance records",
         &data.instances},
        {kGraphDataGroupCount, kGraphDataGroups, kGraphGroupRecordBytes, "bad group records", &data.groups},
        {kGraphDataReferenceCount, kGraphDataReferences, kGraphReferenceRecordBytes, "bad reference records",
         &data.references},
    };
    for (const Array& array : arrays) {
        if (const char* reason = ReadRecords(payload, size, bkReadU32(graph, array.offsetAt),
                                             int32_t(bkReadU32(graph, array.countAt)), array.stride,
                                             array.what, array.into))
            return reason;
    }
    if (const char* reason = ReadTable(payload, size, kAnimGraphOverrideBlockOffset, kOverrideEntryBytes,
                                       "a bad override block", &data.overrides, &data.hasOverrideBlock))
        return reason;
    if (const char* reason = ReadTable(payload, size, kAnimGraphFlaggedListOffset, kFlaggedRecordBytes,
                                       "a bad flagged record list", &data.flagged, &data.hasFlaggedList))
        return reason;
    // A flagged record's value array is read later, one offset per value: check it here.
    for (int32_t i = 0; i < data.flagged.count; ++i) {
        const uint8_t* record = data.flagged.At(i);
        AnimGraphRecordArray values{};
        if (ReadRecords(payload, size, bkReadU32(record, kFlaggedValues),
                        int32_t(bkReadU32(record, kFlaggedValueCount)), 4, "", &values) != nullptr)
            return "a flagged record's values lie outside the payload";
    }
    *out = data;
    return nullptr;
}

const char* ReadAnimGraphLayerData(const bkResource* resource, AnimGraphLayerData* out)
{
    *out = AnimGraphLayerData{};
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    if (resource == nullptr || gAnimGraphResourcePort.payload == nullptr ||
        gAnimGraphResourcePort.payload(resource, &payload, &size) == 0 || payload == nullptr)
        return "a layer resource has no payload";
    if (size < kAnimGraphHeaderBytes)
        return "a layer payload is shorter than its header";
    AnimGraphLayerData data{};
    data.resource = resource;
    data.payload = payload;
    data.size = size;
    data.resourceId = bkReadU32(payload, kAnimGraphResourceIdOffset);
    if (const char* reason = ReadRecords(payload, size, bkReadU32(payload, kAnimGraphNodesOffset),
                                         int32_t(bkReadU32(payload, kAnimGraphNodeCountOffset)),
                                         kDesignerNodeRecordBytes, "bad designer node records", &data.nodes))
        return reason;
    for (int32_t i = 0; i < data.nodes.count; ++i) {
        const uint8_t* node = data.nodes.At(i);
        const int32_t children = int32_t(bkReadU32(node, kDesignerNodeChildCount));
        AnimGraphRecordArray entries{};
        // The fix-up reads the child offset as 0 when there are no children.
        if (children != 0 &&
            ReadRecords(payload, size, bkReadU32(node, kDesignerNodeChildren), children,
                        kDesignerChildEntryBytes, "", &entries) != nullptr)
            return "a designer node's child entries lie outside the payload";
    }
    *out = data;
    return nullptr;
}

const void* AnimGraphLayerData::BlobData(uint32_t blobOffset) const
{
    if (blobOffset == 0 || resource == nullptr || gAnimGraphResourcePort.blobResult == nullptr)
        return nullptr;
    return gAnimGraphResourcePort.blobResult(resource, blobOffset);
}

const void* AnimGraphLayerData::DesignerData(int32_t node) const
{
    if (node < 0 || node >= nodes.count)
        return nullptr;
    return BlobData(bkReadU32(nodes.At(node), kDesignerNodeBlob));
}

int32_t AnimGraphLayerData::ChildCount(int32_t node) const
{
    if (node < 0 || node >= nodes.count)
        return 0;
    return int32_t(bkReadU32(nodes.At(node), kDesignerNodeChildCount));
}

const uint8_t* AnimGraphLayerData::ChildEntry(int32_t node, int32_t slot) const
{
    if (slot < 0 || slot >= ChildCount(node))
        return nullptr;
    return payload + bkReadU32(nodes.At(node), kDesignerNodeChildren) + uint32_t(slot) * kDesignerChildEntryBytes;
}

int32_t AnimGraphLayerData::ChildNodeIndex(const uint8_t* childEntry) const
{
    if (childEntry == nullptr || nodes.count == 0)
        return -1;
    const uint32_t target = bkReadU32(childEntry, kDesignerChildNode);
    const uint32_t first = uint32_t(nodes.records - payload);
    if (target < first)
        return -1;
    const uint32_t delta = target - first;
    if (delta % kDesignerNodeRecordBytes != 0 || delta / kDesignerNodeRecordBytes >= uint32_t(nodes.count))
        return -1;
    return int32_t(delta / kDesignerNodeRecordBytes);
}

const void* AnimGraphLayerData::ChildDesignerData(const uint8_t* childEntry) const
{
    return childEntry != nullptr ? BlobData(bkReadU32(childEntry, kDesignerChildBlob)) : nullptr;
}

AnimGraphNodeTables::~AnimGraphNodeTables()
{
    Release();
}

void AnimGraphNodeTables::Build(const AnimGraphData* graphData, const AllocParams* params)
{
    Release();
    data = graphData;
    const AnimGraphLayerEntry noLayer{};
    const AnimGraphTableEntry unresolved{-1, -1};
    const AnimGraphTableEntry noInstance{-1, 0};
    SizeArray(layers, uint32_t(graphData->layers.count), noLayer, params);
    SizeArray(instances, uint32_t(graphData->instances.count), noInstance, params);
    SizeArray(groups, uint32_t(graphData->groups.count), unresolved, params);
    SizeArray(references, uint32_t(graphData->references.count), unresolved, params);
}

const char* AnimGraphNodeTables::Resolve(const bkResource* resource)
{
    (void)resource;
    if (data == nullptr)
        return "the tables were not built";
    const AnimGraphData& graph = *data;
    const int language = bkGetLanguage();
    // 1. Each layer's designer nodes: the loaded anim graph resource of its name hash.
    for (uint32_t i = 0; i < layers.Count() && int32_t(i) < graph.layers.count; ++i) {
        AnimGraphLayerEntry& entry = layers[i];
        entry = AnimGraphLayerEntry{};
        const uint32_t hash = bkReadU32(graph.layers.At(int32_t(i)), kGraphLayerNameHash);
        const bkResource* found = bkFindResource(hash, kResourceANMG, language);
        if (found == nullptr)
            continue;
        if (const char* reason = ReadAnimGraphLayerData(found, &entry.data))
            return reason;
    }
    // 2. Each instance's layer: the first loaded layer with the instance's layer id.
    for (uint32_t i = 0; i < instances.Count() && int32_t(i) < graph.instances.count; ++i) {
        const uint32_t layerId = bkReadU32(graph.instances.At(int32_t(i)), kGraphInstanceLayerId);
        instances[i] = AnimGraphTableEntry{-1, 0};
        for (uint32_t l = 0; l < layers.Count(); ++l) {
            if (layers[l].data.resource != nullptr && layers[l].data.resourceId == layerId) {
                instances[i].first = int32_t(l);
                break;
            }
        }
    }
    // 3. Layer use counts.
    for (uint32_t i = 0; i < instances.Count(); ++i)
        if (instances[i].first >= 0)
            layers[uint32_t(instances[i].first)].instanceCount += 1;
    // 4. References: {group index, instance index}.
    for (uint32_t r = 0; r < references.Count() && int32_t(r) < graph.references.count; ++r) {
        const uint8_t* reference = graph.references.At(int32_t(r));
        const uint32_t instanceId = bkReadU32(reference, kGraphReferenceInstanceId);
        const uint32_t groupFirst = bkReadU32(reference, kGraphReferenceGroupFirst);
        const uint32_t groupInstance = bkReadU32(reference, kGraphReferenceGroupInstanceId);
        AnimGraphTableEntry entry{-1, -1};
        for (int32_t i = 0; i < graph.instances.count; ++i) {
            if (bkReadU32(graph.instances.At(i), kGraphInstanceId) == instanceId) {
                entry.second = i;
                break;
            }
        }
        for (int32_t g = 0; g < graph.groups.count; ++g) {
            const uint8_t* group = graph.groups.At(g);
            if (bkReadU32(group, kGraphGroupFirst) == groupFirst &&
                bkReadU32(group, kGraphGroupInstanceId) == groupInstance) {
                entry.first = g;
                break;
            }
        }
        references[r] = entry;
    }
    // 5. Groups: the instance of the group's instance id; the second word is the definition's.
    for (uint32_t g = 0; g < groups.Count() && int32_t(g) < graph.groups.count; ++g) {
        const uint32_t instanceId = bkReadU32(graph.groups.At(int32_t(g)), kGraphGroupInstanceId);
        groups[g] = AnimGraphTableEntry{-1, -1};
        for (int32_t i = 0; i < graph.instances.count; ++i) {
            if (bkReadU32(graph.instances.At(i), kGraphInstanceId) == instanceId) {
                groups[g].first = i;
                break;
            }
        }
    }
    // 6. Override counts: the override entries naming the hash of the instance's layer record.
    if (graph.hasOverrideBlock != 0) {
        for (uint32_t i = 0; i < instances.Count(); ++i) {
            if (instances[i].first < 0)
                continue;
            const uint32_t layerHash = bkReadU32(graph.layers.At(instances[i].first), kGraphLayerNameHash);
            int32_t count = 0;
            for (int32_t o = 0; o < graph.overrides.count; ++o)
                if (bkReadU32(graph.overrides.At(o), kOverrideEntryLayerHash) == layerHash)
                    ++count;
            instances[i].second = count;
        }
    }
    return nullptr;
}

void AnimGraphNodeTables::Release()
{
    layers.Clear();
    layers.Reserve(0);
    instances.Clear();
    instances.Reserve(0);
    groups.Clear();
    groups.Reserve(0);
    references.Clear();
    references.Reserve(0);
    data = nullptr;
}

int32_t FindInstanceByKey(const AnimGraphData* graphData, uint32_t key)
{
    if (graphData == nullptr)
        return -1;
    for (int32_t i = 0; i < graphData->instances.count; ++i)
        if (bkReadU32(graphData->instances.At(i), kGraphInstanceKey) == key)
            return i;
    return -1;
}

int32_t FindEntryByKey(const CQArray<AnimGraphTableEntry>& table, int32_t key)
{
    for (uint32_t i = 0; i < table.Count(); ++i)
        if (table[i].first == key)
            return int32_t(i);
    return -1;
}

int32_t FindNodeInLayer(const CQArray<AnimGraphLayerDefinition*>& layers, const AnimGraphNodeTables& tables,
                        uint32_t nodeId, int32_t instanceIndex)
{
    if (instanceIndex < 0 || uint32_t(instanceIndex) >= tables.instances.Count() || tables.data == nullptr)
        return -1;
    const int32_t layerIndex = tables.instances[uint32_t(instanceIndex)].first;
    if (layerIndex < 0)
        return -1;
    // The definition keeps one layer definition per layer record.
    if (uint32_t(layerIndex) >= layers.Count())
        return -1;
    const AnimGraphLayerDefinition* layer = layers[uint32_t(layerIndex)];
    return layer != nullptr && layer->compiled != 0 ? layer->FindNodeById(nodeId) : -1;
}

int32_t FindNodeForKeys(const AnimGraphData* graphData, const CQArray<AnimGraphLayerDefinition*>& layers,
                        const AnimGraphNodeTables& tables, uint32_t nodeId, uint32_t key)
{
    const int32_t instance = FindInstanceByKey(graphData, key);
    if (instance < 0)
        return -1;
    return FindNodeInLayer(layers, tables, nodeId, instance);
}

OverrideTables::~OverrideTables()
{
    Release();
}

void OverrideTables::Build(const AnimGraphData* graphData, const CQArray<AnimGraphTableEntry>& instances,
                           const AnimGraphNodeTables& tables, const AllocParams* params)
{
    (void)tables;
    Release();
    if (graphData == nullptr || graphData->hasOverrideBlock == 0 || graphData->overrides.count == 0)
        return;
    const AnimGraphOverrideRecord none{nullptr, nullptr};
    SizeArray(records, instances.Count(), none, params);
    const AllocParams& use = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
    for (uint32_t i = 0; i < records.Count(); ++i) {
        const int32_t count = instances[i].second;
        if (count <= 0)
            continue;
        void* first = bkAlloc(sizeof(CQArray<const uint8_t*>), &use, kAllocKindObject,
                              alignof(CQArray<const uint8_t*>), kUnknownFile, 0);
        void* second = bkAlloc(sizeof(CQArray<const uint8_t*>), &use, kAllocKindObject,
                               alignof(CQArray<const uint8_t*>), kUnknownFile, 0);
        if (first == nullptr || second == nullptr) {
            bkFree(first, 1);
            bkFree(second, 1);
            continue;
        }
        records[i].entries = new (first) CQArray<const uint8_t*>(use);
        records[i].second = new (second) CQArray<const uint8_t*>(use);
        records[i].entries->Reserve(uint32_t(count));
    }
}

void OverrideTables::Fill(const AnimGraphData* graphData, const AnimGraphNodeTables& tables)
{
    if (graphData == nullptr)
        return;
    for (uint32_t i = 0; i < records.Count() && i < tables.instances.Count(); ++i) {
        CQArray<const uint8_t*>* entries = records[i].entries;
        const int32_t layer = tables.instances[i].first;
        if (entries == nullptr || layer < 0)
            continue;
        const uint32_t layerHash = bkReadU32(graphData->layers.At(layer), kGraphLayerNameHash);
        for (int32_t o = 0; o < graphData->overrides.count; ++o) {
            const uint8_t* entry = graphData->overrides.At(o);
            if (bkReadU32(entry, kOverrideEntryLayerHash) == layerHash && entries->Count() < entries->Capacity())
                entries->PushBack(entry);
        }
    }
}

void OverrideTables::Release()
{
    for (uint32_t i = 0; i < records.Count(); ++i) {
        for (CQArray<const uint8_t*>* array : {records[i].entries, records[i].second}) {
            if (array == nullptr)
                continue;
            array->~CQArray<const uint8_t*>();
            bkFree(array, 1);
        }
    }
    records.Clear();
    records.Reserve(0);
}

FlaggedTables::~FlaggedTables()
{
    Release();
}

void FlaggedTables::Build(const bkResource* resource, const AnimGraphData* graphData,
                          const CQArray<AnimGraphLayerDefinition*>& layers, const AnimGraphNodeTables& tables,
                          const AllocParams* params)
{
    (void)resource;
    Release();
    if (graphData == nullptr || graphData->hasFlaggedList == 0)
        return;
    const AllocParams& use = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
    CQArray<AnimGraphFlaggedNode>* none = nullptr;
    SizeArray(instances, tables.instances.Count(), none, params);
    for (uint32_t i = 0; i < instances.Count(); ++i) {
        const int32_t layerIndex = tables.instances[i].first;
        if (layerIndex < 0 || uint32_t(layerIndex) >= tables.layers.Count())
            continue;
        const AnimGraphLayerDefinition* layer = uint32_t(layerIndex) < layers.Count() ? layers[uint32_t(layerIndex)] : nullptr;
        if (layer == nullptr || layer->compiled == 0)
            continue;
        void* block = bkAlloc(sizeof(CQArray<AnimGraphFlaggedNode>), &use, kAllocKindObject,
                              alignof(CQArray<AnimGraphFlaggedNode>), kUnknownFile, 0);
        if (block == nullptr)
            continue;
        auto* nodes = new (block) CQArray<AnimGraphFlaggedNode>(use);
        const AnimGraphFlaggedNode empty{nullptr, nullptr};
        nodes->Resize(uint32_t(layer->nodeCount), &empty);
        for (uint32_t n = 0; n < nodes->Count(); ++n) {
            const int32_t children = layer->data.ChildCount(int32_t(n));
            if (children <= 0)
                continue;
            void* sub = bkAlloc(sizeof(CQArray<const void*>), &use, kAllocKindObject, alignof(CQArray<const void*>),
                                kUnknownFile, 0);
            if (sub == nullptr)
                continue;
            auto* values = new (sub) CQArray<const void*>(use);
            const void* noValue = nullptr;
            values->Resize(uint32_t(children), &noValue);
            (*nodes)[n].children = values;
        }
        instances[i] = nodes;
    }
}

void FlaggedTables::Prepare(const AnimGraphData* graphData, const CQArray<AnimGraphLayerDefinition*>& layers,
                            const AnimGraphNodeTables& tables)
{
    if (graphData == nullptr)
        return;
    for (int32_t r = 0; r < graphData->flagged.count; ++r) {
        const uint8_t* record = graphData->flagged.At(r);
        const int32_t instance = FindInstanceByKey(graphData, bkReadU32(record, kFlaggedInstanceKey));
        if (instance < 0 || uint32_t(instance) >= instances.Count() || instances[uint32_t(instance)] == nullptr)
            continue;
        const int32_t node = FindNodeInLayer(layers, tables, bkReadU32(record, kFlaggedNodeId), instance);
        CQArray<AnimGraphFlaggedNode>& nodes = *instances[uint32_t(instance)];
        if (node < 0 || uint32_t(node) >= nodes.Count())
            continue;
        AnimGraphFlaggedNode& entry = nodes[uint32_t(node)];
        // The records' blobs were parsed with this resource: read them through it.
        AnimGraphLayerData own{};
        own.resource = graphData->resource;
        entry.record = own.BlobData(bkReadU32(record, kFlaggedValue));
        if (entry.children == nullptr)
            continue;
        const uint32_t count = bkReadU32(record, kFlaggedValueCount);
        const uint32_t array = bkReadU32(record, kFlaggedValues);
        // Never more values than the node has child slots.
        for (uint32_t k = 0; k < count && k < entry.children->Count(); ++k)
            (*entry.children)[k] = own.BlobData(bkReadU32(graphData->payload, array + 4 * k));
    }
}

void FlaggedTables::Release()
{
    for (uint32_t i = 0; i < instances.Count(); ++i) {
        CQArray<AnimGraphFlaggedNode>* nodes = instances[i];
        if (nodes == nullptr)
            continue;
        for (uint32_t n = 0; n < nodes->Count(); ++n) {
            if ((*nodes)[n].children == nullptr)
                continue;
            (*nodes)[n].children->~CQArray<const void*>();
            bkFree((*nodes)[n].children, 1);
        }
        nodes->~CQArray<AnimGraphFlaggedNode>();
        bkFree(nodes, 1);
    }
    instances.Clear();
    instances.Reserve(0);
}

const AnimGraphKeyedEntry* FindTableByKey(const AnimGraphKeyedTable& table, uint32_t key)
{
    for (uint32_t i = 0; i < table.entries.Count(); ++i)
        if (table.entries[i].key == key)
            return &table.entries[i];
    for (const AnimGraphKeyedEntry* entry = table.overflow; entry != nullptr; entry = entry->next)
        if (entry->key == key)
            return entry;
    return nullptr;
}
