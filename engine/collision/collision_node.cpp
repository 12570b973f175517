#include "engine/collision/collision_node.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPageAlignment = 16;
// Categories of the memory table the pools and their items use.
constexpr const char kItemPairName[] = "Unknown";

collNodePool* g_nodes = nullptr;
collBoxPool* g_boxes = nullptr;

size_t AlignUp(size_t offset)
{
    return (offset + kPageAlignment - 1) & ~size_t(kPageAlignment - 1);
}

// Offsets of the 17 arrays behind the header, and the page's total size.
struct PageLayout {
    size_t array[kCollNodeArrayCount];
    size_t total;
};

PageLayout LayoutFor(uint16_t entries)
{
    PageLayout layout{};
    size_t at = AlignUp(sizeof(collNodeBlock));
    for (int i = 0; i < kCollNodeArrayCount; ++i) {
        layout.array[i] = at;
        at = AlignUp(at + size_t(entries) * collNodeEntryWidth(i, sizeof(void*)));
    }
    layout.total = at;
    return layout;
}

template <typename T>
T* At(unsigned char* bytes, size_t offset)
{
    return reinterpret_cast<T*>(bytes + offset);
}

uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}

bool Has(const collNodeRef& node, uint32_t bits)
{
    return (collNodeKind(node) & bits) == bits;
}

CollNodeItemPair*& PairOf(const collNodeRef& node)
{
    return reinterpret_cast<CollNodeItemPair*&>(node.block->item[Slot(node)]);
}

CollNodeItemPair* NewPair(void* shapeData, CollAABox* box)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    params.category = kItemPairName;
    auto* pair = static_cast<CollNodeItemPair*>(
        bkAlloc(sizeof(CollNodeItemPair), &params, kAllocKindRaw, alignof(CollNodeItemPair), __FILE__, __LINE__));
    if (!pair)
        return nullptr;
    pair->shapeData = shapeData;
    pair->box = box;
    return pair;
}

// A value outside [low, high] is refused with a message; the default stands.
int Checked(const char* what, int value, int low, int high, int fallback)
{
    if (value >= low && value <= high)
        return value;
    bkMessage("collCreateNodePools: %s %d is out of range %d..%d; %d stands\n", what, value, low, high, fallback);
    return fallback;
}

template <typename Pool>
void Configure(Pool** pool, const char* name, uint16_t entries, int pages, int prealloc, int deleteWhenEmpty,
               const AllocParams& params)
{
    if (!*pool) {
        *pool = new (std::nothrow) Pool(entries, &params);
        if (!*pool) {
            bkMessage("collCreateNodePools: no memory for the pool %s\n", name);
            return;
        }
    }
    Pool* p = *pool;
    p->SetName(name);
    p->SetParams(&params);
    if (deleteWhenEmpty)
        p->SetEmptyPageMode(1);
    // Entries per page stay as they are once a page has contents.
    p->SetEntriesPerPage(entries);
    p->ReservePages(uint16_t(pages), 0);
    p->ReservePages(uint16_t(prealloc), 1);
}

// A plane's node keeps the point of its plane through the origin nearest to the position.
Vector3 Projected(const collNodeRef& node, const Vector3& position)
{
    if (!(collNodeKind(node) & kCollNodeKindShapeData))
        return position;
    const auto* n = static_cast<const float*>(collNodeGetShapeData(node));
    if (!n)
        return position;
    const float d = position.x * n[0] + position.y * n[1] + position.z * n[2];
    return {position.x - n[0] * d, position.y - n[1] * d, position.z - n[2] * d, position.w};
}


} // namespace

size_t collNodePageBytes(uint16_t entries)
{
    return LayoutFor(entries).total;
}

