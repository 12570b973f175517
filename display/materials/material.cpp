#include "display/materials/material.h"

#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/materials/material_instance.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

int g_shadowReceiverSwitch = 0;
bdMaterial* g_current = nullptr;
int g_drawingMaterial = 0;
int g_begunTechnique = 0;
int g_passLockedVertex = 0;
int g_passLockedPixel = 0;
bdTexture* g_projected = nullptr;
bdVideoTextureLookup g_videoLookup = nullptr;
// The shared screen copy and the target it was last copied from.
bdRenderTarget* g_screenCopy = nullptr;
bdRenderTarget* g_screenCopySource = nullptr;

constexpr char kScreenCopyName[] = "Copy Back Buffer Texture";
constexpr uint8_t kScreenCopyFilter = 2;
constexpr int kOpaqueAlpha = 127;
constexpr uint32_t kBindFrameTargetOptions = 0x0C000000;
constexpr uint32_t kBindTargetAsTexture = 0x4000;
// Keys carry this bit so that no settings give the stage's "none".
constexpr uint32_t kStageKeyValid = 0x80000000u;
// Caller values up to this one stand for "no texture".
constexpr bdMaterialValue kNoCallerTexture = 1;
constexpr uint16_t kNoInstanceSlot = 0xFFFF;

bool DrawingDisabled()
{
    return (bdDisplay().flags & kDisplayFlagNoRendering) != 0;
}

// The stored bytes, with every read checked against the block.
struct Reader {
    const uint8_t* bytes;
    uint32_t size;

    bool Fits(uint32_t offset, uint64_t count, uint32_t elementSize) const
    {
        return uint64_t(offset) + count * elementSize <= size;
    }
    uint8_t U8(uint32_t at) const { return bytes[at]; }
    uint16_t U16(uint32_t at) const { return bkReadU16(bytes, at); }
    uint32_t U32(uint32_t at) const { return bkReadU32(bytes, at); }
    float F32(uint32_t at) const
    {
        const uint32_t bits = U32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

void FreePass(bdMaterialPass& pass)
{
    delete[] pass.slots;
    delete[] pass.states;
    delete[] pass.vertexConstants;
    delete[] pass.pixelConstants;
    delete[] pass.vertexValues;
    delete[] pass.pixelValues;
}

void FreeParts(bdMaterial* material)
{
    for (int t = 0; t < material->techniqueCount; ++t) {
        bdMaterialTechnique& technique = material->techniques[t];
        for (int p = 0; p < technique.passCount; ++p)
            FreePass(technique.passes[p]);
        delete[] technique.passes;
    }
    delete[] material->techniques;
    material->techniques = nullptr;
    material->techniqueCount = 0;
}

bdShader* FindShader(uint32_t nameHash, int type)
{
    return reinterpret_cast<bdShader*>(bkFindResource(nameHash, type, bkGetLanguage()));
}

const bdConstantDescriptor* FindDescriptor(const bdShader* shader, uint32_t nameHash)
{
    if (shader == nullptr)
        return nullptr;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        if (shader->descriptors[i].nameHash == nameHash)
            return &shader->descriptors[i];
    }
    return nullptr;
}

uint32_t DescriptorRegisters(const bdConstantDescriptor& d)
{
    return uint32_t(d.elementCount) * uint32_t(d.registersPerElement);
}

// Entries whose descriptor would reach past the pass's values or the shader's own registers
// are left without one, so a write through them stays inside both.
const char* ReadConstants(const Reader& r, uint32_t at, uint16_t count, const bdShader* shader,
                          uint16_t valueCount, bdMaterialConstant** out)
{
    if (count == 0)
        return nullptr;
    if (!r.Fits(at, count, kStoredConstantEntrySize))
        return "constant entries outside the record";
    *out = new (std::nothrow) bdMaterialConstant[count]();
    if (*out == nullptr)
        return "no memory";
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t entry = at + i * kStoredConstantEntrySize;
        bdMaterialConstant& c = (*out)[i];
        c.nameHash = r.U32(entry);
        c.offset = r.U16(entry + 6);
        const bdConstantDescriptor* d = FindDescriptor(shader, c.nameHash);
        if (d != nullptr) {
            const uint32_t end = uint32_t(c.offset) + DescriptorRegisters(*d);
            const uint32_t own = shader->own.count;
            if (end > valueCount || end > own)
                d = nullptr;
        }
        c.descriptor = d;
    }
    return nullptr;
}

