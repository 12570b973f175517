#include "platform/kernel/files/package_file.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/decompression.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/files/package_hooks.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr const char* kPackageSuffix = ".pc";
constexpr const char* kEnvironmentFile = "envvars";
constexpr uint32_t kCompletionDone = 0;

// Reads the header without judging its flags; the caller decides which flags may be there.
bool ReadHeader(const uint8_t* bytes, size_t size, PackageHeader* out, const char* caller)
{
    if (bytes == nullptr || size < kPackageHeaderSize) {
        bkMessage("%s: header shorter than %u bytes\n", caller, kPackageHeaderSize);
        return false;
    }
    PackageHeader header;
    header.idSeed = bkReadU32(bytes, kHeaderIdSeed);
    header.blockSize = bkReadU32(bytes, kHeaderBlockSize);
    header.flags = bkReadU32(bytes, kHeaderFlags);
    header.recordCount = bkReadU32(bytes, kHeaderRecordCount);
    header.recordTableOffset = bkReadU32(bytes, kHeaderRecordTable);
    header.windowSize = bkReadU32(bytes, kHeaderWindowSize);
    header.filenameOffset = bkReadU32(bytes, kHeaderFilenameOffset);
    header.filenameSize = bkReadU32(bytes, kHeaderFilenameSize);
    header.storedBodySize = bkReadU32(bytes, kHeaderStoredBodySize);
    header.bodySize = bkReadU32(bytes, kHeaderBodySize);
    header.infoA = bkReadU32(bytes, kHeaderInfoA);
    header.sectionCount = bkReadU32(bytes, kHeaderSectionCount);
    header.version = bkReadU32(bytes, kHeaderVersion);
    header.infoB = bkReadU32(bytes, kHeaderInfoB);
    header.loadedSize = bkReadU32(bytes, kHeaderLoadedSize);
    if (header.version != kPackageVersion) {
        bkMessage("%s: version %u, expected %u\n", caller, header.version, kPackageVersion);
        return false;
    }
    // The block size is a signed word; it must be a positive power of two.
    const int32_t blockSize = int32_t(header.blockSize);
    if (blockSize <= 0 || (header.blockSize & (header.blockSize - 1)) != 0) {
        bkMessage("%s: block size %d is not a power of two\n", caller, blockSize);
        return false;
    }
    if ((header.flags & (kPackageCompressed | kPackageNotLoadable)) != 0) {
        bkMessage("%s: package is compressed or not loadable (flags %08x)\n", caller, header.flags);
        return false;
    }
    *out = header;
    return true;
}

bool RangeInside(uint64_t position, uint64_t size, uint64_t limit)
{
    return position <= limit && size <= limit - position;
}

// Checks the record table of a package held in `size` bytes: inside the memory, behind
// the header, sorted by name hash.
bool CheckRecordTable(const uint8_t* bytes, size_t size, const PackageHeader& header, const char* caller)
{
    const uint64_t tableStart = uint64_t(header.recordTableOffset) * header.blockSize;
    const uint64_t tableBytes = uint64_t(header.recordCount) * kPackageRecordSize;
    if (tableStart < kPackageHeaderSize || !RangeInside(tableStart, tableBytes, size)) {
        bkMessage("%s: record table (%u records at block %u) lies outside the loaded data\n", caller,
                  header.recordCount, header.recordTableOffset);
        return false;
    }
    const uint8_t* table = bytes + tableStart;
    for (uint32_t i = 1; i < header.recordCount; ++i) {
        if (bkReadU32(table + (i - 1) * kPackageRecordSize, kRecordNameHash) >
            bkReadU32(table + i * kPackageRecordSize, kRecordNameHash)) {
            bkMessage("%s: records are not sorted by name hash\n", caller);
            return false;
        }
    }
    return true;
}

PackageEntry EntryAt(const uint8_t* table, uint32_t index)
{
    const uint8_t* record = table + size_t(index) * kPackageRecordSize;
    return PackageEntry{bkReadU32(record, kRecordDataOffset), bkReadU32(record, kRecordNameHash),
                        bkReadU32(record, kRecordDataSize),   bkReadU32(record, kRecordNameOffset),
                        bkReadU32(record, kRecordTypeCode),   bkReadU32(record, kRecordWord)};
}


