#pragma once
// The fix-up and release handlers of AnimTree ("ANMT", type 21) and AnimGraph ("ANMG", type
// 22) records and the process-wide callbacks that parse an AnimGraph's action-list text.
//
// The payload bytes are package input: every offset, count and record is checked against the
// payload before anything is resolved or called back, and the bytes are never written. What
// the fix-up resolves (addresses of blocks, entries and records, the parsed designer data of
// each action-list blob) lives in the resource record the handler makes beside the payload.
//
// Offsets count from the payload's start; an offset of 0 means "none". All words are
// little-endian u32.
//
// AnimTree payload (the first 56 bytes are not read here):
//   56..68  offsets of blocks A, B, C, D (entries of 80, 92, 80 and 52 bytes)
//   72..84  entry counts of blocks A, B, C, D
//
// AnimGraph payload (the first 52 bytes are not read here):
//   52 primary entry count; 56 offset of the primary entries (16 bytes each);
//   60 offset of the fixed block; 64 offset of the action-list table; 68 offset of the
//   reference table.
//   Primary entry: +0 node id; +4 blob; +8 sub-entry count; +12 offset of the sub-entries
//   (20 bytes each; read as 0 when the count is 0).
//   Sub-entry: +0 record; +4 blob; +8, +12 words not read here; +16 second record.
//   Fixed block: offsets at +24, +28, +32, +36.
//   Action-list table: +0 count, +4 offset of the entries (20 bytes each). Entry: +8 number
//   of extra lists; +12 blob; +16 offset of an array of that many blob offsets.
//   Reference table: +0 count, +4 offset of the entries (16 bytes each). Entry: +12 record.
//   Blob: a run of 520-byte chunks {u32 last-chunk flag, u32 result (never written here),
//   512 characters}; the run's text is the concatenation of the characters.

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

// AnimTree payload.
constexpr int kAnimTreeBlocks = 4;
constexpr uint32_t kAnimTreeBlockOffsets = 56;
constexpr uint32_t kAnimTreeBlockCounts = 72;
constexpr uint32_t kAnimTreeHeaderBytes = 88;
constexpr uint32_t kAnimTreeEntryBytes[kAnimTreeBlocks] = {80, 92, 80, 52};

// AnimGraph payload.
constexpr uint32_t kAnimGraphPrimaryCount = 52;
constexpr uint32_t kAnimGraphPrimaryEntries = 56;
constexpr uint32_t kAnimGraphFixedBlock = 60;
constexpr uint32_t kAnimGraphActionListTable = 64;
constexpr uint32_t kAnimGraphReferenceTable = 68;
constexpr uint32_t kAnimGraphHeaderBytes = 72;

constexpr uint32_t kAnimGraphPrimaryBytes = 16;
constexpr uint32_t kAnimGraphPrimaryId = 0;
constexpr uint32_t kAnimGraphPrimaryBlob = 4;
constexpr uint32_t kAnimGraphPrimarySubCount = 8;
constexpr uint32_t kAnimGraphPrimarySubEntries = 12;

constexpr uint32_t kAnimGraphSubBytes = 20;
constexpr uint32_t kAnimGraphSubRecord = 0;
constexpr uint32_t kAnimGraphSubBlob = 4;
constexpr uint32_t kAnimGraphSubSecond = 16;

constexpr int kAnimGraphFixedOffsets = 4;
constexpr uint32_t kAnimGraphFixedFirstOffset = 24;
constexpr uint32_t kAnimGraphFixedBytes = 40;

constexpr uint32_t kAnimGraphTableCount = 0;
constexpr uint32_t kAnimGraphTableEntries = 4;
constexpr uint32_t kAnimGraphTableHeaderBytes = 8;

constexpr uint32_t kAnimGraphActionListBytes = 20;
constexpr uint32_t kAnimGraphActionListExtraCount = 8;
constexpr uint32_t kAnimGraphActionListBlob = 12;
constexpr uint32_t kAnimGraphActionListExtras = 16;

constexpr uint32_t kAnimGraphReferenceBytes = 16;
constexpr uint32_t kAnimGraphReferenceRecord = 12;

// ActionListBlob chunks as stored.
constexpr uint32_t kActionListChunkBytes = 520;
constexpr uint32_t kActionListChunkLast = 0;
constexpr uint32_t kActionListChunkResult = 4;
constexpr uint32_t kActionListChunkText = 8;
constexpr uint32_t kActionListChunkTextBytes = 512;

// Records that the fix-up points at but does not size: at least their first word lies inside
// the payload.
constexpr uint32_t kAnimGraphRecordMinBytes = 4;

