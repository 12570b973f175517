#include "media/sound/lip_sync.h"

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/package_hooks.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

// The record's own bytes with the parameters written; the copy is what gets registered, the
// package's bytes stay as stored.
bsLipSync* MakeRecord(const uint8_t* stored, uint32_t nameHash)
{
    auto* record = reinterpret_cast<bsLipSync*>(bkAllocateResource(sizeof(bsLipSync)));
    if (record == nullptr)
        return nullptr;
    std::memcpy(record->bytes, stored, kLipSyncRecordSize);
    bkWriteU16(record->bytes, kLipSyncRecordParameterA, uint16_t(kLipSyncParameterA));
    bkWriteU16(record->bytes, kLipSyncRecordParameterB, uint16_t(kLipSyncParameterB));
    bkWriteU16(record->bytes, kLipSyncRecordParameterC, uint16_t(kLipSyncParameterC));
    record->header.typeIndex = kResourceLIPS;
    record->header.nameHash = nameHash;
    record->array = nullptr;
    record->closing = nullptr;
    record->next = nullptr;
    return record;
}

} // namespace

uint32_t bsLipSync::Flags() const
{
    return bkReadU32(bytes, kLipSyncRecordFlags);
}

int16_t bsLipSync::Parameter(size_t offset) const
{
    return int16_t(bkReadU16(bytes, offset));
}

bkResource* bsFixupLipSync(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    if (data == nullptr || dataSize < kLipSyncRecordSize) {
        bkMessage("bsFixupLipSync: %08x has %u bytes, fewer than a lip-sync record\n", nameHash, dataSize);
        return nullptr;
    }
    bsLipSync* record = MakeRecord(static_cast<const uint8_t*>(data), nameHash);
    if (record == nullptr) {
        bkMessage("bsFixupLipSync: no memory for %08x\n", nameHash);
        return nullptr;
    }
    return &record->header;
}

int bsFixupLipSyncArray(Package* package)
{
    if (package == nullptr)
        return 0;
    const uint32_t arrayHash = HashNameExact(kLipSyncArrayName);
    const int index = bkFindPackedFileByHash(package, arrayHash);
    if (index < 0)
        return 0;
    const void* inPackage = package->state[index].data;
    uint32_t size = 0;
    void* read = bkReadPackedFile(package, arrayHash, nullptr, &size, nullptr, 0, nullptr, 16);
    if (read == nullptr)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(read);
    const uint32_t fitting = size / kLipSyncRecordSize;
    int count = 0;
    bsLipSync* first = nullptr;
    bsLipSync* last = nullptr;
    bool closed = false;
    for (uint32_t i = 0; i < fitting; ++i) {
        const uint8_t* stored = bytes + size_t(i) * kLipSyncRecordSize;
        const uint32_t nameHash = bkReadU32(stored, kLipSyncRecordNameHash);
        if (nameHash == arrayHash) {
            bsLipSync* closing = MakeRecord(stored, nameHash);
            if (closing != nullptr)
                closing->bytes[kLipSyncRecordTypeByte] = uint8_t(kResourceLIPS);
            if (closing != nullptr && first != nullptr) {
                closing->array = first;
                first->closing = closing;
            } else if (closing != nullptr) {
                bkFreeResource(&closing->header);  // an empty array: nothing to point at
            }
            closed = true;
            break;
        }
        bsLipSync* record = MakeRecord(stored, nameHash);
        if (record == nullptr) {
            bkMessage("bsFixupLipSyncArray: no memory for record %u of %s\n", i, package->name);
            break;
        }
        bkWriteU32(record->bytes, kLipSyncRecordFlags, record->Flags() | kLipSyncInArray);
        bkRegisterResource(&record->header, package, kResourceLIPS);
        record->header.useCount = 1;
        if (first == nullptr)
            first = record;
        else
            last->next = record;
        last = record;
        ++count;
    }
    // Without its closing record the array ends where the file ends.
    if (!closed)
        bkMessage("bsFixupLipSyncArray: %s: the lip-sync array has no closing record; %d records taken\n",
                  package->name, count);
    if (read != inPackage)
        bkFreeDestination(read);
    // The package's release of the array file lets the whole array go.
    if (first != nullptr && package->state[index].resource == nullptr)
        package->state[index].resource = &first->header;
    return count;
}

int bsReleaseLipSync(bkResource* resource)
{
    auto* record = reinterpret_cast<bsLipSync*>(resource);
    if (record == nullptr)
        return 1;
    if ((record->Flags() & kLipSyncInArray) != 0)
        bkWriteU32(record->bytes, kLipSyncRecordFlags, record->Flags() | kLipSyncReleased);
    if (record->closing != nullptr) {
        bkFreeResource(&record->closing->header);
        record->closing = nullptr;
    }
    bsLipSync* next = record->next;
    record->next = nullptr;
    for (bsLipSync* at = next; at != nullptr;) {
        bsLipSync* following = at->next;
        at->next = nullptr;
        bkReleaseResource(&at->header);
        at = following;
    }
    return 1;
}

bsLipSync* bsFindLipSync(uint32_t nameHash)
{
    return reinterpret_cast<bsLipSync*>(bkFindResource(nameHash, kResourceLIPS, 0));
}

bsLipSync* bsLipSyncArrayEnd(const bsLipSync* first)
{
    return first != nullptr ? first->closing : nullptr;
}

void bsInstallLipSyncType()
{
    bkSetResourceFixup(kResourceLIPS, bsFixupLipSync);
    bkSetResourceRelease(kResourceLIPS, bsReleaseLipSync);
    package_detail::PackageHooks hooks = package_detail::SetHooks({});
    hooks.lipSyncStep = bsFixupLipSyncArray;
    package_detail::SetHooks(hooks);
}

void bsRemoveLipSyncType()
{
    bkSetResourceFixup(kResourceLIPS, nullptr);
    bkSetResourceRelease(kResourceLIPS, nullptr);
    package_detail::PackageHooks hooks = package_detail::SetHooks({});
    hooks.lipSyncStep = nullptr;
    package_detail::SetHooks(hooks);
}
