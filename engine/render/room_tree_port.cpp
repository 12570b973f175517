#include "engine/render/room_tree_port.h"

#include "engine/render/render_collection.h"
#include "engine/render/spatial_tree.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <new>

SpatialTreeNode* RoomSpatialTreePort::CreateTree()
{
    void* block = bkAlloc(sizeof(SpatialTreeNode), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindObject,
                          alignof(SpatialTreeNode), __FILE__, __LINE__);
    if (block == nullptr) {
        bkMessage("RoomSpatialTreePort::CreateTree: no room for a tree; the room draws nothing\n");
        return nullptr;
    }
    return new (block) SpatialTreeNode(SpatialTreeFreeItem, kRenderRecordBuckets, nullptr);
}

void RoomSpatialTreePort::RebuildTree(SpatialTreeNode* tree)
{
    if (tree != nullptr)
        tree->Rebuild(kSpatialTreeRoomMinimum);
}

void RoomSpatialTreePort::DestroyTree(SpatialTreeNode* tree)
{
    if (tree == nullptr)
        return;
    tree->~SpatialTreeNode();
    bkFree(tree, 0);
}
