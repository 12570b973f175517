#pragma once
// Materials (resource type 16): techniques of passes, each pass naming its shaders, texture
// slots, render states, an optional render target with a clear and the values of its shader
// constants. The stored record keeps its bytes; its fix-up builds the run-time material below
// with every address resolved, so nothing is written into the package's 32-bit fields.

#include "display/states/render_states.h"

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

struct bdShader;
struct bdTexture;
struct bdRenderTarget;
struct bdConstantDescriptor;

// The stored record, by byte offset.
constexpr uint32_t kMaterialRecordTechniques = 52;
constexpr uint32_t kMaterialRecordTechniqueCount = 60;
constexpr uint32_t kMaterialRecordTechnique = 61;
constexpr uint32_t kMaterialRecordFlags = 84;
constexpr uint32_t kMaterialRecordSize = 100;
constexpr uint32_t kStoredTechniqueSize = 16;
constexpr uint32_t kStoredPassSize = 120;
constexpr uint32_t kStoredSlotSize = 28;
constexpr uint32_t kStoredConstantEntrySize = 8;
constexpr uint32_t kStoredValueRegisterSize = 16;
constexpr uint32_t kStoredStateEntrySize = 12;

// Material flags.
constexpr uint16_t kMaterialTexturesBound = 0x1;
constexpr uint16_t kMaterialOwnsParts = 0x8;
constexpr uint16_t kMaterialPerObjectConstants = 0x10;

// Pass flags.
constexpr uint16_t kPassScreenCopy = 0x1;
constexpr uint16_t kPassToFrameTarget = 0x2;
constexpr uint16_t kPassToOwnTarget = 0x4;
constexpr uint16_t kPassSpecialSlots = 0x20;
constexpr uint16_t kPassPushStates = 0x40;
constexpr uint16_t kPassActive = 0x80;
constexpr uint16_t kPassInstanceSlots = 0x100;
constexpr uint16_t kPassPixelVersionUnsupported = 0x1000;
constexpr uint16_t kPassPerObjectConstants = 0x2000;

// Slot flags.
constexpr uint16_t kSlotLastListTexture = 0x1;
constexpr uint16_t kSlotScreenCopy = 0x2;
constexpr uint16_t kSlotCurrentTarget = 0x4;
constexpr uint16_t kSlotNoTexture = 0x8;
constexpr uint16_t kSlotInstanceTexture = 0x10;
constexpr uint16_t kSlotNamedTarget = 0x40;
constexpr uint16_t kSlotVideo = 0x80;
constexpr uint16_t kSlotCallerTexture = 0x200;
constexpr uint16_t kSlotVertexTexture = 0x400;
constexpr uint16_t kSlotSpecialKinds = 0xCF;
constexpr uint8_t kSlotNoStage = 255;

// The technique that shadow receivers switch to while the switch is on.
constexpr uint32_t kShadowReceiverTechnique = 0x3CE6CFAF;

struct bdMaterialConstant {
    const bdConstantDescriptor* descriptor;  // none when the shader has no constant of the name
    uint32_t nameHash;
    uint16_t offset;  // register offset into the pass's values and the shader's own registers
};

struct bdMaterialSlot {
    uint32_t textureHash;
    uint32_t targetHash;
    bdTexture* texture;
    bdRenderTarget* target;
    uint8_t stage;
    uint8_t addressing;
    uint8_t filter;
    uint16_t surface;
    uint16_t flags;
    uint32_t extra;
    uint32_t samplerLink;  // index into the shader's sampler table once linked, else the stored hash
    uint8_t linked;
};

