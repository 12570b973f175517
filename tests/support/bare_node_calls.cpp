#include "support/bare_node_calls.h"

#include "engine/physics/collision/collision_node_calls.h"
#include "platform/kernel/memory/memory.h"

namespace test_support {

namespace {

constexpr uint32_t kBothItems = kCollNodeKindShapeData | kCollNodeKindBox;

uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}

int BareInit(collNodeRef* handle, uint32_t kindFlags, void* owner, CollAABox* box, int, const char* name, int flag)
{
    if (!collNodeExists(*handle) && !collNodeCreate(handle, name, flag))
        return 0;
    collNodeBlock* b = handle->block;
    const uint16_t s = Slot(*handle);
    b->displacement[s] = {};
    b->startPosition[s] = {};
    b->endPosition[s] = {};
    b->parent[s] = kCollNullNode;
    b->target[s] = kCollNullNode;
    b->nextSibling[s] = kCollNullNode;
    b->prevSibling[s] = kCollNullNode;
    b->childHead[s] = kCollNullNode;
    b->stateFlags[s][0] = 0;
    b->stateFlags[s][1] = 0;
    b->radius[s] = 0.0f;
    b->creator[s] = nullptr;
    b->tree[s] = nullptr;
    b->item[s] = nullptr;
    b->spareHead[s] = kCollNoNode;
    b->owner[s] = owner;
    b->objectCount[s] = owner ? 1 : 0;
    if (!box && (kindFlags & kCollNodeKindPooledBox) && collGetBoxPool()) {
        int32_t page = -1, slot = -1;
        collGetBoxPool()->Alloc(&page, &slot, &box);
    }
    const uint32_t items = kCollNodeKindShapeData | kCollNodeKindBox | kCollNodeKindFastMover;
    b->kindFlags[s] = (kindFlags & ~items) | (owner ? kCollNodeKindWalked : kCollNodeKindNoOwner) |
                      kCollNodeKindInitialised;
    if (box)
        collNodeSetBox(*handle, box);
    return 1;
}

void BareRelease(collNodeRef* handle, const char*, int)
{
    if (!collNodeExists(*handle))
        return;
    const collNodeRef node = *handle;
    const uint16_t s = Slot(node);
    if (node.block->tree[s])
        collGetNodeCalls().treeRemove(node.block->tree[s], node, 0);
    CollAABox* box = collNodeGetBox(node);
    // A box the pool did not hand out (a body's own) lies outside its pages and stays.
    if (box && collGetBoxPool())
        collGetBoxPool()->FreeByPointer(&box);
    if ((collNodeKind(node) & kBothItems) == kBothItems)
        bkFree(node.block->item[s], 1);
    node.block->item[s] = nullptr;
    node.block->kindFlags[s] = 0;
    if (collGetNodePool())
        collGetNodePool()->Free(collHandlePage(node.handle), s);
    *handle = kCollNullNode;
}

void BareSetBounds(const collNodeRef& node, float radius, CollAABox* box, void* shapeData)
{
    node.block->radius[Slot(node)] = radius;
    collNodeSetBox(node, box);
    collNodeSetShapeData(node, shapeData);
}

void BareSetFlags(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2, int,
                     int)
{
    collNodeSetFlagWords(node, mask1, value1, mask2, value2);
}

void BareSetKindFlags(const collNodeRef& node, uint32_t mask, uint32_t values)
{
    uint32_t& kind = collNodeKind(node);
    kind = (kind & ~mask) | (mask & values);
}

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

void BareSetMotion(const collNodeRef& node, const Vector3& position, const Vector3& displacement, float sweep)
{
    const uint16_t s = Slot(node);
    node.block->displacement[s] = {displacement.x, displacement.y, displacement.z, sweep};
    const Vector3 start = Projected(node, position);
    Vector3& stored = node.block->startPosition[s];
    stored = {start.x, start.y, start.z, stored.w};
    Vector3& end = node.block->endPosition[s];
    end = {start.x + displacement.x, start.y + displacement.y, start.z + displacement.z, end.w};
}

void BareTreeInsert(void* tree, const collNodeRef& node, const collNodeRef& parent, int)
{
    node.block->tree[Slot(node)] = tree;
    node.block->parent[Slot(node)] = parent;
}

void BareTreeRemove(void*, const collNodeRef& node, int)
{
    node.block->tree[Slot(node)] = nullptr;
    node.block->parent[Slot(node)] = kCollNullNode;
}

void BareTreeRefit(void*, const collNodeRef&, int) {}

void BareTreeUpdate(const collNodeRef& node, const collNodeRef& parent, int)
{
    node.block->parent[Slot(node)] = parent;
}

constexpr CollNodeCalls kBareCalls = {BareInit,         BareRelease,   BareSetBounds,
                                         BareSetFlags,     BareSetKindFlags, BareSetMotion,
                                         BareTreeInsert,   BareTreeRemove, BareTreeRefit,
                                         BareTreeUpdate};

} // namespace

const CollNodeCalls& BareNodeCalls()
{
    return kBareCalls;
}

BareNodeCallsScope::BareNodeCallsScope()
{
    if (&collGetNodeCalls() == &collDefaultNodeCalls()) {
        previous_ = collSetNodeCalls(&kBareCalls);
        installed_ = true;
    }
}

BareNodeCallsScope::~BareNodeCallsScope()
{
    if (installed_)
        collSetNodeCalls(previous_);
}

} // namespace test_support
