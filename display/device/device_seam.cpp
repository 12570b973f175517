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

constexpr bdDeviceSeam kRealCalls = {RealCreate, RealReset, RealPresent, RealTestCooperativeLevel};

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
}

const bdDeviceSeam& bdGetDeviceSeam()
{
    return g_seam;
}
