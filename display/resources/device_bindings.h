#pragma once
// The display's own record of what is bound on the device, pushed to the device again or
// reset: at device set-up and after drawing that went past the display layer.

// Clears the record of bound textures and render states, marks every render state for
// re-sending and puts the fog range back to 8000-10000.
void bdResetRenderStateTable();

// With rebind: sends the remembered buffers, vertex format, shaders, stage textures and
// sampler parameters again and applies the default render states. Without: binds none of
// them. Either way every render state is marked for re-sending; with keepClearAfterPresent
// state 25 keeps what the device holds.
void bdRestoreDeviceBindings(int rebind, int keepClearAfterPresent);

// "XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"; an empty name for any other face.
const char* bdGetCubeFaceName(int face);

// The frame hook of untimed frames: does nothing.
int ReturnZeroArgument(int value);
