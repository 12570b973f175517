#include "engine/resources/asset_creators.h"

#include <new>

#include "engine/animation/actor_instance.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/log/messages.h"

namespace {

// The animated instances play on one slot until their owner asks for more.
constexpr int16_t kAnimatedCreatorSlots = 1;

template <class T>
CQResource* Made(T* handle, const char* creator, uint32_t nameHash)
{
    if (handle == nullptr)
        bkMessage("%s: no memory for %08x\n", creator, nameHash);
    return handle;
}

uint32_t StateFlagsOf(const ResourceCreatorRecord* record)
{
    return record != nullptr && record->creationFlags != kCreatorUnset ? record->creationFlags : 0;
}

} // namespace

CQResource* CreateAnimDataAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) CQAnimDataResource(packageId, nameHash), "CreateAnimDataAsset", nameHash);
}

CQResource* CreateAnimTreeAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) CQAnimTreeResource(packageId, nameHash), "CreateAnimTreeAsset", nameHash);
}

CQResource* CreateMaterialAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) CQMaterialResource(packageId, nameHash), "CreateMaterialAsset", nameHash);
}

CQResource* CreateTextureAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) CQTextureResource(packageId, nameHash), "CreateTextureAsset", nameHash);
}

CQResource* CreateGenericAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash)
{
    if (record == nullptr)
        return nullptr;
    return Made(new (std::nothrow) CQGenericResource(packageId, nameHash, int16_t(record->type)),
                "CreateGenericAsset", nameHash);
}

CQResource* CreateDataAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) DataResource(packageId, nameHash), "CreateDataAsset", nameHash);
}

CQResource* CreateStringTableAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow) StringTableResource(packageId, nameHash), "CreateStringTableAsset", nameHash);
}

CQResource* CreateActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash)
{
    return Made(new (std::nothrow)
                    CQActorInstance(packageId, nameHash, 0, StateFlagsOf(record), kActorCreatorPlainOptions),
                "CreateActorInstanceAsset", nameHash);
}

CQResource* CreateAnimatedActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                             uint32_t nameHash)
{
    return Made(new (std::nothrow) CQAnimTreeActorInstance(packageId, nameHash, kAnimatedCreatorSlots,
                                                           StateFlagsOf(record), kActorCreatorAnimatedOptions),
                "CreateAnimatedActorInstanceAsset", nameHash);
}

CQResource* CreateOwnTransformActorInstanceAsset(const ResourceCreatorRecord* record, int32_t packageId,
                                                 uint32_t nameHash)
{
    return Made(new (std::nothrow) CQAnimTreeActorInstance(packageId, nameHash, kAnimatedCreatorSlots,
                                                           StateFlagsOf(record),
                                                           kActorCreatorOwnTransformOptions),
                "CreateOwnTransformActorInstanceAsset", nameHash);
}

void RegisterEngineAssetCreators()
{
    RegisterResourceType(kAssetTypeAnimData, CreateAnimDataAsset);
    RegisterResourceType(kAssetTypeAnimTree, CreateAnimTreeAsset);
    RegisterResourceType(kAssetTypeMaterial, CreateMaterialAsset);
    RegisterResourceType(kAssetTypeTexture, CreateTextureAsset);
    RegisterResourceType(kAssetTypeGeneric, CreateGenericAsset);
    RegisterResourceType(kAssetTypeData, CreateDataAsset);
    RegisterResourceType(kAssetTypeStringTable, CreateStringTableAsset);
}
