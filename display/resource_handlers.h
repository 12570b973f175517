#pragma once
// The fix-up and release handlers of the display's package resource types (vertex formats,
// vertex and pixel shaders), installed in the kernel's type tables by whoever installs the
// resource layer's handlers.

void bdInstallResourceHandlers();
void bdRemoveResourceHandlers();
