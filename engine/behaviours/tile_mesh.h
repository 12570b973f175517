#pragma once
// The tile mesh (kind 48): a container of designer-placed tiles, each a data object laid out by
// one shared entity class plus an entity-class instance of its own, and groups of those tiles.
// It draws nothing: it reads the tiles, hands them the load stages, activation and
// deactivation, and frees them.

#include "engine/world/behaviour.h"
#include "engine/world/world_system_port.h"

#include <cstdint>

struct EntityDataObject;

constexpr uint8_t kBehaviourKindTileMesh = 48;

struct TileMeshTile {
    EntityDataObject* object;  // null when the mesh names no shared class
    CQEntityClass* instance;   // held with one reference, or null
};

struct TileMeshGroup {
    int32_t tileCount;
    TileMeshTile** tiles;  // null when tileCount is 0
};

// The arrays are sized from these types: two words each at width 4, two pointers' room at 8.
static_assert(sizeof(TileMeshTile) == 2 * sizeof(void*));
static_assert(sizeof(TileMeshGroup) == 2 * sizeof(void*));

class CQBehaviourTileMesh : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourTileMesh";
    // A tile instance with this flag (shared) is left to its owner.
    static constexpr uint32_t kInstanceLeftAlone = 0x1;

    explicit CQBehaviourTileMesh(CQWorldNode* node);
    ~CQBehaviourTileMesh() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The shared class record, then (unless the reader has stopped) the tiles and the groups.
    // Counts the data left could not hold, and group entries naming no tile, stop the reader
    // (status 2) with a message; what was read before stays.
    void ReadData(CQMode_World* world) override;
    // Stage 0 resolves the tiles' data objects and instances.
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;

    int32_t tileCount = 0;
    TileMeshTile* tiles = nullptr;
    int32_t groupCount = 0;
    TileMeshGroup* groups = nullptr;

private:
    // Frees the tiles (first what their objects' values own) and the groups.
    void FreeAll();
    // The shared class record every tile's data object is laid out by, one reference held;
    // null without.
    CQEntityClass* objectLayout_ = nullptr;
};

// The world system's port with the tile meshes' elements filled in: designer values that name
// a tile or a group of a node's tile mesh point at it.
class TileMeshWorldPort : public WorldSystemPort {
public:
    // The tile (first array) or the group (second) at the index of the node's tile mesh; null
    // without a mesh or for an index the mesh does not hold (an index from a file).
    void* TileMeshElement(CQWorldNode* node, int secondArray, int32_t index) override;
};
