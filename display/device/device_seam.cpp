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

constexpr bdDeviceSeam kRealCalls = {RealCreate,          RealReset,
                                     RealPresent,         RealTestCooperativeLevel,
                                     RealSetVertexShader, RealSetPixelShader,
                                     RealSetVertexShaderConstantF, RealSetPixelShaderConstantF};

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
}

const bdDeviceSeam& bdGetDeviceSeam()
{
    return g_seam;
}
