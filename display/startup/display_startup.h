#pragma once
// The display's start-up and shutdown, where the display layer is composed: the parts of the
// display follow the device through the listeners of its moments (display/device/
// device_listeners.h), set here in the order in which each moment calls them, and reach the
// render states and the post-processing pipeline above the device and the render targets
// through the hooks installed here.

// Display start-up: sets the listeners and hooks, then zero-fills the display record and the
// engine render states, resets the frame counter, starts the video layer and registers
// "_Resume". 0 when the display is open or the video layer does not start.
int bdInitDisplayDefaults();
// Closes an open display, stops the video layer and frees what the start-up made; the engine
// render states are forgotten and the listeners and hooks removed.
void bdShutdownDisplay();
