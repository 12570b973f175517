#include "engine/world/node_behaviour_block.h"

#include "engine/world/behaviour.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

static_assert(sizeof(NodeBehaviourBlock) == (sizeof(void*) == 8 ? 56 : 36));
static_assert(kBlockSectorUpdateBit == kCallbackSectorUpdate);

namespace {

// Calls `call` on every entry whose stored flags have the bit, skipping blocks without it.
template <class Call>
void Dispatch(NodeBehaviourBlock* block, uint16_t bit, Call call)
{
    for (; block; block = block->next) {
        if (!(block->mask & bit))
            continue;
        for (int i = 0; i < block->count; ++i)
            if (block->flags[i] & bit)
                call(block->behaviours[i]);
    }
}

} // namespace

void NodeBehaviourBlock::Init()
{
    next = nullptr;
    for (int i = 0; i < kBehaviourBlockEntries; ++i) {
        behaviours[i] = nullptr;
        kinds[i] = kEmptyBehaviourEntry;
        flags[i] = 0;
    }
    mask = 0;
    count = 0;
}

void NodeBehaviourBlock::FreeChain()
{
    // The last block first, so no block is freed while a later one still hangs off it.
    while (next) {
        NodeBehaviourBlock* previous = this;
        NodeBehaviourBlock* last = next;
        while (last->next) {
            previous = last;
            last = last->next;
        }
        previous->next = nullptr;
        bkFree(last, 1);
    }
}

void NodeBehaviourBlock::SetEntry(int index, CQBehaviour* behaviour)
{
    behaviours[index] = behaviour;
    kinds[index] = behaviour->kind;
    flags[index] = behaviour->flags;
    mask |= behaviour->flags;
}

void NodeBehaviourBlock::ClearEntry(int index)
{
    behaviours[index] = nullptr;
    kinds[index] = kEmptyBehaviourEntry;
    flags[index] = 0;
}

void NodeBehaviourBlock::RefreshMask()
{
    uint16_t combined = 0;
    for (int i = 0; i < count; ++i)
        combined |= flags[i];
    mask = combined;
}

CQBehaviour* NodeBehaviourBlock::GetBehaviour(uint8_t kind) const
{
    for (const NodeBehaviourBlock* block = this; block; block = block->next)
        for (int i = 0; i < kBehaviourBlockEntries; ++i)
            if (block->kinds[i] == kind && block->behaviours[i])
                return block->behaviours[i];
    return nullptr;
}

CQBehaviour* NodeBehaviourBlock::GetAt(int position) const
{
    if (position < 0)
        return nullptr;
    const NodeBehaviourBlock* block = this;
    while (position >= kBehaviourBlockEntries) {
        block = block->next;
        if (!block)
            return nullptr;
        position -= kBehaviourBlockEntries;
    }
    return block->behaviours[position];
}

NodeBehaviourBlock* NodeBehaviourBlock::FindPosition(const CQBehaviour* behaviour, int* index)
{
    if (!behaviour)
        return nullptr;
    for (NodeBehaviourBlock* block = this; block; block = block->next) {
        for (int i = 0; i < block->count; ++i) {
            if (block->behaviours[i] == behaviour) {
                if (index)
                    *index = i;
                return block;
            }
        }
    }
    return nullptr;
}

CQBehaviour* NodeBehaviourBlock::GetNextBehaviour(const CQBehaviour* behaviour) const
{
    int index = 0;
    NodeBehaviourBlock* block = const_cast<NodeBehaviourBlock*>(this)->FindPosition(behaviour, &index);
    if (!block)
        return nullptr;
    if (index < kBehaviourBlockEntries - 1)
        return block->behaviours[index + 1];
    return block->next ? block->next->behaviours[0] : nullptr;
}

CQBehaviour* NodeBehaviourBlock::FindKindFrom(uint8_t kind, int* position) const
{
    int start = *position < 0 ? 0 : *position;
    int base = 0;
    for (const NodeBehaviourBlock* block = this; block; block = block->next, base += kBehaviourBlockEntries) {
        for (int i = 0; i < kBehaviourBlockEntries; ++i) {
            if (base + i < start)
                continue;
            if (!block->behaviours[i])
                return nullptr;
            if (block->kinds[i] == kind) {
                *position = base + i;
                return block->behaviours[i];
            }
        }
    }
    return nullptr;
}

CQBehaviour* NodeBehaviourBlock::FindNextOfKind(uint8_t kind, const CQBehaviour* after) const
{
    if (!after)
        return GetBehaviour(kind);
    int base = 0;
    for (const NodeBehaviourBlock* block = this; block; block = block->next, base += kBehaviourBlockEntries) {
        for (int i = 0; i < block->count; ++i) {
            if (block->behaviours[i] == after) {
                int position = base + i + 1;
                return FindKindFrom(kind, &position);
            }
        }
    }
    return nullptr;
}

int NodeBehaviourBlock::Count() const
{
    int total = 0;
    for (const NodeBehaviourBlock* block = this; block; block = block->next)
        total += block->count;
    return total;
}

int NodeBehaviourBlock::Add(CQBehaviour* behaviour)
{
    for (NodeBehaviourBlock* block = this;; block = block->next) {
        for (int i = 0; i < kBehaviourBlockEntries; ++i) {
            if (block->behaviours[i] == behaviour)
                return 1;
            if (!block->behaviours[i]) {
                block->SetEntry(i, behaviour);
                ++block->count;
                return 1;
            }
        }
        if (!block->next) {
            auto* added = static_cast<NodeBehaviourBlock*>(
                bkAlloc(sizeof(NodeBehaviourBlock), &MemoryCategoryTable[kMemCategoryWorldNode], kAllocKindObject,
                        uint32_t(alignof(NodeBehaviourBlock)), nullptr, 0));
            if (!added) {
                bkMessage("NodeBehaviourBlock::Add: no memory for another block of behaviours\n");
                return 0;
            }
            added->Init();
            block->next = added;
        }
    }
}

