#pragma once
// The display device and its window: the device's part of the display's start-up and
// shutdown, the open that chooses the adapter, the formats and the multisampling and falls
// back step by step when the device cannot be made, the fitting of the game window to the
// back buffer, the close, the carrying of resources across a device reset, and the
// "VSyncThread". The parts of the display that follow the device are its listeners
// (display/device/device_listeners.h). The window settings themselves (position, scale, host
// windows, region) are the window shell's (platform/app/window_settings.h).

#include <cstdint>

struct IDirect3DDevice9;
struct IDirect3DSurface9;

// The video layer beside the display: started and stopped with it, updated before every
// present. Installed by the composition root; without one there is no video to run.
struct bdVideoLayer {
    int (*init)();
    void (*shutdown)();
    void (*update)();
};
void bdSetVideoLayer(const bdVideoLayer* layer);

// The device's part of the display start-up (bdInitDisplayDefaults, which sets the listeners
// first): zero-fills the display record, resets the frame counter, starts the video layer,
// calls the kDisplayStarted listeners and registers "_Resume". 0, with nothing said, when the
// video layer does not start: the start-up says so.
int bdStartDisplay();
// The device's part of the shutdown: closes an open display, stops the video layer, deletes
// the queries and calls the kDisplayShuttingDown listeners. 0 when the display had not started.
int bdStopDisplay();

// 1 when the display opened; 0 when it is open already or cannot be opened. A width or
// height of 0xFFFF keeps the current one.
int bdOpenDisplay(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits, uint32_t flags);
// With `full` the buffers that live as long as the display are released too.
void bdCloseDisplay(int full);
int bdIsDisplayOpen();
// The display flags as opened (kDisplayFlagOpen while open).
uint32_t bdGetDisplayFlagsWord();
int bdGetStencilBits();

// Stored for the shader layer.
void bdSetAllowLowSpec(uintptr_t value);
uintptr_t bdGetAllowLowSpec();

// The vsync thread counts a tick every 16 ms and calls the tick callback, when set.
using bdVSyncCallback = void (*)(uintptr_t userValue);
void bdStartVSyncThread();
void bdStopVSyncThread();
void bdSetVSyncCallback(bdVSyncCallback callback, uintptr_t userValue);
uint32_t bdGetVSyncTicks();
int bdVSyncThreadRunning();

// Releases and re-creates every device resource around a device reset, through the
// kDeviceLost and kDeviceReset listeners; the engine render states are kept meanwhile.
void bdSuspendResources();
void bdResumeResources();

// Locks the whole surface read-only; null on failure. Each output may be null.
void* bLockSurface(IDirect3DSurface9* surface, int* width, int* height, int* pitch, int* bitsPerPixel, int* is555,
                   int* isFloatDepth);
void bUnlockSurface(IDirect3DSurface9* surface);

// The device and the back buffer while the display is open, else null.
IDirect3DDevice9* bdGetDevice();
IDirect3DSurface9* bdGetBackBufferSurface();
