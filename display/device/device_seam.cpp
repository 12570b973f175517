#include "display/device/device_seam.h"

namespace {

IDirect3D9* RealCreate(UINT sdkVersion)
{
    return Direct3DCreate9(sdkVersion);
}

HRESULT RealReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    return device->Reset(parameters);
}

HRESULT RealPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination)
{
    return device->Present(source, destination, nullptr, nullptr);
}

HRESULT RealTestCooperativeLevel(IDirect3DDevice9* device)
{
    return device->TestCooperativeLevel();
}

HRESULT RealSetVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader)
{
    return device->SetVertexShader(shader);
}

HRESULT RealSetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader)
{
    return device->SetPixelShader(shader);
}

HRESULT RealSetVertexShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    return device->SetVertexShaderConstantF(first, data, count);
}

HRESULT RealSetPixelShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    return device->SetPixelShaderConstantF(first, data, count);
}

HRESULT RealSetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture)
{
    return device->SetTexture(stage, texture);
}

HRESULT RealSetSamplerState(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return device->SetSamplerState(sampler, type, value);
}

HRESULT RealSetRenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value)
{
    return device->SetRenderState(state, value);
}

HRESULT RealSetStreamSource(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride)
{
    return device->SetStreamSource(stream, buffer, offset, stride);
}

HRESULT RealSetIndices(IDirect3DDevice9* device, IDirect3DIndexBuffer9* buffer)
{
    return device->SetIndices(buffer);
}

HRESULT RealSetVertexDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration)
{
    return device->SetVertexDeclaration(declaration);
}

HRESULT RealClear(IDirect3DDevice9* device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                  float depth, DWORD stencil)
{
    return device->Clear(count, rects, flags, colour, depth, stencil);
}

HRESULT RealSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface)
{
    return device->SetRenderTarget(index, surface);
}

HRESULT RealSetDepthStencilSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface)
{
    return device->SetDepthStencilSurface(surface);
}

HRESULT RealStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                        IDirect3DSurface9* destination, const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter)
{
    return device->StretchRect(source, sourceRect, destination, destinationRect, filter);
}

HRESULT RealSetViewport(IDirect3DDevice9* device, const D3DVIEWPORT9* viewport)
{
    return device->SetViewport(viewport);
}

HRESULT RealSetScissorRect(IDirect3DDevice9* device, const RECT* rect)
{
    return device->SetScissorRect(rect);
}

HRESULT RealDrawPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
    return device->DrawPrimitive(type, startVertex, count);
}

HRESULT RealDrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                 UINT vertexCount, UINT startIndex, UINT count)
{
    return device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, count);
}

HRESULT RealCreateQuery(IDirect3DDevice9* device, D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    return device->CreateQuery(type, query);
}

HRESULT RealQueryIssue(IDirect3DQuery9* query, DWORD flags)
{
    return query->Issue(flags);
}

HRESULT RealQueryGetData(IDirect3DQuery9* query, void* data, DWORD size, DWORD flags)
{
    return query->GetData(data, size, flags);
}

constexpr bdDeviceSeam kRealCalls = {RealCreate,          RealReset,
                                     RealPresent,         RealTestCooperativeLevel,
                                     RealSetVertexShader, RealSetPixelShader,
                                     RealSetVertexShaderConstantF, RealSetPixelShaderConstantF,
                                     RealSetTexture,      RealSetSamplerState,
                                     RealSetRenderState,  RealSetStreamSource,
                                     RealSetIndices,      RealSetVertexDeclaration,
                                     RealClear,           RealSetRenderTarget,
                                     RealSetDepthStencilSurface, RealStretchRect,
                                     RealSetViewport,     RealSetScissorRect,
                                     RealDrawPrimitive,   RealDrawIndexedPrimitive,
                                     RealCreateQuery,     RealQueryIssue,
                                     RealQueryGetData};

bdDeviceSeam g_seam = kRealCalls;

} // namespace

void bdSetDeviceSeam(const bdDeviceSeam* seam)
{
    g_seam = kRealCalls;
    if (seam == nullptr)
        return;
    if (seam->create != nullptr)
        g_seam.create = seam->create;
    if (seam->reset != nullptr)
        g_seam.reset = seam->reset;
    if (seam->present != nullptr)
        g_seam.present = seam->present;
    if (seam->testCooperativeLevel != nullptr)
        g_seam.testCooperativeLevel = seam->testCooperativeLevel;
    if (seam->setVertexShader != nullptr)
        g_seam.setVertexShader = seam->setVertexShader;
    if (seam->setPixelShader != nullptr)
        g_seam.setPixelShader = seam->setPixelShader;
    if (seam->setVertexShaderConstantF != nullptr)
        g_seam.setVertexShaderConstantF = seam->setVertexShaderConstantF;
    if (seam->setPixelShaderConstantF != nullptr)
        g_seam.setPixelShaderConstantF = seam->setPixelShaderConstantF;
    if (seam->setTexture != nullptr)
        g_seam.setTexture = seam->setTexture;
    if (seam->setSamplerState != nullptr)
        g_seam.setSamplerState = seam->setSamplerState;
    if (seam->setRenderState != nullptr)
        g_seam.setRenderState = seam->setRenderState;
    if (seam->setStreamSource != nullptr)
        g_seam.setStreamSource = seam->setStreamSource;
    if (seam->setIndices != nullptr)
        g_seam.setIndices = seam->setIndices;
    if (seam->setVertexDeclaration != nullptr)
        g_seam.setVertexDeclaration = seam->setVertexDeclaration;
    if (seam->clear != nullptr)
        g_seam.clear = seam->clear;
    if (seam->setRenderTarget != nullptr)
        g_seam.setRenderTarget = seam->setRenderTarget;
    if (seam->setDepthStencilSurface != nullptr)
        g_seam.setDepthStencilSurface = seam->setDepthStencilSurface;
    if (seam->stretchRect != nullptr)
        g_seam.stretchRect = seam->stretchRect;
    if (seam->setViewport != nullptr)
        g_seam.setViewport = seam->setViewport;
    if (seam->setScissorRect != nullptr)
        g_seam.setScissorRect = seam->setScissorRect;
    if (seam->drawPrimitive != nullptr)
        g_seam.drawPrimitive = seam->drawPrimitive;
    if (seam->drawIndexedPrimitive != nullptr)
        g_seam.drawIndexedPrimitive = seam->drawIndexedPrimitive;
    if (seam->createQuery != nullptr)
        g_seam.createQuery = seam->createQuery;
    if (seam->queryIssue != nullptr)
        g_seam.queryIssue = seam->queryIssue;
    if (seam->queryGetData != nullptr)
        g_seam.queryGetData = seam->queryGetData;
}

const bdDeviceSeam& bdGetDeviceSeam()
{
    return g_seam;
}
