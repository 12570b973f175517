#pragma once
// Mutated "TricksParameters DataTable" rows as outside input: rows of any trick id, any points,
// gauges that are zero, denormal, huge, negative, not a number or infinite, and rows cut short
// before their gauge;
// the node that holds them in a world file, and the entity-class resources they are read with.
// The engine's world-file fuzz and the game's trick-parameter fuzz load the same rows.

#include "support/package_writer.h"
#include "support/world_writer.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// A full row has this many spare words after its three fields (136 bytes in all).
constexpr int32_t kTrickRowSpareWords = 31;

struct TrickParameterRow {
    int32_t id;
    int16_t points;
    float gauge;
    bool full;
};

// Up to 23 rows drawn from the generator.
std::vector<TrickParameterRow> MutatedTrickParameterRows(std::mt19937& random);

// A "refpoint" node of the name whose "TricksParameters EC" instance holds the rows.
NodeRecord TrickParameterNode(const std::string& name, const std::vector<TrickParameterRow>& rows);

// The class resources the node's instance and rows name, added to a world's reference package.
void AddTrickParameterReferences(PackageWriter& refs);

} // namespace test_support
