#pragma once
// Vertex and pixel shader objects: made from compiled shader bytecode and a list of named
// constant descriptors, or fixed up from package records (resource types 17 "Vertex Shader"
// and 18 "Pixel Shader"); made current per stage, locked by materials and effects, bound on
// the device and fed their matrices and dirty constants right before each draw.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct bdShaderDeviceData;

constexpr int kShaderConstantLists = 5;
constexpr int kConstantNameSize = 32;

// Shader flags.
constexpr uint16_t kShaderRunTime = 0x1;
constexpr uint16_t kShaderLightingFixed = 0x2;  // lighting slots written in full, not refreshed on apply
constexpr uint16_t kShaderStoragePrepared = 0x4;
constexpr uint16_t kShaderSkinnedAlternative = 0x10;
constexpr uint16_t kShaderVertex = 0x20;
constexpr uint16_t kShaderPixel = 0x40;
constexpr uint16_t kShaderRenew = 0x200;
constexpr uint16_t kShaderUsesProjector = 0x400;
constexpr uint16_t kShaderUsesOpacity = 0x800;
constexpr uint16_t kShaderUsesPassIndex = 0x1000;
constexpr uint16_t kShaderUsesAutomatic = 0x2000;
constexpr uint16_t kShaderUsesLighting = 0x4000;
constexpr uint16_t kShaderUsesBones = 0x8000;

// A named constant of a shader (48 bytes, as package records store it).
struct bdConstantDescriptor {
    char name[kConstantNameSize];
    uint32_t nameHash;  // of the whole name, even where the stored name is cut
    uint16_t flags;
    uint16_t kind;
    uint16_t firstRegister;  // absolute constant register
    uint16_t unused;
    uint16_t elementCount;
    uint16_t registersPerElement;
};
static_assert(sizeof(bdConstantDescriptor) == 48, "descriptors keep their stored size");

// Descriptor flags.
constexpr uint16_t kConstantVertexStage = 0x1;
constexpr uint16_t kConstantPixelStage = 0x2;
constexpr uint16_t kConstantMaterialValue = 0x4;
constexpr uint16_t kConstantImplicit = 0x80;

// Four floats a register; a block of registers with its dirty range (empty when its first
// register is at or above its end).
struct bdShaderRegisterBlock {
    float (*storage)[4];
    uint16_t count;
    uint16_t dirtyFirst;
    uint16_t dirtyEnd;
};

// A sampler a material's texture slots link to (36 bytes stored).
struct bdShaderSampler {
    char name[kConstantNameSize];
    uint32_t nameHash;
};

struct bdShader {
    bkResource header;
    bdShaderDeviceData* device;
    bdConstantDescriptor* descriptors;
    uint16_t descriptorCount;
    uint16_t registerBase;  // first register of the own storage: 0 pixel, 8 vertex, 188 with bones
    bdShaderRegisterBlock own;
    uint16_t samplerCount;
    int16_t matrixCounter;  // low bits of the transform change counter at the last matrix write
    uint16_t flags;
    uint8_t versionMajor;
    uint8_t versionMinor;
    const uint8_t* bytecode;
    uint32_t bytecodeSize;
    uint16_t listFirst[kShaderConstantLists];
    uint16_t listCount[kShaderConstantLists];
    uint8_t materialBytes[8];  // byte 6: the per-object flag the materials read
    bdShaderSampler* samplers;
};

