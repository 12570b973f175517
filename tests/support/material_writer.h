#pragma once
// Stored material records (type 16), laid out byte by byte as a package holds them: the
// 100-byte record, its techniques, their 120-byte passes, 28-byte texture slots, render-state
// lists, 8-byte constant entries and 16-byte value registers.

#include <array>
#include <cstdint>
#include <vector>

namespace test_support {

struct StoredMaterialSlot {
    uint32_t textureHash = 0;
    uint32_t targetHash = 0;
    uint8_t stage = 0;
    uint8_t addressing = 0;
    uint8_t filter = 0;
    uint16_t surface = 0;
    uint16_t flags = 0;
    uint32_t extra = 0;
    uint32_t samplerHash = 0;
};

struct StoredMaterialConstant {
    uint32_t nameHash;
    uint16_t offset;
};

struct StoredMaterialPass {
    uint32_t vertexShader = 0;
    uint32_t alternativeShader = 0;
    uint32_t pixelShader = 0;
    std::vector<StoredMaterialSlot> slots;
    std::vector<std::array<int32_t, 3>> states;
    std::vector<StoredMaterialConstant> vertexConstants;
    std::vector<StoredMaterialConstant> pixelConstants;
    std::vector<std::array<float, 4>> vertexValues;
    std::vector<std::array<float, 4>> pixelValues;
    uint32_t target = 0;
    float clearDepth = 1.0f;
    uint32_t clearColour = 0;
    uint16_t flags = 0;
    uint16_t firstValue = 0;
    uint16_t repeatCount = 0;
};

struct StoredMaterialTechnique {
    uint32_t nameHash = 0;
    std::vector<StoredMaterialPass> passes;
};

struct StoredMaterial {
    std::vector<StoredMaterialTechnique> techniques;
    uint8_t technique = 0;
    uint16_t flags = 0;
};

// The bytes, and where each pass went (for tests that damage a field).
struct MaterialRecordBytes {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> passesAt;  // every pass of every technique, in order
};
MaterialRecordBytes WriteMaterialRecord(const StoredMaterial& material);

} // namespace test_support
