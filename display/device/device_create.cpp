// One creation attempt of the device: the adapter and its formats, the depth format, the
// multisampling, the present parameters, CreateDevice with its own fall-backs, the fitting of
// the game window, the back buffer and its depth buffer, and the device's first states. Also
// the release of the device and the states carried from one device to the next.

#include "display/device/device_internal.h"
#include "display/device/device_listeners.h"
#include "display/device/display.h"
#include "display/device/formats.h"
#include "display/device/target_record.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr char kPerfHudName[] = "PerfHUD";
constexpr DWORD kVertexShader20Above = 0xFFFE01FF;  // versions above this are 2.0 or later
constexpr DWORD kPixelShader20 = 0xFFFF0200;
constexpr uint32_t kDefaultMaxLights = 32;
constexpr int kMaxAdapters = 16;
constexpr float kMaterialPower = 8.0f;

// Full-screen back-buffer formats, in the order the mode match prefers them.
constexpr D3DFORMAT kFullScreenFormats[] = {D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                            D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
// Full-screen (adapter, back buffer) pairs with frame-buffer alpha.
constexpr D3DFORMAT kAlphaPairs[][2] = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                                        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                                        {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
                                        {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
                                        {D3DFMT_R5G6B5, D3DFMT_R5G6B5}};
// The mode search's formats and depth formats, in order.
constexpr D3DFORMAT kSearchFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                        D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
constexpr D3DFORMAT kSearchDepthFormats[] = {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};

// Render states carried across a close and re-open, by D3DRENDERSTATETYPE number, and the
// texture-stage states of stage 0.
constexpr D3DRENDERSTATETYPE kCapturedRenderStates[kCapturedRenderStateCount] = {
    D3DRENDERSTATETYPE(7),   D3DRENDERSTATETYPE(8),   D3DRENDERSTATETYPE(9),   D3DRENDERSTATETYPE(14),
    D3DRENDERSTATETYPE(15),  D3DRENDERSTATETYPE(16),  D3DRENDERSTATETYPE(19),  D3DRENDERSTATETYPE(20),
    D3DRENDERSTATETYPE(22),  D3DRENDERSTATETYPE(23),  D3DRENDERSTATETYPE(24),  D3DRENDERSTATETYPE(25),
    D3DRENDERSTATETYPE(26),  D3DRENDERSTATETYPE(27),  D3DRENDERSTATETYPE(28),  D3DRENDERSTATETYPE(29),
    D3DRENDERSTATETYPE(34),  D3DRENDERSTATETYPE(35),  D3DRENDERSTATETYPE(36),  D3DRENDERSTATETYPE(37),
    D3DRENDERSTATETYPE(38),  D3DRENDERSTATETYPE(195), D3DRENDERSTATETYPE(175), D3DRENDERSTATETYPE(48),
    D3DRENDERSTATETYPE(52),  D3DRENDERSTATETYPE(53),  D3DRENDERSTATETYPE(54),  D3DRENDERSTATETYPE(55),
    D3DRENDERSTATETYPE(56),  D3DRENDERSTATETYPE(57),  D3DRENDERSTATETYPE(58),  D3DRENDERSTATETYPE(59),
    D3DRENDERSTATETYPE(60),  D3DRENDERSTATETYPE(128), D3DRENDERSTATETYPE(129), D3DRENDERSTATETYPE(130),
    D3DRENDERSTATETYPE(131), D3DRENDERSTATETYPE(132), D3DRENDERSTATETYPE(133), D3DRENDERSTATETYPE(134),
    D3DRENDERSTATETYPE(135), D3DRENDERSTATETYPE(136), D3DRENDERSTATETYPE(137), D3DRENDERSTATETYPE(139),
    D3DRENDERSTATETYPE(140), D3DRENDERSTATETYPE(141), D3DRENDERSTATETYPE(142), D3DRENDERSTATETYPE(143),
    D3DRENDERSTATETYPE(145), D3DRENDERSTATETYPE(146), D3DRENDERSTATETYPE(147), D3DRENDERSTATETYPE(148),
    D3DRENDERSTATETYPE(151), D3DRENDERSTATETYPE(152)};
constexpr D3DTEXTURESTAGESTATETYPE kCapturedStageStates[kCapturedStageStateCount] = {
    D3DTEXTURESTAGESTATETYPE(1),  D3DTEXTURESTAGESTATETYPE(2),  D3DTEXTURESTAGESTATETYPE(3),
    D3DTEXTURESTAGESTATETYPE(4),  D3DTEXTURESTAGESTATETYPE(5),  D3DTEXTURESTAGESTATETYPE(6),
    D3DTEXTURESTAGESTATETYPE(7),  D3DTEXTURESTAGESTATETYPE(8),  D3DTEXTURESTAGESTATETYPE(9),
    D3DTEXTURESTAGESTATETYPE(10), D3DTEXTURESTAGESTATETYPE(11), D3DTEXTURESTAGESTATETYPE(22),
    D3DTEXTURESTAGESTATETYPE(23), D3DTEXTURESTAGESTATETYPE(24)};

// The window-region corner pattern: (left, top, right, bottom) at the top-left corner.
constexpr int kCornerRects[5][4] = {{0, 0, 1, 8}, {1, 0, 2, 5}, {2, 0, 3, 3}, {3, 0, 5, 2}, {5, 0, 8, 1}};

constexpr int kChannelFull = 127;

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool Windowed(const bdDisplayRecord& d)
{
    return (d.flags & kDisplayFlagWindowed) != 0;
}

void SetIdentity(float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

bool ModeExists(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, int width, int height)
{
    const UINT count = d3d->GetAdapterModeCount(adapter, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        if (d3d->EnumAdapterModes(adapter, format, i, &mode) == D3D_OK && int(mode.Width) == width &&
            int(mode.Height) == height)
            return true;
    }
    return false;
}

// Why the last creation attempt gave up, for the message of an open that fails for good.
struct CreateRefusal {
    const char* what = "";
    HRESULT result = D3D_OK;
};
CreateRefusal g_refusal;

int Refuse(const char* what, HRESULT result = D3D_OK)
{
    g_refusal = {what, result};
    return 0;
}

// The adapter and back-buffer formats of one adapter; false when the adapter cannot give them.
bool ChooseFormats(bdDisplayRecord& d, UINT adapter, D3DFORMAT* adapterFormat, D3DFORMAT* backFormat)
{
    const bool frameAlpha = (d.flags & kDisplayFlagFrameBufferAlpha) != 0;
    if (Windowed(d)) {
        D3DDISPLAYMODE desktop{};
        if (d.d3d->GetAdapterDisplayMode(0, &desktop) != D3D_OK)
            return false;
        const int bits = bdFormatBitDepth(desktop.Format);
        if (bits == 0)
            return false;
        *adapterFormat = *backFormat = desktop.Format;
        d.colourBits = uint8_t(bits);
        if (frameAlpha && bits == 32 &&
            d.d3d->CheckDeviceType(adapter, d.deviceType, desktop.Format, D3DFMT_A8R8G8B8, TRUE) == D3D_OK)
            *backFormat = D3DFMT_A8R8G8B8;
        return true;
    }
    if (!frameAlpha) {
        for (D3DFORMAT format : kFullScreenFormats) {
            if (bdFormatBitDepth(format) == d.colourBits && ModeExists(d.d3d, adapter, format, d.width, d.height)) {
                *adapterFormat = *backFormat = format;
                return true;
            }
        }
        return false;
    }
    for (const auto& pair : kAlphaPairs) {
        if (bdFormatBitDepth(pair[0]) == d.colourBits && ModeExists(d.d3d, adapter, pair[0], d.width, d.height) &&
            d.d3d->CheckDeviceType(adapter, d.deviceType, pair[0], pair[1], FALSE) == D3D_OK) {
            *adapterFormat = pair[0];
            *backFormat = pair[1];
            return true;
        }
    }
    return false;
}

bool DepthFormatSupported(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT depth)
{
    return d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth) ==
           D3D_OK;
}

// Mirrors a client-space rectangle about the client's centre lines.
RECT Mirror(const int r[4], int width, int height, bool mirrorX, bool mirrorY)
{
    RECT rect{r[0], r[1], r[2], r[3]};
    if (mirrorX) {
        rect.left = width - r[2];
        rect.right = width - r[0];
    }
    if (mirrorY) {
        rect.top = height - r[3];
        rect.bottom = height - r[1];
    }
    return rect;
}

// Rounds the four corners of a borderless window by 8 pixels.
void RoundWindowCorners(HWND window)
{
    RECT windowRect{};
    RECT client{};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int ox = origin.x - windowRect.left;
    const int oy = origin.y - windowRect.top;
    const int width = client.right;
    const int height = client.bottom;
    HRGN region = CreateRectRgn(ox, oy, ox + width, oy + height);
    for (int corner = 0; corner < 4; ++corner) {
        for (const auto& r : kCornerRects) {
            const RECT m = Mirror(r, width, height, (corner & 1) != 0, (corner & 2) != 0);
            HRGN piece = CreateRectRgn(ox + m.left, oy + m.top, ox + m.right, oy + m.bottom);
            CombineRgn(region, region, piece, RGN_XOR);
            DeleteObject(piece);
        }
    }
    // The window owns the region from here; the display keeps its handle for the shell.
    SetWindowRgn(window, region, TRUE);
    bdSetWindowRegion(region);
}

void FitWindow(bdDisplayRecord& d)
{
    HWND window = bGetApplicationWindow();
    HWND parent = bdGetParentWindow();
    if (parent != nullptr) {
        LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
        style &= ~LONG_PTR(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        SetWindowLongPtrA(window, GWL_STYLE, style);
        RECT client{};
        GetClientRect(parent, &client);
        SetWindowPos(window, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_FRAMECHANGED);
        bdSetPresentRect(0, 0, d.width, d.height);
        return;
    }
    const float scale = bdGetWindowScale();
    const int clientWidth = int(float(d.width) * scale);
    const int clientHeight = int(float(d.height) * scale);
    RECT frame{0, 0, d.width, d.height};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_VISIBLE | WS_CAPTION, FALSE, WS_EX_APPWINDOW);
    int x = 0;
    int y = 0;
    bdGetWindowPosition(&x, &y);
    SetWindowPos(window, nullptr, x, y, int(float(frame.right - frame.left) * scale),
                 int(float(frame.bottom - frame.top) * scale), SWP_NOZORDER);
    bdResizeWindowClient(window, clientWidth, clientHeight);
    bdSetPresentRect(0, 0, clientWidth, clientHeight);
    int noBorder = 0;
    int noResize = 0;
    bdGetWindowFrame(&noBorder, &noResize);
    if (noBorder != 0)
        RoundWindowCorners(window);
    if (noResize != 0) {
        LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
        style &= ~LONG_PTR(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        SetWindowLongPtrA(window, GWL_STYLE, style);
    }
}

void ReleaseSurfaces(bdDisplayRecord& d)
{
    Release(d.backBufferDepth.surface);
    Release(d.backBufferSurface);
    d.backBufferTarget.surface = nullptr;
}

void ReleaseDeviceObject(bdDisplayRecord& d)
{
    ReleaseSurfaces(d);
    Release(d.device);
    d.deviceCreated = 0;
}

// Fetches the back buffer and the automatic depth-stencil surface; false when either fails.
bool FetchSurfaces(bdDisplayRecord& d)
{
    if (d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBufferSurface) != D3D_OK) {
        d.backBufferSurface = nullptr;
        return false;
    }
    d.backBufferDepth.width = d.width;
    d.backBufferDepth.height = d.height;
    if (d.device->GetDepthStencilSurface(&d.backBufferDepth.surface) != D3D_OK) {
        d.backBufferDepth.surface = nullptr;
        return false;
    }
    IDirect3DSurface9* again = nullptr;
    if (d.device->GetDepthStencilSurface(&again) != D3D_OK)
        return false;
    again->Release();
    return true;
}

enum class AdapterChoice { Taken, Skipped, Failed };

// An adapter that cannot give the formats fails the attempt; one that is not the remembered
// adapter, or does not take the formats, is passed over.
AdapterChoice ChooseAdapter(bdDisplayRecord& d, UINT adapter, D3DFORMAT* adapterFormat, D3DFORMAT* backFormat)
{
    if (!ChooseFormats(d, adapter, adapterFormat, backFormat))
        return AdapterChoice::Failed;
    D3DADAPTER_IDENTIFIER9 identifier;
    if (d.d3d->GetAdapterIdentifier(adapter, 0, &identifier) != D3D_OK)
        std::memset(&identifier, 0, sizeof identifier);
    if (d.adapterRemembered != 0 &&
        std::memcmp(&identifier.DeviceIdentifier, &d.rememberedAdapter, sizeof d.rememberedAdapter) != 0)
        return AdapterChoice::Skipped;
    if (d.d3d->CheckDeviceType(adapter, d.deviceType, *adapterFormat, *backFormat, Windowed(d) ? TRUE : FALSE) !=
        D3D_OK)
        return AdapterChoice::Skipped;
    return AdapterChoice::Taken;
}

} // namespace

const char* bdLastCreateRefusal(HRESULT* result)
{
    if (result != nullptr)
        *result = g_refusal.result;
    return g_refusal.what;
}

int bdDepthFormatBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return 24;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
        return 32;
    default:
        return 16;
    }
}

