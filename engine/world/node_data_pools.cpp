#include "engine/world/node_data_pools.h"

#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

uint16_t gSerialCounter = 0;


struct FieldShape {
    size_t width;
    size_t alignment;
};

// Element width and alignment of each field, in header order.
constexpr FieldShape kFieldShapes[kWorldNodeFields] = {
    {sizeof(NodeBounds), alignof(NodeBounds)},
    {sizeof(float), alignof(float)},
    {sizeof(uint32_t), alignof(uint32_t)},
    {sizeof(uint32_t), alignof(uint32_t)},
    {sizeof(uint8_t), alignof(uint8_t)},
    {sizeof(NodeBehaviourBlock), alignof(NodeBehaviourBlock)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(int8_t), alignof(int8_t)},
    {sizeof(uint32_t), alignof(uint32_t)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(CQNodeHandle), alignof(CQNodeHandle)},
    {sizeof(void*), alignof(void*)},
    {sizeof(void*), alignof(void*)},
    {sizeof(int16_t), alignof(int16_t)},
    {sizeof(void*), alignof(void*)},
    {sizeof(uint16_t), alignof(uint16_t)},
};

// The order the arrays lie in after the header: wide fields first, bytes last.
constexpr int kBlockOrder[kWorldNodeFields] = {0,  1,  5,  6,  7,  8,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19,
                                               20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 29, 31, 2,  3,  4,  11};

size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

WorldNodePage* PageOf(void* block)
{
    return static_cast<WorldNodePage*>(block);
}

const AllocParams* NodeAllocParams(const AllocParams* params)
{
    return params ? params : &MemoryCategoryTable[kMemCategoryWorldNode];
}

// A setting that must fit a page or slot number; 0 when it does not.
int InByteRange(const char* what, int value)
{
    if (value >= 1 && value <= 255)
        return 1;
    bkMessage("NodeDataPools::Configure: %s %d is outside 1 to 255; the pools keep theirs\n", what, value);
    return 0;
}

} // namespace

WorldNodePageLayout ComputeWorldNodePageLayout(uint8_t entries)
{
    WorldNodePageLayout layout{};
    size_t offset = sizeof(WorldNodePage);
    layout.alignment = alignof(WorldNodePage);
    for (int field : kBlockOrder) {
        const FieldShape& shape = kFieldShapes[field];
        offset = AlignUp(offset, shape.alignment);
        layout.offsets[field] = offset;
        offset += shape.width * entries;
        if (shape.alignment > layout.alignment)
            layout.alignment = shape.alignment;
    }
    layout.size = offset;
    return layout;
}

void* WorldNodeDataSlots::MakeBlock(uint8_t count, const AllocParams& params)
{
    const WorldNodePageLayout layout = ComputeWorldNodePageLayout(count);
    void* block = bkAlloc(layout.size, &params, kAllocKindRaw, uint32_t(layout.alignment), nullptr, 0);
    if (!block)
        return nullptr;
    std::memset(block, 0, layout.size);
    auto* base = static_cast<unsigned char*>(block);
    void** header = static_cast<void**>(block);
    for (int i = 0; i < kWorldNodeFields; ++i)
        header[i] = base + layout.offsets[i];
    return block;
}

void WorldNodeDataSlots::FreeBlock(void* block)
{
    NodeSlotsChanged();
    bkFree(block, 1);
}

WorldNodePage* WorldNodeDataSlots::Construct(void* block, uint8_t slot)
{
    WorldNodePage* page = PageOf(block);
    page->behaviours[slot].Init();
    page->spare[slot] = nullptr;
    if (page->serial[slot] != 0) {
        page->serial[slot] = NextNodeSerial(page->serial[slot]);
        NodeSlotsChanged();
    } else {
        gSerialCounter = NextNodeSerial(gSerialCounter);
        page->serial[slot] = gSerialCounter;
    }
    return page;
}

void WorldNodeDataSlots::Destroy(void* block, uint8_t slot)
{
    WorldNodePage* page = PageOf(block);
    page->behaviours[slot].FreeChain();
    page->serial[slot] = NextNodeSerial(page->serial[slot]);
    NodeSlotsChanged();
}

uint16_t NextNodeSerial(uint16_t serial)
{
    const uint16_t next = uint16_t(serial + 1);
    return next == 0 ? 1 : next;
}

uint16_t NodeSerialCounter()
{
    return gSerialCounter;
}

