#pragma once
// The chain of a node's behaviours: a block of four entries kept inline in the node's data,
// then overflow blocks made on demand. Beside each behaviour the block keeps its kind byte
// and a copy of its flags word, and the OR of those flags, so that lookups by kind and the
// per-frame dispatch touch only the block and skip whole blocks that lack a callback bit.
// Occupied entries are always 0 to count-1, and every block but the last is full.

#include "engine/registry/behaviour_kind_table.h"

#include <cstdint>

class CQBehaviour;

constexpr int kBehaviourBlockEntries = 4;
// The kind byte of an empty entry: the kind of an empty behaviour slot.
constexpr uint8_t kEmptyBehaviourEntry = kEmptyBehaviourKind;
// The sector-update callback bit (kCallbackSectorUpdate of the behaviour base).
constexpr uint16_t kBlockSectorUpdateBit = 0x10;

struct NodeBehaviourBlock {
    NodeBehaviourBlock* next;
    CQBehaviour* behaviours[kBehaviourBlockEntries];
    uint8_t kinds[kBehaviourBlockEntries];
    uint16_t flags[kBehaviourBlockEntries];
    uint16_t mask;
    uint8_t count;

    void Init();
    // Frees every block after this one; this block belongs to its owner.
    void FreeChain();

    // The first behaviour of the kind in chain order, or null.
    CQBehaviour* GetBehaviour(uint8_t kind) const;
    // The behaviour at a chain position (4 per block), or null past the end.
    CQBehaviour* GetAt(int position) const;
    // The behaviour after the given one in chain order, or null.
    CQBehaviour* GetNextBehaviour(const CQBehaviour* behaviour) const;
    // The block holding the behaviour and its entry index, or null.
    NodeBehaviourBlock* FindPosition(const CQBehaviour* behaviour, int* index);
    // The first behaviour of the kind at or after *position; the position is then its own.
    CQBehaviour* FindKindFrom(uint8_t kind, int* position) const;
    // The first behaviour of the kind after `after` (the first of all with null).
    CQBehaviour* FindNextOfKind(uint8_t kind, const CQBehaviour* after) const;
    // Behaviours in the chain.
    int Count() const;

    // 1 when the behaviour is in the chain afterwards (already there counts); 0 when an
    // overflow block was needed and could not be made, with the chain unchanged.
    int Add(CQBehaviour* behaviour);
    // Makes the behaviour entry 0; the one there before moves to the first free entry.
    int InsertFirst(CQBehaviour* behaviour);
    // Fills the hole with the chain's last behaviour; nothing when it is not in the chain.
    void Remove(CQBehaviour* behaviour);
    // Takes the chain's last behaviour out of the run of entries from `start`, or null.
    CQBehaviour* TakeLast(int start);
    // Copies the behaviour's flags into its entry when they changed, and the block's mask.
    void UpdateEntry(const CQBehaviour* behaviour);
    void RefreshMask();

    // Calls the slot of every entry whose stored flags have the callback bit, block by block,
    // skipping blocks whose mask lacks it. CallRefresh calls every behaviour.
    void CallRefresh();
    // Most nodes have one block and no behaviour that wants the call: answered inline.
    void CallSectorUpdate()
    {
        if (next || (mask & kBlockSectorUpdateBit))
            CallSectorUpdateChain();
    }
    void CallSectorUpdateChain();
    void CallSectorRefresh();
    void CallSubmitRender();
    void CallDrawStage0(void* view);
    void CallDrawStage1(void* view);
    void CallDrawStage2(void* view);
    void CallDrawStage3(void* view);
    void CallTransformChanged();
    void CallSectorBound();
    void CallSectorUnbound();
    // The first non-zero answer, which ends the walk; 0 when every flagged behaviour said 0.
    int CallCullTest(void* view, int a, int b);

private:
    void SetEntry(int index, CQBehaviour* behaviour);
    void ClearEntry(int index);
};
