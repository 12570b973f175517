#pragma once
// Resources whose data is one packed item of a package: raw file data, materials,
// textures (with animation frames), string tables and the package's user-properties table.

#include <cstdint>

#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "engine/resources/user_properties_data.h"

class DataResource : public CQResource {
public:
    DataResource(int32_t packageId, const char* name);
    DataResource(int32_t packageId, uint32_t nameHash);
    ~DataResource() override;
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    void* data = nullptr;  // a block of this handle's own, never the package's bytes
    int32_t size = 0;
};

struct bdMaterial;

// Bound to the display's run-time material of its name hash (resource type 16).
class CQMaterialResource : public CQResource {
public:
    CQMaterialResource(int32_t packageId, const char* name);
    CQMaterialResource(int32_t packageId, uint32_t nameHash);
    void* GetData() const override { return data; }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;
    bdMaterial* GetMaterial() const { return static_cast<bdMaterial*>(data); }

    void* data = nullptr;
};

class CQTextureResource : public CQResource {
public:
    CQTextureResource(int32_t packageId, uint32_t nameHash);
    ~CQTextureResource() override;
    void* GetData() const override { return GetTexture(); }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;
    // The texture's kernel record, through the texture port: while a loaded package still holds
    // the texture, a handle bound to it stays bound when some other package goes.
    const void* KernelRecord() const override;

    void* GetTexture() const;
    void** GetTextures(int* count);
    int SetFrame(int frame, int all);
    int SetFrameTime(float seconds, int all);
    // Sets the frames of an animated texture before it binds; 0 when out of memory.
    int SetFrames(int count, const uint32_t* hashes);

    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t mipLevels = 0;
    uint32_t format = 0;
    int32_t frameCount = 0;
    uint32_t* frameHashes = nullptr;
    void* texture = nullptr;      // one texture while frameCount <= 1
    void** textures = nullptr;    // frameCount textures otherwise
};

// Text returned for a missing string.
extern const char16_t* const kMissingStringText;
constexpr int kStringIndexNotFound = 99999;

class StringTableResource : public CQResource {
public:
    StringTableResource(int32_t packageId, uint32_t nameHash);
    void* GetData() const override { return table; }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;

    const uint8_t* FindEntry(uint32_t id, int offset) const;
    const char16_t* FindString(uint32_t id, int offset) const;
    const char* GetStringByIndex(int index) const;
    int GetIndexOfId(uint32_t id, uint32_t baseId) const;
    int CopyString(char16_t* buffer, int count, uint32_t id, int offset) const;
    static int CopyStripped(const char16_t* source, char16_t* destination, int count);

    uint32_t stamp = 0;
    StringTableData* table = nullptr;
};

// The resource serials: string tables and the string overlays' fonts take a new one at
// every load and unload, so what laid their text out sees the change.
uint32_t TakeResourceSerial();

// A package's handle on its user-properties table. Every handle of every package that finds
// the same table shares it: the first binding turns each used entry's designer data into an
// entity-class instance, the last unload releases the instances again.
class AssetUserPropertiesTable : public CQResource {
public:
    explicit AssetUserPropertiesTable(int32_t packageId);
    void* GetData() const override { return data; }
    // Binds to the table in the current language; 0 when the package has none.
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource*) override { return nullptr; }

    UserPropertiesData* data = nullptr;
};
constexpr const char* kAssetUserPropertiesName = "Asset user properties table";

// What turns an entry's designer data (a version, a flag word, then the instance record) into
// its entity-class instance, and lets the instance go. The entity classes install these as
// soon as an instance can be made at all (a class module or a reference store registered);
// until then entries have none.
struct UserPropertiesInstanceHooks {
    CQEntityClass* (*read)(const char* data, uint32_t size) = nullptr;
    void (*release)(CQEntityClass* instance) = nullptr;
};
void SetUserPropertiesInstanceHooks(const UserPropertiesInstanceHooks& hooks);
// HashName(kAssetUserPropertiesName), computed once.
uint32_t AssetUserPropertiesNameHash();
