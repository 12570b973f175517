#include "engine/animation/playback/snapshot_nodes.h"

#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

constexpr char kUnknownFile[] = "Unknown";
constexpr uint32_t kPoolObjectAlignment = 16;
constexpr int32_t kUnusedIndexWord = -1;

constexpr int32_t AlignUp(int32_t value, int32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

constexpr int32_t kPoolObjectBytes = AlignUp(int32_t(sizeof(PlaybackBitmapPool)), int32_t(kPoolObjectAlignment));

const AllocParams* ParamsOrDefault(const AllocParams* params)
{
    return params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
}

CQPlaybackGraphNode* ConstructSnapshotNode(void* memory)
{
    return new (memory) PlaybackSnapshotNode;
}

void ClearSnapshotData(CQPlaybackGraphNode* node)
{
    auto* snapshot = static_cast<PlaybackSnapshotNode*>(node);
    snapshot->captureFlag = 0;
    snapshot->storedWeight = 0.0f;
}

} // namespace

void InitFaderWeights(PlaybackNodeLink* records, int32_t count, void* perChild, int32_t perChildBytes)
{
    const bool room = perChild != nullptr && perChildBytes >= int32_t(sizeof(PlaybackFaderWeight));
    for (int32_t i = 0; i < count; ++i)
        records[i].weight =
            room ? new (static_cast<uint8_t*>(perChild) + size_t(i) * size_t(perChildBytes)) PlaybackFaderWeight
                 : nullptr;
}

PlaybackFaderWeight* LinkFaderWeight(const PlaybackNodeLink* link)
{
    if (link == nullptr)
        return nullptr;
    return dynamic_cast<PlaybackFaderWeight*>(link->weight);
}

PlaybackFader* LinkFader(const PlaybackNodeLink* link)
{
    PlaybackFaderWeight* weight = LinkFaderWeight(link);
    return weight != nullptr ? &weight->fader : nullptr;
}

void PlaybackSnapshotNode::InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes, PlaybackNodeLink* records,
                                        void* perChild, int32_t recordBytes, int32_t perChildBytes)
{
    CQPlaybackGraphNode::InitChildren(count, bitmap, bitmapBytes, records, nullptr, recordBytes, 0);
    InitFaderWeights(records, count, perChild, perChildBytes);
}

void PlaybackSnapshotNode::Evaluate(Actor*)
{
    flags |= kPlaybackNodeEvaluated;
}

const PlaybackNodeType& PlaybackSnapshotNodeType()
{
    static const PlaybackNodeType type = [] {
        PlaybackNodeType t{};
        t.baseSize = int32_t(sizeof(PlaybackSnapshotNode));
        t.perChildSize = int32_t(sizeof(PlaybackFaderWeight));
        t.construct = &ConstructSnapshotNode;
        t.nameHash = HashName(kSnapshotNodeClassName);
        return t;
    }();
    return type;
}

int32_t SnapshotPoolBytes(int32_t slotCount)
{
    const int32_t n = slotCount > 0 ? slotCount : 0;
    return kPoolObjectBytes + int32_t(sizeof(uint32_t) * BitSetWordCount(uint32_t(n))) + n;
}

CQPlaybackGraphNodeSnapshot::CQPlaybackGraphNodeSnapshot() = default;

CQPlaybackGraphNodeSnapshot::~CQPlaybackGraphNodeSnapshot()
{
    Shutdown();
    requests_.Clear();
    requests_.Reserve(0);
    slots_.Reserve(0);
}

int32_t CQPlaybackGraphNodeSnapshot::Init(int32_t slotCount, int32_t actorNodeCount,
                                          const PlaybackProviderTriple& nodeContext,
                                          PlaybackPoolAllocator* nodeAllocator, const AllocParams* params)
{
    nodeContext_ = nodeContext;
    nodeAllocator_ = nodeAllocator;
    const int32_t bytes = SnapshotPoolBytes(slotCount);
    if (slotCount <= 0 || block_ != nullptr)
        return bytes;
    if (slotCount > kPlaybackPoolMaxSlots) {
        bkMessage("CQPlaybackGraphNodeSnapshot::Init: %d slots refused, at most %d\n", slotCount,
                  kPlaybackPoolMaxSlots);
        return bytes;
    }
    const PlaybackNodeType* type = FindPlaybackNodeType(kSnapshotNodeClassName);
    if (type == nullptr) {
        bkMessage("CQPlaybackGraphNodeSnapshot::Init: no node type \"%s\" is registered; no snapshot slots\n",
                  kSnapshotNodeClassName);
        return bytes;
    }
    block_ = bkAlloc(size_t(bytes), ParamsOrDefault(params), kAllocKindRaw, kPoolObjectAlignment, kUnknownFile, 0);
    if (block_ == nullptr)
        return bytes;  // the memory manager has said why
    std::memset(block_, 0, size_t(bytes));
    auto* base = static_cast<uint8_t*>(block_);
    auto* words = reinterpret_cast<uint32_t*>(base + kPoolObjectBytes);
    uint8_t* storage = base + kPoolObjectBytes + sizeof(uint32_t) * BitSetWordCount(uint32_t(slotCount));
    indexPool_ = new (base) PlaybackBitmapPool(storage, 1, uint16_t(slotCount), words);
    indexStorage_ = storage;

    const SnapshotSlot empty{};
    slots_.Resize(uint32_t(slotCount), &empty);
    ComputeSnapshotLayout(&rootLayout_, type, 1, actorNodeCount);
    ComputeSnapshotLayout(&childLayout_, type, 0, actorNodeCount);
    CreateSlotNodes();
    requests_.Reserve(kRequestReserve);
    requestOverflow_ = 0;
    return bytes;
}

