#include "engine/resources/small_resources.h"

#include <cstring>
#include <new>

#include "engine/resources/resource.h"
#include "engine/resources/texture_seam.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr char16_t kMissingString[] = u"NO STRING";
constexpr float kMillisecondsPerSecond = 1000.0f;

uint32_t g_resourceSerial = 0;

// What reads and lets go of the user-properties entries' instances; nothing until the entity
// classes install it.
UserPropertiesInstanceHooks g_instanceHooks;

} // namespace

const char16_t* const kMissingStringText = kMissingString;

uint32_t TakeResourceSerial()
{
    return ++g_resourceSerial;
}

// Data.

DataResource::DataResource(int32_t packageId, const char* name) : CQResource(packageId, name, kResourceTypeData)
{
    flags |= kResRunTime;
}

DataResource::DataResource(int32_t packageId, uint32_t nameHash) : CQResource(packageId, nameHash, kResourceTypeData)
{
    flags |= kResRunTime;
}

DataResource::~DataResource()
{
    bkFreeDestination(data);
}

int DataResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0 || package == nullptr)
        return 0;
    const int index = bkFindPackedFileByHash(package, nameHash);
    if (index < 0)
        return 0;
    const uint32_t recordSize = bkPackageEntry(package, uint32_t(index)).dataSize;
    if (recordSize == 0)
        return 0;
    // Always read into a block of the handle's own: bytes the package holds in memory go
    // with it when it is released or detached, which may be before the handle lets go.
    void* own = bkPrepareDestination(nullptr, recordSize, &MemoryCategoryTable[kMemCategoryPackageData], 1, 0);
    if (own == nullptr) {
        bkMessage("DataResource::Fixup: no memory for record %08x\n", nameHash);
        return 0;
    }
    uint32_t read = 0;
    uint32_t fileType = 0;
    void* found = bkReadPackedFile(package, nameHash, own, &read, &fileType, 0, nullptr, 0);
    if (found == nullptr) {
        bkFreeDestination(own);
        return 0;
    }
    bkFreeDestination(data);
    data = found;
    size = int32_t(read);
    return 1;
}

void DataResource::Unload()
{
    bkFreeDestination(data);
    data = nullptr;
    size = 0;
    CQResource::Unload();
}

CQResource* DataResource::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr)
        target = new DataResource(0, 0u);
    return CQResource::Clone(target);
}

// Material.

CQMaterialResource::CQMaterialResource(int32_t packageId, const char* name)
    : CQResource(packageId, name, kResourceTypeMaterial)
{
}

CQMaterialResource::CQMaterialResource(int32_t packageId, uint32_t nameHash)
    : CQResource(packageId, "_material", kResourceTypeMaterial)
{
    SetNameHash(nameHash, 1);
}

int CQMaterialResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0 || nameHash == 0)
        return 0;
    data = bkFindResource(nameHash, kResourceTypeMaterial, bkGetLanguage());
    return data != nullptr ? 1 : 0;
}

void CQMaterialResource::Unload()
{
    data = nullptr;
    CQResource::Unload();
}

CQResource* CQMaterialResource::Clone(CQResource* target)
{
    const bool fresh = target == nullptr && (flags & kResShared) == 0;
    if (fresh)
        target = new CQMaterialResource(0, 0u);
    CQResource* made = CQResource::Clone(target);
    if (fresh)
        static_cast<CQMaterialResource*>(made)->data = data;
    return made;
}

// Texture.

CQTextureResource::CQTextureResource(int32_t packageId, uint32_t nameHash)
    : CQResource(packageId, "_texture", kResourceTypeTexture)
{
    SetNameHash(nameHash, 1);
}

CQTextureResource::~CQTextureResource()
{
    delete[] frameHashes;
    delete[] textures;
    frameHashes = nullptr;
    textures = nullptr;
    frameCount = 0;
}

int CQTextureResource::SetFrames(int count, const uint32_t* hashes)
{
    delete[] frameHashes;
    frameHashes = nullptr;
    frameCount = 0;
    if (count <= 0 || hashes == nullptr)
        return 1;
    frameHashes = new (std::nothrow) uint32_t[size_t(count)];
    if (frameHashes == nullptr)
        return 0;
    std::memcpy(frameHashes, hashes, sizeof(uint32_t) * size_t(count));
    frameCount = count;
    return 1;
}

int CQTextureResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    TexturePort& port = GetTexturePort();
    if (frameCount <= 1) {
        texture = nameHash != 0 ? port.FindTexture(nameHash) : nullptr;
        if (texture == nullptr)
            return 0;
        frameCount = 1;
    } else {
        void* first = port.FindTexture(frameHashes[0]);
        if (first == nullptr)
            return 0;
        delete[] textures;
        textures = new (std::nothrow) void*[size_t(frameCount)];
        if (textures == nullptr)
            return 0;
        textures[0] = first;
        // A missing frame shows white, except in a handle that any package may serve.
        void* stand = (flags & kResAnyPackage) != 0 ? nullptr : port.WhiteTexture();
        for (int i = 1; i < frameCount; ++i) {
            void* found = port.FindTexture(frameHashes[i]);
            textures[i] = found != nullptr ? found : stand;
        }
    }
    int w = 0;
    int h = 0;
    port.GetTextureInfo(GetTexture(), &w, &h, &mipLevels, &format);
    width = uint16_t(w);
    height = uint16_t(h);
    return 1;
}

void CQTextureResource::Unload()
{
    if (frameCount > 1) {
        delete[] textures;
        textures = nullptr;
    }
    texture = nullptr;
    CQResource::Unload();
}

const void* CQTextureResource::KernelRecord() const
{
    void* shown = GetTexture();
    return shown != nullptr ? GetTexturePort().TextureRecord(shown) : nullptr;
}

void* CQTextureResource::GetTexture() const
{
    if (frameCount > 1)
        return textures != nullptr ? textures[0] : nullptr;
    return texture;
}

void** CQTextureResource::GetTextures(int* count)
{
    if (frameCount > 1 && textures != nullptr) {
        *count = frameCount;
        return textures;
    }
    if (texture != nullptr) {
        *count = 1;
        return &texture;
    }
    *count = 0;
    return nullptr;
}

int CQTextureResource::SetFrame(int frame, int all)
{
    TexturePort& port = GetTexturePort();
    void* first = GetTexture();
    if (!IsBound() || first == nullptr)
        return -1;
    const int selected = port.SetTextureFrame(first, frame);
    if (frameCount > 1 && all != 0) {
        for (int i = 1; i < frameCount; ++i) {
            if (textures[i] != nullptr)
                port.SetTextureFrame(textures[i], frame);
        }
    }
    return selected & 0xff;
}

int CQTextureResource::SetFrameTime(float seconds, int all)
{
    TexturePort& port = GetTexturePort();
    void* first = GetTexture();
    if (!IsBound() || first == nullptr)
        return -1;
    const float ms = seconds * kMillisecondsPerSecond;
    if (frameCount <= 1)
        return port.SetTextureFrameByTime(first, ms);
    const int result = port.SetTextureFrameByTime(first, ms);
    if (all == 0)
        return -1;
    for (int i = 1; i < frameCount; ++i) {
        if (textures[i] != nullptr)
            port.SetTextureFrameByTime(textures[i], ms);
    }
    return result;
}

CQResource* CQTextureResource::Clone(CQResource* target)
{
    const bool fresh = target == nullptr && (flags & kResShared) == 0;
    if (fresh)
        target = new CQTextureResource(0, 0u);
    CQResource* made = CQResource::Clone(target);
    if (fresh) {
        auto* copy = static_cast<CQTextureResource*>(made);
        copy->SetFrames(frameCount > 1 ? frameCount : 0, frameHashes);
        copy->frameCount = frameCount;
        copy->texture = texture;
        if (frameCount > 1 && textures != nullptr) {
            copy->textures = new (std::nothrow) void*[size_t(frameCount)];
            if (copy->textures != nullptr)
                std::memcpy(copy->textures, textures, sizeof(void*) * size_t(frameCount));
        }
    }
    return made;
}

// String table.

StringTableResource::StringTableResource(int32_t packageId, uint32_t nameHash)
    : CQResource(packageId, nameHash, kResourceTypeStringTable), stamp(TakeResourceSerial())
{
    flags |= kResRunTime;
}

