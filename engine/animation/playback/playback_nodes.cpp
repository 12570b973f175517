#include "engine/animation/playback/playback_nodes.h"

#include "engine/animation/playback/anim_events.h"

#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

const PlaybackNodeType* gNodeTypes[kPlaybackNodeTypeCapacity];
int gNodeTypeCount = 0;

constexpr int32_t AlignUp(int32_t value, int32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

void UnlinkListenerLink(PlaybackListenerLink* link)
{
    if (link->IsLinked()) {
        link->prev->next = link->next;
        link->next->prev = link->prev;
    }
    link->InitUnlinked();
}

float LinkWeight(const PlaybackNodeLink* link)
{
    return link->weight != nullptr ? link->weight->weight : 1.0f;
}

uint32_t NextStamp(PlaybackContext* context)
{
    return uint32_t(++context->playbackStamp);
}

// Visits a node's links in ring order: through the record array while the ring is in index
// order, else round the ring.
template <class Visit>
inline void ForEachLink(CQPlaybackGraphNode* node, Visit visit)
{
    const int32_t ordered = node->OrderedLinks();
    if (ordered >= 0) {
        PlaybackNodeLink* const links = node->childRecords;
        for (int32_t i = 0; i < ordered; ++i)
            visit(&links[i]);
        return;
    }
    const PlaybackNodeLink* const end = node->children;
    for (PlaybackNodeLink* link = end->next; link != end; link = link->next)
        visit(link);
}

void PrepareVisit(CQPlaybackGraphNode* node, uint32_t stamp, PlaybackPoolAllocator* allocator)
{
    node->walkStamp = stamp;
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        if (link->child->walkStamp != stamp)
            PrepareVisit(link->child, stamp, allocator);
    });
    if (node->preparation != nullptr)
        node->preparation->Prepare(allocator);
}

bool EvaluateVisit(CQPlaybackGraphNode* node, uint32_t stamp, Actor* actor)
{
    node->walkStamp = stamp;
    bool childrenDone = true;
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        CQPlaybackGraphNode* child = link->child;
        if (child->walkStamp != stamp && !EvaluateVisit(child, stamp, actor))
            childrenDone = false;
    });
    if (!node->Evaluated() && childrenDone && node->evaluation != nullptr)
        node->evaluation->Evaluate(actor);
    return node->Evaluated();
}

void ResetWeightsVisit(CQPlaybackGraphNode* node, uint32_t stamp)
{
    node->walkStamp = stamp;
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        if (link->child->walkStamp != stamp)
            ResetWeightsVisit(link->child, stamp);
    });
    node->totalWeight = 0.0f;
    node->pathWeight = 0.0f;
    node->ResetWeights();
}

void TimeVisit(CQPlaybackGraphNode* node, uint32_t stamp, PlaybackListenerList& listeners, float value)
{
    node->walkStamp = stamp;
    for (PlaybackListenerLink* l = listeners.Head()->next; l != listeners.Head(); l = l->next)
        if (l->node == node && l->data != nullptr)
            l->data->Receive(value);
    ++node->updateCount;
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        if (link->child->walkStamp != stamp)
            TimeVisit(link->child, stamp, listeners, value);
    });
}

void EventVisit(CQPlaybackGraphNode* node, uint32_t stamp, PlaybackContext* context, Actor* actor,
                CQArray<AnimEventRecord>* records)
{
    node->walkStamp = stamp;
    PlaybackListenerList& listeners = context->eventListeners;
    for (PlaybackListenerLink* l = listeners.Head()->next; l != listeners.Head(); l = l->next)
        if (l->node == node && l->data != nullptr)
            l->data->CollectEvents(node, actor, records, &context->filters);
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        if (link->child->walkStamp != stamp)
            EventVisit(link->child, stamp, context, actor, records);
    });
}

