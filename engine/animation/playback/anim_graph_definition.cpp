#include "engine/animation/playback/anim_graph_definition.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/graph_arrays.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

using namespace anim_graph_alloc;

// Allocates and constructs an object with the parameters; null when the memory is refused.
template <typename T>
T* NewWith(const AllocParams* params)
{
    void* block = bkAlloc(sizeof(T), &ParamsOrDefault(params), kAllocKindObject, alignof(T), kUnknownFile, 0);
    return block != nullptr ? new (block) T() : nullptr;
}

template <typename T>
void DeleteWith(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    bkFree(object, 1);
}

// A run's last byte as a 64-bit number, so that a payload's counts cannot wrap the cursor.
int64_t RunEnd(int32_t cursor, int32_t count, int32_t size, int32_t stride, int32_t alignment)
{
    if (count <= 0)
        return cursor;
    return int64_t(cursor) + alignment + size + int64_t(stride) * (count - 1);
}

void ClearLayout(AnimGraphLayout& layout)
{
    layout.nodeBlockBytes = 0;
    layout.placementTotal = 0;
    layout.paddingAndSlackTotal = 0;
    layout.paddingTotal = 0;
    layout.stateRunTotal = 0;
    layout.nodeStateTotal = 0;
    layout.childStateTotal = 0;
    FreeArray(layout.nodeStateOffsets);
    FreeArray(layout.childStateOffsets);
    layout.maxAlignment = 0;
}

int32_t Alignment(uint8_t alignment)
{
    return alignment != 0 ? alignment : 1;
}

// A stride below the element's size would overlap its neighbours: such a stride means "packed".
int32_t Stride(uint16_t stride, uint16_t size)
{
    return stride < size ? size : stride;
}

} // namespace

LayoutRun LayoutRun::Place(int32_t cursor, int32_t count, int32_t size, int32_t stride, int32_t alignment)
{
    LayoutRun run{};
    if (count <= 0) {
        run.end = cursor;
        run.aligned = -1;
        return run;
    }
    const int32_t align = alignment > 0 ? alignment : 1;
    const int32_t span = size + stride * (count - 1);
    const int32_t slack = span - size * count;
    const int32_t aligned = (cursor + align - 1) & ~(align - 1);
    run.end = aligned + span;
    run.aligned = aligned;
    run.span = span;
    run.bytes = run.end - cursor;
    run.padding = aligned - cursor;
    run.paddingAndSlack = run.padding + slack;
    return run;
}

AnimGraphLayerDefinition::~AnimGraphLayerDefinition()
{
    Release();
    FreeArray(layout.placements);
}

