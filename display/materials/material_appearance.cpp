#include "display/materials/material_appearance.h"

#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

bool Fits(uint32_t size, uint32_t offset, uint64_t count, uint32_t elementSize)
{
    return uint64_t(offset) + count * elementSize <= size;
}

void Free(bdMaterialAppearance* a)
{
    if (a == nullptr)
        return;
    if (a->groups != nullptr)
        for (int g = 0; g < a->groupCount; ++g)
            delete[] a->groups[g].entries;
    delete[] a->groups;
    delete[] a->textures;
    delete a;
}

const char* Read(bdMaterialAppearance* a, const uint8_t* b, uint32_t size)
{
    if (size < kAppearanceSize)
        return "file too short";
    a->material = reinterpret_cast<bdMaterial*>(bkFindResource(bkReadU32(b, kAppearanceMaterial), kResourceMTRL,
                                                               bkGetLanguage()));
    if (a->material == nullptr)
        return "material not loaded";
    const uint32_t tableAt = bkReadU32(b, kAppearanceTable);
    if (tableAt != 0 && tableAt >= size)
        return "table outside the file";
    a->table = tableAt != 0 ? b + tableAt : nullptr;

    const uint16_t textureCount = bkReadU16(b, kAppearanceTextureCount);
    const uint32_t texturesAt = bkReadU32(b, kAppearanceTextures);
    if (textureCount != 0) {
        if (!Fits(size, texturesAt, textureCount, kAppearanceTextureSize))
            return "textures outside the file";
        a->textures = new (std::nothrow) bdTexture*[textureCount];
        if (a->textures == nullptr)
            return "no memory";
        a->textureCount = textureCount;
        for (uint16_t i = 0; i < textureCount; ++i) {
            bdTexture* texture = bdFindTextureResource(bkReadU32(b, texturesAt + i * kAppearanceTextureSize));
            a->textures[i] = texture != nullptr ? texture : bdGetWhiteTexture();
        }
    }

    const uint16_t groupCount = bkReadU16(b, kAppearanceGroupCount);
    const uint32_t groupsAt = bkReadU32(b, kAppearanceGroups);
    if (groupCount == 0)
        return nullptr;
    if (!Fits(size, groupsAt, groupCount, kAppearanceGroupSize))
        return "groups outside the file";
    a->groups = new (std::nothrow) bdAppearanceGroup[groupCount]();
    if (a->groups == nullptr)
        return "no memory";
    a->groupCount = groupCount;
    for (uint16_t g = 0; g < groupCount; ++g) {
        const uint32_t at = groupsAt + g * kAppearanceGroupSize;
        const uint16_t count = bkReadU16(b, at);
        const uint32_t entriesAt = bkReadU32(b, at + 4);
        if (count == 0)
            continue;
        if (!Fits(size, entriesAt, count, kAppearanceEntrySize))
            return "group entries outside the file";
        a->groups[g].entries = new (std::nothrow) bdAppearanceEntry[count];
        if (a->groups[g].entries == nullptr)
            return "no memory";
        a->groups[g].entryCount = count;
        for (uint16_t e = 0; e < count; ++e) {
            const uint32_t entry = entriesAt + e * kAppearanceEntrySize;
            const uint32_t second = bkReadU32(b, entry + 4);
            if (second >= size)
                return "entry outside the file";
            a->groups[g].entries[e] = {bkReadU32(b, entry), b + second};
        }
    }
    return nullptr;
}

} // namespace

bdMaterialAppearance* bdFixupMaterialAppearance(uint8_t* bytes, uint32_t size, uint32_t nameHash)
{
    if (bytes == nullptr)
        return nullptr;
    auto* a = new (std::nothrow) bdMaterialAppearance();
    if (a == nullptr)
        return nullptr;
    if (const char* bad = Read(a, bytes, size)) {
        bkMessage("bdFixupMaterialAppearance: %08x refused: %s\n", nameHash, bad);
        Free(a);
        return nullptr;
    }
    if (size >= kAppearanceNameHash + 4)
        bkWriteU32(bytes, kAppearanceNameHash, nameHash);
    a->nameHash = nameHash;
    a->bytes = bytes;
    a->size = size;
    return a;
}

bdMaterialAppearance* bdFixupMaterialAppearanceResource(Package* package, const char*, uint32_t nameHash)
{
    uint32_t size = 0;
    // The read answers the package's own bytes, or a block freed after the frame: the
    // appearance keeps a copy of its own.
    const void* read = bkReadPackedFile(package, nameHash, nullptr, &size, nullptr, 0, nullptr, 4);
    if (read == nullptr)
        return nullptr;
    auto* bytes = new (std::nothrow) uint8_t[size != 0 ? size : 1];
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, read, size);
    bdMaterialAppearance* a = bdFixupMaterialAppearance(bytes, size, nameHash);
    if (a == nullptr)
        delete[] bytes;
    else
        a->ownsBytes = true;
    return a;
}

void bdReleaseMaterialAppearance(bdMaterialAppearance* appearance)
{
    if (appearance == nullptr)
        return;
    if (appearance->ownsBytes)
        delete[] appearance->bytes;
    appearance->bytes = nullptr;
    Free(appearance);
}
