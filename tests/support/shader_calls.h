#pragma once
// What reaches the device from the shader layer, recorded through the display's device-call
// seam: shader bindings and constant uploads (each range with its values), passed on to the
// real device. And the shader fixtures: bytecode assembled or compiled by D3DX, and package
// records of types 17 and 18 written byte by byte.

#include "display/shaders/shader.h"

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct ConstantUpload {
    bool vertex;
    UINT first;
    UINT count;
    std::vector<std::array<float, 4>> values;
};

// Records while it lives; the seam is back to the real calls afterwards.
class ShaderCallRecorder {
public:
    ShaderCallRecorder();
    ~ShaderCallRecorder();
    ShaderCallRecorder(const ShaderCallRecorder&) = delete;
    ShaderCallRecorder& operator=(const ShaderCallRecorder&) = delete;

    std::vector<ConstantUpload> uploads;
    std::vector<IDirect3DVertexShader9*> vertexBinds;
    std::vector<IDirect3DPixelShader9*> pixelBinds;
    void Clear();
};

// Bytecode of an assembly or HLSL text (empty when it does not build).
std::vector<uint8_t> AssembleShader(const std::string& text);
std::vector<uint8_t> CompileShader(const std::string& hlsl, const char* profile);

// A package shader record, laid out as the stored format gives it.
struct StoredShaderRecord {
    std::string name;                               // empty: no name
    std::vector<bdConstantDescriptor> descriptors;  // written at their stored offsets
    std::vector<std::array<float, 4>> registers;
    std::vector<std::string> samplers;
    std::vector<uint8_t> bytecode;
    uint16_t flags = 0;
    uint16_t listFirst[kShaderConstantLists] = {};
    uint16_t listCount[kShaderConstantLists] = {};
    uint8_t materialByte = 0;  // stored at byte 122
};

// The bytes, and where each part went (for tests that damage a field).
struct ShaderRecordBytes {
    std::vector<uint8_t> bytes;
    uint32_t descriptorsAt = 0;
    uint32_t registersAt = 0;
    uint32_t samplersAt = 0;
    uint32_t bytecodeAt = 0;
    uint32_t nameAt = 0;
};
ShaderRecordBytes WriteShaderRecord(const StoredShaderRecord& record);

// A descriptor as a package stores one: the name cut to 31 characters, its hash, the rest.
bdConstantDescriptor StoredDescriptor(const char* name, uint16_t kind, uint16_t firstRegister, uint16_t elements,
                                      uint16_t registersPerElement, uint16_t flags);

} // namespace test_support
