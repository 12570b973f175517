#pragma once
// Entity-class resources ("REFD", resource type 10): the designer tools' description of one
// class's fields, bound to the compiled class when its package is fixed up.
//
// Stored bytes, little-endian, offsets from the record's start:
//   48 u32 class flags (kClassAcquires, kClassResolves, kClassOwnsMemory)
//   52 u32 HashName of the class name
//   64 u32 entry count
//   68 u32 offset of the entries (0: none)
//   72 u32 offset of the slots (0: none)
//   76 u32 slot count, a power of two
//   80 u32, 84 u32 room for the laid-out size and alignment (the live record keeps them)
// Entries, 20 bytes each: 0 u32 field-name hash; 4 u16 offset (always 0xffff, not placed: a
// record that stores a place is refused); 6 u8 type index; 8 u32 attribute flags; 12 u8
// element count; 13 u8 bit number (255: whole value); 16 u32 offset of the value range (0:
// none). An Asset's range is a creator record, 20 bytes: 0 u32 resource type, 4 u32 second
// resource type, 8 u32 asset-type hash of its creator, 12 u32 creation flags, 16 i32 package
// mode (the last two 0xffffffff when not given).
// Slots: one i16 each, -1 empty, else an entry index.
//
// The stored bytes are never written: the fix-up checks them against the record, reads them
// field by field into a live record of its own and lays the fields out there, so a record
// fixed up twice is the same record.

#include <cstdint>

#include "engine/designer/attribute_table.h"
#include "platform/kernel/files/resource_registry.h"

class CQResource;

constexpr uint32_t kRefdClassFlags = 48;
constexpr uint32_t kRefdClassHash = 52;
constexpr uint32_t kRefdEntryCount = 64;
constexpr uint32_t kRefdEntries = 68;
constexpr uint32_t kRefdSlots = 72;
constexpr uint32_t kRefdSlotCount = 76;
constexpr uint32_t kRefdLaidOutSize = 80;
constexpr uint32_t kRefdLaidOutAlignment = 84;
constexpr uint32_t kRefdHeaderSize = 88;

constexpr uint32_t kRefdEntrySize = 20;
constexpr uint32_t kRefdEntryHash = 0;
constexpr uint32_t kRefdEntryOffset = 4;
constexpr uint32_t kRefdEntryType = 6;
constexpr uint32_t kRefdEntryFlags = 8;
constexpr uint32_t kRefdEntryCountByte = 12;
constexpr uint32_t kRefdEntryBit = 13;
constexpr uint32_t kRefdEntryRange = 16;

constexpr uint32_t kRefdCreatorSize = 20;
constexpr uint32_t kRefdCreatorType = 0;
constexpr uint32_t kRefdCreatorSecondType = 4;
constexpr uint32_t kRefdCreatorHash = 8;
constexpr uint32_t kRefdCreatorFlags = 12;
constexpr uint32_t kRefdCreatorMode = 16;

constexpr uint32_t kRefdSlotSize = 2;

// The live record of a fixed-up entity-class resource.
struct EntityClassResource {
    bkResource header;
    uint32_t classFlags;
    uint32_t classHash;
    uint32_t size;       // laid-out attribute size
    uint32_t alignment;
    AttributeTable table;
};

// Checks the record, binds it to the class its hash names (or the base class) and lays it
// out with `types`; null with a message that names the fault when the record cannot be used.
EntityClassResource* MakeEntityClassResource(const void* data, uint32_t dataSize, uint32_t nameHash,
                                             const PropertyType* types);
// The kernel's fix-up handler of type 10 while the world system runs: the record made with
// the program's own property types.
bkResource* LoadEntityClassResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                    void* data, uint32_t dataSize);
// Its release handler: the record lives in the resource's own block, so it only answers 1.
int ReleaseEntityClassResource(bkResource* resource);

// The live record a bound handle of type 10 holds, or null.
const EntityClassResource* EntityClassResourceOf(const CQResource* handle);
