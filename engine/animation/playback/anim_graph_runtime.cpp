#include "engine/animation/playback/anim_graph_runtime.h"

#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/graph_arrays.h"
#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/snapshot_nodes.h"

#include <cstring>
#include <new>

SnapshotUpdatePort gSnapshotUpdatePort = {&BeginContextSnapshotUpdate, &EndContextSnapshotUpdate};

void AnimGraphRuntime::Update(Actor* actor, int eventsOff, float timeStep)
{
    if (top == nullptr || context == nullptr || postedEvents == nullptr || requests == nullptr ||
        eventRecords == nullptr)
        return;
    current = top->playbackNode;
    if (gSnapshotUpdatePort.beginUpdate != nullptr)
        gSnapshotUpdatePort.beginUpdate(context);
    context->provider.handedOut = 0;

    // The names of the previous update's requests lead the posted list; names posted since
    // stay.
    DropLeadingNames(postedEvents, requests->Count());
    requests->Clear();
    eventRecords->Clear();

    PlaybackPoolAllocator* allocator = context->NodeAllocator();
    BeginWalk(top, context, allocator, 1);
    EvaluateDesignerGraph(top, postedEvents, context, actor, eventsOff, timeStep, 1.0f, requests, eventRecords);
    postedEvents->Clear();

    while (TransitionRequest* next = SelectNextRequest(requests)) {
        // Re-evaluation may append requests and move the list: hold the request by index.
        const uint32_t index = uint32_t(next - requests->Begin());
        const float fraction = next->fraction;
        bool evaluateAgain = true;
        if (next->transitionPoint != 0) {
            evaluateAgain = false;
            if (!IsNodeAlive(next->node, context)) {
                // Its node went in an earlier evaluation: nobody can answer it.
                next->state = kRequestInvalid;
                next->node = nullptr;
                continue;
            }
            auto* owner = static_cast<DesignerGraphNode*>(next->node->owner);
            evaluateAgain = owner != nullptr && owner->AnswerTransition(next) != 0;
        } else {
            postedEvents->PushBack(next->name);
        }
        if (evaluateAgain) {
            BeginWalk(top, context, allocator, 0);
            ValidateRecords(eventRecords, context);
            MarkReached(eventRecords, fraction);
            ValidateRequests(requests, context);
            EvaluationWalk(top, postedEvents, context, actor, eventsOff, timeStep, 1.0f - fraction, requests,
                           eventRecords);
            postedEvents->Clear();
        }
        TransitionRequest& handled = (*requests)[index];
        handled.state = kRequestTaken;
        handled.node = nullptr;
    }

    AppendRequestNames(postedEvents, requests);
    ValidateRecords(eventRecords, context);
    DeliverActorEvents(eventRecords, actor);

    current = top->playbackNode;
    if (current != nullptr)
        ClearEvaluatedWalk(current, context);
    if (gSnapshotUpdatePort.endUpdate != nullptr)
        gSnapshotUpdatePort.endUpdate(context);
}

using namespace anim_graph_alloc;

AnimGraphLayerInstance::~AnimGraphLayerInstance()
{
    Release();
}

int AnimGraphLayerInstance::Init(int32_t count, const AllocParams* params)
{
    Release();
    const int32_t n = count > 0 ? count : 0;
    ResetArray(nodes, params);
    ResetArray(animNodes, params);
    ResetArray(nodeStates, params);
    DesignerGraphNode* none = nullptr;
    nodes.Resize(uint32_t(n), &none);
    if (nodes.Count() != uint32_t(n))
        return 0;
    nodeCount = n;
    return 1;
}

void AnimGraphLayerInstance::BindNames(int32_t count, const char* const* names, const AllocParams* params)
{
    bindings.FreeTable();
    for (uint32_t i = 0; i < nodes.Count(); ++i)
        if (nodes[i] != nullptr)
            nodes[i]->nameIndex = -1;
    if (definition == nullptr)
        return;
    bindings.Build(count, names, params);
    bindings.Bind(definition->nodeNames.Begin(), 0, int32_t(definition->nodeNames.Count()));
    for (int32_t i = 0; i < bindings.count && bindings.entries != nullptr; ++i) {
        const int32_t node = bindings.entries[i].nameIndex;
        if (node >= 0 && uint32_t(node) < nodes.Count() && nodes[uint32_t(node)] != nullptr)
            nodes[uint32_t(node)]->nameIndex = i;
    }
}

void AnimGraphLayerInstance::Release()
{
    // The node objects and their child extras were built in place in the node block.
    for (uint32_t i = 0; i < nodes.Count(); ++i) {
        DesignerGraphNode* node = nodes[i];
        if (node == nullptr)
            continue;
        for (int32_t k = 0; k < node->count && node->childLinks != nullptr; ++k) {
            auto* extra = static_cast<DesignerInputRecord*>(ChildLinkAt(node, k)->extra);
            if (extra != nullptr)
                extra->~DesignerInputRecord();
        }
        node->~DesignerGraphNode();
        nodes[i] = nullptr;
    }
    bkFree(nodeBlock, 1);
    nodeBlock = nullptr;
    root = nullptr;
    FreeArray(nodes);
    FreeArray(animNodes);
    FreeArray(nodeStates);
    bindings.FreeTable();
    nodeCount = 0;
}

