#pragma once
// Material instances: per-object copies of a material's pass constants with their own
// technique, per-instance textures and render-state lists, linked into their material's list;
// instance lists made in one block for a set of materials, and the instance variants of
// beginning a pass and of writing constants.

#include "display/materials/material.h"
#include "display/states/render_state_names.h"

#include <cstdint>

struct AllocParams;

// Instance flags.
constexpr uint8_t kInstancePixelValuesChanged = 0x1;
constexpr uint8_t kInstanceStorageOwned = 0x2;  // the owner's storage: deleting only unlinks
constexpr uint8_t kInstanceShadowTechnique = 0x4;

// A per-instance texture value with this bit is a render target, not a texture.
constexpr uintptr_t kInstanceValueTarget = 0x1;
// A surface index with this bit binds the slot's own surface index.
constexpr uint16_t kInstanceSlotSurface = 0x8000;

// A render-state list an instance applies around its passes (none: entries null).
struct bdInstanceStateList {
    const bdRenderStateListEntry* entries;
    int count;
};

struct bdMaterialInstance {
    bdMaterial* material;
    bdMaterialInstance* previous;
    bdMaterialInstance* next;
    uint8_t technique;
    uint8_t flags;
    bdInstanceStateList firstStates;   // pushed before the pass's render states
    bdInstanceStateList secondStates;  // pushed after them
    bdInstanceStateList endStates;     // applied when the instance's drawing ends
    uintptr_t* textures;               // per-instance slot values; none without such slots
    uint16_t* surfaces;
    float (*registers)[4];             // the instance constant registers, behind this record
};

struct bdMaterialInstanceList {
    uint32_t count;
    uint32_t lastFound;
    bdMaterialInstance** instances;
};

// Computes the instance layout over all techniques and passes (the material fix-up's last
// step): each pass's first instance register and slot, the totals and the instance size.
void bdComputeMaterialInstanceLayout(bdMaterial* material);

// None for no material, a material without an instance size, or without memory.
bdMaterialInstance* bdCreateMaterialInstance(bdMaterial* material);
void bdDeleteMaterialInstance(bdMaterialInstance* instance);
// One block for all: none for no materials. The allocation parameters default to "Material".
bdMaterialInstanceList* bdCreateMaterialInstanceList(bdMaterial* const* materials, int count,
                                                     const AllocParams* params);
void bdDeleteMaterialInstanceList(bdMaterialInstanceList* list);
// The list's instance of the material: the one after the last found first, so that items
// drawn in list order find theirs at once.
bdMaterialInstance* bdFindMaterialInstance(const bdMaterial* material, bdMaterialInstanceList* list);

void bdInitMaterialInstanceConstants(bdMaterialInstance* instance, int technique);
// The instance registers of a pass of the instance's technique; 0 for no such pass.
int bdGetInstancePassRegisters(bdMaterialInstance* instance, int pass, float (**vertex)[4], float (**pixel)[4]);
void bdGetMaterialInstanceConstant(const bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                   float* out);
void bdSetMaterialInstanceConstantArray(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                        const float* source);
void bdSetMaterialInstanceConstantFloat(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                        float value);
void bdSetMaterialInstanceConstant(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                   const float* values);

int bdBeginMaterialInstancePass(bdMaterialInstance* instance, int pass, const bdMaterialValue* values, int valueCount);
int bdEndMaterialInstancePass(bdMaterialInstance* instance, int pass);
// Binds the instance's per-instance textures of a pass again.
int bdBindMaterialPassTextures(bdMaterialInstance* instance, int pass);

// Binds one per-instance value on a stage: a texture, or a render target's surface (the
// instance's index, or the slot's when the index has kInstanceSlotSurface); none shows white.
void bdBindInstanceValue(int stage, uintptr_t value, uint16_t surface, uint16_t slotSurface);
