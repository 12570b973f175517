#pragma once
// What a room asks of the renderer for its spatial tree: a root when the room is made, a
// rebuild when its sector is fixed up, the tree's end with the room. The engine's start-up
// fills it with the renderer's tree; until then rooms have no tree and nothing draws from them.

class SpatialTreeNode;

class RoomTreePort {
public:
    virtual ~RoomTreePort() = default;

    virtual SpatialTreeNode* CreateTree() { return nullptr; }
    virtual void RebuildTree(SpatialTreeNode* /*tree*/) {}
    // Frees every item still in the tree, then the tree.
    virtual void DestroyTree(SpatialTreeNode* /*tree*/) {}
};

RoomTreePort& GetRoomTreePort();
// Installs a port (null restores the fallback); returns the previous one.
RoomTreePort* SetRoomTreePort(RoomTreePort* port);