void PropagateVisit(CQPlaybackGraphNode* node)
{
    // Read once: only a cycle could write it during the loop, and a cycle never ends this walk.
    const float pathWeight = node->pathWeight;
    ForEachLink(node, [&](PlaybackNodeLink* link) {
        CQPlaybackGraphNode* child = link->child;
        const float weight = LinkWeight(link) * pathWeight;
        child->pathWeight = weight;
        child->totalWeight += weight;
        // Shared nodes are reached once per path, so this runs far more often than there
        // are nodes: leaves are not entered.
        if (child->HasLinks())
            PropagateVisit(child);
    });
}

} // namespace

int RegisterPlaybackNodeType(const PlaybackNodeType* type)
{
    if (type == nullptr || gNodeTypeCount >= kPlaybackNodeTypeCapacity)
        return 0;
    gNodeTypes[gNodeTypeCount++] = type;
    return 1;
}

void UnregisterPlaybackNodeType(const PlaybackNodeType* type)
{
    for (int i = 0; i < gNodeTypeCount; ++i) {
        if (gNodeTypes[i] != type)
            continue;
        for (int j = i + 1; j < gNodeTypeCount; ++j)
            gNodeTypes[j - 1] = gNodeTypes[j];
        --gNodeTypeCount;
        return;
    }
}

int PlaybackNodeTypeCount()
{
    return gNodeTypeCount;
}

const PlaybackNodeType* FindPlaybackNodeType(const char* className)
{
    const uint32_t hash = HashName(className);
    for (int i = 0; i < gNodeTypeCount; ++i)
        if (gNodeTypes[i]->nameHash == hash)
            return gNodeTypes[i];
    return nullptr;
}

void PlaybackLinkWeight::PrepareMask(int32_t)
{
    if (mask != nullptr)
        mask->SetAll();
}

void ComputeNodeLayout(PlaybackNodeLayout* layout, const PlaybackNodeType* type, int32_t childCount,
                       int32_t actorNodeCount, int32_t pointerWidth)
{
    const int32_t maskBytes = MaskBytes(actorNodeCount);
    *layout = PlaybackNodeLayout{};
    layout->type = type;
    layout->childCount = childCount;
    layout->actorNodeCount = actorNodeCount;
    layout->boneMaskBytes = maskBytes;
    layout->baseSize = type->baseSize;
    layout->childBitmapOffset = type->baseSize + maskBytes;
    layout->childBitmapBytes = MaskBytes(childCount);
    // Records holding pointers start on a pointer boundary; with 4-byte pointers every offset
    // is already a multiple of 4, so the narrow layout is the plain sum.
    layout->childRecordOffset = AlignUp(layout->childBitmapOffset + layout->childBitmapBytes, pointerWidth);
    layout->perChildOffset =
        AlignUp(layout->childRecordOffset + PlaybackChildRecordBytes(pointerWidth) * childCount, pointerWidth);
    layout->childBitSetOffset = AlignUp(layout->perChildOffset + type->perChildSize * childCount, pointerWidth);
    layout->childBoneMaskOffset = layout->childBitSetOffset + PlaybackBitSetRecordBytes(pointerWidth) * childCount;
    layout->totalBytes = layout->childBoneMaskOffset + maskBytes * childCount;
}

void ComputeSnapshotLayout(PlaybackNodeLayout* layout, const PlaybackNodeType* type, int32_t childCount,
                           int32_t actorNodeCount, int32_t pointerWidth)
{
    ComputeNodeLayout(layout, type, childCount, actorNodeCount, pointerWidth);
    const int32_t maskBytes = layout->boneMaskBytes;
    layout->snapshotMaskOffset = layout->totalBytes;
    layout->snapshotChildMaskOffset = layout->totalBytes + maskBytes;
    layout->totalBytes += maskBytes + childCount * maskBytes;
}

CQPlaybackGraphNode::CQPlaybackGraphNode()
{
    ring_.next = ring_.prev = &ring_;
    ring_.child = nullptr;
    ring_.weight = nullptr;
    children = &ring_;
    childRecords = nullptr;
    registration[0].InitUnlinked();
    registration[1].InitUnlinked();
    providerRegistration.InitUnlinked();
    listenerRegistration.InitUnlinked();
}

