#pragma once
// Package files (".pc"): a 400-byte header, a table of 32-byte records sorted by name hash,
// a filename blob and the records' data in blocks of the header's block size. This file
// reads and checks that format, sets a loaded package up, fixes its resources up type by
// type and releases it again.
//
// The file's bytes keep their layout; every address the format once kept in them (the
// record table, the open file, the streamed sections, each record's data and resource) is
// held in the in-memory `Package` beside them.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

struct AllocParams;
struct bkFile;
struct StreamedSection;

constexpr uint32_t kPackageVersion = 164;
constexpr uint32_t kPackageHeaderSize = 400;
constexpr uint32_t kPackageRecordSize = 32;
constexpr int kPackageNameSize = 256;

// Header byte offsets.
constexpr uint32_t kHeaderIdSeed = 0;
constexpr uint32_t kHeaderBlockSize = 4;
constexpr uint32_t kHeaderFlags = 8;
constexpr uint32_t kHeaderRecordCount = 12;
constexpr uint32_t kHeaderRecordTable = 16;
constexpr uint32_t kHeaderWindowSize = 20;
constexpr uint32_t kHeaderFilenameOffset = 24;
constexpr uint32_t kHeaderFilenameSize = 28;
constexpr uint32_t kHeaderStoredBodySize = 32;
constexpr uint32_t kHeaderBodySize = 36;
constexpr uint32_t kHeaderInfoA = 40;
constexpr uint32_t kHeaderSectionCount = 44;
constexpr uint32_t kHeaderWord48 = 48;
constexpr uint32_t kHeaderVersion = 56;
constexpr uint32_t kHeaderInfoB = 76;
constexpr uint32_t kHeaderName = 80;
constexpr uint32_t kHeaderLoadedSize = 368;

// Record byte offsets.
constexpr uint32_t kRecordDataOffset = 0;
constexpr uint32_t kRecordNameHash = 4;
constexpr uint32_t kRecordDataSize = 8;
constexpr uint32_t kRecordNameOffset = 12;
constexpr uint32_t kRecordTypeCode = 16;
constexpr uint32_t kRecordWord = 20;

// Header flags.
constexpr uint32_t kPackageKeepMemory = 0x1;
constexpr uint32_t kPackageInMemory = 0x8;
constexpr uint32_t kPackageCompressed = 0x20;
// Once loaded, the package's header is copied out and its data block freed (its resources
// stay): bkCopyPackageRecord.
constexpr uint32_t kPackageDetachable = 0x40;
constexpr uint32_t kPackageNotLoadable = 0x80;
constexpr uint32_t kPackageReadFrom = 0x20000000;
constexpr uint32_t kPackageSetUp = 0x40000000;
constexpr uint32_t kPackageFixedUp = 0x80000000;
// Flags only memory may carry; a file that holds one is refused.
constexpr uint32_t kPackageMemoryFlags = kPackageKeepMemory | kPackageInMemory | kPackageReadFrom |
                                         kPackageSetUp | kPackageFixedUp;

// bkReleasePackage flags. Keeping the filename table keeps the resources too: the package
// is only being detached from its data.
constexpr uint32_t kReleaseKeepFilenameTable = 0x1;
constexpr uint32_t kReleaseKeepResources = 0x2;

// The header's fields, read from the file's bytes.
struct PackageHeader {
    uint32_t idSeed;
    uint32_t blockSize;
    uint32_t flags;
    uint32_t recordCount;
    uint32_t recordTableOffset;  // in blocks
    uint32_t windowSize;
    uint32_t filenameOffset;     // in blocks; 0: no blob
    uint32_t filenameSize;
    uint32_t storedBodySize;
    uint32_t bodySize;
    uint32_t infoA;
    uint32_t sectionCount;
    uint32_t version;
    uint32_t infoB;
    uint32_t loadedSize;
};

// One record's fields.
struct PackageEntry {
    uint32_t dataOffset;  // in blocks
    uint32_t nameHash;
    uint32_t dataSize;
    uint32_t nameOffset;
    uint32_t typeCode;
    uint32_t word;
};

// What the format kept in a record's +24 word, held beside it.
struct PackageRecordState {
    void* data;            // the record's bytes: its copy, or inside the package's memory
    void* copy;            // a separately held copy, owned by the package until a resource takes it
    bkResource* resource;  // the live resource, or one shared from the registry
};

// A copy of one record's data that the loader reads separately from the resident part.
struct PackageChunk {
    void* copy;           // null when a registered resource already serves the record
    uint32_t size;        // the copy's size, the data size rounded up to the block size
    uint32_t recordIndex;
    uint64_t filePosition;
    uint32_t dataSize;    // bytes to read
    bkResource* shared;   // the registered resource that serves the record, its use taken
    bool filled;          // the copy was made from the resident part: nothing to read
};

