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

// An element of a world's rings of instances: its two ring links, then the instance. A
// ring's head has the links alone; an element out of every ring links to itself.
struct WorldInstanceLinks {
    WorldInstanceLinks* next = this;
    WorldInstanceLinks* prev = this;

    WorldInstanceLinks() = default;
    WorldInstanceLinks(const WorldInstanceLinks&) = delete;
    WorldInstanceLinks& operator=(const WorldInstanceLinks&) = delete;
};

struct WorldInstanceElement : WorldInstanceLinks {
    WorldInstance instance;
};
// 8 bytes of links before the 160-byte instance with 4-byte pointers; both widen.
static_assert(sizeof(WorldInstanceElement) == 2 * sizeof(void*) + sizeof(WorldInstance));

// A ring of instance elements. The ring owns them: Clear (and the ring's end) cancels each
// instance and frees its element.
class WorldInstanceRing {
public:
    WorldInstanceRing() = default;
    ~WorldInstanceRing() { Clear(); }
    WorldInstanceRing(const WorldInstanceRing&) = delete;
    WorldInstanceRing& operator=(const WorldInstanceRing&) = delete;

    bool IsEmpty() const { return head_.next == &head_; }
    // The first element, or the one after `element`; null at the end.
    WorldInstanceElement* First() const { return Element(head_.next); }
    WorldInstanceElement* Next(const WorldInstanceElement* element) const { return Element(element->next); }
    int Count() const;
    // The element whose instance has that name (ignoring 'A'-'Z' case, over the characters
    // an instance keeps), or null.
    WorldInstanceElement* Find(const char* name) const;
    // Links the element (out of every ring) after the last.
    void Append(WorldInstanceElement* element);
    // Takes the element out of its ring; it then links to itself.
    static void Unlink(WorldInstanceElement* element);
    void Clear();

private:
    WorldInstanceElement* Element(WorldInstanceLinks* links) const
    {
        return links == &head_ ? nullptr : static_cast<WorldInstanceElement*>(links);
    }

    mutable WorldInstanceLinks head_;
};

// True when the instance's name is the name given, ignoring 'A'-'Z' case over the characters
// an instance keeps of a name.
bool WorldInstanceNamed(const WorldInstance& instance, const char* name);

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
