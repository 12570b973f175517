#include "engine/features/core/engine_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "engine/features/core/feature_registry.h"
#include "engine/features/core/feature_property_table.h"

namespace {

TEST(EngineFeatureTables, EveryRecordIsFoundByItsHashAndNamesAClass)
{
    for (auto [table, count] : {std::pair{EngineFeatureFunctions(), EngineFeatureFunctionCount()},
                                std::pair{EngineFeatureActions(), EngineFeatureActionCount()}}) {
        std::set<uint32_t> seen;
        for (uint32_t i = 1; i < count; ++i) {
            SCOPED_TRACE(table[i].name);
            EXPECT_TRUE(seen.insert(table[i].nameHash).second) << "one record a hash";
            EXPECT_NE(table[i].create, nullptr);
            EXPECT_EQ(SearchFeatureTable(table, count, table[i].nameHash), i);
        }
    }
}

// The views tile the shared table: each class's entries follow the previous class's, and the
// classes with parameters cover every entry once.
TEST(EngineFeatureTables, TheClassViewsTileTheSharedParameterTable)
{
    const FeaturePropertyTable& properties = EngineFeatureProperties();
    uint32_t next = 0;
    for (uint32_t c = 0; c < kEngineFeatureClassCount; ++c) {
        const PropertyView& view = properties.View(c);
        EXPECT_EQ(view.table, &properties.Table()) << "class " << c;
        EXPECT_EQ(view.first, next) << "class " << c;
        EXPECT_LE(view.first, view.end) << "class " << c;
        next = view.end;
    }
    // The whole table: at most 40 percent of the slots in use.
    EXPECT_LE(uint64_t(next) * 10, uint64_t(properties.Table().mask + 1) * 4);
}

} // namespace
