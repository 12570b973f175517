#include "engine/resources/package_loader.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

PackageLoaderPort g_kernelPort;
PackageLoaderPort* g_port = &g_kernelPort;

constexpr uint32_t kSlotAlignment = 16;
constexpr char kSlotCategory[] = "SLOTS";
constexpr char kPackageFileSuffix[] = ".pc";
constexpr int kSearchPaths = 1;

} // namespace

LoadEvent LoadEventFromPayload(const EventPayload& payload)
{
    LoadEvent event{};
    event.code = bkReadU32(payload.bytes, kLoadEventCodeOffset);
    event.fileKey = bkReadU32(payload.bytes, kLoadEventKeyOffset);
    event.package = reinterpret_cast<Package*>(payload.wide[kLoadEventWidePackage]);
    event.spare = bkReadU32(payload.bytes, kLoadEventSpareOffset);
    return event;
}

EventPayload PayloadFromLoadEvent(const LoadEvent& event)
{
    EventPayload payload{};
    bkWriteU32(payload.bytes, kLoadEventCodeOffset, event.code);
    bkWriteU32(payload.bytes, kLoadEventKeyOffset, event.fileKey);
    bkWriteU32(payload.bytes, kLoadEventPackageOffset, uint32_t(reinterpret_cast<uintptr_t>(event.package)));
    bkWriteU32(payload.bytes, kLoadEventSpareOffset, event.spare);
    payload.wide[kLoadEventWideKey] = event.fileKey;
    payload.wide[kLoadEventWidePackage] = reinterpret_cast<uintptr_t>(event.package);
    return payload;
}

int PackageLoaderPort::LoadPackageAsync(const char* fileName, const char* eventName, int32_t* outSize,
                                        void* destination, uint32_t destinationSize, uint32_t fileKey)
{
    if (fileName == nullptr || bkStrLen(fileName) + bkStrLen(kPackageFileSuffix) >= kLoadNameSize) {
        bkMessage("PackageLoaderPort::LoadPackageAsync: no name, or a name too long\n");
        return 0;
    }
    char name[kLoadNameSize];
    bkStrCopyN(name, fileName, kLoadNameSize);
    bkStrCatN(name, kPackageFileSuffix, kLoadNameSize);
    // The loader writes the size as an unsigned word; the handler reads it as a signed one.
    const int queued = bkQueuePackageLoad(name, eventName, destination, destinationSize, fileKey, 0,
                                          reinterpret_cast<uint32_t*>(outSize), nullptr, nullptr, kSearchPaths);
    return queued != 0 ? -1 : 0;
}

int PackageLoaderPort::CancelPackageLoad(uint32_t fileKey)
{
    bkMarkQueuedLoadsByUser(fileKey);
    // A read of the key (the package's copies or its streamed sections) still runs: it ends
    // with its own event, which finishes the record.
    return bkMarkReadsByUser(fileKey);
}

void PackageLoaderPort::CancelLoadsOf(const char* eventName)
{
    bkMarkQueuedLoadsByEvent(eventName);
    bkMarkReadsByEvent(eventName);
}

int PackageLoaderPort::PendingLoadsOf(const char* eventName)
{
    return bkCountQueuedLoadsByEvent(eventName) + bkCountReadRequestsOfEvent(eventName);
}

int PackageLoaderPort::FixupPackageResources(Package* package, const char* eventName)
{
    return bkFixupPackageResources(package, eventName);
}

uint32_t PackageLoaderPort::PendingWork(Package* package)
{
    return package != nullptr ? package->pendingWork : 0;
}

bool PackageLoaderPort::AsksDetach(Package* package)
{
    return package != nullptr && (package->header.flags & kPackageDetachable) != 0;
}

int PackageLoaderPort::DetachPackage(Package** package)
{
    return bkCopyPackageRecord(package);
}

void PackageLoaderPort::FinishDeviceJobs(Package* package)
{
    bkReleasePackageResources(package);
}

void PackageLoaderPort::UnrefPackageResources(Package* package)
{
    bkPackageDropUses(package);
}

void PackageLoaderPort::RefPackageResources(Package* package)
{
    bkPackageAddUses(package);
}

void PackageLoaderPort::ReleasePackage(Package* package)
{
    bkReleasePackage(package, 0);
}

uint64_t PackageLoaderPort::HeapFreeSize(void* heap)
{
    bkHeap* target = heap != nullptr ? static_cast<bkHeap*>(heap) : bkGetDefaultHeap();
    // Before the memory system starts every block comes from the C runtime: nothing to wait for.
    if (target == nullptr)
        return std::numeric_limits<uint64_t>::max();
    return bkGetHeapFreeSize(nullptr, target, 0, 0);
}

void* PackageLoaderPort::AllocSlotMemory(void* heap, uint64_t size)
{
    if (size == 0 || size > kMaxAllocSize)
        return nullptr;
    const AllocParams params{static_cast<bkHeap*>(heap), kSlotCategory, kAllocLock, kAllocTagCategory, kPlaceBySize,
                             nullptr};
    return bkAlloc(size_t(size), &params, kAllocKindRaw, kSlotAlignment, nullptr, 0);
}

void PackageLoaderPort::FreeSlotMemory(void* memory)
{
    bkFree(memory, 1);
}

PackageLoaderPort& GetPackageLoader()
{
    return *g_port;
}

PackageLoaderPort* SetPackageLoader(PackageLoaderPort* port)
{
    PackageLoaderPort* previous = g_port;
    g_port = port != nullptr ? port : &g_kernelPort;
    return previous;
}
