// The executor's draw items: kind 2 (an object's instance of a compiled material), kinds 3
// and 4 (the compiled material itself, its instance found through the pass table) and the slot
// items 6 to 11. The kind was chosen when the item was written, so each plays only the steps
// its material needs; the multi-pass kinds 4 and 11 draw every pass and repetition themselves.

#include "engine/render/compiled_material.h"
#include "engine/render/render_context.h"

#include "display/device/device_seam.h"

namespace {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

const RenderCommand* TechniqueEntry(const RenderCommand* compiled, uint32_t pass)
{
    if (compiled == nullptr || pass >= RecordU8(compiled, 1))
        return nullptr;
    return RecordPtr<const RenderCommand>(compiled, L::MaterialTechnique(P, pass));
}

const RenderCommand* NextInChain(const RenderCommand* entry)
{
    return RecordU8(entry, 3) != 0 ? RecordAt(entry, PassEntry::Length(entry)) : nullptr;
}

} // namespace

const RenderCommand* RenderContext::FindMaterialInstance(const RenderCommand* compiled) const
{
    if (passTable == nullptr)
        return nullptr;
    const uint32_t pairs = RecordU16(passTable, 2);
    const uint32_t at = L::PassTablePairs(P, RecordU16(passTable, 4));
    for (uint32_t i = 0; i < pairs; ++i) {
        if (RecordPtr<const RenderCommand>(passTable, at + 2 * P * i + P) == compiled)
            return RecordPtr<const RenderCommand>(passTable, at + 2 * P * i);
    }
    return nullptr;
}

void RenderContext::PlayPassTableState(uint32_t slot, uint32_t pass)
{
    if (passTable == nullptr)
        return;
    const uint32_t slots = RecordU16(passTable, 4);
    if (slot >= slots)
        return;  // never read past the table's slots
    const RenderCommand* table = RecordPtr<const RenderCommand>(passTable, L::PassTableSlots(P) + slot * P);
    if (table == nullptr)
        return;
    const uint32_t stride = RecordU8(table, 0);
    const uint32_t index = uint32_t(passIndex) * stride + pass;
    if (index >= stride * RecordU8(table, 1))
        return;
    const RenderCommand* block = RecordPtr<const RenderCommand>(table, L::PassStateBlocks(P) + index * P);
    if (block != nullptr)
        PlayStateBlock(block);
}

void RenderContext::PlayInstanceOverride(const RenderCommand* compiled, const RenderCommand* entry, bool testCount)
{
    const RenderCommand* instance = FindMaterialInstance(compiled);
    const RenderCommand* owner =
        instance != nullptr ? RecordPtr<const RenderCommand>(instance, L::DrawItemMaterial(P)) : compiled;
    if (owner == nullptr || (testCount && RecordU8(owner, 3) == 0))
        return;
    uint8_t* base = instance != nullptr
                        ? const_cast<uint8_t*>(RecordBytes(instance)) + L::DrawItemHeader(P)
                        : CompiledMaterial::DefaultOverrides(owner);
    const RenderCommand* block = CompiledMaterial::FindOverride(owner, base, entry);
    if (block != nullptr)
        PlayStateBlock(block);
}

void RenderContext::DrawPassEntry(const RenderCommand* entry, uint32_t pass)
{
    cache.Flush({device, &constants.record});
    targets.sentInput = targets.requestedInput;
    targets.inputChanged = 0;
    const uint8_t flags = RecordU8(entry, 2) & (kEntryVertexRepeat | kEntryPixelRepeat);
    if (flags == 0) {
        DrawGroup(callback == Callback::Multi);
        groupDrawn = 1;
        return;
    }
    const uint32_t n = RecordU16(entry, 6);
    const float N = float(n);
    uint16_t vertexRegister = 0;
    uint16_t pixelRegister = 0;
    PassEntry::RepeatRegisters(entry, &vertexRegister, &pixelRegister);
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    float v[4] = {float(pass), 0.0f, 1.0f / N, 0.0f};
    for (uint32_t i = 0; i < n; ++i) {
        if ((flags & kEntryVertexRepeat) != 0)
            seam.setVertexShaderConstantF(device, vertexRegister, v, 1);
        if ((flags & kEntryPixelRepeat) != 0)
            seam.setPixelShaderConstantF(device, pixelRegister, v, 1);
        DrawGroup(callback == Callback::Multi);
        groupDrawn = 1;
        v[1] += 1.0f;
        v[2] += 1.0f / N;
        if (n > 1)
            v[3] += 1.0f / (N - 1.0f);
    }
}

