#include "engine/resources/asset_creators.h"

#include <new>

#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/log/messages.h"

CQResource* AssetMade(CQResource* handle, const char* creator, uint32_t nameHash)
{
    if (handle == nullptr)
        bkMessage("%s: no memory for %08x\n", creator, nameHash);
    return handle;
}

CQResource* CreateMaterialAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQMaterialResource(packageId, nameHash), "CreateMaterialAsset", nameHash);
}

CQResource* CreateTextureAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) CQTextureResource(packageId, nameHash), "CreateTextureAsset", nameHash);
}

CQResource* CreateGenericAsset(const ResourceCreatorRecord* record, int32_t packageId, uint32_t nameHash)
{
    if (record == nullptr)
        return nullptr;
    return AssetMade(new (std::nothrow) CQGenericResource(packageId, nameHash, int16_t(record->type)),
                     "CreateGenericAsset", nameHash);
}

CQResource* CreateDataAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) DataResource(packageId, nameHash), "CreateDataAsset", nameHash);
}

CQResource* CreateStringTableAsset(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
{
    return AssetMade(new (std::nothrow) StringTableResource(packageId, nameHash), "CreateStringTableAsset", nameHash);
}




