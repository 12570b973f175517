#pragma once
// Asset creators: the functions that make the resource handle an Asset value names, and the
// registry that maps the asset-type hashes of designer data to them. The world system
// creates the registry, registers the engine's creators and deletes it at shutdown.

#include <cstdint>

class CQResource;
struct ResourceCreatorRecord;

// Makes a new handle for the name hash in the package (-1: none), or null.
using AssetCreator = CQResource* (*)(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);

constexpr uint32_t kCreatorUnset = 0xffffffffu;  // creation flags or package mode not given

// The range of an Asset field: how its handle is made.
struct ResourceCreatorRecord {
    uint32_t type;        // resource type index (the generic creator makes a handle of it)
    uint32_t secondType;  // of the second resource of the 0x80 form
    AssetCreator creator; // null: the value gets no handle
    uint32_t creationFlags;
    int32_t packageMode;  // 0-4
    uint32_t creatorHash; // the asset-type hash the creator was found by
};

// Creates the empty registry (a second call keeps the first); deletes it and its entries.
void CreateAssetCreatorRegistry();
void DeleteAssetCreatorRegistry();
bool AssetCreatorRegistryExists();
// Enters the creator under the hash, replacing an earlier one; nothing without a registry.
void RegisterResourceType(uint32_t typeHash, AssetCreator creator);
// The creator, or null for an unknown hash or without a registry.
AssetCreator FindResourceType(uint32_t typeHash);

// What an Asset field whose creator is this one takes where its own creation flags or package
// mode are unset (kCreatorUnset): the model-instance creators name theirs when the engine's
// creators are registered. Kept apart from the registry, which comes and goes with the world
// system; naming a creator again replaces its defaults.
void SetAssetCreatorDefaults(AssetCreator creator, uint32_t creationFlags, int32_t packageMode);
// False when the creator has no defaults.
bool FindAssetCreatorDefaults(AssetCreator creator, uint32_t* creationFlags, int32_t* packageMode);
