#include "engine/animation/anim_state_nodes.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/log/messages.h"

namespace {

constexpr float kFullWeight = 1.0f;
constexpr int kMaxCallbackCode = 15;  // the mask has 16 bits

void MakeAlone(AnimStateNode* node)
{
    node->previous = node->next = node;
}

void SetAllChannelWeights(const AnimStateTree* tree, AnimStateNode* node)
{
    if (node->channelWeights != nullptr)
        std::memset(node->channelWeights, kChannelWeightInherit, tree->nodeCount);
}

// Takes the node out of its ring, keeping the parent's first child valid.
void Unlink(AnimStateNode* node)
{
    AnimStateNode* parent = node->parent;
    if (parent != nullptr && parent->firstChild == node)
        parent->firstChild = node->next != node ? node->next : nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    MakeAlone(node);
}

void InsertBefore(AnimStateNode* node, AnimStateNode* at)
{
    node->next = at;
    node->previous = at->previous;
    at->previous->next = node;
    at->previous = node;
}

// The children in ring order; at most kAnimStateMaxChildren.
int GatherChildren(const AnimStateNode* node, AnimStateNode** out)
{
    int count = 0;
    AnimStateNode* first = node->firstChild;
    if (first == nullptr)
        return 0;
    AnimStateNode* child = first;
    do {
        out[count++] = child;
        child = child->next;
    } while (child != first && count < kAnimStateMaxChildren);
    return count;
}

void FreeNode(AnimStateNode* node)
{
    node->mode = kAnimStateFree;
    node->callback = nullptr;
    node->flags = 0;
    node->parent = nullptr;
    node->firstChild = nullptr;
    MakeAlone(node);
}

AnimStateNode* AllocFromPool(AnimStateTree* tree)
{
    for (int i = 0; i < tree->capacity; ++i) {
        AnimStateNode* node = &tree->pool[i];
        if (node->mode != kAnimStateFree)
            continue;
        node->followOn = kAnimStateNoFollowOn;
        node->mode = kAnimStatePlain;
        node->firstChild = nullptr;
        node->parent = nullptr;
        MakeAlone(node);
        node->weight = kFullWeight;
        node->weightStep = 0.0f;
        node->targetWeight = kFullWeight;
        node->flags = kAnimStateDefaultWeights;
        node->fadeOutTime = 0.0f;
        node->priority = 0;
        node->index = uint8_t(i);
        SetAllChannelWeights(tree, node);
        return node;
    }
    return nullptr;
}

bool TakesPart(const AnimStateNode* child)
{
    const bool silent = child->mode == kAnimStateAnimation && child->weight <= 0.0f && child->targetWeight <= 0.0f;
    return !silent || (child->flags & (kAnimStateReleaseAtZero | kAnimStateKeepSilent)) != 0;
}

} // namespace

AnimStateTree* bInitAnimStateTree(AnimStateTree* tree, Actor* actor, AnimStateNode* pool, int capacity,
                                  int nodeCount, uint8_t* channelWeights)
{
    if (tree == nullptr || capacity < 0 || capacity > kAnimStatePoolMax || nodeCount < 0 || nodeCount > 255 ||
        (capacity > 0 && pool == nullptr)) {
        bkMessage("bInitAnimStateTree: %d nodes of %d channel weights refused\n", capacity, nodeCount);
        return nullptr;
    }
    *tree = AnimStateTree{};
    tree->actor = actor;
    tree->pool = pool;
    tree->capacity = uint8_t(capacity);
    tree->nodeCount = uint8_t(nodeCount);
    for (int i = 0; i < capacity; ++i) {
        AnimStateNode* node = &pool[i];
        *node = AnimStateNode{};
        node->index = uint8_t(i);
        node->followOn = kAnimStateNoFollowOn;
        node->channelWeights = channelWeights != nullptr ? channelWeights + size_t(i) * size_t(nodeCount) : nullptr;
        node->motionDelta = {0.0f, 0.0f, 0.0f, 1.0f};
        node->motionTurn = {0.0f, 0.0f, 0.0f, 1.0f};
        node->sampledFrame = -1;
        MakeAlone(node);
    }
    return tree;
}

AnimStateNode* bCreateAnimStateRoot(AnimStateTree* tree)
{
    if (tree->root != nullptr)
        return nullptr;
    AnimStateNode* root = AllocFromPool(tree);
    if (root == nullptr)
        return nullptr;
    root->mode = kAnimStateBlendGroup;
    root->flags |= kAnimStateLocked;
    tree->root = root;
    return root;
}