void AnimGraphLayerDefinition::Compile(const AnimGraphLayerData& layerData, const ActorData* actorData,
                                       int layoutFlag, const AllocParams* params, int32_t pointerWidth)
{
    Release();
    data = layerData;
    const int32_t n = layerData.nodes.count;
    nodeCount = n;
    actorNodeCount = actorData != nullptr ? actorData->nodeCount : 0;

    const uint8_t* noRecord = nullptr;
    const char* noName = nullptr;
    const AnimGraphNodeEntry noEntry{-1, 0, -1, -1, 0};
    SizeArray(nodeRecords, uint32_t(n), noRecord, params);
    SizeArray(nodeNames, uint32_t(n), noName, params);
    SizeArray(nodeEntries, uint32_t(n), noEntry, params);
    if (nodeRecords.Count() != uint32_t(n) || nodeNames.Count() != uint32_t(n) ||
        nodeEntries.Count() != uint32_t(n)) {
        Release();
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        nodeRecords[uint32_t(i)] = layerData.nodes.At(i);
        nodeNames[uint32_t(i)] = DesignerDataName(layerData.DesignerData(i));
    }

    rootIndex = n > 0 ? layerData.ChildNodeIndex(layerData.ChildEntry(0, 0)) : -1;

    // Types first: a child slot looks through a child of no registered type.
    childTotal = 0;
    for (int32_t i = 0; i < n; ++i) {
        AnimGraphNodeEntry& entry = nodeEntries[uint32_t(i)];
        entry.typeHash = DesignerDataTypeHash(layerData.DesignerData(i));
        entry.typeIndex = entry.typeHash != 0 ? FindDesignerNodeType(entry.typeHash) : -1;
        entry.childCount = entry.typeHash == kDesignerGraphNodeReferenceHash ? 1 : layerData.ChildCount(i);
        childTotal += entry.childCount;
    }

    const AnimGraphChildRecord noChild{-1, -1, -1, 0};
    SizeArray(childRecords, uint32_t(childTotal), noChild, params);
    uint32_t next = 0;
    for (int32_t i = 0; i < n && next < childRecords.Count(); ++i) {
        const AnimGraphNodeEntry& entry = nodeEntries[uint32_t(i)];
        for (int32_t k = 0; k < entry.childCount && next < childRecords.Count(); ++k) {
            // A Reference node's slot exists even when its record has no child entry.
            int32_t child = layerData.ChildNodeIndex(layerData.ChildEntry(i, k));
            if (child >= 0 && nodeEntries[uint32_t(child)].typeIndex < 0)
                child = layerData.ChildNodeIndex(layerData.ChildEntry(child, 0));
            childRecords[next++] = AnimGraphChildRecord{entry.typeIndex, i, child, k};
        }
    }

    const int32_t typeCount = GetDesignerNodeTypeCount();
    const int32_t zero = 0;
    SizeArray(nodesOfType, uint32_t(typeCount), zero, params);
    SizeArray(childrenOfType, uint32_t(typeCount), zero, params);
    for (int32_t i = 0; i < n; ++i) {
        AnimGraphNodeEntry& entry = nodeEntries[uint32_t(i)];
        const int32_t t = entry.typeIndex;
        if (t < 0 || uint32_t(t) >= nodesOfType.Count()) {
            entry.ordinal = -1;
            entry.firstChildOrdinal = -1;
            continue;
        }
        entry.ordinal = nodesOfType[uint32_t(t)]++;
        entry.firstChildOrdinal = childrenOfType[uint32_t(t)];
        childrenOfType[uint32_t(t)] += entry.childCount;
    }

    ResetArray(layout.placements, params);
    ResetArray(layout.nodeStateOffsets, params);
    ResetArray(layout.childStateOffsets, params);
    compiled = 1;
    Layout(layoutFlag, pointerWidth);
}