// The stored record of types 17 and 18: offsets from the record's start where the in-memory
// record holds addresses.
constexpr uint32_t kShaderRecordName = 28;
constexpr uint32_t kShaderRecordDescriptors = 52;
constexpr uint32_t kShaderRecordDescriptorCount = 60;
constexpr uint32_t kShaderRecordRegisterBase = 62;
constexpr uint32_t kShaderRecordStorage = 64;
constexpr uint32_t kShaderRecordRegisterCount = 68;
constexpr uint32_t kShaderRecordDirtyFirst = 76;
constexpr uint32_t kShaderRecordDirtyEnd = 78;
constexpr uint32_t kShaderRecordSamplerCount = 80;
constexpr uint32_t kShaderRecordMatrixCounter = 82;
constexpr uint32_t kShaderRecordFlags = 84;
constexpr uint32_t kShaderRecordVersionMajor = 86;
constexpr uint32_t kShaderRecordVersionMinor = 87;
constexpr uint32_t kShaderRecordBytecode = 88;
constexpr uint32_t kShaderRecordBytecodeSize = 92;
constexpr uint32_t kShaderRecordListFirst = 96;
constexpr uint32_t kShaderRecordListCount = 106;
constexpr uint32_t kShaderRecordMaterialBytes = 116;
constexpr uint32_t kShaderRecordSamplers = 124;
constexpr uint32_t kShaderRecordSize = 128;
constexpr uint32_t kStoredDescriptorSize = 48;
constexpr uint32_t kStoredRegisterSize = 16;
constexpr uint32_t kStoredSamplerSize = 36;

// None when the bytecode is newer than the device takes, is not for the stage, cannot be made
// into a device shader (a pixel shader may stay without one where low-end hardware is allowed),
// when a descriptor lies outside the registers, or without memory.
bdShader* bdCreateVertexShader(const void* bytecode, uint32_t size, const char* name,
                               const bdConstantDescriptor* descriptors, int count);
bdShader* bdCreatePixelShader(const void* bytecode, uint32_t size, const char* name,
                              const bdConstantDescriptor* descriptors, int count);
bkResource* bdFixupVertexShaderResource(Package* package, const char* packageName, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
bkResource* bdFixupPixelShaderResource(Package* package, const char* packageName, uint32_t nameHash,
                                       int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseVertexShaderResource(bkResource* resource);
int bdReleasePixelShaderResource(bkResource* resource);

void bdSetVertexShader(bdShader* shader, int renew);
void bdSetPixelShader(bdShader* shader, int renew);
// 0 when a nested request was only counted.
int bdSetVertexShaderRef(bdShader* shader, int renew, int nest);
int bdSetPixelShaderRef(bdShader* shader, int renew, int nest);
int bdGetVertexShaderLockCount();
int bdGetPixelShaderLockCount();
bdShader* bdGetVertexShader();
bdShader* bdGetPixelShader();
// The defaults: the kind-0 pair, with kind 23's vertex shader while lighting is on.
bdShader* bdGetDefaultVertexShader();
bdShader* bdGetDefaultPixelShader();
void bdSetDefaultShaders(bdShader* vertexShader, bdShader* pixelShader);

// View entries carry per-eye world-view-projection matrices in register order, then the
// object matrix (Part of the model drawing).
struct bdViewEntry {
    float worldViewProjection[2][16];
    float objectMatrix[16];
};
void bdSetViewEye(int eye);
int bdGetViewEye();

void bdApplyVertexShader(bdShader* shader, const bdViewEntry* entry);
void bdApplyPixelShader(bdShader* shader);
// Right before each draw: the current vertex shader (with the entry), then the pixel shader.
void bdCommitCurrentShaderConstants(const bdViewEntry* entry);
void bdBindDeviceVertexShader(bdShader* shader, int force);
void bdBindDevicePixelShader(bdShader* shader, int force);
void bdSetImplicitMatrixConstants(bdShader* shader);
void bdSetViewEntryMatrixConstants(bdShader* shader, const bdViewEntry* entry);
// The device lost its bindings (a reset): the next apply binds again.
void bdForgetDeviceShaders();

// The shader's device objects, for the render back end and the tests.
struct IDirect3DVertexShader9* bdGetDeviceVertexShader(const bdShader* shader);
struct IDirect3DPixelShader9* bdGetDevicePixelShader(const bdShader* shader);
struct ID3DXConstantTable* bdGetShaderConstantTable(const bdShader* shader);
const char* bdGetShaderName(const bdShader* shader);
