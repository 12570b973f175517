#pragma once
// Writes "SimulationData" blocks for tests: a header with counts and table offsets, then the
// tables in order, and optionally a triangle list behind every triangle-kind shape record.

#include <cstdint>
#include <vector>

namespace test_support {

struct SimDataShape {
    uint32_t kind;
    uint32_t triangleBytes;   // kinds 4 and 14: bytes of triangle list written after the tables
};

struct SimDataContent {
    std::vector<SimDataShape> shapes;
    int32_t nodes = 0, joints = 0, controllers = 0, nodePhysics = 0;
};

// The block, little-endian, with each table's offset and each triangle list's record offset.
std::vector<unsigned char> WriteSimData(const SimDataContent& content);

void PutWord(std::vector<unsigned char>& bytes, uint32_t at, uint32_t value);
uint32_t GetWord(const std::vector<unsigned char>& bytes, uint32_t at);

} // namespace test_support