void AnimGraphLayerDefinition::Layout(int layoutFlag, int32_t pointerWidth)
{
    ClearLayout(layout);
    oversized = 0;
    layout.maxAlignment = uint16_t(GetDesignerNodeMaxAlignment());
    const int32_t typeCount = GetDesignerNodeTypeCount();

    if (layoutFlag != 0) {
        const int32_t none = 0;
        layout.nodeStateOffsets.Resize(uint32_t(typeCount), &none);
        layout.childStateOffsets.Resize(uint32_t(typeCount), &none);
        int32_t cursor = 0;
        struct StateRun {
            const CQArray<int32_t>* counts;
            CQArray<int32_t>* offsets;
            int32_t* total;
            bool child;
        };
        const StateRun runs[] = {{&nodesOfType, &layout.nodeStateOffsets, &layout.nodeStateTotal, false},
                                 {&childrenOfType, &layout.childStateOffsets, &layout.childStateTotal, true}};
        for (const StateRun& state : runs) {
            for (int32_t t = 0; t < typeCount && uint32_t(t) < state.counts->Count() &&
                                uint32_t(t) < state.offsets->Count();
                 ++t) {
                const DesignerNodeType* type = GetDesignerNodeType(t);
                const int32_t count = (*state.counts)[uint32_t(t)];
                const uint16_t size = state.child ? type->childStateSize : type->sizeB;
                const int32_t stride = Stride(state.child ? type->childStateStride : type->stateStride, size);
                const int32_t align = Alignment(type->alignments[state.child ? 2 : 1]);
                if (RunEnd(cursor, count, size, stride, align) > INT32_MAX) {
                    oversized = 1;
                    break;
                }
                const LayoutRun run = LayoutRun::Place(cursor, count, size, stride, align);
                (*state.offsets)[uint32_t(t)] = run.aligned;
                *state.total += run.bytes;
                cursor = run.end;
            }
        }
        layout.stateRunTotal = layout.nodeStateTotal + layout.childStateTotal;
    }

    const AnimGraphNodePlacement unplaced{0, 0, 0, 0};
    layout.placements.Clear();
    layout.placements.Resize(uint32_t(nodeCount), &unplaced);
    const int32_t linkSize = AnimGraphChildLinkSize(pointerWidth);
    int32_t cursor = layout.nodeBlockBytes;
    for (int32_t i = 0; i < nodeCount && uint32_t(i) < layout.placements.Count() && oversized == 0; ++i) {
        const AnimGraphNodeEntry& entry = nodeEntries[uint32_t(i)];
        if (entry.typeIndex < 0)
            continue;
        const DesignerNodeType* type = GetDesignerNodeType(entry.typeIndex);
        struct Run {
            int32_t count;
            int32_t size;
            int32_t stride;
            int32_t alignment;
        };
        const Run runs[] = {
            {1, type->sizeA, Stride(type->objectStride, type->sizeA), Alignment(type->alignments[0])},
            {1, type->sizeB, Stride(type->stateStride, type->sizeB), Alignment(type->alignments[1])},
            {entry.childCount, linkSize, linkSize, pointerWidth},
            {entry.childCount, type->childExtraSize, Stride(type->childExtraStride, type->childExtraSize),
             Alignment(type->childExtraAlignment)},
        };
        int32_t offsets[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            // Offsets past 16 bits would wrap: stop placing, the layer gets no instance.
            if (RunEnd(cursor, runs[r].count, runs[r].size, runs[r].stride, runs[r].alignment) >
                kAnimGraphMaxNodeBlockBytes) {
                oversized = 1;
                break;
            }
            const LayoutRun run = LayoutRun::Place(cursor, runs[r].count, runs[r].size, runs[r].stride,
                                                   runs[r].alignment);
            offsets[r] = run.aligned > 0 ? run.aligned : 0;
            layout.placementTotal += run.bytes;
            layout.paddingTotal += run.padding;
            layout.paddingAndSlackTotal += run.paddingAndSlack;
            cursor = run.end;
        }
        if (oversized != 0)
            break;
        AnimGraphNodePlacement& placement = layout.placements[uint32_t(i)];
        placement.objectOffset = offsets[0];
        placement.dataOffset = uint16_t(offsets[1]);
        placement.childLinkOffset = uint16_t(offsets[2]);
        placement.childExtraOffset = uint16_t(offsets[3]);
    }
    layout.nodeBlockBytes += layout.placementTotal;
    if (oversized != 0) {
        bkMessage("AnimGraphLayerDefinition::Compile: the nodes of layer %08x need more than %d bytes; the layer "
                  "gets no instance\n",
                  data.resourceId, kAnimGraphMaxNodeBlockBytes);
        const AnimGraphNodePlacement none{0, 0, 0, 0};
        for (uint32_t i = 0; i < layout.placements.Count(); ++i)
            layout.placements[i] = none;
    }
}

void AnimGraphLayerDefinition::Release()
{
    FreeArray(layout.nodeStateOffsets);
    FreeArray(layout.childStateOffsets);
    FreeArray(nodesOfType);
    FreeArray(childrenOfType);
    FreeArray(nodeRecords);
    FreeArray(nodeNames);
    FreeArray(nodeEntries);
    FreeArray(childRecords);
    nodeCount = 0;
    childTotal = 0;
    rootIndex = -1;
    compiled = 0;
    oversized = 0;
}