struct AnimTreeBlock {
    const uint8_t* entries;  // null when the block is absent
    uint32_t count;          // 0 when the block is absent
};

// The live record of an AnimTree: the payload as loaded and its four blocks resolved.
struct AnimTreeResource {
    bkResource header;
    const uint8_t* payload;
    uint32_t size;
    AnimTreeBlock blocks[kAnimTreeBlocks];
};

// One ActionListBlob as the fix-up met it. The stored chunks stay untouched: what the fix-up
// callback parses from them is kept in `result`.
struct AnimGraphBlob {
    const uint8_t* chunks;  // the first chunk, null for a blob offset of 0
    uint32_t available;     // bytes from the first chunk to the payload's end
    void* result;           // the parsed designer data, null when none
};

struct AnimGraphSubEntry {
    const uint8_t* bytes;   // the stored 20 bytes
    const uint8_t* record;  // +0 resolved, null for 0
    const uint8_t* second;  // +16 resolved, null for 0
    AnimGraphBlob blob;     // +4
};

struct AnimGraphPrimary {
    const uint8_t* bytes;  // the stored 16 bytes
    uint32_t id;
    AnimGraphBlob blob;
    uint32_t subCount;
    AnimGraphSubEntry* subs;  // null when subCount is 0, whatever the stored offset
};

struct AnimGraphActionList {
    const uint8_t* bytes;  // the stored 20 bytes
    AnimGraphBlob blob;    // +12
    uint32_t extraCount;
    AnimGraphBlob* extras;  // null when extraCount is 0
};

// The live record of an AnimGraph: the payload as loaded and everything its fix-up resolved.
// Arrays follow the record in the same block and go with it.
struct AnimGraphResource {
    bkResource header;
    const uint8_t* payload;
    uint32_t size;

    const uint8_t* fixedBlock;  // null when absent
    const uint8_t* fixedOffsets[kAnimGraphFixedOffsets];

    const uint8_t* actionListTable;  // null when absent
    uint32_t actionListCount;
    AnimGraphActionList* actionLists;

    const uint8_t* referenceTable;  // null when absent
    uint32_t referenceCount;
    const uint8_t** referenceRecords;  // each entry's +12 resolved, null for 0

    uint32_t primaryCount;
    const uint8_t* primaryEntries;  // null when absent
    AnimGraphPrimary* primaries;
};

// The index of the primary entry that starts exactly at `record`, or -1.
int32_t AnimGraphPrimaryIndexOf(const AnimGraphResource* resource, const uint8_t* record);
// The stored bytes of an AnimGraph resource: 1 with them, 0 for null.
int AnimGraphPayload(const bkResource* resource, const uint8_t** bytes, uint32_t* size);
// The parsed designer data of the blob stored at `blobOffset` of the payload, null when no
// blob starts there or it has none.
const void* AnimGraphBlobResult(const bkResource* resource, uint32_t blobOffset);
// The record of a bkFindResource answer of type 22 (null stays null).
inline const AnimGraphResource* AnimGraphOf(const bkResource* resource)
{
    return reinterpret_cast<const AnimGraphResource*>(resource);
}
inline const AnimTreeResource* AnimTreeOf(const bkResource* resource)
{
    return reinterpret_cast<const AnimTreeResource*>(resource);
}

// Callbacks of the package layer, each given one blob record (its chunks null for an absent
// blob). The fix-up callback fills the record's result; the release callback lets it go.
using AnimGraphBlobCallback = void (*)(AnimGraphBlob* blob);
struct AnimGraphCallbacks {
    AnimGraphBlobCallback fixup = nullptr;
    AnimGraphBlobCallback release = nullptr;
};
void bSetAnimGraphCallbacks(AnimGraphBlobCallback fixup, AnimGraphBlobCallback release);
AnimGraphCallbacks bGetAnimGraphCallbacks();

// Fix-up handlers (type 21 and 22): the resource record, or null with one message naming the
// handler when the payload does not hold what it claims.
bkResource* bFixupAnimTree(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag, void* data,
                           uint32_t dataSize);
bkResource* bFixupAnimGraph(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                            void* data, uint32_t dataSize);
// Resolves a checked payload into its record and calls the fix-up callback for every blob.
void bRelocateAnimGraph(AnimGraphResource* resource);
// Release handlers: 1. The resource record's memory is the registry's.
int bDeleteAnimTree(bkResource* resource);
int bDeleteAnimGraph(bkResource* resource);

void bInstallAnimResourceTypes();
void bRemoveAnimResourceTypes();
