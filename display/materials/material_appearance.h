#pragma once
// Material appearances (resource type 36): a material with the textures and groups of entries
// that render items read, from a file of their own in the package. The file's bytes stay as
// read; the run-time record holds the material, the resolved textures (white for a missing
// one) and the groups' entries with their second words as addresses in the file.

#include <cstdint>

struct Package;
struct bdMaterial;
struct bdTexture;

// The stored file, by byte offset.
constexpr uint32_t kAppearanceNameHash = 8;
constexpr uint32_t kAppearanceTable = 48;
constexpr uint32_t kAppearanceTextures = 52;
constexpr uint32_t kAppearanceGroups = 56;
constexpr uint32_t kAppearanceGroupCount = 62;
constexpr uint32_t kAppearanceTextureCount = 64;
constexpr uint32_t kAppearanceMaterial = 68;
constexpr uint32_t kAppearanceSize = 72;
constexpr uint32_t kAppearanceTextureSize = 8;
constexpr uint32_t kAppearanceGroupSize = 8;
constexpr uint32_t kAppearanceEntrySize = 8;

struct bdAppearanceEntry {
    uint32_t first;
    const uint8_t* second;  // inside the file
};

struct bdAppearanceGroup {
    uint16_t entryCount;
    bdAppearanceEntry* entries;
};

struct bdMaterialAppearance {
    uint32_t nameHash;
    bdMaterial* material;
    const uint8_t* table;  // the further table, inside the file; none at offset 0
    bdTexture** textures;
    uint16_t textureCount;
    bdAppearanceGroup* groups;
    uint16_t groupCount;
    uint8_t* bytes;  // the file as read
    uint32_t size;
    bool ownsBytes;  // a copy read from the package: freed with the appearance
    // The render back end's table of this appearance's pass states while it has users.
    void* passStates = nullptr;
    uint16_t passStateUsers = 0;
};

// Reads the appearance of the name hash from the package and fixes it up; none when it cannot
// be read, lies about its tables, or its material is not loaded.
bdMaterialAppearance* bdFixupMaterialAppearanceResource(Package* package, const char* name, uint32_t nameHash);
// The fix-up of bytes already read; they stay the caller's and must outlive the appearance.
bdMaterialAppearance* bdFixupMaterialAppearance(uint8_t* bytes, uint32_t size, uint32_t nameHash);
void bdReleaseMaterialAppearance(bdMaterialAppearance* appearance);
