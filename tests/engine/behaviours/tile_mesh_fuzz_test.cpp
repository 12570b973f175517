// Damaged tile-mesh streams from fixed seeds, as fuzz_worlds.exe runs them: in either encoding,
// cut short, overwritten or read in skip mode, a mesh holds no group entry outside its tiles and
// frees every tile object and instance it made.

#include "support/memory_system.h"
#include "support/tile_mesh_data_case.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t kTileMeshSeeds = 300;

TEST(WorldFileFuzzTileMesh, DamagedTileMeshStreamsHoldOverFixedSeeds)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (uint32_t seed = 1; seed <= kTileMeshSeeds; ++seed) {
        std::mt19937 random(seed);
        const test_support::TileMeshDataCaseResult result = test_support::RunTileMeshDataCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "seed " << seed << ", " << result.kind;
    }
    EXPECT_GT(kinds["tile mesh read"], 10);
    EXPECT_GT(kinds["tile mesh cut short"], 10);
    EXPECT_GT(kinds["tile mesh skipped"], 10);
}

} // namespace
