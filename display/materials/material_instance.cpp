#include "display/materials/material_instance.h"

#include "display/device/display_memory.h"
#include "display/device/display_record.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "platform/app/display_flags.h"

#include <cstring>

namespace {

constexpr uint16_t kNoInstanceSlot = 0xFFFF;
constexpr uint32_t kInstanceAlignment = 16;
constexpr int kPerObjectList = 3;
constexpr int kPerObjectByte = 6;

uint32_t RoundUp(uint32_t value, uint32_t to)
{
    return (value + to - 1) / to * to;
}

// The fixed part of an instance, so that its registers start 16-byte aligned.
constexpr uint32_t kFixedPart = (uint32_t(sizeof(bdMaterialInstance)) + kInstanceAlignment - 1) / kInstanceAlignment *
                                kInstanceAlignment;

bool NeedsPerObjectConstants(const bdShader* shader)
{
    return shader != nullptr && (shader->listCount[kPerObjectList] != 0 || shader->materialBytes[kPerObjectByte] != 0);
}

const bdMaterialPass* InstancePass(const bdMaterialInstance* instance, int pass)
{
    if (instance == nullptr || instance->material == nullptr)
        return nullptr;
    const bdMaterial* m = instance->material;
    if (instance->technique >= m->techniqueCount)
        return nullptr;
    const bdMaterialTechnique& t = m->techniques[instance->technique];
    return pass >= 0 && pass < t.passCount ? &t.passes[pass] : nullptr;
}

} // namespace

void bdComputeMaterialInstanceLayout(bdMaterial* material)
{
    uint32_t registers = 0;
    uint32_t slots = 0;
    for (int t = 0; t < material->techniqueCount; ++t) {
        bdMaterialTechnique& technique = material->techniques[t];
        for (int i = 0; i < technique.passCount; ++i) {
            bdMaterialPass& pass = technique.passes[i];
            pass.firstInstanceRegister = uint16_t(registers);
            if (pass.vertexConstantCount != 0)
                registers += pass.vertexValueCount;
            if (pass.pixelConstantCount != 0)
                registers += pass.pixelValueCount;
            uint32_t own = 0;
            for (int s = 0; s < pass.slotCount; ++s)
                own += (pass.slots[s].flags & kSlotInstanceTexture) != 0 ? 1 : 0;
            pass.firstInstanceSlot = own != 0 ? uint16_t(slots) : kNoInstanceSlot;
            slots += own;
            if (NeedsPerObjectConstants(pass.vertexShader) || NeedsPerObjectConstants(pass.alternativeShader) ||
                NeedsPerObjectConstants(pass.pixelShader)) {
                pass.flags |= kPassPerObjectConstants;
                material->flags |= kMaterialPerObjectConstants;
            }
        }
    }
    material->instanceRegisters = uint16_t(registers);
    material->instanceSlots = uint16_t(slots);
    // Registers, then the slot values, then their surface indexes padded to the values' size.
    const uint32_t surfaces = RoundUp(slots * uint32_t(sizeof(uint16_t)), uint32_t(sizeof(uintptr_t)));
    material->instanceSize = RoundUp(kFixedPart + registers * 16u + slots * uint32_t(sizeof(uintptr_t)) + surfaces,
                                     kInstanceAlignment);
}

int bdGetInstancePassRegisters(bdMaterialInstance* instance, int pass, float (**vertex)[4], float (**pixel)[4])
{
    const bdMaterialPass* p = InstancePass(instance, pass);
    if (p == nullptr || instance->registers == nullptr)
        return 0;
    float (*first)[4] = instance->registers + p->firstInstanceRegister;
    if (vertex != nullptr)
        *vertex = p->vertexConstantCount != 0 ? first : nullptr;
    if (pixel != nullptr)
        *pixel = p->pixelConstantCount != 0 ? first + (p->vertexConstantCount != 0 ? p->vertexValueCount : 0) : nullptr;
    return 1;
}