int NodeBehaviourBlock::InsertFirst(CQBehaviour* behaviour)
{
    if (FindPosition(behaviour, nullptr))
        return 1;
    CQBehaviour* previous = behaviours[0];
    if (!previous) {
        SetEntry(0, behaviour);
        count = 1;
        return 1;
    }
    SetEntry(0, behaviour);
    if (!Add(previous)) {
        // Nowhere to move the old first behaviour: the chain stays as it was.
        SetEntry(0, previous);
        RefreshMask();
        return 0;
    }
    RefreshMask();
    return 1;
}

CQBehaviour* NodeBehaviourBlock::TakeLast(int start)
{
    int last = -1;
    int i = start;
    for (; i < kBehaviourBlockEntries && behaviours[i]; ++i)
        last = i;
    // A run that reaches the end of the block (or starts past it) may continue in the next.
    if (i >= kBehaviourBlockEntries && next) {
        if (CQBehaviour* later = next->TakeLast(0))
            return later;
    }
    if (last < 0)
        return nullptr;
    CQBehaviour* taken = behaviours[last];
    ClearEntry(last);
    --count;
    RefreshMask();
    return taken;
}

void NodeBehaviourBlock::Remove(CQBehaviour* behaviour)
{
    int index = 0;
    NodeBehaviourBlock* block = FindPosition(behaviour, &index);
    if (!block)
        return;
    if (CQBehaviour* last = block->TakeLast(index + 1)) {
        block->behaviours[index] = last;
        block->kinds[index] = last->kind;
        block->flags[index] = last->flags;
    } else {
        block->ClearEntry(index);
        --block->count;
    }
    block->RefreshMask();
}

void NodeBehaviourBlock::UpdateEntry(const CQBehaviour* behaviour)
{
    int index = 0;
    NodeBehaviourBlock* block = FindPosition(behaviour, &index);
    if (!block || block->flags[index] == behaviour->flags)
        return;
    block->flags[index] = behaviour->flags;
    block->RefreshMask();
}

void NodeBehaviourBlock::CallRefresh()
{
    for (NodeBehaviourBlock* block = this; block; block = block->next)
        for (int i = 0; i < block->count; ++i)
            block->behaviours[i]->Refresh();
}

void NodeBehaviourBlock::CallSectorUpdateChain()
{
    // The busiest loop: each flagged behaviour's line is fetched while the one before it runs.
    CQBehaviour* pending = nullptr;
    for (NodeBehaviourBlock* block = this; block; block = block->next) {
        if (block->next && block->next->count != 0)
            __builtin_prefetch(block->next->behaviours[0], 0, 0);
        if (!(block->mask & kCallbackSectorUpdate))
            continue;
        for (int i = 0; i < block->count; ++i) {
            if (!(block->flags[i] & kCallbackSectorUpdate))
                continue;
            CQBehaviour* found = block->behaviours[i];
            __builtin_prefetch(found, 0, 0);
            if (pending)
                pending->OnSectorUpdate();
            pending = found;
        }
    }
    if (pending)
        pending->OnSectorUpdate();
}

void NodeBehaviourBlock::CallSectorRefresh()
{
    Dispatch(this, kCallbackSectorRefresh, [](CQBehaviour* b) { b->OnSectorRefresh(); });
}

void NodeBehaviourBlock::CallSubmitRender()
{
    Dispatch(this, kCallbackSubmitRender, [](CQBehaviour* b) { b->SubmitRender(); });
}

void NodeBehaviourBlock::CallDrawStage0(void* view)
{
    Dispatch(this, kCallbackDrawStage0, [view](CQBehaviour* b) { b->DrawStage0(view); });
}

void NodeBehaviourBlock::CallDrawStage1(void* view)
{
    Dispatch(this, kCallbackDrawStage1, [view](CQBehaviour* b) { b->DrawStage1(view); });
}

void NodeBehaviourBlock::CallDrawStage2(void* view)
{
    Dispatch(this, kCallbackDrawStage2, [view](CQBehaviour* b) { b->DrawStage2(view); });
}

void NodeBehaviourBlock::CallDrawStage3(void* view)
{
    Dispatch(this, kCallbackDrawStage3, [view](CQBehaviour* b) { b->DrawStage3(view); });
}

void NodeBehaviourBlock::CallTransformChanged()
{
    Dispatch(this, kCallbackTransformChanged, [](CQBehaviour* b) { b->OnTransformChanged(); });
}

void NodeBehaviourBlock::CallSectorBound()
{
    Dispatch(this, kCallbackSectorBound, [](CQBehaviour* b) { b->OnSectorBound(); });
}

void NodeBehaviourBlock::CallSectorUnbound()
{
    Dispatch(this, kCallbackSectorBound, [](CQBehaviour* b) { b->OnSectorUnbound(); });
}

int NodeBehaviourBlock::CallCullTest(void* view, int a, int b)
{
    for (NodeBehaviourBlock* block = this; block; block = block->next) {
        if (!(block->mask & kCallbackCullTest))
            continue;
        for (int i = 0; i < block->count; ++i) {
            if (!(block->flags[i] & kCallbackCullTest))
                continue;
            if (const int answer = block->behaviours[i]->CullTest(view, a, b))
                return answer;
        }
    }
    return 0;
}
