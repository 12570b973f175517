#pragma once
// What the device's own files share: one creation attempt, the release of the device, the
// full-screen mode search, the depth-format choice, the colour tables and the recovery from
// device loss; and the device's own steps among the listeners of its moments, which the
// display's start-up lists (display/startup/display_startup.cpp). Not for use outside
// display/.

#include "display/device/display_record.h"

// One creation attempt with the record's requested size, bits and flags; 1 when the device
// exists afterwards.
int bdCreateDevice();
// Why the last attempt created no device (empty before any refusal), with the call's result
// where a Direct3D call refused.
const char* bdLastCreateRefusal(HRESULT* result);
// Releases the device and what was made on it; the display stays known for the next open.
void bdReleaseDevice();
// Searches adapter 0 for a narrower full-screen mode; 1 with the record's width, height and
// colour bits changed.
int bdFindFullScreenMode();
// The depth format for the asked depth bits, or D3DFMT_UNKNOWN when no candidate passes.
D3DFORMAT bdChooseDepthFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, int depthBits,
                              uint32_t flags);
int bdDepthFormatBits(D3DFORMAT format);
void bdFillColourTables();
// Points the back-buffer target at the back buffer and its depth buffer.
void bdBindBackBufferTarget();
void bdCaptureDeviceStates();
void bdReapplyDeviceStates();

// A lost device's back buffer and depth buffer are released; after the reset the back
// buffer's target is bound to them again and is the current and the default target.
void bdReleaseBackBufferSurfaces();
void bdRebindBackBuffer();

// Runs the device-loss recovery after a present: 1 when the frame may go on, 0 when it ends
// (the application quits, the reset failed, or the device answered something unexpected).
int bdRecoverLostDevice(HRESULT firstResult);

// The video layer's per-frame update, when one is installed.
void bdUpdateVideoLayer();