namespace {

AllocParams MaterialParams(const AllocParams* params)
{
    return params != nullptr ? *params : MemoryCategoryTable[kMemCategoryMaterial];
}

// Sets up an instance in storage of the material's instance size and links it at the head.
void InitInstance(bdMaterialInstance* instance, bdMaterial* material)
{
    std::memset(static_cast<void*>(instance), 0, material->instanceSize);
    instance->material = material;
    auto* bytes = reinterpret_cast<uint8_t*>(instance);
    instance->registers = reinterpret_cast<float(*)[4]>(bytes + kFixedPart);
    if (material->instanceSlots != 0) {
        instance->textures = reinterpret_cast<uintptr_t*>(bytes + kFixedPart + material->instanceRegisters * 16u);
        instance->surfaces = reinterpret_cast<uint16_t*>(instance->textures + material->instanceSlots);
    }
    instance->next = material->firstInstance;
    if (material->firstInstance != nullptr)
        material->firstInstance->previous = instance;
    material->firstInstance = instance;
    instance->technique = material->technique;
    for (int t = 0; t < material->techniqueCount; ++t)
        bdInitMaterialInstanceConstants(instance, t);
    ++material->liveInstances;
}

void Unlink(bdMaterialInstance* instance)
{
    bdMaterial* material = instance->material;
    if (instance->previous != nullptr)
        instance->previous->next = instance->next;
    else if (material != nullptr && material->firstInstance == instance)
        material->firstInstance = instance->next;
    if (instance->next != nullptr)
        instance->next->previous = instance->previous;
    instance->previous = instance->next = nullptr;
    if (material != nullptr)
        --material->liveInstances;
}

// Copies the entries' registers of one stage from the pass's values into the instance.
void CopyEntries(const bdMaterialConstant* entries, int count, float (*from)[4], uint16_t valueCount,
                 float (*into)[4])
{
    if (from == nullptr || into == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const bdConstantDescriptor* d = entries[i].descriptor;
        if (d == nullptr)
            continue;
        const uint32_t registers = uint32_t(d->elementCount) * d->registersPerElement;
        if (entries[i].offset + registers > valueCount)
            continue;
        std::memcpy(into[entries[i].offset], from[entries[i].offset], registers * 4 * sizeof(float));
    }
}

// The registers an entry addresses in the instance: vertex ones for vertex descriptors.
float* EntryRegisters(const bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry, bool vertexOnly,
                      uint32_t* registers)
{
    const bdMaterialPass* p = InstancePass(instance, pass);
    if (p == nullptr || entry == nullptr || entry->descriptor == nullptr || instance->registers == nullptr)
        return nullptr;
    const bdConstantDescriptor& d = *entry->descriptor;
    const bool vertex = vertexOnly || (d.flags & kConstantVertexStage) != 0;
    float (*first)[4] = instance->registers + p->firstInstanceRegister;
    float (*stage)[4] = nullptr;
    uint32_t available = 0;
    if (vertex && p->vertexConstantCount != 0) {
        stage = first;
        available = p->vertexValueCount;
    } else if (!vertex && p->pixelConstantCount != 0) {
        stage = first + (p->vertexConstantCount != 0 ? p->vertexValueCount : 0);
        available = p->pixelValueCount;
    }
    *registers = uint32_t(d.elementCount) * d.registersPerElement;
    if (stage == nullptr || entry->offset + *registers > available)
        return nullptr;
    return stage[entry->offset];
}

void MarkPixelWrite(bdMaterialInstance* instance, const bdMaterialConstant* entry)
{
    if ((entry->descriptor->flags & kConstantVertexStage) == 0)
        instance->flags |= kInstancePixelValuesChanged;
}

} // namespace

bdMaterialInstance* bdCreateMaterialInstance(bdMaterial* material)
{
    if (material == nullptr || material->instanceSize == 0)
        return nullptr;
    AllocParams params = MaterialParams(nullptr);
    auto* instance = static_cast<bdMaterialInstance*>(
        bkAlloc(material->instanceSize, &params, kAllocKindObject, kInstanceAlignment, __FILE__, __LINE__));
    if (instance == nullptr)
        return nullptr;
    InitInstance(instance, material);
    return instance;
}

void bdDeleteMaterialInstance(bdMaterialInstance* instance)
{
    if (instance == nullptr)
        return;
    const bool owned = (instance->flags & kInstanceStorageOwned) != 0;
    Unlink(instance);
    if (!owned)
        bkFree(instance, 0);
}

bdMaterialInstanceList* bdCreateMaterialInstanceList(bdMaterial* const* materials, int count, const AllocParams* params)
{
    if (materials == nullptr || count <= 0)
        return nullptr;
    const uint32_t head = RoundUp(uint32_t(sizeof(bdMaterialInstanceList)) + uint32_t(count) * sizeof(void*),
                                  kInstanceAlignment);
    uint64_t total = head;
    for (int i = 0; i < count; ++i)
        total += materials[i] != nullptr ? materials[i]->instanceSize : 0;
    AllocParams allocation = MaterialParams(params);
    auto* bytes = static_cast<uint8_t*>(
        bkAlloc(size_t(total), &allocation, kAllocKindObject, kInstanceAlignment, __FILE__, __LINE__));
    if (bytes == nullptr)
        return nullptr;
    auto* list = reinterpret_cast<bdMaterialInstanceList*>(bytes);
    list->count = uint32_t(count);
    // So that the first search tries the first instance.
    list->lastFound = uint32_t(count - 1);
    list->instances = reinterpret_cast<bdMaterialInstance**>(bytes + sizeof(bdMaterialInstanceList));
    uint32_t at = head;
    for (int i = 0; i < count; ++i) {
        bdMaterial* material = materials[i];
        list->instances[i] = nullptr;
        if (material == nullptr || material->instanceSize == 0)
            continue;
        auto* instance = reinterpret_cast<bdMaterialInstance*>(bytes + at);
        InitInstance(instance, material);
        // The list's block holds it: deleting one alone must not free it.
        instance->flags |= kInstanceStorageOwned;
        list->instances[i] = instance;
        at += material->instanceSize;
    }
    return list;
}