bool DeviceTypeSkipped(int typeIndex)
{
    return bkIsDeviceResourceType(typeIndex) && bkDeviceResourcesHeld();
}

void ReleaseResources(Package* package)
{
    const bool fixedUp = (package->flags & kPackageFixedUp) != 0;
    for (uint32_t i = 0; i < package->header.recordCount; ++i) {
        PackageRecordState& state = package->state[i];
        // Every record of a known type whose fix-up took a use gives it back, a record
        // without data of its own (served by another package's resource) included. A file
        // found by its name whatever its type code (the lip-sync array) holds a registered
        // resource of the type its step gave it, and gives that back.
        bkResource* resource = state.resource;
        int type = bkResourceTypeIndex(bkPackageEntry(package, i).typeCode);
        if (type < 0 && resource != nullptr && (resource->flags & kResourceRegistered) != 0)
            type = resource->typeIndex;
        if (resource != nullptr && type >= 0 && type != kResourceSPAT) {
            const bool registered = (resource->flags & kResourceRegistered) != 0;
            if (fixedUp && DeviceTypeSkipped(type)) {
                // The display layer releases device resources while it holds them.
            } else if (registered) {
                bkReleaseResource(resource);
            } else {
                bkFreeResource(resource);
            }
        }
        bkFree(state.copy, 1);
        state = PackageRecordState{};
    }
    package->flags &= ~kPackageFixedUp;
}

void FixupRecord(Package* package, uint32_t index, int type, const char* loadEvent, int* count)
{
    PackageRecordState& state = package->state[index];
    const PackageEntry entry = bkPackageEntry(package, index);
    bkResource* resource = state.resource;
    bool shared = resource != nullptr;
    if (resource == nullptr) {
        resource = bkFindResource(entry.nameHash, type, 0);
        if (resource != nullptr) {
            ++resource->useCount;
            shared = true;
        }
    }
    if (resource == nullptr && state.data != nullptr) {
        ResourceFixupHandler handler = bkGetResourceFixup(type);
        if (handler != nullptr) {
            int registerFlag = 1;
            resource = handler(package, loadEvent, entry.nameHash, &registerFlag, state.data, entry.dataSize);
            if (resource != nullptr) {
                if (registerFlag != 0) {
                    resource->nameHash = entry.nameHash;
                    resource->typeIndex = uint8_t(type);
                    bkAddResource(resource);
                }
                resource->useCount = 1;
                // The copy now lives as long as the resource made from it.
                if (state.copy != nullptr && resource->ownedData == nullptr) {
                    resource->ownedData = state.copy;
                    state.copy = nullptr;
                }
            }
        }
    }
    if (resource == nullptr) {
        // An empty record stands for the resource another package made under its name; with
        // none there, nothing can be made of it.
        if (entry.dataSize == 0 && bkGetResourceFixup(type) != nullptr)
            bkMessage("bkFixupPackageResources: record %08x of %s is empty and no package holds its resource\n",
                      entry.nameHash, package->name);
        return;
    }
    resource->recordWord = entry.word;
    if (resource->useCount == 0)
        resource->useCount = 1;
    if (shared && state.copy != nullptr) {
        // Served by a resource that another package made: this copy is not needed.
        bkFree(state.copy, 1);
        state.copy = nullptr;
        state.data = nullptr;
    }
    state.resource = resource;
    ++*count;
}

} // namespace

int bkParsePackageHeader(const uint8_t* bytes, size_t size, PackageHeader* out)
{
    PackageHeader header;
    if (!ReadHeader(bytes, size, &header, "bkParsePackageHeader"))
        return 0;
    if ((header.flags & kPackageMemoryFlags) != 0) {
        bkMessage("bkParsePackageHeader: file carries in-memory flags %08x\n", header.flags & kPackageMemoryFlags);
        return 0;
    }
    if (out != nullptr)
        *out = header;
    return 1;
}

uint32_t bkPackageHeaderAreaSize(const PackageHeader& header)
{
    return uint32_t(bkRoundUpToBlock(kPackageHeaderSize, header.blockSize));
}

