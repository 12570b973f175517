#include "engine/animation/playback/designer_graph.h"

#include "engine/animation/playback/anim_events.h"

namespace {

DesignerNodeTypeTable gTypes{nullptr, 0};

uint32_t NextDesignerStamp(PlaybackContext* context)
{
    return uint32_t(++context->designerStamp);
}

// The pre-order walk every designer walk shares: the node, then each active, connected input
// in order whose child this walk has not visited. `visit` answers whether to descend.
template <class Visit>
void WalkDesigner(DesignerGraphNode* node, uint32_t DesignerGraphNode::*mark, uint32_t stamp, Visit& visit)
{
    node->*mark = stamp;
    if (!visit(node))
        return;
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->IsInputActive(i) == 0)
            continue;
        DesignerGraphNode* child = node->ChildAt(i);
        if (child == nullptr || child->*mark == stamp)
            continue;
        WalkDesigner(child, mark, stamp, visit);
    }
}

template <class Visit>
void WalkDesigner(DesignerGraphNode* node, uint32_t stamp, Visit& visit)
{
    WalkDesigner(node, &DesignerGraphNode::walkStamp, stamp, visit);
}

void LinkVisit(DesignerGraphNode* node, uint32_t stamp, DesignerStartData* start, PlaybackPoolAllocator* allocator)
{
    node->walkStamp = stamp;
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->IsInputActive(i) == 0)
            continue;
        DesignerGraphNode* child = node->ChildAt(i);
        if (child == nullptr)
            continue;
        // A child shared by two parents is linked under each, but walked into once.
        node->LinkInput(child, i, start, allocator);
        if (child->walkStamp != stamp && child->refCount > 0)
            LinkVisit(child, stamp, start, allocator);
    }
}

// The child lost its last listener: its own listening inputs stop listening, and so on down
// while nodes lose their last listener.
void StopListeningBelow(DesignerGraphNode* node)
{
    for (int32_t i = 0; i < node->count; ++i) {
        DesignerGraphNode* child = node->ChildAt(i);
        DesignerInputRecord* record = node->InputRecordAt(i);
        if (child == nullptr || record == nullptr || record->listening == 0)
            continue;
        ReleaseInputReference(child, record, kStopListening);
        if (child->listenerCount == 0)
            StopListeningBelow(child);
    }
}

bool Contains(const CQArray<DesignerGraphNode*>& nodes, const DesignerGraphNode* node)
{
    for (uint32_t i = 0; i < nodes.Count(); ++i)
        if (nodes[i] == node)
            return true;
    return false;
}

void CollectVisit(DesignerGraphNode* node, CQArray<DesignerGraphNode*>* nodes)
{
    if (Contains(*nodes, node))
        return;
    if (DesignerNodeTypeIsA(node->TypeIndex(), kDesignerGraphNodeAnimHash) != 0)
        nodes->PushBack(node);
    for (int32_t i = 0; i < node->count; ++i)
        if (DesignerGraphNode* child = node->ChildAt(i))
            CollectVisit(child, nodes);
}

} // namespace

DesignerNodeTypeTable SetDesignerNodeTypeTable(DesignerNodeTypeTable table)
{
    const DesignerNodeTypeTable previous = gTypes;
    gTypes = table;
    return previous;
}

int32_t FindDesignerNodeType(uint32_t hash)
{
    for (int32_t i = 0; i < gTypes.count; ++i)
        if (gTypes.records[i].nameHash == hash)
            return i;
    return -1;
}

int DesignerNodeTypeIsA(int32_t index, uint32_t hash)
{
    // A chain longer than the table has a loop in it: it ends there.
    for (int32_t steps = 0; steps <= gTypes.count; ++steps) {
        if (index < 0 || index >= gTypes.count)
            return 0;
        const DesignerNodeType& type = gTypes.records[index];
        if (type.nameHash == hash)
            return 1;
        index = type.baseIndex;
    }
    return 0;
}

int32_t GetDesignerNodeMaxAlignment()
{
    int32_t largest = 0;
    for (int32_t i = 0; i < gTypes.count; ++i)
        for (uint8_t alignment : gTypes.records[i].alignments)
            if (alignment > largest)
                largest = alignment;
    return largest;
}