CQPlaybackGraphNode::~CQPlaybackGraphNode()
{
    // A node never outlives its slot: it leaves every list that names it.
    UnlinkListenerLink(&registration[0]);
    UnlinkListenerLink(&registration[1]);
    UnlinkListenerLink(&providerRegistration);
    UnlinkListenerLink(&listenerRegistration);
    for (int32_t i = 0; i < childCapacity_; ++i)
        if (childRecords[i].weight != nullptr)
            childRecords[i].weight->~PlaybackLinkWeight();
    childCapacity_ = 0;
}

void CQPlaybackGraphNode::Destroy(int)
{
    this->~CQPlaybackGraphNode();
}

void CQPlaybackGraphNode::InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes, PlaybackNodeLink* records,
                                       void* perChild, int32_t recordBytes, int32_t perChildBytes)
{
    (void)bitmapBytes;
    (void)recordBytes;
    childRecords = records;
    childCapacity_ = count;
    childBitmap_.Init(static_cast<uint32_t*>(bitmap), uint32_t(count));
    const bool weighted = perChild != nullptr && perChildBytes >= int32_t(sizeof(PlaybackLinkWeight));
    for (int32_t i = 0; i < count; ++i) {
        PlaybackNodeLink& link = records[i];
        link.next = link.prev = nullptr;
        link.child = nullptr;
        link.weight = weighted
                          ? new (static_cast<uint8_t*>(perChild) + size_t(i) * size_t(perChildBytes)) PlaybackLinkWeight
                          : nullptr;
    }
}

PlaybackNodeLink* CQPlaybackGraphNode::AddChild(CQPlaybackGraphNode* child)
{
    const int index = childBitmap_.LowestClear();
    if (index < 0)
        return nullptr;
    childBitmap_.SetBit(uint32_t(index), true);
    // An ordered ring uses records 0 to n-1, so the lowest free record is n.
    orderedLinks_ = orderedLinks_ == index ? index + 1 : -1;
    PlaybackNodeLink* link = &childRecords[index];
    link->child = child;
    link->prev = ring_.prev;
    link->next = &ring_;
    ring_.prev->next = link;
    ring_.prev = link;
    return link;
}

void CQPlaybackGraphNode::RemoveChild(PlaybackNodeLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = nullptr;
    link->child = nullptr;
    const int32_t index = int32_t(link - childRecords);
    childBitmap_.SetBit(uint32_t(index), false);
    if (ring_.next == &ring_)
        orderedLinks_ = 0;
    else if (orderedLinks_ >= 0)
        orderedLinks_ = orderedLinks_ == index + 1 ? index : -1;
}