uint64_t bkPackageSectionDataBase(const PackageHeader& header)
{
    return bkRoundUpToBlock(uint64_t(bkPackageHeaderAreaSize(header)) + header.storedBodySize, header.blockSize);
}

uint64_t bkPackageLoadSize(const PackageHeader& header, uint64_t fileSize)
{
    const uint64_t area = bkPackageHeaderAreaSize(header);
    if (area > fileSize)
        return 0;
    if (header.bodySize == 0)
        return fileSize;
    const uint64_t loadSize = area + header.loadedSize;
    return loadSize <= fileSize ? loadSize : 0;
}

PackageEntry bkPackageEntry(const Package* package, uint32_t index)
{
    return EntryAt(package->records, index);
}

int bkIsPackageFile(const char* name)
{
    if (name == nullptr)
        return 0;
    return bkStrStr(name, kPackageSuffix) != nullptr && bkStrStr(name, kEnvironmentFile) == nullptr ? 1 : 0;
}

int bkBuildChunkList(const uint8_t* resident, size_t residentSize, uint64_t fileSize, PackageChunk** chunks,
                     uint32_t* chunkCount)
{
    *chunks = nullptr;
    *chunkCount = 0;
    PackageHeader header;
    if (!ReadHeader(resident, residentSize, &header, "bkBuildChunkList") ||
        !CheckRecordTable(resident, residentSize, header, "bkBuildChunkList"))
        return 0;
    if (header.recordCount == 0)
        return 1;
    const size_t listBytes = sizeof(PackageChunk) * header.recordCount;
    auto* list = static_cast<PackageChunk*>(
        bkAlloc(listBytes, &MemoryCategoryTable[kMemCategoryPackageHeader], kAllocKindRaw, 0, nullptr, 0));
    if (list == nullptr) {
        bkMessage("bkBuildChunkList: no memory for %u chunks\n", header.recordCount);
        return 0;
    }
    std::memset(static_cast<void*>(list), 0, listBytes);
    const uint8_t* table = resident + uint64_t(header.recordTableOffset) * header.blockSize;
    const int language = bkGetLanguage();
    uint32_t count = 0;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        const PackageEntry entry = EntryAt(table, i);
        uint32_t alignment = bkResourceTypeAlignment(entry.typeCode);
        if (entry.dataSize == 0 || alignment == 0)
            continue;
        const uint64_t position = uint64_t(entry.dataOffset) * header.blockSize;
        const uint64_t size = bkRoundUpToBlock(entry.dataSize, header.blockSize);
        if (!RangeInside(position, entry.dataSize, fileSize) || size > UINT32_MAX) {
            bkMessage("bkBuildChunkList: record %08x lies outside its package\n", entry.nameHash);
            bkFreeChunkList(list, count);
            return 0;
        }
        if (alignment < header.blockSize)
            alignment = header.blockSize;
        PackageChunk& chunk = list[count];
        chunk.size = uint32_t(size);
        chunk.recordIndex = i;
        chunk.filePosition = position;
        chunk.dataSize = entry.dataSize;
        const int type = bkResourceTypeIndex(entry.typeCode);
        if (type >= 0 && entry.nameHash != 0) {
            chunk.shared = bkFindResource(entry.nameHash, type, language);
            if (chunk.shared != nullptr) {
                ++chunk.shared->useCount;
                ++count;
                continue;
            }
        }
        chunk.copy = bkAlloc(chunk.size, &MemoryCategoryTable[kMemCategoryPackageResources], kAllocKindRaw,
                             alignment, nullptr, 0);
        if (chunk.copy == nullptr) {
            bkMessage("bkBuildChunkList: no memory for a copy of %u bytes\n", chunk.size);
            bkFreeChunkList(list, count);
            return 0;
        }
        if (RangeInside(position, entry.dataSize, residentSize)) {
            std::memcpy(chunk.copy, resident + position, entry.dataSize);
            chunk.filled = true;
        }
        ++count;
    }
    *chunks = list;
    *chunkCount = count;
    return 1;
}

