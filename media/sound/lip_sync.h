#pragma once
// Lip-sync records (LIPS): 80-byte records that travel with the sounds. The sound layer stamps
// three 4.12 fixed-point parameters into each and registers them by name hash for the code that
// drives mouths. A package may pack them in one file "__lipsyncarray__" that ends with a
// closing record named by that file's own hash.

#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

struct Package;

constexpr uint32_t kLipSyncRecordSize = 80;
constexpr size_t kLipSyncRecordTypeByte = 6;
constexpr size_t kLipSyncRecordNameHash = 8;
constexpr size_t kLipSyncRecordFlags = 52;    // u32
constexpr size_t kLipSyncRecordParameterA = 66;  // s16
constexpr size_t kLipSyncRecordParameterB = 68;  // s16
constexpr size_t kLipSyncRecordParameterC = 70;  // s16
constexpr size_t kLipSyncRecordArray = 72;    // u32, closing record only (32-bit room)

constexpr int16_t kLipSyncParameterA = 1310;  // 0.32 in 4.12, truncated
constexpr int16_t kLipSyncParameterB = 37;    // 0.0092
constexpr int16_t kLipSyncParameterC = 154;   // 0.0376

constexpr uint32_t kLipSyncInArray = 0x8000;
constexpr uint32_t kLipSyncReleased = 0x4000;

// Name of the packed file; found by its hash taken without case folding.
constexpr char kLipSyncArrayName[] = "__lipsyncarray__";

// The registered lip-sync record: a copy of the stored 80 bytes with the parameters and flags
// written, so the package's bytes stay as stored.
struct bsLipSync {
    bkResource header;
    uint8_t bytes[kLipSyncRecordSize];
    // Closing record of an array only: the array's first record (the 32-bit word at 72 stays 0).
    bsLipSync* array;
    // First record of an array only: the array's closing record (unregistered, freed with it).
    bsLipSync* closing;
    // The array's next record: the package holds the first, and the first's release lets the
    // others go.
    bsLipSync* next;
    uint32_t Flags() const;
    int16_t Parameter(size_t offset) const;
};

// The type's fix-up of one record: a copy with the three parameters written.
bkResource* bsFixupLipSync(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                           void* data, uint32_t dataSize);
// The package's lip-sync step: fixes up and registers every record of its "__lipsyncarray__"
// up to the closing record (or the file's end); returns the count, 0 without the file.
int bsFixupLipSyncArray(Package* package);
// A record of an array is marked released; its memory goes with its array.
int bsReleaseLipSync(bkResource* resource);

bsLipSync* bsFindLipSync(uint32_t nameHash);
// The closing record of the array that `first` begins (null when none).
bsLipSync* bsLipSyncArrayEnd(const bsLipSync* first);

void bsInstallLipSyncType();
void bsRemoveLipSyncType();
