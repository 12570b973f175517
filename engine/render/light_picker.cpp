#include "engine/render/light_picker.h"

#include "display/materials/material.h"
#include "engine/render/compiled_material.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kLightKindWithoutSlots = 3;

const uint8_t* CompiledObjectTable(const bdMaterial* material)
{
    if (material == nullptr || material->compiled == nullptr)
        return nullptr;
    return CompiledMaterial::ConstantTableOf(static_cast<const RenderCommand*>(material->compiled), kLevelObject);
}

uint16_t IndexOf(const uint8_t* table, uint32_t hash)
{
    return table != nullptr ? uint16_t(ConstantTable::Find(table, hash)) : kLightPickerAbsent;
}

} // namespace

bool MaterialTakesLights(const uint8_t* table)
{
    if (table == nullptr)
        return false;
    if (IndexOf(table, kLightPickerParameterHashes[kLightKindWithoutSlots]) != kLightPickerAbsent)
        return true;
    if (IndexOf(table, kLightPickerSwitchHash) == kLightPickerAbsent)
        return false;
    for (uint32_t kind = 0; kind < kLightKindWithoutSlots; ++kind)
        if (IndexOf(table, kLightPickerParameterHashes[kind]) != kLightPickerAbsent)
            return true;
    return false;
}

LightPicker* PickLights(const DrawListMaterials* parts, uint32_t partCount, uint16_t lightGroups,
                        const AllocParams* heap, const uint8_t* (*tableOf)(const bdMaterial*))
{
    if (tableOf == nullptr)
        tableOf = CompiledObjectTable;
    uint32_t count = 0;
    for (uint32_t p = 0; p < partCount; ++p)
        for (uint32_t m = 0; m < parts[p].count; ++m)
            count += MaterialTakesLights(tableOf(parts[p].materials[m])) ? 1 : 0;
    if (count == 0 || count > 0xFFFF)
        return nullptr;
    AllocParams params;
    CopyAllocationDescriptor(&params, heap != nullptr ? heap : &MemoryCategoryTable[kMemCategoryDefault]);
    params.category = "Light Picker";
    void* block = bkAlloc(sizeof(LightPicker) + count * sizeof(LightPickerEntry), &params, kAllocKindRaw,
                          alignof(LightPicker), __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    auto* picker = new (block) LightPicker;
    picker->lightGroups = lightGroups;
    picker->materialCount = uint16_t(count);
    LightPickerEntry* entry = picker->Entries();
    for (uint32_t p = 0; p < partCount; ++p) {
        for (uint32_t m = 0; m < parts[p].count; ++m) {
            bdMaterial* material = parts[p].materials[m];
            const uint8_t* table = tableOf(material);
            if (!MaterialTakesLights(table))
                continue;
            entry->material = material;
            for (uint32_t kind = 0; kind < kLightPickerKinds; ++kind)
                entry->parameter[kind] = IndexOf(table, kLightPickerParameterHashes[kind]);
            entry->lightSwitch = IndexOf(table, kLightPickerSwitchHash);
            for (uint32_t kind = 0; kind < kLightKindWithoutSlots; ++kind) {
                uint32_t low = 0;
                uint32_t high = 0;
                if (ConstantTable::GetSizeRange(table, entry->parameter[kind], &low, &high) == 0)
                    continue;
                const uint32_t per = kLightPickerRegistersPerLight[kind];
                picker->firstSlot[kind] = uint8_t(std::min<uint32_t>(picker->firstSlot[kind], low / per));
                picker->lastSlot[kind] = uint8_t(std::min<uint32_t>(
                    kLightPickerNoFirstSlot, std::max<uint32_t>(picker->lastSlot[kind], high / per)));
            }
            if (entry->parameter[kLightKindWithoutSlots] != kLightPickerAbsent)
                picker->firstSlot[kLightKindWithoutSlots] = picker->lastSlot[kLightKindWithoutSlots] = 1;
            ++entry;
        }
    }
    return picker;
}

void DestroyLightPicker(LightPicker** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    LightPicker* picker = *slot;
    for (int kind = kLightPickerKinds - 1; kind >= 0; --kind) {
        picker->lights[kind].Clear();
        picker->lights[kind].Reserve(0);
    }
    picker->~LightPicker();
    bkFree(picker, 1);
    *slot = nullptr;
}
