#pragma once
// "SimulationData" resources ("SIMD"): the description block refers to its tables by 32-bit
// offsets from its start. The bytes are never written; the fix-up checks every offset against
// the resource and resolves the tables into a side record that later readers use.

#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

// Byte offsets of the block.
constexpr uint32_t kSimDataShapeCount = 56;   // then node, joint, controller, node-physics counts
constexpr uint32_t kSimDataShapeTable = 76;   // then the node, joint, controller, node-physics tables
constexpr uint32_t kSimDataHeaderSize = 96;
constexpr int kSimDataTableCount = 5;
// Record sizes of the five tables, in their order.
constexpr uint32_t kSimDataRecordSizes[kSimDataTableCount] = {224, 96, 160, 160, 112};
// Shape records of these kinds (triangle lists) carry an offset from the record at byte 84.
constexpr uint32_t kSimDataTriangleOffset = 84;
constexpr uint32_t kSimShapeKindTriangles = 4;
constexpr uint32_t kSimShapeKindTriangles2 = 14;

// The resolved tables: null and 0 for an absent table.
struct SimDataTables {
    const unsigned char* block;
    uint32_t size;
    const unsigned char* tables[kSimDataTableCount];
    int32_t counts[kSimDataTableCount];
    int fixedUp;
    uint32_t nameHash;   // the resource's, for the messages of whoever builds from the tables
};

// Checks and resolves a loaded block of `size` bytes named `name`; 1, or 0 with a message naming
// the resource when an offset or a table lies outside it (the record is then left unfixed).
int simDataFixup(const void* data, uint32_t size, const char* name, SimDataTables* out);
// The triangle list of shape record `index` of a fixed-up block, or null when it has none.
const unsigned char* simDataTriangleList(const SimDataTables& tables, int32_t index);

// The live "SimulationData" resource: the package bytes stay where they are; the tables are
// resolved beside them, or left unfixed (fixedUp 0) when the block was refused.
struct SimDataResource {
    bkResource header;
    uint32_t tag;
    SimDataTables tables;
};
constexpr uint32_t kSimDataResourceTag = 0x444D4953;

// The resolved tables of a loaded resource, or null when it is not one or was refused.
const SimDataTables* simDataTablesOf(const bkResource* resource);
bkResource* simDataResourceLoad(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                void* data, uint32_t dataSize);
int simDataResourceRelease(bkResource* resource);
// Installs the load and release handlers of the type; the removal takes both away.
void simDataInstallResourceType();
void simDataRemoveResourceType();
