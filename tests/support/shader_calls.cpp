#include "support/shader_calls.h"

#include "display/device/device_seam.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"

#include <d3dx9shader.h>

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

namespace {

ShaderCallRecorder* g_recorder = nullptr;

HRESULT RecordVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader)
{
    if (g_recorder != nullptr)
        g_recorder->vertexBinds.push_back(shader);
    return device->SetVertexShader(shader);
}

HRESULT RecordPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader)
{
    if (g_recorder != nullptr)
        g_recorder->pixelBinds.push_back(shader);
    return device->SetPixelShader(shader);
}

void Record(bool vertex, UINT first, const float* data, UINT count)
{
    if (g_recorder == nullptr)
        return;
    ConstantUpload upload{vertex, first, count, {}};
    for (UINT i = 0; i < count; ++i)
        upload.values.push_back({data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]});
    g_recorder->uploads.push_back(std::move(upload));
}

HRESULT RecordVertexConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(true, first, data, count);
    return device->SetVertexShaderConstantF(first, data, count);
}

HRESULT RecordPixelConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(false, first, data, count);
    return device->SetPixelShaderConstantF(first, data, count);
}

std::vector<uint8_t> FromBuffer(ID3DXBuffer* buffer)
{
    std::vector<uint8_t> bytes;
    if (buffer != nullptr) {
        const auto* at = static_cast<const uint8_t*>(buffer->GetBufferPointer());
        bytes.assign(at, at + buffer->GetBufferSize());
        buffer->Release();
    }
    return bytes;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bkWriteU16(bytes.data(), at, value);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bkWriteU32(bytes.data(), at, value);
}

uint32_t Append(std::vector<uint8_t>& bytes, size_t size, size_t alignment)
{
    size_t at = (bytes.size() + alignment - 1) / alignment * alignment;
    bytes.resize(at + size, 0);
    return uint32_t(at);
}

} // namespace

ShaderCallRecorder::ShaderCallRecorder()
{
    g_recorder = this;
    bdDeviceSeam seam{};
    seam.setVertexShader = RecordVertexShader;
    seam.setPixelShader = RecordPixelShader;
    seam.setVertexShaderConstantF = RecordVertexConstants;
    seam.setPixelShaderConstantF = RecordPixelConstants;
    bdSetDeviceSeam(&seam);
}

ShaderCallRecorder::~ShaderCallRecorder()
{
    bdSetDeviceSeam(nullptr);
    g_recorder = nullptr;
}

void ShaderCallRecorder::Clear()
{
    uploads.clear();
    vertexBinds.clear();
    pixelBinds.clear();
}

std::vector<uint8_t> AssembleShader(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors) != D3D_OK)
        ADD_FAILURE() << "does not assemble: " << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors != nullptr)
        errors->Release();
    return FromBuffer(code);
}

std::vector<uint8_t> CompileShader(const std::string& hlsl, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (D3DXCompileShader(hlsl.c_str(), UINT(hlsl.size()), nullptr, nullptr, "main", profile, 0, &code, &errors,
                          nullptr) != D3D_OK)
        ADD_FAILURE() << "does not compile: " << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors != nullptr)
        errors->Release();
    return FromBuffer(code);
}

bdConstantDescriptor StoredDescriptor(const char* name, uint16_t kind, uint16_t firstRegister, uint16_t elements,
                                      uint16_t registersPerElement, uint16_t flags)
{
    bdConstantDescriptor d{};
    std::strncpy(d.name, name, kConstantNameSize - 1);
    d.nameHash = HashName(name);
    d.flags = flags;
    d.kind = kind;
    d.firstRegister = firstRegister;
    d.elementCount = elements;
    d.registersPerElement = registersPerElement;
    return d;
}

ShaderRecordBytes WriteShaderRecord(const StoredShaderRecord& record)
{
    ShaderRecordBytes out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(kShaderRecordSize, 0);
    if (!record.descriptors.empty()) {
        out.descriptorsAt = Append(b, record.descriptors.size() * kStoredDescriptorSize, 4);
        for (size_t i = 0; i < record.descriptors.size(); ++i) {
            const bdConstantDescriptor& d = record.descriptors[i];
            const size_t at = out.descriptorsAt + i * kStoredDescriptorSize;
            std::memcpy(b.data() + at, d.name, kConstantNameSize);
            Put32(b, at + 32, d.nameHash);
            Put16(b, at + 36, d.flags);
            Put16(b, at + 38, d.kind);
            Put16(b, at + 40, d.firstRegister);
            Put16(b, at + 44, d.elementCount);
            Put16(b, at + 46, d.registersPerElement);
        }
    }
    if (!record.registers.empty()) {
        out.registersAt = Append(b, record.registers.size() * kStoredRegisterSize, 16);
        for (size_t i = 0; i < record.registers.size(); ++i)
            std::memcpy(b.data() + out.registersAt + i * kStoredRegisterSize, record.registers[i].data(),
                        kStoredRegisterSize);
    }
    if (!record.samplers.empty()) {
        out.samplersAt = Append(b, record.samplers.size() * kStoredSamplerSize, 4);
        for (size_t i = 0; i < record.samplers.size(); ++i) {
            const size_t at = out.samplersAt + i * kStoredSamplerSize;
            std::strncpy(reinterpret_cast<char*>(b.data() + at), record.samplers[i].c_str(), kConstantNameSize - 1);
            Put32(b, at + kConstantNameSize, HashName(record.samplers[i].c_str()));
        }
    }
    out.bytecodeAt = Append(b, record.bytecode.size() + 1, 4);
    std::memcpy(b.data() + out.bytecodeAt, record.bytecode.data(), record.bytecode.size());
    if (!record.name.empty()) {
        out.nameAt = Append(b, record.name.size() + 1, 1);
        std::memcpy(b.data() + out.nameAt, record.name.c_str(), record.name.size());
    }
    Put32(b, kShaderRecordName, out.nameAt);
    Put32(b, kShaderRecordDescriptors, out.descriptorsAt);
    Put16(b, kShaderRecordDescriptorCount, uint16_t(record.descriptors.size()));
    Put32(b, kShaderRecordStorage, out.registersAt);
    Put16(b, kShaderRecordRegisterCount, uint16_t(record.registers.size()));
    Put16(b, kShaderRecordSamplerCount, uint16_t(record.samplers.size()));
    Put16(b, kShaderRecordFlags, record.flags);
    if (record.bytecode.size() >= 4) {
        b[kShaderRecordVersionMajor] = record.bytecode[1];
        b[kShaderRecordVersionMinor] = record.bytecode[0];
    }
    Put32(b, kShaderRecordBytecode, out.bytecodeAt);
    Put32(b, kShaderRecordBytecodeSize, uint32_t(record.bytecode.size()));
    for (int i = 0; i < kShaderConstantLists; ++i) {
        Put16(b, kShaderRecordListFirst + 2 * i, record.listFirst[i]);
        Put16(b, kShaderRecordListCount + 2 * i, record.listCount[i]);
    }
    b[kShaderRecordMaterialBytes + 6] = record.materialByte;
    Put32(b, kShaderRecordSamplers, out.samplersAt);
    return out;
}

} // namespace test_support
