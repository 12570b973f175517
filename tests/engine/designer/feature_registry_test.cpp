// Feature tables and their registries: lookups by name hash and module key, the bucket order
// that a search of every table follows, repeated keys, and the registries' life with the world
// system.

#include "engine/designer/feature_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_tables_seam.h"

namespace {

using namespace feature_test;

int Never(CQFunctionActionParms*)
{
    return 0;
}

// One table per module, each holding the shared hash 0x500 under the module's own name, and
// one hash of its own.
constexpr FeatureTableEntry kEngineTable[] = {{nullptr, 0, nullptr, ""}, {Never, 0x500, nullptr, "engine"},
                                          {Never, 0x501, nullptr, "engine only"}};
constexpr FeatureTableEntry kGameTable[] = {{nullptr, 0, nullptr, ""}, {Never, 0x500, nullptr, "game"},
                                        {Never, 0xF0000000, nullptr, "game high"}};
constexpr FeatureTableEntry kFrameworkActions[] = {{nullptr, 0, nullptr, ""}, {Never, 0x500, nullptr, "framework actions"}};
constexpr FeatureTableEntry kFrameworkFunctions[] = {{nullptr, 0, nullptr, ""},
                                                 {Never, 0x500, nullptr, "framework functions"},
                                                 {Never, 0x502, nullptr, "framework functions only"}};
constexpr FeatureTableEntry kFrameworkData[] = {{nullptr, 0, nullptr, ""}};
// A second module in the engine's bucket (key mod 16 = 1), registered after it.
constexpr FeatureTableEntry kSameBucket[] = {{nullptr, 0, nullptr, ""}, {Never, 0x500, nullptr, "same bucket"},
                                         {Never, 0x503, nullptr, "same bucket only"}};
constexpr FeatureTableEntry kReplacement[] = {{nullptr, 0, nullptr, ""}, {Never, 0x500, nullptr, "replacement"}};
constexpr uint32_t kSameBucketKey = 0x00000011;

static_assert(FeatureTableSorted(kEngineTable) && FeatureTableSorted(kGameTable) &&
              FeatureTableSorted(kFrameworkFunctions) && FeatureTableSorted(kSameBucket));

std::string NameOf(const FeatureTableEntry* entry)
{
    return entry != nullptr ? entry->name : "none";
}

// The five modules registered out of their bucket order, then a second table in the engine's
// bucket and a repeat of the game's key.
class FeatureRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateFeatureRegistries();
        RegisterFeatureActions(kFeatureModuleGame, 3, kGameTable);
        RegisterFeatureActions(kFeatureModuleFrameworkActions, 2, kFrameworkActions);
        RegisterFeatureActions(kFeatureModuleEngine, 3, kEngineTable);
        RegisterFeatureActions(kFeatureModuleFrameworkData, 1, kFrameworkData);
        RegisterFeatureActions(kFeatureModuleFrameworkFunctions, 3, kFrameworkFunctions);
        RegisterFeatureActions(kSameBucketKey, 3, kSameBucket);
        RegisterFeatureActions(kFeatureModuleGame, 2, kReplacement);
    }
    void TearDown() override { DeleteFeatureRegistries(); }
};

