#pragma once
// The light picker a forward-rendered model keeps: which of its materials take lights, where
// each keeps the parameter of each kind of light in its constant table, and the range of light
// slots the materials address per kind. The render prop makes one per model while its world
// renders forward.

#include "engine/render/draw_list_builder.h"
#include "maths/array.h"

#include <cstdint>

struct AllocParams;
struct bdMaterial;
class CQBehaviourLight;

constexpr int kLightPickerKinds = 4;
// The light parameters' name hashes, kinds 0 to 3, and the switch that lets a material take
// kinds 0 to 2.
constexpr uint32_t kLightPickerParameterHashes[kLightPickerKinds] = {0xba7ba769, 0xa7edc54c, 0xff1cb28f,
                                                                     0x8bd25e33};
constexpr uint32_t kLightPickerSwitchHash = 0xca3b2369;
// Registers a light of kinds 0 to 2 takes in its parameter's array.
constexpr uint32_t kLightPickerRegistersPerLight[3] = {2, 2, 4};
constexpr uint16_t kLightPickerAbsent = 0xFFFF;
constexpr uint8_t kLightPickerNoFirstSlot = 255;
// The groups a render prop's picker accepts: all twelve.
constexpr uint16_t kLightPickerAllGroups = 0xFFF;

struct LightPickerEntry {
    bdMaterial* material;
    uint16_t parameter[kLightPickerKinds];  // index in the constant table, or absent
    uint16_t lightSwitch;
};

struct LightPicker {
    // The lights of each kind chosen for the model's frame (the forward lighting fills them).
    CQArray<CQBehaviourLight*, ArrayAllocDefaultHeap> lights[kLightPickerKinds];
    uint16_t lightGroups = 0;
    uint16_t materialCount = 0;
    uint8_t firstSlot[kLightPickerKinds] = {kLightPickerNoFirstSlot, kLightPickerNoFirstSlot, kLightPickerNoFirstSlot,
                                            kLightPickerNoFirstSlot};
    uint8_t lastSlot[kLightPickerKinds] = {};

    LightPickerEntry* Entries() { return reinterpret_cast<LightPickerEntry*>(this + 1); }
};

// Whether a material whose constant table is `table` takes lights: it has the kind-3
// parameter, or the switch and one of the kind 0 to 2 parameters.
bool MaterialTakesLights(const uint8_t* table);

// The picker for the materials of each part (in part order, then material order), each read
// from its constant table (`tableOf`, null for the compiled material's object table); null
// when no material takes lights or the block cannot be allocated.
LightPicker* PickLights(const DrawListMaterials* parts, uint32_t partCount, uint16_t lightGroups,
                        const AllocParams* heap, const uint8_t* (*tableOf)(const bdMaterial*) = nullptr);
// Frees the picker the slot holds, if any, and clears the slot.
void DestroyLightPicker(LightPicker** slot);
