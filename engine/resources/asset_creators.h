#pragma once
// The asset creators of the resource classes: each makes a new, unregistered handle for an
// Asset value (record, package id or -1, name hash). The world system registers the seven
// plain ones under their asset-type hashes at start-up; the three model-instance creators
// are registered by whoever needs them, and the attribute defaults recognise them.

#include <cstdint>

#include "engine/registry/resource_creator.h"

// Asset-type hashes of the creators the world system registers (the kind beside each).
constexpr uint32_t kAssetTypeAnimData = 0x9D9C419D;    // animation data
constexpr uint32_t kAssetTypeAnimTree = 0xD4004675;    // anim tree
constexpr uint32_t kAssetTypeMaterial = 0x83EBBF40;    // material
constexpr uint32_t kAssetTypeTexture = 0x5E0AEE79;     // texture
constexpr uint32_t kAssetTypeGeneric = 0xC96EEA9F;     // generic handle of the record's type
constexpr uint32_t kAssetTypeData = 0x6CD4233D;        // raw data
constexpr uint32_t kAssetTypeStringTable = 0x1FD34868; // string table

CQResource* CreateAnimDataAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateAnimTreeAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateMaterialAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateTextureAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
// A plain handle of the record's resource type.
CQResource* CreateGenericAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateDataAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateStringTableAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);

// Model instances, made with the record's creation flags as their state flags and the
// creator's options word (0, 2 or 5): a plain instance; an animated instance that links the
// animation data of its own name; an animated instance with a transform of its own.
constexpr uint32_t kActorCreatorPlainOptions = 0;
constexpr uint32_t kActorCreatorAnimatedOptions = 2;
constexpr uint32_t kActorCreatorOwnTransformOptions = 5;
CQResource* CreateActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateAnimatedActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                             uint32_t nameHash);
CQResource* CreateOwnTransformActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                                 uint32_t nameHash);

// Registers the seven creators of the world system's start-up.
void RegisterEngineAssetCreators();