void CQPlaybackGraphNodeSnapshot::CreateSlotNodes()
{
    for (uint32_t k = 0; k < slots_.Count(); ++k) {
        SnapshotSlot& slot = slots_[k];
        slot.index = int32_t(k);
        CQPlaybackGraphNode* root = CreatePlaybackNode(&rootLayout_, nodeAllocator_, kPlaybackMaskMode);
        if (root == nullptr) {
            // The slot stays without nodes: it can never be claimed into use.
            bkMessage("CQPlaybackGraphNodeSnapshot::CreateSlotNodes: no node slot for snapshot slot %u\n", k);
            continue;
        }
        ClearSnapshotData(root);
        RegisterWithProvider(root, nodeContext_);
        root->name = kSnapshotRootName;
        AcquireBuffers(root);
        slot.root = root;

        PlaybackNodeLink* link = CreateChild(root, &childLayout_, nodeAllocator_, kPlaybackMaskMode);
        if (link == nullptr) {
            bkMessage("CQPlaybackGraphNodeSnapshot::CreateSlotNodes: no node slot for the child of snapshot slot %u\n",
                      k);
            continue;
        }
        CQPlaybackGraphNode* child = link->child;
        ClearSnapshotData(child);
        RegisterWithProvider(child, nodeContext_);
        child->name = kSnapshotChildName;
        AcquireBuffers(child);
        if (PlaybackFaderWeight* weight = LinkFaderWeight(link))
            weight->index = kUnusedIndexWord;
        slot.child = child;
    }
}

void CQPlaybackGraphNodeSnapshot::DestroySlotNodes()
{
    for (uint32_t k = 0; k < slots_.Count(); ++k) {
        SnapshotSlot& slot = slots_[k];
        if (slot.child != nullptr)
            ReleaseBuffers(slot.child);
        if (slot.root != nullptr) {
            ReleaseBuffers(slot.root);
            DestroyTree(slot.root, nodeAllocator_);
        }
        slot.root = nullptr;
        slot.child = nullptr;
    }
}

void CQPlaybackGraphNodeSnapshot::Shutdown()
{
    if (block_ == nullptr)
        return;
    requests_.Clear();
    for (uint32_t k = 0; k < slots_.Count(); ++k)
        if (slots_[k].state == kSnapshotSlotAssigned)
            ClearSlot(&slots_[k]);
    DestroySlotNodes();
    slots_.Clear();
    indexPool_->~PlaybackBitmapPool();
    indexPool_ = nullptr;
    indexStorage_ = nullptr;
    bkFree(block_, 1);
    block_ = nullptr;
}

void CQPlaybackGraphNodeSnapshot::ClearSlot(SnapshotSlot* slot)
{
    if (indexPool_ != nullptr && slot->state != kSnapshotSlotFree)
        indexPool_->Free(indexStorage_ + slot->index);
    slot->owner = nullptr;
    slot->snapshotChild = nullptr;
    slot->state = kSnapshotSlotFree;
}

SnapshotSlot* CQPlaybackGraphNodeSnapshot::FindSlot(const CQPlaybackGraphNode* queue)
{
    for (uint32_t k = 0; k < slots_.Count(); ++k)
        if (slots_[k].state == kSnapshotSlotInUse && slots_[k].owner == queue)
            return &slots_[k];
    return nullptr;
}

SnapshotSlot* CQPlaybackGraphNodeSnapshot::ClaimSlot(CQPlaybackGraphNode* queue)
{
    for (uint32_t k = 0; k < slots_.Count(); ++k) {
        SnapshotSlot& slot = slots_[k];
        // Only a slot assigned to this owner: a free slot has no owner to match.
        if (slot.state == kSnapshotSlotAssigned && slot.owner == queue) {
            slot.state = kSnapshotSlotInUse;
            return &slot;
        }
    }
    RequestSlot(queue);
    return nullptr;
}