AnimGraphRuntime::~AnimGraphRuntime()
{
    Release();
}

int AnimGraphRuntime::Init(const AnimGraphData* data, const AnimGraphNodeTables* tables,
                           const AnimGraphDefinition* graphDefinition, const AllocParams* params)
{
    (void)tables;
    graphData = data;
    definition = graphDefinition;
    Unlink();
    ResetArray(layerInstances, params);
    ResetArray(groupNodes, params);
    ResetArray(groupMembers, params);
    if (data == nullptr)
        return 1;
    AnimGraphLayerInstance* noLayer = nullptr;
    DesignerGraphNode* noNode = nullptr;
    layerInstances.Resize(uint32_t(data->instances.count), &noLayer);
    groupNodes.Resize(uint32_t(data->groups.count), &noNode);
    return layerInstances.Count() == uint32_t(data->instances.count) &&
                   groupNodes.Count() == uint32_t(data->groups.count)
               ? 1
               : 0;
}

void AnimGraphRuntime::BuildGroupMembers(const AllocParams* params)
{
    for (uint32_t i = 0; i < groupMembers.Count(); ++i)
        if (groupMembers[i].members != nullptr) {
            groupMembers[i].members->~CQArray<AnimGraphLayerInstance*>();
            bkFree(groupMembers[i].members, 1);
        }
    ResetArray(groupMembers, params);
    if (definition == nullptr)
        return;
    const uint32_t groups = groupNodes.Count() < definition->groupLists.Count() ? groupNodes.Count()
                                                                                  : definition->groupLists.Count();
    groupMembers.Reserve(groups);
    for (uint32_t i = 0; i < groups && groupMembers.Capacity() >= groups; ++i) {
        const AnimGraphGroupList& list = definition->groupLists[i];
        AnimGraphGroupMembers entry{groupNodes[i], nullptr};
        if (entry.groupNode != nullptr)
            entry.groupNode->SetGroupRecord(&list);
        void* block = bkAlloc(sizeof(CQArray<AnimGraphLayerInstance*>), &ParamsOrDefault(params), kAllocKindObject,
                              alignof(CQArray<AnimGraphLayerInstance*>), kUnknownFile, 0);
        if (block != nullptr) {
            entry.members = new (block) CQArray<AnimGraphLayerInstance*>(ParamsOrDefault(params));
            entry.members->Reserve(list.members.Count());
            for (int32_t j = 0; j < list.filled && uint32_t(j) < list.members.Count(); ++j) {
                const int32_t e = list.members[uint32_t(j)].instanceEntry;
                AnimGraphLayerInstance* member =
                    e >= 0 && uint32_t(e) < layerInstances.Count() ? layerInstances[uint32_t(e)] : nullptr;
                entry.members->PushBack(member);
            }
        }
        groupMembers.PushBack(entry);
    }
}

int AnimGraphRuntime::CreateChildLinkTable(int32_t count, const AllocParams* params)
{
    if (childLinks != nullptr) {
        bkFree(childLinks->storage, 1);
        bkFree(childLinks, 1);
        childLinks = nullptr;
    }
    const AllocParams& use = ParamsOrDefault(params);
    auto* header = static_cast<AnimGraphChildLinkTable*>(
        bkAlloc(sizeof(AnimGraphChildLinkTable), &use, kAllocKindRaw, alignof(AnimGraphChildLinkTable), kUnknownFile, 0));
    if (header == nullptr)
        return 0;
    const int32_t n = count > 0 ? count : 0;
    header->storage = nullptr;
    header->count = n;
    header->stride = int32_t(sizeof(DesignerChildLink));
    header->unused = 0;
    if (n > 0) {
        const size_t bytes = sizeof(DesignerChildLink) * size_t(n);
        header->storage = static_cast<DesignerChildLink*>(
            bkAlloc(bytes, &use, kAllocKindRaw, alignof(DesignerChildLink), kUnknownFile, 0));
        if (header->storage == nullptr) {
            bkFree(header, 1);
            return 0;
        }
        std::memset(header->storage, 0, bytes);
    }
    childLinks = header;
    return 1;
}

void AnimGraphRuntime::Release()
{
    for (uint32_t i = 0; i < groupMembers.Count(); ++i) {
        if (groupMembers[i].members == nullptr)
            continue;
        groupMembers[i].members->~CQArray<AnimGraphLayerInstance*>();
        bkFree(groupMembers[i].members, 1);
        groupMembers[i].members = nullptr;
    }
    FreeArray(groupMembers);
    FreeArray(groupNodes);
    FreeArray(layerInstances);
    Unlink();
    if (childLinks != nullptr) {
        bkFree(childLinks->storage, 1);
        bkFree(childLinks, 1);
        childLinks = nullptr;
    }
    bindings.FreeTable();
}

