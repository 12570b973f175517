#pragma once
// The render-state block the layered reflection planes share: filled once at the world
// system's start (display defaults with lighting off, depth function 3, blending and depth
// write on, no culling), applied by every layered plane before its layers.

struct bdRenderStateBlock;

// Fills the block; again after a reset of the defaults.
void InitLayeredPlaneStateBlock();
// The block; it holds the display defaults until it is filled.
bdRenderStateBlock* LayeredPlaneStateBlock();
// Whether the block has been filled since the program started.
bool LayeredPlaneStateBlockFilled();
