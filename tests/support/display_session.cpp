#include "support/display_session.h"

#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/resources/texture.h"
#include "display/startup/display_startup.h"
#include "display/startup/resource_handlers.h"
#include "display/views/views.h"
#include "media/video/video.h"
#include "platform/app/message_box.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/tasks/threads.h"
#include "support/memory_system.h"
#include "support/video_display_port_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

ScriptedDirect3D* g_scripted = nullptr;
ScriptedDeviceLoss* g_loss = nullptr;

IDirect3D9* SeamCreate(UINT sdkVersion)
{
    if (g_scripted == nullptr)
        return Direct3DCreate9(sdkVersion);
    g_scripted->AddRef();
    ++g_scripted->made;
    return g_scripted;
}

HRESULT SeamReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    if (g_loss != nullptr) {
        ++g_loss->resets;
        if (g_loss->failResets > 0) {
            --g_loss->failResets;
            return D3DERR_INVALIDCALL;
        }
    }
    return device->Reset(parameters);
}

HRESULT SeamPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination)
{
    if (g_loss != nullptr)
        ++g_loss->presents;
    return device->Present(source, destination, nullptr, nullptr);
}

HRESULT SeamTestCooperativeLevel(IDirect3DDevice9* device)
{
    if (g_loss == nullptr)
        return device->TestCooperativeLevel();
    ++g_loss->levelCalls;
    if (g_loss->onLevel)
        g_loss->onLevel();
    if (g_loss->levels.empty())
        return device->TestCooperativeLevel();
    const HRESULT level = g_loss->levels.front();
    g_loss->levels.erase(g_loss->levels.begin());
    return level;
}

void InstallSeam()
{
    // Only the device's life cycle is scripted; every other call goes to the real device.
    static const bdDeviceSeam kSeam = [] {
        bdDeviceSeam seam{};
        seam.create = SeamCreate;
        seam.reset = SeamReset;
        seam.present = SeamPresent;
        seam.testCooperativeLevel = SeamTestCooperativeLevel;
        return seam;
    }();
    bdSetDeviceSeam(&kSeam);
}

void RemoveSeamWhenUnused()
{
    if (g_scripted == nullptr && g_loss == nullptr)
        bdSetDeviceSeam(nullptr);
}

// The shell keeps process-wide state, and destroying its window leaves a quit message in this
// thread's queue for the next pump to find.
void LeaveShellAsAtStart()
{
    // Other windows' messages are dispatched: a paint message only goes once it is handled.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT)
            DispatchMessageA(&message);
    }
    bResetWindowShell();
    bdResetWindowSettings();
    UnregisterClassA("ZendricApplication", GetModuleHandleA(nullptr));
}

const std::function<void(HWND)>* g_body = nullptr;

void DisplayMain(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0) {
        ADD_FAILURE() << "the display layer did not start";
        return;
    }
    (*g_body)(bGetApplicationWindow());
    if (bdIsDisplayOpen() != 0)
        bdCloseDisplay(1);
    bdShutdownDisplay();
    // The record and the view keep the closed display's size and aspect: a test that runs
    // later without a display must find them as at process start.
    bdDisplay() = bdDisplayRecord{};
    bdInitViewState();
}

} // namespace

void RunWithDisplay(const std::function<void(HWND window)>& body, DisplayEvents events)
{
    EnsureMemorySystem();
    if (events == DisplayEvents::kFresh)
        bkInitEvents();
    bkInitThreads();
    static constexpr bdVideoLayer kVideo = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&kVideo);
    // The video players draw through the port the program installs.
    const ScopedVideoDisplayPort videoPort;
    const MessageBoxHook previousHook = bSetMessageBoxHook(
        [](const char* title, const char* text) { ADD_FAILURE() << "unexpected error box " << title << ": " << text; });
    LeaveShellAsAtStart();
    g_body = &body;
    bRunApplication(DisplayMain, 0);
    g_body = nullptr;
    LeaveShellAsAtStart();
    bSetMessageBoxHook(previousHook);
    bdSetVideoLayer(nullptr);
    bkShutdownThreads();
    if (events == DisplayEvents::kFresh)
        bkShutdownEvents();
}

bdTexture* MakeTexture2x2(const uint32_t texels[4])
{
    bdTexture* texture = bdCreateTexture(nullptr, 2, 2, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
    if (texture == nullptr)
        return nullptr;
    D3DLOCKED_RECT locked{};
    static_cast<IDirect3DTexture9*>(texture->frames[0])->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    static_cast<IDirect3DTexture9*>(texture->frames[0])->UnlockRect(0);
    texture->changed = 1;
    return texture;
}

BackBufferPixels ReadBackBuffer()
{
    BackBufferPixels result;
    IDirect3DDevice9* device = bdGetDevice();
    IDirect3DSurface9* back = bdGetBackBufferSurface();
    if (device == nullptr || back == nullptr) {
        ADD_FAILURE() << "no back buffer to read";
        return result;
    }
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
        D3D_OK) {
        ADD_FAILURE() << "no system-memory surface";
        return result;
    }
    if (device->GetRenderTargetData(back, copy) == D3D_OK) {
        D3DLOCKED_RECT locked{};
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            result.width = int(desc.Width);
            result.height = int(desc.Height);
            result.pixels.resize(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                     size_t(y) * size_t(locked.Pitch));
                for (UINT x = 0; x < desc.Width; ++x)
                    result.pixels[size_t(y) * desc.Width + x] = row[x];
            }
            copy->UnlockRect();
        }
    } else {
        ADD_FAILURE() << "GetRenderTargetData failed";
    }
    copy->Release();
    return result;
}

