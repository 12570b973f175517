#pragma once
// Small methods of neighbouring types kept with the containers: a world-node reference set
// from a node and refreshed, the countdown value's set-up, and the option byte of resource
// searches.
//
// The node types come from the world subsystem: a node exposes its sector slot, node index,
// serial and name hash, and the world answers ResolveNodeReference(reference, context) for
// its node type, found by argument-dependent lookup.

#include <cstdint>

struct CQCheckedNodeHandle {
    uint8_t sectorSlot;
    uint8_t nodeIndex;
    uint16_t serial;
};

constexpr uint8_t kNoNodeSlot = 0xFF;
constexpr CQCheckedNodeHandle kNoNodeHandle = {kNoNodeSlot, kNoNodeSlot, 0};

// The node's own handle, or the none handle for null.
template <class Node>
CQCheckedNodeHandle CheckedHandleOf(const Node* node)
{
    if (!node)
        return kNoNodeHandle;
    return CQCheckedNodeHandle{node->sectorSlot, node->nodeIndex, node->serial};
}

struct CQNodeReference {
    uint32_t nameHash;
    uint32_t scope;
    CQCheckedNodeHandle handle;

    template <class Node>
    void Set(const Node* node)
    {
        nameHash = node ? node->NameHash() : 0;
        scope = 0;
        handle = CheckedHandleOf(node);
    }

    // Resolves the reference and caches the found node's handle (none when nothing was
    // found); the name hash and scope stay.
    template <class Node>
    Node* Refresh(Node* context)
    {
        Node* node = ResolveNodeReference(*this, context);
        handle = CheckedHandleOf(node);
        return node;
    }
};

struct CCountdown {
    static constexpr uint8_t kFlagRunning = 0x1;  // cleared by a reset
    static constexpr uint8_t kFlagEndless = 0x2;
    static constexpr float kEndlessPeriod = -1.0f;

    uint32_t accumulators[4];
    float period;
    float remaining;
    uint8_t flags;

    void SetPeriod(float newPeriod);
    void SetEndless(int endless);
    void Reset();
};

struct ResourceFindFlags {
    uint8_t bits;

    // The source byte with bits a and b set.
    static ResourceFindFlags Make(int bitA, int bitB, ResourceFindFlags source)
    {
        return ResourceFindFlags{uint8_t(source.bits | (1u << bitA) | (1u << bitB))};
    }
};
