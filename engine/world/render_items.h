#pragma once
// The world's render items, its render-callback table and the render-callback pass.
// Every visible node files one item per kind it draws; the draw pass sorts the list by layer,
// then depth, and runs the callbacks between the layers. A render-callback pass lets a
// behaviour draw the world again from another camera (reflections, environment maps): it
// narrows the nodes drawn by a pass mask, a filter object and an excluded node, and puts the
// camera back when it ends.

#include "maths/transform.h"

#include <cstdint>

class CQCamera;
class CQMode_World;
class CQWorldNode;

// Flag word of a render item.
constexpr uint32_t kRenderItemRecordA = 0xFF;        // bits 0-7: visibility record index a
constexpr uint32_t kRenderItemRecordB = 0xFF00;      // bits 8-15: view record index b
constexpr int kRenderItemTagShift = 16;              // bits 16-18: frame tag
constexpr uint32_t kRenderItemValid = 0x80000;       // bit 19
constexpr int kRenderItemKindShift = 20;             // bits 20-23: item kind 0-3
constexpr int kRenderItemViewportShift = 24;         // bits 24-27: viewport index
constexpr float kClearedItemDepth = 3.4028235e38f;
constexpr int32_t kClearedItemLayer = 0x7FFFFFFF;
constexpr int kRenderItemKinds = 4;
constexpr int kDefaultMaxVisibleNodes = 1024;
constexpr int kDefaultRenderCallbacks = 8;
// The node's state bit that says it has not been registered since it became visible.
constexpr uint32_t kNodeStateNotRegistered = 0x1000;

// The flag word from its parts (each masked to its width).
uint32_t MakeRenderItemFlags(int recordA, int recordB, int frameTag, int kind, int viewport);

struct RenderItem {
    float depthKey;
    int32_t layer;
    CQWorldNode* node;
    uint32_t flags;
};
// The node pointer grows; depth key, layer and flags stay 32-bit (16 bytes, 24 on 64-bit).
static_assert(sizeof(RenderItem) == 8 + 2 * sizeof(void*));

// The visible items of one world: allocated with its capacity when the world starts.
class RenderItemList {
public:
    RenderItemList() = default;
    ~RenderItemList();
    RenderItemList(const RenderItemList&) = delete;
    RenderItemList& operator=(const RenderItemList&) = delete;

    // 0 when the items cannot be allocated (the list stays empty with capacity 0).
    int Allocate(int capacity);
    void Free();
    // The new item's index, or kNoRenderItem when the list is full.
    uint16_t Append(const RenderItem& item);
    void Clear(uint16_t index);
    // Empties the list for a new frame's visibility.
    void Reset();
    // By layer, then depth key, keeping the order of equal items.
    void Sort();

    RenderItem* items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    // Items are still in the order they were added: a node's stored indices are valid.
    int32_t needsSorting = 1;
};
constexpr uint16_t kNoRenderItem = 0xFFFF;

using RenderCallbackFunction = void (*)(CQMode_World* world, void* user);

// Callback flags.
constexpr uint8_t kRenderCallbackBefore = 0x1;
constexpr uint8_t kRenderCallbackAfter = 0x2;
constexpr uint8_t kRenderCallbackExactLayer = 0x4;

struct RenderCallbackEntry {
    RenderCallbackFunction function;
    void* user;
    int32_t key;
    int8_t priority;
    uint8_t flags;
};
// Function and user value grow; key, priority and flags stay (16 bytes, 24 on 64-bit).
static_assert(sizeof(RenderCallbackEntry) == 8 + 2 * sizeof(void*));

// Callbacks hung between the render layers, kept sorted by priority.
class RenderCallbackTable {
public:
    RenderCallbackTable() = default;
    ~RenderCallbackTable();
    RenderCallbackTable(const RenderCallbackTable&) = delete;
    RenderCallbackTable& operator=(const RenderCallbackTable&) = delete;

    int Allocate(int capacity);
    void Free();
    // The entry's key, or 0 when the table is full. Key 0 asks for a fresh key.
    int32_t Add(int8_t priority, RenderCallbackFunction function, void* user, uint8_t flags, int32_t key);
    // 1 when an entry was removed.
    int Remove(int32_t key);
    // Removes the first entry of the key that calls that function with that user value, others
    // of the same key staying; 1 when one was removed.
    int RemoveExact(int32_t key, RenderCallbackFunction function, const void* user);

    RenderCallbackEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int16_t nextKey = 1;
};

// Embedded in behaviours that render a pass of their own.
class WorldRenderCallback {
public:
    virtual ~WorldRenderCallback() = default;
    // Whether the node takes part in this object's pass.
    virtual bool AcceptsNode(CQWorldNode* /*node*/) { return true; }

    // Starts the pass: saves the camera and the display size. 1.
    int BeginRenderCallbackPass(int kind, uint16_t mask, CQWorldNode* excluded);
    // Ends it: restores them, and the pass mask becomes 1.
    void EndRenderCallbackPass();
};

// One pass at a time, process-wide.
struct RenderCallbackPassState {
    int32_t kind = 0;
    uint16_t mask = 1;
    WorldRenderCallback* filter = nullptr;
    CQWorldNode* excludedNode = nullptr;
    CQCamera* savedCamera = nullptr;
    Transform savedTransform{0};
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
};
const RenderCallbackPassState& CurrentRenderCallbackPass();
