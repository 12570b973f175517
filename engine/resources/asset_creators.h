#pragma once
// The asset creators of the plain resource classes: each makes a new, unregistered handle for
// an Asset value (record, package id or -1, name hash). The creators of the animation data,
// anim trees and model instances, and the registration of the engine's creators, are the
// model instances' (engine/animation/actor_asset_creators.h).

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

CQResource* CreateMaterialAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateTextureAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
// The handle a creator made, as it is; null says in a message which creator had no memory.
CQResource* AssetMade(CQResource* handle, const char* creator, uint32_t nameHash);

// A plain handle of the record's resource type.
CQResource* CreateGenericAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateDataAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateStringTableAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
