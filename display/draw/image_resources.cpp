#include "display/draw/image_resources.h"

#include "display/resources/texture.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <initializer_list>

namespace {

constexpr uint32_t kOctreeBranch = 0x80000000u;
constexpr uint32_t kOctreeIndexMask = 0x7FFFFFFFu;
constexpr int kMaxOctreeLevels = 31;

void FreeRecord(bkResource* resource)
{
    if (bkRegistryFreesRecord(resource) == 0)
        bkFreeResource(resource);
}

// A texture a light matrix names, or null (the light matrix behaviour copes without).
bdTexture* FindNamed(const uint8_t* block, uint32_t offset)
{
    return bdFindTextureResource(bkReadU32(block, offset));
}

} // namespace

bkResource* bdFixupSplashResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kSplashBlockSize) {
        bkMessage("bdFixupSplashResource: %08x has %u bytes, fewer than a splash\n", nameHash, dataSize);
        return nullptr;
    }
    const int32_t count = int32_t(bkReadU32(bytes, kSplashBlockCount));
    if (count < 0 || count > kSplashMaxTextures) {
        bkMessage("bdFixupSplashResource: %08x refused: %d textures\n", nameHash, count);
        return nullptr;
    }
    bdTexture* textures[kSplashMaxTextures] = {};
    for (int i = 0; i < count; ++i) {
        const uint32_t hash = bkReadU32(bytes, kSplashBlockHashes + 4 * size_t(i));
        textures[i] = bdFindTextureResource(hash);
        if (textures[i] == nullptr) {
            bkMessage("bdFixupSplashResource: %08x: texture %08x is not loaded\n", nameHash, hash);
            return nullptr;
        }
    }
    auto* splash = reinterpret_cast<bdSplash*>(bkAllocateResource(sizeof(bdSplash)));
    if (splash == nullptr)
        return nullptr;
    splash->header.typeIndex = kResourceSPLA;
    splash->header.nameHash = nameHash;
    splash->block = bytes;
    splash->imageWidth = bkReadU32(bytes, kSplashBlockImageSize);
    splash->imageHeight = bkReadU32(bytes, kSplashBlockImageSize + 4);
    splash->tileWidth = bkReadU32(bytes, kSplashBlockImageSize + 8);
    splash->tileHeight = bkReadU32(bytes, kSplashBlockImageSize + 12);
    splash->count = count;
    for (int i = 0; i < count; ++i) {
        splash->textures[i] = textures[i];
        ++textures[i]->header.useCount;
    }
    return &splash->header;
}

int bdReleaseSplashResource(bkResource* resource)
{
    auto* splash = reinterpret_cast<bdSplash*>(resource);
    if (splash == nullptr)
        return 1;
    for (bdTexture*& texture : splash->textures) {
        if (texture != nullptr)
            bkReleaseResource(&texture->header);
        texture = nullptr;
    }
    FreeRecord(resource);
    return 1;
}

bkResource* bdFixupLightMatrixResource(Package*, const char*, uint32_t nameHash, int*, void* data,
                                       uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kLightMatrixBlockData) {
        bkMessage("bdFixupLightMatrixResource: %08x has %u bytes, fewer than a light matrix\n", nameHash, dataSize);
        return nullptr;
    }
    auto* matrix = reinterpret_cast<bdLightMatrix*>(bkAllocateResource(sizeof(bdLightMatrix)));
    if (matrix == nullptr)
        return nullptr;
    matrix->header.typeIndex = kResourceLTMX;
    matrix->header.nameHash = nameHash;
    matrix->block = bytes;
    matrix->blockSize = dataSize;
    matrix->kind = bkReadU32(bytes, kLightMatrixBlockKind);
    matrix->sizeX = int32_t(bkReadU32(bytes, kLightMatrixBlockSizeX));
    matrix->sizeY = int32_t(bkReadU32(bytes, kLightMatrixBlockSizeY));
    matrix->sizeZ = int32_t(bkReadU32(bytes, kLightMatrixBlockSizeZ));
    if (matrix->kind == kLightMatrixOneTexture) {
        matrix->textures[0] = FindNamed(bytes, kLightMatrixBlockTexture);
    } else if (matrix->kind == kLightMatrixThreeTextures) {
        matrix->textures[1] = FindNamed(bytes, kLightMatrixBlockTexture2);
        matrix->textures[2] = FindNamed(bytes, kLightMatrixBlockTexture3);
        matrix->textures[0] = FindNamed(bytes, kLightMatrixBlockTexture);
    } else {
        matrix->data = bytes + kLightMatrixBlockData;
        matrix->dataSize = dataSize - kLightMatrixBlockData;
    }
    return &matrix->header;
}

int bdReleaseLightMatrixResource(bkResource* resource)
{
    if (resource != nullptr)
        FreeRecord(resource);
    return 1;
}