int collNodePageContents(void** contents, uint16_t entries, const AllocParams* params)
{
    *contents = nullptr;
    const PageLayout layout = LayoutFor(entries);
    const AllocParams* use = params ? params : &MemoryCategoryTable[kMemCategoryDefault];
    auto* bytes = static_cast<unsigned char*>(bkAlloc(layout.total, use, kAllocKindRaw, kPageAlignment, nullptr, 0));
    if (!bytes)
        return 0;
    std::memset(bytes, 0, layout.total);
    auto* block = ::new (bytes) collNodeBlock;
    const size_t* a = layout.array;
    block->displacement = At<Vector3>(bytes, a[0]);
    block->startPosition = At<Vector3>(bytes, a[1]);
    block->endPosition = At<Vector3>(bytes, a[2]);
    block->parent = At<collNodeRef>(bytes, a[3]);
    block->target = At<collNodeRef>(bytes, a[4]);
    block->nextSibling = At<collNodeRef>(bytes, a[5]);
    block->prevSibling = At<collNodeRef>(bytes, a[6]);
    block->childHead = At<collNodeRef>(bytes, a[7]);
    block->stateFlags = At<uint32_t[2]>(bytes, a[8]);
    block->kindFlags = At<uint32_t>(bytes, a[9]);
    block->objectCount = At<int32_t>(bytes, a[10]);
    block->radius = At<float>(bytes, a[11]);
    block->creator = At<void*>(bytes, a[12]);
    block->tree = At<void*>(bytes, a[13]);
    block->item = At<void*>(bytes, a[14]);
    block->owner = At<void*>(bytes, a[15]);
    block->spareHead = At<uint32_t>(bytes, a[16]);
    *contents = block;
    return 1;
}

void collNodeClearSlot(collNodeBlock* block, uint16_t slot)
{
    block->kindFlags[slot] = 0;
    // Handle 0 is a node: links must name no node until the tree links them.
    block->nextSibling[slot] = kCollNullNode;
    block->prevSibling[slot] = kCollNullNode;
    block->childHead[slot] = kCollNullNode;
    block->parent[slot] = kCollNullNode;
    block->target[slot] = kCollNullNode;
    block->stateFlags[slot][0] = 0;
    block->stateFlags[slot][1] = 0;
}

void* collNodeEntries::MakeBlock(uint16_t count, const AllocParams& params)
{
    void* contents = nullptr;
    return collNodePageContents(&contents, count, &params) ? contents : nullptr;
}

void collNodeEntries::FreeBlock(void* block)
{
    bkFree(block, 1);
}

collNodeBlock* collNodeEntries::Construct(void* storage, uint16_t slot)
{
    auto* block = static_cast<collNodeBlock*>(storage);
    collNodeClearSlot(block, slot);
    return block;
}

void* collBoxEntries::MakeBlock(uint16_t count, const AllocParams& params)
{
    return bkAlloc(size_t(count) * sizeof(CollAABox), &params, kAllocKindRaw, kPageAlignment, nullptr, 0);
}

void collBoxEntries::FreeBlock(void* block)
{
    bkFree(block, 1);
}

CollAABox* collBoxEntries::Construct(void* block, uint16_t slot)
{
    auto* box = reinterpret_cast<CollAABox*>(static_cast<unsigned char*>(block) + size_t(slot) * sizeof(CollAABox));
    box->min = {kCollEmptyBoxLimit, kCollEmptyBoxLimit, kCollEmptyBoxLimit, 1.0f};
    box->max = {-kCollEmptyBoxLimit, -kCollEmptyBoxLimit, -kCollEmptyBoxLimit, 1.0f};
    return box;
}

void collCreateNodePools(int pages, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                         const AllocParams* params)
{
    entriesPerPage = Checked("entries per page", entriesPerPage, 1, kCollNodeMaxEntries, kCollNodeDefaultEntries);
    pages = Checked("pages", pages, 0, kCollNodeMaxPages, kCollNodeDefaultPages);
    preallocatedPages =
        Checked("preallocated pages", preallocatedPages, 0, kCollNodeMaxPages, kCollNodeDefaultPrealloc);
    const AllocParams use = params ? *params : MemoryCategoryTable[kMemCategoryCollision];
    Configure(&g_nodes, "CollisionNode", uint16_t(entriesPerPage), pages, preallocatedPages, deleteWhenEmpty, use);
    Configure(&g_boxes, "CollisionAABox", uint16_t(entriesPerPage), pages, preallocatedPages, deleteWhenEmpty, use);
}

void collDestroyNodePools()
{
    delete g_nodes;
    g_nodes = nullptr;
    delete g_boxes;
    g_boxes = nullptr;
}

collNodePool* collGetNodePool()
{
    return g_nodes;
}

collBoxPool* collGetBoxPool()
{
    return g_boxes;
}

int collNodeCreate(collNodeRef* handle, const char*, int)
{
    *handle = kCollNullNode;
    if (!g_nodes)
        return 0;
    int32_t page = -1, slot = -1;
    collNodeBlock* block = nullptr;
    if (!g_nodes->Alloc(&page, &slot, &block) || !block) {
        bkMessage("collNodeCreate: the pool CollisionNode has no free entry\n");
        return 0;
    }
    *handle = {collMakeHandle(uint16_t(page), uint16_t(slot)), block};
    return 1;
}

