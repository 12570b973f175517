#pragma once
// What the designer-data reader asks of a world's reference data: the names of entity-class
// instances registered with the resource that holds their values, fresh instances made with
// the world's node defaults, and shared instances of a name. A world holds one store; one
// more serves readers without a world.

#include <cstdint>

class CQEntityClass;
class CQMode_World;

class WorldReferenceStore {
public:
    virtual ~WorldReferenceStore() = default;

    // Records the name with the hash of the resource that holds its values.
    virtual void Register(const char* name, uint32_t reference) = 0;
    // A new instance for the name hash with the world's default node settings (the global
    // defaults without a world); null when none can be made. The caller holds its reference.
    virtual CQEntityClass* CreateInstance(uint32_t nameHash, CQMode_World* world) = 0;
    // The shared instance of the name hash, made on first use, with a reference added for the
    // caller; null when none can be made.
    virtual CQEntityClass* GetInstance(uint32_t nameHash) = 0;
};

// The store of a world's own reference data. The world layer installs the lookup when it makes
// a world, and a reader is handed a world only once one exists.
using WorldReferenceStoreLookup = WorldReferenceStore* (*)(void* world);
void SetWorldReferenceStoreLookup(WorldReferenceStoreLookup lookup);

// The store of readers without a world (null: none); returns the previous one.
WorldReferenceStore* SetGlobalReferenceStore(WorldReferenceStore* store);
WorldReferenceStore* GetGlobalReferenceStore();
