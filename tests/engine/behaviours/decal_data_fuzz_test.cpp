// Damaged decal-system data from fixed seeds, as fuzz_worlds.exe runs it: designer streams of
// hostile capacities, formats, rates and floats, overwritten and cut short, then random adds,
// removals, attachments, facing and ageing, keep the slot table, the records and the counts in
// agreement.

#include "support/decal_data_case.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t kDecalDataSeeds = 120;

TEST(DecalDataFuzz, DamagedStreamsAndRandomDecalsKeepTheTablesWholeOverFixedSeeds)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (uint32_t seed = 1; seed <= kDecalDataSeeds; ++seed) {
        std::mt19937 random(seed);
        const test_support::DecalDataCaseResult result = test_support::RunDecalDataCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "seed " << seed << ", " << result.kind;
    }
    EXPECT_GT(kinds["decals built"], 20);
    EXPECT_GT(kinds["decals refused"], 5);
}

} // namespace
