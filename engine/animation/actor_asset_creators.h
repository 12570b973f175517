#pragma once
// The asset creators of animation data, anim trees and model instances, and the registration
// of the engine's creators. Each creator makes a new, unregistered handle for an Asset value
// (record, package id or -1, name hash). The world system registers the seven plain ones under
// their asset-type hashes at start-up; the three model-instance creators are registered by
// whoever needs them, and their defaults are named for the attribute tables then.

#include <cstdint>

#include "engine/resources/asset_creators.h"

CQResource* CreateAnimDataAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);
CQResource* CreateAnimTreeAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash);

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

// Creation flags and package modes the model-instance creators default to.
constexpr uint32_t kAnimatedInstanceCreationFlags = 0x40408;
constexpr uint32_t kInstanceCreationFlags = 0x40414;
constexpr int32_t kAnimatedInstancePackageMode = 2;
constexpr int32_t kInstancePackageMode = 0;

// Registers the seven creators of the world system's start-up, and the model-instance
// creators' defaults.
void RegisterEngineAssetCreators();