void bkFreeChunkList(PackageChunk* chunks, uint32_t chunkCount)
{
    if (chunks == nullptr)
        return;
    for (uint32_t i = 0; i < chunkCount; ++i) {
        bkFree(chunks[i].copy, 1);
        if (chunks[i].shared != nullptr)
            bkReleaseResource(chunks[i].shared);
    }
    bkFree(chunks, 1);
}

Package* bkSetupPackage(const char* fileName, int keep, void* memory, size_t memorySize, uint64_t fileSize,
                        bkFile* file, PackageChunk* chunks, uint32_t chunkCount)
{
    auto* bytes = static_cast<uint8_t*>(memory);
    auto reject = [&](const char* why) -> Package* {
        bkMessage("bkSetupPackage: %s rejected: %s\n", fileName != nullptr ? fileName : "package", why);
        if (keep == 0)
            bkFree(memory, 1);
        return nullptr;
    };
    if (fileSize < memorySize)
        fileSize = memorySize;
    PackageHeader header;
    if (!ReadHeader(bytes, memorySize, &header, "bkSetupPackage"))
        return reject("bad header");
    if (header.recordCount == 0)
        return reject("no records");
    if (!CheckRecordTable(bytes, memorySize, header, "bkSetupPackage"))
        return reject("bad record table");
    if (header.filenameOffset != 0 &&
        !RangeInside(uint64_t(header.filenameOffset) * header.blockSize, header.filenameSize, fileSize))
        return reject("filename blob outside the file");
    const uint8_t* table = bytes + uint64_t(header.recordTableOffset) * header.blockSize;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        const PackageEntry entry = EntryAt(table, i);
        if (!RangeInside(uint64_t(entry.dataOffset) * header.blockSize, entry.dataSize, fileSize))
            return reject("record data outside the file");
    }
    for (uint32_t i = 0; i < chunkCount; ++i) {
        if (chunks[i].recordIndex >= header.recordCount ||
            chunks[i].dataSize != EntryAt(table, chunks[i].recordIndex).dataSize)
            return reject("chunk list does not match the records");
    }

    const size_t packageBytes = sizeof(Package) + sizeof(PackageRecordState) * header.recordCount;
    auto* package = static_cast<Package*>(bkAlloc(packageBytes, &MemoryCategoryTable[kMemCategoryPackageHeader],
                                                  kAllocKindRaw, uint32_t(alignof(Package)), nullptr, 0));
    if (package == nullptr)
        return reject("no memory for the package record");
    std::memset(static_cast<void*>(package), 0, packageBytes);
    package->memory = bytes;
    package->memorySize = memorySize;
    package->header = header;
    package->records = table;
    package->state = reinterpret_cast<PackageRecordState*>(package + 1);
    package->fileSize = fileSize;
    package->id = HashPath(fileName != nullptr ? fileName : "", '/', '\\', header.idSeed);
    package->flags = (header.flags & ~(kPackageKeepMemory | kPackageSetUp | kPackageFixedUp)) | kPackageInMemory;
    if (keep != 0)
        package->flags |= kPackageKeepMemory;
    bkWriteU32(bytes, kHeaderIdSeed, package->id);

    package->file = file;
    package->flags |= kPackageSetUp;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        const PackageEntry entry = EntryAt(table, i);
        const uint64_t position = uint64_t(entry.dataOffset) * header.blockSize;
        if (entry.dataSize != 0 && RangeInside(position, entry.dataSize, memorySize))
            package->state[i].data = bytes + position;
    }
    for (uint32_t i = 0; i < chunkCount; ++i) {
        PackageRecordState& state = package->state[chunks[i].recordIndex];
        if (chunks[i].copy != nullptr) {
            state.copy = chunks[i].copy;
            state.data = chunks[i].copy;
        } else {
            state.data = nullptr;
        }
        state.resource = chunks[i].shared;
        chunks[i].copy = nullptr;
        chunks[i].shared = nullptr;
    }

    // The name without its extension, in the record and in the header's name field.
    const char* name = fileName != nullptr ? fileName : "";
    const char* dot = bkStrRChr(name, '.');
    const char* slash = bkStrRChrEither(name, '/', '\\');
    int nameLength = bkStrLen(name);
    if (dot != nullptr && (slash == nullptr || dot > slash))
        nameLength = int(dot - name);
    if (nameLength >= kPackageNameSize)
        nameLength = kPackageNameSize - 1;
    std::memcpy(package->name, name, size_t(nameLength));
    package->name[nameLength] = '\0';
    std::memset(bytes + kHeaderName, 0, kPackageNameSize);
    std::memcpy(bytes + kHeaderName, package->name, size_t(nameLength));
    if (bkLoadFilenameTable(package, package->name) < 0)
        bkMessage("bkSetupPackage: %s has no filename table\n", package->name);
    return package;
}

