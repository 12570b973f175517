#pragma once
// Render targets (resource type 20) and depth buffers: one to four colour surfaces, each a
// render-target texture of one level (six faces for a cube target), drawn through a
// multisampled surface when asked and resolved when the target is left, and a depth buffer
// of their own or the back buffer's, shared by reference count. The back buffer's target
// heads the list of all targets. Binding with its clears, CPU locks, binding a surface as a
// texture, the package fix-up, the passes over a lost device and the full-screen image.

#include "display/device/target_record.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct AllocParams;

// Target flags.
constexpr uint32_t kTargetOwnDepth = 0x1;
constexpr uint32_t kTargetNoAlpha = 0x10;
constexpr uint32_t kTargetAlphaRequired = 0x20;
constexpr uint32_t kTargetMultisample2 = 0x200;
constexpr uint32_t kTargetMultisample4 = 0x400;
constexpr uint32_t kTargetFloat = 0x800;
constexpr uint32_t kTargetDepthWithoutTexture = 0x1000;
constexpr uint32_t kTargetTwoChannelFloat = 0x2000;
constexpr uint32_t kTargetNoDepth = 0x20000;
constexpr uint32_t kTargetNoDepthOption = 0x40000;
constexpr uint32_t kTargetFromPackage = 0x100000;
constexpr uint32_t kTargetDepthLocked = 0x200000;
constexpr uint32_t kTargetCube = 0x400000;
constexpr uint32_t kTargetNeverBound = 0x800000;
constexpr uint32_t kTargetKeepViewport = 0x1000000;
constexpr uint32_t kTargetInitialClear = 0x40000000;  // cleared at the start of the next frame

// Binding flags.
constexpr uint32_t kBindClearColour = 0x80000000;
constexpr uint32_t kBindClearDepth = 0x40000000;
constexpr uint32_t kBindClearStencil = 0x20000000;
constexpr uint32_t kBindAgain = 0x800000;

// Texture-binding flags (bdSetRenderTargetTexture): the surface whose texture is bound, or
// either depth bit for the depth buffer's texture.
constexpr uint32_t kTargetTextureSurfaceMask = 0xFF;
constexpr uint32_t kTargetTextureDepth = 0x300;

// Lock and unlock flags.
constexpr uint32_t kTargetLockDepth = 0x10000;
constexpr uint32_t kTargetUnlockWriteBack = 0x1;

// Depth-buffer flags.
constexpr uint32_t kDepthLockable = 0x2;

// Format kinds.
constexpr int kTargetKindNone = 0;
constexpr int kTargetKindDefault = 4;

// The stored description (type 20), by byte offset.
constexpr uint32_t kTargetDescFlags = 52;
constexpr uint32_t kTargetDescSizeFlags = 56;
constexpr uint32_t kTargetDescClearFlags = 60;
constexpr uint32_t kTargetDescWidth = 64;
constexpr uint32_t kTargetDescHeight = 66;
constexpr uint32_t kTargetDescColourBits = 68;
constexpr uint32_t kTargetDescDepthBits = 69;
constexpr uint32_t kTargetDescClearRed = 70;
constexpr uint32_t kTargetDescClearStencil = 74;
constexpr uint32_t kTargetDescSurfaces = 75;
constexpr uint32_t kTargetDescClearDepth = 76;
constexpr uint32_t kTargetDescKind = 80;
constexpr uint32_t kTargetDescSize = 84;
// Size flags of the description.
constexpr uint32_t kTargetSizeRelative = 0x1;
constexpr uint32_t kTargetSizeColourFromDisplay = 0x2;
constexpr uint32_t kTargetSizeDepthFromDisplay = 0x4;
constexpr uint32_t kTargetSizeMultiply = 0x8;

bdRenderTarget* bdCreateRenderTarget(int width, int height, int colourBits, int depthBits, uint32_t flags,
                                     int surfaces, const AllocParams* params);