const char* ReadValues(const Reader& r, uint32_t at, uint16_t count, float (**out)[4])
{
    if (count == 0)
        return nullptr;
    if (!r.Fits(at, count, kStoredValueRegisterSize))
        return "constant values outside the record";
    *out = new (std::nothrow) float[count][4];
    if (*out == nullptr)
        return "no memory";
    for (uint16_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            (*out)[i][c] = r.F32(at + i * kStoredValueRegisterSize + uint32_t(c) * 4);
    return nullptr;
}

void LinkSampler(bdMaterialSlot& slot, int index, const bdShader* shader, uint32_t storedHash)
{
    slot.samplerLink = storedHash;
    slot.linked = 0;
    if (shader == nullptr || shader->samplers == nullptr)
        return;
    if (index < shader->samplerCount && shader->samplers[index].nameHash == storedHash) {
        slot.samplerLink = uint32_t(index);
        slot.linked = 1;
        return;
    }
    for (int i = 0; i < shader->samplerCount; ++i) {
        if (shader->samplers[i].nameHash == storedHash) {
            slot.samplerLink = uint32_t(i);
            slot.linked = 1;
            return;
        }
    }
}

const char* ReadSlots(const Reader& r, uint32_t at, bdMaterialPass& pass)
{
    if (pass.slotCount == 0)
        return nullptr;
    if (!r.Fits(at, pass.slotCount, kStoredSlotSize))
        return "texture slots outside the record";
    pass.slots = new (std::nothrow) bdMaterialSlot[pass.slotCount]();
    if (pass.slots == nullptr)
        return "no memory";
    for (uint16_t i = 0; i < pass.slotCount; ++i) {
        const uint32_t s = at + i * kStoredSlotSize;
        bdMaterialSlot& slot = pass.slots[i];
        slot.textureHash = r.U32(s);
        slot.targetHash = r.U32(s + 4);
        slot.stage = r.U8(s + 13);
        slot.addressing = r.U8(s + 14);
        slot.filter = r.U8(s + 15);
        slot.surface = r.U16(s + 16);
        slot.flags = r.U16(s + 18);
        slot.extra = r.U32(s + 20);
        const bool vertexStage = (slot.flags & kSlotVertexTexture) != 0;
        if (slot.stage != kSlotNoStage) {
            const int limit = vertexStage ? kTextureStages - kPixelTextureStages : kPixelTextureStages;
            if (slot.stage >= limit)
                return "texture stage out of range";
            uint8_t& count = vertexStage ? pass.vertexStages : pass.pixelStages;
            if (count < slot.stage + 1)
                count = uint8_t(slot.stage + 1);
        }
        if ((slot.flags & kSlotSpecialKinds) != 0)
            pass.flags |= kPassSpecialSlots;
        if ((slot.flags & kSlotInstanceTexture) != 0)
            pass.flags |= kPassInstanceSlots;
        if ((slot.flags & kSlotScreenCopy) != 0)
            pass.flags |= kPassScreenCopy;
        else if ((slot.flags & kSlotNamedTarget) != 0 && slot.targetHash != 0)
            slot.target = reinterpret_cast<bdRenderTarget*>(bkFindResource(slot.targetHash, kResourceRNDT,
                                                                           bkGetLanguage()));
        if (slot.textureHash != 0 && (slot.flags & kSlotCallerTexture) == 0) {
            slot.texture = bdFindTextureResource(slot.textureHash);
            if (slot.texture == nullptr)
                slot.texture = bdGetWhiteTexture();
        }
        LinkSampler(slot, i, vertexStage ? pass.vertexShader : pass.pixelShader, r.U32(s + 24));
    }
    return nullptr;
}

const char* ReadPass(const Reader& r, uint32_t at, bdMaterialPass& pass)
{
    pass.flags = uint16_t(r.U16(at + 42) & ~(kPassScreenCopy | kPassSpecialSlots | kPassActive | kPassInstanceSlots |
                                             kPassPixelVersionUnsupported));
    const uint32_t vertexHash = r.U32(at + 0);
    const uint32_t alternativeHash = r.U32(at + 8);
    const uint32_t pixelHash = r.U32(at + 16);
    if (vertexHash != 0 && (pass.vertexShader = FindShader(vertexHash, kResourceVSHR)) == nullptr)
        return "vertex shader not loaded";
    if (alternativeHash != 0) {
        if ((pass.alternativeShader = FindShader(alternativeHash, kResourceVSHR)) == nullptr)
            return "alternative vertex shader not loaded";
        pass.alternativeShader->flags |= kShaderSkinnedAlternative;
    }
    if (pixelHash != 0) {
        if ((pass.pixelShader = FindShader(pixelHash, kResourcePSHR)) == nullptr)
            return "pixel shader not loaded";
        const uint32_t supported = bdDisplay().pixelShaderVersion;
        const uint32_t wanted = 0xFFFF0000u | uint32_t(pass.pixelShader->versionMajor) << 8 |
                                pass.pixelShader->versionMinor;
        if (supported != 0 && wanted > supported)
            pass.flags |= kPassPixelVersionUnsupported;
    }

    pass.stateCount = r.U16(at + 34);
    if (pass.stateCount != 0) {
        const uint32_t statesAt = r.U32(at + 28);
        if (!r.Fits(statesAt, pass.stateCount, kStoredStateEntrySize))
            return "render states outside the record";
        pass.states = new (std::nothrow) bdRenderStateListEntry[pass.stateCount];
        if (pass.states == nullptr)
            return "no memory";
        for (uint16_t i = 0; i < pass.stateCount; ++i) {
            const uint32_t e = statesAt + i * kStoredStateEntrySize;
            pass.states[i] = {int32_t(r.U32(e)), int32_t(r.U32(e + 4)), int32_t(r.U32(e + 8))};
        }
    }

    pass.vertexValueCount = r.U16(at + 84);
    pass.pixelValueCount = r.U16(at + 100);
    if (const char* bad = ReadValues(r, r.U32(at + 80), pass.vertexValueCount, &pass.vertexValues))
        return bad;
    if (const char* bad = ReadValues(r, r.U32(at + 96), pass.pixelValueCount, &pass.pixelValues))
        return bad;
    pass.vertexConstantCount = r.U16(at + 52);
    pass.pixelConstantCount = r.U16(at + 54);
    if (const char* bad = ReadConstants(r, r.U32(at + 44), pass.vertexConstantCount, pass.vertexShader,
                                        pass.vertexValueCount, &pass.vertexConstants))
        return bad;
    if (const char* bad = ReadConstants(r, r.U32(at + 48), pass.pixelConstantCount, pass.pixelShader,
                                        pass.pixelValueCount, &pass.pixelConstants))
        return bad;

    const uint32_t targetHash = r.U32(at + 64);
    if (targetHash != 0) {
        pass.target = reinterpret_cast<bdRenderTarget*>(bkFindResource(targetHash, kResourceRNDT, bkGetLanguage()));
        if (pass.target == nullptr)
            return "pass render target not loaded";
    }
    pass.clearDepth = r.F32(at + 72);
    pass.clearColour = r.U32(at + 76);
    pass.firstValue = r.U16(at + 114);
    pass.repeatCount = r.U16(at + 116);
    pass.firstInstanceSlot = 0xFFFF;

    pass.slotCount = r.U16(at + 32);
    return ReadSlots(r, r.U32(at + 24), pass);
}

const char* ReadMaterial(const Reader& r, bdMaterial* m)
{
    if (r.size < kMaterialRecordSize)
        return "record too short";
    // The count is the material's only once its techniques exist, so a refusal frees only
    // what was made.
    const uint8_t count = r.U8(kMaterialRecordTechniqueCount);
    m->technique = r.U8(kMaterialRecordTechnique);
    m->flags = uint16_t(r.U16(kMaterialRecordFlags) & ~kMaterialTexturesBound);
    if (count == 0)
        return nullptr;
    const uint32_t techniquesAt = r.U32(kMaterialRecordTechniques);
    if (!r.Fits(techniquesAt, count, kStoredTechniqueSize))
        return "techniques outside the record";
    m->techniques = new (std::nothrow) bdMaterialTechnique[count]();
    if (m->techniques == nullptr)
        return "no memory";
    m->techniqueCount = count;
    for (int t = 0; t < count; ++t) {
        const uint32_t at = techniquesAt + uint32_t(t) * kStoredTechniqueSize;
        bdMaterialTechnique& technique = m->techniques[t];
        technique.nameHash = r.U32(at + 4);
        const uint16_t passCount = r.U16(at + 8);
        if (passCount == 0)
            continue;
        const uint32_t passesAt = r.U32(at);
        if (!r.Fits(passesAt, passCount, kStoredPassSize))
            return "passes outside the record";
        technique.passes = new (std::nothrow) bdMaterialPass[passCount]();
        if (technique.passes == nullptr)
            return "no memory";
        technique.passCount = passCount;
        if (passCount > m->maxPasses)
            m->maxPasses = passCount;
        for (uint16_t p = 0; p < passCount; ++p) {
            if (const char* bad = ReadPass(r, passesAt + p * kStoredPassSize, technique.passes[p]))
                return bad;
        }
    }
    if (m->technique >= m->techniqueCount)
        m->technique = 0;
    bdComputeMaterialInstanceLayout(m);
    return nullptr;
}

const bdMaterialPass* PassOf(const bdMaterial* material, int technique, int pass)
{
    if (material == nullptr || technique < 0 || technique >= material->techniqueCount)
        return nullptr;
    const bdMaterialTechnique& t = material->techniques[technique];
    if (pass < 0 || pass >= t.passCount)
        return nullptr;
    return &t.passes[pass];
}

const bdMaterialConstant* FindEntry(const bdMaterialConstant* entries, int count, uint32_t nameHash)
{
    for (int i = 0; i < count; ++i) {
        if (entries[i].descriptor != nullptr && entries[i].descriptor->nameHash == nameHash)
            return &entries[i];
    }
    return nullptr;
}

void WriteRegisters(bdMaterial* material, int pass, const bdMaterialConstant* entry, const float* values,
                    uint32_t registers, bool firstOnly)
{
    bdMaterialPass* p = const_cast<bdMaterialPass*>(PassOf(material, material != nullptr ? material->technique : 0, pass));
    if (p == nullptr || entry == nullptr || entry->descriptor == nullptr)
        return;
    const bdConstantDescriptor& d = *entry->descriptor;
    const bool vertex = (d.flags & kConstantVertexStage) != 0;
    float(*target)[4] = vertex ? p->vertexValues : p->pixelValues;
    const uint32_t available = vertex ? p->vertexValueCount : p->pixelValueCount;
    const uint32_t limit = DescriptorRegisters(d);
    if (registers > limit)
        registers = limit;
    if (target == nullptr || entry->offset + registers > available)
        return;
    auto store = [&](float(*into)[4], uint32_t capacity) {
        if (into == nullptr || entry->offset + registers > capacity)
            return;
        if (firstOnly)
            into[entry->offset][0] = values[0];
        else
            std::memcpy(into[entry->offset], values, registers * 4 * sizeof(float));
    };
    store(target, available);
    if ((d.flags & kConstantMaterialValue) != 0) {
        bdShader* shader = vertex ? p->vertexShader : p->pixelShader;
        if (shader != nullptr)
            store(shader->own.storage, shader->own.count);
        if (vertex && p->alternativeShader != nullptr)
            store(p->alternativeShader->own.storage, p->alternativeShader->own.count);
    }
}

void ReleasePassLocks()
{
    if (g_passLockedVertex != 0)
        bdSetVertexShaderRef(nullptr, 0, 1);
    if (g_passLockedPixel != 0)
        bdSetPixelShaderRef(nullptr, 0, 1);
    g_passLockedVertex = g_passLockedPixel = 0;
}

// Copies the pass's values into the shader's own registers, except those written at once.
void CopyPassValues(bdShader* shader, const bdMaterialConstant* entries, int count, float (*values)[4],
                    uint16_t valueCount)
{
    if (shader == nullptr || shader->own.storage == nullptr || values == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const bdConstantDescriptor* d = entries[i].descriptor;
        if (d == nullptr || (d->flags & kConstantMaterialValue) != 0)
            continue;
        const uint32_t registers = DescriptorRegisters(*d);
        if (entries[i].offset + registers > valueCount || entries[i].offset + registers > shader->own.count)
            continue;
        std::memcpy(shader->own.storage[entries[i].offset], values[entries[i].offset], registers * 4 * sizeof(float));
    }
    bdMarkAllShaderConstantsDirty(shader);
}

int SelectTechniqueByHash(bdMaterial* material, uint32_t nameHash)
{
    for (int t = 0; t < material->techniqueCount; ++t) {
        if (material->techniques[t].nameHash == nameHash)
            return t;
    }
    return -1;
}

} // namespace

