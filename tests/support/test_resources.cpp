#include "support/test_resources.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace test_support {
namespace {

HandlerLog g_log;

uint32_t Word(const uint8_t* data, uint32_t at)
{
    uint32_t value;
    std::memcpy(&value, data + at, sizeof(value));
    return value;
}

bkResource* Fixup(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag, void* data,
                  uint32_t dataSize)
{
    (void)package;
    (void)loadEvent;
    (void)nameHash;
    if (g_log.refuseFixup != 0)
        return nullptr;
    auto* bytes = static_cast<const uint8_t*>(data);
    auto* resource = reinterpret_cast<TestResource*>(bkAllocateResource(sizeof(TestResource)));
    if (resource == nullptr)
        return nullptr;
    resource->firstWord = dataSize >= sizeof(uint32_t) ? Word(bytes, 0) : 0;
    if (g_log.leaveUnregistered != 0)
        *registerFlag = 0;
    return &resource->base;
}

// Records of this type carry a section description.
bkResource* FixupSection(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag, void* data,
                         uint32_t dataSize)
{
    if (dataSize < kSectionRecordBytes)
        return nullptr;
    auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t stored = Word(bytes, 8);
    const uint32_t unpacked = Word(bytes, 12);
    if (stored > kMaxTestSection || unpacked > kMaxTestSection || unpacked == 0)
        return nullptr;
    bkResource* base = Fixup(package, loadEvent, nameHash, registerFlag, data, dataSize);
    if (base == nullptr)
        return nullptr;
    auto* resource = reinterpret_cast<TestResource*>(base);
    resource->sectionData = static_cast<uint8_t*>(std::calloc(1, unpacked));
    resource->section.positionLow = Word(bytes, 0);
    resource->section.positionHigh = Word(bytes, 4);
    resource->section.storedSize = stored;
    resource->section.unpackedSize = unpacked;
    resource->section.destination = resource->sectionData;
    resource->section.kind = kSectionCollision;
    resource->section.resource = base;
    bkAddStreamedSection(package, &resource->section);
    return base;
}

int Release(bkResource* base)
{
    if (g_log.keepOnRelease != 0)
        return 0;
    g_log.released.push_back(base->nameHash);
    auto* resource = reinterpret_cast<TestResource*>(base);
    std::free(resource->sectionData);
    resource->sectionData = nullptr;
    return 1;
}

template <int Type>
bkResource* LoggedFixup(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag, void* data,
                        uint32_t dataSize)
{
    g_log.fixedTypes.push_back(Type);
    if (Type == kResourceCMES)
        return FixupSection(package, loadEvent, nameHash, registerFlag, data, dataSize);
    return Fixup(package, loadEvent, nameHash, registerFlag, data, dataSize);
}

template <int... Types>
void InstallAll(std::integer_sequence<int, Types...>)
{
    (bkSetResourceFixup(Types, LoggedFixup<Types>), ...);
    (bkSetResourceRelease(Types, Release), ...);
}

} // namespace

HandlerLog& InstallTestHandlers()
{
    g_log = HandlerLog{};
    InstallAll(std::make_integer_sequence<int, kResourceTypeCount>{});
    return g_log;
}

void RemoveTestHandlers()
{
    for (int type = 0; type < kResourceTypeCount; ++type) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
    g_log = HandlerLog{};
}

Bytes SectionRecord(const SectionPlacement& placement)
{
    Bytes record(kSectionRecordBytes);
    PutU32(record, 0, uint32_t(placement.position));
    PutU32(record, 4, uint32_t(placement.position >> 32));
    PutU32(record, 8, placement.storedSize);
    PutU32(record, 12, placement.unpackedSize);
    return record;
}

} // namespace test_support
