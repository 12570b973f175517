#include "support/state_cache_calls.h"

#include "display/device/device_seam.h"

#include <algorithm>

namespace test_support {

namespace {

DeviceCallRecorder* g_recorder = nullptr;

// The device a call goes on to: none while the recorder only records.
IDirect3DDevice9* Forwarded(IDirect3DDevice9* device)
{
    return g_recorder != nullptr && !g_recorder->forward ? nullptr : device;
}

void Record(CallKind kind, uint32_t index, uint32_t type, uintptr_t value)
{
    if (g_recorder != nullptr)
        g_recorder->calls.push_back({kind, index, type, value});
}

HRESULT OnTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture)
{
    Record(CallKind::Texture, stage, 0, reinterpret_cast<uintptr_t>(texture));
    return (device = Forwarded(device)) != nullptr ? device->SetTexture(stage, texture) : D3D_OK;
}

HRESULT OnSampler(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Record(CallKind::Sampler, sampler, uint32_t(type), value);
    return (device = Forwarded(device)) != nullptr ? device->SetSamplerState(sampler, type, value) : D3D_OK;
}

HRESULT OnRenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value)
{
    Record(CallKind::RenderState, uint32_t(state), 0, value);
    return (device = Forwarded(device)) != nullptr ? device->SetRenderState(state, value) : D3D_OK;
}

HRESULT OnVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader)
{
    Record(CallKind::VertexShader, 0, 0, reinterpret_cast<uintptr_t>(shader));
    return (device = Forwarded(device)) != nullptr ? device->SetVertexShader(shader) : D3D_OK;
}

HRESULT OnPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader)
{
    Record(CallKind::PixelShader, 0, 0, reinterpret_cast<uintptr_t>(shader));
    return (device = Forwarded(device)) != nullptr ? device->SetPixelShader(shader) : D3D_OK;
}

HRESULT OnVertexConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(CallKind::VertexConstants, first, count, reinterpret_cast<uintptr_t>(data));
    if (g_recorder != nullptr && g_recorder->onConstants)
        g_recorder->onConstants(true, first, data, count);
    return (device = Forwarded(device)) != nullptr ? device->SetVertexShaderConstantF(first, data, count) : D3D_OK;
}

HRESULT OnPixelConstants(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    Record(CallKind::PixelConstants, first, count, reinterpret_cast<uintptr_t>(data));
    if (g_recorder != nullptr && g_recorder->onConstants)
        g_recorder->onConstants(false, first, data, count);
    return (device = Forwarded(device)) != nullptr ? device->SetPixelShaderConstantF(first, data, count) : D3D_OK;
}

HRESULT OnStream(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Record(CallKind::Stream, stream, stride, reinterpret_cast<uintptr_t>(buffer));
    return (device = Forwarded(device)) != nullptr ? device->SetStreamSource(stream, buffer, offset, stride) : D3D_OK;
}

HRESULT OnIndices(IDirect3DDevice9* device, IDirect3DIndexBuffer9* buffer)
{
    Record(CallKind::Indices, 0, 0, reinterpret_cast<uintptr_t>(buffer));
    return (device = Forwarded(device)) != nullptr ? device->SetIndices(buffer) : D3D_OK;
}

HRESULT OnDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration)
{
    Record(CallKind::Declaration, 0, 0, reinterpret_cast<uintptr_t>(declaration));
    return (device = Forwarded(device)) != nullptr ? device->SetVertexDeclaration(declaration) : D3D_OK;
}

void RecordCall(const DeviceCall& call)
{
    if (g_recorder != nullptr)
        g_recorder->calls.push_back(call);
}

HRESULT OnClear(IDirect3DDevice9* device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                float depth, DWORD stencil)
{
    DeviceCall c{CallKind::Clear, flags, stencil, colour};
    if (count > 0 && rects != nullptr)
        c.rect[0] = rects[0].x1, c.rect[1] = rects[0].y1, c.rect[2] = rects[0].x2, c.rect[3] = rects[0].y2;
    c.depth = depth;
    RecordCall(c);
    return (device = Forwarded(device)) != nullptr ? device->Clear(count, rects, flags, colour, depth, stencil) : D3D_OK;
}

