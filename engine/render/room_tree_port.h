#pragma once
// The renderer's answer to the rooms: each room's root of a spatial tree with the render
// buckets, items freed through the memory manager when the tree lets go of them.

#include "engine/world/room_tree_hooks.h"

class RoomSpatialTreePort : public RoomTreePort {
public:
    SpatialTreeNode* CreateTree() override;
    void RebuildTree(SpatialTreeNode* tree) override;
    void DestroyTree(SpatialTreeNode* tree) override;
};