uint32_t RenderContext::ExecuteDrawItem(const RenderCommand* item)
{
    const uint8_t kind = RecordOpcode(item);
    switch (kind) {
    case RenderCmd_DrawItem: {
        const uint32_t length = RecordU32(item, L::DrawItemLengthField(P));
        const RenderCommand* compiled = RecordPtr<const RenderCommand>(item, L::DrawItemMaterial(P));
        const RenderCommand* entry = TechniqueEntry(compiled, passIndex);
        if (entry == nullptr)
            return length;
        PlayPassEntry(entry);
        if (RecordU8(compiled, 3) != 0) {
            uint8_t* base = const_cast<uint8_t*>(RecordBytes(item)) + L::DrawItemHeader(P);
            const RenderCommand* block = CompiledMaterial::FindOverride(compiled, base, entry);
            if (block != nullptr)
                PlayStateBlock(block);
        }
        return length;
    }
    case RenderCmd_CompiledMaterial: {
        const RenderCommand* entry = TechniqueEntry(item, passIndex);
        if (entry == nullptr)
            return 0;
        PlayPassEntry(entry);
        PlayPassTableState(0, 0);
        PlayInstanceOverride(item, entry, true);
        return 0;
    }
    case RenderCmd_CompiledMaterialMultiPass: {
        if (groupDrawn != 0)
            return 0;
        const RenderCommand* instance = FindMaterialInstance(item);
        const RenderCommand* owner =
            instance != nullptr ? RecordPtr<const RenderCommand>(instance, L::DrawItemMaterial(P)) : item;
        uint8_t* base = instance != nullptr ? const_cast<uint8_t*>(RecordBytes(instance)) + L::DrawItemHeader(P)
                                            : CompiledMaterial::DefaultOverrides(owner);
        const RenderCommand* entry = TechniqueEntry(item, passIndex);
        for (uint32_t p = entry != nullptr ? RecordU8(entry, 4) : 0; entry != nullptr; entry = NextInChain(entry), ++p) {
            PlayPassEntry(entry);
            PlayPassTableState(0, p);
            if (owner != nullptr && RecordU8(owner, 3) != 0) {
                const RenderCommand* block = CompiledMaterial::FindOverride(owner, base, entry);
                if (block != nullptr)
                    PlayStateBlock(block);
            }
            DrawPassEntry(entry, p);
        }
        return 0;
    }
    default:
        break;
    }
    // Slot items.
    const uint32_t length = 4u * RecordU8(item, 2);
    const uint32_t slot = RecordU16(item, 6);
    const RenderCommand* compiled = RecordPtr<const RenderCommand>(item, L::SlotMaterial(P));
    if (compiled == nullptr || passIndex >= RecordU8(compiled, 1))
        return length;
    const RenderCommand* textures = RecordPtr<const RenderCommand>(item, L::SlotTextureStates(P, passIndex));
    const RenderCommand* entry = RecordPtr<const RenderCommand>(item, L::SlotPassEntry(P, passIndex));
    if (entry == nullptr)
        return length;
    switch (kind) {
    case RenderCmd_SlotItemOverrides:
    case RenderCmd_SlotItemSomeOverrides:
    case RenderCmd_SlotItem:
        PlayPassEntry(entry);
        PlayPassTableState(slot, 0);
        if (kind != RenderCmd_SlotItem)
            PlayInstanceOverride(compiled, entry, false);
        break;
    case RenderCmd_SlotItemTextures:
    case RenderCmd_SlotItemSomeTextures:
        if (textures != nullptr)
            PlayTextureStates(textures);
        PlayPassEntry(entry);
        PlayPassTableState(slot, 0);
        if (RecordU8(compiled, 3) != 0)
            PlayInstanceOverride(compiled, entry, false);
        break;
    case RenderCmd_SlotItemMultiPass:
        if (groupDrawn != 0)
            return length;
        for (uint32_t p = RecordU8(entry, 4); entry != nullptr; entry = NextInChain(entry), ++p) {
            if (textures != nullptr)
                PlayTextureStates(textures);
            PlayPassEntry(entry);
            PlayPassTableState(slot, p);
            if (RecordU8(compiled, 3) != 0)
                PlayInstanceOverride(compiled, entry, false);
            DrawPassEntry(entry, p);
        }
        break;
    default:
        break;
    }
    return length;
}
