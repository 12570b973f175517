#pragma once
// The moments of the display's life at which the parts of the display above the device (the
// render states, views, shaders, buffers, render targets, textures, fonts, the post-processing
// pipeline, the debug displays) follow it. The device calls none of them by name: each moment
// has a list of listeners, called in the order of the list. The display's start-up
// (display/startup/display_startup.cpp) sets every list, so that the order in which the parts
// are released and made again is written in one place.

enum bdDeviceMoment : int {
    // bdInitDisplayDefaults: the record is zero-filled and the video layer has started.
    kDisplayStarted,
    // bdShutdownDisplay: the display is closed, the video layer stopped, the queries deleted.
    kDisplayShuttingDown,
    // bdOpenDisplay: the device is made; the vsync thread has not started, the window is not
    // brought forward yet.
    kDisplayOpening,
    // bdOpenDisplay: the display is open and its mode published.
    kDisplayOpened,
    // bdCloseDisplay: before the device is released.
    kDisplayClosing,
    // A new device, its back buffer bound: before its first clears and before the device states
    // carried over from the device before it are put back.
    kDeviceCreated,
    // The new device is cleared and carries those states: what lived on a device before is made
    // on this one.
    kDeviceReady,
    // The display closes: before the device is released (its vsync thread has stopped).
    kDeviceReleasing,
    // Before a reset: what the device holds is released, what must come back is kept.
    kDeviceLost,
    // After a reset, the back buffer and its depth buffer fetched again.
    kDeviceReset,
    // bdBeginFrame: the frame's scene has begun.
    kFrameBegun,
    // bdEndFrame: before the frame's scene ends.
    kFrameEnding,
    // bdPresentFrame: before the video layer is updated and the frame shown.
    kFramePresenting,
    kDeviceMomentCount
};

using bdDeviceListener = void (*)();

// The moment's listeners, in the order the device calls them. The list is not copied and must
// outlive its use; none (or a count of 0) leaves the moment without listeners.
void bdSetDeviceListeners(bdDeviceMoment moment, const bdDeviceListener* listeners, int count);
// The moment's list as set and its length; none and 0 without one.
const bdDeviceListener* bdGetDeviceListeners(bdDeviceMoment moment, int* count);
// Calls the moment's listeners in order.
void bdCallDeviceListeners(bdDeviceMoment moment);
// Empties every moment's list.
void bdClearDeviceListeners();
