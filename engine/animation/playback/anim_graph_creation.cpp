#include "engine/animation/playback/anim_graph_creation.h"

#include "engine/animation/playback/graph_arrays.h"
#include "engine/animation/playback/playback_memory.h"
#include "platform/kernel/base/byte_order.h"

#include <cstring>
#include <new>

using namespace anim_graph_alloc;

namespace {

// The type record of a node type index, null for -1 or an index outside the table.
const DesignerNodeType* TypeAt(int32_t type)
{
    return type >= 0 ? GetDesignerNodeType(type) : nullptr;
}

// Runs `call` for the base chain of the type, root first. A base chain that loops (a faulty
// table) is cut after as many steps as the table has types.
template <class Call>
void RunChain(int32_t type, Call call)
{
    const int32_t count = GetDesignerNodeTypeCount();
    int32_t chain[64];
    int32_t depth = 0;
    for (int32_t t = type; t >= 0 && depth < count && depth < 64; ++depth) {
        const DesignerNodeType* record = TypeAt(t);
        if (record == nullptr)
            break;
        chain[depth] = t;
        t = record->baseIndex;
    }
    for (int32_t i = depth - 1; i >= 0; --i)
        call(*TypeAt(chain[i]));
}

bool IsReferenceType(const AnimGraphNodeEntry& entry)
{
    return entry.typeHash == kDesignerGraphNodeReferenceHash;
}

} // namespace

AnimGraphWorkspaceLists WorkspaceListsOf(PlaybackWorkspace* workspace)
{
    AnimGraphWorkspaceLists lists{};
    if (workspace == nullptr)
        return lists;
    lists.context = workspace->context;
    lists.postedEvents = &workspace->postedEvents;
    lists.workspaceWord = &workspace->creationWord;
    lists.requests = &workspace->requests;
    lists.eventRecords = &workspace->eventRecords;
    lists.workspaceArray = &workspace->graphArray;
    return lists;
}

void RunBeginChain(int32_t type, void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                   DesignerGraphNode* node, const void* designerData, int32_t index, const AllocParams* params)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.begin != nullptr)
            t.begin(owner, graph, layer, node, designerData, index, params);
    });
}

void RunEndChain(int32_t type, void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                 DesignerGraphNode* node, int32_t index)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.end != nullptr)
            t.end(owner, graph, layer, node, index);
    });
}

void RunConnectNodeChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                         const void* designerData, const uint8_t* nodeRecord, int32_t index)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.connectNode != nullptr)
            t.connectNode(owner, graph, node, designerData, nodeRecord, index);
    });
}

void RunConnectNodeDataChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                             void* nodeData, const void* designerData, int32_t index)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.connectNodeData != nullptr)
            t.connectNodeData(owner, graph, node, nodeData, designerData, 0, index);
    });
}

void RunConnectChildChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                          DesignerChildLink* link, const void* childDesignerData, const uint8_t* childEntry,
                          int32_t index, int32_t slot)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.connectChild != nullptr)
            t.connectChild(owner, graph, node, link, childDesignerData, childEntry, index, slot);
    });
}

void RunConnectChildStateChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                               DesignerChildLink* link, void* childState, const void* childDesignerData,
                               const uint8_t* childEntry, int32_t index, int32_t slot)
{
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.connectChildState != nullptr)
            t.connectChildState(owner, graph, node, link, childState, childDesignerData, childEntry, index, slot);
    });
}

bool TypeConnectsChildren(int32_t type)
{
    bool connects = false;
    RunChain(type, [&](const DesignerNodeType& t) {
        if (t.connectChild != nullptr || t.connectChildState != nullptr)
            connects = true;
    });
    return connects;
}

