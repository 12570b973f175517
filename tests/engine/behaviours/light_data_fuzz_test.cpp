// Damaged light data from fixed seeds, as fuzz_worlds.exe runs it: light streams and light
// matrix records with bytes overwritten and cut short build no unknown kind, keep finite bounds,
// and sample mid-grey and never inside without a usable box and grid cells; damaged
// render-state blocks apply and restore without a non-finite offset or states out of range.

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "support/light_data_case.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t kLightDataSeeds = 300;

TEST(LightDataFuzz, DamagedStreamsAndMatrixRecordsHoldOverFixedSeeds)
{
    test_support::EnsureMemorySystem();
    // The render-state blocks are instances of the engine's designer classes.
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    std::map<std::string, int> kinds;
    for (uint32_t seed = 1; seed <= kLightDataSeeds; ++seed) {
        std::mt19937 random(seed);
        const test_support::LightDataCaseResult result = test_support::RunLightDataCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "seed " << seed << ", " << result.kind;
    }
    EXPECT_GT(kinds["light stream"], 50);
    EXPECT_GT(kinds["light matrix"], 50);
    EXPECT_GT(kinds["render-state block"], 50);
    ClearTypeModules();
}

} // namespace
