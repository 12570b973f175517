#pragma once
// The video players' port to the display, filled from the display layer. The composition
// root installs it at start-up; the tests' display session installs the same one.

#include <cstdint>

struct bdVideoDisplayPort;

// The port whose calls are the display's own; the same record at every call.
const bdVideoDisplayPort* DisplayVideoPort();

struct bdTexture;

// The current frame texture of the open video whose owner key is the name hash (the key the
// named videos and the video overlay open and find them by); null when none is open or it has
// no frame yet. The program installs it as the materials' video texture lookup.
bdTexture* FindVideoTexture(uint32_t nameHash);