bdMaterial* bdFixupMaterial(const void* data, uint32_t dataSize, uint32_t nameHash)
{
    if (data == nullptr)
        return nullptr;
    auto* material = reinterpret_cast<bdMaterial*>(bkAllocateResource(sizeof(bdMaterial)));
    if (material == nullptr)
        return nullptr;
    std::memset(static_cast<void*>(reinterpret_cast<uint8_t*>(material) + sizeof(bkResource)), 0,
                sizeof(bdMaterial) - sizeof(bkResource));
    material->header.typeIndex = kResourceMTRL;
    material->header.nameHash = nameHash;
    const Reader reader{static_cast<const uint8_t*>(data), dataSize};
    if (const char* bad = ReadMaterial(reader, material)) {
        bkMessage("bdFixupMaterial: %08x refused: %s\n", nameHash, bad);
        FreeParts(material);
        bkFreeResource(&material->header);
        return nullptr;
    }
    return material;
}

bkResource* bdFixupMaterialResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    bdMaterial* material = bdFixupMaterial(data, dataSize, nameHash);
    return material != nullptr ? &material->header : nullptr;
}

int bdReleaseMaterialResource(bkResource* resource)
{
    auto* material = reinterpret_cast<bdMaterial*>(resource);
    if (material == nullptr)
        return 1;
    if (g_current == material)
        g_current = nullptr;
    // The screen copy is made again at its next use.
    bdDeleteScreenCopy();
    if ((material->flags & kMaterialOwnsParts) != 0) {
        for (int t = 0; t < material->techniqueCount; ++t) {
            const bdMaterialTechnique& technique = material->techniques[t];
            for (int p = 0; p < technique.passCount; ++p) {
                const bdMaterialPass& pass = technique.passes[p];
                for (bdShader* shader : {pass.vertexShader, pass.pixelShader, pass.alternativeShader})
                    if (shader != nullptr)
                        bkReleaseResource(&shader->header);
                for (int s = 0; s < pass.slotCount; ++s)
                    if (pass.slots[s].texture != nullptr && pass.slots[s].texture != bdGetWhiteTexture())
                        bkReleaseResource(&pass.slots[s].texture->header);
            }
        }
    }
    FreeParts(material);
    return 1;
}

