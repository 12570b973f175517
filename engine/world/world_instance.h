#pragma once
// World instances: another world file brought into a running world. The sub-world loads as a
// world mode of its own; once it runs, its sectors (every one but its first, at most eight, or
// the one sector named) are shifted and turned once by the instance's position and
// orientation and then moved into the parent world, which updates, draws and collides with
// them like its own. Nodes that move between the two while the instance is placed are
// remembered in the parent world's node-transfer table and sent home when it is unplaced.
//
// The parent world drives an instance: Init and Start when a room first names it,
// CheckLoaded each frame until it answers true, then Place; Stop when no room wants it any
// more (a stopped instance can be started again); Cancel when the parent world goes.

#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

class CQMode_World;
class CQSector;
class CQWorldNode;

constexpr int kWorldInstanceSectors = 8;
constexpr int kWorldInstanceNameLength = 40;

// Instance states.
constexpr int32_t kInstanceStopped = 0;
constexpr int32_t kInstanceLoading = 1;
constexpr int32_t kInstanceLoaded = 2;  // its sectors taken, not placed
constexpr int32_t kInstancePlaced = 3;

class WorldInstance {
public:
    WorldInstance();
    // An instance still holding its sub-world lets it go.
    ~WorldInstance();
    WorldInstance(const WorldInstance&) = delete;
    WorldInstance& operator=(const WorldInstance&) = delete;

    // The sector to take (none or empty: every sector but the first) and the sub-world's name,
    // each cut to 39 characters; a missing position or orientation is (0, 0, 0, 1).
    void Init(const char* sectorName, const char* name, CQMode_World* parent, const Vector3* position,
              const Quaternion* orientation);
    // A fresh world mode of the sub-world is queued on the mode stack to load (state 1);
    // nothing without a mode stack or a world class. Only a stopped instance starts.
    void Start();
    // True once the sub-world's sectors are taken (state 2 or 3). A running sub-world stops
    // its own update and gives up its sectors, each moved once by the position and
    // orientation; one without the sector asked for leaves the instance loading.
    bool CheckLoaded();
    // Moves the taken sectors into the parent world (state 3): their rooms and portals
    // resolve there, the parent's own rooms and portals resolve again, and behaviours the
    // sub-world kept for nodes it lacked find them in the parent world.
    void Place();
    // Sends transferred nodes home and moves the sectors back into the sub-world (state 2).
    void Unplace();
    // Drops a sub-world that is still loading (state 0).
    void StopLoading();
    // From any state to 0: unplaces first when placed, then lets the sub-world go.
    void Stop();
    // The parent world is going: unplaced and stopped.
    void Cancel();

    int32_t State() const { return state; }

    Vector3 position;
    Quaternion orientation;
    int32_t state = kInstanceStopped;
    int32_t sectorCount = 0;
    CQSector* sectors[kWorldInstanceSectors] = {};
    CQMode_World* world = nullptr;
    CQMode_World* parent = nullptr;
    char name[kWorldInstanceNameLength] = {};
    char sectorName[kWorldInstanceNameLength] = {};

private:
    // The mode stack drops the sub-world and the instance its reference.
    void ReleaseWorld();
};
// 160 bytes with 4-byte pointers; the eight sector pointers and the two world pointers widen.
static_assert(offsetof(WorldInstance, sectors) == 40);
static_assert(sizeof(WorldInstance) == 40 + (kWorldInstanceSectors + 2) * sizeof(void*) + 2 * kWorldInstanceNameLength);

// A node that sits outside its home world and the sector it came from. The entry holds one
// reference on the node.
struct NodeTransferEntry {
    CQWorldNode* node;
    CQSector* homeSector;

    // Lets go of the node held; with a node takes a reference on it, its home sector being
    // the one given or else the node's current sector.
    void Set(CQWorldNode* newNode, CQSector* sector);
    // The world that made the home sector, or null without one.
    CQMode_World* GetHomeWorld() const;
};
static_assert(sizeof(NodeTransferEntry) == 2 * sizeof(void*));
