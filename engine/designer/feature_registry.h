#pragma once
// Feature tables and their registries. Every module that contributes feature functions
// (tests answering 0 or 1) and feature actions (steps of action lists) owns two static tables
// sorted by the unsigned name hash of the feature's name, record 0 empty, and registers them
// under its module key. Designer data names a feature by (name hash, module key); the
// registries turn that pair into the table record through which an instance is created and
// executed. The world system creates the two registries at start-up and deletes them at
// shutdown; the tables themselves are never copied or freed.

#include <cstdint>

struct AllocParams;
class CQFunctionActionParms;

// Feature functions answer 1 or 0; an action's answer is not used.
using FeatureExecuteFunction = int (*)(CQFunctionActionParms* instance);
// Null parameters: the default heap under its current category. Null on failure.
using FeatureCreateFunction = CQFunctionActionParms* (*)(const AllocParams* params);

struct FeatureTableEntry {
    FeatureExecuteFunction execute;
    uint32_t nameHash;
    FeatureCreateFunction create;
    const char* name;
};
// Four words of pointer width (the hash padded to one): 16 bytes at 4-byte pointers.
static_assert(sizeof(FeatureTableEntry) == 4 * sizeof(void*));

// The module keys the system's modules register under.
constexpr uint32_t kFeatureModuleEngine = 0x743BC4A1;
constexpr uint32_t kFeatureModuleGame = 0x0BBDE358;
constexpr uint32_t kFeatureModuleFrameworkActions = 0xEA9E9EDF;
constexpr uint32_t kFeatureModuleFrameworkFunctions = 0xFF39299D;
constexpr uint32_t kFeatureModuleFrameworkData = 0x3B2807E4;

// A keyed bucket map of registered tables: bucket = key modulo 16, all nodes on one chain in
// bucket order, so that a search of every table goes in the order of the keys' buckets.
struct FeatureRegistryNode {
    uint32_t moduleKey;
    uint32_t recordCount;
    const FeatureTableEntry* table;
    FeatureRegistryNode* next;
};
static_assert(sizeof(FeatureRegistryNode) == 8 + 2 * sizeof(void*));

struct FeatureRegistry {
    FeatureRegistryNode** buckets;
    uint32_t bucketCount;

    static constexpr uint32_t kMaxBuckets = 16;

    // 1 when added; 0 when the key is already present (the first table stays) or no memory.
    int Insert(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table);
    // Module key 0: every table in chain order. Null for hash 0 or nothing found.
    const FeatureTableEntry* Find(uint32_t nameHash, uint32_t moduleKey) const;
    // Frees the nodes of buckets from `count` up and cuts the array to `count` slots.
    void Truncate(uint32_t count);
    // The first node of the lowest non-empty bucket, or null.
    FeatureRegistryNode* First() const;
};

// Index of the hash in a sorted table (compared unsigned), or 0 when absent.
uint32_t SearchFeatureTable(const FeatureTableEntry* table, uint32_t recordCount, uint32_t nameHash);

void CreateFeatureRegistries();
void DeleteFeatureRegistries();
// The two registries while the world system keeps them, else null.
FeatureRegistry* FeatureFunctionRegistry();
FeatureRegistry* FeatureActionRegistry();

void RegisterFeatureFunctions(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table);
void RegisterFeatureActions(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table);
const FeatureTableEntry* FindFeatureFunction(uint32_t nameHash, uint32_t moduleKey);
const FeatureTableEntry* FindFeatureAction(uint32_t nameHash, uint32_t moduleKey);