struct bdMaterialPass {
    bdShader* vertexShader;
    bdShader* alternativeShader;
    bdShader* pixelShader;
    bdMaterialSlot* slots;
    bdRenderStateListEntry* states;
    uint16_t slotCount;
    uint16_t stateCount;
    uint16_t firstInstanceSlot;
    uint16_t firstInstanceRegister;
    uint8_t pixelStages;
    uint8_t vertexStages;
    uint16_t flags;
    bdMaterialConstant* vertexConstants;
    bdMaterialConstant* pixelConstants;
    uint16_t vertexConstantCount;
    uint16_t pixelConstantCount;
    bdRenderTarget* target;
    float clearDepth;
    uint32_t clearColour;
    float (*vertexValues)[4];
    uint16_t vertexValueCount;
    float (*pixelValues)[4];
    uint16_t pixelValueCount;
    uint16_t firstValue;
    uint16_t repeatCount;
};

struct bdMaterialTechnique {
    bdMaterialPass* passes;
    uint32_t nameHash;
    uint16_t passCount;
};

struct bdMaterial;
using bdMaterialPassCallback = int (*)(bdMaterial* material, int pass, void* drawContext, uintptr_t user);

struct bdMaterial {
    bkResource header;
    bdMaterialTechnique* techniques;
    bdRenderTarget* begunTarget;
    uint8_t techniqueCount;
    uint8_t technique;
    int16_t liveInstances;
    bdMaterialPassCallback passCallback;
    uintptr_t passUser;
    bdMaterialPassCallback endCallback;
    uintptr_t endUser;
    void* firstInstance;
    uint16_t flags;
    uint16_t maxPasses;
    uint16_t instanceRegisters;
    uint16_t instanceSlots;
    uint32_t instanceSize;
};

bkResource* bdFixupMaterialResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                    void* data, uint32_t dataSize);
// Builds the run-time material from a stored record; none when the record is refused or a
// named shader or pass render target is missing.
bdMaterial* bdFixupMaterial(const void* data, uint32_t dataSize, uint32_t nameHash);
int bdReleaseMaterialResource(bkResource* resource);

int bdSetMaterialTechnique(bdMaterial* material, int technique);

const bdMaterialConstant* bdFindMaterialVertexConstant(const bdMaterial* material, int technique, int pass,
                                                       uint32_t nameHash);
const bdMaterialConstant* bdFindMaterialPixelConstant(const bdMaterial* material, int technique, int pass,
                                                      uint32_t nameHash);
void bdSetMaterialConstantFloat(bdMaterial* material, int pass, const bdMaterialConstant* entry, float value);
void bdSetMaterialConstant(bdMaterial* material, int pass, const bdMaterialConstant* entry, const float* values);
void bdSetMaterialConstantVector(bdMaterial* material, int pass, const bdMaterialConstant* entry,
                                 const float (*vectors)[4], int count);
void bdGetMaterialConstant(const bdMaterial* material, int pass, const bdMaterialConstant* entry, float* out);
int bdGetMaterialPassFlaggedValues(const bdMaterial* material, int pass, const uint32_t* source, int sourceCount,
                                   uint32_t* out, int outCount);

// The shadow-receiver technique switch.
void bdSetShadowReceiverTechniqueSwitch(int on);
int bdGetShadowReceiverTechniqueSwitch();

// Bracket drawing with one material; both answer 0 while drawing is disabled.
int bdBeginMaterial(bdMaterial* material, void* instance, uint16_t flags);
int bdEndMaterial(bdMaterial* material, void* instance, int callEnd, int options);
bdMaterial* bdGetCurrentMaterial();

// A pass of the material's current technique: its textures and sampler settings, its render
// states (pushed with pass flag 0x40, set otherwise) and its shaders locked with their values.
// A shader already locked by an outer effect stays, and the pass's values do not reach it.
int bdBeginMaterialPass(bdMaterial* material, int pass, const uint32_t* values, int valueCount, void* drawContext);
int bdBeginMaterialPassInternal(void* instance, bdMaterial* material, int pass, int technique, const uint32_t* values,
                                int valueCount, void* drawContext);
int bdEndMaterialPass(void* instance, bdMaterial* material, int pass);
// Binds the pass's slot textures (a missing one shows white) and applies each stage's sampler
// settings only when they differ from those the material applied there last.
int bdBindPassTextures(bdMaterial* material, int pass, int technique, const uint32_t* values, int valueCount,
                       void* drawContext, int full, void* instance);