AnimGraphLayerInstance* CreateLayerInstance(void* owner, AnimGraphRuntime* graph,
                                            const AnimGraphLayerDefinition* layer, uint32_t instanceKey,
                                            const AnimGraphOverrideRecord* overrides, Actor* actor,
                                            const AllocParams* params)
{
    (void)actor;
    if (layer == nullptr || !layer->CanInstance())
        return nullptr;
    const AllocParams& use = ParamsOrDefault(params);

    // 1. The instance and its node object array.
    void* memory = bkAlloc(sizeof(AnimGraphLayerInstance), &use, kAllocKindObject, alignof(AnimGraphLayerInstance),
                           kUnknownFile, 0);
    if (memory == nullptr)
        return nullptr;
    auto* instance = new (memory) AnimGraphLayerInstance();
    const int32_t n = layer->nodeCount;
    if (instance->Init(n, &use) == 0) {
        instance->~AnimGraphLayerInstance();
        bkFree(instance, 1);
        return nullptr;
    }

    // 2. One block for every node object, node state, child link and child extra. An empty
    // layout still gets its (empty) block, so that every instance owns exactly one.
    const AnimGraphLayout& layout = layer->layout;
    const size_t blockBytes = size_t(layout.nodeBlockBytes > 0 ? layout.nodeBlockBytes : 0);
    instance->nodeBlock = static_cast<uint8_t*>(
        bkAlloc(blockBytes > 0 ? blockBytes : 1, &use, kAllocKindRaw, layout.maxAlignment, kUnknownFile, 0));
    if (instance->nodeBlock == nullptr) {
        instance->~AnimGraphLayerInstance();
        bkFree(instance, 1);
        return nullptr;
    }
    std::memset(instance->nodeBlock, 0, blockBytes > 0 ? blockBytes : 1);
    uint8_t* block = instance->nodeBlock;

    // 3, 4. Nodes of registered types, in node order, with their ids, names and key.
    for (int32_t j = 0; j < n; ++j) {
        const AnimGraphNodeEntry& entry = layer->nodeEntries[uint32_t(j)];
        const DesignerNodeType* type = TypeAt(entry.typeIndex);
        if (type == nullptr || type->constructNode == nullptr)
            continue;
        const AnimGraphNodePlacement& place = layout.placements[uint32_t(j)];
        DesignerGraphNode* node = type->constructNode(block + place.objectOffset);
        if (node == nullptr)
            continue;
        instance->nodes[uint32_t(j)] = node;
        node->nodeData = type->sizeB != 0 ? block + place.dataOffset : nullptr;
        node->nodeId = bkReadU32(layer->nodeRecords[uint32_t(j)], kDesignerNodeId);
        node->name = layer->nodeNames[uint32_t(j)];
        node->instanceKey = instanceKey;
    }

    // 5. Child lists in the block.
    for (int32_t j = 0; j < n; ++j) {
        DesignerGraphNode* node = instance->nodes[uint32_t(j)];
        const int32_t c = layer->nodeEntries[uint32_t(j)].childCount;
        if (node != nullptr && c > 0)
            InitChildList(node, c,
                          reinterpret_cast<DesignerChildLink*>(block + layout.placements[uint32_t(j)].childLinkOffset));
    }

    // 6. Child links and their extras, in child record order (by parent, then slot).
    for (uint32_t r = 0; r < layer->childRecords.Count(); ++r) {
        const AnimGraphChildRecord& child = layer->childRecords[r];
        const DesignerNodeType* type = TypeAt(child.parentType);
        if (type == nullptr || child.parentIndex < 0 || child.parentIndex >= n)
            continue;
        DesignerGraphNode* parent = instance->nodes[uint32_t(child.parentIndex)];
        if (parent == nullptr)
            continue;
        const AnimGraphNodeEntry& parentEntry = layer->nodeEntries[uint32_t(child.parentIndex)];
        // A stride below the extra's size means packed, as the layout counts it.
        const size_t extraStride =
            type->childExtraStride < type->childExtraSize ? type->childExtraSize : type->childExtraStride;
        uint8_t* extraAddress = block + layout.placements[uint32_t(child.parentIndex)].childExtraOffset +
                                extraStride * size_t(child.slot);
        DesignerGraphNode* target = nullptr;
        if (!IsReferenceType(parentEntry) && child.childIndex >= 0 && child.childIndex < n)
            target = instance->nodes[uint32_t(child.childIndex)];
        DesignerInputRecord* extra =
            type->constructChildExtra != nullptr ? type->constructChildExtra(extraAddress) : nullptr;
        if (AppendChild(parent, target, extra) == 0) {
            if (extra != nullptr)
                extra->~DesignerInputRecord();
            continue;
        }
        if (extra != nullptr)
            extra->childState = type->childStateSize != 0 ? extraAddress + type->childStateOffset : nullptr;
    }

    // 7, 8. The definition, then the begin callbacks.
    instance->definition = layer;
    for (int32_t j = 0; j < n; ++j) {
        DesignerGraphNode* node = instance->nodes[uint32_t(j)];
        if (node == nullptr)
            continue;
        RunBeginChain(layer->nodeEntries[uint32_t(j)].typeIndex, owner, graph, instance, node,
                      layer->data.DesignerData(j), j, &use);
    }

    // 9, 10. Entry pointers (the entry's first word is the type index the walks read) and root.
    for (int32_t j = 0; j < n; ++j) {
        DesignerGraphNode* node = instance->nodes[uint32_t(j)];
        if (node == nullptr)
            continue;
        node->nodeEntry = &layer->nodeEntries[uint32_t(j)];
        node->designerData = &layer->nodeEntries[uint32_t(j)].typeIndex;
    }
    instance->root = layer->rootIndex >= 0 && layer->rootIndex < n ? instance->nodes[uint32_t(layer->rootIndex)]
                                                                   : nullptr;

    // 11. The instance's own set-up.
    instance->key = instanceKey;
    instance->overrides = overrides;
    return instance;
}