int32_t AnimGraphLayerDefinition::FindNodeById(uint32_t id) const
{
    for (uint32_t i = 0; i < nodeRecords.Count(); ++i)
        if (nodeRecords[i] != nullptr && bkReadU32(nodeRecords[i], kDesignerNodeId) == id)
            return int32_t(i);
    return -1;
}

int32_t AnimGraphGroupList::FindMemberByLayerId(uint32_t layerResourceId) const
{
    for (int32_t i = 0; i < filled && uint32_t(i) < members.Count(); ++i)
        if (members[uint32_t(i)].layerResourceId == layerResourceId)
            return i;
    return -1;
}

int32_t AnimGraphGroupList::FindMemberByInstanceKey(uint32_t instanceKey) const
{
    for (int32_t i = 0; i < filled && uint32_t(i) < members.Count(); ++i)
        if (members[uint32_t(i)].instanceKey == instanceKey)
            return i;
    return -1;
}

const AnimGraphMemberPair* AnimGraphGroupList::FindPair(uint32_t first, uint32_t second) const
{
    for (uint32_t i = 0; i < pairs.Count(); ++i)
        if (pairs[i].first == first && pairs[i].second == second)
            return &pairs[i];
    return nullptr;
}

AnimGraphDefinition::~AnimGraphDefinition()
{
    Release();
}