int StringTableResource::Fixup(Package* package)
{
    stamp = TakeResourceSerial();
    if (CQResource::Fixup(package) == 0 || nameHash == 0)
        return 0;
    const uint32_t languageHash = bkHashNameInLanguage(nameHash);
    table = reinterpret_cast<StringTableData*>(bkFindResource(languageHash, kResourceTypeStringTable, 0));
    return table != nullptr ? 1 : 0;
}

void StringTableResource::Unload()
{
    table = nullptr;
    stamp = TakeResourceSerial();
    CQResource::Unload();
}

CQResource* StringTableResource::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr)
        target = new StringTableResource(0, 0u);
    return CQResource::Clone(target);
}

const uint8_t* StringTableResource::FindEntry(uint32_t id, int offset) const
{
    if (table == nullptr)
        return nullptr;
    return bkFindById(&table->table, id, offset);
}

const char16_t* StringTableResource::FindString(uint32_t id, int offset) const
{
    const uint8_t* entry = FindEntry(id, offset);
    return entry != nullptr ? StringTableText(table, entry) : kMissingStringText;
}

const char* StringTableResource::GetStringByIndex(int index) const
{
    if (table == nullptr || index < 0 || uint32_t(index) >= table->count)
        return nullptr;
    return StringTableLabel(table, table->table.entries + size_t(index) * kStringEntrySize);
}

int StringTableResource::GetIndexOfId(uint32_t id, uint32_t baseId) const
{
    if (id == baseId)
        return 0;
    const uint8_t* entry = FindEntry(id, 0);
    if (entry == nullptr)
        return kStringIndexNotFound;
    const int index = int((entry - table->table.entries) / kStringEntrySize);
    if (baseId == 0)
        return index;
    const uint8_t* base = FindEntry(baseId, 0);
    if (base == nullptr)
        return kStringIndexNotFound;
    return index - int((base - table->table.entries) / kStringEntrySize);
}

int StringTableResource::CopyString(char16_t* buffer, int count, uint32_t id, int offset) const
{
    return CopyStripped(FindString(id, offset), buffer, count);
}

int StringTableResource::CopyStripped(const char16_t* source, char16_t* destination, int count)
{
    if (destination == nullptr || count < 1)
        return 0;
    int written = 0;
    for (const char16_t* at = source; at != nullptr && *at != 0 && written < count - 1; ++at) {
        const char16_t c = *at;
        if (c == kZeroWidthSpace || IsStringEscape(c))
            continue;
        destination[written++] = c;
    }
    destination[written] = 0;
    return written;
}

// User properties.

void SetUserPropertiesInstanceHooks(const UserPropertiesInstanceHooks& hooks)
{
    g_instanceHooks = hooks;
}

uint32_t AssetUserPropertiesNameHash()
{
    static const uint32_t hash = HashName(kAssetUserPropertiesName);
    return hash;
}

AssetUserPropertiesTable::AssetUserPropertiesTable(int32_t packageId)
    : CQResource(packageId, AssetUserPropertiesNameHash(), kResourceTypeUserProperties)
{
}

int AssetUserPropertiesTable::Fixup(Package* package)
{
    data = nullptr;
    if (CQResource::Fixup(package) == 0 || nameHash == 0)
        return 0;
    data = reinterpret_cast<UserPropertiesData*>(bkFindResource(nameHash, kResourceTypeUserProperties, bkGetLanguage()));
    if (data == nullptr)
        return 0;
    if (data->useCount++ != 0)
        return 1;  // another handle prepared it
    for (uint32_t i = 0; i < data->entryCount; ++i) {
        UserPropertiesEntry& entry = data->entries[i];
        if (entry.nameHash != 0 && entry.data != nullptr && g_instanceHooks.read != nullptr)
            entry.instance = g_instanceHooks.read(entry.data, entry.dataSize);
    }
    return 1;
}

void AssetUserPropertiesTable::Unload()
{
    if (data == nullptr)
        return;
    if (data->useCount != 0 && --data->useCount == 0) {
        for (uint32_t i = 0; i < data->entryCount; ++i) {
            UserPropertiesEntry& entry = data->entries[i];
            if (entry.nameHash != 0 && entry.instance != nullptr && g_instanceHooks.release != nullptr) {
                g_instanceHooks.release(entry.instance);
                // Released: a later binding makes new instances from the data.
                entry.instance = nullptr;
            }
        }
    }
    // Unbound, so that a second unload cannot lower the shared count again.
    data = nullptr;
    CQResource::Unload();
}