bool collNodeInUse(const collNodeRef& node)
{
    if (node.handle == kCollNoNode || !node.block || !g_nodes)
        return false;
    const bkPoolPage* page = g_nodes->Page(collHandlePage(node.handle));
    const uint16_t slot = collHandleSlot(node.handle);
    if (!page || !page->bitmap || page->entries != node.block || slot >= g_nodes->EntriesPerPage())
        return false;
    return (page->bitmap[slot / 8] & (1u << (slot % 8))) != 0;
}

collNodeRef collNodeFromHandle(uint32_t handle)
{
    if (handle == kCollNoNode || !g_nodes || collHandlePage(handle) >= g_nodes->PageCapacity())
        return kCollNullNode;
    auto* block = static_cast<collNodeBlock*>(g_nodes->PageEntries(collHandlePage(handle)));
    return block ? collNodeRef{handle, block} : kCollNullNode;
}

uint32_t collNodeSetFlagWords(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2,
                              uint32_t value2)
{
    uint32_t* words = node.block->stateFlags[Slot(node)];
    words[0] = (words[0] & ~mask1) | (mask1 & value1);
    words[1] = (words[1] & ~mask2) | (mask2 & value2);
    return words[1];
}

void collNodeSetPosition(const collNodeRef& node, const Vector3& position)
{
    const uint16_t s = Slot(node);
    node.block->displacement[s] = {0.0f, 0.0f, 0.0f, 0.0f};
    collNodeKind(node) &= ~kCollNodeKindFastMover;
    const Vector3 start = Projected(node, position);
    Vector3& stored = node.block->startPosition[s];
    stored = {start.x, start.y, start.z, stored.w};
    Vector3& end = node.block->endPosition[s];
    end = {start.x, start.y, start.z, end.w};
}

CollAABox* collNodeGetBox(const collNodeRef& node)
{
    if (Has(node, kCollNodeKindShapeData | kCollNodeKindBox))
        return PairOf(node)->box;
    if (Has(node, kCollNodeKindBox))
        return static_cast<CollAABox*>(node.block->item[Slot(node)]);
    return nullptr;
}

void* collNodeGetShapeData(const collNodeRef& node)
{
    if (Has(node, kCollNodeKindShapeData | kCollNodeKindBox))
        return PairOf(node)->shapeData;
    if (Has(node, kCollNodeKindShapeData))
        return node.block->item[Slot(node)];
    return nullptr;
}

int collNodeSetBox(const collNodeRef& node, CollAABox* box)
{
    void*& item = node.block->item[Slot(node)];
    uint32_t& kind = collNodeKind(node);
    if (Has(node, kCollNodeKindShapeData | kCollNodeKindBox)) {
        CollNodeItemPair* pair = PairOf(node);
        if (box) {
            pair->box = box;
            return 1;
        }
        kind &= ~kCollNodeKindBox;
        item = pair->shapeData;
        bkFree(pair, 1);
        return 1;
    }
    if (!box) {
        // Only the bit goes; the pointer is left as it was.
        kind &= ~kCollNodeKindBox;
        return 1;
    }
    if (kind & kCollNodeKindShapeData) {
        CollNodeItemPair* pair = NewPair(item, box);
        if (!pair) {
            bkMessage("collNodeSetBox: no memory for the item pair\n");
            return 0;
        }
        item = pair;
    } else {
        item = box;
    }
    kind |= kCollNodeKindBox;
    return 1;
}

int collNodeSetShapeData(const collNodeRef& node, void* shapeData)
{
    void*& item = node.block->item[Slot(node)];
    uint32_t& kind = collNodeKind(node);
    if (Has(node, kCollNodeKindShapeData | kCollNodeKindBox)) {
        CollNodeItemPair* pair = PairOf(node);
        if (shapeData) {
            pair->shapeData = shapeData;
            return 1;
        }
        kind &= ~kCollNodeKindShapeData;
        item = pair->box;
        bkFree(pair, 1);
        return 1;
    }
    if (!shapeData) {
        kind &= ~kCollNodeKindShapeData;
        return 1;
    }
    if (kind & kCollNodeKindBox) {
        CollNodeItemPair* pair = NewPair(shapeData, static_cast<CollAABox*>(item));
        if (!pair) {
            bkMessage("collNodeSetShapeData: no memory for the item pair\n");
            return 0;
        }
        item = pair;
    } else {
        item = shapeData;
    }
    kind |= kCollNodeKindShapeData;
    return 1;
}