int bdSetMaterialTechnique(bdMaterial* material, int technique)
{
    if (material == nullptr || technique < 0 || technique >= material->techniqueCount)
        return 0;
    material->technique = uint8_t(technique);
    return technique;
}

const bdMaterialConstant* bdFindMaterialVertexConstant(const bdMaterial* material, int technique, int pass,
                                                       uint32_t nameHash)
{
    const bdMaterialPass* p = PassOf(material, technique, pass);
    return p != nullptr ? FindEntry(p->vertexConstants, p->vertexConstantCount, nameHash) : nullptr;
}

const bdMaterialConstant* bdFindMaterialPixelConstant(const bdMaterial* material, int technique, int pass,
                                                      uint32_t nameHash)
{
    const bdMaterialPass* p = PassOf(material, technique, pass);
    return p != nullptr ? FindEntry(p->pixelConstants, p->pixelConstantCount, nameHash) : nullptr;
}

void bdSetMaterialConstantFloat(bdMaterial* material, int pass, const bdMaterialConstant* entry, float value)
{
    WriteRegisters(material, pass, entry, &value, 1, true);
}

void bdSetMaterialConstant(bdMaterial* material, int pass, const bdMaterialConstant* entry, const float* values)
{
    WriteRegisters(material, pass, entry, values, 1, false);
}

void bdSetMaterialConstantVector(bdMaterial* material, int pass, const bdMaterialConstant* entry,
                                 const float (*vectors)[4], int count)
{
    if (count > 0)
        WriteRegisters(material, pass, entry, vectors[0], uint32_t(count), false);
}

