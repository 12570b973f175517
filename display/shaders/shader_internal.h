#pragma once
// The device-side companion of every shader, made with a run-time shader or at the fix-up of
// a package shader. Not for use outside display/shaders/ (and its tests).

#include "display/shaders/shader_constants.h"

#include <d3d9.h>
#include <d3dx9shader.h>

constexpr uint32_t kShaderKindPixel = 1;
constexpr uint32_t kShaderKindVertex = 2;

struct bdShaderDeviceData {
    uint16_t boneCount;
    bdConstantBlockHeader* viewBlock;  // the list-1 block of the render back end, or none
    uint32_t dirtySummary;
    uint32_t kind;
    bdShaderConstantHandle* handles;  // one per descriptor
    const char* name;
    uint16_t directionalCapacity;
    uint16_t pointCapacity;
    uint16_t spotCapacity;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    ID3DXConstantTable* constantTable;
};

inline bool bdIsVertexShader(const bdShader* shader)
{
    return (shader->flags & kShaderVertex) != 0;
}

// The ambient colour of the installed light source (black without one), 7-bit channels.
void bdReadAmbientLight(int* red, int* green, int* blue);
