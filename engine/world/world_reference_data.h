#pragma once
// A world's reference data: per entity class, the entity-class resource its instances are read
// from and one shared instance made from it on first demand. A class with a registered type
// descriptor keeps its entry in the descriptor's run-time words; the map holds the others
// (and a class's second resource). Each world has one store; the program has one more.

#include "engine/registry/reference_store.h"
#include "maths/array.h"
#include "maths/hash_map.h"

#include <cstdint>

struct PackageRecord;

class WorldReferenceData : public WorldReferenceStore {
public:
    struct Entry {
        // Name hash of the entity-class resource the class's values come from.
        uint32_t reference = 0;
        // HashName of "refdata_<class>_0x<reference as eight hex digits>".
        uint32_t dataNameHash = 0;
        CQEntityClass* shared = nullptr;
    };

    ~WorldReferenceData() override;

    // A fresh map with room for four thirds of the expected entries; the entries already held
    // move into it when they fit. 0 when no memory could be had (the old map stays).
    int Reserve(uint32_t expectedEntries);
    void Register(const char* name, uint32_t reference) override;
    // Fresh instances are not shared; the shared one gains a reference for each caller.
    CQEntityClass* CreateInstance(uint32_t nameHash, CQMode_World* world) override;
    CQEntityClass* GetInstance(uint32_t nameHash) override;
    // Lets every shared instance go and frees the map; the descriptors this store bound are
    // unbound (their shared instances came from this store's package, which may go next); the
    // package record is released for the owner (none: nothing to release).
    void Release(void* owner);

    uint32_t Count() const { return map_.count; }
    uint32_t Capacity() const { return map_.capacity; }
    const Entry* FindEntry(uint32_t classHash);
    // Registrations dropped because the map was full.
    uint32_t dropped = 0;
    // The reference package whose resources the instances are bound to (null: none).
    PackageRecord* package = nullptr;

private:
    CQEntityClass* MakeInstance(uint32_t nameHash, bool shared);

    CQHashMap<Entry> map_;
    // The classes whose descriptor words this store set: class hash and reference.
    struct Bound {
        uint32_t classHash;
        uint32_t reference;
    };
    CQArray<Bound, ArrayAllocDefaultHeap> bound_;
};

// The program's own store, for designer data read without a world.
WorldReferenceData& GlobalReferenceData();
