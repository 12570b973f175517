#pragma once
// A sheet's per-step surface work: its surface and the proxy body that stands for it, the
// particles' normals, and the drag and pressure forces on its particles.

#include "engine/physics/sim_world.h"

// Rebuilds the surface and moves the proxy body to its centre (when the sheet has triangles),
// then, unless flag 0x8 is set without 0x10, the particles' normals.
void simSheetNormals(SimSystemRecord* system);
// Drag along each particle's normal, and with flag 0x10 tangential drag and pressure from the
// mean normal speed; nothing with flag 0x8 set and 0x10 clear.
void simSheetForces(SimSystemRecord* system);
