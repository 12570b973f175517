#pragma once
// The fix-up and release handlers of the display's package resource types (vertex formats,
// vertex and pixel shaders, textures, render targets, vertex and index buffers, materials,
// fonts, splash screens, light matrices, subtitle tracks), installed in the kernel's type
// tables by whoever installs the resource layer's handlers.

void bdInstallResourceHandlers();
void bdRemoveResourceHandlers();