TEST_F(FeatureRegistryTest, LookupsFindTheRecordOfTheirModule)
{
    struct Case {
        uint32_t hash;
        uint32_t module;
        const char* expected;
    } cases[] = {
        {0x500, kFeatureModuleEngine, "engine"},
        {0x500, kFeatureModuleGame, "game"},
        {0xF0000000, kFeatureModuleGame, "game high"},  // sorted as an unsigned number
        {0x500, kFeatureModuleFrameworkFunctions, "framework functions"},
        {0x502, kFeatureModuleFrameworkFunctions, "framework functions only"},
        {0x500, kSameBucketKey, "same bucket"},
        {0x501, kSameBucketKey, "none"},
        {0x502, kFeatureModuleEngine, "none"},
        {0x500, kFeatureModuleFrameworkData, "none"},  // a table of the empty record only
        {0x500, 0x12345672, "none"},                   // an unknown module in an empty bucket
        {0x500, 0x00000021, "none"},                   // an unknown module in a used bucket
        {0, kFeatureModuleEngine, "none"},
        {0, 0, "none"},
        {0x999, 0, "none"},
        // Module key 0: every table in bucket order (engine 1, same bucket 1, framework data
        // 4, game 8, framework functions 13, framework actions 15).
        {0x500, 0, "engine"},
        {0x503, 0, "same bucket only"},
        {0xF0000000, 0, "game high"},
        {0x502, 0, "framework functions only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(FindFeatureAction(c.hash, c.module)), c.expected) << std::hex << c.hash << " " << c.module;
    EXPECT_EQ(FindFeatureFunction(0x500, kFeatureModuleEngine), nullptr) << "the other registry";
}

TEST_F(FeatureRegistryTest, TheChainRunsInBucketOrderAndTheArrayHasSixteenSlots)
{
    const FeatureRegistry* registry = FeatureActionRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->bucketCount, 16u);
    std::vector<uint32_t> keys;
    for (const FeatureRegistryNode* node = registry->First(); node != nullptr; node = node->next)
        keys.push_back(node->moduleKey);
    EXPECT_EQ(keys, (std::vector<uint32_t>{kFeatureModuleEngine, kSameBucketKey, kFeatureModuleFrameworkData,
                                           kFeatureModuleGame, kFeatureModuleFrameworkFunctions,
                                           kFeatureModuleFrameworkActions}));
    for (uint32_t bucket = 0; bucket < registry->bucketCount; ++bucket) {
        const FeatureRegistryNode* first = registry->buckets[bucket];
        if (first != nullptr) {
            EXPECT_EQ(first->moduleKey % 16, bucket);
        }
    }
}

TEST_F(FeatureRegistryTest, ASecondTableUnderAKeyIsIgnored)
{
    EXPECT_EQ(NameOf(FindFeatureAction(0x500, kFeatureModuleGame)), "game");
    EXPECT_EQ(FeatureActionRegistry()->Insert(kFeatureModuleGame, 2, kReplacement), 0);
}

TEST_F(FeatureRegistryTest, CuttingTheArrayFreesTheDroppedBucketsAndKeepsTheChainWhole)
{
    FeatureRegistry* registry = FeatureActionRegistry();
    registry->Truncate(9);
    EXPECT_EQ(registry->bucketCount, 9u);
    EXPECT_EQ(NameOf(registry->Find(0x500, kFeatureModuleFrameworkFunctions)), "none");
    EXPECT_EQ(NameOf(registry->Find(0x502, 0)), "none");
    EXPECT_EQ(NameOf(registry->Find(0xF0000000, 0)), "game high");
    // It grows again on demand.
    RegisterFeatureActions(kFeatureModuleFrameworkActions, 2, kFrameworkActions);
    EXPECT_EQ(registry->bucketCount, 16u);
    EXPECT_EQ(NameOf(FindFeatureAction(0x500, kFeatureModuleFrameworkActions)), "framework actions");
}

TEST(FeatureRegistry, BinarySearchFindsEveryRecordAndNothingElse)
{
    std::vector<FeatureTableEntry> table = {{nullptr, 0, nullptr, ""}};
    for (uint32_t i = 1; i <= 40; ++i)
        table.push_back({Never, i * 0x06000000u + 3, nullptr, "f"});  // crosses 0x80000000
    for (uint32_t count = 0; count <= uint32_t(table.size()); ++count) {
        for (uint32_t i = 1; i < table.size(); ++i) {
            const uint32_t found = SearchFeatureTable(table.data(), count, table[i].nameHash);
            EXPECT_EQ(found, i < count ? i : 0u) << count << " " << i;
            EXPECT_EQ(SearchFeatureTable(table.data(), count, table[i].nameHash + 1), 0u);
        }
        EXPECT_EQ(SearchFeatureTable(table.data(), count, 0), 0u);
    }
}

TEST(FeatureRegistry, WithoutRegistriesNothingIsFoundOrRegistered)
{
    DeleteFeatureRegistries();
    EXPECT_EQ(FeatureActionRegistry(), nullptr);
    RegisterFeatureActions(kTestModule, TestActionCount(), TestActions());
    EXPECT_EQ(FindFeatureAction(kRecordHash, kTestModule), nullptr);
    EXPECT_EQ(FindFeatureFunction(kAnswerHash, 0), nullptr);
}

TEST(FeatureRegistry, TheWorldSystemsPortCreatesRegistersAndDeletesTheEngineTables)
{
    FeatureTablesPort& features = GetFeatureTablesPort();
    features.CreateFeatureRegistries();
    ASSERT_NE(FeatureFunctionRegistry(), nullptr);
    ASSERT_NE(FeatureActionRegistry(), nullptr);
    features.RegisterEngineFeatureTables();
    for (const FeatureRegistry* registry : {FeatureFunctionRegistry(), FeatureActionRegistry()}) {
        const FeatureRegistryNode* node = registry->First();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->moduleKey, kFeatureModuleEngine);
        EXPECT_EQ(node->next, nullptr);
    }
    EXPECT_EQ(FeatureFunctionRegistry()->First()->table, EngineFeatureFunctions());
    EXPECT_EQ(FeatureFunctionRegistry()->First()->recordCount, EngineFeatureFunctionCount());
    EXPECT_EQ(FeatureActionRegistry()->First()->table, EngineFeatureActions());
    EXPECT_EQ(FeatureActionRegistry()->First()->recordCount, EngineFeatureActionCount());
    // The game's and the framework's tables come after, and the engine's stays first.
    RegisterFeatureFunctions(kTestModule, TestFunctionCount(), TestFunctions());
    EXPECT_EQ(FindFeatureFunction(kHighHash, 0)->name, std::string("ffTestHigh"));
    features.DeleteFeatureRegistries();
    EXPECT_EQ(FeatureFunctionRegistry(), nullptr);
    EXPECT_EQ(FeatureActionRegistry(), nullptr);
}

} // namespace