int bdGetLightMatrixColour(const bdLightMatrix* m, int x, int y, int z, int* r, int* g, int* b)
{
    if (m == nullptr || m->data == nullptr)
        return 0;
    const bool dense = (m->kind & kLightMatrixDense) != 0;
    const bool octree = (m->kind & kLightMatrixOctree) != 0;
    if (!dense && !octree)
        return 0;
    if (x < 0 || y < 0 || z < 0 || x >= m->sizeX || y >= m->sizeY || z >= m->sizeZ)
        return 0;
    if (dense) {
        const uint64_t index = uint64_t(x) + uint64_t(m->sizeX) * (uint64_t(z) + uint64_t(m->sizeZ) * uint64_t(y));
        if ((m->kind & kLightMatrix565) != 0) {
            if (index * 2 + 2 > m->dataSize)
                return 0;
            const uint16_t c = bkReadU16(m->data, size_t(index) * 2);
            *r = (c & 0xF800) >> 8;
            *g = (c & 0x07E0) >> 3;
            *b = (c & 0x001F) << 3;
            return 1;
        }
        if (index * 3 + 3 > m->dataSize)
            return 0;
        const uint8_t* cell = m->data + size_t(index) * 3;
        *r = cell[0];
        *g = cell[1];
        *b = cell[2];
        return 1;
    }
    int levels = 0;
    while (levels < kMaxOctreeLevels && (1 << levels) < m->sizeX)
        ++levels;
    uint64_t node = 0;
    for (int level = levels; level >= 1; --level) {
        const int bit = 1 << (level - 1);
        const uint64_t slot = 4u * ((y & bit) != 0) + 2u * ((z & bit) != 0) + ((x & bit) != 0);
        // Node indices come from the file: a word outside the grid data ends the walk.
        if ((node + slot) * 4 + 4 > m->dataSize)
            return 0;
        const uint32_t word = bkReadU32(m->data, size_t(node + slot) * 4);
        if ((word & kOctreeBranch) == 0) {
            *r = int(word >> 16 & 0xFF);
            *g = int(word >> 8 & 0xFF);
            *b = int(word & 0xFF);
            return 1;
        }
        node = word & kOctreeIndexMask;
    }
    return 1;
}

bkResource* bdFixupSubtitleResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kSubtitleBlockEntries) {
        bkMessage("bdFixupSubtitleResource: %08x has %u bytes, fewer than a subtitle track\n", nameHash, dataSize);
        return nullptr;
    }
    const int32_t count = int32_t(bkReadU32(bytes, kSubtitleBlockCount));
    if (count < 0 || kSubtitleBlockEntries + uint64_t(count) * kSubtitleEntrySize > dataSize) {
        bkMessage("bdFixupSubtitleResource: %08x refused: %d entries do not fit in %u bytes\n", nameHash, count,
                  dataSize);
        return nullptr;
    }
    // Text references are offsets from the block start; one that leaves the block is dropped.
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = kSubtitleBlockEntries + size_t(i) * kSubtitleEntrySize;
        for (uint32_t field : {kSubtitleEntryFirstText, kSubtitleEntrySecondText}) {
            const uint32_t offset = bkReadU32(bytes, at + field);
            if (offset >= dataSize) {
                bkMessage("bdFixupSubtitleResource: %08x refused: entry %d text at %u outside the block\n", nameHash,
                          i, offset);
                return nullptr;
            }
        }
    }
    const size_t size = sizeof(bdSubtitles) + size_t(count) * sizeof(bdSubtitleEntry);
    auto* track = reinterpret_cast<bdSubtitles*>(bkAllocateResource(size));
    if (track == nullptr)
        return nullptr;
    track->header.typeIndex = kResourceSUBT;
    track->header.nameHash = nameHash;
    track->block = bytes;
    track->count = count;
    track->entries = reinterpret_cast<bdSubtitleEntry*>(track + 1);
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = kSubtitleBlockEntries + size_t(i) * kSubtitleEntrySize;
        bdSubtitleEntry& e = track->entries[i];
        e.start = bkReadF32(bytes, at + kSubtitleEntryStart);
        e.duration = bkReadF32(bytes, at + kSubtitleEntryDuration);
        e.scaleX = bkReadF32(bytes, at + kSubtitleEntryScaleX);
        e.scaleY = bkReadF32(bytes, at + kSubtitleEntryScaleY);
        e.r = bytes[at + kSubtitleEntryColour];
        e.g = bytes[at + kSubtitleEntryColour + 1];
        e.b = bytes[at + kSubtitleEntryColour + 2];
        e.a = bytes[at + kSubtitleEntryColour + 3];
        const uint32_t first = bkReadU32(bytes, at + kSubtitleEntryFirstText);
        const uint32_t second = bkReadU32(bytes, at + kSubtitleEntrySecondText);
        e.firstText = first != 0 ? bytes + first : nullptr;
        e.secondText = second != 0 ? bytes + second : nullptr;
    }
    return &track->header;
}

int bdReleaseSubtitleResource(bkResource* resource)
{
    if (resource != nullptr)
        FreeRecord(resource);
    return 1;
}
