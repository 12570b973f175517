// Registering the framework's data module into the real feature registries, type index and
// creator registry: its empty feature tables, its type module and its four creators.

#include "framework/base/framework_data_module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

namespace {

constexpr uint32_t kDataModuleKey = 0x3b2807e4;
constexpr uint32_t kFrameworkWait = 0x33489519;  // faFramework_Wait, registered under the framework's own keys
constexpr uint32_t kGenericCreator = 0xc96eea9f;
constexpr uint32_t kTextureCreator = 0x5e0aee79;
constexpr uint32_t kStringTableCreator = 0x1fd34868;
constexpr uint32_t kDataCreator = 0x6cd4233d;
constexpr int16_t kDataResourceType = 37;

const FeatureRegistryNode* NodeOf(const FeatureRegistry* registry, uint32_t moduleKey)
{
    for (const FeatureRegistryNode* node = registry->First(); node != nullptr; node = node->next) {
        if (node->moduleKey == moduleKey)
            return node;
    }
    return nullptr;
}

// The registries the world system would make; the test makes and removes them itself.
class FrameworkDataModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        ASSERT_EQ(FeatureFunctionRegistry(), nullptr);
        ASSERT_FALSE(AssetCreatorRegistryExists());
        CreateFeatureRegistries();
        CreateAssetCreatorRegistry();
        // The engine's module first: a framework class derives from one of its classes.
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        DeleteFeatureRegistries();
    }
};

TEST_F(FrameworkDataModuleTest, RegistersEmptyFeatureTablesTheTypeModuleAndFourCreators)
{
    EXPECT_EQ(FindTypeDescriptor(HashName("Framework_ProjectSettings"), nullptr), nullptr);
    RegisterFrameworkDataModule();

    for (const FeatureRegistry* registry : {FeatureFunctionRegistry(), FeatureActionRegistry()}) {
        const FeatureRegistryNode* node = NodeOf(registry, kDataModuleKey);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->recordCount, 1u);
        EXPECT_EQ(node->table[0].nameHash, 0u);
        EXPECT_EQ(node->table[0].create, nullptr);
        EXPECT_EQ(node->table[0].execute, nullptr);
    }
    EXPECT_EQ(FindFeatureAction(kFrameworkWait, kDataModuleKey), nullptr);
    EXPECT_EQ(FindFeatureFunction(kFrameworkWait, kDataModuleKey), nullptr);

    // Every class is found by its hash, with the framework's own descriptor and field table.
    const FixedSchema& schema = PreparedFrameworkSchema();
    ASSERT_EQ(schema.classCount, 129u);
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        SCOPED_TRACE(schema.classes[c].name);
        FieldDescriptor* fields = nullptr;
        const TypeDescriptor* found = FindTypeDescriptor(HashName(schema.classes[c].name), &fields);
        EXPECT_EQ(found, FindFrameworkDataClass(HashName(schema.classes[c].name)));
        EXPECT_EQ(fields, FrameworkFieldDescriptors());
    }

    EXPECT_EQ(FindResourceType(kGenericCreator), &CreateGenericAsset);
    EXPECT_EQ(FindResourceType(kTextureCreator), &CreateTextureAsset);
    EXPECT_EQ(FindResourceType(kStringTableCreator), &CreateStringTableAsset);
    EXPECT_EQ(FindResourceType(kDataCreator), &CreateDataAsset);
    // The data creator makes a data resource bound by the name hash.
    CQResource* data = FindResourceType(kDataCreator)(nullptr, -1, 0x1234abcd);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, kDataResourceType);
    EXPECT_EQ(data->nameHash, 0x1234abcdu);
    delete data;
}

TEST_F(FrameworkDataModuleTest, RegisteringAgainKeepsOneTableAndAnswersWithTheSameDescriptors)
{
    RegisterFrameworkDataModule();
    const TypeDescriptor* first = FindTypeDescriptor(HashName("Framework_BootState"), nullptr);
    RegisterFrameworkDataModule();
    EXPECT_EQ(FindTypeDescriptor(HashName("Framework_BootState"), nullptr), first);
    int tables = 0;
    for (const FeatureRegistryNode* node = FeatureActionRegistry()->First(); node != nullptr; node = node->next)
        tables += node->moduleKey == kDataModuleKey ? 1 : 0;
    EXPECT_EQ(tables, 1);
}

TEST_F(FrameworkDataModuleTest, UnknownHashesAnswerNull)
{
    RegisterFrameworkDataModule();
    for (uint32_t hash : {0u, 0xdeadbeefu, HashName("Framework_NoSuchClass"), HashName("CQEntityClass")}) {
        EXPECT_EQ(FindFrameworkDataClass(hash), nullptr) << hash;
        EXPECT_EQ(FindTypeDescriptor(hash, nullptr), nullptr) << hash;
    }
    EXPECT_EQ(CreateEntityClassInstance(FindTypeDescriptor(0xdeadbeef, nullptr), nullptr, 1, nullptr), nullptr);
}

} // namespace