void DestroyLayerInstance(AnimGraphRuntime* graph, AnimGraphLayerInstance* instance,
                          const AnimGraphLayerDefinition* layer, void* owner)
{
    if (instance == nullptr)
        return;
    if (layer != nullptr) {
        for (uint32_t j = 0; j < instance->nodes.Count() && j < layer->nodeEntries.Count(); ++j) {
            DesignerGraphNode* node = instance->nodes[j];
            if (node != nullptr)
                RunEndChain(layer->nodeEntries[j].typeIndex, owner, graph, instance, node, int32_t(j));
        }
    }
    instance->Release();
    instance->~AnimGraphLayerInstance();
    bkFree(instance, 1);
}

void ResolveGroupNodes(AnimGraphRuntime* graph, const AnimGraphDefinition* definition)
{
    // The group node is the node of the group's instance whose id is the group record's first
    // word.
    const CQArray<AnimGraphTableEntry>& groups = definition->tables.groups;
    const AnimGraphData& data = definition->data;
    for (uint32_t g = 0; g < graph->groupNodes.Count(); ++g) {
        DesignerGraphNode* node = nullptr;
        if (g < groups.Count() && int32_t(g) < data.groups.count) {
            const int32_t instanceIndex = groups[g].first;
            if (instanceIndex >= 0 && uint32_t(instanceIndex) < graph->layerInstances.Count()) {
                AnimGraphLayerInstance* layer = graph->layerInstances[uint32_t(instanceIndex)];
                const uint32_t nodeId = bkReadU32(data.groups.At(int32_t(g)), kGraphGroupFirst);
                const int32_t nodeIndex =
                    layer != nullptr ? AnimGraphDefinition::FindNodeById(layer->definition, nodeId) : -1;
                if (nodeIndex >= 0 && uint32_t(nodeIndex) < layer->nodes.Count())
                    node = layer->nodes[uint32_t(nodeIndex)];
            }
        }
        graph->groupNodes[g] = node;
    }
}

void ResolveReferences(AnimGraphRuntime* graph, const AnimGraphDefinition* definition)
{
    const CQArray<AnimGraphTableEntry>& references = definition->tables.references;
    const AnimGraphData& data = definition->data;
    for (uint32_t r = 0; r < references.Count(); ++r) {
        const int32_t g = references[r].first;
        const int32_t k = references[r].second;
        if (g < 0 || uint32_t(g) >= graph->groupNodes.Count() || g >= data.groups.count)
            continue;
        DesignerGraphNode* groupNode = graph->groupNodes[uint32_t(g)];
        if (groupNode == nullptr)
            continue;
        // A group of several members has no single root to lead to.
        const int32_t capacity = int32_t(bkReadU32(data.groups.At(g), kGraphGroupCapacity));
        DesignerGraphNode* root = nullptr;
        if (capacity == 1 && k >= 0 && uint32_t(k) < graph->layerInstances.Count() &&
            graph->layerInstances[uint32_t(k)] != nullptr)
            root = graph->layerInstances[uint32_t(k)]->root;
        // Only a node data large enough to hold the root takes it.
        const DesignerNodeType* type = TypeAt(groupNode->TypeIndex());
        if (groupNode->nodeData != nullptr && type != nullptr && type->sizeB >= sizeof(DesignerReferenceData))
            static_cast<DesignerReferenceData*>(groupNode->nodeData)->root = root;
        LinkReference(groupNode);
    }
}

