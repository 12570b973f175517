#pragma once
// The calls through which the display reaches Direct3D for the events it cannot provoke on
// its own: making the Direct3D object (whose adapter queries and CreateDevice choose and make
// the device), resetting, presenting and asking whether the device is lost; and the shader
// bindings and constant uploads of every draw, so that a test can see what a draw sends. The
// product uses the real calls; a test replaces them to inject failures and device loss, or to
// count what reaches the device.

#include <d3d9.h>

struct bdDeviceSeam {
    IDirect3D9* (*create)(UINT sdkVersion);
    HRESULT (*reset)(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);
    HRESULT (*present)(IDirect3DDevice9* device, const RECT* source, const RECT* destination);
    HRESULT (*testCooperativeLevel)(IDirect3DDevice9* device);
    HRESULT (*setVertexShader)(IDirect3DDevice9* device, IDirect3DVertexShader9* shader);
    HRESULT (*setPixelShader)(IDirect3DDevice9* device, IDirect3DPixelShader9* shader);
    HRESULT (*setVertexShaderConstantF)(IDirect3DDevice9* device, UINT first, const float* data, UINT count);
    HRESULT (*setPixelShaderConstantF)(IDirect3DDevice9* device, UINT first, const float* data, UINT count);
    // The device state cache's calls.
    HRESULT (*setTexture)(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT (*setSamplerState)(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT (*setRenderState)(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value);
    HRESULT (*setStreamSource)(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                               UINT stride);
    HRESULT (*setIndices)(IDirect3DDevice9* device, IDirect3DIndexBuffer9* buffer);
    HRESULT (*setVertexDeclaration)(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration);
    // The render back end's own calls: targets, clears, resolves, viewports and draws.
    HRESULT (*clear)(IDirect3DDevice9* device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                     float depth, DWORD stencil);
    HRESULT (*setRenderTarget)(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface);
    HRESULT (*setDepthStencilSurface)(IDirect3DDevice9* device, IDirect3DSurface9* surface);
    HRESULT (*stretchRect)(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                           IDirect3DSurface9* destination, const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT (*setViewport)(IDirect3DDevice9* device, const D3DVIEWPORT9* viewport);
    HRESULT (*setScissorRect)(IDirect3DDevice9* device, const RECT* rect);
    HRESULT (*drawPrimitive)(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT startVertex, UINT count);
    HRESULT (*drawIndexedPrimitive)(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                    UINT vertexCount, UINT startIndex, UINT count);
    // Occlusion queries: what a test cannot make the device answer (not ready, lost).
    HRESULT (*createQuery)(IDirect3DDevice9* device, D3DQUERYTYPE type, IDirect3DQuery9** query);
    HRESULT (*queryIssue)(IDirect3DQuery9* query, DWORD flags);
    HRESULT (*queryGetData)(IDirect3DQuery9* query, void* data, DWORD size, DWORD flags);
};

// Copies the calls; null restores the real ones. An entry left null takes the real call.
void bdSetDeviceSeam(const bdDeviceSeam* seam);
const bdDeviceSeam& bdGetDeviceSeam();
