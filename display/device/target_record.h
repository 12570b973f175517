#pragma once
// The record of a render target and of a depth buffer, as every part of the display reads it:
// the device keeps the back buffer's target and depth buffer in its record and binds targets
// by their surfaces; render targets (display/resources/render_target.h) make and manage the
// others.

#include "platform/kernel/files/resource_registry.h"

#include <d3d9.h>

#include <cstdint>

struct bdTexture;

constexpr int kMaxTargetSurfaces = 4;
constexpr int kTargetFaces = 6;

struct bdDepthBuffer {
    IDirect3DSurface9* surface;
    D3DFORMAT format;
    uint16_t width, height;
    uint8_t depthBits;
    uint32_t stencilBits;
    uint32_t creationFlags;
    uint32_t references;
    bdTexture* texture;  // "Render Target Z", or none
};

// The first fields are those the rest of the display reads of any target, the back buffer's
// included: the surface drawn into, the size, the bits, the depth buffer and the viewport
// asked for on the target and the one set.
struct bdRenderTarget {
    bkResource header;
    IDirect3DSurface9* surface;
    uint16_t width, height;
    uint8_t colourBits, depthBits;
    bdDepthBuffer* depth;
    int32_t requestedViewport[4];
    int32_t actualViewport[4];
    bdRenderTarget* alias;
    bdRenderTarget* next;
    bdRenderTarget* previous;
    uint32_t flags;
    uint32_t lastBoundFrame;
    uint32_t clearFlags;
    uint32_t clearRed, clearGreen, clearBlue, clearAlpha;
    float clearDepth;
    uint32_t clearStencil;
    bdTexture* textures[kMaxTargetSurfaces];
    IDirect3DSurface9* multisampled[kMaxTargetSurfaces][kTargetFaces];
    IDirect3DSurface9* colour[kMaxTargetSurfaces][kTargetFaces];
    IDirect3DSurface9* staging[kMaxTargetSurfaces][kTargetFaces];
    uint8_t surfaceCount;
    uint32_t formats[kMaxTargetSurfaces];
    uint32_t surfaceFlags[kMaxTargetSurfaces];
    uint8_t formatKind;
};