void bdDeleteMaterialInstanceList(bdMaterialInstanceList* list)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < list->count; ++i) {
        bdMaterialInstance* instance = list->instances[i];
        if (instance != nullptr && instance->material != nullptr)
            Unlink(instance);
    }
    bkFree(list, 0);
}

bdMaterialInstance* bdFindMaterialInstance(const bdMaterial* material, bdMaterialInstanceList* list)
{
    if (material == nullptr || list == nullptr || list->count == 0)
        return nullptr;
    const uint32_t next = list->lastFound + 1 < list->count ? list->lastFound + 1 : 0;
    bdMaterialInstance* candidate = list->instances[next];
    if (candidate != nullptr && candidate->material == material) {
        list->lastFound = next;
        return candidate;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->instances[i] != nullptr && list->instances[i]->material == material) {
            list->lastFound = i;
            return list->instances[i];
        }
    }
    return nullptr;
}

void bdInitMaterialInstanceConstants(bdMaterialInstance* instance, int technique)
{
    if (instance == nullptr || instance->material == nullptr || technique < 0 ||
        technique >= instance->material->techniqueCount || instance->registers == nullptr)
        return;
    const bdMaterialTechnique& t = instance->material->techniques[technique];
    for (int i = 0; i < t.passCount; ++i) {
        const bdMaterialPass& p = t.passes[i];
        float (*first)[4] = instance->registers + p.firstInstanceRegister;
        if (p.vertexConstantCount != 0 && p.vertexShader != nullptr && p.vertexShader->own.count != 0)
            CopyEntries(p.vertexConstants, p.vertexConstantCount, p.vertexValues, p.vertexValueCount, first);
        if (p.pixelConstantCount != 0 && p.pixelShader != nullptr && p.pixelShader->own.count != 0)
            CopyEntries(p.pixelConstants, p.pixelConstantCount, p.pixelValues, p.pixelValueCount,
                        first + (p.vertexConstantCount != 0 ? p.vertexValueCount : 0));
    }
}

void bdGetMaterialInstanceConstant(const bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                   float* out)
{
    uint32_t registers = 0;
    if (const float* from = EntryRegisters(instance, pass, entry, true, &registers))
        std::memcpy(out, from, registers * 4 * sizeof(float));
}

void bdSetMaterialInstanceConstantArray(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                        const float* source)
{
    uint32_t registers = 0;
    if (entry == nullptr || entry->descriptor == nullptr || (entry->descriptor->flags & kConstantVertexStage) != 0)
        return;
    if (float* into = EntryRegisters(instance, pass, entry, false, &registers)) {
        std::memcpy(into, source, registers * 4 * sizeof(float));
        MarkPixelWrite(instance, entry);
    }
}

void bdSetMaterialInstanceConstantFloat(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                        float value)
{
    uint32_t registers = 0;
    if (float* into = EntryRegisters(instance, pass, entry, false, &registers)) {
        into[0] = value;
        MarkPixelWrite(instance, entry);
    }
}

void bdSetMaterialInstanceConstant(bdMaterialInstance* instance, int pass, const bdMaterialConstant* entry,
                                   const float* values)
{
    uint32_t registers = 0;
    if (float* into = EntryRegisters(instance, pass, entry, false, &registers)) {
        std::memcpy(into, values, 4 * sizeof(float));
        MarkPixelWrite(instance, entry);
    }
}

int bdBeginMaterialInstancePass(bdMaterialInstance* instance, int pass, const bdMaterialValue* values, int valueCount)
{
    if ((bdDisplay().flags & kDisplayFlagNoRendering) != 0 || instance == nullptr || instance->material == nullptr)
        return 0;
    return bdBeginMaterialPassInternal(instance, instance->material, pass, instance->technique, values, valueCount,
                                       nullptr);
}

int bdEndMaterialInstancePass(bdMaterialInstance* instance, int pass)
{
    if (instance == nullptr)
        return 0;
    return bdEndMaterialPass(instance, instance->material, pass);
}

int bdBindMaterialPassTextures(bdMaterialInstance* instance, int pass)
{
    const bdMaterialPass* p = InstancePass(instance, pass);
    if (p == nullptr || instance->textures == nullptr)
        return 0;
    if ((p->flags & kPassInstanceSlots) == 0 || p->firstInstanceSlot == kNoInstanceSlot)
        return 1;
    int next = p->firstInstanceSlot;
    for (int s = 0; s < p->slotCount; ++s) {
        const bdMaterialSlot& slot = p->slots[s];
        if ((slot.flags & kSlotInstanceTexture) == 0)
            continue;
        if (next >= instance->material->instanceSlots)
            break;
        if (slot.stage != kSlotNoStage) {
            const int stage = (slot.flags & kSlotVertexTexture) != 0 ? kPixelTextureStages + slot.stage : slot.stage;
            bdBindInstanceValue(stage, instance->textures[next], instance->surfaces[next], slot.surface);
        }
        ++next;
    }
    return 1;
}