NodeRenderItem::NodeRenderItem()
    : room(nullptr), viewportMask(0xFFFFFFFFu), radius(0.0f), visibility(0), viewportBits(0), keptVisibility(0),
      renderInstance(nullptr), viewDepth(0.0f), maxDistance(0.0f), lightGroups(0xFFFF), passMask(1),
      extraBlock(nullptr), renderStateOverride(nullptr)
{
    for (int i = 0; i < 4; ++i) {
        layers[i] = kRenderLayerDefaults[i];
        itemIndices[i] = kNoRenderItemIndex;
    }
    SetFadeRange(0.0f, 0.0f);
}

void NodeRenderItem::SetFadeRange(float start, float end)
{
    fadeStart = start;
    fadeEnd = end;
    fadeFactor = start == end ? 0.0f : 1.0f / (start - end);
    alpha[0] = 1.0f;
    alpha[1] = 1.0f;
}

void NodeRenderItem::ResetFade()
{
    fadeStart = 0.0f;
    fadeEnd = 0.0f;
    fadeFactor = 0.0f;
    alpha[0] = 1.0f;
    alpha[1] = 1.0f;
}

void NodeRenderItem::ReleaseEntityInstance()
{
    if (renderInstance) {
        renderInstance->Release();
        renderInstance = nullptr;
    }
}

const char* const NodeDataPools::kPoolNames[kPoolCount] = {"RenderInfo", "WorldNode", "WorldNodeData", "Transform",
                                                           "MovingTransform"};

NodeDataPools::NodeDataPools()
    : renderInfo(kUnconfiguredNodeEntriesPerPage, NodeAllocParams(nullptr)),
      worldNodes(kUnconfiguredNodeEntriesPerPage, NodeAllocParams(nullptr)),
      nodeData(kUnconfiguredNodeEntriesPerPage, NodeAllocParams(nullptr)),
      transforms(kUnconfiguredNodeEntriesPerPage, NodeAllocParams(nullptr)),
      movingTransforms(kUnconfiguredNodeEntriesPerPage, NodeAllocParams(nullptr))
{
    for (int i = 0; i < kPoolCount; ++i)
        Pool(i)->SetName(kPoolNames[i]);
    // Transforms given back at their last release return to these pools.
    SetTransformPools(&transforms, &movingTransforms);
}

NodeDataPools::~NodeDataPools()
{
    SetTransformPools(nullptr, nullptr);
    for (int i = kPoolCount - 1; i >= 0; --i) {
        Pool(i)->Destroy(1);
        Pool(i)->Unlink();
    }
}

bkSmallPagedPoolBase* NodeDataPools::Pool(int index)
{
    switch (index) {
    case 0:
        return &renderInfo;
    case 1:
        return &worldNodes;
    case 2:
        return &nodeData;
    case 3:
        return &transforms;
    default:
        return &movingTransforms;
    }
}

void NodeDataPools::Configure(int pages, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                              const AllocParams* params)
{
    const int pagesOk = InByteRange("the page count", pages);
    const int entriesOk = InByteRange("the entries per page", entriesPerPage);
    // No preallocation is a valid choice; only a count above a byte is refused.
    int prealloc = preallocatedPages;
    if (prealloc < 0 || prealloc > 255) {
        bkMessage("NodeDataPools::Configure: %d preallocated pages is outside 0 to 255; none are made\n", prealloc);
        prealloc = 0;
    }
    for (int i = 0; i < kPoolCount; ++i) {
        bkSmallPagedPoolBase* pool = Pool(i);
        pool->SetAllocParams(NodeAllocParams(params));
        if (deleteWhenEmpty != 0)
            pool->SetDeleteMode(kSmallPoolDeleteEmptyPages);
        if (entriesOk && pool->CountPagesWithStorage() == 0)
            pool->SetEntriesPerPage(entriesPerPage);
    }
    for (int i = 0; i < kPoolCount && pagesOk; ++i)
        Pool(i)->ReservePages(uint8_t(pages), 0);
    for (int i = 0; i < kPoolCount; ++i)
        Pool(i)->ReservePages(uint8_t(prealloc), 1);
}

void NodeDataPools::Shutdown()
{
    for (int i = 0; i < kPoolCount; ++i)
        Pool(i)->Destroy(1);
}

NodeDataPools& GetNodeDataPools()
{
    static NodeDataPools pools;
    return pools;
}

CQWorldNode* CQNodeHandle::Resolve() const
{
    if (IsNone())
        return nullptr;
    WorldNodePage* page = static_cast<WorldNodePage*>(GetNodeDataPools().nodeData.PageStorage(pageIndex));
    return page ? page->node[slot] : nullptr;
}