void bdGetMaterialConstant(const bdMaterial* material, int pass, const bdMaterialConstant* entry, float* out)
{
    const bdMaterialPass* p = PassOf(material, material != nullptr ? material->technique : 0, pass);
    if (p == nullptr || entry == nullptr || entry->descriptor == nullptr || p->pixelValues == nullptr)
        return;
    const uint32_t registers = DescriptorRegisters(*entry->descriptor);
    if (entry->offset + registers > p->pixelValueCount)
        return;
    std::memcpy(out, p->pixelValues[entry->offset], registers * 4 * sizeof(float));
}

int bdGetMaterialPassFlaggedValues(const bdMaterial* material, int pass, const bdMaterialValue* source,
                                   int sourceCount, bdMaterialValue* out, int outCount)
{
    const bdMaterialPass* p = PassOf(material, material != nullptr ? material->technique : 0, pass);
    if (p == nullptr)
        return 0;
    int written = 0;
    for (int s = 0; s < p->slotCount; ++s) {
        if ((p->slots[s].flags & kSlotCallerTexture) == 0)
            continue;
        if (written >= outCount || s >= sourceCount)
            return s - 1;
        out[written++] = source[s];
    }
    return p->slotCount;
}

void bdSetShadowReceiverTechniqueSwitch(int on)
{
    g_shadowReceiverSwitch = on;
}

int bdGetShadowReceiverTechniqueSwitch()
{
    return g_shadowReceiverSwitch;
}

int bdBeginMaterial(bdMaterial* material, bdMaterialInstance* instance, uint16_t flags)
{
    if (DrawingDisabled() || material == nullptr)
        return 0;
    material->begunTarget = bdDisplay().currentTarget;
    material->flags |= flags;
    g_drawingMaterial = 1;
    g_begunTechnique = instance != nullptr ? instance->technique : material->technique;
    if (g_shadowReceiverSwitch != 0) {
        const int receiver = SelectTechniqueByHash(material, kShadowReceiverTechnique);
        if (receiver >= 0 && instance != nullptr) {
            instance->technique = uint8_t(receiver);
            instance->flags |= kInstanceShadowTechnique;
        } else if (receiver >= 0) {
            bdSetMaterialTechnique(material, receiver);
        }
    }
    return 1;
}

int bdEndMaterial(bdMaterial* material, bdMaterialInstance* instance, int callEnd, int options)
{
    if (DrawingDisabled() || material == nullptr)
        return 0;
    material->flags &= uint16_t(~kMaterialTexturesBound);
    g_current = nullptr;
    if (callEnd != 0 && material->endCallback != nullptr &&
        material->endCallback(material, 0, nullptr, material->endUser) == 0)
        return 0;
    ReleasePassLocks();
    // A pass that drew elsewhere leaves the target of before current again, uncleared.
    if ((options & kEndKeepTarget) == 0 && material->begunTarget != nullptr &&
        bdDisplay().currentTarget != material->begunTarget)
        bdSetRenderTarget(material->begunTarget, 0, 0, 0, kOpaqueAlpha, 1.0f, 0, 0);
    g_drawingMaterial = 0;
    uint8_t& technique = instance != nullptr ? instance->technique : material->technique;
    if (g_begunTechnique != technique && g_begunTechnique < material->techniqueCount)
        technique = uint8_t(g_begunTechnique);
    if (instance != nullptr)
        instance->flags &= uint8_t(~kInstanceShadowTechnique);
    return 1;
}

bdMaterial* bdGetCurrentMaterial()
{
    return g_current;
}

namespace {

bdMaterialInstanceEnd g_instanceEnd = nullptr;

} // namespace

bdMaterialInstanceEnd bdSetMaterialInstanceEnd(bdMaterialInstanceEnd end)
{
    const bdMaterialInstanceEnd before = g_instanceEnd;
    g_instanceEnd = end;
    return before;
}

int bdEndMaterialInstance(bdMaterialInstance* instance, int options)
{
    if (instance == nullptr)
        return 0;
    if (g_instanceEnd != nullptr)
        return g_instanceEnd(instance, options);
    const int ended = bdEndMaterial(instance->material, instance, 1, options);
    if (ended != 0 && instance->endStates.entries != nullptr && instance->endStates.count > 0)
        bdSetRenderStateList(instance->endStates.entries, instance->endStates.count);
    return ended;
}

namespace {

// The display deletes every render target when it closes; the copy is then gone too. Only
// addresses are compared, so a deleted copy is never read.
void ForgetDeletedScreenCopy()
{
    if (g_screenCopy == nullptr)
        return;
    const bdRenderTarget* head = &bdDisplay().backBufferTarget;
    for (const bdRenderTarget* t = head->next; t != nullptr && t != head; t = t->next)
        if (t == g_screenCopy)
            return;
    g_screenCopy = nullptr;
    g_screenCopySource = nullptr;
}

} // namespace

void bdSetProjectedTexture(bdTexture* texture)
{
    g_projected = texture;
}

bdTexture* bdGetProjectedTexture()
{
    return g_projected;
}

void bdSetVideoTextureLookup(bdVideoTextureLookup lookup)
{
    g_videoLookup = lookup;
}

bdVideoTextureLookup bdGetVideoTextureLookup()
{
    return g_videoLookup;
}

bdRenderTarget* bdGetScreenCopyTarget()
{
    ForgetDeletedScreenCopy();
    return g_screenCopy;
}


