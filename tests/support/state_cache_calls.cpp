#include "support/state_cache_calls.h"

#include "display/device/device_seam.h"

#include <algorithm>

namespace test_support {

namespace {

DeviceCallRecorder* g_recorder = nullptr;

void Record(CallKind kind, uint32_t index, uint32_t type, uintptr_t value)
{
    if (g_recorder != nullptr)
        g_recorder->calls.push_back({kind, index, type, value});
}

HRESULT OnTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture)
{
    Record(CallKind::Texture, stage, 0, reinterpret_cast<uintptr_t>(texture));
    return device != nullptr ? device->SetTexture(stage, texture) : D3D_OK;
}

HRESULT OnSampler(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Record(CallKind::Sampler, sampler, uint32_t(type), value);
    return device != nullptr ? device->SetSamplerState(sampler, type, value) : D3D_OK;
}

HRESULT OnRenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value)
{
    Record(CallKind::RenderState, uint32_t(state), 0, value);
    return device != nullptr ? device->SetRenderState(state, value) : D3D_OK;
}

HRESULT OnVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader)
{
    Record(CallKind::VertexShader, 0, 0, reinterpret_cast<uintptr_t>(shader));
    return device != nullptr ? device->SetVertexShader(shader) : D3D_OK;
}

HRESULT OnPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader)
{
    Record(CallKind::PixelShader, 0, 0, reinterpret_cast<uintptr_t>(shader));
    return device != nullptr ? device->SetPixelShader(shader) : D3D_OK;
}

HRESULT OnVertexConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(CallKind::VertexConstants, first, count, reinterpret_cast<uintptr_t>(data));
    return device != nullptr ? device->SetVertexShaderConstantF(first, data, count) : D3D_OK;
}

HRESULT OnPixelConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(CallKind::PixelConstants, first, count, reinterpret_cast<uintptr_t>(data));
    return device != nullptr ? device->SetPixelShaderConstantF(first, data, count) : D3D_OK;
}

HRESULT OnStream(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Record(CallKind::Stream, stream, stride, reinterpret_cast<uintptr_t>(buffer));
    return device != nullptr ? device->SetStreamSource(stream, buffer, offset, stride) : D3D_OK;
}

HRESULT OnIndices(IDirect3DDevice9* device, IDirect3DIndexBuffer9* buffer)
{
    Record(CallKind::Indices, 0, 0, reinterpret_cast<uintptr_t>(buffer));
    return device != nullptr ? device->SetIndices(buffer) : D3D_OK;
}

HRESULT OnDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration)
{
    Record(CallKind::Declaration, 0, 0, reinterpret_cast<uintptr_t>(declaration));
    return device != nullptr ? device->SetVertexDeclaration(declaration) : D3D_OK;
}

HRESULT OnDraw(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
               UINT startIndex, UINT primitiveCount)
{
    Record(CallKind::Draw, startIndex, primitiveCount, uintptr_t(type));
    if (g_recorder != nullptr && g_recorder->onDraw)
        g_recorder->onDraw(device);
    return device != nullptr
               ? device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount)
               : D3D_OK;
}

const char* KindName(CallKind kind)
{
    static const char* const kNames[] = {"texture",         "sampler",        "render state", "vertex shader",
                                         "pixel shader",    "vertex consts",  "pixel consts", "stream",
                                         "indices",         "declaration",    "draw"};
    return kNames[int(kind)];
}

} // namespace

void PrintTo(const DeviceCall& call, std::ostream* out)
{
    *out << KindName(call.kind) << "(" << call.index << ", " << call.type << ", 0x" << std::hex << call.value
         << std::dec << ")";
}

DeviceCallRecorder::DeviceCallRecorder()
{
    g_recorder = this;
    bdDeviceSeam seam{};
    seam.setTexture = OnTexture;
    seam.setSamplerState = OnSampler;
    seam.setRenderState = OnRenderState;
    seam.setVertexShader = OnVertexShader;
    seam.setPixelShader = OnPixelShader;
    seam.setVertexShaderConstantF = OnVertexConstants;
    seam.setPixelShaderConstantF = OnPixelConstants;
    seam.setStreamSource = OnStream;
    seam.setIndices = OnIndices;
    seam.setVertexDeclaration = OnDeclaration;
    seam.drawIndexedPrimitive = OnDraw;
    bdSetDeviceSeam(&seam);
}

DeviceCallRecorder::~DeviceCallRecorder()
{
    bdSetDeviceSeam(nullptr);
    g_recorder = nullptr;
}

size_t DeviceCallRecorder::Count(CallKind kind) const
{
    return size_t(std::count_if(calls.begin(), calls.end(), [kind](const DeviceCall& c) { return c.kind == kind; }));
}

} // namespace test_support