bdRenderTarget* bdCreateRenderTargetWithKind(int width, int height, int kind, int colourBits, int depthBits,
                                             uint32_t flags, int surfaces, const AllocParams* params);
bdRenderTarget* bdCreateRenderTargetMulti(int width, int height, int colourBits, int depthBits, uint32_t flags,
                                          const uint32_t* surfaceFlags, int surfaces, const AllocParams* params);
bdRenderTarget* bdCreateCubeRenderTarget(int edge, int kind, int colourBits, int depthBits, uint32_t flags,
                                         int surfaces, const AllocParams* params);
int bdDeleteRenderTarget(bdRenderTarget* target);
void bdDeleteAllRenderTargets();
void bdInitRenderTargetList();

bkResource* bdFixupRenderTargetResource(Package* package, const char* packageName, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseRenderTargetResource(bkResource* resource);

bdDepthBuffer* bdCreateDepthBuffer(bdRenderTarget* target, int width, int height, int depthBits, uint32_t flags,
                                   const AllocParams* params);
int bdSetRenderTargetDepthBuffer(bdRenderTarget* target, bdDepthBuffer* depth);
void bdReleaseDepthBuffer(bdDepthBuffer* depth);

int bdSetRenderTarget(bdRenderTarget* target, int red, int green, int blue, int alpha, float depth, int stencil,
                      uint32_t flags);
int bdSetRenderTargetFace(bdRenderTarget* target, int red, int green, int blue, int alpha, float depth, int stencil,
                          uint32_t flags, int face);
bdRenderTarget* bdGetCurrentRenderTarget();
// The back buffer's target while the display has a device, else none.
bdRenderTarget* bdGetBackBufferTarget();

void* bdLockRenderTargetSurface(bdRenderTarget* target, int* width, int* height, int* pitch, int* bitsPerPixel,
                                int* format, uint32_t flags, int surface);
void* bdLockRenderTargetFace(bdRenderTarget* target, int face, int* width, int* pitch, int* bitsPerPixel,
                             int* format, uint32_t flags, int surface);
void bdUnlockRenderTargetSurface(bdRenderTarget* target, uint32_t flags, int surface);
void bdUnlockRenderTargetFace(bdRenderTarget* target, uint32_t flags, int face, int surface);

int bdSetRenderTargetTexture(bdRenderTarget* target, int stage, uint32_t flags);
int bdRenderTargetHasColour(const bdRenderTarget* target);
int bdRenderTargetHasDepth(const bdRenderTarget* target);
int bdRenderTargetHasStencil(const bdRenderTarget* target);
void bdGetRenderTargetInfo(const bdRenderTarget* target, int* width, int* height, int* colourBits, int* depthBits,
                           int* logicalWidth, int* logicalHeight);
void bdSetColourWriteMask(uint32_t channels);

void bdSuspendRenderTargets();
void bdResumeRenderTargets();

// Frame-start clears: a requested target is bound once with its own clear settings at the next
// begin of frame. Request and cancel answer the first requested target in list order, as
// bdGetFrameStartClear does; none when no target is waiting.
bdRenderTarget* bdRequestFrameStartClear(bdRenderTarget* target);
bdRenderTarget* bdCancelFrameStartClear(bdRenderTarget* target);
bdRenderTarget* bdGetFrameStartClear();
// Clears every requested target once, then makes the target that was current current again.
void bdRunFrameStartClears();

// The target a bind without one takes before the default target: the main target of the
// frame, the current post-processing pipeline's; installed by the display's start-up.
using bdMainTargetSource = bdRenderTarget* (*)();
void bdSetMainTargetSource(bdMainTargetSource source);
// Before the present: the default target is bound again when another is current.
void bdBindDefaultTargetForPresent();
// The channel clear of bdClear (display/device/frame.h): a quad over the current target that
// writes only the colour channels among the flags.
void bdClearChannelsByQuad(int red, int green, int blue, int alpha, uint32_t flags);