int bkFixupPackageResources(Package* package, const char* loadEvent)
{
    if (package == nullptr || (package->flags & kPackageFixedUp) != 0)
        return 0;
    int count = 0;
    const bool inMemory = (package->flags & kPackageInMemory) != 0;
    for (int type : kResourceFixupOrder) {
        if (type == kResourceSPAT)
            continue;
        if (type == kResourceLIPS) {
            // A packed lip-sync array stands for the package's separate records.
            const int packed = package_detail::LipSyncStep(package);
            count += packed;
            if (packed != 0)
                continue;
        }
        if (DeviceTypeSkipped(type))
            continue;
        const uint32_t code = bkResourceTypeCode(type);
        if (inMemory) {
            for (uint32_t i = 0; i < package->header.recordCount; ++i) {
                if (bkPackageEntry(package, i).typeCode == code)
                    FixupRecord(package, i, type, loadEvent, &count);
            }
        } else {
            // On disk: in ascending data offset, so the file is read forward.
            uint64_t lastOffset = 0;
            uint32_t lastIndex = 0;
            bool first = true;
            for (;;) {
                int best = -1;
                uint64_t bestKey = 0;
                for (uint32_t i = 0; i < package->header.recordCount; ++i) {
                    const PackageEntry entry = bkPackageEntry(package, i);
                    const uint64_t key = uint64_t(entry.dataOffset) << 32 | i;
                    if (entry.typeCode != code || (!first && key <= (lastOffset << 32 | lastIndex)))
                        continue;
                    if (best < 0 || key < bestKey) {
                        best = int(i);
                        bestKey = key;
                    }
                }
                if (best < 0)
                    break;
                FixupRecord(package, uint32_t(best), type, loadEvent, &count);
                lastOffset = bestKey >> 32;
                lastIndex = uint32_t(best);
                first = false;
            }
        }
    }
    package->flags |= kPackageFixedUp;

    if (package->sections != nullptr) {
        if (bkQueueSectionReads(package, loadEvent) != 0)
            package->pendingWork = 1;
        else
            bkMessage("bkFixupPackageResources: section reads of %s could not be queued\n", package->name);
    } else if (package->header.infoA != 0) {
        char parameter[kPackageNameSize + 4];
        bkStrCopyN(parameter, package->name, sizeof(parameter));
        bkStrCatN(parameter, kPackageSuffix, sizeof(parameter));
        // Marked before the post: a receiver on this thread may look at it at once.
        package->pendingWork = 1;
        bkPostLoadCompletion(loadEvent, parameter, kCompletionDone, package->userValue, package, package->file);
        bkCloseFile(package->file);
        package->file = nullptr;
    }
    return count;
}

void bkReleasePackage(Package* package, uint32_t flags)
{
    if (package == nullptr || package == reinterpret_cast<Package*>(intptr_t(-1)))
        return;
    // A detach keeps the filename table and the resources: handles are bound to them.
    const uint32_t keep = kReleaseKeepResources | kReleaseKeepFilenameTable;
    if ((package->flags & kPackageInMemory) != 0 && (flags & keep) == 0)
        ReleaseResources(package);
    // Copies no resource took (unknown types, records never fixed up) go with the package.
    for (uint32_t i = 0; i < package->header.recordCount; ++i) {
        bkFree(package->state[i].copy, 1);
        package->state[i] = PackageRecordState{};
    }
    if ((flags & kReleaseKeepFilenameTable) == 0)
        bkReleaseFilenameTable(package->id);
    bkCloseFile(package->file);
    package->file = nullptr;
    if ((package->flags & kPackageKeepMemory) == 0)
        bkFree(package->memory, 1);
    bkFree(package, 1);
}

