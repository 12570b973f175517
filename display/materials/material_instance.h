#pragma once
// Material instances: per-object copies of a material's pass constants with their own
// technique, per-instance textures and render-state lists, linked into their material's list.

#include "display/materials/material.h"

#include <cstdint>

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

// Computes the instance layout over all techniques and passes (the material fix-up's last
// step): each pass's first instance register and slot, the totals and the instance size.
void bdComputeMaterialInstanceLayout(bdMaterial* material);

// The instance registers of a pass of the instance's technique; 0 for no such pass.
int bdGetInstancePassRegisters(bdMaterialInstance* instance, int pass, float (**vertex)[4], float (**pixel)[4]);
// Binds one per-instance value on a stage: a texture, or a render target's surface (the
// instance's index, or the slot's when the index has kInstanceSlotSurface); none shows white.
void bdBindInstanceValue(int stage, uintptr_t value, uint16_t surface, uint16_t slotSurface);