CQPlaybackGraphNode* CreatePlaybackNode(const PlaybackNodeLayout* layout, PlaybackPoolAllocator* allocator,
                                        int32_t maskMode)
{
    if (layout == nullptr || layout->type == nullptr || allocator == nullptr)
        return nullptr;
    const int32_t slotBytes = allocator->SlotBytes();
    if (slotBytes >= 0 && layout->totalBytes > slotBytes) {
        bkMessage("CreatePlaybackNode: a layout of %d bytes does not fit the %d-byte node slots\n",
                  layout->totalBytes, slotBytes);
        return nullptr;
    }
    auto* slot = static_cast<uint8_t*>(allocator->Alloc(layout->totalBytes));
    if (slot == nullptr)
        return nullptr;
    std::memset(slot, 0, size_t(layout->totalBytes));
    CQPlaybackGraphNode* node = layout->type->construct(slot);
    node->layout = layout;
    const uint32_t bones = uint32_t(layout->actorNodeCount);
    if (maskMode == kPlaybackMaskMode)
        node->boneMask.Init(reinterpret_cast<uint32_t*>(slot + layout->baseSize), bones);
    const int32_t n = layout->childCount;
    if (n > 0) {
        const int32_t perChildBytes = layout->type->perChildSize;
        auto* records = reinterpret_cast<PlaybackNodeLink*>(slot + layout->childRecordOffset);
        node->InitChildren(n, slot + layout->childBitmapOffset, layout->childBitmapBytes, records,
                           perChildBytes >= 1 ? slot + layout->perChildOffset : nullptr,
                           int32_t(sizeof(PlaybackNodeLink)), perChildBytes);
        for (int32_t i = 0; i < n; ++i) {
            PlaybackLinkWeight* weight = records[i].weight;
            if (weight == nullptr)
                continue;
            if (maskMode != kPlaybackMaskMode) {
                weight->mask = nullptr;
                continue;
            }
            auto* mask = reinterpret_cast<PlaybackBitSet*>(slot + layout->childBitSetOffset +
                                                           size_t(i) * sizeof(PlaybackBitSet));
            mask->Init(reinterpret_cast<uint32_t*>(slot + layout->childBoneMaskOffset +
                                                   size_t(i) * size_t(layout->boneMaskBytes)),
                       bones);
            weight->mask = mask;
        }
    }
    return node;
}

PlaybackNodeLink* AddChild(CQPlaybackGraphNode* parent, CQPlaybackGraphNode* child)
{
    if (parent == nullptr || child == nullptr)
        return nullptr;
    PlaybackNodeLink* link = parent->AddChild(child);
    if (link != nullptr)
        ++child->refCount;
    return link;
}

PlaybackNodeLink* CreateChild(CQPlaybackGraphNode* parent, const PlaybackNodeLayout* layout,
                              PlaybackPoolAllocator* allocator, int32_t maskMode)
{
    if (parent == nullptr)
        return nullptr;
    CQPlaybackGraphNode* child = CreatePlaybackNode(layout, allocator, maskMode);
    if (child == nullptr)
        return nullptr;
    PlaybackNodeLink* link = AddChild(parent, child);
    if (link == nullptr)
        ReleaseIfUnreferenced(child, allocator);  // the parent had no free child record
    return link;
}

void RemoveChild(CQPlaybackGraphNode* parent, PlaybackNodeLink* link)
{
    --link->child->refCount;
    parent->RemoveChild(link);
}

int ReleaseIfUnreferenced(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator)
{
    if (node->refCount != 0)
        return 1;
    node->Destroy(0);
    allocator->Free(node);
    return 0;
}

void DetachAndRelease(CQPlaybackGraphNode* parent, PlaybackNodeLink* link, PlaybackPoolAllocator* allocator)
{
    CQPlaybackGraphNode* child = link->child;
    RemoveChild(parent, link);
    ReleaseIfUnreferenced(child, allocator);
}

void ReleaseChildren(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator)
{
    PlaybackNodeLink* link = node->LastLink();
    while (!node->IsEnd(link)) {
        PlaybackNodeLink* previous = link->prev;
        CQPlaybackGraphNode* child = link->child;
        if (child->refCount <= 1) {
            child->Stop();
            ReleaseChildren(child, allocator);
        }
        DetachAndRelease(node, link, allocator);
        link = previous;
    }
}

void StopAndReleaseChildren(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator)
{
    node->Stop();
    ReleaseChildren(node, allocator);
}

void DestroyTree(CQPlaybackGraphNode* node, PlaybackPoolAllocator* allocator)
{
    if (node == nullptr)
        return;
    node->Stop();
    ReleaseChildren(node, allocator);
    ReleaseIfUnreferenced(node, allocator);
}

void* AcquirePoseBlock(PoseBufferProvider* provider)
{
    if (provider->pose == nullptr)
        return nullptr;
    void* block = provider->pose->Alloc(1);
    if (block != nullptr)
        ++provider->handedOut;
    return block;
}