const uint8_t* bkFindPackageEntry(const Package* package, uint32_t key)
{
    const int index = bkFindPackedFileByHash(package, key);
    return index >= 0 ? package->records + size_t(index) * kPackageRecordSize : nullptr;
}

int bkCopyPackageRecord(Package** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return 0;
    Package* package = *slot;
    if ((package->header.flags & kPackageDetachable) == 0)
        return 1;
    if (package->sections != nullptr) {
        bkMessage("bkCopyPackageRecord: %s stays attached: its streamed sections refer to it\n", package->name);
        return 1;
    }
    AllocParams* params = &MemoryCategoryTable[kMemCategoryPackageHeader];
    auto* copy = static_cast<Package*>(
        bkAlloc(sizeof(Package), params, kAllocKindRaw, uint32_t(alignof(Package)), nullptr, 0));
    auto* header = static_cast<uint8_t*>(bkAlloc(kPackageHeaderSize, params, kAllocKindRaw, kDefaultAlignment, nullptr, 0));
    if (copy == nullptr || header == nullptr) {
        bkFree(copy, 1);
        bkFree(header, 1);
        bkMessage("bkCopyPackageRecord: no memory for the header of %s; it stays attached\n", package->name);
        return 0;
    }
    std::memcpy(header, package->memory, kPackageHeaderSize);
    bkWriteU32(header, kHeaderFlags, 0);
    bkWriteU32(header, kHeaderRecordCount, 0);
    bkWriteU32(header, kHeaderFilenameSize, 0);
    bkWriteU32(header, kHeaderWord48, 0);
    std::memset(static_cast<void*>(copy), 0, sizeof(Package));
    copy->memory = header;
    copy->memorySize = kPackageHeaderSize;
    copy->header = package->header;
    copy->header.flags = 0;
    copy->header.recordCount = 0;
    copy->header.filenameSize = 0;
    copy->id = package->id;
    std::memcpy(copy->name, package->name, sizeof(copy->name));
    copy->fileSize = package->fileSize;
    bkReleasePackage(package, kReleaseKeepFilenameTable);
    *slot = copy;
    return 1;
}

StreamedSection* bkReleasePackageResources(Package* package)
{
    if (package == nullptr)
        return nullptr;
    StreamedSection* last = nullptr;
    for (StreamedSection* section = package->sections; section != nullptr; section = section->next) {
        switch (section->kind) {
        case kSectionVertices:
        case kSectionVerticesSecond:
            package_detail::UnlockVertexBuffer(section);
            break;
        case kSectionIndices:
            package_detail::UnlockIndexBuffer(section);
            break;
        case kSectionCollision:
            package_detail::FinishCollisionMesh(section);
            break;
        default:
            break;
        }
        last = section;
    }
    return last;
}

void bkPackageDropUses(Package* package)
{
    if (package == nullptr || (package->flags & kPackageFixedUp) == 0)
        return;
    for (uint32_t i = 0; i < package->header.recordCount; ++i) {
        bkResource* resource = package->state[i].resource;
        if (resource != nullptr && resource->useCount > 0)
            --resource->useCount;
    }
}

void bkPackageAddUses(Package* package)
{
    if (package == nullptr || (package->flags & kPackageFixedUp) == 0)
        return;
    for (uint32_t i = 0; i < package->header.recordCount; ++i) {
        if (package->state[i].resource != nullptr)
            ++package->state[i].resource->useCount;
    }
}

void bkPackageRefix(Package* package)
{
    if (package == nullptr)
        return;
    bkPackageAddUses(package);
    ReleaseResources(package);
}

void* bkAllocPackageMemory(size_t size, const AllocParams* params)
{
    return bkAlloc(size, params != nullptr ? params : &MemoryCategoryTable[kMemCategoryPackageData], kAllocKindRaw, 0,
                   nullptr, 0);
}

void bkFreePackageMemory(void* memory)
{
    bkFree(memory, 1);
}