HRESULT OnRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface)
{
    RecordCall(TargetCall(index, surface));
    return (device = Forwarded(device)) != nullptr ? device->SetRenderTarget(index, surface) : D3D_OK;
}

HRESULT OnDepthSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface)
{
    RecordCall(DepthSurfaceCall(surface));
    return (device = Forwarded(device)) != nullptr ? device->SetDepthStencilSurface(surface) : D3D_OK;
}

HRESULT OnStretch(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                  IDirect3DSurface9* destination, const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter)
{
    DeviceCall c{CallKind::StretchRect, uint32_t(filter), 0, reinterpret_cast<uintptr_t>(destination)};
    c.other = reinterpret_cast<uintptr_t>(source);
    RecordCall(c);
    return (device = Forwarded(device)) != nullptr ? device->StretchRect(source, sourceRect, destination, destinationRect, filter)
                             : D3D_OK;
}

HRESULT OnViewport(IDirect3DDevice9* device, const D3DVIEWPORT9* viewport)
{
    DeviceCall c = ViewportCall(int32_t(viewport->X), int32_t(viewport->Y), int32_t(viewport->Width),
                                int32_t(viewport->Height));
    c.depth = viewport->MaxZ;
    c.type = viewport->MinZ == 0.0f ? 0u : 1u;
    RecordCall(c);
    return (device = Forwarded(device)) != nullptr ? device->SetViewport(viewport) : D3D_OK;
}

HRESULT OnScissor(IDirect3DDevice9* device, const RECT* rect)
{
    RecordCall(ScissorCall(rect->left, rect->top, rect->right, rect->bottom));
    return (device = Forwarded(device)) != nullptr ? device->SetScissorRect(rect) : D3D_OK;
}

HRESULT OnDraw(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
    RecordCall(DrawCall(type, startVertex, count));
    if (g_recorder != nullptr && g_recorder->onDraw)
        g_recorder->onDraw(device);
    return (device = Forwarded(device)) != nullptr ? device->DrawPrimitive(type, startVertex, count) : D3D_OK;
}

HRESULT OnDrawIndexed(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                      UINT vertexCount, UINT startIndex, UINT count)
{
    DeviceCall c = DrawIndexedCall(type, baseVertex, vertexCount, startIndex, count);
    c.rect[1] = int32_t(minIndex);
    RecordCall(c);
    if (g_recorder != nullptr && g_recorder->onDraw)
        g_recorder->onDraw(device);
    return (device = Forwarded(device)) != nullptr ? device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, count)
                             : D3D_OK;
}

const char* KindName(CallKind kind)
{
    static const char* const kNames[] = {"texture",         "sampler",        "render state", "vertex shader",
                                         "pixel shader",    "vertex consts",  "pixel consts", "stream",
                                         "indices",         "declaration",    "clear",        "render target",
                                         "depth surface",   "stretch",        "viewport",     "scissor",
                                         "draw",            "draw indexed"};
    return kNames[int(kind)];
}

} // namespace

void PrintTo(const DeviceCall& call, std::ostream* out)
{
    *out << KindName(call.kind) << "(" << call.index << ", " << call.type << ", 0x" << std::hex << call.value
         << std::dec;
    if (call.rect[0] != 0 || call.rect[1] != 0 || call.rect[2] != 0 || call.rect[3] != 0)
        *out << ", [" << call.rect[0] << " " << call.rect[1] << " " << call.rect[2] << " " << call.rect[3] << "]";
    if (call.depth != 0.0f)
        *out << ", depth " << call.depth;
    if (call.other != 0)
        *out << ", from 0x" << std::hex << call.other << std::dec;
    *out << ")";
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
    seam.clear = OnClear;
    seam.setRenderTarget = OnRenderTarget;
    seam.setDepthStencilSurface = OnDepthSurface;
    seam.stretchRect = OnStretch;
    seam.setViewport = OnViewport;
    seam.setScissorRect = OnScissor;
    seam.drawPrimitive = OnDraw;
    seam.drawIndexedPrimitive = OnDrawIndexed;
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