int AnimGraphDefinition::Build(const bkResource* graphResource, const ActorData* actorData, const char* graphName,
                               int tableFlag, int recordingFlag, const AllocParams* params)
{
    Release();
    // 1. The resource and its graph data, checked before anything is read from it.
    if (const char* reason = ReadAnimGraphData(graphResource, &data)) {
        bkMessage("AnimGraphDefinition::Build: %s\n", reason);
        data = AnimGraphData{};
        return 0;
    }
    resource = graphResource;
    recording = recordingFlag;
    std::strncpy(name, graphName != nullptr ? graphName : "", sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';

    // 2. The layer array.
    AnimGraphLayerDefinition* noLayer = nullptr;
    SizeArray(layers, uint32_t(data.layers.count), noLayer, params);

    // 3. The node tables.
    tables.Build(&data, params);
    if (const char* reason = tables.Resolve(graphResource)) {
        bkMessage("AnimGraphDefinition::Build: %s\n", reason);
        Release();
        return 0;
    }

    // 4. Every layer with designer nodes, in layer order.
    for (uint32_t l = 0; l < layers.Count() && l < tables.layers.Count(); ++l) {
        if (tables.layers[l].data.resource == nullptr)
            continue;
        AnimGraphLayerDefinition* layer = NewWith<AnimGraphLayerDefinition>(params);
        if (layer == nullptr)
            continue;
        layer->Compile(tables.layers[l].data, actorData, recordingFlag, params);
        layers[l] = layer;
    }

    // 5. A group is known by its record's first word and the key of its instance.
    for (uint32_t g = 0; g < tables.groups.Count(); ++g) {
        const int32_t instance = tables.groups[g].first;
        if (instance >= 0)
            tables.groups[g].second = int32_t(bkReadU32(data.instances.At(instance), kGraphInstanceKey));
    }

    // 6. Group lists and their member records. A group can hold at most one member per
    // reference, whatever capacity its record claims.
    ResetArray(groupLists, params);
    groupLists.Reserve(uint32_t(data.groups.count));
    for (int32_t g = 0; g < data.groups.count && groupLists.Capacity() == uint32_t(data.groups.count); ++g) {
        groupLists.Resize(uint32_t(g) + 1, nullptr);
        AnimGraphGroupList& list = groupLists[uint32_t(g)];
        ResetArray(list.members, params);
        ResetArray(list.pairs, params);
        int32_t capacity = int32_t(bkReadU32(data.groups.At(g), kGraphGroupCapacity));
        if (capacity < 0)
            capacity = 0;
        if (capacity > data.references.count)
            capacity = data.references.count;
        const AnimGraphGroupMember empty{0, -1, 0, -1};
        list.members.Resize(uint32_t(capacity), &empty);
    }
    for (uint32_t r = 0; r < tables.references.Count(); ++r) {
        const int32_t g = tables.references[r].first;
        const int32_t e = tables.references[r].second;
        if (g < 0 || uint32_t(g) >= groupLists.Count())
            continue;
        AnimGraphGroupList& list = groupLists[uint32_t(g)];
        if (uint32_t(list.filled) >= list.members.Count())
            continue;
        AnimGraphGroupMember member{0, e, 0, -1};
        if (e >= 0) {
            member.instanceKey = bkReadU32(data.instances.At(e), kGraphInstanceKey);
            member.layerIndex = tables.instances[uint32_t(e)].first;
            if (member.layerIndex >= 0)
                member.layerResourceId = tables.layers[uint32_t(member.layerIndex)].data.resourceId;
        }
        list.members[uint32_t(list.filled++)] = member;
    }

    // 7. Override tables.
    if (data.hasOverrideBlock != 0) {
        overrideTables = NewWith<OverrideTables>(params);
        if (overrideTables != nullptr) {
            overrideTables->Build(&data, tables.instances, tables, params);
            overrideTables->Fill(&data, tables);
        }
    }

    // 8. Totals over the instances' layers.
    nodeCount = 0;
    actorNodeCount = actorData != nullptr ? actorData->nodeCount : 0;
    childTotal = 0;
    ClearLayout(layout);
    const int32_t typeCount = GetDesignerNodeTypeCount();
    const int32_t zero = 0;
    SizeArray(nodesOfType, uint32_t(typeCount), zero, params);
    SizeArray(childrenOfType, uint32_t(typeCount), zero, params);
    for (uint32_t i = 0; i < tables.instances.Count(); ++i) {
        const AnimGraphLayerDefinition* layer = LayerOfInstance(int32_t(i));
        if (layer == nullptr || !layer->CanInstance())
            continue;
        nodeCount += layer->nodeCount;
        childTotal += layer->childTotal;
        layout.nodeBlockBytes += layer->layout.nodeBlockBytes;
        layout.paddingAndSlackTotal += layer->layout.paddingAndSlackTotal;
        layout.paddingTotal += layer->layout.paddingTotal;
        for (uint32_t t = 0; t < nodesOfType.Count() && t < layer->nodesOfType.Count(); ++t) {
            nodesOfType[t] += layer->nodesOfType[t];
            childrenOfType[t] += layer->childrenOfType[t];
        }
        actorNodeCount = layer->actorNodeCount;
    }

    // 9. Flagged tables.
    if (tableFlag != 0 && data.hasFlaggedList != 0) {
        flaggedTables = NewWith<FlaggedTables>(params);
        if (flaggedTables != nullptr) {
            flaggedTables->Build(graphResource, &data, layers, tables, params);
            flaggedTables->Prepare(&data, layers, tables);
        }
    }
    return 1;
}

void AnimGraphDefinition::Release()
{
    DeleteWith(flaggedTables);
    flaggedTables = nullptr;
    for (uint32_t l = 0; l < layers.Count(); ++l) {
        DeleteWith(layers[l]);
        layers[l] = nullptr;
    }
    FreeArray(nodesOfType);
    FreeArray(childrenOfType);
    DeleteWith(overrideTables);
    overrideTables = nullptr;
    FreeArray(groupLists);
    FreeArray(layers);
    tables.Release();
    ClearLayout(layout);
    FreeArray(layout.placements);
    nodeCount = 0;
    childTotal = 0;
    resource = nullptr;
    data = AnimGraphData{};
    name[0] = '\0';
}

int32_t AnimGraphDefinition::FindLayerIndex(uint32_t resourceId) const
{
    for (uint32_t l = 0; l < layers.Count(); ++l)
        if (layers[l] != nullptr && layers[l]->compiled != 0 && layers[l]->data.resourceId == resourceId)
            return int32_t(l);
    return -1;
}

AnimGraphLayerDefinition* AnimGraphDefinition::FindLayer(uint32_t resourceId) const
{
    const int32_t index = FindLayerIndex(resourceId);
    return index >= 0 ? layers[uint32_t(index)] : nullptr;
}

AnimGraphNodeKey AnimGraphDefinition::FindNodeByName(const char* nodeName) const
{
    if (nodeName == nullptr)
        return AnimGraphNodeKey{0, 0};
    for (uint32_t i = 0; i < tables.instances.Count(); ++i) {
        const AnimGraphLayerDefinition* layer = LayerOfInstance(int32_t(i));
        if (layer == nullptr)
            continue;
        for (uint32_t n = 0; n < layer->nodeNames.Count(); ++n) {
            const char* candidate = layer->nodeNames[n];
            if (candidate != nullptr && std::strcmp(candidate, nodeName) == 0)
                return AnimGraphNodeKey{bkReadU32(layer->nodeRecords[n], kDesignerNodeId),
                                        bkReadU32(data.instances.At(int32_t(i)), kGraphInstanceKey)};
        }
    }
    return AnimGraphNodeKey{0, 0};
}

int32_t AnimGraphDefinition::FindNodeById(const AnimGraphLayerDefinition* layer, uint32_t id)
{
    return layer != nullptr ? layer->FindNodeById(id) : -1;
}

int32_t AnimGraphDefinition::FindGroup(uint32_t key1, uint32_t key2) const
{
    for (uint32_t g = 0; g < tables.groups.Count() && int32_t(g) < data.groups.count; ++g)
        if (tables.groups[g].first >= 0 && bkReadU32(data.groups.At(int32_t(g)), kGraphGroupFirst) == key1 &&
            uint32_t(tables.groups[g].second) == key2)
            return int32_t(g);
    return -1;
}

int32_t AnimGraphDefinition::AddGroupMember(uint32_t first, uint32_t second, uint32_t key1, uint32_t key2)
{
    const int32_t g = FindGroup(key1, key2);
    if (g < 0 || uint32_t(g) >= groupLists.Count())
        return -1;
    groupLists[uint32_t(g)].pairs.PushBack(AnimGraphMemberPair{first, second});
    return g;
}

int32_t AnimGraphDefinition::RemoveGroupMember(uint32_t first, uint32_t second, uint32_t key1, uint32_t key2)
{
    const int32_t g = FindGroup(key1, key2);
    if (g < 0 || uint32_t(g) >= groupLists.Count())
        return -1;
    CQArray<AnimGraphMemberPair>& pairs = groupLists[uint32_t(g)].pairs;
    for (uint32_t i = 0; i < pairs.Count(); ++i) {
        if (pairs[i].first == first && pairs[i].second == second) {
            pairs.EraseRange(&pairs[i], &pairs[i]);
            break;
        }
    }
    return g;
}

AnimGraphLayerDefinition* AnimGraphDefinition::LayerOfInstance(int32_t instanceEntry) const
{
    if (instanceEntry < 0 || uint32_t(instanceEntry) >= tables.instances.Count())
        return nullptr;
    const int32_t layer = tables.instances[uint32_t(instanceEntry)].first;
    if (layer < 0 || uint32_t(layer) >= layers.Count())
        return nullptr;
    AnimGraphLayerDefinition* definition = layers[uint32_t(layer)];
    return definition != nullptr && definition->compiled != 0 ? definition : nullptr;
}

const AnimGraphOverrideRecord* AnimGraphDefinition::OverrideOfInstance(int32_t instanceEntry) const
{
    if (overrideTables == nullptr || instanceEntry < 0 ||
        uint32_t(instanceEntry) >= overrideTables->records.Count())
        return nullptr;
    return &overrideTables->records[uint32_t(instanceEntry)];
}

const CQArray<AnimGraphFlaggedNode>* AnimGraphDefinition::FlaggedOfInstance(int32_t instanceEntry) const
{
    if (flaggedTables == nullptr || instanceEntry < 0 || uint32_t(instanceEntry) >= flaggedTables->instances.Count())
        return nullptr;
    return flaggedTables->instances[uint32_t(instanceEntry)];
}
