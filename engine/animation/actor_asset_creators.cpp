#include "engine/animation/actor_asset_creators.h"

#include <new>

#include "engine/animation/actor_instance.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "platform/kernel/log/messages.h"

namespace {

// The animated instances play on one slot until their owner asks for more.
constexpr int16_t kAnimatedCreatorSlots = 1;

uint32_t StateFlagsOf(const ResourceCreatorRecord* record)
{
    return record != nullptr && record->creationFlags != kCreatorUnset ? record->creationFlags : 0;
}

} // namespace

CQResource* CreateAnimDataAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQAnimDataResource(packageId, nameHash), "CreateAnimDataAsset", nameHash);
}

CQResource* CreateAnimTreeAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQAnimTreeResource(packageId, nameHash), "CreateAnimTreeAsset", nameHash);
}

CQResource* CreateActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow)
                         CQActorInstance(packageId, nameHash, 0, StateFlagsOf(record), kActorCreatorPlainOptions),
                     "CreateActorInstanceAsset", nameHash);
}

CQResource* CreateAnimatedActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                             uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQAnimTreeActorInstance(packageId, nameHash, kAnimatedCreatorSlots,
                                                                StateFlagsOf(record), kActorCreatorAnimatedOptions),
                     "CreateAnimatedActorInstanceAsset", nameHash);
}

CQResource* CreateOwnTransformActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                                 uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQAnimTreeActorInstance(packageId, nameHash, kAnimatedCreatorSlots,
                                                                StateFlagsOf(record),
                                                                kActorCreatorOwnTransformOptions),
                     "CreateOwnTransformActorInstanceAsset", nameHash);
}

void RegisterEngineAssetCreators()
{
    SetAssetCreatorDefaults(CreateActorInstanceAsset, kInstanceCreationFlags, kInstancePackageMode);
    SetAssetCreatorDefaults(CreateOwnTransformActorInstanceAsset, kInstanceCreationFlags, kInstancePackageMode);
    SetAssetCreatorDefaults(CreateAnimatedActorInstanceAsset, kAnimatedInstanceCreationFlags,
                            kAnimatedInstancePackageMode);
    RegisterResourceType(kAssetTypeAnimData, CreateAnimDataAsset);
    RegisterResourceType(kAssetTypeAnimTree, CreateAnimTreeAsset);
    RegisterResourceType(kAssetTypeMaterial, CreateMaterialAsset);
    RegisterResourceType(kAssetTypeTexture, CreateTextureAsset);
    RegisterResourceType(kAssetTypeGeneric, CreateGenericAsset);
    RegisterResourceType(kAssetTypeData, CreateDataAsset);
    RegisterResourceType(kAssetTypeStringTable, CreateStringTableAsset);
}
