#include "framework/base/framework_data_module.h"

#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/resources/asset_creators.h"
#include "framework/base/framework_schema.h"

namespace {

// The data module holds no feature of its own: each table is its empty leading record.
const FeatureTableEntry kDataModuleFunctions[] = {{nullptr, 0, nullptr, nullptr}};
const FeatureTableEntry kDataModuleActions[] = {{nullptr, 0, nullptr, nullptr}};
constexpr uint32_t kDataModuleTableCount = 1;

} // namespace

void RegisterFrameworkDataModule()
{
    RegisterFeatureFunctions(kFeatureModuleFrameworkData, kDataModuleTableCount, kDataModuleFunctions);
    RegisterFeatureActions(kFeatureModuleFrameworkData, kDataModuleTableCount, kDataModuleActions);
    RegisterFrameworkTypeModule();
    // The same creators the engine registers: a framework Asset finds its handle whichever
    // module's designer data named the type.
    RegisterResourceType(kAssetTypeGeneric, CreateGenericAsset);
    RegisterResourceType(kAssetTypeTexture, CreateTextureAsset);
    RegisterResourceType(kAssetTypeStringTable, CreateStringTableAsset);
    RegisterResourceType(kAssetTypeData, CreateDataAsset);
}

const TypeDescriptor* FindFrameworkDataClass(uint32_t classHash)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        if (schema.classHashes[c] == classHash)
            return &schema.descriptors[c];
    }
    return nullptr;
}
