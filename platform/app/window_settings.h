#pragma once
// The display layer's window settings: where the application window sits, the display's
// size and flags, and the host windows it is tied to. The window shell reads them; the
// display layer sets them when it opens or changes mode. Until set they read as zero.

#include "platform/app/display_flags.h"

#include <cstdint>

struct HWND__;
struct HRGN__;

// Stores the window position, the display scale and resolution. A scale not above 0.1 or
// above 10 is kept as 1.
void bdSetWindowSettings(int x, int y, float scale, int width, int height);
float bdGetWindowScale();
// A window without border has its corners rounded; one without resize loses its sizing frame.
void bdSetWindowFrame(int noBorder, int noResize);
void bdGetWindowFrame(int* noBorder, int* noResize);
// The display's mode as created: back-buffer size, colour bits and depth-buffer bits.
void bdSetDisplayMode(int width, int height, int colourBits, int depthBits);
// Each output may be null.
void bdGetDisplayMode(int* width, int* height, int* colourBits, int* depthBits);
void bdSetDisplayFlags(uint32_t flags);
uint32_t bdGetDisplayFlags();

void bdGetWindowPosition(int* x, int* y);

// Reparents the application window into `parent` (when not null), keeps its client aspect
// and starts the parent-follow timer.
void bdSetParentWindow(HWND__* parent);
HWND__* bdGetParentWindow();
// Stores the host's notify window and tells it that it is attached.
void bdSetNotifyWindow(HWND__* window);
HWND__* bdGetNotifyWindow();
void bdSetWindowRegion(HRGN__* region);
HRGN__* bdGetWindowRegion();

// The rectangle of the window's client area that a windowed present stretches the back
// buffer into (left, top, right, bottom); a right edge below 1 means the whole window. The
// display sets it when it fits the window; the shell when the window is resized or follows
// its host.
void bdSetPresentRect(int left, int top, int right, int bottom);
void bdGetPresentRect(int rect[4]);

// Resizes the window so that its client area has the given size, keeping its position,
// and shows it.
void bdResizeWindowClient(HWND__* window, int width, int height);

// Pointer position (client coordinates) for the debug display of tweakable values.
void bdDebugMenuSetScreenSize(int x, int y);
void bdDebugMenuGetPointer(int* x, int* y, int* clicks);
// The left button went up: the debug display lets go of what it was dragging.
void bdDebugMenuReleasePointer();
int bdDebugMenuPointerHeld();

// Forgets every setting (parent and notify windows included), as when the process started.
void bdResetWindowSettings();
