#pragma once
// The kernel's registry of loaded resources: every live resource is found by name hash,
// type and language, shared between packages by use count, and released through its
// type's handler. The resource types, their copy alignment, their fix-up order and their
// handlers live here too; the handlers themselves belong to the resource layer.

#include <cstddef>
#include <cstdint>

struct Package;

// Type indices 0..36, in the order of the resource layer's type table.
enum ResourceType : int {
    kResourceTEXR, kResourceACTR, kResourceSAMP, kResourceFONT, kResourceSTAB, kResourceSPLA,
    kResourceCMES, kResourceASTR, kResourceLIPS, kResourceSTRD, kResourceREFD, kResourceSBNK,
    kResourceSPAT, kResourceLTMX, kResourceSIMD, kResourceSUBT, kResourceMTRL, kResourceVSHR,
    kResourcePSHR, kResourcePOST, kResourceRNDT, kResourceANMT, kResourceANMG, kResourceVTXD,
    kResourceFACE, kResourceSPGR, kResourceUSER, kResourceLUAS, kResourceLUVM, kResourceVTXB,
    kResourceIDXB, kResourceTERR, kResource_SND, kResource_SPT, kResourceCURV, kResourceSEQU,
    kResourceMAPP,
};
constexpr int kResourceTypeCount = 37;
// Lookups with this type match every type.
constexpr int kResourceAnyType = 38;
// A resource with this type index is never released through a type.
constexpr uint8_t kResourceUntyped = 255;

// Resource flags.
constexpr uint8_t kResourceNotOwned = 0x10;    // its memory is not the kernel's to free
constexpr uint8_t kResourceRegistered = 0x20;
constexpr uint8_t kResourceReleasing = 0x40;

// The header every live resource begins with.
struct bkResource {
    uint8_t language;   // 0: serves every language
    uint8_t typeIndex;
    uint8_t flags;
    uint32_t nameHash;
    bkResource* left;
    bkResource* right;
    bkResource* parent;
    Package* package;
    uint32_t useCount;
    uint32_t recordWord;
    // The package's separate copy of the record's bytes, once the resource was made from
    // it: the resource may outlive its package, so the copy goes when the resource goes.
    void* ownedData;
};

// Fix-up handler: turns a record's bytes into a live resource, or returns null. It may
// clear *registerFlag to keep the resource out of the registry.
using ResourceFixupHandler = bkResource* (*)(Package* package, const char* loadEvent, uint32_t nameHash,
                                             int* registerFlag, void* data, uint32_t dataSize);
// Release handler: non-zero when the resource may go.
using ResourceReleaseHandler = int (*)(bkResource* resource);

void bkInitResources();
void bkShutdownResources();

bkResource* bkFindResource(uint32_t nameHash, int typeIndex, int language);
bkResource* bkFindResourceAddRef(uint32_t nameHash, int typeIndex);
void bkAddResource(bkResource* resource);
void bkRegisterResource(bkResource* resource, Package* package, int typeIndex);
void bkReleaseResource(bkResource* resource);
void bkReleaseAllResources();
// Release sections batch releases: inside one, resources whose use count reaches 0 wait in
// the deferred list until the outermost section ends.
void bkEnterReleaseSection();
void bkLeaveReleaseSection();

// Walks every registered resource, bucket by bucket, each tree in pre-order. Start with
// null and a cursor of 0.
bkResource* bkNextResource(bkResource* resource, int* bucketCursor);
bkResource* bkNextResourceOfType(int typeIndex, bkResource* resource, int* bucketCursor);
int bkIsResourceRegistered(const bkResource* resource);
// 1 when the registry frees the record's memory itself: it is registered, or the registry is
// releasing it now. A release handler frees a record only when this answers 0.
int bkRegistryFreesRecord(const bkResource* resource);
// Number of lookups made since the registry was initialised.
uint32_t bkResourceLookupCount();

void bkSetResourceFixup(int typeIndex, ResourceFixupHandler handler);
void bkSetResourceRelease(int typeIndex, ResourceReleaseHandler handler);
ResourceFixupHandler bkGetResourceFixup(int typeIndex);
// Calls the type's release handler (1 when none is set or the type is unknown).
int bkCallResourceRelease(bkResource* resource);

// Type codes are four ASCII characters in file order read as a little-endian word.
constexpr uint32_t bkMakeTypeCode(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
int bkResourceTypeIndex(uint32_t typeCode);
// 0 for a type whose records are never copied.
uint32_t bkResourceTypeAlignment(uint32_t typeCode);
uint32_t bkResourceTypeCode(int typeIndex);
// The fixed order in which a package's types are fixed up.
extern const int kResourceFixupOrder[kResourceTypeCount];
bool bkIsDeviceResourceType(int typeIndex);
// True while the display layer owns the device types.
bool bkDeviceResourcesHeld();

// Memory for a resource object that the kernel frees when the resource goes; zeroed.
bkResource* bkAllocateResource(size_t size);
// Frees a resource's memory (unless it is not the kernel's) and its owned copy.
void bkFreeResource(bkResource* resource);