AnimStateNode* bAllocAnimState(AnimStateTree* tree)
{
    if (tree == nullptr || tree->root == nullptr)
        return nullptr;
    return AllocFromPool(tree);
}

AnimStateNode* bCreateAnimState(AnimStateTree* tree, AnimStateNode* parent)
{
    AnimStateNode* node = bAllocAnimState(tree);
    if (node == nullptr)
        return nullptr;
    if (bLinkAnimState(node, parent != nullptr ? parent : tree->root) == nullptr) {
        FreeNode(node);
        return nullptr;
    }
    SetAllChannelWeights(tree, node);
    return node;
}

int bCountAnimStateChildren(const AnimStateNode* node)
{
    const AnimStateNode* first = node->firstChild;
    if (first == nullptr)
        return 0;
    int count = 0;
    const AnimStateNode* child = first;
    do {
        ++count;
        child = child->next;
    } while (child != first);
    return count;
}

void bMarkAnimStateDirty(AnimStateNode* node)
{
    for (; node != nullptr; node = node->parent)
        node->flags |= kAnimStateDirty;
}

AnimStateNode* bLinkAnimState(AnimStateNode* node, AnimStateNode* parent)
{
    // The sort and the release gather children into 32 places: a 33rd would be lost there.
    if (bCountAnimStateChildren(parent) >= kAnimStateMaxChildren) {
        bkMessage("bLinkAnimState: node %u already has %d children\n", parent->index, kAnimStateMaxChildren);
        return nullptr;
    }
    node->parent = parent;
    AnimStateNode* first = parent->firstChild;
    if (first == nullptr) {
        MakeAlone(node);
        parent->firstChild = node;
    } else {
        AnimStateNode* at = first;
        do {
            if (at->priority <= node->priority)
                break;
            at = at->next;
        } while (at != first);
        // Not found: `at` is back at the first child, and before it is the ring's end.
        InsertBefore(node, at);
        if (at == first && first->priority <= node->priority)
            parent->firstChild = node;
    }
    bMarkAnimStateDirty(node);
    return node;
}

int bReparentAnimState(AnimStateTree* /*tree*/, AnimStateNode* node, AnimStateNode* parent)
{
    if (parent != node->parent && bCountAnimStateChildren(parent) >= kAnimStateMaxChildren) {
        bkMessage("bReparentAnimState: node %u already has %d children\n", parent->index, kAnimStateMaxChildren);
        return 0;
    }
    bMarkAnimStateDirty(node);
    Unlink(node);
    bLinkAnimState(node, parent);
    return 1;
}

void bReplaceAnimState(AnimStateTree* tree, AnimStateNode* oldNode, AnimStateNode* newNode)
{
    if (oldNode == newNode)
        return;
    // A follow-on is normally unlinked; one that sits in a ring leaves it first.
    if (newNode->parent != nullptr)
        Unlink(newNode);
    AnimStateNode* parent = oldNode->parent;
    newNode->parent = parent;
    if (parent != nullptr && parent->firstChild == oldNode)
        parent->firstChild = newNode;
    if (tree->root == oldNode)
        tree->root = newNode;
    if (oldNode->firstChild != nullptr) {
        newNode->firstChild = oldNode->firstChild;
        AnimStateNode* child = oldNode->firstChild;
        do {
            child->parent = newNode;
            child = child->next;
        } while (child != oldNode->firstChild);
    }
    if (oldNode->next == oldNode) {
        MakeAlone(newNode);
    } else {
        newNode->previous = oldNode->previous;
        newNode->next = oldNode->next;
        oldNode->previous->next = newNode;
        oldNode->next->previous = newNode;
    }
    FreeNode(oldNode);
    bMarkAnimStateDirty(newNode);
    if (parent != nullptr)
        bSortAnimStateChildren(parent);
}

int CompareAnimStatePriority(const AnimStateNode* a, const AnimStateNode* b)
{
    if (a->priority < b->priority)
        return 1;
    if (a->priority > b->priority)
        return -1;
    return 0;
}

void bSortAnimStateChildren(AnimStateNode* node)
{
    AnimStateNode* children[kAnimStateMaxChildren];
    const int count = GatherChildren(node, children);
    if (count < 2)
        return;
    // Stable: equal priorities keep their ring order, so a new node stays before older peers.
    std::stable_sort(children, children + count, [](const AnimStateNode* a, const AnimStateNode* b) {
        return CompareAnimStatePriority(a, b) < 0;
    });
    for (int i = 0; i < count; ++i) {
        children[i]->next = children[(i + 1) % count];
        children[i]->previous = children[(i + count - 1) % count];
    }
    node->firstChild = children[0];
}

