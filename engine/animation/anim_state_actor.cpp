#include "engine/animation/anim_state_actor.h"

#include <cstring>

#include "engine/animation/actor.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr size_t kShareAlignment = 16;
constexpr int kMaxActorNodes = 255;

size_t RoundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Where the parts of the share lie from the start of its block.
struct ShareLayout {
    size_t pool;
    size_t poses;
    size_t extras;
    size_t weights;
    size_t map;
    size_t lists;
    size_t events;
    size_t total;
};

ShareLayout Layout(int capacity, int nodeCount, int eventCapacity, uint32_t entrySize)
{
    ShareLayout l{};
    const size_t c = size_t(capacity);
    const size_t n = size_t(nodeCount);
    l.pool = RoundUp(sizeof(AnimStateActor), kShareAlignment);
    l.poses = RoundUp(l.pool + c * sizeof(AnimStateNode), kShareAlignment);
    l.extras = RoundUp(l.poses + c * n * entrySize, kShareAlignment);
    l.weights = l.extras + c * n * kAnimExtraValues * sizeof(float);
    l.map = l.weights + c * n;
    l.lists = RoundUp(l.map + c, alignof(void*));
    l.events = RoundUp(l.lists + 3 * c * sizeof(void*), alignof(AnimDeferredEventRecord));
    l.total = l.events + size_t(eventCapacity) * sizeof(AnimDeferredEventRecord);
    return l;
}

} // namespace

AnimStateActor* bCreateActorAnimStates(Actor* actor, int capacity, int eventCapacity)
{
    const int nodeCount = actor != nullptr && actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : -1;
    if (actor == nullptr || actor->animStates != nullptr || capacity < 1 || capacity > kAnimStatePoolMax ||
        eventCapacity < 0 || eventCapacity > 0xFFFF || nodeCount < 1 || nodeCount > kMaxActorNodes) {
        bkMessage("bCreateActorAnimStates: %d state nodes and %d events over %d actor nodes refused\n", capacity,
                  eventCapacity, nodeCount);
        return nullptr;
    }
    const uint32_t entrySize = (actor->flags & kActorNoScale) != 0 ? kPoseEntryCompact : kPoseEntryFull;
    const ShareLayout l = Layout(capacity, nodeCount, eventCapacity, entrySize);
    AllocParams params = MemoryCategoryTable[kMemCategoryActorInstance];
    auto* block = static_cast<uint8_t*>(bkAlloc(l.total, &params, kAllocKindRaw, kShareAlignment, __FILE__, __LINE__));
    if (block == nullptr) {
        bkMessage("bCreateActorAnimStates: no memory for %u bytes\n", unsigned(l.total));
        return nullptr;
    }
    std::memset(block, 0, l.total);
    auto* share = reinterpret_cast<AnimStateActor*>(block);
    auto* pool = reinterpret_cast<AnimStateNode*>(block + l.pool);
    bInitAnimStateTree(&share->tree, actor, pool, capacity, nodeCount, block + l.weights);
    auto* extras = reinterpret_cast<float*>(block + l.extras);
    for (int i = 0; i < capacity; ++i)
        pool[i].extraValues = extras + size_t(i) * size_t(nodeCount) * kAnimExtraValues;
    bInitSlotPool(&share->poses, block + l.poses, uint32_t(nodeCount) * entrySize, uint32_t(capacity),
                  block + l.map);
    auto** lists = reinterpret_cast<void**>(block + l.lists);
    bInitPtrList(&share->evaluated, uint32_t(capacity), lists);
    bInitPtrList(&share->previous, uint32_t(capacity), lists + capacity);
    bInitPtrList(&share->leaves, uint32_t(capacity), lists + 2 * capacity);
    share->events = eventCapacity > 0 ? reinterpret_cast<AnimDeferredEventRecord*>(block + l.events) : nullptr;
    share->eventCapacity = uint16_t(eventCapacity);
    share->entrySize = uint16_t(entrySize);
    bCreateAnimStateRoot(&share->tree);
    actor->animStates = share;
    return share;
}

void bDestroyActorAnimStates(Actor* actor)
{
    if (actor == nullptr || actor->animStates == nullptr)
        return;
    bkFree(actor->animStates, 1);
    actor->animStates = nullptr;
}

AnimStateTree* bActorStateTree(Actor* actor)
{
    return actor != nullptr && actor->animStates != nullptr ? &actor->animStates->tree : nullptr;
}