void* AcquireChannelBlock(PoseBufferProvider* provider)
{
    return provider->channel != nullptr ? provider->channel->Alloc(1) : nullptr;
}

void* AcquireExtraBlock(PoseBufferProvider* provider)
{
    return provider->extra != nullptr ? provider->extra->Alloc(1) : nullptr;
}

void ReleasePoseBlock(PoseBufferProvider* provider, void* block)
{
    if (block != nullptr && provider->pose != nullptr)
        provider->pose->Free(block);
}

void ReleaseChannelBlock(PoseBufferProvider* provider, void* block)
{
    if (block != nullptr && provider->channel != nullptr)
        provider->channel->Free(block);
}

void ReleaseExtraBlock(PoseBufferProvider* provider, void* block)
{
    if (block != nullptr && provider->extra != nullptr)
        provider->extra->Free(block);
}

void RegisterWithProvider(CQPlaybackGraphNode* node, const PlaybackProviderTriple& triple)
{
    node->provider = triple.provider;
    if (triple.provider != nullptr) {
        triple.provider->nodes.AddListener(&node->providerRegistration, nullptr, node);
        node->channelLayout = triple.provider->channelLayout;
        node->extraDescription = triple.provider->extraDescription;
    }
    if (triple.listA != nullptr)
        triple.listA->AddListener(&node->registration[0], nullptr, node);
    if (triple.listB != nullptr)
        triple.listB->AddListener(&node->registration[1], nullptr, node);
}

void AcquireBuffers(CQPlaybackGraphNode* node)
{
    if (node->provider == nullptr)
        return;
    node->poseBlock = AcquirePoseBlock(node->provider);
    node->channelBlock = AcquireChannelBlock(node->provider);
    node->extraBlock = AcquireExtraBlock(node->provider);
}

void ReleaseBuffers(CQPlaybackGraphNode* node)
{
    if (node->provider == nullptr)
        return;
    ReleaseExtraBlock(node->provider, node->extraBlock);
    node->extraBlock = nullptr;
    ReleaseChannelBlock(node->provider, node->channelBlock);
    node->channelBlock = nullptr;
    ReleasePoseBlock(node->provider, node->poseBlock);
    node->poseBlock = nullptr;
}

void PrepareWalk(CQPlaybackGraphNode* root, PlaybackContext* context)
{
    PrepareVisit(root, NextStamp(context), context->NodeAllocator());
}

int EvaluateWalk(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor)
{
    return EvaluateVisit(root, NextStamp(context), actor) ? 1 : 0;
}

void ResetWeightsWalk(CQPlaybackGraphNode* root, PlaybackContext* context)
{
    ResetWeightsVisit(root, NextStamp(context));
}

void ClearEvaluated(CQPlaybackGraphNode* root, uint32_t stamp)
{
    root->walkStamp = stamp;
    ForEachLink(root, [&](PlaybackNodeLink* link) {
        if (link->child->walkStamp != stamp)
            ClearEvaluated(link->child, stamp);
    });
    root->flags &= ~kPlaybackNodeEvaluated;
}

void ClearEvaluatedWalk(CQPlaybackGraphNode* root, PlaybackContext* context)
{
    ClearEvaluated(root, NextStamp(context));
}

void TimeListenerWalk(CQPlaybackGraphNode* root, PlaybackContext* context, float value)
{
    TimeVisit(root, NextStamp(context), context->timeListeners, value);
}

void EventCollectionWalk(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor,
                         CQArray<AnimEventRecord>* records)
{
    EventVisit(root, NextStamp(context), context, actor, records);
}

void PropagateWeights(CQPlaybackGraphNode* root)
{
    root->totalWeight = 1.0f;
    root->pathWeight = 1.0f;
    PropagateVisit(root);
}