AnimStateNode* bPromoteFollowOn(AnimStateTree* tree, AnimStateNode* node)
{
    if (node->followOn == kAnimStateNoFollowOn || node->followOn >= tree->capacity) {
        bReleaseNodeTree(tree, node);
        return nullptr;
    }
    AnimStateNode* next = &tree->pool[node->followOn];
    bReplaceAnimState(tree, node, next);
    return next;
}

int bCallAnimStateCallback(AnimStateTree* tree, AnimStateNode* node, int code)
{
    if (node->callback == nullptr || code < 0 || code > kMaxCallbackCode || (node->callbackMask & (1u << code)) == 0)
        return 0;
    const int result = node->callback(code, tree->actor, node, node->callbackData);
    tree->repeatWord |= result;
    return result;
}

int bReleaseNodeTree(AnimStateTree* tree, AnimStateNode* node)
{
    if (node == nullptr)
        node = tree->root;
    else
        bMarkAnimStateDirty(node);
    if (node == nullptr)
        return 0;
    AnimStateNode* children[kAnimStateMaxChildren];
    const int count = GatherChildren(node, children);
    bool declined = false;
    for (int i = count - 1; i >= 0; --i)
        declined = bReleaseNodeTree(tree, children[i]) == 0 || declined;
    if (declined || (node->flags & kAnimStateLocked) != 0)
        return 0;
    bCallAnimStateCallback(tree, node, kAnimStateReleased);
    Unlink(node);
    FreeNode(node);
    if (tree->root == node)
        tree->root = nullptr;
    return 1;
}

void bForEachChildState(AnimStateNode* node, AnimStateVisitor visit, void* data)
{
    if (node == nullptr)
        return;
    AnimStateNode* children[kAnimStateMaxChildren];
    const int count = GatherChildren(node, children);
    for (int i = 0; i < count; ++i) {
        visit(children[i], data);
        bForEachChildState(children[i], visit, data);
    }
}

void bForEachActiveState(AnimStateNode* node, AnimStateVisitor visit, void* data)
{
    if (node == nullptr)
        return;
    visit(node, data);
    AnimStateNode* children[kAnimStateMaxChildren];
    const int count = GatherChildren(node, children);
    for (int i = 0; i < count; ++i)
        if (TakesPart(children[i]))
            bForEachActiveState(children[i], visit, data);
}

void bInitSlotPool(SlotPool* pool, void* base, uint32_t slotSize, uint32_t slotCount, uint8_t* map)
{
    pool->base = static_cast<uint8_t*>(base);
    pool->slotSize = slotSize;
    pool->slotCount = slotCount;
    pool->map = map;
}

void bClearSlotPool(SlotPool* pool)
{
    *pool = SlotPool{};
}

void* bTakeSlot(SlotPool* pool)
{
    for (uint32_t i = 0; i < pool->slotCount; ++i) {
        if (pool->map[i] == 0) {
            pool->map[i] = 1;
            return pool->base + size_t(i) * pool->slotSize;
        }
    }
    return nullptr;
}

int bSlotIndex(const SlotPool* pool, const void* slot)
{
    const auto* at = static_cast<const uint8_t*>(slot);
    if (pool->base == nullptr || pool->slotSize == 0 || at < pool->base)
        return -1;
    const size_t offset = size_t(at - pool->base);
    if (offset % pool->slotSize != 0 || offset / pool->slotSize >= pool->slotCount)
        return -1;
    return int(offset / pool->slotSize);
}

void bGiveBackSlot(SlotPool* pool, void* slot)
{
    const int index = bSlotIndex(pool, slot);
    if (index >= 0)
        pool->map[index] = 0;
}

void* bSlotAddress(const SlotPool* pool, int index)
{
    if (index < 0 || uint32_t(index) >= pool->slotCount)
        return nullptr;
    return pool->base + size_t(index) * pool->slotSize;
}

void bInitPtrList(BoundedPtrList* list, uint32_t capacity, void** items)
{
    list->items = items;
    list->capacity = capacity;
    list->count = 0;
}

void bClearPtrList(BoundedPtrList* list)
{
    *list = BoundedPtrList{};
}

void bResetPtrList(BoundedPtrList* list)
{
    list->count = 0;
    if (list->items != nullptr && list->capacity > 0)
        list->items[0] = nullptr;
}

int bPushPtrList(BoundedPtrList* list, void* item)
{
    if (list->count >= list->capacity)
        return 0;
    list->items[list->count++] = item;
    return 1;
}

void* bPtrListAt(const BoundedPtrList* list, uint32_t index)
{
    return index < list->count ? list->items[index] : nullptr;
}