int32_t GetDesignerNodeSizeA(int32_t index)
{
    return index >= 0 && index < gTypes.count ? gTypes.records[index].sizeA : 0;
}

int32_t GetDesignerNodeSizeB(int32_t index)
{
    return index >= 0 && index < gTypes.count ? gTypes.records[index].sizeB : 0;
}

int32_t GetDesignerNodeTypeCount()
{
    return gTypes.count;
}

const DesignerNodeType* GetDesignerNodeType(int32_t index)
{
    return index >= 0 && index < gTypes.count ? &gTypes.records[index] : nullptr;
}

DesignerGraphNode::DesignerGraphNode()
{
    childLinks = nullptr;
    capacity = 0;
    stride = int32_t(sizeof(DesignerChildLink));
    count = 0;
    visited = 0;
}

DesignerGraphNode::~DesignerGraphNode() = default;

DesignerGraphNode* DesignerGraphNode::ChildAt(int32_t input) const
{
    if (input < 0 || input >= count || childLinks == nullptr)
        return nullptr;
    DesignerTreeNode* child = ChildLinkAt(const_cast<DesignerGraphNode*>(this), input)->child;
    return child != nullptr ? DesignerNodeOf(child) : nullptr;
}

DesignerInputRecord* DesignerGraphNode::InputRecordAt(int32_t input) const
{
    if (input < 0 || input >= count || childLinks == nullptr)
        return nullptr;
    return static_cast<DesignerInputRecord*>(ChildLinkAt(const_cast<DesignerGraphNode*>(this), input)->extra);
}

int32_t DesignerGraphNode::TypeIndex() const
{
    return designerData != nullptr ? designerData[0] : -1;
}

void ReleaseInputReference(DesignerGraphNode* node, DesignerInputRecord* record, int mode)
{
    bool clear = false;
    if (mode == kReleaseReference) {
        if (record->listening != 0)
            --node->listenerCount;
        record->listening = 0;
        record->linked = 0;
        const int32_t held = node->refCount--;
        clear = held == 1 || node->listenerCount == 0;
    } else if (mode == kStopListening) {
        const bool wasListening = record->listening != 0;
        record->listening = 0;
        if (wasListening)
            --node->listenerCount;
        clear = node->refCount == 0 || node->listenerCount == 0;
    } else {
        --node->refCount;
        clear = true;
    }
    if (clear)
        node->playbackNode = nullptr;
}

void BeginWalk(DesignerGraphNode* top, PlaybackContext* context, PlaybackPoolAllocator* allocator, int reset)
{
    if (top == nullptr)
        return;
    auto visit = [allocator, reset](DesignerGraphNode* node) {
        if (reset != 0)
            node->done = 0;
        node->ResetStep();
        node->BeginStep();
        node->PrepareStep(allocator);
        node->EndBeginStep();
        ++node->startCount;
        return true;
    };
    WalkDesigner(top, NextDesignerStamp(context), visit);
}

void TickWalk(DesignerGraphNode* top, PlaybackContext* context)
{
    if (top == nullptr)
        return;
    auto visit = [](DesignerGraphNode* node) {
        if (node->done != 0)
            return false;
        node->Tick();
        return true;
    };
    WalkDesigner(top, NextDesignerStamp(context), visit);
}

void FinishingWalk(DesignerGraphNode* top, PlaybackContext* context)
{
    if (top == nullptr)
        return;
    auto visit = [](DesignerGraphNode* node) {
        if (node->done != 0)
            return false;
        node->Finish();
        node->done = 1;
        return true;
    };
    WalkDesigner(top, NextDesignerStamp(context), visit);
}

void LinkWalk(DesignerGraphNode* top, PlaybackContext* context, DesignerStartData* start,
              PlaybackPoolAllocator* allocator)
{
    if (top != nullptr)
        LinkVisit(top, NextDesignerStamp(context), start, allocator);
}

