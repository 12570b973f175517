#pragma once
// The one process-wide record of the display layer, shared by its parts: the flags and size
// of the back buffer, the Direct3D object and device, the back buffer and its depth buffer,
// the frame's timing and the colour tables. Zero-filled when the display starts; read and
// written on the main thread only (the vsync thread keeps its own control words).

#include "display/device/target_record.h"

#include <d3d9.h>

#include <cstdint>

// Colour and texture-stage states carried from one device to the next across a close.
constexpr int kCapturedRenderStateCount = 54;
constexpr int kCapturedStageStateCount = 14;

// Entries of the colour tables: one per 8-bit index.
constexpr int kColourTableSize = 256;

// The targets the frames draw into in turn; today one entry, the back buffer.
struct bdFrameTargetRing {
    uint8_t count;
    uint8_t current;
    bdRenderTarget** entries;
    bdRenderTarget* inlineEntry;
};

struct bdDisplayRecord {
    uint32_t flags;
    uint16_t width, height;
    uint16_t halfWidth, halfHeight;
    uint16_t deviceWidth, deviceHeight;
    uint8_t colourBits, depthBits;
    uint32_t stencilBits;
    int32_t vertexShader20, pixelShader20, hardwareTnL;
    // The shader versions the device takes (0xFFFEmmnn and 0xFFFFmmnn).
    uint32_t vertexShaderVersion, pixelShaderVersion;
    uint32_t textureCaps;
    uint32_t maxActiveLights;
    D3DPRESENT_PARAMETERS presentParameters;
    D3DDEVTYPE deviceType;
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    IDirect3DSurface9* backBufferSurface;
    bdRenderTarget backBufferTarget;
    bdDepthBuffer backBufferDepth;
    bdFrameTargetRing frameTargets;
    bdRenderTarget* currentTarget;  // null: none current
    bdRenderTarget* defaultTarget;
    GUID rememberedAdapter;
    int32_t adapterRemembered;
    int32_t deviceCreated;
    int32_t inScene;
    int32_t referenceFallback;  // the last creation fell back to the reference rasteriser
    uintptr_t allowLowSpec;
    DWORD capturedRenderStates[kCapturedRenderStateCount];
    DWORD capturedStageStates[kCapturedStageStateCount];
    int32_t statesCaptured;
    // The shadow projector of the lit draw in progress: its texture and its light's record
    // (null: none) and its matrix with the transpose.
    void* projectorTexture;
    const void* projectorLight;
    float projector[16];
    float projectorTranspose[16];
    uint32_t redTable[kColourTableSize];
    uint32_t greenTable[kColourTableSize];
    uint32_t blueTable[kColourTableSize];
    uint32_t alphaTable[kColourTableSize];
    float unitFloat[kColourTableSize];
    float signedUnitFloat[kColourTableSize];
    uint8_t halfTable[kColourTableSize];
    uint8_t halfTableSecond[kColourTableSize];
    uint64_t startTicks;
    uint64_t lastPresentTicks;
    uint64_t frameTicks;
    float presentMs;
    // Device loss: resources are suspended until a reset succeeds.
    int32_t suspended;
};

bdDisplayRecord& bdDisplay();

// Lit draws that receive a projected shadow set the projector first and clear its texture and
// light after; the matrix stays for the next.
void bdSetProjectorState(void* texture, const void* lightRecord, const float* matrix);
void bdClearProjector();

// The device while the display has one, else null.
IDirect3DDevice9* bdDevice();

// The DirectX error text of a result.
const char* bdErrorText(HRESULT result);
