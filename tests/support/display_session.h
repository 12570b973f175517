#pragma once
// The real display for tests: Wine's Direct3D 9 on the game window of the window shell, with
// the kernel services the display uses, and a scripted Direct3D object through the display's
// device seam for what a test cannot provoke (failed creations, multisampling refused,
// device loss, failed resets).

#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

struct bdTexture;

namespace test_support {

// Whose event system the display runs over. Starting the events afresh drops every event
// registered before, so a fixture that started them itself (the resource fixtures, whose
// package handler hears its loads through an event) keeps its own.
enum class DisplayEvents { kFresh, kCallers };

// Runs `body` on the game window with the display layer started (its video layer installed,
// the video players drawing through the program's display port) and the thread registry and
// events running; afterwards the display is closed and shut down, the device seam and the
// port restored, and the shell and window settings left as at process start. With the
// caller's events they are neither restarted nor shut down.
void RunWithDisplay(const std::function<void(HWND window)>& body, DisplayEvents events = DisplayEvents::kFresh);

// The display's resource handlers for the life of a scope, so that releasing a resource
// through the kernel also releases its device objects.
struct DisplayResourceHandlers {
    DisplayResourceHandlers();
    ~DisplayResourceHandlers();
    DisplayResourceHandlers(const DisplayResourceHandlers&) = delete;
    DisplayResourceHandlers& operator=(const DisplayResourceHandlers&) = delete;
};

// The back buffer read back through a system-memory surface (32-bit formats only).
struct BackBufferPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
BackBufferPixels ReadBackBuffer();

// A 2 x 2 A8R8G8B8 texture holding the four texels row by row (written through the device's
// pitch); null when it cannot be made.
bdTexture* MakeTexture2x2(const uint32_t texels[4]);

// Equal within the tolerance on every colour channel (the back buffer keeps no alpha).
::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance = 6);
// Back-buffer column and row (from the top) of a 2D point whose origin is the centre of a
// display `size` pixels across.
int CentredColumn(float x, int size);
int CentredRow(float y, int size);

// One CreateDevice call as the display made it.
struct CreateCall {
    UINT width;
    UINT height;
    D3DFORMAT backFormat;
    D3DFORMAT depthFormat;
    D3DDEVTYPE type;
    DWORD behaviour;
    D3DMULTISAMPLE_TYPE multisample;
    BOOL windowed;
};

// A Direct3D object that answers as the real one except where the test says otherwise.
// Installed through the device seam while it exists; the display then makes it at every
// open (it hands out references to itself).
class ScriptedDirect3D : public IDirect3D9 {
public:
    ScriptedDirect3D();
    ~ScriptedDirect3D();
    ScriptedDirect3D(const ScriptedDirect3D&) = delete;
    ScriptedDirect3D& operator=(const ScriptedDirect3D&) = delete;

    // Every CreateDevice fails (nothing is made) while set; windowed ones reach the real
    // object otherwise.
    bool failCreate = false;
    // Full-screen modes reported for every format, with every format and depth accepted: a
    // full-screen creation is never really attempted.
    std::vector<D3DDISPLAYMODE> modes;
    bool useModes = false;
    bool refuse4xMultisample = false;
    bool refuse2xMultisample = false;
    std::vector<D3DMULTISAMPLE_TYPE> sampleQueries;
    // The desktop format reported, when not D3DFMT_UNKNOWN.
    D3DFORMAT desktopFormat = D3DFMT_UNKNOWN;
    // Formats refused as render-target textures.
    std::vector<D3DFORMAT> refusedTargetTextures;
    std::vector<CreateCall> creates;
    int made = 0;     // Direct3D objects handed to the display
    int released = 0; // and released by it

    // IUnknown and IDirect3D9.
    HRESULT WINAPI QueryInterface(REFIID riid, void** object) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    HRESULT WINAPI RegisterSoftwareDevice(void* initialize) override;
    UINT WINAPI GetAdapterCount() override;
    HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT WINAPI GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT WINAPI EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT WINAPI GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT WINAPI CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                                   BOOL windowed) override;
    HRESULT WINAPI CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resource, D3DFORMAT format) override;
    HRESULT WINAPI CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                              D3DMULTISAMPLE_TYPE samples, DWORD* quality) override;
    HRESULT WINAPI CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT target, D3DFORMAT depth) override;
    HRESULT WINAPI CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                               D3DFORMAT target) override;
    HRESULT WINAPI GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR WINAPI GetAdapterMonitor(UINT adapter) override;
    HRESULT WINAPI CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                                D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

private:
    IDirect3D9* real_;
    int references_ = 0;
};

// Device loss and reset as a test scripts them, through the device seam: the answers that
// TestCooperativeLevel gives in turn (then D3D_OK), and reset failures before the real reset.
struct ScriptedDeviceLoss {
    ScriptedDeviceLoss();
    ~ScriptedDeviceLoss();
    ScriptedDeviceLoss(const ScriptedDeviceLoss&) = delete;
    ScriptedDeviceLoss& operator=(const ScriptedDeviceLoss&) = delete;

    std::vector<HRESULT> levels;
    int failResets = 0;
    int levelCalls = 0;
    int resets = 0;
    int presents = 0;
    // Called on every TestCooperativeLevel, before the answer is taken.
    std::function<void()> onLevel;
};

} // namespace test_support
