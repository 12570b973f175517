#pragma once
// The five pools every world node is made of, one set for the whole program: the node
// objects, their data slots, their render items and their two kinds of transform. A page of
// "WorldNodeData" is a structure of arrays, one array per node field, so the per-frame passes
// over many nodes read only the fields they need. Pages come from the memory manager under
// "WorldNode".

#include "engine/world/node_behaviour_block.h"
#include "maths/transform.h"
#include "platform/kernel/memory/small_paged_pool.h"

#include <cstddef>
#include <cstdint>

class CQBehaviour;
class CQEntityClass;
class CQSector;
class CQWorldNode;
class MovingTransform;
class Transform;

struct CQNodeHandle {
    uint8_t pageIndex;  // 255: none
    uint8_t slot;

    // The node's own object, or null for none.
    CQWorldNode* Resolve() const;
    bool IsNone() const { return pageIndex == kSmallPoolNone; }
    bool operator==(const CQNodeHandle&) const = default;
};
static_assert(sizeof(CQNodeHandle) == 2);
constexpr CQNodeHandle kNoNode = {kSmallPoolNone, kSmallPoolNone};

// Local bounding box: minimum x, y, z, w then maximum x, y, z, w (w unused).
struct NodeBounds {
    float min[4];
    float max[4];
};
static_assert(sizeof(NodeBounds) == 32);

// The render item of a node, an entry of "RenderInfo".
struct NodeRenderItem {
    NodeRenderItem();
    ~NodeRenderItem() { ReleaseEntityInstance(); }
    NodeRenderItem(const NodeRenderItem&) = delete;
    NodeRenderItem& operator=(const NodeRenderItem&) = delete;

    // Factor 1 / (start - end), or 0 when they are equal; both multipliers 1.
    void SetFadeRange(float start, float end);
    void ResetFade();
    void SetExtraBlock(void* block) { extraBlock = block; }
    void* GetExtraBlock() const { return extraBlock; }
    void ReleaseEntityInstance();

    int8_t layers[4];
    uint16_t itemIndices[4];
    void* room;
    uint32_t viewportMask;
    float radius;
    uint8_t visibility;
    uint8_t viewportBits;
    uint8_t keptVisibility;
    CQEntityClass* renderInstance;
    float viewDepth;
    float maxDistance;
    uint16_t lightGroups;
    uint16_t passMask;
    float fadeStart;
    float fadeEnd;
    float fadeFactor;
    float alpha[2];
    void* extraBlock;
    // The render-state override block the rendering behaviours gave the node, or none.
    void* renderStateOverride;
};

constexpr int8_t kRenderLayerDefaults[4] = {-64, 0, 64, 96};
constexpr uint16_t kNoRenderItemIndex = 0xFFFF;

// The header of a "WorldNodeData" page: one array per node field, in field order; element
// s of each array belongs to slot s.
struct WorldNodePage {
    NodeBounds* bounds;                 // 0
    float* radius;                      // 1
    uint32_t* stateFlags;               // 2
    uint32_t* flags;                    // 3
    uint8_t* lifeFlags;                 // 4
    NodeBehaviourBlock* behaviours;     // 5
    NodeRenderItem** renderItem;        // 6
    Transform** transform;              // 7
    Transform** baseTransform;          // 8
    CQBehaviour** room;                 // 9
    CQSector** sector;                  // 10
    int8_t* loadStage;                  // 11
    uint32_t* nameHash;                 // 12
    CQBehaviour** simulationObject;     // 13
    CQEntityClass** entityInstance;     // 14
    void** attachments;                 // 15
    void** attachment;                  // 16
    CQNodeHandle* sectorNext;           // 17
    CQNodeHandle* sectorPrev;           // 18
    CQNodeHandle* nameTreeLeft;         // 19
    CQNodeHandle* nameTreeRight;        // 20
    CQNodeHandle* nameTreeParent;       // 21
    CQNodeHandle* firstChild;           // 22
    CQNodeHandle* nextSibling;          // 23
    CQNodeHandle* prevSibling;          // 24
    CQNodeHandle* parent;               // 25
    CQNodeHandle* nextPendingDelete;    // 26
    void** spare;                       // 27
    uint32_t** clearOnDestroy;          // 28
    int16_t* refCount;                  // 29
    CQWorldNode** node;                 // 30
    uint16_t* serial;                   // 31
};
constexpr int kWorldNodeFields = 32;
static_assert(sizeof(WorldNodePage) == kWorldNodeFields * sizeof(void*));

// Where each array lies in a page block of `entries` slots, and the block's size and
// alignment. Arrays follow the header in a fixed order, each at its element's alignment.
struct WorldNodePageLayout {
    size_t offsets[kWorldNodeFields];
    size_t size;
    size_t alignment;
};
WorldNodePageLayout ComputeWorldNodePageLayout(uint8_t entries);

// The slots of "WorldNodeData": Alloc hands out the page header of the slot's page.
struct WorldNodeDataSlots {
    using Entry = WorldNodePage;
    static constexpr size_t kEntrySize = 0;
    static void* MakeBlock(uint8_t count, const AllocParams& params);
    static void FreeBlock(void* block);
    static WorldNodePage* Construct(void* block, uint8_t slot);
    static void Destroy(void* block, uint8_t slot);
};

using RenderInfoPool = bkSmallPagedPool<bkSmallPoolObjects<NodeRenderItem>>;
using WorldNodePool = bkSmallPagedPool<bkSmallPoolObjects<CQWorldNode>>;
using WorldNodeDataPool = bkSmallPagedPool<WorldNodeDataSlots>;

// Defaults of the world-node pool settings.
constexpr int kDefaultNodePages = 100;
constexpr int kDefaultNodeEntriesPerPage = 128;
// Entries per page until the pools are configured.
constexpr uint8_t kUnconfiguredNodeEntriesPerPage = 32;

class NodeDataPools {
public:
    NodeDataPools();
    ~NodeDataPools();
    NodeDataPools(const NodeDataPools&) = delete;
    NodeDataPools& operator=(const NodeDataPools&) = delete;

    // Sizes the five pools. Page counts and entries per page are single bytes: a value
    // outside 1 to 255 is refused with a message and the pools keep what they had (the
    // defaults before the first configuration); so is a preallocation above 255.
    void Configure(int pages, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                   const AllocParams* params);
    // Frees every page, destroying the entries still in use.
    void Shutdown();

    RenderInfoPool renderInfo;
    WorldNodePool worldNodes;
    WorldNodeDataPool nodeData;
    TransformPool transforms;
    MovingTransformPool movingTransforms;

    // The pools in their fixed order 0 to 4.
    bkSmallPagedPoolBase* Pool(int index);
    static constexpr int kPoolCount = 5;
    static const char* const kPoolNames[kPoolCount];
};

// The program's pools, made on first use.
NodeDataPools& GetNodeDataPools();
// The source of the first serial of a slot never used before.
uint16_t NodeSerialCounter();
// Serials count up and skip 0, which marks a slot never used.
uint16_t NextNodeSerial(uint16_t serial);
// Changes whenever a node slot is released, a page of slots goes or a slot's serial moves on:
// a checked handle that validated stays valid for as long as this reads the same, so a
// holder of handles checked every frame need check them only when it has changed.
inline uint32_t gNodeSlotGeneration = 0;
inline uint32_t NodeSlotGeneration()
{
    return gNodeSlotGeneration;
}
// Moves the generation on; the slot pools and a serial bump call it.
inline void NodeSlotsChanged()
{
    ++gNodeSlotGeneration;
}
