#pragma once
// Materials (resource type 16): techniques of passes, each pass naming its shaders, texture
// slots, render states, an optional render target with a clear and the values of its shader
// constants. The stored record keeps its bytes; its fix-up builds the run-time material below
// with every address resolved, so nothing is written into the package's 32-bit fields.

#include "display/states/render_state_names.h"

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

struct bdShader;
struct bdTexture;
struct bdRenderTarget;
struct bdConstantDescriptor;
struct bdMaterialInstance;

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
// The slot name that binds the projected texture.
constexpr uint32_t kProjectedTextureName = 0x4DB7B8DE;
// Option of bdEndMaterial: the render target current at the end stays current.
constexpr int kEndKeepTarget = 0x2;

// A caller's per-item value: a texture record's address for slots that take their texture
// from the caller (0 or 1: none, drawn white).
using bdMaterialValue = uintptr_t;

// What the drawing of one mesh tells the materials: whether a mesh is drawn, the vertex
// format numbers of its vertex streams, and its texture list (slot kind 0x1 binds the last).
struct bdDrawContext {
    int drawsMesh;
    const uint8_t* streamFormats;
    int streamCount;
    bdTexture* const* textures;
    int textureCount;
};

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
    bdMaterialInstance* firstInstance;
    uint16_t flags;
    uint16_t maxPasses;
    uint16_t instanceRegisters;
    uint16_t instanceSlots;
    uint32_t instanceSize;
    void* compiled;  // the render back end's compiled record while one is live
};

bkResource* bdFixupMaterialResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                    void* data, uint32_t dataSize);
// Builds the run-time material from a stored record; none when the record is refused or a
// named shader or pass render target is missing.
bdMaterial* bdFixupMaterial(const void* data, uint32_t dataSize, uint32_t nameHash);
int bdReleaseMaterialResource(bkResource* resource);

int bdSetMaterialTechnique(bdMaterial* material, int technique);

// Animated textures: every slot texture of more than one frame, in every pass of every
// technique, shows frame `frame` (taken round its frame count) or the frame its own durations
// give for `time`. Non-zero when the material has any such texture.
int bdSetMaterialTextureFrame(bdMaterial* material, int frame);
int bdAnimateMaterialTextures(bdMaterial* material, int time);

const bdMaterialConstant* bdFindMaterialVertexConstant(const bdMaterial* material, int technique, int pass,
                                                       uint32_t nameHash);
const bdMaterialConstant* bdFindMaterialPixelConstant(const bdMaterial* material, int technique, int pass,
                                                      uint32_t nameHash);
void bdSetMaterialConstantFloat(bdMaterial* material, int pass, const bdMaterialConstant* entry, float value);
void bdSetMaterialConstant(bdMaterial* material, int pass, const bdMaterialConstant* entry, const float* values);
void bdSetMaterialConstantVector(bdMaterial* material, int pass, const bdMaterialConstant* entry,
                                 const float (*vectors)[4], int count);
void bdGetMaterialConstant(const bdMaterial* material, int pass, const bdMaterialConstant* entry, float* out);
int bdGetMaterialPassFlaggedValues(const bdMaterial* material, int pass, const bdMaterialValue* source,
                                   int sourceCount, bdMaterialValue* out, int outCount);

// The shadow-receiver technique switch.
void bdSetShadowReceiverTechniqueSwitch(int on);
int bdGetShadowReceiverTechniqueSwitch();

// Bracket drawing with one material; both answer 0 while drawing is disabled. Unless given
// kEndKeepTarget, the end makes the render target current at the begin current again.
int bdBeginMaterial(bdMaterial* material, bdMaterialInstance* instance, uint16_t flags);
int bdEndMaterial(bdMaterial* material, bdMaterialInstance* instance, int callEnd, int options);
bdMaterial* bdGetCurrentMaterial();

// Ends a material begun with an instance, as the batch loops do (the display's and the actor
// library's): through the model instances' end, which the engine installs and which also
// applies the instance's end render-state list. Without one installed the material ends with
// its end callback and the instance's end list is set. Options are bdEndMaterial's.
using bdMaterialInstanceEnd = int (*)(bdMaterialInstance* instance, int options);
// Installs the end (null: the display's own); answers the one installed before.
bdMaterialInstanceEnd bdSetMaterialInstanceEnd(bdMaterialInstanceEnd end);
int bdEndMaterialInstance(bdMaterialInstance* instance, int options);

// A pass of the material's current technique: the screen copy refreshed when a slot samples
// it, its render target made current (the frame's target, or its own cleared), its textures
// and sampler settings, its render states (pushed with pass flag 0x40, set otherwise) and its
// shaders locked with their values and automatic constants. A shader already locked by an
// outer effect stays, and the pass's values do not reach it.
int bdBeginMaterialPass(bdMaterial* material, int pass, const bdMaterialValue* values, int valueCount,
                        const bdDrawContext* context);
int bdBeginMaterialPassDefault(bdMaterial* material, int pass, const bdMaterialValue* values, int valueCount);
int bdBeginMaterialPassInternal(bdMaterialInstance* instance, bdMaterial* material, int pass, int technique,
                                const bdMaterialValue* values, int valueCount, const bdDrawContext* context);
int bdEndMaterialPass(bdMaterialInstance* instance, bdMaterial* material, int pass);
// Binds the pass's slot textures (a missing one shows white) and applies each stage's sampler
// settings only when they differ from those a material applied there last.
int bdBindPassTextures(bdMaterial* material, int pass, int technique, const bdMaterialValue* values, int valueCount,
                       const bdDrawContext* context, int full, bdMaterialInstance* instance);

// The screen copy ("Copy Back Buffer Texture"): made at the back buffer's size when missing or
// when the current render target is not the one it was copied from, then filled from it.
int bdCopyBackBufferTexture();
bdRenderTarget* bdGetScreenCopyTarget();
void bdDeleteScreenCopy();
// The target that passes drawing into the frame use.
bdRenderTarget* bdGetPostProcessPipelineTarget(void* pipeline);

// The projected texture that slots named kProjectedTextureName bind (none: nothing bound).
void bdSetProjectedTexture(bdTexture* texture);
bdTexture* bdGetProjectedTexture();
// How slots of kind 0x80 find the current frame of a video by name hash; installed by the
// layer that plays videos (none: the slot shows white).
using bdVideoTextureLookup = bdTexture* (*)(uint32_t nameHash);
void bdSetVideoTextureLookup(bdVideoTextureLookup lookup);
bdVideoTextureLookup bdGetVideoTextureLookup();