void EvaluationWalk(DesignerGraphNode* top, CQArray<const char*>* names, PlaybackContext* context, Actor* actor,
                    int eventsOff, float timeStep, float weight, CQArray<TransitionRequest>* requests,
                    CQArray<AnimEventRecord>* records)
{
    if (top == nullptr)
        return;
    auto visit = [&](DesignerGraphNode* node) {
        if (node->done != 0)
            return false;
        EvaluateDesignerGraph(node, names, context, actor, eventsOff, timeStep, weight, requests, records);
        return true;
    };
    // Each evaluation runs walks of its own that re-stamp the nodes below it: this walk keeps
    // its own mark, so a node reached through two inputs is still evaluated once.
    WalkDesigner(top, &DesignerGraphNode::evaluationStamp, NextDesignerStamp(context), visit);
}

void StartDesignerNode(PlaybackContext* context, DesignerGraphNode* node)
{
    if (node == nullptr || context == nullptr)
        return;
    PlaybackPoolAllocator* allocator = context->NodeAllocator();
    // Null when the pool is exhausted: the node then plays nothing.
    node->playbackNode = CreatePlaybackNode(&node->layout, allocator, kPlaybackMaskMode);
    ++node->refCount;
    node->OnPlaybackNodeCreated();
    node->ResetStep();
    node->BeginStep();
    node->EndBeginStep();
    DesignerStartData start{};
    node->GetStartData(&start);
    if (node->playbackNode != nullptr) {
        node->playbackNode->name = node->name;
        node->playbackNode->designerWords[0] = node->words[0];
        node->playbackNode->designerWords[1] = node->words[1];
    }
    context->root = node->playbackNode;
    LinkWalk(node, context, &start, allocator);
}

void StopDesignerNode(PlaybackContext* context, DesignerGraphNode* node)
{
    if (node == nullptr || context == nullptr || node->playbackNode == nullptr)
        return;
    // The release clears the node's pointer: keep the tree to destroy.
    CQPlaybackGraphNode* tree = node->playbackNode;
    ReleaseDesignerNode(node);
    DestroyTree(tree, context->NodeAllocator());
    context->root = nullptr;
}

void ReleaseRootNode(PlaybackContext* context, CQPlaybackGraphNode* node)
{
    if (context == nullptr)
        return;
    if (node != nullptr)
        DestroyTree(node, context->NodeAllocator());
    context->root = nullptr;
}

void ReleaseDesignerInputs(DesignerGraphNode* node)
{
    for (int32_t i = 0; i < node->count; ++i) {
        DesignerGraphNode* child = node->ChildAt(i);
        DesignerInputRecord* record = node->InputRecordAt(i);
        if (child == nullptr || record == nullptr || record->linked == 0)
            continue;
        const int32_t listenersBefore = child->listenerCount;
        ReleaseInputReference(child, record, kReleaseReference);
        if (child->refCount > 0 && listenersBefore == 1 && child->listenerCount == 0)
            StopListeningBelow(child);
        node->OnInputReleased(i);
        if (child->refCount <= 0)
            child->Release();
    }
}

void ReleaseDesignerNode(DesignerGraphNode* node)
{
    if (node == nullptr)
        return;
    ReleaseDesignerInputs(node);
    ReleaseInputReference(node, nullptr, kReleaseWithoutRecord);
    if (node->refCount <= 0)
        node->Release();
}

uint32_t GetCurrentChildId(const DesignerChildEntries& node)
{
    if (node.entries == nullptr || node.current < 0)
        return 0;
    return node.entries[2 * node.current];
}

void CollectAnimNodes(DesignerGraphNode* top, CQArray<DesignerGraphNode*>* nodes)
{
    if (top != nullptr && nodes != nullptr)
        CollectVisit(top, nodes);
}

void EvaluateDesignerGraph(DesignerGraphNode* node, CQArray<const char*>* names, PlaybackContext* context,
                           Actor* actor, int eventsOff, float timeStep, float weight,
                           CQArray<TransitionRequest>* requests, CQArray<AnimEventRecord>* records)
{
    (void)names;
    if (node == nullptr || context == nullptr)
        return;
    TickWalk(node, context);
    // The tree update converts the graph-event and transition-point records into requests
    // before it consumes them.
    UpdatePlaybackTree(node->playbackNode, context, actor, eventsOff, timeStep, weight, records, requests);
    if (requests != nullptr && records != nullptr)
        ConvertToRequests(requests, records);
    if (eventsOff == 0)
        FinishingWalk(node, context);
}