ScriptedDirect3D::ScriptedDirect3D() : real_(Direct3DCreate9(D3D_SDK_VERSION))
{
    g_scripted = this;
    InstallSeam();
}

ScriptedDirect3D::~ScriptedDirect3D()
{
    g_scripted = nullptr;
    RemoveSeamWhenUnused();
    EXPECT_EQ(references_, 0) << "the display kept a reference to its Direct3D object";
    if (real_ != nullptr)
        real_->Release();
}

HRESULT ScriptedDirect3D::QueryInterface(REFIID riid, void** object)
{
    return real_->QueryInterface(riid, object);
}

ULONG ScriptedDirect3D::AddRef()
{
    return ULONG(++references_);
}

ULONG ScriptedDirect3D::Release()
{
    ++released;
    return ULONG(--references_);
}

HRESULT ScriptedDirect3D::RegisterSoftwareDevice(void* initialize)
{
    return real_->RegisterSoftwareDevice(initialize);
}

UINT ScriptedDirect3D::GetAdapterCount()
{
    return real_->GetAdapterCount();
}

HRESULT ScriptedDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    return real_->GetAdapterIdentifier(adapter, flags, identifier);
}

UINT ScriptedDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    return useModes ? UINT(modes.size()) : real_->GetAdapterModeCount(adapter, format);
}

HRESULT ScriptedDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out)
{
    if (!useModes)
        return real_->EnumAdapterModes(adapter, format, mode, out);
    if (mode >= modes.size())
        return D3DERR_INVALIDCALL;
    *out = modes[mode];
    out->Format = format;
    return D3D_OK;
}

HRESULT ScriptedDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    const HRESULT result = real_->GetAdapterDisplayMode(adapter, mode);
    if (desktopFormat != D3DFMT_UNKNOWN)
        mode->Format = desktopFormat;
    return result;
}

HRESULT ScriptedDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                                          BOOL windowed)
{
    return useModes ? D3D_OK : real_->CheckDeviceType(adapter, type, display, back, windowed);
}

HRESULT ScriptedDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                            D3DRESOURCETYPE resource, D3DFORMAT format)
{
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && resource == D3DRTYPE_TEXTURE) {
        for (D3DFORMAT refused : refusedTargetTextures) {
            if (refused == format)
                return D3DERR_NOTAVAILABLE;
        }
    }
    return useModes ? D3D_OK : real_->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
}

HRESULT ScriptedDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                                     D3DMULTISAMPLE_TYPE samples, DWORD* quality)
{
    sampleQueries.push_back(samples);
    if ((samples == D3DMULTISAMPLE_4_SAMPLES && refuse4xMultisample) ||
        (samples == D3DMULTISAMPLE_2_SAMPLES && refuse2xMultisample))
        return D3DERR_NOTAVAILABLE;
    return real_->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, quality);
}

HRESULT ScriptedDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                 D3DFORMAT target, D3DFORMAT depth)
{
    return useModes ? D3D_OK : real_->CheckDepthStencilMatch(adapter, type, adapterFormat, target, depth);
}

HRESULT ScriptedDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                      D3DFORMAT target)
{
    return real_->CheckDeviceFormatConversion(adapter, type, source, target);
}

HRESULT ScriptedDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps)
{
    // The hardware's capabilities answer for the reference rasteriser too, so that a scripted
    // fall-back reaches CreateDevice.
    return real_->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, caps);
}

HMONITOR ScriptedDirect3D::GetAdapterMonitor(UINT adapter)
{
    return real_->GetAdapterMonitor(adapter);
}

HRESULT ScriptedDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    creates.push_back(CreateCall{parameters->BackBufferWidth, parameters->BackBufferHeight,
                                 parameters->BackBufferFormat, parameters->AutoDepthStencilFormat, type, behaviour,
                                 parameters->MultiSampleType, parameters->Windowed});
    if (failCreate || parameters->Windowed == FALSE || type != D3DDEVTYPE_HAL) {
        *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    return real_->CreateDevice(adapter, type, window, behaviour, parameters, device);
}

ScriptedDeviceLoss::ScriptedDeviceLoss()
{
    g_loss = this;
    InstallSeam();
}

ScriptedDeviceLoss::~ScriptedDeviceLoss()
{
    g_loss = nullptr;
    RemoveSeamWhenUnused();
}

DisplayResourceHandlers::DisplayResourceHandlers()
{
    bdInstallResourceHandlers();
}

DisplayResourceHandlers::~DisplayResourceHandlers()
{
    bdRemoveResourceHandlers();
}

::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel " << actual << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

int CentredColumn(float x, int size)
{
    return int(x) + size / 2;
}

int CentredRow(float y, int size)
{
    return size / 2 - int(y);
}

} // namespace test_support
