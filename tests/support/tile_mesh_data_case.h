#pragma once
// One case of a damaged tile mesh as a world file might carry it: the mesh's designer stream
// (a shared class record or none, "<noentclass>" peeks followed by any token, tiles with value
// blocks of the shared class or another, their own instance records, groups with entries at,
// past and before the tile count) in either encoding, with bytes overwritten and cut short,
// sometimes read in skip mode; then staged, activated, deactivated and destroyed. The case
// fails when the reader ends past its stream, a skipped read holds tiles, a group entry points
// outside the tile array, or a tile object or instance the read made outlives the mesh.

#include <random>
#include <string>

namespace test_support {

struct TileMeshDataCaseResult {
    const char* kind = "";  // "tile mesh read", "tile mesh cut short" or "tile mesh skipped"
    std::string fault;      // empty when the case held
};

TileMeshDataCaseResult RunTileMeshDataCase(std::mt19937& random);

} // namespace test_support