D3DFORMAT bdChooseDepthFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, int depthBits,
                              uint32_t flags)
{
    const bool lockable = (flags & kDisplayFlagLockableDepth) != 0;
    auto supported = [&](D3DFORMAT format) { return DepthFormatSupported(d3d, adapter, type, adapterFormat, format); };
    switch (depthBits) {
    case 16:
        return lockable && supported(D3DFMT_D16_LOCKABLE) ? D3DFMT_D16_LOCKABLE : D3DFMT_D16;
    case 24:
        return supported(D3DFMT_D24S8) ? D3DFMT_D24S8 : D3DFMT_D16;
    case 32:
        if (lockable && supported(D3DFMT_D32F_LOCKABLE))
            return D3DFMT_D32F_LOCKABLE;
        return supported(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
    default:
        return D3DFMT_D16;
    }
}

int bdFindFullScreenMode()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.d3d == nullptr)
        return 0;
    int bestWidth = 0;
    int bestHeight = 0;
    int bestBits = 0;
    bool found = false;
    for (D3DFORMAT format : kSearchFormats) {
        const int bits = bdFormatBitDepth(format);
        const UINT count = d.d3d->GetAdapterModeCount(0, format);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode{};
            if (d.d3d->EnumAdapterModes(0, format, i, &mode) != D3D_OK)
                continue;
            bool depthAccepted = false;
            for (D3DFORMAT depth : kSearchDepthFormats) {
                if (d.d3d->CheckDepthStencilMatch(0, d.deviceType, mode.Format, mode.Format, depth) == D3D_OK) {
                    depthAccepted = true;
                    break;
                }
            }
            if (depthAccepted && int(mode.Width) >= bestWidth && int(mode.Width) < int(d.width) && bits >= bestBits) {
                bestWidth = int(mode.Width);
                bestHeight = int(mode.Height);
                bestBits = bits;
                found = true;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return 0;
    d.width = uint16_t(bestWidth);
    d.height = uint16_t(bestHeight);
    d.colourBits = uint8_t(bestBits);
    return 1;
}

void bdFillColourTables()
{
    bdDisplayRecord& d = bdDisplay();
    for (uint32_t i = 0; i < uint32_t(kColourTableSize); ++i) {
        const bool full = i >= uint32_t(kChannelFull);
        d.redTable[i] = full ? 0x00FF0000u : i << 17;
        d.greenTable[i] = full ? 0x0000FF00u : i << 9;
        d.blueTable[i] = full ? 0x000000FFu : i << 1;
        d.alphaTable[i] = full ? 0xFF000000u : i << 25;
        d.unitFloat[i] = float(i) / 255.0f;
        d.signedUnitFloat[i] = float(i) / 127.0f - 1.0f;
        d.halfTable[i] = uint8_t(i >> 1);
        d.halfTableSecond[i] = uint8_t(i >> 1);
    }
}

void bdBindBackBufferTarget()
{
    bdDisplayRecord& d = bdDisplay();
    d.backBufferTarget.surface = d.backBufferSurface;
    d.backBufferTarget.width = d.width;
    d.backBufferTarget.height = d.height;
    d.backBufferTarget.colourBits = d.colourBits;
    d.backBufferTarget.depthBits = d.depthBits;
    d.backBufferTarget.depth = &d.backBufferDepth;
    d.backBufferTarget.alias = &d.backBufferTarget;
    d.backBufferTarget.surfaceCount = 1;
    // The back buffer's target heads the list of all render targets.
    if (d.backBufferTarget.next == nullptr)
        d.backBufferTarget.next = d.backBufferTarget.previous = &d.backBufferTarget;
}

void bdCaptureDeviceStates()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return;
    for (int i = 0; i < kCapturedRenderStateCount; ++i)
        d.device->GetRenderState(kCapturedRenderStates[i], &d.capturedRenderStates[i]);
    for (int i = 0; i < kCapturedStageStateCount; ++i)
        d.device->GetTextureStageState(0, kCapturedStageStates[i], &d.capturedStageStates[i]);
    d.statesCaptured = 1;
}