struct Package {
    uint8_t* memory;      // the resident part, starting with the 400-byte header
    size_t memorySize;
    PackageHeader header;
    uint32_t id;
    uint32_t flags;
    char name[kPackageNameSize];
    const uint8_t* records;   // the record table, inside the memory
    PackageRecordState* state;
    bkFile* file;
    StreamedSection* sections;  // sorted by position
    uint32_t sectionCount;
    uint64_t fileSize;        // 0 when unknown
    uintptr_t userValue;      // the user value of the load that set it up; its later events carry it
    // Non-zero once fix-up has left work whose end the load event will report (its streamed
    // sections are being read, or the package posts its load event itself).
    uint32_t pendingWork;
};

// Checks a header read from a file: 400 bytes, version 164, a non-zero power-of-two block
// size, no compressed or unloadable body, no flag that only memory may carry. Returns 1
// and fills `out`, or 0 with a message.
int bkParsePackageHeader(const uint8_t* bytes, size_t size, PackageHeader* out);
// Rounds a size or file position up to whole blocks; block sizes are powers of two.
constexpr uint64_t bkRoundUpToBlock(uint64_t value, uint64_t block)
{
    return (value + block - 1) & ~(block - 1);
}
// 400 rounded up to the block size.
uint32_t bkPackageHeaderAreaSize(const PackageHeader& header);
// The file position the streamed sections' positions count from: behind the header area
// and the stored body, on a block boundary.
uint64_t bkPackageSectionDataBase(const PackageHeader& header);
// Bytes that make up the resident part of a package file of `fileSize` bytes: the header
// area plus the loaded size when the body size is set, else the whole file; 0 when the
// header's sizes do not fit the file.
uint64_t bkPackageLoadSize(const PackageHeader& header, uint64_t fileSize);
PackageEntry bkPackageEntry(const Package* package, uint32_t index);

// 1 when the name contains ".pc" and not "envvars".
int bkIsPackageFile(const char* name);

// Plans the separate copies of a package's records: each copy is allocated, or a record
// is served by a registered resource whose use is taken. A record that lies in the resident
// part is copied from there at once (filled), so that no byte of the file is read twice. `resident` holds the resident
// part (`residentSize` bytes), the file is `fileSize` bytes. Returns 1 with the list (free
// it with bkFreeChunkList), or 0 with a message and nothing allocated or held.
int bkBuildChunkList(const uint8_t* resident, size_t residentSize, uint64_t fileSize, PackageChunk** chunks,
                     uint32_t* chunkCount);
// Frees the copies, drops the uses the list took and frees the list.
void bkFreeChunkList(PackageChunk* chunks, uint32_t chunkCount);

// Sets a loaded package up. `memory` (from the package allocator, `memorySize` bytes)
// becomes the package's unless it is rejected; with `keep` the caller keeps owning it.
// The chunk list's copies and uses pass to the package; the list itself stays the
// caller's (bkFreeChunkList then frees nothing else). Returns the package or null (rejected: no records, or a record table, blob
// or record outside the data).
Package* bkSetupPackage(const char* fileName, int keep, void* memory, size_t memorySize, uint64_t fileSize,
                        bkFile* file, PackageChunk* chunks, uint32_t chunkCount);
int bkFixupPackageResources(Package* package, const char* loadEvent);
void bkReleasePackage(Package* package, uint32_t flags);
// The record of the package's table whose name hash is `key`, by binary search; null when
// there is none or the package has no table.
const uint8_t* bkFindPackageEntry(const Package* package, uint32_t key);
// Detaches a loaded package from its data block. 0 for null. A package whose header lacks
// kPackageDetachable is left as it is (1). Otherwise its 400 header bytes are copied into a
// package of their own with the flags, record count, filename blob size, word 48 and the
// record table cleared; the old package is released keeping its filename table and its
// resources (they hold their own copies of their data), and the copy takes its place in
// *package (1). When the copy cannot be allocated the package stays attached (0, with a
// message). A package whose streamed sections still refer to it stays attached (1).
int bkCopyPackageRecord(Package** package);
// Finishes each streamed section after its read; returns the last section.
StreamedSection* bkReleasePackageResources(Package* package);

void bkPackageDropUses(Package* package);
void bkPackageAddUses(Package* package);
void bkPackageRefix(Package* package);

// The resident part of a package (the package's memory), for a loader.
void* bkAllocPackageMemory(size_t size, const AllocParams* params);
void bkFreePackageMemory(void* memory);