void LinkReference(DesignerGraphNode* node)
{
    if (node == nullptr || node->count < 1 || node->childLinks == nullptr)
        return;
    const DesignerNodeType* type = TypeAt(node->TypeIndex());
    DesignerGraphNode* root = nullptr;
    if (node->nodeData != nullptr && type != nullptr && type->sizeB >= sizeof(DesignerReferenceData))
        root = static_cast<const DesignerReferenceData*>(node->nodeData)->root;
    ChildLinkAt(node, 0)->child = root;
}

AnimGraphRuntime* CreateRuntimeGraph(void* owner, const AnimGraphDefinition* definition, Actor* actor,
                                     const AnimGraphWorkspaceLists& lists, const AllocParams* params)
{
    if (definition == nullptr)
        return nullptr;
    const AllocParams& use = ParamsOrDefault(params);

    // 1, 2. The graph, its arrays and the workspace's lists.
    void* memory = bkAlloc(sizeof(AnimGraphRuntime), &use, kAllocKindObject, alignof(AnimGraphRuntime), kUnknownFile, 0);
    if (memory == nullptr)
        return nullptr;
    auto* graph = new (memory) AnimGraphRuntime();
    if (graph->Init(&definition->data, &definition->tables, definition, &use) == 0) {
        graph->~AnimGraphRuntime();
        bkFree(graph, 1);
        return nullptr;
    }
    graph->context = lists.context;
    graph->postedEvents = lists.postedEvents;
    graph->workspaceWord = lists.workspaceWord;
    graph->SetRequests(lists.requests);
    graph->SetEventRecords(lists.eventRecords);
    graph->SetWorkspaceArray(lists.workspaceArray);

    // 3. One layer instance per entry that names a layer.
    for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i) {
        const AnimGraphLayerDefinition* layer = definition->LayerOfInstance(int32_t(i));
        if (layer == nullptr)
            continue;
        const uint32_t key = bkReadU32(definition->data.instances.At(int32_t(i)), kGraphInstanceKey);
        const AnimGraphOverrideRecord* overrides =
            definition->overrideTables != nullptr ? definition->OverrideOfInstance(int32_t(i)) : nullptr;
        graph->layerInstances[i] = CreateLayerInstance(owner, graph, layer, key, overrides, actor, &use);
    }

    // 4. The first layer instance and its root are the graph's top.
    graph->firstLayer = graph->layerInstances.Count() > 0 ? graph->layerInstances[0] : nullptr;
    graph->top = graph->firstLayer != nullptr ? graph->firstLayer->root : nullptr;

    // 5. Group nodes (with their group lists and members), then references.
    ResolveGroupNodes(graph, definition);
    graph->BuildGroupMembers(&use);
    ResolveReferences(graph, definition);

    // 6. The child link table.
    graph->CreateChildLinkTable(definition->childTotal, &use);

    // 7. With several override entries, each overridden instance gathers its anim nodes.
    if (definition->data.overrides.count > 1) {
        for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i) {
            AnimGraphLayerInstance* layer = graph->layerInstances[i];
            const AnimGraphOverrideRecord* overrides = definition->OverrideOfInstance(int32_t(i));
            if (layer == nullptr || overrides == nullptr || overrides->entries == nullptr ||
                overrides->entries->Count() == 0 || layer->root == nullptr)
                continue;
            CollectAnimNodes(layer->root, &layer->animNodes);
        }
    }
    return graph;
}

void DestroyRuntimeGraph(AnimGraphRuntime* graph, const AnimGraphDefinition* definition, void* owner)
{
    if (graph == nullptr)
        return;
    for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i) {
        AnimGraphLayerInstance* instance = graph->layerInstances[i];
        if (instance == nullptr)
            continue;
        const AnimGraphLayerDefinition* layer =
            definition != nullptr ? definition->LayerOfInstance(int32_t(i)) : instance->definition;
        DestroyLayerInstance(graph, instance, layer != nullptr ? layer : instance->definition, owner);
        graph->layerInstances[i] = nullptr;
    }
    graph->firstLayer = nullptr;
    graph->top = nullptr;
    graph->Release();
    graph->~AnimGraphRuntime();
    bkFree(graph, 1);
}