void CQPlaybackGraphNodeSnapshot::RequestSlot(CQPlaybackGraphNode* queue)
{
    // The list never grows while a graph plays: what does not fit is only flagged.
    if (requests_.Count() == requests_.Capacity()) {
        requestOverflow_ = 1;
        return;
    }
    SnapshotRequest request{};
    request.queue = queue;
    requests_.PushBack(request);
}

SnapshotSlot* CQPlaybackGraphNodeSnapshot::AssignSlot(CQPlaybackGraphNode* queue)
{
    if (indexPool_ == nullptr || queue == nullptr)
        return nullptr;
    void* taken = indexPool_->Alloc(1);
    if (taken == nullptr)
        return nullptr;
    SnapshotSlot& slot = slots_[uint32_t(static_cast<uint8_t*>(taken) - indexStorage_)];
    slot.owner = queue;
    slot.snapshotChild = nullptr;
    slot.state = kSnapshotSlotAssigned;
    return &slot;
}

void CQPlaybackGraphNodeSnapshot::ReleaseAssignedSlots()
{
    for (uint32_t k = 0; k < slots_.Count(); ++k)
        if (slots_[k].state == kSnapshotSlotAssigned)
            ClearSlot(&slots_[k]);
}

void CQPlaybackGraphNodeSnapshot::ReleaseSlot(SnapshotSlot* slot)
{
    if (slot != nullptr)
        ClearSlot(slot);
}

void CQPlaybackGraphNodeSnapshot::BeginUpdate()
{
    requests_.Clear();
    requestOverflow_ = 0;
}

void CQPlaybackGraphNodeSnapshot::EndUpdate()
{
    ReleaseAssignedSlots();
    GrantRequests();
}

void CQPlaybackGraphNodeSnapshot::GrantRequests()
{
    // Granted now, claimed in the next update: an owner whose fold asked for a slot finds one
    // assigned to it there, and a grant its owner does not claim is released at that update's
    // end like any other.
    for (uint32_t r = 0; r < requests_.Count(); ++r) {
        CQPlaybackGraphNode* queue = requests_[r].queue;
        if (queue == nullptr || HasSlot(queue))
            continue;
        SnapshotSlot* slot = AssignSlot(queue);
        if (slot == nullptr)
            return;  // every slot is taken: the rest fall back to plain removal
        if (slot->root == nullptr || slot->child == nullptr) {
            // A slot left without its nodes at set-up can never serve a fold.
            ClearSlot(slot);
            return;
        }
    }
}

bool CQPlaybackGraphNodeSnapshot::HasSlot(const CQPlaybackGraphNode* queue) const
{
    for (uint32_t k = 0; k < slots_.Count(); ++k)
        if (slots_[k].state != kSnapshotSlotFree && slots_[k].owner == queue)
            return true;
    return false;
}

CQPlaybackGraphNodeSnapshot* ContextSnapshot(const PlaybackContext* context)
{
    return context != nullptr ? context->snapshot.object : nullptr;
}

int InitContextSnapshot(PlaybackContext* context, int32_t slots)
{
    if (context == nullptr || context->snapshot.object != nullptr)
        return 0;
    void* memory = bkAlloc(sizeof(CQPlaybackGraphNodeSnapshot), &context->allocParams, kAllocKindObject,
                           alignof(CQPlaybackGraphNodeSnapshot), kUnknownFile, 0);
    if (memory == nullptr)
        return 0;
    auto* snapshot = new (memory) CQPlaybackGraphNodeSnapshot;
    PlaybackProviderTriple nodeContext{};
    nodeContext.provider = &context->provider;
    nodeContext.listA = &context->nodeListA;
    nodeContext.listB = &context->nodeListB;
    snapshot->Init(slots, context->actorNodeCount, nodeContext, context->NodeAllocator(), &context->allocParams);
    context->snapshot.object = snapshot;
    return 1;
}

void ShutdownContextSnapshot(PlaybackContext* context)
{
    if (context == nullptr || context->snapshot.object == nullptr)
        return;
    CQPlaybackGraphNodeSnapshot* snapshot = context->snapshot.object;
    snapshot->Shutdown();
    snapshot->~CQPlaybackGraphNodeSnapshot();
    bkFree(snapshot, 1);
    context->snapshot.object = nullptr;
}

void BeginContextSnapshotUpdate(PlaybackContext* context)
{
    if (CQPlaybackGraphNodeSnapshot* snapshot = ContextSnapshot(context))
        snapshot->BeginUpdate();
}

void EndContextSnapshotUpdate(PlaybackContext* context)
{
    if (CQPlaybackGraphNodeSnapshot* snapshot = ContextSnapshot(context))
        snapshot->EndUpdate();
}
