#include "display/materials/material_instance.h"

#include "display/shaders/shader.h"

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