void ConnectLayer(void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* instance,
                  const AnimGraphLayerDefinition* layer, const CQArray<AnimGraphFlaggedNode>* flagged)
{
    if (instance == nullptr || layer == nullptr)
        return;
    const int32_t n = int32_t(instance->nodes.Count()) < layer->nodeCount ? int32_t(instance->nodes.Count())
                                                                          : layer->nodeCount;
    for (int32_t j = 0; j < n; ++j) {
        DesignerGraphNode* node = instance->nodes[uint32_t(j)];
        const AnimGraphNodeEntry& entry = layer->nodeEntries[uint32_t(j)];
        if (node == nullptr || entry.typeIndex < 0)
            continue;
        const AnimGraphFlaggedNode* flags =
            flagged != nullptr && uint32_t(j) < flagged->Count() ? &(*flagged)[uint32_t(j)] : nullptr;
        const void* designerData =
            flags != nullptr && flags->record != nullptr ? flags->record : layer->data.DesignerData(j);
        const uint8_t* nodeRecord = layer->nodeRecords[uint32_t(j)];
        RunConnectNodeChain(entry.typeIndex, owner, graph, node, designerData, nodeRecord, j);
        RunConnectNodeDataChain(entry.typeIndex, owner, graph, node, node->nodeData, designerData, j);

        if (layer->data.ChildCount(j) <= 0 || !TypeConnectsChildren(entry.typeIndex))
            continue;
        for (int32_t slot = 0; slot < node->count; ++slot) {
            const uint8_t* childEntry = layer->data.ChildEntry(j, slot);
            const void* childData = childEntry != nullptr ? layer->data.ChildDesignerData(childEntry) : nullptr;
            if (childData == nullptr)
                continue;
            if (flags != nullptr && flags->children != nullptr && uint32_t(slot) < flags->children->Count() &&
                (*flags->children)[uint32_t(slot)] != nullptr)
                childData = (*flags->children)[uint32_t(slot)];
            DesignerChildLink* link = ChildLinkAt(node, slot);
            RunConnectChildChain(entry.typeIndex, owner, graph, node, link, childData, childEntry, j, slot);
            auto* extra = static_cast<DesignerInputRecord*>(link->extra);
            RunConnectChildStateChain(entry.typeIndex, owner, graph, node, link,
                                      extra != nullptr ? extra->childState : nullptr, childData, childEntry, j, slot);
        }
    }
}

int32_t ConnectGraph(void* owner, AnimGraphRuntime* graph, const AnimGraphDefinition* definition)
{
    if (graph == nullptr || definition == nullptr)
        return 0;
    const int32_t entries = int32_t(graph->layerInstances.Count());
    for (int32_t i = 0; i < entries; ++i) {
        AnimGraphLayerInstance* instance = graph->layerInstances[uint32_t(i)];
        if (instance == nullptr)
            continue;
        const CQArray<AnimGraphFlaggedNode>* flagged =
            definition->flaggedTables != nullptr ? definition->FlaggedOfInstance(i) : nullptr;
        ConnectLayer(owner, graph, instance, instance->definition, flagged);
    }
    return entries;
}

AnimGraphRuntime* FindRuntimeOfDefinition(PlaybackFilterRing* graphList, const AnimGraphDefinition* definition)
{
    if (graphList == nullptr || graphList->next == nullptr)
        return nullptr;
    for (PlaybackFilterRing* link = graphList->next; link != nullptr && link != graphList; link = link->next) {
        AnimGraphRuntime* graph = AnimGraphRuntime::FromLink(link);
        if (graph != nullptr && graph->definition == definition)
            return graph;
    }
    return nullptr;
}

CQPlaybackGraphNode* CurrentPlaybackNode(const DesignerPlaybackEntries& entries)
{
    if (entries.entries == nullptr || entries.current < 0)
        return nullptr;
    return entries.entries[size_t(entries.current) * size_t(entries.stride > 0 ? entries.stride : 1)];
}

int AnswerTransition(DesignerGraphNode* node, DesignerTransitionRecord* record, const TransitionRequest* posted)
{
    if (node == nullptr || record == nullptr || posted == nullptr)
        return 0;
    if (record->State() != kTransitionWaiting || posted->node == nullptr || posted->node != node->playbackNode)
        return 0;
    record->SetState(kTransitionAnswered);
    record->SetResultName(posted->name);
    record->SetResultHash(posted->nameHash);
    return 1;
}