int bdCopyBackBufferTexture()
{
    bdDisplayRecord& d = bdDisplay();
    bdRenderTarget* source = d.currentTarget;
    IDirect3DDevice9* device = d.device;
    ForgetDeletedScreenCopy();
    if (device == nullptr || source == nullptr || source->surface == nullptr)
        return 0;
    if (g_screenCopy == nullptr || g_screenCopySource != source) {
        bdDeleteScreenCopy();
        const bdRenderTarget& back = d.backBufferTarget;
        g_screenCopy = bdCreateRenderTarget(back.width, back.height, back.colourBits, 0, 0, 1, nullptr);
        if (g_screenCopy == nullptr) {
            bkMessage("bdCopyBackBufferTexture: the screen copy could not be made\n");
            return 0;
        }
        g_screenCopy->header.nameHash = HashName(kScreenCopyName);
    }
    IDirect3DSurface9* into = g_screenCopy->colour[0][0] != nullptr ? g_screenCopy->colour[0][0] : g_screenCopy->surface;
    if (into == nullptr || device->StretchRect(source->surface, nullptr, into, nullptr, D3DTEXF_NONE) != D3D_OK)
        return 0;
    g_screenCopy->flags &= ~kTargetNeverBound;
    g_screenCopySource = source;
    return 1;
}

void bdDeleteScreenCopy()
{
    ForgetDeletedScreenCopy();
    if (g_screenCopy != nullptr)
        bdDeleteRenderTarget(g_screenCopy);
    g_screenCopy = nullptr;
    g_screenCopySource = nullptr;
}

namespace {

// What one slot binds on its stage.
struct StageBinding {
    bdTexture* texture = nullptr;
    bdRenderTarget* target = nullptr;
    int surface = 0;
    bool nothing = false;
    // A per-instance value, bound as the instance says.
    bool fromInstance = false;
    uintptr_t value = 0;
    uint16_t slotSurface = 0;
};

bdTexture* CallerTexture(const bdMaterialValue* values, int valueCount, int& next)
{
    bdTexture* texture = nullptr;
    if (values != nullptr && next < valueCount && values[next] > kNoCallerTexture)
        texture = reinterpret_cast<bdTexture*>(values[next]);
    ++next;
    return texture;
}

// The next per-instance slot's value; none when the instance has no textures.
StageBinding InstanceBinding(const bdMaterialSlot& slot, const bdMaterialInstance* instance, int index)
{
    StageBinding b;
    b.fromInstance = true;
    b.slotSurface = slot.surface;
    if (instance == nullptr || instance->textures == nullptr || index < 0 ||
        index >= instance->material->instanceSlots)
        return b;
    b.value = instance->textures[index];
    b.surface = instance->surfaces[index];
    return b;
}

StageBinding ChooseBinding(bdMaterialSlot& slot, bool special, const bdMaterialValue* values, int valueCount,
                           int& nextValue, const bdDrawContext* context, const bdMaterialInstance* instance,
                           int& nextInstance)
{
    StageBinding b;
    const uint16_t f = slot.flags;
    if ((f & kSlotCallerTexture) != 0) {
        b.texture = CallerTexture(values, valueCount, nextValue);
        return b;
    }
    if (!special) {
        if ((f & kSlotInstanceTexture) != 0)
            return InstanceBinding(slot, instance, nextInstance++);
        b.texture = slot.texture;
        return b;
    }
    if ((f & kSlotLastListTexture) != 0) {
        if (context != nullptr && context->textures != nullptr && context->textureCount > 0)
            b.texture = context->textures[context->textureCount - 1];
        return b;
    }
    if ((f & kSlotScreenCopy) != 0) {
        // The screen copy is sampled no finer than linear.
        if (slot.filter > kScreenCopyFilter)
            slot.filter = kScreenCopyFilter;
        b.target = g_screenCopy;
        return b;
    }
    if ((f & kSlotCurrentTarget) != 0) {
        b.target = bdDisplay().currentTarget;
        return b;
    }
    if ((f & kSlotNoTexture) != 0) {
        b.nothing = true;
        return b;
    }
    if ((f & kSlotNamedTarget) != 0) {
        if (slot.targetHash == kProjectedTextureName) {
            b.texture = g_projected;
            b.nothing = g_projected == nullptr;
        } else {
            b.target = slot.target;
            b.surface = slot.surface;
        }
        return b;
    }
    if ((f & kSlotVideo) != 0) {
        b.texture = g_videoLookup != nullptr ? g_videoLookup(slot.targetHash) : nullptr;
        return b;
    }
    if ((f & kSlotInstanceTexture) != 0)
        return InstanceBinding(slot, instance, nextInstance++);
    b.texture = slot.texture;
    return b;
}

void BindStage(int stage, const StageBinding& b)
{
    if (b.fromInstance) {
        bdBindInstanceValue(stage, b.value, uint16_t(b.surface), b.slotSurface);
        return;
    }
    if (b.target != nullptr) {
        if (bdSetRenderTargetTexture(b.target, stage, uint32_t(b.surface & 0xFF) | kBindTargetAsTexture) != 0)
            return;
        bdSetTexture(stage, bdGetWhiteTexture());
        return;
    }
    if (b.nothing) {
        bdSetTexture(stage, nullptr);
        return;
    }
    // A missing texture shows white.
    bdSetTexture(stage, b.texture != nullptr ? b.texture : bdGetWhiteTexture());
}

void ApplySamplerSettings(const bdMaterialSlot& slot, int stage)
{
    const uint32_t key = (slot.extra ^ (uint32_t(slot.filter) * 64u | (slot.addressing & 63u))) | kStageKeyValid;
    if (bdGetTextureStageKey(stage) == key)
        return;
    const int address = bdSetTextureStageState(stage, kSamplerAddress, slot.addressing, int(slot.extra));
    const int filter = bdSetTextureStageState(stage, kSamplerFilter, slot.filter, 0);
    // A locked parameter kept its value, so the key would lie about the stage.
    bdSetTextureStageKey(stage, address != kSamplerLocked && filter != kSamplerLocked ? key : 0);
}

} // namespace

