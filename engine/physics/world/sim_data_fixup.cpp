#include "engine/physics/world/sim_data_fixup.h"

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsTriangleKind(uint32_t kind)
{
    return kind == kSimShapeKindTriangles || kind == kSimShapeKindTriangles2;
}

} // namespace

int simDataFixup(const void* data, uint32_t size, const char* name, SimDataTables* out)
{
    std::memset(out, 0, sizeof(*out));
    const char* const shown = name ? name : "(unnamed)";
    const auto* block = static_cast<const unsigned char*>(data);
    if (!block || size < kSimDataHeaderSize) {
        bkMessage("simDataFixup: \"%s\" is too short for its header\n", shown);
        return 0;
    }
    SimDataTables tables{};
    tables.block = block;
    tables.size = size;
    for (int t = 0; t < kSimDataTableCount; ++t) {
        const uint32_t offset = bkReadU32(block, kSimDataShapeTable + 4 * t);
        const int32_t count = int32_t(bkReadU32(block, kSimDataShapeCount + 4 * t));
        if (offset == 0)
            continue;
        const uint64_t end = uint64_t(offset) + uint64_t(count < 0 ? 0 : count) * kSimDataRecordSizes[t];
        if (count < 0 || end > size) {
            bkMessage("simDataFixup: \"%s\": table %d (%d records at %u) lies outside its %u bytes\n", shown, t, count,
                      offset, size);
            return 0;
        }
        tables.tables[t] = block + offset;
        tables.counts[t] = count;
    }
    // Triangle-list offsets count from their own record.
    for (int32_t i = 0; i < tables.counts[0]; ++i) {
        const unsigned char* record = tables.tables[0] + size_t(i) * kSimDataRecordSizes[0];
        if (!IsTriangleKind(bkReadU32(record, 0)))
            continue;
        const uint32_t offset = bkReadU32(record, kSimDataTriangleOffset);
        if (offset != 0 && uint64_t(record - block) + offset >= size) {
            bkMessage("simDataFixup: \"%s\": shape %d's triangle list lies outside its %u bytes\n", shown, i, size);
            return 0;
        }
    }
    tables.fixedUp = 1;
    *out = tables;
    return 1;
}

const unsigned char* simDataTriangleList(const SimDataTables& tables, int32_t index)
{
    if (!tables.fixedUp || index < 0 || index >= tables.counts[0])
        return nullptr;
    const unsigned char* record = tables.tables[0] + size_t(index) * kSimDataRecordSizes[0];
    if (!IsTriangleKind(bkReadU32(record, 0)))
        return nullptr;
    const uint32_t offset = bkReadU32(record, kSimDataTriangleOffset);
    return offset ? record + offset : nullptr;
}

const SimDataTables* simDataTablesOf(const bkResource* resource)
{
    const auto* r = reinterpret_cast<const SimDataResource*>(resource);
    if (!r || r->tag != kSimDataResourceTag || !r->tables.fixedUp)
        return nullptr;
    return &r->tables;
}

bkResource* simDataResourceLoad(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    auto* r = reinterpret_cast<SimDataResource*>(bkAllocateResource(sizeof(SimDataResource)));
    if (!r) {
        bkMessage("simDataResourceLoad: no memory for %08x\n", nameHash);
        return nullptr;
    }
    r->tag = kSimDataResourceTag;
    char name[16];
    std::snprintf(name, sizeof(name), "%08x", nameHash);
    // A refused block stays loaded but unfixed: whoever builds from it finds no tables.
    simDataFixup(data, dataSize, name, &r->tables);
    r->tables.nameHash = nameHash;
    return &r->header;
}

int simDataResourceRelease(bkResource* resource)
{
    auto* r = reinterpret_cast<SimDataResource*>(resource);
    if (r && r->tag == kSimDataResourceTag) {
        r->tables = SimDataTables{};
        r->tag = 0;
    }
    return 1;
}

void simDataInstallResourceType()
{
    bkSetResourceFixup(kResourceSIMD, simDataResourceLoad);
    bkSetResourceRelease(kResourceSIMD, simDataResourceRelease);
}

void simDataRemoveResourceType()
{
    bkSetResourceFixup(kResourceSIMD, nullptr);
    bkSetResourceRelease(kResourceSIMD, nullptr);
}