void AnimGraphRuntime::BindNames(int32_t count, const char* const* names, const AllocParams* params)
{
    bindings.FreeTable();
    bindings.Build(count, names, params);
    for (uint32_t i = 0; i < layerInstances.Count(); ++i) {
        AnimGraphLayerInstance* layer = layerInstances[i];
        if (layer == nullptr || layer->definition == nullptr)
            continue;
        const AnimGraphLayerDefinition* definitionOfLayer = layer->definition;
        bindings.Bind(definitionOfLayer->nodeNames.Begin(), int32_t(i), int32_t(definitionOfLayer->nodeNames.Count()));
        layer->BindNames(count, names, params);
    }
}

const NameBindingEntry* AnimGraphRuntime::GetBoundEntry(int32_t index) const
{
    if (bindings.entries == nullptr || index < 0 || index >= bindings.count)
        return nullptr;
    return &bindings.entries[index];
}

AnimGraphLayerInstance* AnimGraphRuntime::GetBoundLayer(int32_t index) const
{
    const NameBindingEntry* entry = GetBoundEntry(index);
    if (entry == nullptr)
        return nullptr;
    const int32_t layer = entry->value >= 0 ? entry->value : 0;
    return uint32_t(layer) < layerInstances.Count() ? layerInstances[uint32_t(layer)] : nullptr;
}

DesignerGraphNode* AnimGraphRuntime::GetBoundNode(int32_t index) const
{
    const NameBindingEntry* entry = GetBoundEntry(index);
    AnimGraphLayerInstance* layer = GetBoundLayer(index);
    if (entry == nullptr || layer == nullptr || entry->nameIndex < 0 ||
        uint32_t(entry->nameIndex) >= layer->nodes.Count())
        return nullptr;
    return layer->nodes[uint32_t(entry->nameIndex)];
}

float* AnimGraphRuntime::GetParameter(int32_t index) const
{
    DesignerGraphNode* node = GetBoundNode(index);
    return node != nullptr ? static_cast<float*>(node->nodeData) : nullptr;
}

int32_t AnimGraphRuntime::FindLayerNodeById(const AnimGraphLayerInstance* layer, uint32_t id)
{
    if (layer == nullptr)
        return -1;
    for (uint32_t i = 0; i < layer->nodes.Count(); ++i)
        if (layer->nodes[i] != nullptr && layer->nodes[i]->nodeId == id)
            return int32_t(i);
    return -1;
}

DesignerGraphNode* AnimGraphRuntime::FindNode(uint32_t nodeId, uint32_t layerKey, AnimGraphNodeLocation* out) const
{
    if (out != nullptr)
        *out = AnimGraphNodeLocation{nullptr, -1};
    for (uint32_t i = 0; i < layerInstances.Count(); ++i) {
        AnimGraphLayerInstance* layer = layerInstances[i];
        if (layer == nullptr || (layerKey != 0 && layer->key != layerKey))
            continue;
        const int32_t index = FindLayerNodeById(layer, nodeId);
        if (index >= 0) {
            if (out != nullptr)
                *out = AnimGraphNodeLocation{layer, index};
            return layer->nodes[uint32_t(index)];
        }
        // With a key only the first layer of that key is searched.
        if (layerKey != 0)
            return nullptr;
    }
    return nullptr;
}

AnimGraphLayerInstance* AnimGraphRuntime::FindLayerByKey(uint32_t key) const
{
    for (uint32_t i = 0; i < layerInstances.Count(); ++i)
        if (layerInstances[i] != nullptr && layerInstances[i]->key == key)
            return layerInstances[i];
    return nullptr;
}

AnimGraphLayerInstance* AnimGraphRuntime::FindLayerByLayerId(uint32_t resourceId) const
{
    for (uint32_t i = 0; i < layerInstances.Count(); ++i) {
        AnimGraphLayerInstance* layer = layerInstances[i];
        if (layer != nullptr && layer->definition != nullptr && layer->definition->data.resourceId == resourceId)
            return layer;
    }
    return nullptr;
}

void AnimGraphRuntime::LinkInto(PlaybackFilterRing* list)
{
    Unlink();
    if (list == nullptr)
        return;
    PlaybackFilterRing* ring = &graphLink.ring;
    ring->prev = list->prev;
    ring->next = list;
    list->prev->next = ring;
    list->prev = ring;
}

void AnimGraphRuntime::Unlink()
{
    PlaybackFilterRing* ring = &graphLink.ring;
    if (ring->next != nullptr && ring->next != ring) {
        ring->prev->next = ring->next;
        ring->next->prev = ring->prev;
    }
    ring->next = ring;
    ring->prev = ring;
}

AnimGraphRuntime* AnimGraphRuntime::FromLink(PlaybackFilterRing* link)
{
    return link != nullptr ? reinterpret_cast<Link*>(link)->owner : nullptr;
}

void DesignerGraphNode::SetGroupRecord(const AnimGraphGroupList* group)
{
    groupRecord = group;
    if (group != nullptr && group->members.Count() != 0)
        multi = 1;
}