int bdBindPassTextures(bdMaterial* material, int pass, int technique, const bdMaterialValue* values, int valueCount,
                       const bdDrawContext* context, int, bdMaterialInstance* instance)
{
    if (DrawingDisabled())
        return 0;
    bdMaterialPass* p = const_cast<bdMaterialPass*>(PassOf(material, technique, pass));
    if (p == nullptr)
        return 0;
    if (values != nullptr) {
        values += p->firstValue;
        valueCount -= p->firstValue;
    }
    if (p->slotCount == 0) {
        if (IDirect3DDevice9* device = bdDevice())
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        return 1;
    }
    const bool bind = (material->flags & kMaterialTexturesBound) == 0;
    const bool special = (p->flags & kPassSpecialSlots) != 0;
    int nextValue = 0;
    int nextInstance = p->firstInstanceSlot != kNoInstanceSlot ? p->firstInstanceSlot : 0;
    for (int i = 0; i < p->slotCount; ++i) {
        bdMaterialSlot& slot = p->slots[i];
        if (slot.stage == kSlotNoStage)
            continue;
        const int stage = (slot.flags & kSlotVertexTexture) != 0 ? kPixelTextureStages + slot.stage : slot.stage;
        if (bind) {
            if (IDirect3DDevice9* device = bdDevice())
                if (stage < kPixelTextureStages)
                    device->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, DWORD(stage));
            BindStage(stage, ChooseBinding(slot, special, values, valueCount, nextValue, context, instance, nextInstance));
        } else if ((slot.flags & kSlotScreenCopy) != 0 && special && slot.filter > kScreenCopyFilter) {
            slot.filter = kScreenCopyFilter;
        }
        ApplySamplerSettings(slot, stage);
    }
    return 1;
}

void bdBindInstanceValue(int stage, uintptr_t value, uint16_t surface, uint16_t slotSurface)
{
    if ((value & kInstanceValueTarget) != 0) {
        auto* target = reinterpret_cast<bdRenderTarget*>(value & ~kInstanceValueTarget);
        const uint16_t index = (surface & kInstanceSlotSurface) != 0 ? slotSurface : surface;
        if (target == nullptr || bdSetRenderTargetTexture(target, stage, uint32_t(index & 0xFF) | kBindTargetAsTexture) == 0)
            bdSetTexture(stage, bdGetWhiteTexture());
        return;
    }
    auto* texture = reinterpret_cast<bdTexture*>(value);
    bdSetTexture(stage, texture != nullptr ? texture : bdGetWhiteTexture());
}

namespace {

// Vertex formats whose meshes an instance draws with the pass's own vertex shader.
bool KeepsOwnShader(uint8_t format)
{
    for (uint8_t own : {0, 3, 30, 44, 45})
        if (format == own)
            return true;
    return false;
}

// The pass's vertex shader, or its alternative for a mesh: always without an instance, and for
// an instance unless the mesh's last vertex stream has one of the formats above.
bdShader* ChooseVertexShader(const bdMaterialPass& p, const bdDrawContext* context, bool instance)
{
    if (p.alternativeShader == nullptr)
        return p.vertexShader;
    if (p.vertexShader == nullptr)
        return p.alternativeShader;
    if (context == nullptr || context->drawsMesh == 0)
        return p.vertexShader;
    if (!instance)
        return p.alternativeShader;
    if (context->streamFormats == nullptr || context->streamCount <= 0)
        return p.vertexShader;
    return KeepsOwnShader(context->streamFormats[context->streamCount - 1]) ? p.vertexShader : p.alternativeShader;
}

// An instance's registers go to the start of the shader's own registers.
void UploadInstanceRegisters(bdShader* shader, int pass, float (*registers)[4], uint32_t count)
{
    if (shader->own.storage != nullptr && registers != nullptr) {
        if (count > shader->own.count)
            count = shader->own.count;
        std::memcpy(shader->own.storage[0], registers[0], count * 4 * sizeof(float));
    }
    bdFillShaderConstants(shader, pass, bdGetObjectMatrix());
    bdMarkAllShaderConstantsDirty(shader);
}

void PushInstanceStates(const bdInstanceStateList& list)
{
    if (list.entries != nullptr && list.count > 0)
        bdPushRenderStateList(list.entries, list.count);
}

void PopInstanceStates(const bdInstanceStateList& list)
{
    if (list.entries != nullptr && list.count > 0)
        bdPopRenderStateList(list.entries, list.count);
}

void UploadAfterLock(bdShader* shader, int pass, const bdMaterialConstant* entries, int count, float (*values)[4],
                     uint16_t valueCount)
{
    CopyPassValues(shader, entries, count, values, valueCount);
    bdFillShaderConstants(shader, pass, bdGetObjectMatrix());
    bdMarkAllShaderConstantsDirty(shader);
}

void SetPassTarget(const bdMaterialPass& p)
{
    if ((p.flags & kPassToFrameTarget) != 0) {
        bdSetRenderTarget(bdGetPostProcessPipelineTarget(nullptr), 0, 0, 0, kOpaqueAlpha, 1.0f, 0,
                          kBindFrameTargetOptions);
    } else if ((p.flags & kPassToOwnTarget) != 0 && p.target != nullptr) {
        const uint32_t c = p.clearColour;
        bdSetRenderTarget(p.target, int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), int(c >> 24 & 0xFF) / 2,
                          p.clearDepth, 0, kBindClearColour | kBindClearDepth | kBindClearStencil);
    }
}

} // namespace