void UpdatePlaybackTree(CQPlaybackGraphNode* root, PlaybackContext* context, Actor* actor, int skipEvents,
                        float timeStep, float weight, CQArray<AnimEventRecord>* records,
                        CQArray<TransitionRequest>* requests)
{
    if (root == nullptr || context == nullptr)
        return;
    TimeListenerWalk(root, context, timeStep * weight);
    ResetWeightsWalk(root, context);
    PropagateWeights(root);
    for (uint32_t i = 0; i < context->syncGroups.Count(); ++i) {
        PlaybackSyncGroup* group = context->syncGroups[i];
        group->clock.Advance(&group->phase, timeStep * weight);
    }
    PrepareWalk(root, context);
    if (skipEvents == 0)
        EventCollectionWalk(root, context, actor, records);
    if (records == nullptr)
        return;
    if (requests != nullptr)
        ConvertToRequests(requests, records);
    for (uint32_t i = 0; i < records->Count(); ++i) {
        AnimEventRecord& record = (*records)[i];
        const bool open = record.state == kAnimEventPending || record.state == kAnimEventReached;
        const bool transition = record.kind == kAnimEventKindGraphEvent || record.kind == kAnimEventKindTransitionPoint;
        if (open && transition) {
            record.state = kAnimEventConsumed;
            record.node = nullptr;
        }
    }
}

void WalkOnce(CQPlaybackGraphNode* node, PlaybackNodeVisit callback, uint32_t stamp, void* user)
{
    for (PlaybackNodeLink* link = node->FirstLink(); !node->IsEnd(link); link = link->next) {
        CQPlaybackGraphNode* child = link->child;
        if (child->walkStamp == stamp)
            continue;
        callback(child, link, node, user);
        child->walkStamp = stamp;
        WalkOnce(child, callback, stamp, user);
    }
}

void WalkOnceFrom(CQPlaybackGraphNode* node, PlaybackNodeLink* link, CQPlaybackGraphNode* parent,
                  PlaybackNodeVisit callback, uint32_t stamp, void* user)
{
    callback(node, link, parent, user);
    node->walkStamp = stamp;
    WalkOnce(node, callback, stamp, user);
}

PlaybackNodeLink* WalkAll(CQPlaybackGraphNode* node, PlaybackNodeVisit callback, void* user)
{
    for (PlaybackNodeLink* link = node->FirstLink(); !node->IsEnd(link); link = link->next) {
        callback(link->child, link, node, user);
        WalkAll(link->child, callback, user);
    }
    return node->children;
}

void ApplyLinkMasks(CQPlaybackGraphNode* node, int32_t boneCount)
{
    for (PlaybackNodeLink* link = node->FirstLink(); !node->IsEnd(link); link = link->next) {
        PlaybackLinkWeight* weight = link->weight;
        if (weight == nullptr || weight->mask == nullptr)
            continue;
        weight->PrepareMask(boneCount);
        weight->mask->IntersectWith(node->boneMask);
    }
}

void PropagateMasks(CQPlaybackGraphNode* node, uint32_t stamp, int32_t boneCount)
{
    for (PlaybackNodeLink* link = node->FirstLink(); !node->IsEnd(link); link = link->next) {
        CQPlaybackGraphNode* child = link->child;
        // A link without a mask lets through what reaches its parent.
        const PlaybackBitSet& passed =
            link->weight != nullptr && link->weight->mask != nullptr ? *link->weight->mask : node->boneMask;
        if (child->walkStamp == stamp)
            child->boneMask.UniteWith(passed);
        else
            child->boneMask.CopyFrom(passed);
        ApplyLinkMasks(child, boneCount);
        PropagateMasks(child, stamp, boneCount);
        child->walkStamp = stamp;
    }
}

void RunBoneMaskPass(CQPlaybackGraphNode* root, int32_t boneCount, uint32_t stamp)
{
    if (kPlaybackMaskMode != 1 || root == nullptr)
        return;
    root->boneMask.SetAll();
    ApplyLinkMasks(root, boneCount);
    PropagateMasks(root, stamp, boneCount);
    root->walkStamp = stamp;
}
