#pragma once
// What a higher layer makes on the device beside the display's own objects: called once when
// the device is first created (after the lights are restored) and once before it is released
// when the display closes. A reset calls neither: the display restores its own resources then.

using bdCreateObjectsHook = int (*)();
using bdReleaseObjectsHook = void (*)();

// Null clears a hook.
void bdSetDisplayObjectHooks(bdCreateObjectsHook create, bdReleaseObjectsHook release);
void bdGetDisplayObjectHooks(bdCreateObjectsHook* create, bdReleaseObjectsHook* release);
// Called by the device's creation and release.
void bdRunCreateObjectsHook();
void bdRunReleaseObjectsHook();