int bdBeginMaterialPassInternal(bdMaterialInstance* instance, bdMaterial* material, int pass, int technique,
                                const bdMaterialValue* values, int valueCount, const bdDrawContext* context)
{
    bdMaterialPass* p = const_cast<bdMaterialPass*>(PassOf(material, technique, pass));
    if (p == nullptr)
        return 0;
    p->flags |= kPassActive;
    if ((p->flags & kPassScreenCopy) != 0)
        bdCopyBackBufferTexture();
    SetPassTarget(*p);
    bdBindPassTextures(material, pass, technique, values, valueCount, context, 1, instance);
    if (instance != nullptr)
        PushInstanceStates(instance->firstStates);
    if (p->stateCount != 0) {
        if ((p->flags & kPassPushStates) != 0)
            bdPushRenderStateList(p->states, p->stateCount);
        else
            bdSetRenderStateList(p->states, p->stateCount);
    }
    if (instance != nullptr)
        PushInstanceStates(instance->secondStates);
    ReleasePassLocks();
    float (*vertexRegisters)[4] = nullptr;
    float (*pixelRegisters)[4] = nullptr;
    if (instance != nullptr)
        bdGetInstancePassRegisters(instance, pass, &vertexRegisters, &pixelRegisters);
    if (bdShader* vertex = ChooseVertexShader(*p, context, instance != nullptr)) {
        if (IDirect3DDevice9* device = bdDevice())
            if (pass < kPixelTextureStages)
                device->SetTextureStageState(DWORD(pass), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        if (bdSetVertexShaderRef(vertex, 0, 1) != 0 && vertex->descriptorCount != 0) {
            if (instance != nullptr)
                UploadInstanceRegisters(vertex, pass, vertexRegisters, p->vertexValueCount);
            else
                UploadAfterLock(vertex, pass, p->vertexConstants, p->vertexConstantCount, p->vertexValues,
                                p->vertexValueCount);
        }
        g_passLockedVertex = 1;
    }
    if (p->pixelShader != nullptr) {
        bdShader* pixel = p->pixelShader;
        if (bdSetPixelShaderRef(pixel, 0, 1) != 0 && pixel->descriptorCount != 0) {
            if (instance != nullptr) {
                UploadInstanceRegisters(pixel, pass, pixelRegisters, pixelRegisters != nullptr ? p->pixelValueCount : 0);
                instance->flags &= uint8_t(~kInstancePixelValuesChanged);
            } else {
                UploadAfterLock(pixel, pass, p->pixelConstants, p->pixelConstantCount, p->pixelValues,
                                p->pixelValueCount);
            }
        }
        g_passLockedPixel = 1;
    }
    g_current = material;
    return 1;
}

int bdBeginMaterialPass(bdMaterial* material, int pass, const bdMaterialValue* values, int valueCount,
                        const bdDrawContext* context)
{
    if (DrawingDisabled() || material == nullptr)
        return 0;
    if (material->passCallback != nullptr &&
        material->passCallback(material, pass, const_cast<bdDrawContext*>(context), material->passUser) == 0)
        return 0;
    return bdBeginMaterialPassInternal(nullptr, material, pass, material->technique, values, valueCount, context);
}

int bdBeginMaterialPassDefault(bdMaterial* material, int pass, const bdMaterialValue* values, int valueCount)
{
    return bdBeginMaterialPass(material, pass, values, valueCount, nullptr);
}

int bdEndMaterialPass(bdMaterialInstance* instance, bdMaterial* material, int pass)
{
    if (DrawingDisabled() || material == nullptr)
        return 0;
    const int technique = instance != nullptr ? instance->technique : material->technique;
    bdMaterialPass* p = const_cast<bdMaterialPass*>(PassOf(material, technique, pass));
    if (p == nullptr || (p->flags & kPassActive) == 0)
        return 0;
    p->flags &= uint16_t(~kPassActive);
    // The pass's begin pushed the instance's lists around its own: popped in the reverse order,
    // so every state goes back to what it was before the pass and no push is left behind.
    if (instance != nullptr)
        PopInstanceStates(instance->secondStates);
    if ((p->flags & kPassPushStates) != 0 && p->stateCount != 0)
        bdPopRenderStateList(p->states, p->stateCount);
    if (instance != nullptr)
        PopInstanceStates(instance->firstStates);
    return 1;
}