void bdReapplyDeviceStates()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr || d.statesCaptured == 0)
        return;
    for (int i = 0; i < kCapturedRenderStateCount; ++i)
        d.device->SetRenderState(kCapturedRenderStates[i], d.capturedRenderStates[i]);
    for (int i = 0; i < kCapturedStageStateCount; ++i)
        d.device->SetTextureStageState(0, kCapturedStageStates[i], d.capturedStageStates[i]);
}

int bdCreateDevice()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device != nullptr)
        return 0;
    HWND window = bGetApplicationWindow();
    if (window == nullptr || d.d3d == nullptr)
        return Refuse("no application window");
    const bool windowed = Windowed(d);

    // Device type and the adapters to look at; a PerfHUD adapter takes over when present.
    d.deviceType = (d.flags & kDisplayFlagReferenceRaster) != 0 ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    UINT adapterCount = d.d3d->GetAdapterCount();
    if (adapterCount > UINT(kMaxAdapters))
        adapterCount = kMaxAdapters;
    bool perfHudAdapter[kMaxAdapters] = {};
    bool perfHud = false;
    for (UINT a = 0; a < adapterCount; ++a) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (d.d3d->GetAdapterIdentifier(a, 0, &identifier) == D3D_OK && std::strstr(identifier.Description, kPerfHudName)) {
            perfHudAdapter[a] = true;
            perfHud = true;
        }
    }
    if (perfHud)
        d.deviceType = D3DDEVTYPE_REF;
    const UINT lastAdapter = (windowed && !perfHud) ? 1 : adapterCount;
    UINT adapter = 0;
    D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backFormat = D3DFMT_UNKNOWN;
    bool taken = false;
    for (UINT a = 0; a < lastAdapter && !taken; ++a) {
        if (perfHud && !perfHudAdapter[a])
            continue;
        const AdapterChoice choice = ChooseAdapter(d, a, &adapterFormat, &backFormat);
        if (choice == AdapterChoice::Failed)
            return Refuse(windowed ? "the desktop's format is not one the game draws in" : "the adapter offers no such mode");
        if (choice == AdapterChoice::Taken) {
            adapter = a;
            taken = true;
        }
    }
    if (!taken)
        return Refuse("no adapter takes the mode");

    const D3DFORMAT depthFormat = bdChooseDepthFormat(d.d3d, adapter, d.deviceType, adapterFormat, d.depthBits, d.flags);
    d.depthBits = uint8_t(bdDepthFormatBits(depthFormat));
    d.stencilBits = depthFormat == D3DFMT_D24S8 ? 8 : 0;
    D3DCAPS9 caps{};
    if (d.d3d->CheckDepthStencilMatch(adapter, d.deviceType, adapterFormat, backFormat, depthFormat) != D3D_OK ||
        d.d3d->GetDeviceCaps(adapter, d.deviceType, &caps) != D3D_OK)
        return Refuse("no depth format matches the mode");

    DWORD quality = 0;
    if ((d.flags & kDisplayFlagMultisample4) != 0 &&
        d.d3d->CheckDeviceMultiSampleType(adapter, d.deviceType, backFormat, windowed ? TRUE : FALSE,
                                          D3DMULTISAMPLE_4_SAMPLES, &quality) != D3D_OK) {
        d.flags &= ~kDisplayFlagMultisample4;
        d.flags |= kDisplayFlagMultisample2;
        quality = 0;
    }
    if ((d.flags & kDisplayFlagMultisample2) != 0 && (d.flags & kDisplayFlagMultisample4) == 0 &&
        d.d3d->CheckDeviceMultiSampleType(adapter, d.deviceType, backFormat, windowed ? TRUE : FALSE,
                                          D3DMULTISAMPLE_2_SAMPLES, &quality) != D3D_OK) {
        d.flags &= ~kDisplayFlagMultisample2;
        quality = 0;
    }

    D3DPRESENT_PARAMETERS& pp = d.presentParameters;
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = d.width;
    pp.BackBufferHeight = d.height;
    pp.BackBufferFormat = backFormat;
    pp.BackBufferCount = 1;
    pp.Windowed = windowed ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.MultiSampleQuality = quality > 0 ? quality - 1 : 0;
    if ((d.flags & kDisplayFlagMultisample4) != 0) {
        pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    } else if ((d.flags & kDisplayFlagMultisample2) != 0) {
        pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    } else {
        pp.MultiSampleType = D3DMULTISAMPLE_NONE;
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        pp.SwapEffect = windowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_FLIP;
    }
    pp.PresentationInterval =
        (d.flags & kDisplayFlagPresentImmediately) != 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    d.hardwareTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 ? 1 : 0;
    d.vertexShader20 = caps.VertexShaderVersion > kVertexShader20Above ? 1 : 0;
    d.pixelShader20 = caps.PixelShaderVersion >= kPixelShader20 ? 1 : 0;
    d.vertexShaderVersion = caps.VertexShaderVersion;
    d.pixelShaderVersion = caps.PixelShaderVersion;
    SetIdentity(d.projector);
    SetIdentity(d.projectorTranspose);

    DWORD behaviour = d.vertexShader20 != 0 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if ((d.flags & kDisplayFlagMultithreaded) != 0)
        behaviour |= D3DCREATE_MULTITHREADED;
    HRESULT created = D3D_OK;
    while ((created = d.d3d->CreateDevice(adapter, d.deviceType, window, behaviour, &pp, &d.device)) != D3D_OK) {
        d.device = nullptr;
        if (d.hardwareTnL != 0) {
            d.hardwareTnL = 0;
            behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        } else if (d.deviceType == D3DDEVTYPE_REF) {
            return Refuse("CreateDevice failed", created);
        } else {
            d.deviceType = D3DDEVTYPE_REF;
        }
    }
    d.deviceWidth = d.width;
    d.deviceHeight = d.height;

    if (windowed)
        FitWindow(d);

    d.backBufferDepth.format = depthFormat;
    d.backBufferDepth.depthBits = d.depthBits;
    d.backBufferDepth.stencilBits = d.stencilBits;
    if (!FetchSurfaces(d)) {
        ReleaseDeviceObject(d);
        return Refuse("the device gave no back buffer");
    }

    D3DCAPS9 deviceCaps{};
    if (d.device->GetDeviceCaps(&deviceCaps) == D3D_OK) {
        d.maxActiveLights = deviceCaps.MaxActiveLights < 1 ? kDefaultMaxLights : deviceCaps.MaxActiveLights;
        d.textureCaps = deviceCaps.TextureCaps;
    }
    bdFillColourTables();

    d.halfWidth = uint16_t(d.width / 2);
    d.halfHeight = uint16_t(d.height / 2);
    bdBindBackBufferTarget();
    d.currentTarget = &d.backBufferTarget;
    d.defaultTarget = &d.backBufferTarget;

    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    material.Specular = {1.0f, 1.0f, 1.0f, 0.0f};
    material.Power = kMaterialPower;
    d.device->SetMaterial(&material);
    d.flags |= kDisplayFlagOpen;
    bdCallDeviceListeners(kDeviceCreated);
    if ((d.flags & (kDisplayFlagMultisample2 | kDisplayFlagMultisample4)) != 0)
        d.device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);

    // Both buffers of the swap start black.
    for (int i = 0; i < 2; ++i) {
        d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        d.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The device states of the device before this one, when the display was closed and
    // opened again.
    bdReapplyDeviceStates();

    d.deviceCreated = 1;
    d.inScene = 0;
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (d.d3d->GetAdapterIdentifier(adapter, 0, &identifier) == D3D_OK) {
        d.rememberedAdapter = identifier.DeviceIdentifier;
        d.adapterRemembered = 1;
    }
    d.frameTargets.count = 1;
    d.frameTargets.current = 0;
    d.frameTargets.inlineEntry = &d.backBufferTarget;
    d.frameTargets.entries = &d.frameTargets.inlineEntry;
    bdCallDeviceListeners(kDeviceReady);
    return 1;
}

void bdReleaseDevice()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return;
    bdStopVSyncThread();
    // The device's objects go with it; the records keep what they need to come back.
    bdCallDeviceListeners(kDeviceReleasing);
    d.frameTargets = bdFrameTargetRing{};
    d.currentTarget = nullptr;
    d.defaultTarget = nullptr;
    d.inScene = 0;
    d.suspended = 0;
    ReleaseDeviceObject(d);
}
